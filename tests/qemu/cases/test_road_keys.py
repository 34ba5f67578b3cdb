#!/usr/bin/env python3
"""POST hot keys on the road, pressed through QEMU's keyboard during the key wait: DEL and F2
ask for setup (the session runs at POST status 4 until Esc leaves it, then the road boots
"BootOrder"); F8 asks for the boot menu ("Entering Boot Menu..." and a session at POST status
6 whose boot-device popup lists the devices: Esc boots the first, from inside the session);
Ctrl+DEL is no setup key but the Key#### option defined with it boots its own Boot####."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

# The POST text screen (no logo), so the road's messages reach the serial console.
TEXT_SCREEN = ["quiet-boot 0"]


def order_variables():
    return [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]


class RoadKeys(unittest.TestCase):
    def boot_with_key(self, key, variables):
        with road.Road(variables, cfg=TEXT_SCREEN) as run:
            run.wait_for(road.SLOT_0)
            run.keys([1.0, key])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        return run

    def test_setup_keys_open_a_session_then_boot(self):
        for key in ("delete", "f2"):
            with self.subTest(key=key):
                run = self.boot_with_key(key, order_variables())
                self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], run.serial())
                self.assertEqual(run.booted_options(), ["order!"], run.serial())
                serial = run.serial()
                self.assertLess(serial.index("setup session 1 "), serial.index(road.booted("order!")), serial)

    def test_f8_asks_for_the_boot_menu(self):
        run = self.boot_with_key("f8", order_variables())
        serial = run.serial()
        self.assertIn("Entering Boot Menu...", serial)
        self.assertIn("setup session 1 boot-device popup", serial)
        # The popup is the session's graphical list popup: its title is on the debug console.
        self.assertIn('setup: list popup "Please select boot device:"', serial)
        self.assertEqual(run.booted_options(), ["order!"], serial)
        self.assertEqual(run.sessions(), [], serial)  # the boot came from inside the session

    def test_a_key_option_boots_its_boot_option(self):
        variables = order_variables() + road.boot_option(0x2007, "hotkey!")
        delete_scan_code = 8
        variables.append(("Key2001", harness.GLOBAL_VARIABLE, 7,
                          harness.key_option(0x2007, road.option_bytes(variables, 0x2007), scan=delete_scan_code,
                                             modifiers=["ctrl"])))
        run = self.boot_with_key("ctrl-delete", variables)
        self.assertEqual(run.booted_options(), ["hotkey!"], run.serial())
        self.assertEqual(run.sessions(), [], run.serial())


if __name__ == "__main__":
    unittest.main()
