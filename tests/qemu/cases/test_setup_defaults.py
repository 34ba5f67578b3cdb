#!/usr/bin/env python3
"""Defaults and previous values on OVMF (apps/setup_defaults, the driver's test build) over
the demo board's form set that its forms driver publishes with its "StdDefaults" and
"MfgDefaults" images: the manufacturing defaults load and are saved into NVRAM, another
driver's call of the setup service loads the standard defaults into the cache only, and the
previous values bring NVRAM's values back; each load equals the images."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
# Away from both defaults: SATA RAID, boost off, PCIe Gen3, XHCI hand-off on, 30 s delay.
BOARD_SETUP = bytes([2, 1, 0, 3, 1, 1, 1, 1, 30, 0, 1]) + bytes(53)


class SetupDefaults(unittest.TestCase):
    def test_defaults_and_previous_values_round_trip_against_nvram(self):
        result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["setup_defaults"],
                              cfg=["variable Setup %s 7 %s" % (SETUP_GUID, BOARD_SETUP.hex())], timeout=180)
        result.expect(harness.DONE, "APP setup_defaults: ok the stored Setup is neither default",
                      "APP setup_defaults: ok saved, NVRAM holds the manufacturing values",
                      "APP setup_defaults: ok the service's defaults load gives the standard image's values",
                      "APP setup_defaults: ok previous values are NVRAM's manufacturing values again")
        self.assertEqual(result.app_status("setup_defaults"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
