#!/usr/bin/env python3
"""The change log on OVMF, from the save to the operating system. Boot 1 (apps/setup_change_log
on the driver's test build): the session's tables and entry values; the confirm dialog's Ok of
Exit Without Saving, Load Optimized Defaults and Load Previous Values; then a one-of, a checkbox
and a numeric of the demo board changed, F10's save-and-reset dialog filled and its Ok
pressed: the values are saved, then "BiosEventLog" written, and the machine resets. The store
keeps the new values. Boot 2: the POST and boot road boots Debian's kernel, whose init reads
"BiosEventLog" from efivarfs: the time stamp of the save, then exactly the three changes."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
# The board's "Setup" as the user found it: SATA in AHCI mode, SVM on, PCIe at Gen2, a 30-second
# USB reset delay (the defaults: AHCI, SVM on, Auto, 20).
BOARD_SETUP = bytes([1, 1, 0, 2, 1, 1, 1, 0, 30, 0, 1]) + bytes(53)
CHANGES = ["SATA Mode [AHCI]->[RAID]", "SVM Mode [Enabled]->[Disabled]", "Boot Timeout [0]->[7]"]
STAMP = re.compile(r"^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]$")


def efivar_lines(serial):
    """The strings of the guest's "GUEST: efivar BiosEventLog HEX" line (attributes first)."""
    found = re.search(r"^GUEST: efivar BiosEventLog ([0-9a-f]+)\s*$", serial, re.M)
    if not found:
        return None, []
    raw = bytes.fromhex(found.group(1))
    attributes = int.from_bytes(raw[:4], "little")
    text = raw[4:].decode("utf-16-le")
    assert text.endswith("\0"), text
    return attributes, text[:-1].split("\0")


class SetupChangeLog(unittest.TestCase):
    def test_the_saved_change_log_is_what_linux_reads_after_the_reset(self):
        with tempfile.TemporaryDirectory() as work:
            store = os.path.join(work, "vars.fd")
            cfg = ["variable Setup %s 7 %s" % (SETUP_GUID, BOARD_SETUP.hex()), "variable Timeout global 7 0000"]
            first = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")],
                                 apps=["setup_change_log"], cfg=cfg, vars_file=store, timeout=180)
            first.expect("APP setup_change_log: ok Exit Without Saving puts the stored SATA Mode back",
                         "APP setup_change_log: ok Load Optimized Defaults gives AHCI, Auto and 20",
                         "APP setup_change_log: ok Load Previous Values puts the stored Gen2 and 30 back",
                         "APP setup_change_log: dialog: 3 lines, save Success",
                         "APP setup_change_log: ok BiosEventLog written with attributes 7",
                         *["APP setup_change_log: log line " + line for line in CHANGES],
                         "APP setup_change_log: resetting")
            with open(store, "rb") as f:
                image = f.read()
            variables = harness.live_variables(image)
            self.assertEqual(harness.live_variable(image, "Setup", SETUP_GUID)[:2], bytes([2, 0]),
                             "the store keeps RAID and SVM off")
            self.assertEqual(variables["Timeout"], bytes([7, 0]))

            # Boot 2 boots the kernel at once ("BootNext", no time-out).
            files, cfg = harness.demo_disk()
            cfg += ["variable Timeout global 7 0000", "boot-next %04X" % harness.LINUX_OPTION]
            with harness.Machine(cfg=cfg, files=files, road=True, vars_file=store, timeout=300) as vm:
                vm.wait_for("GUEST: done")
                result = vm.wait_exit()
        attributes, lines = efivar_lines(result.serial)
        self.assertEqual(attributes, 7, result.serial)
        self.assertRegex(lines[0], STAMP)
        self.assertEqual(lines[1:], CHANGES)


if __name__ == "__main__":
    unittest.main()
