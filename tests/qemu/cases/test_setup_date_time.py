#!/usr/bin/env python3
"""Date and time questions edited in the graphical setup on OVMF reach the real-time clock.
The test form driver (apps/form_driver) publishes the walk form set, whose date and time
questions keep their value in the clock. DEL opens the session and Right goes to the walk
form set's tab; Down reaches the date, Enter opens its editor (its fields shown in the
row), Up steps the day and Enter sets it; then the same for the time's hour. After each, QEMU's RTC holds the stepped field
and the question's row shows it; no callback goes to the driver (the clock is the store).
After a reset the driver, starting again, reads the new date and hour from the clock."""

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


def focused_row(machine, path):
    """The pixels of the focused row right of its prompt."""
    shot = harness.screendump_pixels(machine, path)
    width, height, pixel = shot
    rows = harness.focus_bar_rows(shot)
    return rows, [pixel(x, y) for y in rows for x in range(width // 2, width * 800 // 1024, 2)]


def focus_moved_off(machine, path, rows, seconds=10.0):
    """The focus bar's rows once they are no longer `rows`; empty when they never move."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        now = harness.focus_bar_rows(harness.screendump_pixels(machine, path))
        if now and now != rows:
            return now
        time.sleep(0.3)
    return []


def drawn_in_rows(machine, path, rows):
    """How many pixels right of the prompts in these rows differ from the row's background."""
    machine.screendump(path)
    width, height, pixel = harness.read_ppm(path)
    return sum(pixel(x, y) != pixel(30, y) for y in rows for x in range(width // 2, width * 800 // 1024, 2))


class DateTime(unittest.TestCase):
    def test_date_and_time_edits_reach_the_clock_and_stay_after_a_reset(self):
        folder = tempfile.mkdtemp(prefix="date-time-")
        self.addCleanup(shutil.rmtree, folder, True)  # the screendumps
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        with road.Road(variables, cfg=["quiet-boot 0"], timeout=200, leave_setup=False, reboot=True,
                       apps=["form_driver"], files=files) as run:
            machine = run.machine
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            run.go_to_tab("Walk Test Forms")
            time.sleep(1.0)
            # One-of, check box, two numerics, string, password, then the date.
            run.keys(["down", 0.6] * 6)
            time.sleep(0.6)
            date_rows, date_before = focused_row(machine, os.path.join(folder, "date-before.ppm"))
            year, month, day, _, _ = machine.rtc()
            run.keys(["ret", 0.8, "up", 0.8])
            drawn_open = drawn_in_rows(machine, os.path.join(folder, "date-open.ppm"), date_rows)
            run.keys(["ret", 1.5])
            date_rows_after, date_after = focused_row(machine, os.path.join(folder, "date-after.ppm"))
            edited_date = machine.rtc()[:3]
            run.keys(["down", 0.8])
            # The time row has the focus before its editor is opened: on a loaded machine the
            # date editor can still be closing when Down is sent, and Enter would reopen it.
            time_rows = focus_moved_off(machine, os.path.join(folder, "time-before.ppm"), date_rows)
            self.assertTrue(time_rows, "the focus moves from the date row to the time row")
            _, _, _, hour, minute = machine.rtc()
            run.keys(["ret", 0.8, "up", 0.6, "ret", 1.5])
            edited_hour, edited_minute = machine.rtc()[3:]
            edit_serial = machine.serial()
            machine.qmp.command("system_reset")
            run.wait_for(re.compile(r"(?s)clock .*" + re.escape(DRIVER) + r"clock "), timeout=90)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        # Up steps the day (the month's last day goes to 1) and the hour (23 goes to 0).
        stepped_day = 1 if day == calendar.monthrange(year, month)[1] else day + 1
        self.assertEqual(edited_date, (year, month, stepped_day), "the clock holds the stepped day")
        self.assertEqual(edited_hour, (hour + 1) % 24, "the clock holds the stepped hour")
        self.assertLessEqual((edited_minute - minute) % 60, 1, "the minutes run on")
        self.assertTrue(date_rows and date_rows == date_rows_after, "the date row keeps the focus")
        self.assertNotEqual(date_before, date_after, "the date row shows the new day")
        self.assertGreater(drawn_open, 50, "the open editor shows its fields")
        # The clock is the questions' store: their driver hears no callback.
        self.assertNotRegex(edit_serial, re.escape(DRIVER) + r"CHANG\w+ question 0x50[78]")
        # After the reset the driver starts again and reads the edited clock.
        clocks = CLOCK.findall(result.serial)
        self.assertEqual(len(clocks), 2, result.serial)
        after_reset = tuple(int(field) for field in clocks[-1])
        self.assertEqual(after_reset[:3], edited_date)
        self.assertIn(after_reset[3], (edited_hour, (edited_hour + 1) % 24), "the edited hour, or the next")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


if __name__ == "__main__":
    unittest.main()
