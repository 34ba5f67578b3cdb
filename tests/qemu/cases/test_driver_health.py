#!/usr/bin/env python3
"""Driver health on OVMF (apps/driver_health): a health provider of our own, with one
controller, is listed by the driver's test build and repaired through every status:
repair, healthy, configuration, failed, reconnect (asked, Ok) and reboot (asked, Cancel)."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class DriverHealth(unittest.TestCase):
    def test_repair_flow_through_every_status(self):
        result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["driver_health"],
                              timeout=180)
        result.expect(harness.DONE, "APP driver_health: ok the driver's line names it and its status",
                      "APP driver_health: ok DrvHealthCtrlCnt counts the one controller",
                      "APP driver_health: ok repair required: repaired",
                      "APP driver_health: ok reconnect required: asked, then reconnected",
                      "APP driver_health: ok reboot required: asked first, and Cancel does not reset")
        self.assertNotIn("FAIL", result.serial)
        self.assertEqual(result.app_status("driver_health"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
