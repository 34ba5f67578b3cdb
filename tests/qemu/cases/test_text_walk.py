#!/usr/bin/env python3
"""The text-mode setup application walked on OVMF through the driver's test build
(apps/text_walk publishes the walk forms and runs it): a table of keys, each with the text
the console must show next (OVMF's terminal mirrors it to the serial log) and the focused
question's cached bytes, which F7 writes to the serial port. The walk changes every kind of
question, goes to a second form and back, and leaves with F10, after which the app reads
what the save put into its store and what its driver was told. The password typed never
reaches the console."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

APP = "APP text_walk: "
SECRET = "tw9pass"

# keys (QEMU key names, or 'text to type), the screen text that follows, the F7 line after.
# The console is sent only the cells that changed: "-10" after "-5" shows as "10".
WALK = [
    (["right", "left"], "Fans and Wake", "question 0x0301 = 00"),
    (["ret", "down", "down", "ret"], "Full Speed", "question 0x0301 = 02"),
    (["down", "shift-equal"], "Enabled", "question 0x0302 = 01"),
    (["down", "minus"], "-5", "question 0x0303 = fb ff"),
    (["'60", "ret"], "Invalid", None),
    (["ret"], None, "question 0x0303 = fb ff"),
    (["minus"], "10", "question 0x0303 = f6 ff"),
    (["minus"], None, "question 0x0303 = f1 ff"),
    (["down", "'beef", "ret"], None, "question 0x0304 = ef be 00 00"),
    (["down", "ret", "minus", "ret"], None, "question 0x0305 = 02 01 03"),
    (["down", "ret", "'ada", "ret"], "ada", "question 0x0306 = 61 00 64 00 61 00 00 00"),
    # The password: new and confirmation, never shown; F7 tells only that it is set.
    (["down", "ret", "'" + SECRET, "ret", "'" + SECRET, "ret"], None, "question 0x0307 = set"),
    (["down", "'03", "ret"], None, re.compile(r"question 0x0308 = \d{4}-03-")),
    (["down", "shift-equal"], None, "question 0x0309 ="),
    (["down", "ret"], None, "question 0x030a"),
    (["down", "ret", "shift-equal"], "Extra Switch", "page 45 question 0x030b = 01"),
    (["esc"], "Fan Mode", re.compile(r"page 44 question 0x(?!030b)")),  # back on the REF
]


class TextWalk(unittest.TestCase):
    def test_every_question_kind_by_keys_on_ovmf(self):
        with harness.Machine(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["text_walk"],
                             cfg=["quiet-boot 0"], timeout=300) as vm:
            vm.wait_for("TEXTWALK: running")
            mark = len(vm.serial())

            def after(text, keys):
                """Waits for `text` past the last thing found; the keys name the step."""
                nonlocal mark
                pattern = text if hasattr(text, "search") else re.compile(re.escape(text))
                found = []

                def seen(serial):
                    match = pattern.search(serial, mark)
                    if match:
                        found.append(match.end())
                    return bool(match)
                vm.wait_for(_Predicate(seen, keys), timeout=30)
                mark = found[0]

            for keys, screen, dump in WALK:
                for key in keys:
                    if key.startswith("'"):
                        vm.type_text(key[1:])
                    else:
                        vm.send_key(key)
                if screen:
                    after(screen, keys)
                if dump:
                    vm.send_key("f7")
                    after(dump, keys)
            vm.send_key("f10")
            after("Save configuration and exit?", ["f10"])
            vm.send_key("ret")
            result = vm.wait_exit()
        result.expect(harness.DONE, "TEXTWALK: ended", APP + "ok the text setup ended by its keys",
                      APP + "ok the driver was told of the check box, the signed numeric and the action",
                      APP + "ok the one-of, check box, signed and hex numerics were saved",
                      APP + "ok the order was saved", APP + "ok the string was saved",
                      APP + "ok the second form's check box was saved")
        self.assertEqual(result.app_status("text_walk"), 0, result.serial)
        self.assertNotIn(SECRET, result.raw_serial)


class _Predicate:
    """A wait_for target that asks a function of the whole log."""

    def __init__(self, test, keys):
        self.test = test
        self.pattern = "the screen after %s" % keys

    def search(self, serial):
        return self.test(serial)


if __name__ == "__main__":
    unittest.main()
