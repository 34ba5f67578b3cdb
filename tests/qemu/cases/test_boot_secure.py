#!/usr/bin/env python3
"""Secure Boot as the security-violation peer (apps/boot_scenarios, scenario secure): OVMF's
Secure Boot build with Debian's test keys, the launcher and apps signed with sbsign. The
first option names an unsigned copy of the bootee: the firmware answers
EFI_SECURITY_VIOLATION, the "Secure Boot Violation" box is shown once for the one failing
load (the app's POST-screen override prints the POST manager's boxes), the image is unloaded, the repair retry does not apply, and a path with a file has no
default-file fallback, so the road goes on. The second option names only the partition:
its signed \\EFI\\BOOT\\BOOTX64.EFI boots by the removable-media fallback. Then a Boot#### that
names the firmware's own shell by its file in the firmware volume (which the firmware's
verification lets through by policy), and a legacy option, are refused with the box."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class BootSecure(unittest.TestCase):
    def test_unsigned_option_refused_then_signed_default_file(self):
        with tempfile.TemporaryDirectory() as work:
            bootee = harness.app_path("bootee")
            signed = harness.sign(bootee, os.path.join(work, "bootee.signed.efi"))
            gpt = os.path.join(work, "gpt.img")
            harness.make_gpt_disk(gpt, {"\\EFI\\TEST\\UNSIGNED.EFI": bootee, "\\EFI\\BOOT\\BOOTX64.EFI": signed})
            result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["boot_secure"],
                                  disks=[gpt], secure_boot=True, timeout=240)
        result.expect(harness.DONE, "BOOTTEST: BootOrder Boot2006 returned Not Found",
                      "APP bootee: started with options fallback",
                      "BOOTTEST: BootOrder Boot2007 returned Success",
                      "APP boot_secure: ok the partition's signed default file booted",
                      "APP boot_secure: ok the firmware's shell named by a Boot#### refused",
                      "APP boot_secure: ok the legacy option refused",
                      reject=["APP bootee: started with options unsigned", "UEFI Interactive Shell", "Shell>"])
        # The app's POST-screen override prints each message box of the POST manager: the
        # unsigned image, the shell, the legacy option.
        self.assertEqual(result.serial.count("BOX: Secure Boot Violation: "), 3, result.serial)
        self.assertEqual(result.app_status("boot_secure"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
