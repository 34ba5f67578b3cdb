#!/usr/bin/env python3
"""The demo board's setup data on OVMF (apps/variable_cache): the setup-data section of the
driver's own firmware file binds, and the variable cache and the defaults load the board's
variables from real NVRAM, write the first-boot values and read them back."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class VariableCache(unittest.TestCase):
    def test_cache_and_defaults_load_the_board_variables(self):
        result = harness.boot(apps=["variable_cache"], timeout=120)
        result.expect(harness.DONE, "APP variable_cache: ok setup-data section read from the driver's file",
                      "APP variable_cache: ok Setup read back through a rebuilt cache")
        self.assertEqual(result.app_status("variable_cache"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
