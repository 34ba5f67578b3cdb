#!/usr/bin/env python3
"""A real operating system at the end of the boot: Debian's kernel (an EFI stub) and a
busybox initramfs on a GPT disk, booted through our boot manager from a Boot#### option
whose optional data is the kernel's command line, with the POST screen's native logo
published as the boot-graphics table. The guest's init reads Linux's view of that table
(/sys/firmware/acpi/bgrt and the tables under /sys/firmware/acpi/tables) to the serial
console and powers off: exactly one table, ours, with the offsets and image size of the
logo box the POST screen drew."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
from test_post_screen import native_logo_box  # noqa: E402

GLOBAL_VARIABLE = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
LINUX_OPTION = 0x2100


def guest_values(serial):
    """{field: text} of the init's "GUEST: bgrt FIELD VALUE" lines."""
    return dict(re.findall(r"^GUEST: bgrt (\w+(?: size)?) (.*?)\s*$", serial, re.M))


def bmp_size(width, height):
    """A 24-bit BMP's file size: 54 header bytes and rows padded to 4 bytes."""
    return 54 + height * ((width * 3 + 3) // 4 * 4)


class LinuxBoot(unittest.TestCase):
    def test_kernel_boots_from_a_boot_option_and_reads_our_boot_graphics_table(self):
        with tempfile.TemporaryDirectory() as work:
            gpt = os.path.join(work, "gpt.img")
            harness.make_gpt_disk(gpt, harness.linux_guest_files())
            variables = os.path.join(work, "vars.fd")
            command_line = harness.LINUX_COMMAND_LINE.encode("utf-16-le") + b"\0\0"
            option = harness.load_option("Debian Linux", harness.gpt_file_path(harness.LINUX_KERNEL), command_line)
            harness.seed_variables(variables, [("Boot%04X" % LINUX_OPTION, GLOBAL_VARIABLE, 7, option)])
            with harness.Machine(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["boot_linux"],
                                 disks=[gpt], vars_file=variables, cfg=["quiet-boot 2"], timeout=300) as vm:
                vm.wait_for("GUEST: init started")
                # Linux keeps the firmware's frame buffer: the mode the POST screen drew in.
                width, height = vm.screen_size()
                result = vm.wait_exit()
        result.expect("GUEST: done", "APP boot_linux: ok the kernel's option is in the store", reject=[harness.DONE])
        values = guest_values(result.serial)
        x, y, w, h = native_logo_box(width, height)
        self.assertEqual(values.get("status"), "1", result.serial)
        self.assertEqual((values.get("xoffset"), values.get("yoffset")), (str(x), str(y)), result.serial)
        self.assertEqual(values.get("image size"), str(bmp_size(w, h)), result.serial)
        # One table, ours: OVMF's own BGRT was taken out when ours went in.
        self.assertEqual(values.get("tables"), "1", result.serial)
        self.assertIn("GUEST: bgrt table BGRT oem TOLVEX", result.serial)


if __name__ == "__main__":
    unittest.main()
