#!/usr/bin/env python3
"""The POST and boot road on OVMF without a key: the launcher, as the board's boot phase,
calls the POST manager's slot 0; the road waits out its one-second time-out and boots
"BootNext" first (an inactive option, which "BootOrder" would never try) and deletes it, then
the active "BootOrder" options; when they have all returned it enters setup and, when the
session ends, boots "BootOrder" again, without "BootNext"."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402


class RoadWithoutKeys(unittest.TestCase):
    def test_time_out_boot_next_then_boot_order_then_setup_and_again(self):
        variables = [road.timeout(1), *road.boot_option(0x2003, "order"), *road.boot_option(0x2004, "next", active=False),
                     road.boot_order(0x2003), road.boot_next(0x2004)]
        with road.Road(variables) as run:
            run.wait_for(road.SLOT_0)
            run.wait_for(road.count(road.booted("order\n"), 2), timeout=45)
            run.finish()
        self.assertEqual(run.booted_options()[:3], ["next", "order", "order"], run.serial())
        self.assertEqual(run.sessions()[:1], [(1, road.POST_STATUS_SETUP)], run.serial())
        serial = run.serial()
        self.assertLess(serial.index(road.booted("order")), serial.index("setup session 1 "), serial)
        self.assertLess(serial.index("setup session 1 "), serial.rindex(road.booted("order")), serial)
        self.assertNotIn("BootNext", harness.live_variables(run.store))
        self.assertEqual(run.result.failures(), [], serial)


if __name__ == "__main__":
    unittest.main()
