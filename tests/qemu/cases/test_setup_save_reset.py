#!/usr/bin/env python3
"""A setup session's save followed by OVMF's own boot manager (apps/setup_save on the
driver's test build): the demo board's "Setup", OVMF's iSCSI driver's initiator name (a
store behind the configuration routing) and the boot order with Boot0100 disabled are saved,
then the app resets the machine cold. On the next boot our driver is absent (the launcher is
not started): OVMF's boot manager boots "BootOrder" as saved, Boot0102 first (a loader that
fails), skips the disabled Boot0100, and boots Boot0101. The store keeps the saved values."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
# The board's "Setup" as a user left it: SATA RAID, PCIe Gen3, a 30-second USB reset delay.
BOARD_SETUP = bytes([2, 1, 1, 3, 1, 1, 1, 1, 30, 0, 1]) + bytes(53)
DEMO_OS = "\\EFI\\demo\\demo_os.efi"


class SetupSaveReset(unittest.TestCase):
    def test_saved_order_is_what_the_firmwares_boot_manager_boots_after_a_reset(self):
        cfg = ["variable Setup %s 7 %s" % (SETUP_GUID, BOARD_SETUP.hex()),
               "boot-option 0100 %s Disabled | disabled" % DEMO_OS,
               "boot-option 0101 %s Second | second" % DEMO_OS,
               "boot-option 0102 %s First | return" % DEMO_OS,
               "boot-order 0100 0101 0102"]
        with tempfile.TemporaryDirectory() as work:
            store = os.path.join(work, "vars.fd")
            result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["setup_save"],
                                  files={DEMO_OS: harness.app_path("demo_os")}, cfg=cfg, vars_file=store,
                                  reboot=True, timeout=240)
            with open(store, "rb") as f:
                image = f.read()
            variables = harness.live_variables(image)
        result.expect("APP setup_save: ok the save succeeds", "APP setup_save: resetting",
                      "DEMO OS: returning", reject=["DEMO OS: started by our boot manager"])
        # After the reset only the firmware's boot manager runs: the launcher started once.
        self.assertEqual(result.serial.count("LAUNCHER: volume"), 1, result.serial)
        after = result.serial[result.serial.index("APP setup_save: resetting"):]
        starts = re.findall(r"DEMO OS: started by another loader from Boot(\w+)", after)
        self.assertEqual(starts, ["0102", "0101"], result.serial)

        self.assertEqual(variables["Boot0100"][0] & 1, 0, "the disabled option stays inactive")
        self.assertEqual(variables["Boot0101"][0] & 1, 1)
        self.assertEqual(harness.live_variable(image, "Setup", SETUP_GUID)[3], 2, "the board's link speed as saved")
        self.assertEqual(variables["I_NAME"].rstrip(b"\0"), b"iqn.2026-12.org.example:board")


if __name__ == "__main__":
    unittest.main()
