#!/usr/bin/env python3
"""The text screen on OVMF's real console (apps/text_screen): the flush's checks run against
the firmware's ConOut, the drawn text reaches the serial console that OVMF mirrors ConOut
to, and the screendump shows the blue window the app drew."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402




class TextScreen(unittest.TestCase):
    def test_draws_and_flushes_to_the_console(self):
        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "screen.ppm")
            # No volume of ours: nothing else draws on the console meanwhile.
            result = harness.boot(volumes=[], apps=["text_screen"], timeout=180,
                                  keys=[("APP text_screen: screen drawn", "ret")], screendump=dump)
            problems = [p for p in result.problems([
                harness.DONE,
                "APP text_screen: ok a flush of unchanged content sends nothing",
                "APP text_screen: ok a changed tail is sent alone",
                "APP text_screen: ok the last cell is never written",
            ]) if "LAUNCHER: cannot read volume" not in p and "LAUNCHER: driver entry failed" not in p]
            self.assertEqual(problems, [], result.serial)
            self.assertEqual(result.app_status("text_screen"), 0, result.serial)
            # Each run of one attribute goes out as one string, so it reads whole on serial.
            self.assertIn("TEXT SCREEN ON FIRMWARE", result.serial)
            self.assertIn("Drawn into the cell model, then flushed.", result.serial)
            self.assertIn(" black on grey ", result.serial)
            width, height, pixel = harness.read_ppm(dump)

        # The window: 44 x 9 cells of blue background, most of its pixels blue.
        blue = 0
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                r, g, b = pixel(x, y)
                if b >= 0x80 and r < 0x40 and g < 0x40:
                    blue += 4
        self.assertGreater(blue, 44 * 9 * 8 * 19 // 2, "blue pixels on screen: %d" % blue)


if __name__ == "__main__":
    unittest.main()
