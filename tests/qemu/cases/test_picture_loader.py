#!/usr/bin/env python3
"""Picture loading on OVMF (apps/picture_loader): the board's picture service and a picture
file of our volume, both dispatched or read through the DXE core, and picture files on the
launcher's disk (pictures made by ImageMagick and cjpeg, one cut short)."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

FIXTURES = os.path.join(harness.REPO, "tests", "fixtures", "gfx")
JPEG = os.path.join(harness.REPO, "tests", "fixtures", "pictures", "jpeg-420.jpg")


class PictureLoader(unittest.TestCase):
    def test_pictures_from_the_service_the_volume_and_the_disk(self):
        with tempfile.TemporaryDirectory() as work:
            broken = os.path.join(work, "broken.png")
            with open(os.path.join(FIXTURES, "rgba8.png"), "rb") as f, open(broken, "wb") as out:
                out.write(f.read()[:300])
            files = {"\\pictures\\rgba8.png": os.path.join(FIXTURES, "rgba8.png"),
                     "\\pictures\\rgb24.bmp": os.path.join(FIXTURES, "rgb24.bmp"),
                     "\\pictures\\rose.jpg": JPEG,
                     "\\pictures\\broken.png": broken}
            result = harness.boot(apps=["picture_loader"], files=files, timeout=120)
        result.expect(harness.DRIVER_LOADED, harness.DONE)
        self.assertEqual(result.app_status("picture_loader"), 0, result.serial)
        self.assertIn("APP picture_loader: ok picture from a firmware file's RAW section", result.serial)
        self.assertIn("APP picture_loader: ok session end frees the caches", result.serial)


if __name__ == "__main__":
    unittest.main()
