#!/usr/bin/env python3
"""The system-information providers on OVMF (apps/board_info): a SATA disk and a CD-ROM on
an AHCI controller at the processor's SATA place (00:11.0) get their port lines with the
models and sizes QEMU's disk information gives, a virtio SCSI disk's disk information (no
IDE place) lists no port, the processor name is the processor's brand string through the
board's name service, and the board sensor driver's readings move."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

SETUP_STORE_GUID = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"


class BoardInfo(unittest.TestCase):
    def test_the_providers_read_the_board_and_the_disks(self):
        with tempfile.TemporaryDirectory(prefix="board-info-") as work:
            sata = os.path.join(work, "sata.img")
            with open(sata, "wb") as f:
                f.truncate(1536 * 1000 * 1000)  # sparse: 1.5 GB
            scsi = os.path.join(work, "scsi.img")
            with open(scsi, "wb") as f:
                f.truncate(64 << 20)
            devices = ["-device", "ahci,id=ahci0,bus=pcie.0,addr=0x11.0",
                       "-drive", "if=none,id=sata0,format=raw,file=" + sata,
                       "-device", "ide-hd,drive=sata0,bus=ahci0.1,model=DEMO SATA DISK",
                       "-drive", "if=none,id=cd0,media=cdrom",
                       "-device", "ide-cd,drive=cd0,bus=ahci0.0,model=DEMO OPTICAL",
                       # A virtio SCSI disk carries disk information too, but no SATA place.
                       "-device", "virtio-scsi-pci,id=scsi0,bus=pcie.0,addr=0x5",
                       "-drive", "if=none,id=scsidisk,format=raw,file=" + scsi,
                       "-device", "scsi-hd,drive=scsidisk,bus=scsi0.0"]
            # The board's live "Setup" and fan store, as a first boot's defaults would leave them.
            setup, aerix = bytearray(451), bytearray(54)
            setup[448] = 1
            aerix[4] = aerix[22] = aerix[40] = 2
            variables = [("Setup", SETUP_STORE_GUID, 7, bytes(setup)), ("Aerix", SETUP_STORE_GUID, 7, bytes(aerix))]
            result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["board_info"],
                                  devices=devices, variables=variables, timeout=120)
        result.expect(harness.DONE,
                      # AHCI port 0 → SATA6G_5; port 1 is wired to M.2_1 by the demo board's straps.
                      "APP board_info: port: SATA6G_5: DEMO OPTICAL ATAPI",
                      "APP board_info: port: M.2_1: DEMO SATA DISK (1.5GB)",
                      "APP board_info: port: SATA6G_1: N/A",
                      "APP board_info: ok the processor name is the processor's brand string",
                      "APP board_info: item: VX-A320M    BIOS Ver. 0601",
                      "APP board_info: item: 3600 MHz",
                      "APP board_info: item: 36.25x",
                      "APP board_info: item: 16384 MB (DDR4 2400MHz)",
                      "APP board_info: item: N/A",
                      "APP board_info: slot: DIMM_A1: Demo DDR4-2400 8192MB 2400MHz",
                      "APP board_info: slot: DIMM_A2: N/A",
                      "APP board_info: ok the board's sensors move")
        self.assertRegex(result.serial, r"APP board_info: disk info [0-9a-f-]+ at PciRoot\(0x0\)/Pci\(0x5,0x0\)/Scsi\(0x0,0x0\): "
                                        r"WhichIde Unsupported")
        ports = [line for line in result.serial.splitlines() if line.startswith("APP board_info: port:")]
        self.assertEqual(len(ports), 8, result.serial)
        self.assertEqual(sum("N/A" not in line for line in ports), 2, result.serial)
        self.assertNotIn("FAIL", result.serial)
        self.assertEqual(result.app_status("board_info"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
