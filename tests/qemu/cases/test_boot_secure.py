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

    def test_the_violation_box_in_text_mode(self):
        """Without an override the POST manager draws the box itself, on the console (read
        back from the serial terminal) and on the screen, and waits for Enter."""
        with tempfile.TemporaryDirectory() as work:
            bootee = harness.app_path("bootee")
            signed = harness.sign(bootee, os.path.join(work, "bootee.signed.efi"))
            gpt = os.path.join(work, "gpt.img")
            harness.make_gpt_disk(gpt, {"\\EFI\\TEST\\UNSIGNED.EFI": bootee, "\\EFI\\BOOT\\BOOTX64.EFI": signed})
            with harness.Machine(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")],
                                 apps=["boot_secure_text"], disks=[gpt], secure_boot=True, timeout=240) as vm:
                vm.wait_for(" Secure Boot Violation ")
                vm.wait_for("verification and was not started.")
                shot = vm.screendump(os.path.join(work, "violation.ppm"))
                vm.send_key("ret")
                result = vm.wait_exit()
            width, height, pixel = harness.read_ppm(shot)
            left, top = (width - 800) // 2, (height - 589) // 2
            # The box (type 4: white on red) stands in the middle of the 100 x 31 cells.
            red = [pixel(left + 50 * 8 + x, top + 15 * 19 + y) for y in range(19) for x in range(8)]
            self.assertGreater(sum(1 for p in red if p[0] > 100 and p[1] < 60 and p[2] < 60), len(red) // 2)
        result.expect(harness.DONE, "BOOTTEST: BootOrder Boot2006 returned Not Found",
                      "APP bootee: started with options fallback",
                      "APP boot_secure_text: ok the partition's signed default file booted",
                      reject=["APP bootee: started with options unsigned"])
        self.assertEqual(result.app_status("boot_secure_text"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
