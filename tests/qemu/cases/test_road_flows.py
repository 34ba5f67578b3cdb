#!/usr/bin/env python3
"""Rows of the boot-flow table on the road, each chosen by "BootFlow" as another driver left
it for this boot, with a time-out that waits for ever (so a key wait that should not happen
hangs the test):
- 7, the fast path: no key wait, the first "BootOrder" option goes to the board's fast-path
  launcher, and when that returns the road ends the flow and gives the boot phase back: OVMF
  has no such launcher, so nothing boots and slot 0 returns its EFI_UNSUPPORTED;
- 5, no automatic setup: no key wait, and with no option to boot "No option to boot to."
  waits for a key; DEL then opens setup, after which the message comes again;
- 1, a setup page: the road waits for a key for ever and never boots; once DEL has opened
  setup, every return from it re-enters setup."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

FOR_EVER = 0xFFFF
NO_OPTION = "No option to boot to."


class RoadBootFlows(unittest.TestCase):
    def test_fast_path_hands_the_first_option_to_the_fast_launcher_and_returns(self):
        variables = [road.timeout(FOR_EVER), road.boot_flow(7), *road.boot_option(0x2003, "fast"),
                     *road.boot_option(0x2004, "second"), road.boot_order(0x2003, 0x2004)]
        with road.Road(variables) as run:
            result = run.wait_exit()
        result.expect(harness.DONE, "LAUNCHER: POST manager slot 0 returned 0x8000000000000003")
        self.assertEqual(run.booted_options(), [], result.serial)
        self.assertEqual(run.sessions(), [], result.serial)

    def test_no_automatic_setup_asks_for_a_key_when_nothing_boots(self):
        with road.Road([road.timeout(FOR_EVER), road.boot_flow(5)], cfg=["quiet-boot 0"]) as run:
            run.wait_for(NO_OPTION, timeout=60)
            run.keys([0.5, "delete"])
            serial = run.wait_for("setup session 1 ", timeout=30)
            # The harness leaves the session (Esc and Ok of its exit question); the message
            # comes again.
            run.machine.wait_for_after(serial.index("setup session 1 "), re.compile(re.escape(NO_OPTION)), timeout=30)
            result = run.finish()
        self.assertEqual(run.sessions()[:1], [(1, road.POST_STATUS_SETUP)], result.serial)
        serial = result.serial
        self.assertGreater(serial.rindex(NO_OPTION), serial.index("setup session 1 "), serial)
        self.assertEqual(result.failures(), [], serial)

    def test_a_setup_page_flow_stays_in_setup(self):
        variables = [road.timeout(FOR_EVER), road.boot_flow(1), *road.boot_option(0x2003, "order!"),
                     road.boot_order(0x2003)]
        with road.Road(variables) as run:
            run.wait_for(road.SLOT_0)
            run.keys([3.0])
            self.assertEqual(run.sessions(), [], run.serial())
            run.keys(["delete"])
            run.wait_for("setup session 3 ", timeout=60)
            result = run.finish()
        self.assertEqual(run.booted_options(), [], result.serial)
        self.assertEqual(result.failures(), [], result.serial)


if __name__ == "__main__":
    unittest.main()
