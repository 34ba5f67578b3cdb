#!/usr/bin/env python3
"""The toolkit demo's edit screen on OVMF ('e' from the gallery): numbers, a hexadecimal
number, a password and a string typed with QEMU's keyboard, a box chosen with the USB
tablet, the date editor's pop-up opened, stepped and set with keys, the value bar following
the committed number and the live clock on QEMU's real-time clock. The serial lines give
what each widget reported; a screendump shows the masked password, the focused box and the
bar."""

import datetime
import os
import re
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

FIXTURES = os.path.join(harness.REPO, "tests", "fixtures", "gfx")
# The layout and colours of demo_edit_widgets.cpp (demo_scene.h).
PAGE_X, PAGE_Y = 40, 90
BOX_X, BOX_W, BOX_H = PAGE_X + 20, 300, 44
def box_y(i):
    return PAGE_Y + 20 + 60 * i
BAR_X, BAR_Y, BAR_W = 560, 300, 300
FOCUSED_FILL, ORANGE, WHITE = (0x2F, 0x5F, 0x90), (0xF0, 0x80, 0x40), (0xFF, 0xFF, 0xFF)


def near(got, want, slack=40):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


class ToolkitEdit(unittest.TestCase):
    maxDiff = None

    def test_keys_and_the_pointer_edit_numbers_texts_and_a_date(self):
        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "edit.ppm")
            files = {"\\demo\\rose.bmp": os.path.join(FIXTURES, "rgb24.bmp")}
            with harness.Machine(apps=["toolkit_demo"], files=files, timeout=120, pointer=True) as vm:
                vm.wait_for("DEMO ready")
                vm.wait_for("DEMO focus Save")
                time.sleep(1.0)  # the first frame is drawn and the keyboard polled
                vm.send_key("e")
                vm.wait_for("DEMO screen edit")
                time.sleep(0.5)
                clock_line = re.compile(r"DEMO clock (\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d) (\w+)")
                clock = clock_line.search(vm.wait_for(clock_line))
                today = datetime.datetime.now(datetime.timezone.utc)
                # The number box has the focus: 7 is rounded down onto the step grid 1, 6, 11...
                for key in ("backspace", "backspace", "7", "ret"):
                    vm.send_key(key)
                    time.sleep(0.25)  # after the 100 ms the key is held
                vm.wait_for("DEMO edit number 9=6")
                # 300 is out of range: nothing is committed (the box takes the old text back).
                for key in ("backspace", "3", "0", "0", "ret"):
                    vm.send_key(key)
                    time.sleep(0.25)  # after the 100 ms the key is held
                time.sleep(1.0)  # the keys reach the box before the tablet moves the focus
                # The tablet picks the hexadecimal box: lower-case letters are stored in upper case.
                vm.mouse(BOX_X + 150, box_y(1) + 20, button="left")
                time.sleep(0.3)
                for key in ("backspace", "backspace", "a", "b", "ret"):
                    vm.send_key(key)
                    time.sleep(0.25)  # after the 100 ms the key is held
                vm.wait_for("DEMO edit hex 9=171")
                # The password box: three characters typed, masked on the screen.
                vm.mouse(BOX_X + 150, box_y(2) + 20, button="left")
                time.sleep(0.3)
                vm.type_text("xyz", pause=0.25)
                vm.wait_for("DEMO edit password event 14")
                time.sleep(1.0)
                # The string box commits by itself when the focus leaves it.
                vm.mouse(BOX_X + 150, box_y(3) + 20, button="left")
                time.sleep(0.3)
                vm.type_text("Rig", pause=0.25)
                time.sleep(1.0)
                vm.mouse(BOX_X + 150, box_y(0) + 20, button="left")
                vm.wait_for("DEMO edit string 9=Rig")
                time.sleep(0.5)
                vm.screendump(dump)
                # The date editor: Enter opens it, Up steps the day (28 February 2024, a leap
                # year), Enter sets it.
                vm.mouse(BOX_X + 150, PAGE_Y + 290, button="left")
                time.sleep(0.3)
                vm.send_key("ret")
                vm.wait_for("DEMO date 23=3001")
                vm.send_key("up")
                time.sleep(0.1)
                vm.send_key("ret")
                vm.wait_for("DEMO date set 02/29/2024")
                vm.wait_for("DEMO date 23=3002")
                vm.send_key("esc")
                vm.wait_for("DEMO quit esc")
                result = vm.wait_exit()
            width, height, pixel = harness.read_ppm(dump)
            if os.environ.get("SETUP_KEEP_DUMP"):
                import shutil
                shutil.copy(dump, os.environ["SETUP_KEEP_DUMP"])

        self.assertEqual(result.app_status("toolkit_demo"), 0, result.serial)
        demo = [line for line in result.serial.splitlines() if line.startswith("DEMO ")]
        commits = [line for line in demo if line.startswith("DEMO edit") and "9=" in line]
        self.assertEqual(commits, ["DEMO edit number 9=6", "DEMO edit hex 9=171", "DEMO edit string 9=Rig"], demo)
        self.assertEqual(len([line for line in demo if line == "DEMO date 23=3002"]), 1, demo)
        self.assertFalse([line for line in demo if "xyz" in line or "pw" in line], demo)
        # The clock reads QEMU's real-time clock (the host's time in UTC).
        month, day, year = (int(clock.group(i)) for i in (1, 2, 3))
        self.assertLessEqual(abs((datetime.date(year, month, day) - today.date()).days), 1, clock.group(0))
        self.assertEqual(clock.group(6), datetime.date(year, month, day).strftime("%A"))

        self.assertEqual((width, height), (1024, 768))
        # The number box, focused again, in its focused colour; the others in their own.
        self.assertTrue(near(pixel(BOX_X + 280, box_y(0) + 30), FOCUSED_FILL), pixel(BOX_X + 280, box_y(0) + 30))
        # The password shows five mask characters: "pw" and "xyz"; nothing of the text.
        stars = [(x, y) for y in range(box_y(2) + 2, box_y(2) + BOX_H - 2) for x in range(BOX_X + 8, BOX_X + 160)
                 if min(pixel(x, y)) > 200]
        self.assertGreater(len(stars), 40)
        # No letter of it: the masks stand in one short run, no wider than five masks.
        self.assertLess(max(x for x, y in stars) - min(x for x, y in stars), 5 * 16)
        # The bar shows 6 of 255: a short orange run from its left end, then white.
        self.assertTrue(near(pixel(BAR_X + 3, BAR_Y + 12), ORANGE), pixel(BAR_X + 3, BAR_Y + 12))
        self.assertTrue(near(pixel(BAR_X + 60, BAR_Y + 12), WHITE), pixel(BAR_X + 60, BAR_Y + 12))


if __name__ == "__main__":
    unittest.main()
