#!/usr/bin/env python3
"""The POST manager's popup slots in text mode on OVMF (apps/text_popups): each box is read
back from the serial console (OVMF's terminal mirrors ConOut) and answered with keys through
QEMU's monitor; the message box and the progress box are checked on screendumps too (the
100 x 31 cells of 8 x 19 pixels are centred on the screen). The hidden field's text never
reaches the console. The driver's POST key poll runs all along: the boxes get their keys
beside it, and with no box open it takes F8 by itself."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

APP = "APP text_popups: "
SECRET = "hushed"


def cell_pixels(path, column, row):
    """The 8 x 19 pixels of one text cell."""
    width, height, pixel = harness.read_ppm(path)
    left, top = (width - 800) // 2, (height - 589) // 2
    return [pixel(left + column * 8 + x, top + row * 19 + y) for y in range(19) for x in range(8)]


def mostly(pixels, test):
    return sum(1 for p in pixels if test(p)) > len(pixels) // 2


class TextPopups(unittest.TestCase):
    def test_every_popup_slot_in_text_mode_with_keys(self):
        with tempfile.TemporaryDirectory() as folder, \
                harness.Machine(apps=["text_popups"], cfg=["quiet-boot 0"], timeout=240) as vm:
            vm.wait_for(APP + "waiting: slot 4")
            vm.wait_for("Right then Enter")
            box = vm.screendump(os.path.join(folder, "box.ppm"))
            vm.send_key("right")
            vm.send_key("ret")

            vm.wait_for(APP + "waiting: slot 14")
            vm.wait_for("Press F1 to go on")
            vm.send_key("f1")

            vm.wait_for(APP + "waiting: progress shown")
            progress = vm.screendump(os.path.join(folder, "progress.ppm"))
            vm.send_key("ret")

            vm.wait_for(APP + "waiting: slot 13")
            vm.wait_for("Please select boot device:")
            vm.send_key("down")
            vm.send_key("ret")

            vm.wait_for(APP + "waiting: slot 17")
            vm.wait_for("Enter User password:")
            vm.type_text("a12")
            vm.send_key("ret")
            vm.type_text(SECRET)
            vm.send_key("ret")

            vm.wait_for(APP + "waiting: hot key")
            vm.send_key("f8")
            result = vm.wait_exit()

            result.expect(harness.DONE,
                          APP + "ok slot 4: Right then Enter chose the second button",
                          APP + "ok slot 14: F1 ended the box with its key",
                          APP + "ok slot 15: the box closes and its handle is cleared",
                          APP + "ok slot 11: the info box is up with its timer",
                          APP + "ok slot 13: Down and Enter chose the fourth item",
                          APP + "ok slot 17: the digits field dropped the letter and the hidden field took its text",
                          APP + "ok no box open: the POST key poll took F8 by itself")
            self.assertEqual(result.app_status("text_popups"), 0, result.serial)
            serial = result.serial
            for text in (" Slot Four ", "Cancel", " Slot Fourteen ", " Progress ", "50%", "footer text",
                         "Closes by itself", "ENTER to select boot device", "Enter Password", "Entering Boot Menu"):
                self.assertIn(text, serial)
            self.assertNotIn(SECRET, result.raw_serial)

            # The message box (type 2: white on blue) is 20 columns wide ("Right then Enter" + 4)
            # and centred: its middle cells are blue, the cells left of its shadow black.
            blue = lambda p: p[2] > 100 and p[0] < 60 and p[1] < 60
            self.assertTrue(mostly(cell_pixels(box, 50, 15), blue))
            self.assertFalse(mostly(cell_pixels(box, 30, 15), blue))
            # The progress bar at 50 %: full-block cells (cyan on the box's blue) in its row.
            self.assertTrue(any(mostly(cell_pixels(progress, c, r), lambda p: sum(p) > 300)
                                for r in range(10, 22) for c in range(36, 50)))


if __name__ == "__main__":
    unittest.main()
