#!/usr/bin/env python3
"""OVMF's own HII package lists (apps/export_formsets) still match the fixtures the host
tests read (tests/fixtures/formsets/). A failure here means the firmware changed: rerun with
SETUP_UPDATE_FORMSET_FIXTURES=1 to write the new export into the fixtures, then check the
host tests against it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "formsets")
PREFIX = "APP export_formsets: list "


def read_manifest():
    with open(os.path.join(FIXTURES, "manifest.txt")) as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


class ExportFormSets(unittest.TestCase):
    def test_export_matches_fixtures(self):
        keep = tempfile.mkdtemp(prefix="export-formsets-")
        try:
            # No volume of ours: the database then holds only the firmware's own lists.
            result = harness.boot(volumes=[], apps=["export_formsets"], timeout=150, keep_dir=keep)
            # The launcher reports the missing volume and driver; here that is the point.
            problems = [p for p in result.problems([harness.DONE, "APP export_formsets: ok package lists exported"])
                        if "LAUNCHER: cannot read volume" not in p and "LAUNCHER: driver entry failed" not in p]
            self.assertEqual(problems, [], result.serial)
            self.assertEqual(result.app_status("export_formsets"), 0, result.serial)
            exported = []
            for line in result.lines:
                if line.startswith(PREFIX):
                    number, guid, size, crc, forms = line[len(PREFIX):].split()
                    exported.append(["list%02d.hpk" % int(number), guid, size, crc, forms])
            self.assertTrue(any(entry[4] == "forms=1" for entry in exported), result.serial)

            if os.environ.get("SETUP_UPDATE_FORMSET_FIXTURES") == "1":
                self.update_fixtures(os.path.join(keep, "disk.img"), exported)
                return
            self.assertEqual(read_manifest(), exported, "OVMF's package lists changed; see this test's notes")
            # The fixture files are the bytes the firmware exported.
            for name, _, size, crc, _ in exported:
                with open(os.path.join(FIXTURES, name), "rb") as f:
                    data = f.read()
                self.assertEqual((len(data), "%08x" % zlib.crc32(data)), (int(size), crc), name)
        finally:
            shutil.rmtree(keep, ignore_errors=True)

    def update_fixtures(self, disk, exported):
        for name in os.listdir(FIXTURES):
            if name.endswith(".hpk"):
                os.remove(os.path.join(FIXTURES, name))
        for entry in exported:
            subprocess.run(["mcopy", "-o", "-i", disk, "::/formsets/" + entry[0], os.path.join(FIXTURES, entry[0])],
                           check=True)
        with open(os.path.join(FIXTURES, "manifest.txt"), "w") as f:
            f.write("# file  package-list GUID  bytes  CRC-32  has a forms package\n")
            for entry in exported:
                f.write(" ".join(entry) + "\n")


if __name__ == "__main__":
    unittest.main()
