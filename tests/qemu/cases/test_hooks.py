#!/usr/bin/env python3
"""The hook runners inside the firmware (apps/hooks), and the password encoding with its
salt in OVMF's NVRAM: two boots over one variable store give the same encoded slot."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


def slot_line(result):
    found = re.findall(r"APP hooks: slot ([0-9a-f]{80})", result.serial)
    if len(found) != 1:
        raise AssertionError("no slot line:\n" + result.serial)
    return found[0]


class Hooks(unittest.TestCase):
    def test_runners_and_password_salt_on_firmware(self):
        with tempfile.TemporaryDirectory() as work:
            variables = os.path.join(work, "vars.fd")
            first = harness.boot(apps=["hooks"], vars_file=variables, timeout=180)
            first.expect(harness.DONE, "APP hooks: salt absent before", "APP hooks: ok absent id runs the default",
                         "APP hooks: ok password hook ORs the members' low bytes",
                         "APP hooks: summary: 0 of 3 groups failed",
                         "HOOKS debug print: Not Found, 250c063c-b83d-4f96-8855-0d8e623dc81b, wide")
            self.assertEqual(first.app_status("hooks"), 0, first.serial)
            second = harness.boot(apps=["hooks"], vars_file=variables, timeout=180)
            second.expect(harness.DONE, "APP hooks: salt present before")
            self.assertEqual(second.app_status("hooks"), 0, second.serial)
        # The salt lives in NVRAM: the same password encodes the same way after a reboot.
        self.assertEqual(slot_line(first), slot_line(second))
        # "PBKDF2", version 3, then the salt's check value.
        self.assertTrue(slot_line(first).startswith("50424b44463203"))


if __name__ == "__main__":
    unittest.main()
