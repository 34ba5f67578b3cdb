#!/usr/bin/env python3
"""The boot password on OVMF, typed through QEMU's keyboard: a user password that earlier
firmware left as upper-cased text is asked for when the POST screen starts, opens with the
lower-case text, gives the user level in "SystemAccess" and is sealed one-way at once; three
wrong tries show "Invalid Password" and stop the machine. Neither the typed text nor the
stored slot ever reaches the serial console."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

PROMPT = "Enter Password"
INVALID = "Invalid Password"


def typed(text):
    return [key for character in text for key in (character, 0.15)]


class SystemPassword(unittest.TestCase):
    def boot(self, keys, apps=(), timeout=120):
        with tempfile.TemporaryDirectory() as directory:
            variables = os.path.join(directory, "vars.fd")
            harness.seed_variables(variables, [("VXAKVLSetup", harness.PASSWORD_VARIABLE_GUID, 7, harness.password_record(user="pw1"))])
            result = harness.boot(apps=apps, vars_file=variables, timeout=timeout, keys=keys)
            with open(variables, "rb") as f:
                store = f.read()
        return result, store

    def test_the_right_password_gives_the_user_level_and_seals_the_slot(self):
        keys = [(PROMPT, "p"), 0.15] + typed("w1") + ["ret"]
        result, store = self.boot(keys, apps=["system_access"])
        result.expect(harness.DONE,
                      "APP system_access: SystemAccess Success size 1 attributes 2 value 1",
                      "APP system_access: ok the user slot holds the one-way form")
        self.assertEqual(result.app_status("system_access"), 0, result.serial)
        self.assertEqual(harness.secrets_found(["pw1"], result.raw_serial, store), [])
        record = harness.live_variables(store).get("VXAKVLSetup")
        self.assertIsNotNone(record, "no password record")
        self.assertEqual(len(record), 81)
        self.assertTrue(record.startswith(b"PBKDF2\x02"), "the stored slot is not in the one-way form")

    def test_three_wrong_passwords_stop_the_machine(self):
        keys = [(PROMPT, "x"), 0.2, "ret", (INVALID, "ret"), 0.5,
                "y", 0.2, "ret", 1.0, "ret", 0.5,
                "z", 0.2, "ret"]
        result, _ = self.boot(keys, timeout=60)
        self.assertTrue(result.timed_out, result.serial)
        self.assertNotIn(harness.DONE, result.serial)
        self.assertGreaterEqual(result.serial.count(INVALID), 3, result.serial)


if __name__ == "__main__":
    unittest.main()
