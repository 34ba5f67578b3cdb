#!/usr/bin/env python3
"""The driver's start-up self-check on OVMF: every third-party library links and runs on
firmware, and the font comes out of the driver's own firmware-volume file."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

REPO = harness.REPO




def selfcheck_lines(serial):
    return [line.strip() for line in serial.splitlines() if line.startswith("SELFCHECK")]


class DependencySelfCheck(unittest.TestCase):
    def test_every_library_passes_on_firmware(self):
        result = harness.boot(timeout=120)
        result.expect(harness.DRIVER_LOADED, "SELFCHECK done")
        lines = selfcheck_lines(result.serial)
        self.assertNotIn("FAILED", "\n".join(lines))
        for library in ("zlib", "png", "lzma", "uthash", "mbedtls"):
            self.assertIn("SELFCHECK %s: ok" % library, lines)
        # Read through FV2 ReadSection from our own file: not skipped, and a real glyph.
        glyph = [re.fullmatch(r"SELFCHECK freetype: ok \(glyph 'A' (\d+)x(\d+)\)", line) for line in lines]
        glyph = [m for m in glyph if m]
        self.assertEqual(len(glyph), 1, "\n".join(lines))
        width, height = int(glyph[0].group(1)), int(glyph[0].group(2))
        self.assertTrue(8 <= width <= 14 and 10 <= height <= 14, (width, height))

    def test_a_missing_font_skips_only_the_glyph(self):
        # Once from a volume whose driver file has no raw section, once from a file on disk.
        # Neither carries the setup data either, so the start-up after the check fails.
        driver = harness.efi_output("platform", "efi", "SetupDriver.efi")
        with tempfile.TemporaryDirectory() as work:
            manifest = os.path.join(work, "nofont.fv.json")
            with open(manifest, "w") as f:
                json.dump({"files": [{"guid": harness.driver_file_guid(), "type": "DRIVER", "sections": [
                    {"type": "PE32", "path": driver}, {"type": "USER_INTERFACE", "text": "SetupDriver"}]}]}, f)
            volume = os.path.join(work, "nofont.fv")
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "fv", "fvbuild.py"), manifest, "-o", volume],
                           check=True)
            result = harness.boot(volumes=[volume], apps=[driver], timeout=120)
        self.assertIn("LAUNCHER: driver entry failed", result.serial)
        self.assertIn(harness.DONE, result.serial)
        self.assertNotEqual(result.app_status("SetupDriver"), 0)
        lines = selfcheck_lines(result.serial)
        self.assertEqual(lines.count("SELFCHECK done"), 2, "\n".join(lines))
        self.assertEqual(lines.count("SELFCHECK zlib: ok"), 2, "\n".join(lines))
        self.assertIn("SELFCHECK freetype: skipped (no font in the firmware file)", lines)
        self.assertIn("SELFCHECK freetype: skipped (no firmware volume)", lines)
        self.assertNotIn("FAILED", "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
