#!/usr/bin/env python3
"""The POST and boot road on OVMF through scripts/run, as a user starts it: the launcher
calls slot 0 of the POST manager, the road counts down the time-out and our boot manager
boots the demo disk's demo OS from its Boot#### option (and never OVMF's own options); with
--disk, a disk image of one's own (here a FAT image whose \\EFI\\BOOT\\BOOTX64.EFI is the
demo OS) is booted instead."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


def run(*arguments):
    completed = subprocess.run([os.path.join(harness.REPO, "scripts", "run"), "--headless", "--timeout", "200",
                                *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", timeout=400)
    return completed.returncode, harness.clean_serial(completed.stdout)


class Road(unittest.TestCase):
    def test_the_road_boots_the_demo_os(self):
        code, serial = run("--post-timeout", "2")
        self.assertEqual(code, 0, serial)
        lines = [line for line in serial.splitlines() if line.startswith(("LAUNCHER:", "DEMO OS:"))]
        # Slot 0 boots the demo option first and alone; it never comes back.
        start = lines.index("LAUNCHER: calling POST manager slot 0")
        self.assertEqual(lines[start + 1:start + 3], ["LAUNCHER: boot manager starting Boot0100 Demo OS",
                                                      'DEMO OS: started by our boot manager from Boot0100, options ""'],
                         serial)
        self.assertNotIn("POST manager slot 0 returned", serial)

    def test_a_disk_image_of_ones_own(self):
        with tempfile.TemporaryDirectory() as work:
            image = os.path.join(work, "own.img")
            harness.make_fat_disk(image, {"\\EFI\\BOOT\\BOOTX64.EFI": harness.app_path("demo_os")})
            code, serial = run("--post-timeout", "0", "--disk", image)
        self.assertEqual(code, 0, serial)
        self.assertIn("LAUNCHER: boot manager starting Boot0200 Disk image", serial)
        self.assertIn("DEMO OS: started by our boot manager from Boot0200", serial)
        self.assertNotIn("Boot0100", serial)


if __name__ == "__main__":
    unittest.main()
