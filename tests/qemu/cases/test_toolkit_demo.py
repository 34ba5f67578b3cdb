#!/usr/bin/env python3
"""The toolkit's demo screen, the widget gallery, on OVMF (apps/toolkit_demo): drawn through
the screen manager to the real graphics output, with pictures from a firmware-volume file
and from a file on the disk, and the cursor and the buttons' icons from the board's picture
service. The test moves QEMU's USB tablet over a button (hover, then the tooltip after its
delay), clicks it (the focus moves there), tabs the focus on with the keyboard, slides the
languages page in and fades it out with keys, drags the panel and lets it fling, and checks
the serial lines and the pixels of three screendumps."""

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
# The layout and colours of demo_scene.h.
BUTTON_Y, BUTTON_H = 600, 64
PAGE_X, PAGE_Y = 40, 100
PANEL_X, PANEL_Y, PANEL_W, PANEL_H = 560, 100, 400, 300
def button_x(i):
    return 40 + i * 195
FOCUSED, HOVERED, NORMAL, GREYED = (0xE0, 0x9A, 0x28), (0x4F, 0x7C, 0xC0), (0x2F, 0x4F, 0x80), (0x4A, 0x52, 0x60)
PAGE, BACKGROUND, PANEL = (0x18, 0x32, 0x4F), (0x10, 0x24, 0x3E), (0xF4, 0xF6, 0xFA)


def near(got, want, slack=6):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


class ToolkitDemo(unittest.TestCase):
    maxDiff = None

    def test_pointer_and_keys_drive_the_gallery(self):
        with tempfile.TemporaryDirectory() as folder:
            hover_dump = os.path.join(folder, "hover.ppm")
            tab_dump = os.path.join(folder, "tab.ppm")
            drag_dump = os.path.join(folder, "drag.ppm")
            files = {"\\demo\\rose.bmp": os.path.join(FIXTURES, "rgb24.bmp")}
            with harness.Machine(apps=["toolkit_demo"], files=files,
                                 timeout=300, pointer=True) as vm:
                vm.wait_for("DEMO ready")
                vm.wait_for("DEMO focus Save")
                x, y = button_x(1) + 40, BUTTON_Y + 8  # on the icon, clear of the text
                vm.mouse(x, y)
                vm.wait_for("DEMO hover Defaults")
                vm.wait_for("DEMO tooltip Defaults")
                time.sleep(1.0)  # the frame after the tooltip appeared
                vm.screendump(hover_dump)
                vm.mouse(x, y, button="left")
                vm.wait_for("DEMO click Defaults")
                vm.mouse(500, 560)
                vm.send_key("tab")
                vm.wait_for("DEMO focus Exit")
                time.sleep(1.0)
                vm.screendump(tab_dump)
                vm.send_key("s")
                vm.wait_for("DEMO slide done")
                vm.send_key("f")
                vm.wait_for("DEMO fade done")
                # The panel, dragged 100 pixels to the left, glides on after the release.
                start = (PANEL_X + 300, PANEL_Y + 260)
                vm.drag([(start[0] - 10 * i, start[1]) for i in range(11)])
                serial = vm.wait_for(re.compile(r"DEMO panel at (-?\d+) (-?\d+)"))
                time.sleep(1.0)
                vm.screendump(drag_dump)
                vm.send_key("esc")
                vm.wait_for("DEMO quit esc")
                result = vm.wait_exit()
            hover = harness.read_ppm(hover_dump)
            tab = harness.read_ppm(tab_dump)
            drag = harness.read_ppm(drag_dump)

        result.expect(harness.DRIVER_LOADED, "APP toolkit_demo: ok typeface from the driver's font section",
                      "APP toolkit_demo: ok picture from a firmware-volume file",
                      "APP toolkit_demo: ok picture from a file", "APP toolkit_demo: ok mouse service found",
                      "APP toolkit_demo: ok cursor picture from the picture service",
                      "APP toolkit_demo: ok main loop ended", harness.DONE)
        self.assertEqual(result.app_status("toolkit_demo"), 0, result.serial)
        demo = [line for line in result.serial.splitlines() if line.startswith("DEMO ")]
        order = ["DEMO focus Save", "DEMO hover Defaults", "DEMO tooltip Defaults", "DEMO focus Defaults",
                 "DEMO click Defaults", "DEMO focus Exit", "DEMO slide start", "DEMO slide done",
                 "DEMO fade start", "DEMO fade done", "DEMO fling panel", "DEMO quit esc"]
        self.assertEqual([line for line in demo if line in order], order, demo)

        width, height, pixel = hover
        self.assertEqual((width, height), (1024, 768))
        probe = (lambda i: (button_x(i) + 6, BUTTON_Y + BUTTON_H - 8))
        self.assertTrue(near(pixel(*probe(0)), FOCUSED), pixel(*probe(0)))
        self.assertTrue(near(pixel(*probe(1)), HOVERED), pixel(*probe(1)))
        self.assertTrue(near(pixel(*probe(2)), NORMAL), pixel(*probe(2)))
        self.assertTrue(near(pixel(*probe(4)), GREYED), pixel(*probe(4)))
        # The tooltip's white box stands above the hovered button.
        self.assertEqual(pixel(button_x(1) + 2, BUTTON_Y - 12), (255, 255, 255))
        # The cursor's picture (the hand, outlined dark) stands at the pointer.
        dark = [(px, py) for py in range(y, y + 32) for px in range(x - 8, x + 24) if max(pixel(px, py)) < 60]
        self.assertGreater(len(dark), 10)
        # The languages page and the panel's pictures: the file's rose has its red.
        self.assertTrue(near(pixel(PAGE_X + 460, PAGE_Y + 400), PAGE), pixel(PAGE_X + 460, PAGE_Y + 400))
        r, g, b = pixel(PANEL_X + 212 + 74, PANEL_Y + 40 + 46)
        self.assertGreater(r, 150)
        self.assertLess(g, 90)

        width, height, pixel = tab
        self.assertTrue(near(pixel(*probe(2)), FOCUSED), pixel(*probe(2)))
        self.assertTrue(near(pixel(*probe(0)), NORMAL), pixel(*probe(0)))
        self.assertTrue(near(pixel(*probe(1)), NORMAL), pixel(*probe(1)))

        width, height, pixel = drag
        rest_x, rest_y = (int(v) for v in re.findall(r"DEMO panel at (-?\d+) (-?\d+)", serial)[-1])
        self.assertEqual(rest_y, PANEL_Y)
        self.assertLess(rest_x, PANEL_X - 100 + 10)  # the drag, and the fling beyond it
        self.assertGreaterEqual(rest_x, 0)
        # The panel stands at its rest; where its right end was, the background shows, and the
        # faded page is gone.
        self.assertTrue(near(pixel(rest_x + 200, PANEL_Y + 280), PANEL), pixel(rest_x + 200, PANEL_Y + 280))
        self.assertTrue(near(pixel(PANEL_X + PANEL_W - 20, PANEL_Y + 280), BACKGROUND))
        self.assertTrue(near(pixel(PAGE_X + 20, PAGE_Y + 400), BACKGROUND), pixel(PAGE_X + 20, PAGE_Y + 400))


if __name__ == "__main__":
    unittest.main()
