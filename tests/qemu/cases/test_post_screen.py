#!/usr/bin/env python3
"""The POST screen on OVMF: it comes up by itself once our driver and the board's drivers
are dispatched, as the logo screen (the board's cjpeg logo, its badging picture and the
setup prompt) or as the POST text screen; the native logo publishes one boot-graphics
table, whose image ImageMagick's `identify` reads back; the POST-manager slots draw a
progress bar, forward popups to an override and print scrolling messages."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

LOGO = (640, 240)            # platform/board/pictures/logo.jpg
RING = (240, 160, 30)        # the logo's ring colour
BADGE = (120, 40)            # platform/board/pictures/badge.bmp
BADGE_BORDER = (128, 128, 128)
BAR_GREY = (0xC0, 0xC0, 0xC0)
CORNER = (160, 57)           # platform/board/pictures/corner.bmp


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def centred_logo_box(width, height):
    """Where an unscaled logo goes: centred, at 38.2% of the height when it fits in 40%."""
    w, h = LOGO
    x = (width - w) // 2
    if w <= width * 40 // 100 and h <= height * 40 // 100:
        y = height * 382 // 1000 - h // 2
    else:
        y = (height - h) // 2
    return x, y


def scaled_box(picture, width, height):
    """A picture scaled into 40% of the screen with its aspect kept: its size."""
    w, h = picture
    max_w, max_h = width * 4 // 10, height * 4 // 10
    if max_h * w >= max_w * h:
        sw, sh = max_w, (h * width * 4 // 10) // w
    else:
        sw, sh = (w * height * 4 // 10) // h, max_h
    return sw, sh


def fitted_box(picture, width, height):
    """A picture on the native logo screen: scaled down into 40% of the screen when larger,
    never up."""
    w, h = picture
    if w <= width * 4 // 10 and h <= height * 4 // 10:
        return w, h
    return scaled_box(picture, width, height)


def native_logo_box(width, height):
    """The box the boot-graphics image covers: the native logo alone (the badge stays out of
    it), fitted into 40% of the screen and centred at 38.2% of the height."""
    lw, lh = fitted_box(LOGO, width, height)
    return (width - lw) // 2, height * 382 // 1000 - lh // 2, lw, lh


class PostScreen(unittest.TestCase):
    def test_logo_screen_with_badge_prompt_and_progress_bar(self):
        with tempfile.TemporaryDirectory() as folder, \
                harness.Machine(apps=["post_slots", "bgrt"], cfg=["quiet-boot 1"], timeout=180) as vm:
            vm.wait_for("APP post_slots: waiting: progress bar shown")
            logo = vm.screendump(os.path.join(folder, "logo.ppm"))
            vm.send_key("ret")
            vm.wait_for("APP post_slots: waiting: text screen shown")
            text = vm.screendump(os.path.join(folder, "text.ppm"))
            vm.send_key("ret")
            result = vm.wait_exit()
            result.expect(harness.DONE, "APP post_slots: ok slot 8 sets the bar up",
                          "APP post_slots: ok shared data 0, 3, 4, 5, 6, 7, 8, 9, 12, 13 on every call")
            self.assertEqual(result.app_status("post_slots"), 0, result.serial)
            # Without the native logo ours installs no BGRT: the one there is OVMF's own,
            # which the native logo's run below must have replaced.
            self.assertIn("APP bgrt: ok exactly one BGRT in the XSDT", result.serial)
            self.assertNotIn("APP bgrt: oem TOLVEX", result.serial)

            width, height, pixel = harness.read_ppm(logo)
            x, y = centred_logo_box(width, height)
            # The ring's left edge on the logo's middle row, and black just outside the logo.
            self.assertTrue(near(pixel(x + 36, y + LOGO[1] // 2), RING), pixel(x + 36, y + LOGO[1] // 2))
            self.assertEqual(pixel(x - 2, y + LOGO[1] // 2), (0, 0, 0))
            self.assertEqual(pixel(x + LOGO[0] + 1, y + LOGO[1] // 2), (0, 0, 0))
            # The badge: 120 x 40, 16 pixels from the right and bottom edges.
            self.assertEqual(pixel(width - 16 - 1, height - 16 - 20), BADGE_BORDER)
            self.assertEqual(pixel(width - 16, height - 16 - 20), (0, 0, 0))
            # The prompt: grey text in the 19 rows that end 60 pixels above the bottom.
            lit = sum(1 for yy in range(height - 79, height - 60) for xx in range(width // 4, width * 3 // 4)
                      if pixel(xx, yy)[0] > 100)
            self.assertGreater(lit, 300)
            # The bar: 10 steps of 40 at (440, 640), four of them filled.
            self.assertEqual(pixel(441, 645), BAR_GREY)  # the frame
            self.assertEqual(pixel(440 + 150, 646), BAR_GREY)  # filled
            self.assertEqual(pixel(440 + 250, 646), (0, 0, 0))  # not yet
            self.assertEqual(pixel(440 + 399, 646), BAR_GREY)  # the right frame strip

            width, height, pixel = harness.read_ppm(text)
            # The POST text screen: the corner picture at the top left of the centred text
            # area, then the messages, scrolled: the first ones are gone.
            self.check_text_screen(*harness.read_ppm(text))

    def check_text_screen(self, width, height, pixel):
        # The model's 100 x 31 cells of 8 x 19 pixels, centred.
        left, top = (width - 800) // 2, (height - 589) // 2

        def row_pixels(row, first_column, columns):
            return [pixel(left + x, top + row * 19 + y) for y in range(19)
                    for x in range(first_column * 8, (first_column + columns) * 8)]

        # The corner picture at the top left of the text area (its first stripe).
        self.assertTrue(near(pixel(left + 1, top + 1), RING), pixel(left + 1, top + 1))
        # The area runs from row 3 (below the three rows of the picture) to row 24. Forty
        # messages scrolled it: rows 5 to 24 hold messages 21 to 40, whose "POST message "
        # is drawn alike and whose numbers differ, and nothing is left of the long first
        # message or below the area.
        prefixes = [row_pixels(row, 0, 13) for row in range(5, 25)]
        self.assertTrue(any(p != (0, 0, 0) for p in prefixes[0]))
        self.assertTrue(all(p == prefixes[0] for p in prefixes))
        numbers = [row_pixels(row, 13, 2) for row in range(5, 25)]
        self.assertEqual(len(set(map(tuple, numbers))), len(numbers))
        for row in range(5, 31):
            self.assertTrue(all(p == (0, 0, 0) for p in row_pixels(row, 16, 24)), row)

    def test_native_logo_publishes_one_boot_graphics_table(self):
        with tempfile.TemporaryDirectory() as folder:
            with harness.Machine(apps=["bgrt"], cfg=["quiet-boot 2", "wait-key"], timeout=180,
                                 keep_dir=os.path.join(folder, "boot")) as vm:
                vm.wait_for("LAUNCHER: press a key to power off")
                dump = vm.screendump(os.path.join(folder, "screen.ppm"))
                vm.send_key("ret")
                result = vm.wait_exit()
                disk = vm.disk
                result.expect(harness.DONE, "APP bgrt: ok exactly one BGRT in the XSDT",
                              "APP bgrt: oem TOLVEX table V X A ..",
                              "APP bgrt: ok image written to \\bgrt.bmp")
                self.assertEqual(result.app_status("bgrt"), 0, result.serial)
                image = os.path.join(folder, "bgrt.bmp")
                subprocess.run(["mcopy", "-i", disk, "::/bgrt.bmp", image], check=True)

            width, height, pixel = harness.read_ppm(dump)
            x, y, w, h = native_logo_box(width, height)
            # The badge at its own size, 16 pixels from the right and bottom edges, outside
            # the image.
            self.assertEqual(fitted_box(BADGE, width, height), BADGE)
            self.assertEqual(pixel(width - 16 - 1, height - 16 - 20), BADGE_BORDER)
            self.assertEqual(pixel(width - 16 - BADGE[0], height - 16 - 20), BADGE_BORDER)
            self.assertEqual(pixel(width - 16 - BADGE[0] - 2, height - 16 - 20), (0, 0, 0))
            self.assertLess(y + h, height - 16 - BADGE[1])
            self.assertIn("APP bgrt: offset x %d" % x, result.serial)
            self.assertIn("APP bgrt: offset y %d" % y, result.serial)
            described = subprocess.run(["identify", "-format", "%m %w %h %[bmp:format]", image],
                                       capture_output=True, text=True, check=True).stdout.split()
            self.assertEqual(described[:3], ["BMP3", str(w), str(h)], described)
            # The image holds what the screen shows in the logo box.
            converted = os.path.join(folder, "bgrt.ppm")
            subprocess.run(["convert", image, converted], check=True)
            _, _, image_pixel = harness.read_ppm(converted)
            for px, py in [(w // 2, h // 2), (5, 5), (w - 5, h - 5), (w // 8, h // 2)]:
                self.assertEqual(image_pixel(px, py), pixel(x + px, y + py), (px, py))


if __name__ == "__main__":
    unittest.main()
