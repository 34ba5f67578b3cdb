#!/usr/bin/env python3
"""Numbers and strings edited with the USB tablet alone, through the board's on-screen
keyboard (platform/board/on_screen_keyboard), on OVMF. The test form driver (apps/form_driver)
publishes the VFR compiler's walk form set and logs its callbacks with the browser's copy of
its store. On its page a click on the decimal numeric's box shows the keyboard with the
numeric keypad; clicks on its keys type 42 and its Enter commits. A click on the hexadecimal
numeric shows the full keyboard; a, d and Enter commit 0xad. 2000 typed into the decimal box
is out of its range (0 to 1000): the range error shows, a click on its Ok returns, the old
value stays and the driver hears nothing. The string's box: the keyboard's title strip is
dragged so that its window lies over the page's rows, and clicks on its keys there type "hi1"
into the box and commit it; none of those clicks reaches a row below. Then the board's
decimal numeric (USB Mass Storage Reset Delay, 10 to 40) gets 30 the same way; F10's save
dialog lists that change, its Ok saves and resets, and the store holds 30. After each edit
the driver heard CHANGING and CHANGED with the new value, the browser's copy holds it and the
row on the screendump changed."""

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

SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
BOARD_SETUP = bytes([1, 1, 0, 2, 1, 1, 1, 0, 20, 0, 1]) + bytes(53)
DRIVER = "APP form_driver: "
# OVMF's 1024-wide mode is 1024x600: the board's keyboard (400x120, keys 40 pixels square)
# moves onto it, 8 pixels from the bottom; its title strip is a fifth of its height.
KEYS_LEFT, KEYS_TOP, KEY = 580, 472, 40
STRIP_HEIGHT = 24
KEY_COLOUR, STRIP = (0x3A, 0x46, 0x58), (0xF0, 0x80, 0x40)
# Where the drag leaves the window: over the walk page's lower rows.
MOVED_LEFT, MOVED_TOP = 40, 290
# The keys by layout: (column, row) of each character.
NUMERIC = {**{d: ("1234567890".index(d), 0) for d in "1234567890"}, "-": (7, 1), "backspace": (8, 1), "enter": (9, 1)}
TEXT = {**{c: (i % 10, i // 10) for i, c in enumerate("1234567890qwertyuiopasdfghjkl")}, "enter": (9, 2)}
# The walk page's value boxes (rows 23 pixels apart) and the board's USB sub-page's delay box.
BOX_X = 650
COUNT_Y, MASK_Y, NAME_Y = 147, 170, 193
DELAY_Y = 168
OK_BUTTON = (544, 429)  # the range error's one button
OK_COLOUR = (0x1F, 0xC6, 0xD4)


def near(got, want, slack=10):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


def driver_lines(serial, since=0):
    return [line[len(DRIVER):].strip() for line in serial[since:].splitlines() if line.startswith(DRIVER)]


def box_pixels(shot, y):
    width, height, pixel = shot
    return [pixel(x, yy) for yy in range(y - 5, y + 6) for x in range(556, 640)]


def focus_rows(shot):
    width, height, pixel = shot
    return [y for y in range(90, 460) if pixel(45, y) == harness.FOCUS_BAR]


class PointerEdit(unittest.TestCase):
    def test_numbers_and_strings_are_edited_through_the_on_screen_keyboard(self):
        work = tempfile.mkdtemp(prefix="pointer-edit-")
        self.addCleanup(shutil.rmtree, work, True)
        store = os.path.join(work, "vars.fd")
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                     ("Setup", SETUP_GUID, 7, BOARD_SETUP)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        shots = {}
        edits = {}  # name: driver lines during the edit
        with road.Road(variables, cfg=["quiet-boot 0"], timeout=240, pointer=True, leave_setup=False,
                       apps=["form_driver"], files=files, vars_file=store) as run:
            machine = run.machine

            def shot(name):
                path = machine.screendump(os.path.join(work, name + ".ppm"))
                shots[name] = harness.read_ppm(path)
                return shots[name]

            def click(x, y):
                # The pointer comes to rest first: the keyboard reads the button where it is.
                machine.mouse(x, y)
                time.sleep(0.4)
                machine.mouse(x, y, "left")
                time.sleep(0.5)

            def press(layout, *keys, at=(KEYS_LEFT, KEYS_TOP)):
                for key in keys:
                    column, row = layout[key]
                    click(at[0] + column * KEY + KEY // 2, at[1] + row * KEY + KEY // 2)

            def rest():
                machine.mouse(1000, 560)
                time.sleep(1.0)

            def edit(name, action):
                since = len(machine.serial())
                action()
                rest()
                edits[name] = driver_lines(machine.serial(), since)
                return shot(name)

            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            rest()
            run.go_to_tab("Walk Test Forms")
            rest()
            shot("walk page")

            def count_42():
                click(BOX_X, COUNT_Y)
                rest()
                shot("numeric keypad")
                press(NUMERIC, "4", "2", "enter")
            edit("decimal numeric", count_42)
            edit("hex numeric", lambda: (click(BOX_X, MASK_Y), press(TEXT, "a", "d", "enter")))

            def count_2000():
                click(BOX_X, COUNT_Y)
                press(NUMERIC, "backspace", "backspace", "2", "0", "0", "0", "enter")
                rest()
                shot("range error")
                click(*OK_BUTTON)
            edit("out of range", count_2000)

            def name_hi1():
                click(BOX_X, NAME_Y)
                rest()
                # The title strip dragged up and left, in steps: the window follows on release.
                start = (KEYS_LEFT + 200, KEYS_TOP - STRIP_HEIGHT // 2)
                end = (start[0] + MOVED_LEFT - KEYS_LEFT, start[1] + MOVED_TOP - KEYS_TOP)
                machine.mouse(*start)
                time.sleep(0.4)
                machine.drag([start] + [(start[0] + (end[0] - start[0]) * i // 10, start[1] + (end[1] - start[1]) * i // 10)
                                        for i in range(1, 11)], pause=0.08)
                rest()
                press(TEXT, "h", "i", "1", at=(MOVED_LEFT, MOVED_TOP))
                rest()
                shot("typed over the rows")
                press(TEXT, "enter", at=(MOVED_LEFT, MOVED_TOP))
            edit("string", name_hi1)

            # The board's decimal numeric, on Advanced's USB sub-page (reached by keys).
            since = len(machine.serial())
            run.go_to_tab("Advanced", key="left", since=since)
            run.keys([1.0] + ["down", 0.5] * 7 + ["ret"])
            run.wait_for("setup frame: Advanced\\USB Configuration", timeout=20)
            rest()
            shot("usb page")
            # The keyboard comes back where the drag left it.
            edit("board numeric", lambda: (click(BOX_X, DELAY_Y),
                                           press(NUMERIC, "backspace", "backspace", "3", "0", "enter",
                                                 at=(MOVED_LEFT, MOVED_TOP))))
            since = len(machine.serial())
            run.keys(["f10"])
            machine.wait_for_after(since, re.compile(r"setup change: USB Mass Storage Reset Delay"), timeout=20)
            run.keys([2.0, "ret"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)

        def changed(question, value, data):
            return ["CHANGING question " + question + " " + value, "CHANGED question " + question + " " + value,
                    "browser data " + data]
        zeros = ["00"] * 48
        count, mask, name = zeros[:], zeros[:], zeros[:]
        count[2] = "2a"
        mask[2], mask[4] = "2a", "ad"
        name[2], name[4], name[8:14] = "2a", "ad", ["68", "00", "69", "00", "31", "00"]
        self.assertEqual(edits["decimal numeric"], changed("0x503", "type 1 value 0x2a", " ".join(count)))
        self.assertEqual(edits["hex numeric"], changed("0x504", "type 2 value 0xad", " ".join(mask)))
        self.assertEqual(edits["out of range"], [], "the driver hears nothing of a refused number")
        self.assertEqual(edits["string"], changed("0x505", "type 7 text 'hi1'", " ".join(name)),
                         "only the keys typed: no click reached the rows under the keyboard")
        self.assertEqual(edits["board numeric"], [])

        # The screen: the numeric keypad (digits, then '-', Backspace and Enter below 8, 9, 0)
        # shown by the click; each box changed with its edit; the range error's box; the old
        # number kept; the window where the drag left it, and the focus still on the string.
        width, height, pixel = shots["numeric keypad"]
        self.assertEqual((width, height), (1024, 600))
        key = lambda column, row, at=(KEYS_LEFT, KEYS_TOP): pixel(at[0] + column * KEY + KEY // 2,
                                                                   at[1] + row * KEY + KEY // 2)
        self.assertTrue(near(pixel(KEYS_LEFT + 200, KEYS_TOP - STRIP_HEIGHT // 2), STRIP))
        self.assertTrue(all(near(key(c, 0), KEY_COLOUR) for c in range(10)))
        self.assertEqual([near(key(c, 1), KEY_COLOUR) for c in range(10)], [False] * 7 + [True] * 3)
        self.assertFalse(near(key(0, 2), KEY_COLOUR))
        for name_, y, before in (("decimal numeric", COUNT_Y, "walk page"), ("hex numeric", MASK_Y, "walk page"),
                                 ("string", NAME_Y, "walk page"), ("board numeric", DELAY_Y, "usb page")):
            self.assertNotEqual(box_pixels(shots[before], y), box_pixels(shots[name_], y), name_)
        width, height, pixel = shots["range error"]
        self.assertTrue(near(pixel(OK_BUTTON[0] - 54, OK_BUTTON[1] - 6), OK_COLOUR), "the range error's Ok")
        self.assertEqual(box_pixels(shots["out of range"], COUNT_Y), box_pixels(shots["decimal numeric"], COUNT_Y),
                         "the box shows 42 again")
        width, height, pixel = shots["typed over the rows"]
        moved = (MOVED_LEFT, MOVED_TOP)
        self.assertTrue(near(pixel(MOVED_LEFT + 200, MOVED_TOP - STRIP_HEIGHT // 2), STRIP))
        self.assertTrue(near(key(1, 0, moved), KEY_COLOUR) and near(key(3, 2, moved), KEY_COLOUR))
        self.assertFalse(near(key(3, 2), KEY_COLOUR), "nothing is left at the old place")
        rows = focus_rows(shots["typed over the rows"])
        self.assertTrue(rows and min(rows) <= NAME_Y <= max(rows), "the focus stayed on the string's row")
        # After the edits the keyboard is hidden again.
        width, height, pixel = shots["string"]
        self.assertFalse(near(key(1, 0, moved), KEY_COLOUR))

        # The board's store after the save: the delay is 30, the rest as it was.
        listed = re.findall(r"setup change: ([^\n]*)\n", result.serial)
        self.assertIn("USB Mass Storage Reset Delay [20]->[30]", listed)
        setups = [data for name_, _, data in harness.live_variable_records(run.store)
                  if name_ == "Setup" and len(data) == len(BOARD_SETUP)]
        self.assertEqual(len(setups), 1)
        self.assertEqual(setups[0], BOARD_SETUP[:8] + bytes([30]) + BOARD_SETUP[9:])

if __name__ == "__main__":
    unittest.main()
