#!/usr/bin/env python3
"""The system's nine-language strings on OVMF (apps/hii_strings): the image loader publishes
the driver's "HII" resource on its image handle, the driver's start-up registers it with the
firmware's HII database, and the string getter answers per language and follows
"PlatformLang"."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class HiiStrings(unittest.TestCase):
    def test_driver_strings_on_firmware(self):
        result = harness.boot(apps=["hii_strings"], timeout=150)
        result.expect(harness.DONE, harness.DRIVER_LOADED,
                      "APP hii_strings: ok driver image carries its package list",
                      "APP hii_strings: ok driver registered its package list",
                      "APP hii_strings: languages en-US;fr-FR;zh-cht;zh-chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR",
                      "APP hii_strings: ok ko-KR",
                      "APP hii_strings: ok French under PlatformLang fr-FR",
                      "APP hii_strings: ok three narrow glyphs measure 57",
                      "APP hii_strings: summary: all passed")
        self.assertEqual(result.app_status("hii_strings"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
