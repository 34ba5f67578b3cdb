#!/usr/bin/env python3
"""Editing in the graphical setup on OVMF, against a form driver of the test's own: the test
form driver (apps/form_driver) publishes the VFR compiler's walk form set (tests/fixtures/
formdriver) with its buffer store kept in a variable, and logs each callback it hears with
the browser's copy of its store after each CHANGED. DEL opens the session and Right goes
through the frame's tabs to the walk form set's; with keys the one-of's drop-down chooses its second option, the check box's
switch turns on, the decimal and hex numerics and the string are typed into their edit boxes
and the reference calls its driver; with the tablet the drop-down is opened and its third
option clicked. After each edit the driver heard CHANGING and CHANGED with the new value,
the browser's copy of the store (the cache) holds it at the question's offset, and the
question's row on the screen changed."""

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

TEXT_SCREEN = ["quiet-boot 0"]
DRIVER = "APP form_driver: "


def value_column(shot, rows):
    """The pixels right of the prompts in the given screen rows (left of the monitor panel)."""
    width, height, pixel = shot
    return [pixel(x, y) for y in rows for x in range(width // 2, width * 800 // 1024, 2)]


def driver_lines(serial, since=0):
    return [line[len(DRIVER):].strip() for line in serial[since:].splitlines() if line.startswith(DRIVER)]


class EditWalk(unittest.TestCase):
    def test_every_question_kind_is_edited_with_keys_and_the_tablet(self):
        folder = tempfile.mkdtemp(prefix="edit-walk-")
        self.addCleanup(shutil.rmtree, folder, True)  # the screendumps
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        edits = []  # (name, driver lines during the edit, screen before, screen after)
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=200, pointer=True, leave_setup=False,
                       apps=["form_driver"], files=files) as run:
            machine = run.machine
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            # The pointer out of the way: a row under it lights up as the focused one does.
            machine.mouse(1000, 580)
            time.sleep(1.0)
            # The walk form set's tab comes after the board's and OVMF's.
            for _ in range(24):
                if re.search(r"setup frame: Walk Test Forms\r?\n", machine.serial()):
                    break
                run.keys(["right", 0.8])
            run.wait_for(re.compile(r"setup frame: Walk Test Forms\r?\n"), timeout=20)
            time.sleep(1.0)
            last = [harness.screendump_pixels(machine, os.path.join(folder, "page.ppm"))]

            def edit(name, keys=(), click=None):
                since = len(machine.serial())
                if click:
                    machine.mouse(*click, "left")
                    machine.mouse(1000, 580)
                run.keys(list(keys))
                time.sleep(1.5)
                after = harness.screendump_pixels(machine, os.path.join(folder, name + ".ppm"))
                edits.append((name, driver_lines(machine.serial(), since), last[0], after))
                last[0] = after
                return after

            edit("one-of by keys", ["ret", 1.0, "down", 0.6, "ret"])
            mode_rows = harness.focus_bar_rows(last[0])
            edit("check box by keys", ["down", 0.8, "ret"])
            enable_rows = harness.focus_bar_rows(last[0])
            edit("decimal numeric", ["down", 0.8, "4", 0.2, "2", 0.2, "ret"])
            edit("hex numeric", ["down", 0.8, "a", 0.2, "b", 0.2, "ret"])
            edit("string", ["down", 0.8, "h", 0.2, "i", 0.2, "ret"])
            # The password's row: letters typed there are never drawn, and nothing is sent.
            edit("password row", ["down", 0.8])
            edit("letters on the password row", ["x", 0.2, "y", 0.2])
            # Past the date and time (test_setup_date_time edits them) and the ordered list.
            edit("action", ["down", 0.8, "down", 0.8, "down", 0.8, "down", 0.8, "ret"])
            edit("reference", ["down", 0.8, "ret"])
            # The reference opened its page: Esc goes back to the walk page.
            run.keys(["esc", 1.5])
            last[0] = harness.screendump_pixels(machine, os.path.join(folder, "back.ppm"))
            mode_y = (min(mode_rows) + max(mode_rows)) // 2
            opened = edit("drop-down opened by the tablet", click=(750, mode_y))
            edit("option chosen by the tablet", click=(600, mode_y + 70))
            # The switch is on: a click on its right half ("Off") turns it off (one on the half
            # of the state it is in does nothing).
            edit("check box by the tablet", click=(736, (min(enable_rows) + max(enable_rows)) // 2))
            run.leave_setup()
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertIn(DRIVER + "published 1260 bytes, store WalkData of 48 bytes: Success", result.serial)
        # edit: (question and its callback value, store offset, bytes it then holds)
        expected = {
            "one-of by keys": ("0x501 type 0 value 0x1", 0, "01"),
            "check box by keys": ("0x502 type 4 value 0x1", 1, "01"),
            "decimal numeric": ("0x503 type 1 value 0x2a", 2, "2a 00"),
            "hex numeric": ("0x504 type 2 value 0xab", 4, "ab 00 00 00"),
            "string": ("0x505 type 7 text 'hi'", 8, "68 00 69 00 00 00"),
            # An action changes no value: the store stays as the edits before left it.
            "action": ("0x50a type 10 value 0x0", 0, ""),
            "option chosen by the tablet": ("0x501 type 0 value 0x2", 0, "02"),
            "check box by the tablet": ("0x502 type 4 value 0x0", 1, "00"),
        }
        store = ["00"] * 48  # what the edits so far should have left in the browser's copy
        for name, lines, before, after in edits:
            with self.subTest(name):
                if name in expected:
                    question, offset, stored = expected[name]
                    self.assertEqual(lines[:2], ["CHANGING question " + question, "CHANGED question " + question])
                    # The browser's copy of the store (the cache) after the CHANGED holds this
                    # edit and every one before it.
                    store[offset:offset + len(stored.split())] = stored.split()
                    data = next((line.split()[2:] for line in lines if line.startswith("browser data ")), [])
                    self.assertEqual(data, store, lines)
                    if name != "action":
                        rows = harness.focus_bar_rows(after)
                        self.assertNotEqual(value_column(before, rows), value_column(after, rows),
                                            "the row shows the new value")
                elif name == "reference":
                    # A reference that asks for callbacks hears CHANGING (no value change
                    # follows); its page opens: the walk form's interactive questions hear
                    # FORM_CLOSE, the second form's numeric FORM_OPEN.
                    first_form = ["0x501", "0x502", "0x503", "0x504", "0x505", "0x506", "0x50a", "0x50b"]
                    self.assertEqual(lines, ["CHANGING question 0x50b type 12 value 0x0"] +
                                     ["FORM_CLOSE question " + q for q in first_form] +
                                     ["FORM_OPEN question 0x50c"])
                elif name == "letters on the password row":
                    self.assertEqual(lines, [])
                    rows = harness.focus_bar_rows(after)
                    self.assertTrue(rows, "the password row keeps the focus")
                    self.assertEqual(value_column(before, rows), value_column(after, rows),
                                     "nothing typed shows on the password row")
                else:
                    self.assertEqual(lines, [], "moving the focus or opening the list changes nothing yet")
        self.assertNotIn("form_driver: CHANGING question 0x506", result.serial, "the password was never sent")
        width, height, pixel = opened
        below = [pixel(x, y) for x in range(560, 790, 8) for y in range(mode_y + 20, mode_y + 70, 4)]
        self.assertGreater(below.count((0, 0, 0)) / len(below), 0.5, "the click opens the option list")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


if __name__ == "__main__":
    unittest.main()
