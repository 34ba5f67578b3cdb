#!/usr/bin/env python3
"""The driver image's C and C++ runtime on OVMF (apps/runtime): setjmp/longjmp, the C
library functions the dependencies call, and allocation through our heap."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class Runtime(unittest.TestCase):
    def test_runtime_checks_pass_on_firmware(self):
        result = harness.boot(apps=["runtime"], timeout=120)
        result.expect(harness.DONE, "APP runtime: ok xmm registers restored", "APP runtime: ok delete destroys")
        self.assertEqual(result.app_status("runtime"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
