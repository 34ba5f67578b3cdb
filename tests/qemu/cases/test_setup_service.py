#!/usr/bin/env python3
"""Another image's calls to the setup service (apps/setup_service) on the driver's test
build: "Setup" found by name and GUID, a change through the returned buffer saved into
OVMF's NVRAM, the previous values, and bad arguments refused."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"


class SetupService(unittest.TestCase):
    def test_another_driver_uses_the_setup_service(self):
        cfg = ["variable Setup %s 7 %s" % (SETUP_GUID, "01" * 64),
               "boot-option 0100 \\apps\\setup_service.efi First", "boot-option 0101 \\apps\\setup_service.efi Second",
               "boot-order 0100 0101"]
        result = harness.boot(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["setup_service"],
                              cfg=cfg, timeout=180)
        result.expect(harness.DONE, "APP setup_service: ok a change through the returned buffer is saved into NVRAM",
                      "APP setup_service: ok previous values bring the stored value back into the cache",
                      "APP setup_service: ok the saved BootOrder is the edited order")
        self.assertNotIn("FAIL", result.serial)
        self.assertEqual(result.app_status("setup_service"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
