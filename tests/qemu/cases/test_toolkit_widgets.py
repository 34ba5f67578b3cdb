#!/usr/bin/env python3
"""The toolkit demo's second screen on OVMF (apps/toolkit_demo, 'n'): the vertical list
scrolled with keys and with a drag, the tree opened and closed with the pointer and keys, a
fan-curve point dragged with QEMU's USB tablet (and the curve taken back), the trailing-button
field clicked on its text and on its button, the animated page, the line chart fed by its
timer, a preset fan curve, and the board's on-screen keyboard shown through the bridge and a
key of it clicked, which types its character into the console input. Checked by the serial
lines and by the pixels of screendumps."""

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
# The layout and colours of demo_scene.h and the board keyboard's header.
LIST_X, LIST_Y, LIST_H, ROW_H = 40, 70, 280, 28
TREE_X, TREE_Y = 370, 70
FIELD_X, FIELD_Y = 700, 195
ANIMATED_X, ANIMATED_Y = 700, 260
FAN_X, FAN_Y = 40, 400
FAN_POINTS = [(0, 246), (149, 172), (248, 123), (347, 74), (495, 0)]
KEYS_LEFT, KEYS_TOP, KEY_W, KEY_H = 580, 600, 40, 40
ROW_FOCUSED = (0xE0, 0x9A, 0x28)
FAN_LIVE = (0xFF, 0x00, 0x00)
KEY, KEY_PRESSED, STRIP = (0x3A, 0x46, 0x58), (0xF0, 0xC0, 0x40), (0xF0, 0x80, 0x40)
ANIMATED = (0x3A, 0x6E, 0xA5)


def near(got, want, slack=8):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


class ToolkitWidgets(unittest.TestCase):
    maxDiff = None

    def test_keys_and_the_tablet_drive_every_new_widget(self):
        with tempfile.TemporaryDirectory() as folder:
            list_dump = os.path.join(folder, "list.ppm")
            fan_dump = os.path.join(folder, "fan.ppm")
            keyboard_dump = os.path.join(folder, "keyboard.ppm")
            files = {"\\demo\\rose.bmp": os.path.join(FIXTURES, "rgb24.bmp")}
            with harness.Machine(apps=["toolkit_demo"], files=files, timeout=300, pointer=True) as vm:
                vm.wait_for("DEMO ready")
                vm.wait_for("DEMO focus Save")
                vm.mouse(1000, 20)
                time.sleep(1.0)
                vm.send_key("n")
                vm.wait_for("DEMO screen more", timeout=20)
                # The list: down by keys, a page, then dragged back up by its content.
                # One key at a time: a press that comes while the last one is still held
                # can be taken as its repeat under load.
                for row in range(1, 4):
                    vm.send_key("down")
                    vm.wait_for("DEMO focus row%d" % row, timeout=20)
                vm.send_key("pgdn")
                vm.wait_for("DEMO focus row10")
                # How far the release flings the list depends on the pointer's last speeds,
                # which the host's timing sets: the test waits for where it comes to rest.
                dragged = len(vm.serial())
                vm.drag([(LIST_X + 150, LIST_Y + 40 + 8 * i) for i in range(16)])
                list_at = re.compile(r"DEMO list at (-?\d+)")
                list_y = int(list_at.search(vm.wait_for_after(dragged, list_at), dragged).group(1))
                vm.screendump(list_dump)
                # The focus stayed on row 10 through the drag, wherever the fling took it.
                vm.send_key("down")
                vm.wait_for("DEMO focus row11")
                # The tree: the first row's arrow opens it, Left closes it again.
                vm.mouse(TREE_X + 5, TREE_Y + 8, button="left")
                vm.wait_for("DEMO tree Boot expanded")
                vm.send_key("left")
                vm.wait_for("DEMO tree Boot collapsed")
                vm.send_key("ret")
                vm.wait_for("DEMO tree Boot chosen 0")
                # A fan point dragged up 60 pixels lifts the next one with it.
                px, py = FAN_X + FAN_POINTS[2][0] + 8, FAN_Y + FAN_POINTS[2][1] + 8
                vm.drag([(px, py - 5 * i) for i in range(13)])
                serial = vm.wait_for(re.compile(r"DEMO fan released \d+ \d+ \d+ (\d+) \d+ (\d+) modified 1"))
                vm.mouse(1000, 20)  # the cursor off the chart
                time.sleep(1.0)
                vm.screendump(fan_dump)
                # The field: its text opens, its button zone removes.
                vm.mouse(FIELD_X + 40, FIELD_Y + 25, button="left")
                vm.wait_for("DEMO field 9 3")
                vm.mouse(FIELD_X + 200, FIELD_Y + 25, button="left")
                vm.wait_for("DEMO field 9 0")
                # The animated page, the chart's samples, a preset curve and back, undo.
                vm.send_key("a")
                vm.wait_for("DEMO animated done 700")
                vm.wait_for("DEMO chart sampled 5")
                vm.send_key("m")
                vm.wait_for("DEMO fan mode 1")
                vm.send_key("m")
                vm.wait_for("DEMO fan mode 3")
                vm.send_key("u")
                vm.wait_for("DEMO fan undo modified 0")
                # The on-screen keyboard: shown, then its 'e' key clicked with the tablet.
                vm.send_key("k")
                vm.wait_for("DEMO osk shown Success")
                vm.mouse(KEYS_LEFT + 2 * KEY_W + 20, KEYS_TOP + KEY_H + 20)
                time.sleep(0.5)
                vm.mouse(KEYS_LEFT + 2 * KEY_W + 20, KEYS_TOP + KEY_H + 20, button="left")
                vm.wait_for("DEMO key e")
                vm.mouse(1000, 20)
                time.sleep(1.0)
                vm.screendump(keyboard_dump)
                vm.send_key("esc")
                vm.wait_for("DEMO quit esc")
                result = vm.wait_exit()
            shown_list = harness.read_ppm(list_dump)
            fan = harness.read_ppm(fan_dump)
            keyboard = harness.read_ppm(keyboard_dump)

        self.assertEqual(result.app_status("toolkit_demo"), 0, result.serial)
        demo = [line for line in result.serial.splitlines() if line.startswith("DEMO ")]
        order = ["DEMO screen more", "DEMO focus row3", "DEMO focus row10", "DEMO focus row11", "DEMO tree Boot expanded",
                 "DEMO tree Boot collapsed", "DEMO tree Boot chosen 0", "DEMO field 9 3", "DEMO field 9 0",
                 "DEMO animated start", "DEMO animated done 700", "DEMO fan mode 1", "DEMO fan mode 3",
                 "DEMO fan undo modified 0", "DEMO osk shown Success", "DEMO key e", "DEMO quit esc"]
        self.assertEqual([line for line in demo if line in order], order, demo)
        # Only the clicked key was typed: the GUI saw no click on the keyboard.
        self.assertEqual([line for line in demo if line.startswith("DEMO key ")], ["DEMO key e"], demo)

        # The dragged list moved its content back down by two rows at least, no further than
        # its top, and the screen shows it there: row 10 in the focus colour where it lies
        # in view, every other row in its own.
        self.assertGreaterEqual(list_y, -10 * ROW_H + 2 * ROW_H)
        self.assertLessEqual(list_y, 0)
        width, height, pixel = shown_list
        self.assertEqual((width, height), (1024, 768))
        row_10_at = LIST_Y + list_y + 10 * ROW_H
        probes = [y for y in range(LIST_Y + 4, LIST_Y + LIST_H - 4, ROW_H // 2)
                  if abs((y - LIST_Y - list_y) % ROW_H - ROW_H // 2) < ROW_H // 2 - 4]
        for y in probes:
            in_row_10 = row_10_at <= y < row_10_at + ROW_H
            self.assertEqual(near(pixel(LIST_X + 200, y), ROW_FOCUSED), in_row_10, (y, list_y, pixel(LIST_X + 200, y)))

        # The fan point and the one after it stand 60 pixels higher, the curve runs through
        # them in red.
        y2, y3 = (int(v) for v in re.findall(r"DEMO fan released \d+ \d+ \d+ (\d+) \d+ (\d+)", serial)[-1])
        self.assertLess(y2, FAN_POINTS[2][1] - 40)
        self.assertEqual(y3, y2)
        width, height, pixel = fan
        self.assertEqual(pixel(FAN_X + FAN_POINTS[2][0] + 8, FAN_Y + y2 + 8), (255, 255, 255))
        mid_x = FAN_X + (FAN_POINTS[2][0] + FAN_POINTS[3][0]) // 2
        reds = [y for y in range(FAN_Y, FAN_Y + 262) if near(pixel(mid_x, y), FAN_LIVE, 40)]
        self.assertTrue(reds and abs(reds[0] - (FAN_Y + y2)) <= 3, reds)

        # The keyboard's window: its orange strip, its keys, the clicked one pressed; the
        # animated page at its place.
        width, height, pixel = keyboard
        self.assertTrue(near(pixel(KEYS_LEFT + 100, KEYS_TOP - 10), STRIP), pixel(KEYS_LEFT + 100, KEYS_TOP - 10))
        self.assertTrue(near(pixel(KEYS_LEFT + 20, KEYS_TOP + 20), KEY), pixel(KEYS_LEFT + 20, KEYS_TOP + 20))
        self.assertTrue(near(pixel(KEYS_LEFT + 2 * KEY_W + 20, KEYS_TOP + KEY_H + 20), KEY_PRESSED))
        self.assertTrue(near(pixel(ANIMATED_X + 250, ANIMATED_Y + 60), ANIMATED), pixel(ANIMATED_X + 250, ANIMATED_Y + 60))


if __name__ == "__main__":
    unittest.main()
