#!/usr/bin/env python3
"""The board's display EDID on OVMF: QEMU's standard VGA reports an EDID, which the board's
driver publishes as the output's discovered and active EDID; its bytes are a valid base
block (header and checksum), its preferred size is QEMU's display size, and the graphical
setup's EDID choice sets exactly that mode."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class DisplayEdid(unittest.TestCase):
    def test_the_display_reports_an_edid_and_its_mode_is_chosen(self):
        result = harness.boot(apps=["display_edid"], timeout=60)
        self.assertEqual(result.failures(), [], result.serial)
        hex_lines = re.findall(r"APP display_edid: edid ([0-9a-f]{64})", result.serial)
        self.assertEqual(len(hex_lines), 4, result.serial)
        block = bytes.fromhex("".join(hex_lines))
        self.assertEqual(block[:8], bytes([0, 255, 255, 255, 255, 255, 255, 0]))
        self.assertEqual(sum(block) % 256, 0)
        width = (block[58] & 0xF0) << 4 | block[56]
        height = (block[61] & 0xF0) << 4 | block[59]
        self.assertTrue(block[24] & 0x02, "the first detailed timing is the preferred one")
        self.assertIn("preferred %dx%d" % (width, height), result.serial)
        self.assertRegex(result.serial, r"mode \d+ is %dx%d" % (width, height))


if __name__ == "__main__":
    unittest.main()
