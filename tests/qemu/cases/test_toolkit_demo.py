#!/usr/bin/env python3
"""The toolkit's demo screen on OVMF (apps/toolkit_demo): drawn through the screen manager to
the real graphics output, with pictures from a firmware-volume file and from a file on the
disk, and the cursor from the board's picture service. The test moves QEMU's tablet over a button (hover, then the
tooltip after its delay), clicks it (the focus moves there), tabs the focus on with the
keyboard, and checks the serial lines and the pixels of two screendumps."""

import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

FIXTURES = os.path.join(harness.REPO, "tests", "fixtures", "gfx")
# The layout of demo_scene.h.
BUTTON_Y, BUTTON_W, BUTTON_H = 600, 220, 64
def button_x(i):
    return 120 + i * 280
FOCUSED, HOVERED, NORMAL = (0xE0, 0x9A, 0x28), (0x4F, 0x7C, 0xC0), (0x2F, 0x4F, 0x80)


def near(got, want, slack=6):
    return all(abs(g - w) <= slack for g, w in zip(got, want))


class ToolkitDemo(unittest.TestCase):
    maxDiff = None

    def test_pointer_and_keys_move_hover_and_focus(self):
        with tempfile.TemporaryDirectory() as folder:
            hover_dump = os.path.join(folder, "hover.ppm")
            tab_dump = os.path.join(folder, "tab.ppm")
            files = {"\\demo\\rose.bmp": os.path.join(FIXTURES, "rgb24.bmp")}
            with harness.Machine(apps=["toolkit_demo"], files=files,
                                 timeout=300, pointer=True) as vm:
                vm.wait_for("DEMO ready")
                vm.wait_for("DEMO focus Save")
                x, y = button_x(1) + 196, BUTTON_Y + 8  # clear of the label's text
                vm.mouse(x, y)
                vm.wait_for("DEMO hover Defaults")
                vm.wait_for("DEMO tooltip Defaults")
                time.sleep(1.0)  # the frame after the tooltip appeared
                vm.screendump(hover_dump)
                vm.mouse(x, y, button="left")
                vm.wait_for("DEMO click Defaults")
                vm.send_key("tab")
                vm.wait_for("DEMO focus Exit")
                time.sleep(1.0)
                vm.screendump(tab_dump)
                vm.send_key("esc")
                vm.wait_for("DEMO quit esc")
                result = vm.wait_exit()
            hover = harness.read_ppm(hover_dump)
            tab = harness.read_ppm(tab_dump)

        result.expect(harness.DRIVER_LOADED, "APP toolkit_demo: ok typeface from the driver's font section",
                      "APP toolkit_demo: ok picture from a firmware-volume file",
                      "APP toolkit_demo: ok picture from a file", "APP toolkit_demo: ok mouse service found",
                      "APP toolkit_demo: ok cursor picture from the picture service",
                      "APP toolkit_demo: ok main loop ended", harness.DONE)
        self.assertEqual(result.app_status("toolkit_demo"), 0, result.serial)
        demo = [line for line in result.serial.splitlines() if line.startswith("DEMO ")]
        order = ["DEMO focus Save", "DEMO hover Defaults", "DEMO tooltip Defaults", "DEMO focus Defaults",
                 "DEMO click Defaults", "DEMO focus Exit", "DEMO quit esc"]
        self.assertEqual([line for line in demo if line in order], order, demo)

        width, height, pixel = hover
        self.assertEqual((width, height), (1024, 768))
        probe = (lambda i: (button_x(i) + 12, BUTTON_Y + 40))
        self.assertTrue(near(pixel(*probe(0)), FOCUSED), pixel(*probe(0)))
        self.assertTrue(near(pixel(*probe(1)), HOVERED), pixel(*probe(1)))
        self.assertTrue(near(pixel(*probe(2)), NORMAL), pixel(*probe(2)))
        # The tooltip's white box stands above the hovered button.
        self.assertEqual(pixel(button_x(1) + 2, BUTTON_Y - 12), (255, 255, 255))
        # The cursor's picture (the hand, outlined dark) stands at the pointer.
        dark = [(px, py) for py in range(y, y + 32) for px in range(x - 8, x + 24) if max(pixel(px, py)) < 60]
        self.assertGreater(len(dark), 10)
        # The panel's pictures: the file's rose has its red; the volume's picture is there.
        r, g, b = pixel(560 + 212 + 74, 90 + 40 + 46)
        self.assertGreater(r, 150)
        self.assertLess(g, 90)
        panel = (0xF4, 0xF6, 0xFA)
        self.assertFalse(all(near(pixel(560 + 40 + px, 90 + 40 + py), panel) for px in range(10, 140, 20)
                             for py in range(10, 90, 20)))

        width, height, pixel = tab
        self.assertTrue(near(pixel(*probe(2)), FOCUSED), pixel(*probe(2)))
        self.assertTrue(near(pixel(*probe(0)), NORMAL), pixel(*probe(0)))


if __name__ == "__main__":
    unittest.main()
