#!/usr/bin/env python3
"""Both passwords set, the boot password typed through QEMU's keyboard on the road: a wrong
one shows "Invalid Password" and asks again; the user password gives the user level ("SystemAccess" 1) and keeps the machine out of setup, so DEL
afterwards opens no session and the road boots; a user password alone (no administrator
password) gives full access and DEL opens setup; the administrator password gives full access
("SystemAccess" 0) and DEL opens setup without a second prompt. The typed password is stored
as earlier firmware left it (upper-cased text) and is sealed one-way at once; the other is
already sealed (by the test, with Python's PBKDF2, so the driver's encoding is checked against
another implementation). Neither the serial log nor any variable, in the booted program's view (volatile ones too) or in
the store afterwards, holds a password as text."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

USER, ADMINISTRATOR, WRONG = "kiwi7", "mango3", "plum9"


class RoadPasswordsAtBoot(unittest.TestCase):
    def boot(self, typed, wrong_first=False, administrator=ADMINISTRATOR):
        untyped = "administrator" if typed == USER else "user"
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                     *road.passwords(user=USER, administrator=administrator, sealed=[untyped] if administrator else []),
                     road.passwords_to_find(USER, ADMINISTRATOR, WRONG)]
        with road.Road(variables) as run:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            if wrong_first:
                run.type(WRONG)
                run.keys([(road.INVALID, "ret"), 0.5])
            run.type(typed)
            run.keys([1.0, "delete"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        self.assertEqual(harness.secrets_found([USER, ADMINISTRATOR, WRONG], result.raw_serial, run.store), [])
        self.assertIn(road.NO_PASSWORD_IN_VARIABLES, result.serial)
        record = harness.live_variables(run.store)["VXAKVLSetup"]
        self.assertEqual((record[:40], record[40:80]),
                         (harness.sealed_slot(USER, road.SALT),
                          harness.sealed_slot(administrator, road.SALT) if administrator else bytes(40)))
        return run

    def test_the_user_password_after_a_wrong_one_keeps_the_machine_out_of_setup(self):
        run = self.boot(USER, wrong_first=True)
        self.assertIn(road.INVALID, run.serial())
        self.assertEqual(run.access(), ["SystemAccess 1 size 1 attributes 2"], run.serial())
        self.assertEqual(run.sessions(), [], run.serial())

    def test_a_user_password_alone_opens_setup(self):
        # With no administrator password there is nothing above the user: full access.
        run = self.boot(USER, administrator="")
        self.assertEqual(run.access(), ["SystemAccess 0 size 1 attributes 2"], run.serial())
        self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], run.serial())

    def test_the_administrator_password_opens_setup(self):
        run = self.boot(ADMINISTRATOR)
        self.assertEqual(run.access(), ["SystemAccess 0 size 1 attributes 2"], run.serial())
        self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], run.serial())


if __name__ == "__main__":
    unittest.main()
