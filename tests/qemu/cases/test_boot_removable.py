#!/usr/bin/env python3
"""The removable-media fallback on OVMF (apps/boot_scenarios, scenario usb): a Boot####
whose path is a USB class node (any vendor, product and class) reaches a QEMU usb-storage
stick that holds only \\EFI\\BOOT\\BOOTX64.EFI (the bootee), through the USB I/O devices,
the file systems that opened their disk I/O, and the default boot file."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class BootRemovable(unittest.TestCase):
    def test_usb_class_path_boots_the_stick(self):
        with tempfile.TemporaryDirectory() as work:
            stick = os.path.join(work, "stick.img")
            harness.make_fat_disk(stick, {"\\EFI\\BOOT\\BOOTX64.EFI": harness.app_path("bootee")})
            result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["boot_usb"],
                                  usb_disks=[stick], timeout=240)
        result.expect(harness.DONE, "APP bootee: started with options usb",
                      "APP bootee: ok ready-to-boot signalled before the start",
                      "BOOTTEST: launch Boot2005 returned Success", "APP boot_usb: ok USB class path booted the stick")
        self.assertEqual(result.app_status("boot_usb"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
