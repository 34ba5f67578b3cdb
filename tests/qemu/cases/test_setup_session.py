#!/usr/bin/env python3
"""The graphical setup session on OVMF: DEL during the POST key wait opens it on the display,
its first screen shows the first page of questions (an OVMF driver's form set, Secure Boot
Configuration) as rows with their current values and the focus on a row (the one-of Secure
Boot Mode, a drop-down, showing the mode its driver gives): Enter opens the drop-down's option
list below the row and Left closes it again; Down moves the focus to a row below, a click of the
USB tablet on the drop-down opens it again and moves the focus back there, PgDn turns to
the next page, PgUp goes back through the demo board's own pages (published by the board's
forms driver), whose rows show the values "Setup" holds, and Esc leaves the session, after
which the road boots "BootOrder". The screen is checked by screendumps (the focus row's bar
and the page's background), the rest on the serial log (a line per row as a page is built)."""

import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

PAGE = (0x10, 0x24, 0x3E)
FOCUS_BAR = (0x2E, 0x5C, 0x8A)
TEXT_SCREEN = ["quiet-boot 0"]
SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
# The board's "Setup" with values that are not its defaults: SATA in RAID mode, PCIe at Gen3,
# a 30-second USB reset delay (the defaults are AHCI, Auto and 20).
BOARD_SETUP = bytes([2, 1, 1, 3, 1, 1, 1, 1, 30, 0, 1]) + bytes(53)


def screen(machine, path):
    machine.screendump(path)
    return harness.read_ppm(path)


def focus_bar_rows(shot):
    """The screen rows that the focus bar crosses at x = 45 (left of every prompt)."""
    width, height, pixel = shot
    return [y for y in range(height) if pixel(45, y) == FOCUS_BAR]


def list_share(shot, rows):
    """The share of black (the option list's fill) right of the prompts, just below the rows."""
    width, height, pixel = shot
    top = max(rows) + 8
    samples = [pixel(x, y) for x in range(width // 2 + 40, width - 80, 8) for y in range(top, top + 30, 3)]
    return samples.count((0, 0, 0)) / len(samples)


def page_share(shot):
    width, height, pixel = shot
    samples = [pixel(x, y) for x in range(0, width, 16) for y in range(0, height, 16)]
    return samples.count(PAGE) / len(samples)


class SetupSession(unittest.TestCase):
    def test_del_opens_the_rows_that_keys_and_the_tablet_move_through_then_esc_boots(self):
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                     ("Setup", SETUP_GUID, 7, BOARD_SETUP)]
        folder = tempfile.mkdtemp(prefix="setup-session-")
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=120, pointer=True, leave_setup=False) as run:
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            time.sleep(1.0)
            first = screen(run.machine, os.path.join(folder, "first.ppm"))
            self.assertGreater(page_share(first), 0.6, "the page covers the screen")
            bar = focus_bar_rows(first)
            self.assertTrue(bar, "a row has the focus")

            # The focused row's drop-down: Enter opens its list under the row, Left closes it.
            run.keys(["ret", 1.5])
            opened = screen(run.machine, os.path.join(folder, "opened.ppm"))
            self.assertGreater(list_share(opened, bar), 0.5, "Enter opens the option list below the row")
            run.keys(["left", 1.5])
            closed = screen(run.machine, os.path.join(folder, "closed.ppm"))
            self.assertLess(list_share(closed, bar), 0.05, "Left closes it")
            self.assertEqual(focus_bar_rows(closed), bar, "and the focus stays on the row")

            run.keys(["down", 1.5])
            down = focus_bar_rows(screen(run.machine, os.path.join(folder, "down.ppm")))
            self.assertTrue(down)
            self.assertGreater(min(down), max(bar), "Down moves the focus to a row below")

            # The tablet: a click on the drop-down above opens its list and takes the focus
            # there; Left closes the list and only the drop-down's row keeps a bar (the
            # pointer's hover lights the row it is over, the same one).
            target = (min(bar) + max(bar)) // 2
            run.machine.mouse(750, target, "left")
            time.sleep(1.5)
            clicked = screen(run.machine, os.path.join(folder, "clicked.ppm"))
            self.assertGreater(list_share(clicked, bar), 0.5, "the click opens the option list")
            run.keys(["left", 1.5])
            back = focus_bar_rows(screen(run.machine, os.path.join(folder, "back.ppm")))
            self.assertEqual(back, bar, "the focus is on the row clicked, no longer on the row below it")

            run.keys(["pgdn", 1.5])
            turned = screen(run.machine, os.path.join(folder, "turned.ppm"))
            self.assertGreater(page_share(turned), 0.5)
            self.assertNotEqual([turned[2](x, y) for x in range(40, 400, 4) for y in range(20, 60, 2)],
                                [first[2](x, y) for x in range(40, 400, 4) for y in range(20, 60, 2)],
                                "PgDn shows another page's title")

            # Back past the first page: the last pages are the board's (Exit, Security, Boot, USB
            # Configuration, Advanced), each logged with its rows as it is first built.
            run.keys(["pgup", 0.5] * 6)
            run.wait_for("setup row: SATA Mode = RAID", timeout=30)
            time.sleep(1.0)
            board = screen(run.machine, os.path.join(folder, "board.ppm"))
            self.assertGreater(page_share(board), 0.5)
            self.assertTrue(focus_bar_rows(board), "a board row has the focus")

            run.keys(["esc"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        self.assertRegex(result.serial, r"setup: \d+ pages of questions")
        # The board's rows show what "Setup" holds (a one-of by its option's text); "Quiet Boot"
        # lives in the password record, which this first boot has not written yet: its default.
        for row in ["setup row: SATA Mode = RAID", "setup row: PCIe x16 Link Speed = Gen3",
                    "setup row: USB Mass Storage Reset Delay = 30", "setup row: Core Performance Boost = 1",
                    "setup row: Quiet Boot = 1"]:
            self.assertIn(row, result.serial)
        # A question without a store shows what its driver retrieved; in standard mode the
        # driver's form suppresses the custom options.
        self.assertIn("setup row: Secure Boot Mode = Standard Mode", result.serial)

    def test_a_string_question_is_typed_in_its_edit_box(self):
        """Secure Boot Configuration's Enroll KEK page (five pages on) has a string question,
        the signature GUID, in an edit box: Down focuses its row, typed characters appear in
        the box, a click of the tablet in the box keeps the focus there and types on, and
        Enter on a text shorter than the question's minimum puts the old (empty) text back."""
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        folder = tempfile.mkdtemp(prefix="setup-edit-")
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=120, pointer=True, leave_setup=False) as run:
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            time.sleep(1.0)
            run.keys(["pgdn", 0.8] * 5)
            before = screen(run.machine, os.path.join(folder, "page.ppm"))
            run.keys(["down", 1.0])
            row = focus_bar_rows(screen(run.machine, os.path.join(folder, "row.ppm")))
            self.assertTrue(row, "the string question's row has the focus")
            run.machine.type_text("12ab")
            time.sleep(1.0)
            typed = screen(run.machine, os.path.join(folder, "typed.ppm"))
            run.machine.mouse(TEXT_BOX_RIGHT - 40, (min(row) + max(row)) // 2, "left")
            time.sleep(0.5)
            run.machine.type_text("cd")
            time.sleep(1.0)
            more = screen(run.machine, os.path.join(folder, "more.ppm"))
            run.keys(["ret", 1.0])
            restored = screen(run.machine, os.path.join(folder, "restored.ppm"))
            run.keys(["esc"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        band = range(min(row), max(row) + 1)
        self.assertEqual(text_in_box(before, band), 0, "the box starts empty")
        shown = text_in_box(typed, band)
        self.assertGreater(shown, 20, "the typed characters are in the box")
        self.assertGreater(text_in_box(more, band), shown, "and the ones typed after the click follow them")
        self.assertEqual(text_in_box(restored, band), 0, "Enter on a short text puts the old one back")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


# The value column of the question rows: the edit box lies between these.
TEXT_BOX_LEFT, TEXT_BOX_RIGHT = 470, 860


def text_in_box(shot, band):
    """Pixels of the focused text colour (yellow) in the value column of the given rows."""
    width, height, pixel = shot
    return sum(1 for y in band for x in range(TEXT_BOX_LEFT, TEXT_BOX_RIGHT)
               if pixel(x, y)[0] > 170 and pixel(x, y)[1] > 150 and pixel(x, y)[2] < 140)


if __name__ == "__main__":
    unittest.main()
