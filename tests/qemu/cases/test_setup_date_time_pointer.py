#!/usr/bin/env python3
"""Date and time questions edited by the USB tablet in the graphical setup on OVMF. The test
form driver (apps/form_driver) publishes the walk form set, whose date and time keep their
value in the real-time clock. A click on the date row focuses it without opening its
editor; Enter opens it, a click on the day's up arrow and one on the month's down arrow step
them and a click on "Set" writes QEMU's RTC; a click outside the open editor, and "Cancel",
close it writing nothing; the time's hour up, minute down and "Set" the same way. After each
the row on the screen shows what the clock holds, and after a reset the driver, starting
again, reads the edited date and hour from the clock."""

import calendar
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

DRIVER = "APP form_driver: "
CLOCK = re.compile(re.escape(DRIVER) + r"clock (\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)")
ARROW = (0xB5, 0xB5, 0xB6)  # the board's arrow pictures (their normal look)
BUTTON = (0x2A, 0x4E, 0x74)  # the fill of the board's "Set" and "Cancel" picture


class Screen:
    def __init__(self, machine, path):
        machine.screendump(path)
        self.width, self.height, self.pixel = harness.read_ppm(path)

    def focused_rows(self):
        return harness.focus_bar_rows((self.width, self.height, self.pixel))

    def value_column(self, rows):
        """The pixels right of the prompts in these rows."""
        return [self.pixel(x, y) for y in rows for x in range(self.width // 2, self.width * 800 // 1024, 2)]

    def boxes(self, colour, top, bottom):
        """Boxes (left, top, right, bottom) of the pixels of `colour` in the value column
        between rows `top` and `bottom`, apart where a column or a row holds none: the
        arrows come as day (hour) up and down, month (minute) up and down, year (second)
        up and down, the buttons as "Set", "Cancel"."""
        points = [(x, y) for y in range(top, min(bottom, self.height))
                  for x in range(self.width // 2, self.width * 800 // 1024) if self.pixel(x, y) == colour]

        def runs(values):
            values = sorted(set(values))
            out, start = [], None
            for i, v in enumerate(values):
                if start is None:
                    start = v
                if i + 1 == len(values) or values[i + 1] > v + 1:
                    out.append((start, v))
                    start = None
            return out
        found = []
        for x0, x1 in runs(p[0] for p in points):
            for y0, y1 in runs(p[1] for p in points if x0 <= p[0] <= x1):
                found.append((x0, y0, x1, y1))
        return sorted(found)  # left to right, each column top to bottom


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


class DateTimePointer(unittest.TestCase):
    def test_the_tablet_steps_sets_and_leaves_the_date_and_time(self):
        folder = tempfile.mkdtemp(prefix="date-time-pointer-")
        self.addCleanup(shutil.rmtree, folder, True)
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        shots = iter(range(100))

        with road.Road(variables, cfg=["quiet-boot 0"], timeout=200, pointer=True, leave_setup=False, reboot=True,
                       apps=["form_driver"], files=files) as run:
            machine = run.machine

            def shot():
                return Screen(machine, os.path.join(folder, "%02d.ppm" % next(shots)))

            def click(x, y, settle=0.8):
                machine.mouse(x, y, "left")
                # Away from the rows again: a row under the pointer lights up as the focused one.
                machine.mouse(1000, 580)
                time.sleep(settle)

            def open_editor(rows):
                """Enter on the focused row; the boxes of the editor's arrows and buttons."""
                run.keys(["ret", 1.0])
                screen = shot()
                top, bottom = rows[0] - 10, rows[0] + 160 * screen.height // 768
                return screen.boxes(ARROW, top, bottom), screen.boxes(BUTTON, top, bottom)

            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            machine.mouse(1000, 580)
            run.go_to_tab("Walk Test Forms")
            time.sleep(1.0)
            # One-of, check box, two numerics, string, password, then the date; on to the time.
            run.keys(["down", 0.6] * 6)
            time.sleep(0.6)
            page = shot()
            date_rows = page.focused_rows()
            date_before = page.value_column(date_rows)
            run.keys(["down", 1.0])
            time_rows = shot().focused_rows()

            # A click on the date's value focuses its row and opens nothing.
            click(page.width * 680 // 1024, (date_rows[0] + date_rows[-1]) // 2)
            clicked = shot()
            clicked_rows = clicked.focused_rows()
            arrows_after_click = clicked.boxes(ARROW, date_rows[0] - 10, date_rows[-1] + 10)

            # Enter opens it: the day's up arrow, the month's down arrow, "Set".
            year, month, day, _, _ = machine.rtc()
            arrows, buttons = open_editor(date_rows)
            self.assertEqual(len(arrows), 6, arrows)
            self.assertEqual(len(buttons), 2, buttons)
            click(*centre(arrows[0]))
            click(*centre(arrows[3]))
            click(*centre(buttons[0]), settle=1.5)
            set_date = machine.rtc()[:3]
            after_set = shot()
            date_rows_after = after_set.focused_rows()
            date_after = after_set.value_column(date_rows_after)
            left_open_after_set = after_set.boxes(ARROW, date_rows[0] - 10, date_rows[-1] + 120)

            # A click outside the open editor (on the monitor panel) after stepping the year, then
            # "Cancel": nothing is written.
            arrows, buttons = open_editor(date_rows_after)
            click(*centre(arrows[4]))
            click(page.width * 980 // 1024, page.height * 600 // 768, settle=1.5)
            after_outside = machine.rtc()[:3]
            outside = shot()
            left_open_outside = outside.boxes(ARROW, date_rows[0] - 10, date_rows[-1] + 120)
            click(page.width * 680 // 1024, (date_rows[0] + date_rows[-1]) // 2)
            arrows, buttons = open_editor(shot().focused_rows())
            click(*centre(arrows[4]))
            click(*centre(buttons[1]), settle=1.5)
            after_cancel = machine.rtc()[:3]
            cancelled = shot()
            date_cancelled = cancelled.value_column(cancelled.focused_rows())

            # The time: the hour's up arrow, the minute's down arrow, "Set".
            run.keys(["down", 1.0])
            time_focused = shot().focused_rows()
            time_before = shot().value_column(time_focused)
            _, _, _, hour, minute = machine.rtc()
            arrows, buttons = open_editor(time_focused)
            self.assertEqual((len(arrows), len(buttons)), (6, 2), (arrows, buttons))
            click(*centre(arrows[0]))
            click(*centre(arrows[3]))
            click(*centre(buttons[0]), settle=1.5)
            set_hour, set_minute = machine.rtc()[3:]
            timed = shot()
            time_after = timed.value_column(timed.focused_rows())
            edit_serial = machine.serial()
            machine.qmp.command("system_reset")
            run.wait_for(re.compile(r"(?s)clock .*" + re.escape(DRIVER) + r"clock "), timeout=90)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)

        self.assertTrue(date_rows and clicked_rows == date_rows and time_rows != date_rows,
                        "the click moved the focus from the time row to the date row")
        self.assertEqual(arrows_after_click, [], "a click does not open the editor")
        # Day up (the month's last day goes to 1), month down (January goes to December), and
        # a day past the new month's end is its last day.
        stepped_day = 1 if day == calendar.monthrange(year, month)[1] else day + 1
        new_month = 12 if month == 1 else month - 1
        expected = (year, new_month, min(stepped_day, calendar.monthrange(year, new_month)[1]))
        self.assertEqual(set_date, expected, "the clock holds the stepped day and month")
        self.assertEqual(left_open_after_set, [], "Set closes the editor")
        self.assertNotEqual(date_before, date_after, "the date row shows the new date")
        self.assertEqual(after_outside, expected, "a click outside writes nothing")
        self.assertEqual(left_open_outside, [], "a click outside closes the editor")
        self.assertEqual(after_cancel, expected, "Cancel writes nothing")
        self.assertEqual(date_cancelled, date_after, "the date row still shows the set date")
        self.assertIn(set_hour, ((hour + 1) % 24, (hour + 2) % 24), "the clock holds the stepped hour")
        self.assertLessEqual((set_minute - (minute - 1)) % 60, 1, "the minute stepped down, then ran on")
        self.assertNotEqual(time_before, time_after, "the time row shows the new time")
        self.assertNotRegex(edit_serial, re.escape(DRIVER) + r"CHANG\w+ question 0x50[78]")
        # After the reset the driver starts again and reads the edited clock.
        clocks = CLOCK.findall(result.serial)
        self.assertEqual(len(clocks), 2, result.serial)
        after_reset = tuple(int(field) for field in clocks[-1])
        self.assertEqual(after_reset[:3], expected)
        self.assertIn(after_reset[3], (set_hour, (set_hour + 1) % 24), "the edited hour, or the next")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


if __name__ == "__main__":
    unittest.main()
