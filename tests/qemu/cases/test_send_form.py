#!/usr/bin/env python3
"""OVMF callers of the form browser meet ours (apps/send_form): start-up replaced OVMF's own
form browser, SendForm on one of OVMF's form sets and the app's own runs one setup session
on both (the driver logs the handles the session took in), BrowserCallback answers the app's
form driver during its callback, and a nested SendForm is refused with its message box."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


class SendForm(unittest.TestCase):
    def test_ovmf_caller_is_served_by_our_form_browser(self):
        # The POST road is not called: the app is the only caller.
        result = harness.boot(apps=["send_form"], cfg=["post-manager off"], timeout=150)
        result.expect(harness.DRIVER_LOADED, harness.DONE, "APP send_form: ok one form browser is installed",
                      "APP send_form: ok it shares its handle with the POST manager",
                      "APP send_form: ok the key-status protocol reports no request",
                      "APP send_form: ok BrowserCallback outside a callback is refused",
                      "APP send_form: ok BrowserCallback reads the store the browser cached",
                      "APP send_form: ok the written byte alone changed",
                      "APP send_form: ok a nested SendForm is refused",
                      'APP send_form: message box "SendForm Unsupported" '
                      '"SendForm Not suppored Nestedly or from Valid Setup Context!" buttons 1',
                      "APP send_form: ok SendForm served",
                      "APP send_form: ok the caller's task priority level is back",
                      "APP send_form: ok the session opened, retrieved and closed the form",
                      "APP send_form: ok the callback's checks ran")
        self.assertEqual(result.app_status("send_form"), 0, result.serial)
        handles = re.findall(r"APP send_form: handles (\S+) (\S+)", result.serial)
        self.assertEqual(len(handles), 1, result.serial)
        session = re.findall(r"setup session 1 on (\d+) form sets", result.serial)
        self.assertEqual(session, ["2"], result.serial)
        taken = re.findall(r"setup session form set (\S+)", result.serial)
        self.assertEqual([int(h, 16) for h in taken], [int(h, 16) for h in handles[0]], result.serial)


if __name__ == "__main__":
    unittest.main()
