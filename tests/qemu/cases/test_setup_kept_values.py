#!/usr/bin/env python3
"""Questions without a variable store, on OVMF: their drivers keep no store for them and the
setup keeps their values, asking the driver at RETRIEVE and handing it each edit at CHANGING
and CHANGED. In the graphical setup, on RAM Disk Configuration's tab "Disk Memory Type:" is
set to its second option by keys, "Create raw" opens the page where "Size (Hex):" is typed
and "Create & Exit" asks the RAM disk driver to create the disk: the driver updates its form,
and the page lists the disk of that size (the screen shows one row more); ticking the disk's
row and "Remove selected RAM disk(s)" removes it, its row goes, and the booted application
finds no RAM disk. On Secure Boot Configuration's tab "Secure Boot Mode" is switched to
Custom, and the "Custom Secure Boot Options" row that its form shows only in custom mode
appears (one prompt line more on the screen). The driver's submit
request saves nothing for them, so no "Submit error" comes, and setup is left without a
save."""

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
RAM_DISK = "RAM Disk Configuration"
SECURE_BOOT = "Secure Boot Configuration"
# The row RAM Disk's form lists a disk by (its start and end address).
DISK_ROW = re.compile(r"setup row: .*RAM Disk 0: \[0x([0-9A-Fa-f]+), *0x([0-9A-Fa-f]+)\]")


def open_tab(run, title):
    """Right until the tab's page is shown (logged after the keys began)."""
    since = len(run.serial())
    shown = re.compile(r"setup frame: %s\r?\n" % re.escape(title))
    for _ in range(24):
        if shown.search(run.serial(), since):
            return
        run.keys(["right", 0.8])
    run.machine.wait_for_after(since, shown, timeout=20)


def prompt_lines(shot):
    """The screen rows where a line of bright prompt text begins, in the page's prompt column
    (greyed-out prompts are not bright enough to count)."""
    width, height, pixel = shot
    starts, lit_before = [], False
    for y in range(height * 100 // 768, height * 450 // 768):
        lit = any(sum(pixel(x, y)) > 300 for x in range(50, 300))
        if lit and not lit_before:
            starts.append(y)
        lit_before = lit
    return starts


class KeptValues(unittest.TestCase):
    def test_ram_disk_and_secure_boot_mode_are_edited_through_their_drivers(self):
        folder = tempfile.mkdtemp(prefix="kept-values-")
        self.addCleanup(shutil.rmtree, folder, True)  # the screendumps
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        with road.Road(variables, cfg=TEXT_SCREEN, timeout=200, leave_setup=False) as run:
            machine = run.machine
            run.wait_for(road.SLOT_0)
            run.keys([1.0, "delete"])
            run.wait_for("setup session 1 first frame", timeout=90)
            # Secure Boot Configuration: its mode's drop-down (the focused row: the switch
            # above it is greyed out) takes Custom.
            open_tab(run, SECURE_BOOT)
            time.sleep(1.0)
            standard = harness.screendump_pixels(machine, os.path.join(folder, "standard.ppm"))
            run.keys(["ret", 1.0, "down", 0.6, "ret", 2.0])
            custom = harness.screendump_pixels(machine, os.path.join(folder, "custom.ppm"))

            # RAM Disk Configuration: the memory type's drop-down (the page's first row) takes
            # its second option, "Create raw" opens its page, where the size (below the parent
            # page's row, showing what the driver gave) is cleared and typed, and "Create &
            # Exit" asks for the disk.
            open_tab(run, RAM_DISK)
            time.sleep(1.0)
            no_disk = harness.screendump_pixels(machine, os.path.join(folder, "no_disk.ppm"))
            since = len(machine.serial())
            run.keys(["ret", 1.0, "down", 0.6, "ret", 1.0, "down", 0.8, "ret"])
            machine.wait_for_after(since, re.compile(r"setup frame: .*Add A Raw RAM Disk\r?\n"), timeout=20)
            time.sleep(1.0)
            run.keys(["down", 0.8] + ["backspace", 0.2] * 4 + [key for digit in "200000" for key in (digit, 0.2)])
            run.keys(["ret", 1.0])
            created = len(machine.serial())
            run.keys(["down", 0.8, "ret"])
            machine.wait_for_after(created, re.compile(r"setup frame: %s\r?\n" % re.escape(RAM_DISK)), timeout=20)
            # The driver's update of its form (the disk list's label) rebuilds the page on the
            # screen: the new disk's row is listed.
            machine.wait_for_after(created, DISK_ROW, timeout=20)
            time.sleep(1.0)
            listed = harness.screendump_pixels(machine, os.path.join(folder, "listed.ppm"))
            # The disk's row (two rows below "Create raw", which has the focus again) is
            # ticked and "Remove selected RAM disk(s)" below it removes the disk: the row goes.
            removed = len(machine.serial())
            run.keys(["down", 0.8, "down", 0.8, "ret", 1.0, "down", 0.8, "ret"])
            machine.wait_for_after(removed, re.compile(r"setup page: %s\r?\n" % re.escape(RAM_DISK)), timeout=20)
            time.sleep(1.0)
            unlisted = harness.screendump_pixels(machine, os.path.join(folder, "unlisted.ppm"))
            run.leave_setup()
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        # The mode shows Custom, and the custom-mode options' row came below it: one line more.
        self.assertEqual(len(prompt_lines(custom)), len(prompt_lines(standard)) + 1,
                         (prompt_lines(standard), prompt_lines(custom)))
        # The disk's row came with the disk and went with it: one prompt line more, then as
        # before; the rows the page was rebuilt with say so too.
        self.assertEqual(len(prompt_lines(listed)), len(prompt_lines(no_disk)) + 1,
                         (prompt_lines(no_disk), prompt_lines(listed)))
        self.assertEqual(prompt_lines(unlisted), prompt_lines(no_disk))
        rebuilt = result.serial[removed:]
        self.assertNotRegex(rebuilt[rebuilt.index("setup page: " + RAM_DISK):], DISK_ROW)
        # The disk the driver made has the typed size; none is left for the booted
        # application to find.
        start, end = (int(address, 16) for address in DISK_ROW.search(result.serial).groups())
        self.assertEqual(end - start + 1, 0x200000)
        self.assertNotIn("APP bootee: ram disk: size", result.serial)
        self.assertNotIn("setup save", result.serial, "nothing was submitted to a store")
        self.assertNotIn("Submit error", result.serial)
        self.assertEqual(run.booted_options(), ["order!"], result.serial)


if __name__ == "__main__":
    unittest.main()
