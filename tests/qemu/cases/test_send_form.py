#!/usr/bin/env python3
"""Callers of the form browser on OVMF meet ours (apps/send_form): start-up replaced OVMF's own
form browser. The app's SendForm on one of OVMF's form sets and its own runs one setup
session on both (the driver logs the handles the session took in), BrowserCallback answers
the app's form driver during its callback, and a nested SendForm is refused with its message
box. OVMF's own front-page application (apps/front_page starts it from OVMF's firmware
volume) calls SendForm on its front page and our browser serves it; started again by a form
driver's callback inside a session, its SendForm is refused with the message box while
BrowserCallback keeps answering that form driver."""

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

    def test_ovmf_front_page_is_served_by_our_form_browser(self):
        result = harness.boot(apps=["front_page"], cfg=["post-manager off"], timeout=120)
        result.expect(harness.DRIVER_LOADED, harness.DONE, "APP front_page: ok one form browser is installed",
                      "APP front_page: ok the front-page application loads from OVMF's firmware volume",
                      "APP front_page: ok the front-page application ran to its end",
                      "APP front_page: ok no callback reached the front page's form driver",
                      "APP front_page: ok a SendForm after the session finds the front page's forms gone",
                      "APP front_page: ok BrowserCallback answers the form driver during its callback",
                      "APP front_page: ok the front page ran to its end inside the session",
                      "APP front_page: ok BrowserCallback still answers after the nested SendForm",
                      "APP front_page: ok the callback's checks ran")
        self.assertEqual(result.app_status("front_page"), 0, result.serial)
        # Two sessions: the front page's alone, then the app's own; the nested call made none.
        self.assertEqual(re.findall(r"setup session (\d+) on (\d+) form sets", result.serial),
                         [("1", "1"), ("2", "1")], result.serial)
        taken = [int(h, 16) for h in re.findall(r"setup session form set (\S+)", result.serial)]
        front_page = int(re.search(r"APP front_page: front page form set (\S+)", result.serial).group(1), 16)
        own = int(re.search(r"APP front_page: own form set (\S+)", result.serial).group(1), 16)
        self.assertEqual(taken, [front_page, own], result.serial)
        self.assertNotIn(0, taken, result.serial)
        # The front page's own SendForm, nested, showed the refusal.
        nested = re.search(r"APP front_page: starting the front page inside the session\n(.*?)\n"
                           r"APP front_page: front page application returned Success inside the session",
                           result.serial, re.S)
        self.assertIsNotNone(nested, result.serial)
        self.assertEqual(nested.group(1).strip(),
                         'APP front_page: message box "SendForm Unsupported" '
                         '"SendForm Not suppored Nestedly or from Valid Setup Context!" buttons 1', result.serial)

if __name__ == "__main__":
    unittest.main()
