#!/usr/bin/env python3
"""What an operating system can write into NVRAM does not steer the next POST. Boot 1
starts from a store as earlier firmware left it: the password record with runtime access,
and "BootFlow" 1 (which would hold every POST in setup) and "TPMBootFlow" 7 (which would
end the road) with the runtime access an operating system gives them. The road still asks
for the password and boots; the record is migrated to boot-service access at start-up.
The booted program then acts as an operating system: after ExitBootServices, through the
runtime services alone, it tries to delete the record, to plant one and a spare in the old
plain-text form, and writes both boot flows again. Boot 2, on the same store, still asks
for the password (the plain text "OPEN" it planted is refused), boots, and leaves neither
boot flow behind."""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

USER, ADMINISTRATOR = "kiwi7", "mango3"
TPM_BOOT_FLOW_GUID = "B6460A49-0AC1-484F-AE58-F16EB239DB3D"
NV_BS_RT = 7


def os_flows():
    import struct
    return [("BootFlow", road.BOOT_FLOW_GUID, NV_BS_RT, struct.pack("<I", 1)),
            ("TPMBootFlow", TPM_BOOT_FLOW_GUID, NV_BS_RT, struct.pack("<I", 7))]


class RoadOsVariables(unittest.TestCase):
    def test_an_operating_systems_writes_do_not_steer_the_next_post(self):
        work = tempfile.mkdtemp(prefix="os-variables-")
        self.addCleanup(shutil.rmtree, work, True)
        store = os.path.join(work, "vars.fd")
        first = [road.timeout(2), *road.boot_option(0x2003, "os!"), road.boot_order(0x2003),
                 *road.passwords(user=USER, administrator=ADMINISTRATOR, sealed=["user", "administrator"]),
                 *os_flows()]
        with road.Road(first, vars_file=store) as run:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            run.type(USER)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.booted_options(), ["os!"], result.serial)
        self.assertEqual(run.sessions(), [], result.serial)
        # After the migration the operating system can neither delete nor replace the record.
        self.assertIn("OS: boot services left", result.serial)
        for attempt in ("record delete", "record plant"):
            self.assertRegex(result.serial, "OS: %s (?!Success)" % attempt)
        self.assertIn("POST: TPMBootFlow with attributes 0x7 deleted unread", result.serial)
        records = run.records()
        self.assertEqual([attributes for name, attributes, _ in records if name == "VXAKVLSetup"][:1], [3], records)

        with road.Road([road.timeout(2), *road.boot_option(0x2003, "second!"), road.boot_order(0x2003)],
                       vars_file=store) as run:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            run.type("open")  # the old form is the upper-cased text
            run.keys([(road.INVALID, "ret"), 0.5])
            run.type(USER)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertEqual(run.booted_options(), ["second!"], result.serial)
        self.assertEqual(run.sessions(), [], result.serial)
        self.assertEqual(run.access(), ["SystemAccess 1 size 1 attributes 2"], result.serial)
        names = [name for name, _, _ in run.records()]
        # (The planted spare may stay: it is read only in place of an absent record.)
        for gone in ("BootFlow", "TPMBootFlow"):
            self.assertNotIn(gone, names, run.records())


if __name__ == "__main__":
    unittest.main()
