#!/usr/bin/env python3
"""The POST and boot road on OVMF through scripts/run, as a user starts it: the launcher
calls slot 0 of the POST manager, the road counts down the time-out and our boot manager
boots the demo disk's demo OS from its Boot#### option (and never OVMF's own options); with
--disk, a disk image of one's own (here a FAT image whose \\EFI\\BOOT\\BOOTX64.EFI is the
demo OS) is booted instead and runs on until it powers the machine off; with --quiet-boot 0
the POST text screen is the driver's alone (the launcher's lines go to the serial port); with
--setup and --screenshot the picture is of the setup's advanced-mode frame, and the road
boots on once Esc has left setup."""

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
        # The machine is not stopped at the image's start: the system runs to its end.
        self.assertIn("DEMO OS: powering off", serial)
        self.assertNotIn("Boot0100", serial)

    def test_the_post_text_screen_shows_no_launcher_lines(self):
        with tempfile.TemporaryDirectory() as work:
            shot = os.path.join(work, "post.png")
            code, serial = run("--quiet-boot", "0", "--post-timeout", "2", "--screenshot", shot)
            self.assertEqual(code, 0, serial)
            self.assertIn("LAUNCHER: calling POST manager slot 0", serial)  # on the serial port still
            converted = os.path.join(work, "post.ppm")
            subprocess.run(["convert", shot, converted], check=True)
            width, height, pixel = harness.read_ppm(converted)
            corner = os.path.join(work, "corner.ppm")
            subprocess.run(["convert", os.path.join(harness.REPO, "platform", "board", "pictures", "corner.bmp"),
                            corner], check=True)
            corner_width, corner_height, corner_pixel = harness.read_ppm(corner)
        # The corner picture whole at the top left of the centred 800 x 589 text area, and
        # nothing beside it on its three rows, where the launcher's lines would land.
        left, top = (width - 800) // 2, (height - 589) // 2
        wrong = [(x, y) for y in range(corner_height) for x in range(corner_width)
                 if pixel(left + x, top + y) != corner_pixel(x, y)]
        self.assertEqual(wrong[:5], [])
        lit = [(x, y) for y in range(corner_height) for x in range(corner_width, 800)
               if pixel(left + x, top + y) != (0, 0, 0)]
        self.assertEqual(lit[:5], [])

    def test_setup_with_a_screenshot_shows_the_advanced_mode(self):
        with tempfile.TemporaryDirectory() as work:
            shot = os.path.join(work, "setup.png")
            code, serial = run("--setup", "--screenshot", shot)
            self.assertEqual(code, 0, serial)
            converted = os.path.join(work, "setup.ppm")
            subprocess.run(["convert", shot, converted], check=True)
            width, height, pixel = harness.read_ppm(converted)
        self.assertIn("setup frame: Main", serial)
        self.assertIn("DEMO OS: started by our boot manager from Boot0100", serial)
        # The frame's design scaled to the screen: the page area's colour in the middle of the
        # page, the hardware-monitor panel's at the right, the top bar's at the top left.
        self.assertEqual(width, 1024)
        self.assertEqual(pixel(400, height * 400 // 600), (11, 22, 34))
        self.assertEqual(pixel(930, height * 450 // 600), (44, 53, 63))
        self.assertEqual(pixel(10, 10), (16, 31, 48))


if __name__ == "__main__":
    unittest.main()
