#!/usr/bin/env python3
"""The graphical setup's password dialog on OVMF, by QEMU's keyboard, over the demo board's
administrator password and the VFR test form driver's password question (a callback question).

Boot 1: DEL opens setup (no password set). On Security, Enter on "Administrator Password"
opens the dialog without its current-password row; two different texts of one length typed
into the two boxes show the same asterisks (the screendump) and Ok says "Invalid Password"
(code 19), whose Ok leads back; the password typed twice and Ok store it. On the form
driver's tab its password question opens the dialog too: the typed text goes to the driver
alone (its log gives the text's length and hash, never the text) and the browser's copy of
its store keeps zeros there; that dialog is used with the tablet as a person would (a click into
the confirmation box, the text typed, a click into the new box, the text typed, a click on Ok). F10 saves and resets: the store holds the administrator slot in
the one-way form (Python's PBKDF2 as the oracle) and the driver's store no text.

Boot 2: DEL asks for the password at the entry into setup; the dialog now shows its current
row; a wrong current password gives "Invalid Current Password. Retry?" (code 19), whose Ok
leads back; the right one with nothing new asks "Clear Old Password. Continue?" (code 18),
whose Ok clears it; F10 saves: the slot is zero. Neither the serial log nor any variable
holds a typed password as text."""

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

SECRET = "tulip73"
OTHER = "mango19"  # as long as SECRET: masked, both boxes look the same
WRONG = "guava55"
DRIVER_SECRET = "kiwi42"
ADMINISTRATOR = 4111  # the board's administrator password question
DRIVER_QUESTION = 0x506
DRIVER = "APP form_driver: "
PANEL = (0x2B, 0x2C, 0x2D)  # the dialog's panel


def fnv1a(text):
    value = 0x811C9DC5
    for byte in text.encode("utf-16-le"):
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return value


def entry_bands(shot):
    """The rows of the dialog's entry boxes, top to bottom: at the column between the two
    buttons nothing but the boxes interrupts the panel."""
    width, height, pixel = shot
    x = width * 610 // 1024
    bands, start = [], None
    for y in range(height * 232 // 768, height * 576 // 768):
        inside = pixel(x, y) != PANEL
        if inside and start is None:
            start = y
        if not inside and start is not None:
            bands.append((start, y))
            start = None
    return bands


def entry_boxes(shot):
    """The interiors of the dialog's entry boxes, top to bottom."""
    width, height, pixel = shot
    bands = entry_bands(shot)
    left, right = width * 478 // 1024, width * 742 // 1024
    return [[pixel(px, py) for py in range(top + 4, bottom - 4) for px in range(left, right)] for top, bottom in bands]


def bright(pixels):
    return sum(1 for r, g, b in pixels if min(r, g, b) > 180)


def wait_after(machine, since, text, timeout=None):
    """Waits for `text` to appear after `since` characters of the serial log."""
    return machine.wait_for_after(since, re.compile(re.escape(text)), timeout=timeout)


def driver_lines(serial, since=0):
    return [line[len(DRIVER):].strip() for line in serial[since:].splitlines() if line.startswith(DRIVER)]


class PasswordDialog(unittest.TestCase):
    def open_setup(self, run, password=None):
        run.wait_for(road.SLOT_0)
        run.keys([1.0, "delete"])
        if password:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            run.type(password)
        run.wait_for("setup session 1 first frame", timeout=90)
        run.wait_for("setup frame: Main")
        # The pointer out of the way of the boxes.
        run.machine.mouse(1000, 580)
        time.sleep(1.0)
        run.keys(["right", 0.8, "right", 0.8, "right"])
        run.wait_for("setup frame: Security", timeout=20)
        time.sleep(1.0)

    def press_ok(self, run, since, outcome):
        """Tab from the confirmation box to Ok and Enter: waits for the check's outcome."""
        run.keys(["tab", 0.6, "ret"])
        wait_after(run.machine, since, "setup password check: %d\n" % outcome, timeout=30)
        time.sleep(1.0)

    def test_the_password_dialog_sets_retries_and_clears(self):
        work = tempfile.mkdtemp(prefix="password-dialog-")
        self.addCleanup(shutil.rmtree, work, True)
        store = os.path.join(work, "vars.fd")
        variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                     *road.passwords()]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        with road.Road(variables, cfg=["quiet-boot 0"], timeout=200, vars_file=store, leave_setup=False,
                       pointer=True, apps=["form_driver"], files=files) as run:
            machine = run.machine
            self.open_setup(run)
            since = len(machine.serial())
            run.keys(["ret"])
            wait_after(machine, since, "setup password dialog: question %d, current row hidden" % ADMINISTRATOR,
                                   timeout=20)
            time.sleep(1.0)
            machine.type_text(SECRET)
            run.keys(["ret", 0.5])
            machine.type_text(OTHER)
            run.keys(["tab", 1.0])
            machine.screendump(os.path.join(work, "typed.ppm"))
            typed = harness.read_ppm(os.path.join(work, "typed.ppm"))
            since = len(machine.serial())
            run.keys(["ret"])
            wait_after(machine, since, "setup password check: 3\n", timeout=30)
            wait_after(machine, since, "setup confirm dialog: 19", timeout=20)
            run.keys([1.0, "ret", 1.0])  # its Ok: back on the dialog, the new password's box focused
            since = len(machine.serial())
            machine.type_text(SECRET)
            run.keys(["ret", 0.5])
            machine.type_text(SECRET)
            self.press_ok(run, since, 1)
            wait_after(machine, since, "setup password: question %d set" % ADMINISTRATOR)

            # The form driver's tab, its password question (past the one-of, the check box,
            # the two numerics and the string).
            run.go_to_tab("Walk Test Forms")
            time.sleep(1.0)
            run.keys(["down", 0.6] * 5)
            since = len(machine.serial())
            run.keys(["ret"])
            wait_after(machine, since, "setup password dialog: question %d, current row hidden" % DRIVER_QUESTION,
                                   timeout=20)
            time.sleep(1.0)
            # By the tablet this time, as a person clicks: the confirmation box first, then the
            # new one, each typed into after its click, then Ok.
            since = len(machine.serial())
            width, height = machine.screen_size()
            at = lambda x, y: (width * x // 1024, height * y // 768)  # the dialog's design is 1024 x 768
            machine.screendump(os.path.join(work, "driver.ppm"))
            bands = entry_bands(harness.read_ppm(os.path.join(work, "driver.ppm")))
            self.assertEqual(len(bands), 2, "the new and the confirmation box")
            box = lambda band: (width * 610 // 1024, (band[0] + band[1]) // 2)
            for band in (bands[1], bands[0]):
                machine.mouse(*box(band), "left")
                time.sleep(0.8)
                machine.type_text(DRIVER_SECRET)
                time.sleep(0.5)
            machine.mouse(*at(550, 543), "left")
            wait_after(machine, since, "setup password check: 1\n", timeout=30)
            machine.mouse(1000, 580)
            time.sleep(1.0)
            told = driver_lines(machine.serial(), since)
            run.keys(["f10", 2.0, "ret"])
            first = run.wait_exit()
        self.assertFalse(first.timed_out, first.serial)
        self.assertEqual(first.failures(), [], first.serial)
        self.assertEqual(run.booted_options(), [], "the save reset the machine: " + first.serial)

        # Asterisks only: two different texts of one length look the same, and they show.
        boxes = entry_boxes(typed)
        self.assertEqual(len(boxes), 2, "the new and the confirmation box, no current row")
        self.assertEqual(boxes[0], boxes[1], "the boxes show masks, not the texts")
        self.assertGreater(bright(boxes[0]), 20, "the masks are drawn")

        # The driver heard the typed text (its length and hash) and nothing else of it.
        described = "password of %d characters, hash 0x%08x" % (len(DRIVER_SECRET), fnv1a(DRIVER_SECRET))
        self.assertIn("CHANGING question 0x506 type 7 " + described, told, told)
        self.assertIn("CHANGED question 0x506 type 7 " + described, told, told)
        data = next((line.split()[2:] for line in told if line.startswith("browser data ")), None)
        self.assertIsNotNone(data, told)
        self.assertEqual(data[28:44], ["00"] * 16, "the browser's copy of the store has no password")
        stored = [line.split()[1:] for line in driver_lines(first.serial) if line.startswith("stored ")]
        self.assertTrue(stored, first.serial)
        self.assertEqual(stored[-1][28:44], ["00"] * 16, "the saved store has no password")

        # The one-way slot, computed here with Python's PBKDF2 from the machine's salt.
        record = harness.live_variable(run.store, "VXAKVLSetup", harness.PASSWORD_VARIABLE_GUID)
        self.assertIsNotNone(record, "the password record")
        self.assertEqual(record[40:80], harness.sealed_slot(SECRET, road.SALT))
        self.assertEqual(record[0:40], bytes(40), "the user password stays unset")

        with road.Road([], cfg=["quiet-boot 0"], timeout=200, vars_file=store, leave_setup=False,
                       pointer=True, apps=["form_driver"], files=files) as second:
            machine = second.machine
            self.open_setup(second, password=SECRET)
            since = len(machine.serial())
            second.keys(["ret"])
            wait_after(machine, since, "setup password dialog: question %d, current row shown" % ADMINISTRATOR,
                                   timeout=20)
            time.sleep(1.0)
            machine.type_text(WRONG)
            second.keys(["ret", 0.5, "ret", 0.5])
            self.press_ok(second, since, 4)
            wait_after(machine, since, "setup confirm dialog: 19", timeout=20)
            second.keys(["ret", 1.0])  # its Ok: back on the dialog, the current password to type again
            since = len(machine.serial())
            machine.type_text(SECRET)
            second.keys(["ret", 0.5, "ret", 0.5])
            self.press_ok(second, since, 2)
            wait_after(machine, since, "setup confirm dialog: 18", timeout=20)
            second.keys(["ret"])
            wait_after(machine, since, "setup password: question %d cleared" % ADMINISTRATOR, timeout=30)
            second.keys([1.0, "f10", 2.0, "ret"])
            result = second.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        record = harness.live_variable(second.store, "VXAKVLSetup", harness.PASSWORD_VARIABLE_GUID)
        self.assertEqual(record[0:80], bytes(80), "cleared and saved")
        secrets = [SECRET, OTHER, WRONG, DRIVER_SECRET]
        self.assertEqual(harness.secrets_found(secrets, first.raw_serial, run.store), [])
        self.assertEqual(harness.secrets_found(secrets, result.raw_serial, second.store), [])


if __name__ == "__main__":
    unittest.main()
