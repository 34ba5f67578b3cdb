#!/usr/bin/env python3
"""The board's mouse service on OVMF with QEMU's USB tablet (apps/firmware_mouse): the board
driver, dispatched from our volume before the setup driver, drives the tablet over USB IO;
the pointer moved, clicked and wheeled over QMP reaches FIRMWARE_MOUSE_PROTOCOL scaled to
the screen, and the tablet's own EFI_ABSOLUTE_POINTER_PROTOCOL in device units. The
tablet's descriptors are those the host tests keep as fixtures."""

import os
import re
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

FIXTURES = os.path.join(harness.REPO, "tests", "fixtures", "usb")
APP = "APP firmware_mouse: "


def button(vm, name, down):
    vm.qmp.command("input-send-event", events=[{"type": "btn", "data": {"down": down, "button": name}}])


class FirmwareMouse(unittest.TestCase):
    maxDiff = None

    def test_tablet_reaches_the_mouse_service(self):
        with harness.Machine(apps=["firmware_mouse"], timeout=180, pointer=True) as vm:
            serial = vm.wait_for(re.compile(APP + r"ready (\d+) (\d+)"))
            width, height = map(int, re.search(APP + r"ready (\d+) (\d+)", serial).groups())
            vm.mouse(100, 200)
            vm.wait_for(APP + "at 100 200")
            # A click: left down then up at (300, 150).
            vm.mouse(300, 150, button="left")
            vm.wait_for(re.compile(APP + r"button 6 1\s+" + APP + r"button 0 0"))
            button(vm, "wheel-up", True)
            button(vm, "wheel-up", False)
            vm.wait_for(re.compile(APP + r"button 7 0\s+" + APP + r"button 0 0"))
            # Past the right and bottom edges the pointer stays on the screen.
            vm.mouse(width + 500, height + 500)
            time.sleep(0.5)
            vm.mouse(5, 5, button="right")
            result = vm.wait_exit()

        result.expect(harness.DRIVER_LOADED, APP + "ok mouse service installed",
                      APP + "ok absolute pointer on the tablet's handle", APP + "ok range set",
                      APP + "ok absolute pointer state read", harness.DONE)
        self.assertEqual(result.app_status("firmware_mouse"), 0, result.serial)
        lines = [line[len(APP):] for line in result.serial.splitlines() if line.startswith(APP)]
        events = [line for line in lines if line.startswith(("at ", "button "))]
        # Before any report the pointer rests in the middle of the range.
        self.assertEqual(events[:2], ["at %d %d" % ((width - 1) // 2, (height - 1) // 2), "button 0 0"])
        expected = ["at 100 200", "at 300 150", "button 6 1", "button 0 0", "button 7 0", "button 0 0",
                    "at %d %d" % (width - 1, height - 1), "at 5 5", "button 1 1", "button 0 0"]
        self.assertEqual([e for e in events[2:] if e in expected], expected)
        # Device units: the harness maps pixel 5 to 5 * 32767 / (size - 1).
        self.assertIn("absolute %d %d" % (5 * 0x7FFF // (width - 1), 5 * 0x7FFF // (height - 1)), lines)
        self.assertIn("absolute range 32767 32767", lines)

        for name in ("device", "configuration", "report"):
            with open(os.path.join(FIXTURES, "qemu_usb_tablet_%s.bin" % name), "rb") as f:
                self.assertIn("%s descriptor %s" % (name, f.read().hex()), lines, name)


if __name__ == "__main__":
    unittest.main()
