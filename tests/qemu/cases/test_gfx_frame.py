#!/usr/bin/env python3
"""A frame drawn through the graphics kit on OVMF (apps/gfx_frame): the app blits it to the
firmware's real graphics output, and the screendump QEMU takes of that screen must show the
frame's known pixels."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

BACKGROUND = (0x20, 0x30, 0x40)




class GfxFrame(unittest.TestCase):
    def test_frame_reaches_the_screen(self):
        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "frame.ppm")
            result = harness.boot(apps=["gfx_frame"], timeout=180,
                                  keys=[("APP gfx_frame: frame shown", "ret")], screendump=dump)
            result.expect(harness.DONE, "APP gfx_frame: ok typeface from the driver's font section",
                          "APP gfx_frame: ok screen holds the frame")
            self.assertEqual(result.app_status("gfx_frame"), 0, result.serial)
            width, height, pixel = harness.read_ppm(dump)

        self.assertGreaterEqual((width, height), (720, 400))
        exact = {
            "background": ((600, 250), BACKGROUND),
            "red": ((100, 80), (255, 0, 0)),
            "green": ((240, 80), (0, 255, 0)),
            "blue": ((330, 80), (0, 0, 255)),
            "round rectangle inside": ((240, 230), (255, 255, 255)),
            "outside the round corner": ((41, 161), BACKGROUND),
            "beside the text": ((300, 360), BACKGROUND),
        }
        for name, ((x, y), colour) in exact.items():
            self.assertEqual(pixel(x, y), colour, name)

        # Half-transparent white over blue.
        for got, want in zip(pixel(380, 80), (128, 128, 255)):
            self.assertLessEqual(abs(got - want), 2, pixel(380, 80))

        # The gradient runs from black to white along its row.
        row = [pixel(x, 80)[0] for x in range(482, 679, 4)]
        self.assertLess(row[0], 12)
        self.assertGreater(row[-1], 243)
        self.assertEqual(row, sorted(row))

        # "GFX" in white, 64 pixels, baseline at y 380 from x 40.
        lit = sum(1 for y in range(316, 400) for x in range(36, 240) if min(pixel(x, y)) > 200)
        self.assertGreater(lit, 400)
        edge = [pixel(x, y) for y in range(316, 400) for x in range(250, 440)]
        self.assertTrue(all(p == BACKGROUND for p in edge))


if __name__ == "__main__":
    unittest.main()
