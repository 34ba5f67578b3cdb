#!/usr/bin/env python3
"""The setup's function keys on OVMF, pressed through QEMU's keyboard: DEL opens the
advanced-mode frame; F1 shows "General Help" and Ok returns; on Advanced the SATA Mode one-of
is changed by keys (Enter, Down, Enter) and the SVM Mode check box toggled (Down, Enter), and
on Boot the Boot Timeout numeric typed (Backspace, a digit, Enter), and on the tab of OVMF's
iSCSI driver its initiator name typed; F5 asks "Load Optimized Defaults" and Esc refuses it;
F10 opens the save-and-reset dialog, which lists exactly those four changes (on the debug
console), and its Ok (focused) saves and resets the machine. The store then holds the new
values (the initiator name in the iSCSI driver's own variable), and "BiosEventLog" the four
lines. The next boot's setup shows the saved value on Advanced; a further change there is
left by Esc and Ok of "Exit Without Saving", which keeps the saved value in the store, and the
road boots. A third boot: a change, F2's Ok (previous values), F5's Ok (optimized defaults)
and F10's Ok: the store holds the board's defaults."""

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
# What is typed into OVMF's iSCSI initiator name question.
INITIATOR_NAME = "iqn.2026-12.org.example"
# The board's "Setup": SATA in AHCI mode, the rest as in the other setup walks.
BOARD_SETUP = bytes([1, 1, 0, 2, 1, 1, 1, 0, 30, 0, 1]) + bytes(53)


def open_setup(machine):
    """DEL at the road's first slot; returns once setup's Main frame has settled."""
    machine.wait_for(road.SLOT_0)
    machine.keys([1.0, "delete"])
    machine.wait_for("setup session 1 first frame", timeout=90)
    machine.wait_for("setup frame: Main")
    time.sleep(1.0)


def move_to_advanced(machine, keys=("right",)):
    """Sends `keys` (ending in the one that leaves Main) and waits for Advanced to settle."""
    machine.keys(list(keys))
    machine.wait_for("setup frame: Advanced", timeout=20)
    time.sleep(1.0)


def board_setups(store):
    """The demo board's "Setup" records in `store` (the platform's store of that name has
    another GUID)."""
    return [data for name, _, data in harness.live_variable_records(store, SETUP_GUID) if name == "Setup"]


class SetupKeys(unittest.TestCase):
    def test_function_keys_help_defaults_previous_values_and_f10_saves_and_resets(self):
        boot = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        work = tempfile.mkdtemp(prefix="setup-keys-")
        self.addCleanup(shutil.rmtree, work, True)
        store = os.path.join(work, "vars.fd")
        with road.Road(boot + [("Setup", SETUP_GUID, 7, BOARD_SETUP)], cfg=["quiet-boot 0"], timeout=150,
                       vars_file=store, leave_setup=False) as run:
            open_setup(run)
            run.keys(["f1"])
            run.wait_for("setup confirm dialog: 20", timeout=20)
            move_to_advanced(run, [0.8, "ret", 0.8, "right"])
            run.keys(["ret", 1.0, "down", 0.6, "ret", 1.0, "down", 0.8, "ret", 1.0])
            # Right from a row goes on to Boot, whose first question, Boot Timeout, takes the focus.
            run.go_to_tab("Boot", since=len(run.serial()))
            run.keys([1.0, "backspace", 0.4, "9", 0.4, "ret", 1.0])
            # On along the tabs to OVMF's iSCSI driver's form set, whose first question, the
            # initiator name (kept in the driver's own store), takes the typed name.
            run.go_to_tab("iSCSI Configuration")
            run.keys([1.0])
            run.machine.type_text(INITIATOR_NAME)
            run.keys(["ret", 1.0])
            start = len(run.serial())
            run.keys(["f5"])
            run.machine.wait_for_after(start, re.compile(r"setup confirm dialog: 5\n"), timeout=20)
            run.keys([0.8, "esc", 1.0, "f10", 2.0, "ret"])
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.booted_options(), [], "the save reset the machine: " + result.serial)
        stored = harness.live_variables(run.store)
        setups = board_setups(run.store)
        self.assertEqual(len(setups), 1, [len(d) for d in setups])
        self.assertNotEqual(setups[0][0], 1, "SATA Mode is no longer AHCI")
        self.assertEqual(setups[0][1], 0, "SVM Mode is off")
        self.assertEqual(setups[0][2:11], BOARD_SETUP[2:11], "F5 was refused: nothing else changed")
        self.assertEqual(stored["Timeout"], b"\x09\x00", "Boot Timeout is 9 seconds")
        listed = re.findall(r"setup change: ([^\n]*)\n", result.serial)
        self.assertEqual(len(listed), 4, listed)
        # The form sets' lines in their order: OVMF's iSCSI one is taken in before the board's.
        initiator = [line for line in listed if line.startswith("iSCSI Initiator Name ")]
        self.assertEqual(len(initiator), 1, listed)
        self.assertRegex(initiator[0], r"^iSCSI Initiator Name \[.*\]->\[" + re.escape(INITIATOR_NAME) + r"\]$")
        board = [line for line in listed if line not in initiator]
        self.assertRegex(board[0], r"^SATA Mode \[AHCI\]->\[\w+\]$")
        self.assertEqual(board[1:], ["SVM Mode [Enabled]->[Disabled]", "Boot Timeout [5]->[9]"])
        self.assertEqual(stored["I_NAME"].rstrip(b"\0"), INITIATOR_NAME.encode(), "the iSCSI driver kept the name")
        log = stored["BiosEventLog"].decode("utf-16-le").rstrip("\0").split("\0")
        self.assertRegex(log[0], r"^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]$")
        self.assertEqual(log[1:], listed, "the log holds what the dialog listed")
        saved_text = re.search(r"->\[(\w+)\]", board[0]).group(1)

        # The next boot: the saved value is shown; a change left without saving stays out.
        with road.Road(boot, cfg=["quiet-boot 0"], timeout=150, vars_file=store, leave_setup=False) as second:
            open_setup(second)
            move_to_advanced(second)
            second.keys(["ret", 1.0, "down", 0.6, "ret", 1.0])
            second.leave_setup()
            result = second.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertIn("setup row: SATA Mode = " + saved_text + "\n", result.serial)
        self.assertEqual(second.booted_options(), ["order!"], result.serial)
        kept = board_setups(second.store)
        self.assertEqual(kept, setups, "Exit Without Saving kept the saved values")

        # A third boot: SATA Mode changed, F2's Ok brings the stored value back, F5's Ok loads
        # the optimized defaults, and F10 saves them: the store holds the board's defaults.
        with road.Road(boot, cfg=["quiet-boot 0"], timeout=150, vars_file=store, leave_setup=False) as third:
            open_setup(third)
            move_to_advanced(third)
            third.keys(["ret", 1.0, "down", 0.6, "ret", 1.0, "f2"])
            third.wait_for("setup confirm dialog: 4", timeout=20)
            start = len(third.serial())
            third.keys([0.8, "ret", 1.0, "f5"])
            third.machine.wait_for_after(start, re.compile(r"setup confirm dialog: 5\n"), timeout=20)
            third.keys([0.8, "ret", 1.0, "f10", 2.0, "ret"])
            result = third.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        listed = re.findall(r"setup change: ([^\n]*)\n", result.serial)
        # From the values this boot started with (the saved ones) to the defaults: AHCI, SVM
        # on, Auto, a 20-second delay.
        self.assertIn("SATA Mode [" + saved_text + "]->[AHCI]", listed)
        self.assertIn("SVM Mode [Disabled]->[Enabled]", listed)
        defaults = board_setups(third.store)
        self.assertEqual(len(defaults), 1)
        self.assertEqual((defaults[0][0], defaults[0][1], defaults[0][8]), (1, 1, 20), listed)


if __name__ == "__main__":
    unittest.main()
