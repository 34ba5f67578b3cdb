#!/usr/bin/env python3
"""The POST manager's message box, menu and progress box during a setup session on OVMF are the
GUI's dialogs (apps/send_form/gui_dialogs.cpp): a form driver of the test calls SendForm on its
own form set, and when its checkbox changes its callback asks a message box (Ok / Cancel), a
menu of three entries of which the first and the third share a text and the middle one is not
shown (text id 1), and drives a progress box to its end. Each dialog is checked on a screendump while it shows (the darkened screen
and the dialog's panel; the focused Ok; the list; the bar's share), answered with keys, and
its answer read from the serial log: Ok gives button 0, the second entry shown gives selection
2 (the caller's position of that entry, not that of the first entry with the same text)."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

PANEL = (0x2B, 0x2C, 0x2D)
BLACK = (0, 0, 0)
WHITE = (0xFF, 0xFF, 0xFF)
APP = "APP gui_dialogs: "


def near(got, want, slack=24):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


def share(shot, box, test, step=4):
    """The share of pixels that pass `test` in a box of the 1024 x 768 design, scaled to the
    screen as the setup scales its screens."""
    width, height, pixel = shot
    sx, sy = width / 1024, height / 768
    x0, y0, x1, y1 = int(box[0] * sx), int(box[1] * sy), int(box[2] * sx), int(box[3] * sy)
    samples = [pixel(x, y) for x in range(x0, x1, step) for y in range(y0, y1, step)]
    return sum(1 for p in samples if test(p)) / len(samples)


def list_rows(shot):
    """Screen rows whose middle is the list's black fill or its cyan highlight."""
    width, height, pixel = shot
    xs = range(width * 270 // 1024, width * 750 // 1024, 6)
    return [y for y in range(height) if sum(1 for x in xs if pixel(x, y) == BLACK or teal(pixel(x, y))) > 0.7 * len(xs)]


def teal(p):
    """The list's highlight: its cyan at 60 % over the black fill."""
    return p[0] < 0x40 and p[1] > 0x70 and p[2] > 0x70


def cyanish(p):
    return p[1] > 0xB0 and p[2] > 0xB0 and p[0] < 0x60


def orange(p):
    return p[0] > 0xC0 and 0x60 < p[1] < 0xA0 and p[2] < 0x70


class GuiDialogs(unittest.TestCase):
    def test_a_form_drivers_post_manager_dialogs_show_in_the_gui(self):
        folder = tempfile.mkdtemp(prefix="gui-dialogs-")
        self.addCleanup(shutil.rmtree, folder, True)  # the screendumps

        def dump(name):
            path = os.path.join(folder, name + ".ppm")
            vm.screendump(path)
            return harness.read_ppm(path)

        with harness.Machine(apps=["gui_dialogs"], timeout=150, pointer=True, leave_setup=False) as vm:
            vm.wait_for("setup session 1 first frame", timeout=90)
            time.sleep(1.0)
            # The only row is the driver's checkbox: Enter changes it and the callback runs.
            vm.send_key("ret")

            vm.wait_for(APP + "asking message box")
            time.sleep(1.5)
            box = dump("message_box")
            self.assertGreater(share(box, (40, 260, 980, 520), lambda p: p == PANEL), 0.8, "the dialog's panel")
            self.assertGreater(share(box, (530, 540, 640, 562), cyanish), 0.5, "Ok has the focus")
            self.assertLess(share(box, (670, 540, 780, 562), cyanish), 0.2, "Cancel beside it has not")
            vm.send_key("ret")
            serial = vm.wait_for(APP + "message box")
            vm.wait_for(APP + "asking menu")
            time.sleep(1.5)
            menu = dump("menu")
            self.assertGreater(share(menu, (40, 240, 240, 520), lambda p: p == PANEL), 0.8, "the popup's panel")
            # Two rows of about 18 pixels: the middle entry (text id 1) is not shown.
            rows = list_rows(menu)
            self.assertTrue(30 <= len(rows) <= 50, "its list of two entries: %d rows" % len(rows))
            vm.send_key("down")
            time.sleep(0.4)
            vm.send_key("down")
            time.sleep(0.4)
            vm.send_key("ret")

            vm.wait_for(APP + "progress Success 60")
            time.sleep(0.8)
            progress = dump("progress")
            self.assertGreater(share(progress, (302, 455, 536, 476), orange, step=3), 0.9, "the bar's filled 60 %")
            self.assertGreater(share(progress, (560, 455, 696, 476), lambda p: p == WHITE, step=3), 0.9,
                               "and the rest of its box")
            vm.wait_for(APP + "progress close")
            time.sleep(1.0)
            after = dump("after")
            self.assertLess(share(after, (40, 260, 980, 520), lambda p: p == PANEL), 0.2,
                            "the session's screen is back")
            # Leave the session: Esc, then Ok of "Exit Without Saving".
            vm.leave_setup_session()
            vm.wait_for(APP + "ok the callback asked through the POST manager", timeout=30)
            result = vm.wait_exit()
        self.assertEqual(result.failures(), [], result.serial)
        self.assertIn(APP + "message box Success button 0", result.serial)
        self.assertIn(APP + "menu Success selection 2", result.serial)
        for percent in (25, 60, 100):
            self.assertIn(APP + "progress Success %d" % percent, result.serial)
        self.assertIn(APP + "progress close Success 0", result.serial)


if __name__ == "__main__":
    unittest.main()
