#!/usr/bin/env python3
"""A real operating system at the end of the road: the demo disk's Debian kernel (an EFI
stub) and busybox initramfs, booted by the POST and boot road (slot 0 of the POST manager)
from its Boot#### option, whose optional data is the kernel's command line, with the POST
screen's native logo published as the boot-graphics table. The guest's init reads Linux's
view of that table (/sys/firmware/acpi/bgrt and the tables under /sys/firmware/acpi/tables)
to the serial console and powers off: exactly one table, ours, with the offsets and image
size of the logo box the POST screen drew."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
from test_post_screen import native_logo_box  # noqa: E402


def guest_values(serial):
    """{field: text} of the init's "GUEST: bgrt FIELD VALUE" lines."""
    return dict(re.findall(r"^GUEST: bgrt (\w+(?: size)?) (.*?)\s*$", serial, re.M))


def bmp_size(width, height):
    """A 24-bit BMP's file size: 54 header bytes and rows padded to 4 bytes."""
    return 54 + height * ((width * 3 + 3) // 4 * 4)


class LinuxBoot(unittest.TestCase):
    def test_the_road_boots_the_kernel_and_linux_reads_our_boot_graphics_table(self):
        files, cfg = harness.demo_disk()
        # "BootNext" picks the kernel over the demo OS that "BootOrder" holds; no time-out.
        cfg += ["quiet-boot 2", "variable Timeout global 7 0000", "boot-next %04X" % harness.LINUX_OPTION]
        with harness.Machine(cfg=cfg, files=files, road=True, timeout=300) as vm:
            vm.wait_for("GUEST: init started")
            # Linux keeps the firmware's frame buffer: the mode the POST screen drew in.
            width, height = vm.screen_size()
            result = vm.wait_exit()
        started = "LAUNCHER: boot manager starting Boot%04X %s" % (harness.LINUX_OPTION, harness.LINUX_DESCRIPTION)
        result.expect("LAUNCHER: calling POST manager slot 0", started, "GUEST: done",
                      reject=["POST manager slot 0 returned", harness.DEMO_OS_STARTED, harness.DONE])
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
