#!/usr/bin/env python3
"""A reset button in the graphical setup on OVMF, against the test form driver
(apps/form_driver) and the VFR compiler's walk form set (tests/fixtures/formdriver): its second
form holds a numeric whose manufacturing default is computed (`default value = 50 + 20`) and a
reset button of the manufacturing store. DEL opens the session, Right goes to the walk form
set's tab and its reference to the second form; 25 is typed into the numeric, Enter on the
reset button puts the computed default in its place (the row changes), F10's dialog lists the
change as "Walk Floor [0]->[70]" and its Ok saves: the driver is handed 70 at the numeric's
offset, and its store in NVRAM holds it. The numeric asks for callbacks: at the reset its
driver is asked for its own default with DEFAULT_MANUFACTURING and answers Unsupported, so the
browser's own default is the one loaded."""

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

FORMSET_GUID = "3D1A6F52-8C0E-4B7A-912F-5E61770A4C01"
FLOOR = 47  # the numeric's offset in the driver's store
DRIVER = "APP form_driver: "
FLOOR_QUESTION = "0x50c"


def value_column(shot, rows):
    """The pixels right of the prompts in the given screen rows (left of the monitor panel)."""
    width, height, pixel = shot
    return [pixel(x, y) for y in rows for x in range(width // 2, width * 800 // 1024, 2)]


class ResetButton(unittest.TestCase):
    def test_a_manufacturing_reset_shows_and_stores_the_computed_default(self):
        work = tempfile.mkdtemp(prefix="reset-button-")
        self.addCleanup(shutil.rmtree, work, True)  # the screendumps
        store = os.path.join(work, "vars.fd")
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        with road.Road(variables, cfg=["quiet-boot 0"], timeout=200, pointer=True, leave_setup=False,
                       apps=["form_driver"], files=files, vars_file=store) as run:
            machine = run.machine
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            machine.mouse(1000, 580)  # out of the way: a row under the pointer lights up
            for _ in range(24):
                if re.search(r"setup frame: Walk Test Forms\r?\n", machine.serial()):
                    break
                run.keys(["right", 0.8])
            run.wait_for(re.compile(r"setup frame: Walk Test Forms\r?\n"), timeout=20)
            # The reference is the form's eleventh row.
            since = len(machine.serial())
            run.keys([1.0] + ["down", 0.5] * 10 + ["ret"])
            machine.wait_for_after(since, re.compile(r"setup frame: [^\r\n]*Walk Second\r?\n"), timeout=20)
            # Below the parent-page row and the text: the numeric.
            run.keys([1.5, "down", 0.8, "2", 0.3, "5", 0.3, "ret", 1.5])
            typed = harness.screendump_pixels(machine, os.path.join(work, "typed.ppm"))
            floor_rows = harness.focus_bar_rows(typed)
            run.keys(["down", 1.0, "ret", 1.5])
            reset = harness.screendump_pixels(machine, os.path.join(work, "reset.ppm"))
            since = len(machine.serial())
            run.keys(["f10"])
            machine.wait_for_after(since, re.compile(r"setup change: Walk Floor"), timeout=20)
            run.keys([2.0, "ret"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertTrue(floor_rows, "the numeric has the focus on the second page")
        self.assertNotEqual(value_column(typed, floor_rows), value_column(reset, floor_rows),
                            "the numeric's row shows the default the reset loaded")
        listed = re.findall(r"setup change: ([^\r\n]*)", result.serial)
        self.assertEqual(listed, ["Walk Floor [0]->[70]"], result.serial)
        routed = [line[len(DRIVER + "stored "):].split() for line in result.serial.splitlines()
              if line.startswith(DRIVER + "stored ")]
        self.assertEqual(len(routed), 1, result.serial)
        self.assertEqual(routed[0][FLOOR], "46", routed[0])
        asked = re.findall(re.escape(DRIVER) + r"(DEFAULT_\w+) question (0x[0-9a-f]+)", result.serial)
        self.assertEqual(asked, [("DEFAULT_MANUFACTURING", FLOOR_QUESTION)], result.serial)
        walk = harness.live_variable(run.store, "WalkData", FORMSET_GUID)
        self.assertIsNotNone(walk)
        self.assertEqual(walk[FLOOR], 70)
        self.assertEqual(walk[:FLOOR], bytes(FLOOR), "nothing else changed")


if __name__ == "__main__":
    unittest.main()
