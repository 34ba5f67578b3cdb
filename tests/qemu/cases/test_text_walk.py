#!/usr/bin/env python3
"""The text-mode setup application walked on OVMF through the driver's test build
(apps/text_walk publishes the walk forms and runs it). Each key is pressed only once the
console shows what the one before it did (OVMF's terminal mirrors the screen to the serial
log): the application drops the keys queued behind the one it reads, so a key pressed while
it is busy is lost. After a change F7 writes the focused question's cached bytes and its two
defaults to the serial port.
The walk changes every kind of question, presses a reset button (its page takes the
manufacturing defaults, the default caches stay), sets and clears the walk driver's password
and a disk password (the board's ATA security model over the launcher's virtio disk), goes
to a second form and back, and leaves with F10; the app then reads what the save put into
its store and what its driver was told. No password reaches the console or the variable
store."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

APP = "APP text_walk: "
SECRET = "tw9pass"
DISK_SECRET = "dk7"

_ATTRIBUTES = r"(?:[^\x1b]|\x1b\[[0-9;]*m)*?"  # text and colour changes, no cursor move
_FOCUSED = "\x1b[1m\x1b[37m\x1b[47m"  # a focused row
_CHOSEN = "\x1b[1m\x1b[37m\x1b[40m"  # the chosen entry of an open list


def text(shown):
    return re.compile(re.escape(shown))


def focus(prompt):
    return text(_FOCUSED + prompt)


def focused_value(row):
    """A date or time row that took the focus: only its value is drawn again."""
    return re.compile(re.escape(_FOCUSED) + r"\x1b\[%02d;\d+H\[" % row)


def chosen(entry):
    return text(_CHOSEN + entry)


def moved_down(entry, past):
    """An open list's chosen `entry` drawn on the row below `past`, which takes its row."""
    return re.compile(r"\x1b\[(\d\d);\d+H" + _ATTRIBUTES + re.escape(past) + r"(?s:.*?)\x1b\[(?!\1)(\d\d);\d+H" +
                      _ATTRIBUTES + re.escape(_CHOSEN + entry))


def on_row(row, pattern):
    """`pattern` (a regular expression) written on screen row `row`, 1 the top."""
    return re.compile(r"\x1b\[%02d;\d+H" % row + _ATTRIBUTES + pattern)


def title(popup):
    """A popup's title in its top border."""
    return re.compile(re.escape(popup) + r"[^ \x1b]")


def dump(line):
    return re.compile(r"TEXTWALK: .*%s" % line)


def password(secret, popup_after):
    """Typing a password into its popup: one more '*' a key, then Enter."""
    keys = [(ch, re.compile(r"(?<!\*)\*{%d}\x1b" % (n + 1)), None) for n, ch in enumerate(secret)]
    return keys + [("ret", popup_after, None)]


def set_password(prompt, secret, line):
    return ([("ret", title("Create New Password"), None)] + password(secret, title("Confirm New Password")) +
            password(secret, focus(prompt))[:-1] + [("ret", focus(prompt), line)])


def clear_password(prompt, secret, line):
    return ([("ret", title("Enter Current Password"), None)] + password(secret, title("Create New Password")) +
            [("ret", text("Clear Old Password. Continue?"), None), ("ret", focus(prompt), line)])


# (key, what the screen shows next or None, what F7 writes after it or None); a key is a QEMU
# key name. The console is sent only the cells that changed: "-10" after "-5" shows as "10",
# "[Full Speed]" after "[Quiet]" as "Full Speed]", a committed numeric shows nothing new.
# The board's pages (bound from its build-time image) are the first tabs, OVMF's follow and
# the walk forms' page is the last: Right from the root page opens Main, Left from there wraps
# round to the walk forms, pages 38 and 39 (the root, the board's six pages and OVMF's come
# before them).
WALK = [
    ("right", text("BIOS Version"), None),
    ("left", text("Fans and Wake"), "page 38 question 0x0301 = 00"),
    ("ret", chosen("Quiet"), None),
    ("down", chosen("Balanced"), None),
    ("down", chosen("Full Speed"), None),
    ("ret", on_row(5, r"Full Speed\]"), "question 0x0301 = 02"),
    ("down", focus("Wake on LAN"), None),
    ("shift-equal", on_row(6, r"Enabled\]"), "question 0x0302 = 01"),
    ("down", focus("Voltage Offset"), None),
    ("minus", on_row(7, "-5"), "question 0x0303 = fb ff"),
    ("6", on_row(7, "6"), None),
    ("0", on_row(7, "0"), None),
    ("ret", text("Invalid Input Range"), None),
    ("ret", on_row(7, "-5"), "question 0x0303 = fb ff"),
    ("minus", on_row(7, "10"), "question 0x0303 = f6 ff"),
    ("minus", on_row(7, "5"), "question 0x0303 = f1 ff"),
    ("down", focus("Feature Mask"), None),
    ("b", on_row(8, "b"), None),
    ("e", on_row(8, "e"), None),
    ("e", on_row(8, "e"), None),
    ("f", on_row(8, "f"), None),
    ("ret", None, "question 0x0304 = ef be 00 00"),
    ("down", focus("Boot Priority"), None),
    # The list box opens over the rows below with its first entry chosen; '-' moves that entry
    # down a place, the choice with it (the list takes every key, F7 too).
    ("ret", chosen("Disk"), None),
    ("minus", moved_down("Disk", "Network"), None),
    ("ret", None, "question 0x0305 = 02 01 03"),
    ("down", focus("Owner Name"), None),
    ("ret", title("Owner Name"), None),
    ("a", text("\ufffda\x1b"), None),
    ("d", text("\ufffdad\x1b"), None),
    ("a", text("\ufffdada "), None),
    ("ret", on_row(12, "ada"), "question 0x0306 = 61 00 64 00 61 00 00 00"),
    # The walk driver's password: set (new and confirmation), then cleared (the current one,
    # an empty new one, Ok to the question); F7 tells only whether it is set.
    ("down", focus("Walk Password"), "question 0x0307 = empty"),
    *set_password("Walk Password", SECRET, "question 0x0307 = set"),
    *clear_password("Walk Password", SECRET, "question 0x0307 = empty"),
    # The disk's: the drive holds it (its digests), the record's field never does.
    ("down", focus("Disk Password"), "question 0x030d = drive clear empty"),
    *set_password("Disk Password", DISK_SECRET, "question 0x030d = drive set empty"),
    *clear_password("Disk Password", DISK_SECRET, "question 0x030d = drive clear empty"),
    ("down", focused_value(15), None),
    ("0", on_row(15, r"\d0"), None),
    ("3", on_row(15, "03"), None),
    ("ret", None, r"question 0x0308 = \d{4}-03-"),
    ("down", focused_value(16), "question 0x0309 = "),
    ("shift-equal", None, "question 0x0309 = "),  # the hour, checked below
    ("down", focus("Apply Now"), None),
    ("ret", None, "question 0x030a"),
    ("down", focus("> More Settings"), None),
    ("ret", focus("Extra Switch"), None),
    ("shift-equal", on_row(4, r"Enabled\]"), "page 39 question 0x030b = 01"),
    ("down", focus("Fan Floor"), "question 0x030c = 00 std 1e mfg 46"),
    ("2", on_row(5, "2"), None),
    ("5", on_row(5, "5"), None),
    ("ret", None, "question 0x030c = 19 std 1e mfg 46"),
    # The reset button: the page shows the manufacturing default, the caches keep both.
    ("down", focus("Load Manufacturing Defaults"), None),
    ("ret", on_row(5, "70"), None),
    ("up", focus("Fan Floor"), "question 0x030c = 46 std 1e mfg 46"),
    ("up", focus("Extra Switch"), "question 0x030b = 01"),
    ("esc", text("Fans and Wake"), r"page 38 question 0x(?!030b)"),
]


def press(vm, key):
    """Presses and releases a key (or a chord such as "shift-equal") at once: a key held
    while the next one comes could merge two presses of one letter into one."""
    if len(key) == 1 and not key.isalnum():
        key = {"-": "minus", "=": "equal"}[key]
    names = key.split("-") if len(key) > 1 else [key]
    events = [{"type": "key", "data": {"down": True, "key": {"type": "qcode", "data": n}}} for n in names]
    events += [{"type": "key", "data": {"down": False, "key": {"type": "qcode", "data": n}}} for n in reversed(names)]
    vm.qmp.command("input-send-event", events=events)


class TextWalk(unittest.TestCase):
    def test_every_question_kind_by_keys_on_ovmf(self):
        folder = tempfile.mkdtemp(prefix="text-walk-")
        self.addCleanup(shutil.rmtree, folder, True)
        store = os.path.join(folder, "vars.fd")
        with harness.Machine(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["text_walk"],
                             cfg=["quiet-boot 0"], timeout=300, vars_file=store) as vm:
            mark = 0

            def after(pattern, what, timeout=30):
                """Waits for `pattern` in the raw log past the last thing found."""
                nonlocal mark
                found = []

                def seen(serial):
                    match = pattern.search(serial, mark)
                    if match:
                        found.append(match)
                    return bool(match)
                vm.wait_for(_Predicate(seen, what, vm), timeout=timeout)
                mark = found[0].end()
                return found[0]

            def dump_after(line, key):
                """F7's line. The application drops keys queued behind the one it reads, so a
                key that shows nothing may have taken the F7 pressed right after it with it:
                F7 only writes, and is pressed again until its line comes."""
                for attempt in range(5):
                    press(vm, "f7")
                    try:
                        return after(dump(line + r"[^\n]*\n"), "F7 after %s" % key, 5 if attempt < 4 else 30)
                    except AssertionError:
                        if attempt == 4:
                            raise

            after(text("TEXTWALK: running"), "the start")
            after(text("No help for this item."), "the root page")
            hours = []
            for key, screen, line in WALK:
                press(vm, key)
                if screen:
                    after(screen, key)
                if line:
                    shown = dump_after(line, key)
                    if "0x0309" in line:
                        hours.append(int(re.search(r" \d{4}-\d\d-\d\d (\d\d):", shown.group(0)).group(1)))
            self.assertEqual(hours[1], (hours[0] + 1) % 24)  # '+' on the time's first field
            press(vm, "f10")
            after(text("Save configuration and exit?"), "f10")
            press(vm, "ret")
            result = vm.wait_exit()
        result.expect(harness.DONE, "TEXTWALK: ended", APP + "ok the text setup ended by its keys",
                      APP + "ok the driver was told of the check box, the signed numeric and the action",
                      APP + "ok the one-of, check box, signed and hex numerics were saved",
                      APP + "ok the order was saved", APP + "ok the string was saved",
                      APP + "ok the second form's check box was saved",
                      APP + "ok the reset button's manufacturing default was saved",
                      APP + "ok the cleared password left its store empty")
        self.assertEqual(result.app_status("text_walk"), 0, result.serial)
        with open(store, "rb") as f:
            image = f.read()
        self.assertEqual(harness.secrets_found([SECRET, DISK_SECRET], result.raw_serial, image), [])
        # Not even a record the store has replaced or deleted holds one.
        for secret in (SECRET, DISK_SECRET):
            for form in {secret, secret.upper()}:
                self.assertNotIn(form.encode("utf-16-le"), image)


class _Predicate:
    """A wait_for target that asks a function of the whole raw log."""

    def __init__(self, test, what, vm):
        self.test = test
        self.vm = vm
        self.pattern = "the screen after %s" % (what,)

    def search(self, serial):
        return self.test(self.vm.raw_serial())


if __name__ == "__main__":
    unittest.main()
