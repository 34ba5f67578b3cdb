#!/usr/bin/env python3
"""The driver's start-up self-check on OVMF: every third-party library links and runs on
firmware, and the font comes out of the driver's own firmware-volume file."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class DependencySelfCheck(unittest.TestCase):
    def test_every_library_passes_on_firmware(self):
        result = harness.boot(timeout=120)
        result.expect(harness.DRIVER_LOADED, "SELFCHECK done")
        lines = [line.strip() for line in result.serial.splitlines() if line.startswith("SELFCHECK")]
        self.assertNotIn("FAILED", "\n".join(lines))
        for library in ("zlib", "png", "lzma", "uthash", "mbedtls"):
            self.assertIn("SELFCHECK %s: ok" % library, lines)
        # Read through FV2 ReadSection from our own file: not skipped, and a real glyph.
        glyph = [re.fullmatch(r"SELFCHECK freetype: ok \(glyph 'A' (\d+)x(\d+)\)", line) for line in lines]
        glyph = [m for m in glyph if m]
        self.assertEqual(len(glyph), 1, "\n".join(lines))
        width, height = int(glyph[0].group(1)), int(glyph[0].group(2))
        self.assertTrue(8 <= width <= 14 and 10 <= height <= 14, (width, height))


if __name__ == "__main__":
    unittest.main()
