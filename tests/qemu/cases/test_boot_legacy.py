#!/usr/bin/env python3
"""Legacy device groups on OVMF (apps/boot_scenarios, scenario legacy): OVMF has no CSM, so
the board's stand-in legacy BIOS driver is loaded from the test disk; it installs the legacy
BIOS interface over its BBS table and writes the legacy boot options a board would. The
driver's test build then rebuilds "LegacyDevOrder" against it, names every device by its
path, and a legacy launch of the CD-ROM option reaches the stand-in's LegacyBoot with that
group's devices first in the BBS priorities."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class BootLegacy(unittest.TestCase):
    def test_groups_names_and_priorities_against_the_stand_in(self):
        driver = harness.efi_output("board", "legacy_bios.efi")
        result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["boot_legacy"],
                              files={"\\board\\legacy_bios.efi": driver}, timeout=240)
        result.expect(harness.DONE, "APP boot_legacy: ok LegacyDevOrder holds the stand-in's groups",
                      "APP boot_legacy: ok Mac: 52:54:00:12:34:56 Embedded Network",
                      "APP boot_legacy: ok legacy BIOS booted the CD-ROM type",
                      "APP boot_legacy: ok the group's devices came first, the others unprioritised",
                      "BOOTTEST: launch Boot0102 returned Success")
        self.assertEqual(result.app_status("boot_legacy"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
