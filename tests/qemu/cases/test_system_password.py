#!/usr/bin/env python3
"""The boot password on the road, typed through QEMU's keyboard: a user password that earlier
firmware left as upper-cased text is asked for when the POST screen starts, opens with the
lower-case text, gives full access since no administrator password is set ("SystemAccess" 0,
boot-service access, as the booted program reads it) and is sealed one-way at once (the slot equals what Python's PBKDF2 makes
of it); three wrong tries show "Invalid Password" and stop the machine before any boot.
Neither the typed text nor the stored slot ever reaches the serial console or a variable."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

USER = "pw1"


def variables():
    return [road.timeout(1), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
            *road.passwords(user=USER)]


class SystemPassword(unittest.TestCase):
    def test_the_only_password_gives_full_access_and_seals_the_slot(self):
        with road.Road(variables() + [road.passwords_to_find(USER)]) as run:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            run.type(USER)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        self.assertEqual(run.access(), ["SystemAccess 0 size 1 attributes 2"], result.serial)
        self.assertEqual(harness.secrets_found([USER], result.raw_serial, run.store), [])
        self.assertIn(road.NO_PASSWORD_IN_VARIABLES, result.serial)
        record = harness.live_variables(run.store).get("VXAKVLSetup")
        self.assertIsNotNone(record, "no password record")
        self.assertEqual(len(record), 81)
        self.assertEqual(record[:40], harness.sealed_slot(USER, road.SALT), "the slot is not sealed one-way")

    def test_three_wrong_passwords_stop_the_machine(self):
        with road.Road(variables()) as run:
            run.keys([(road.PROMPT, "x"), 0.2, "ret", (road.INVALID, "ret"), 0.5,
                      "y", 0.2, "ret", 1.0, "ret", 0.5, "z", 0.2, "ret", 5.0])
            result = run.finish()
        self.assertGreaterEqual(result.serial.count(road.INVALID), 3, result.serial)
        self.assertNotIn(road.SLOT_0.replace("calling", "") + " returned", result.serial)
        self.assertEqual(run.booted_options(), [], result.serial)
        self.assertEqual(run.sessions(), [], result.serial)


if __name__ == "__main__":
    unittest.main()
