#!/usr/bin/env python3
"""An ordered list in the graphical setup on OVMF, over the walk form set of the test form
driver (apps/form_driver, tests/fixtures/formdriver): its row ("Walk Order") takes the
focus and shows no value, as its editor is not built yet. Enter on it, a tablet click on its
value column and one on its prompt leave the page as it was (the focused row, the pixels of
the rows from it down and of the help line) and tell the driver nothing; the session goes on: Down and Enter run the next
row's action, whose driver hears it. Before, that Enter went up to the frame's root, whose
activation called a word of a GUID as its handler."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

TEXT_SCREEN = ["quiet-boot 0"]
DRIVER = "APP form_driver: "


def page_area(shot, top):
    """The pixels of the page area from `top` down (the rows there and the help line), left of
    the monitor panel: the rows above hold the running clock's date and time."""
    width, height, pixel = shot
    return [pixel(x, y) for y in range(top, height * 688 // 768, 2) for x in range(0, width * 837 // 1024, 2)]


class OrderedList(unittest.TestCase):
    def test_enter_and_clicks_on_an_ordered_list_change_nothing(self):
        folder = tempfile.mkdtemp(prefix="ordered-list-")
        self.addCleanup(shutil.rmtree, folder, True)
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        shots = []  # (what, screen)
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=150, pointer=True, leave_setup=False,
                       apps=["form_driver"], files=files) as run:
            machine = run.machine
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            machine.mouse(1000, 580)  # out of the way: a row under the pointer lights up
            time.sleep(1.0)
            run.go_to_tab("Walk Test Forms")
            time.sleep(1.0)
            # Mode, Enable, Count, Mask, Name, Secret, Date, Time, then Order.
            run.keys(["down", 0.6] * 8 + [1.0])
            shots.append(("on the row", harness.screendump_pixels(machine, os.path.join(folder, "row.ppm"))))
            rows = harness.focus_bar_rows(shots[-1][1])
            self.assertTrue(rows, "a row has the focus")
            row_y = (min(rows) + max(rows)) // 2
            since = len(machine.serial())
            run.keys(["ret", 1.5])
            shots.append(("after Enter", harness.screendump_pixels(machine, os.path.join(folder, "enter.ppm"))))
            for what, x in (("after a click on the value", 750), ("after a click on the prompt", 200)):
                machine.mouse(x, row_y, "left")
                machine.mouse(1000, 580)
                time.sleep(1.5)
                shots.append((what, harness.screendump_pixels(machine, os.path.join(folder, what.replace(" ", "_") + ".ppm"))))
            untouched = machine.serial()[since:]
            # The session goes on: the next row is the action, which its driver hears.
            run.keys(["down", 0.8, "ret", 1.5])
            run.leave_setup()
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertNotIn("X64 Exception", result.serial)
        self.assertRegex(result.serial, r"setup row: Walk Order = \r?\n", "the row shows no value")
        self.assertNotIn(DRIVER, untouched, "Enter and the clicks tell the driver nothing")
        for what, shot in shots[1:]:
            with self.subTest(what):
                self.assertEqual(harness.focus_bar_rows(shot), rows, "the ordered list keeps the focus")
                self.assertEqual(page_area(shot, min(rows) - 2), page_area(shots[0][1], min(rows) - 2),
                                 "the row, the rows below it and the help line are as they were")
        self.assertIn(DRIVER + "CHANGING question 0x50a", result.serial, "the next row's action still runs")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


if __name__ == "__main__":
    unittest.main()
