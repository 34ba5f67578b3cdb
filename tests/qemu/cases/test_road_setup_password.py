#!/usr/bin/env python3
"""An administrator password alone, on the road: the boot does not ask; DEL asks at the entry
into setup. A wrong password shows "Invalid Password", the right one then opens the session
with full access ("SystemAccess" 0) and the road boots; three wrong ones stop the machine
before any session or boot, with the box and its message still on the screen. Neither the serial log nor any variable holds a password, the
stored or the typed one, as text."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

ADMINISTRATOR = "mango3"
WRONG = ["wrong1", "wrong2", "wrong3"]


class RoadSetupPassword(unittest.TestCase):
    def start(self, run):
        run.wait_for(road.SLOT_0)
        run.keys([1.5])
        self.assertNotIn(road.PROMPT, run.serial(), "the boot asked for a password")
        run.keys(["delete"])
        run.wait_for(road.PROMPT)
        run.keys([0.5])

    def variables(self, sealed=()):
        return [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                *road.passwords(administrator=ADMINISTRATOR, sealed=sealed)]

    def test_a_wrong_then_the_right_password_opens_setup(self):
        with road.Road(self.variables() + [road.passwords_to_find(ADMINISTRATOR, WRONG[0])]) as run:
            self.start(run)
            run.type(WRONG[0])
            run.keys([(road.INVALID, "ret"), 0.5])
            run.type(ADMINISTRATOR)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        self.assertEqual(run.access(), ["SystemAccess 0 size 1 attributes 2"], result.serial)
        self.assertEqual(harness.secrets_found([ADMINISTRATOR, WRONG[0]], result.raw_serial, run.store), [])
        self.assertIn(road.NO_PASSWORD_IN_VARIABLES, result.serial)

    def test_three_wrong_passwords_stop_the_machine(self):
        # Sealed already: a slot in the old form that no try matched is never rewritten.
        with road.Road(self.variables(sealed=["administrator"])) as run:
            self.start(run)
            run.type(WRONG[0])
            run.keys([(road.INVALID, "ret"), 0.5])
            run.type(WRONG[1])
            run.keys([1.0, "ret", 0.5])
            run.type(WRONG[2])
            run.keys([5.0])
            # The halted machine still shows the box and its last "Invalid Password".
            colours = road.screen_colours(run.machine, os.path.join(run.dir, "halted.ppm"))
            result = run.finish()
        self.assertGreater(colours[road.CONSOLE_BLUE], 5000, colours.most_common(4))
        self.assertGreater(colours[road.CONSOLE_WHITE], 100, colours.most_common(4))
        self.assertGreaterEqual(result.serial.count(road.INVALID), 3, result.serial)
        self.assertEqual(run.sessions(), [], result.serial)
        self.assertEqual(run.booted_options(), [], result.serial)
        self.assertEqual(harness.secrets_found([ADMINISTRATOR] + WRONG, result.raw_serial, run.store), [])


if __name__ == "__main__":
    unittest.main()
