#!/usr/bin/env python3
"""The third-party libraries on OVMF (apps/dependency_check): every one links and runs in an
image built as the driver is, and the font comes out of the driver's own firmware file."""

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
PREFIX = "APP dependency_check: "


def check_lines(result):
    return [line.strip()[len(PREFIX):] for line in result.serial.splitlines() if line.startswith(PREFIX)]


class DependencyCheck(unittest.TestCase):
    def test_every_library_passes_on_firmware(self):
        result = harness.boot(apps=["dependency_check"], timeout=120)
        result.expect(harness.DONE, PREFIX + "done")
        lines = check_lines(result)
        self.assertEqual([line for line in lines if line.startswith("FAIL")], [], "\n".join(lines))
        for library in ("zlib", "png", "lzma", "uthash", "mbedtls"):
            self.assertIn("ok " + library, lines)
        # Read through FV2 ReadSection from the driver's file: not skipped, and a real glyph.
        glyph = [re.fullmatch(r"ok freetype \(glyph 'A' (\d+)x(\d+)\)", line) for line in lines]
        glyph = [m for m in glyph if m]
        self.assertEqual(len(glyph), 1, "\n".join(lines))
        width, height = int(glyph[0].group(1)), int(glyph[0].group(2))
        self.assertTrue(8 <= width <= 14 and 10 <= height <= 14, (width, height))
        self.assertEqual(result.app_status("dependency_check"), 0, result.serial)

    def test_a_missing_font_skips_only_the_glyph(self):
        # A volume whose driver file has no raw section, then no volume at all.
        driver = harness.efi_output("platform", "efi", "SetupDriver.efi")
        with tempfile.TemporaryDirectory() as work:
            manifest = os.path.join(work, "nofont.fv.json")
            with open(manifest, "w") as f:
                json.dump({"files": [{"guid": harness.driver_file_guid(), "type": "DRIVER", "sections": [
                    {"type": "PE32", "path": driver}, {"type": "USER_INTERFACE", "text": "SetupDriver"}]}]}, f)
            volume = os.path.join(work, "nofont.fv")
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "fv", "fvbuild.py"), manifest, "-o", volume],
                           check=True)
            runs = [harness.boot(volumes=[volume], apps=["dependency_check"], timeout=120),
                    harness.boot(volumes=[], apps=["dependency_check"], timeout=120)]
        for result in runs:
            lines = check_lines(result)
            self.assertIn("skipped freetype (no volume holds the driver file with its font)", lines, result.serial)
            self.assertIn("ok zlib", lines)
            self.assertEqual([line for line in lines if line.startswith("FAIL")], [], "\n".join(lines))
            self.assertEqual(result.app_status("dependency_check"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
