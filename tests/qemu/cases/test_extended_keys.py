#!/usr/bin/env python3
"""The board's extended key input over OVMF's keyboard (apps/extended_keys): keys typed into
QEMU arrive through the service with their EFI_KEY position codes."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class ExtendedKeys(unittest.TestCase):
    def test_keys_carry_their_position_codes(self):
        waiting = "APP extended_keys: waiting for keys"
        result = harness.boot(apps=["extended_keys"], timeout=120,
                              keys=[(waiting, "a"), 0.3, "f2", 0.3, "ret"])
        result.expect(harness.DONE, "APP extended_keys: ok the service is on the console-input handle",
                      "APP extended_keys: ok POST key poll stopped",
                      "APP extended_keys: ok 'a' at C1", "APP extended_keys: ok F2 at F2",
                      "APP extended_keys: ok Enter at Enter")
        self.assertEqual(result.app_status("extended_keys"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
