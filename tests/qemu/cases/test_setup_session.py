#!/usr/bin/env python3
"""The graphical setup session on OVMF: DEL during the POST key wait opens the advanced-mode
frame on the display, with the demo board's pages (published by the board's forms driver) as
its tabs: Main first, Right goes through Advanced, Boot, Security and Exit and Left back; on
Advanced the rows show the values "Setup" holds, Down moves the focus to the USB Configuration
reference, Enter opens that sub-page under its parent-page row and Esc goes back; a click of
the USB tablet on a tab opens it, the other drivers' form sets (OVMF's) follow as tabs of
their own, and Esc on a top-level page asks "Exit Without Saving" (once), whose Ok leaves the
session, after which the road boots "BootOrder". The board's pages come from its build-time
setup-data image, bound to the form set its forms driver published (none parsed afresh), at
the driver's load and at the session's start. The pages are told apart on the serial log (a line per page shown
and per row as a page is built) and checked by screendumps: the frame's colours, the page
area changing with the tab, the sub-page's parent row."""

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

FRAME = (0x0B, 0x16, 0x22)       # behind the frame's pictures
TEXT_SCREEN = ["quiet-boot 0"]
SETUP_GUID = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
# The board's "Setup" with values that are not its defaults: SATA in RAID mode, PCIe at Gen3,
# a 30-second USB reset delay (the defaults are AHCI, Auto and 20).
BOARD_SETUP = bytes([2, 1, 1, 3, 1, 1, 1, 1, 30, 0, 1]) + bytes(53)
TABS = ["Main", "Advanced", "Boot", "Security", "Exit"]


def share(shot, colour, box):
    """The share of samples of that colour in the box (fractions of the screen)."""
    width, height, pixel = shot
    x0, y0, x1, y1 = (int(box[0] * width), int(box[1] * height), int(box[2] * width), int(box[3] * height))
    samples = [pixel(x, y) for x in range(x0, x1, 6) for y in range(y0, y1, 6)]
    return samples.count(colour) / len(samples)


def page_area(shot):
    """The pixels of the page area (left of the monitor panel, below the tab bar)."""
    width, height, pixel = shot
    return [pixel(x, y) for x in range(0, width * 800 // 1024, 5) for y in range(height * 112 // 768, height * 500 // 768, 5)]


class SetupSession(unittest.TestCase):
    def test_del_opens_the_frame_whose_tabs_keys_and_the_tablet_go_through_then_esc_boots(self):
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                     ("Setup", SETUP_GUID, 7, BOARD_SETUP)]
        folder = tempfile.mkdtemp(prefix="setup-session-")
        self.addCleanup(shutil.rmtree, folder, True)  # the screendumps
        shots = {}
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=120, pointer=True, leave_setup=False) as run:
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            run.wait_for("setup frame: Main")
            time.sleep(1.0)
            shots["Main"] = harness.screendump_pixels(run.machine, os.path.join(folder, "main.ppm"))

            # Right through every tab, each page shown once it is logged.
            for count, tab in enumerate(TABS[1:], start=1):
                run.keys(["right"])
                run.wait_for("setup frame: " + tab, timeout=20)
                time.sleep(1.0)
                shots[tab] = harness.screendump_pixels(run.machine, os.path.join(folder, tab.lower() + ".ppm"))
            run.keys(["left", 0.6, "left", 0.6, "left"])
            serial = run.wait_for(re.compile(r"(setup frame: Advanced\n[\s\S]*){2}"), timeout=20)

            # Into the sub-page below Advanced's last row and back.
            run.keys([1.0] + ["down", 0.4] * 6 + ["ret"])
            run.wait_for("setup frame: Advanced\\USB Configuration", timeout=20)
            time.sleep(1.0)
            sub = harness.screendump_pixels(run.machine, os.path.join(folder, "usb.ppm"))
            run.keys(["esc"])
            run.wait_for(re.compile(r"(setup frame: Advanced\n[\s\S]*){3}"), timeout=20)
            time.sleep(1.0)
            back = harness.screendump_pixels(run.machine, os.path.join(folder, "back.ppm"))

            # The tablet on the Boot tab (the tab bar starts at x 44 of the 1024-wide design).
            width, height, _ = back
            run.machine.mouse((44 + 2 * 120 + 60) * width // 1024, (81 + 14) * height // 768, "left")
            run.wait_for(re.compile(r"(setup frame: Boot\n[\s\S]*){2}"), timeout=20)

            # Past the board's tabs come the other drivers' form sets (OVMF's): Right until
            # Secure Boot Configuration's page is built, whose rows are logged.
            run.keys([1.0, "right", 0.6, "right", 0.6, "right", 0.6])
            run.wait_for(re.compile(r"(setup frame: Exit\n[\s\S]*){2}"), timeout=20)
            for _ in range(16):
                if "setup row: Secure Boot Mode" in run.serial():
                    break
                run.keys(["right", 1.0])
            run.wait_for("setup row: Secure Boot Mode", timeout=20)

            time.sleep(1.0)
            asked = len(re.findall(r"setup confirm dialog: ", run.serial()))
            run.leave_setup()
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.sessions(), [(1, road.POST_STATUS_SETUP)], result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        # Esc on the sub-page went to its parent without asking; on the top-level page it asked
        # once, "Exit Without Saving" (code 2), and nothing else did.
        self.assertEqual(asked, 0, result.serial)
        self.assertEqual(re.findall(r"setup confirm dialog: (\d+)", result.serial), ["2"], result.serial)

        for tab, shot in shots.items():
            self.assertGreater(share(shot, FRAME, (0.0, 0.15, 0.8, 0.9)), 0.6, tab + ": the frame behind the page")
            # The hardware monitor's panel: one lighter colour below its readings.
            width, height, pixel = shot
            panel = pixel(int(0.92 * width), int(0.8 * height))
            self.assertNotEqual(panel, FRAME, tab)
            self.assertGreater(share(shot, panel, (0.84, 0.7, 1.0, 0.88)), 0.8, tab + ": the monitor panel")
        areas = [page_area(shots[tab]) for tab in TABS]
        for i in range(len(areas)):
            for j in range(i + 1, len(areas)):
                self.assertNotEqual(areas[i], areas[j], "%s and %s show different pages" % (TABS[i], TABS[j]))
        self.assertNotEqual(page_area(sub), page_area(shots["Advanced"]), "the sub-page replaces Advanced")
        self.assertNotEqual(page_area(back), page_area(sub), "Esc leaves the sub-page")
        # The board's rows show what "Setup" holds (a one-of by its option's text); "Quiet Boot"
        # lives in the password record, which this first boot has not written yet: its default.
        # The sub-page starts with its parent-page row.
        for row in ["setup row: SATA Mode = RAID", "setup row: PCIe x16 Link Speed = Gen3",
                    "setup row: Core Performance Boost = 1", "setup row: USB Mass Storage Reset Delay = 30",
                    "setup row: Quiet Boot = 1",
                    "setup page: Advanced\\USB Configuration\nsetup row: Advanced\\USB Configuration = \n"]:
            self.assertIn(row, result.serial)
        # Every intake bound all six build-time pages of the board to its published form set.
        bound = re.findall(r"form-set intake: (\d+) of (\d+) build-time pages bound", result.serial)
        self.assertGreaterEqual(len(bound), 2, result.serial)
        self.assertEqual(set(bound), {("6", "6")}, result.serial)
        # A question without a store shows what its driver retrieved; in standard mode the
        # driver's form suppresses the custom options.
        self.assertIn("setup row: Secure Boot Mode = Standard Mode", result.serial)


if __name__ == "__main__":
    unittest.main()
