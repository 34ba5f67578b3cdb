#!/usr/bin/env python3
"""The form engine on OVMF (apps/form_intake): without our volume, the intake takes in the
form sets of the firmware's own drivers, with the page and control counts of the host run
over tests/fixtures/formsets, routes a changed question of OVMF's platform driver to that
driver (which refuses it: its form set names the store differently from the name it answers
to, and nothing goes to NVRAM instead), calls back that driver's callback question, keeps the
new value of the app's own driver's question when that driver answers CHANGING with Unsupported
(as the firmware's drivers do for what they leave to the browser), and writes and reads the own
driver's buffer store through the routing."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class FormIntake(unittest.TestCase):
    def test_intake_on_firmware(self):
        result = harness.boot(volumes=[], apps=["form_intake"], timeout=150)
        # No volume of ours: the database then holds only the firmware's own lists; the
        # launcher reports the missing volume and driver, which here is the point.
        expected = [harness.DONE,
                    "APP form_intake: ok intake",
                    "APP form_intake: ok counts agree with the host run",
                    "APP form_intake: ok platform store routed to its driver, which refuses the form's store name",
                    "APP form_intake: ok platform driver called back",
                    "APP form_intake: ok own driver received CHANGING with the new value",
                    "APP form_intake: ok own driver received CHANGED",
                    "APP form_intake: ok own driver's unhandled CHANGING keeps the new value and hears CHANGED",
                    "APP form_intake: ok own buffer store goes through its driver",
                    "APP form_intake: ok store written through routing",
                    "APP form_intake: ok driver answers the new value",
                    "APP form_intake: summary: all passed"]
        problems = [p for p in result.problems(expected)
                    if "LAUNCHER: cannot read volume" not in p and "LAUNCHER: driver entry failed" not in p]
        self.assertEqual(problems, [], result.serial)
        self.assertEqual(result.app_status("form_intake"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
