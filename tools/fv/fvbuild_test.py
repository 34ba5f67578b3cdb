#!/usr/bin/env python3
"""Checks fvbuild.py: volumes it writes are read back by UEFIExtract (an independent
parser) without complaint, the layout rules the DXE core relies on hold, and what it
cannot place is refused with a message naming the cause.

With --volume FILE --driver-guid GUID it instead checks a built volume: UEFIExtract must
list the driver's DRIVER file with its PE32, USER_INTERFACE and RAW sections.
"""

import contextlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import fvbuild  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DRIVER_GUID = "3c2f5d1e-8a4b-4c6d-9e0f-1a2b3c4d5e6f"
APP_GUID = "3c2f5d1e-8a4b-4c6d-9e0f-1a2b3c4d5e70"
DATA_GUID = "3c2f5d1e-8a4b-4c6d-9e0f-1a2b3c4d5e71"
SUBTYPE_GUID = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"


def uefiextract_report(volume_path):
    """Returns (report rows, parser messages) of UEFIExtract for a volume file."""
    work = tempfile.mkdtemp()
    try:
        copy = os.path.join(work, "volume.fv")
        shutil.copy(volume_path, copy)
        run = subprocess.run(["UEFIExtract", copy, "report"], capture_output=True, text=True, timeout=60)
        with open(copy + ".report.txt") as f:
            rows = [[cell.strip() for cell in line.split("|")] for line in f.read().splitlines()[1:]]
        # A plain volume has no volume top file; anything else it says is a fault it found.
        messages = [m for m in (run.stdout + run.stderr).splitlines()
                    if m.strip() and "Volume Top File" not in m]
        return rows, messages
    finally:
        shutil.rmtree(work)


def file_rows(rows, guid):
    """The report rows of one FFS file: the file itself, then its sections."""
    for i, row in enumerate(rows):
        if row[0] == "File" and guid.upper() in row[5].upper():
            sections = []
            for following in rows[i + 1:]:
                if following[0] != "Section":
                    break
                sections.append(following)
            return row, sections
    return None, []


def fake_pe32():
    """Enough of a PE32+ image for the parser to name the section (it is never run)."""
    image = bytearray(1024)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x80)
    image[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HH", image, 0x84, 0x8664, 0)
    struct.pack_into("<H", image, 0x94, 0xF0)
    struct.pack_into("<H", image, 0x98, 0x20B)
    return bytes(image)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        with open(os.path.join(self.dir, "driver.efi"), "wb") as f:
            f.write(fake_pe32())
        with open(os.path.join(self.dir, "odd.bin"), "wb") as f:
            f.write(b"\x01\x02\x03")  # odd length: the next section needs padding

    def tearDown(self):
        shutil.rmtree(self.dir)

    def manifest(self, **overrides):
        manifest = {
            "files": [
                {"guid": DRIVER_GUID, "type": "DRIVER", "name": "Driver", "sections": [
                    {"type": "PE32", "path": "${IMAGE}"},
                    {"type": "USER_INTERFACE", "text": "Driver"},
                    {"type": "RAW", "path": "odd.bin"},
                    {"type": "FREEFORM_SUBTYPE_GUID", "guid": SUBTYPE_GUID, "path": "odd.bin"},
                    {"type": "RAW", "path": FONT},
                ]},
                {"guid": APP_GUID, "type": "APPLICATION", "sections": [
                    {"type": "PE32", "path": "driver.efi"},
                    {"type": "VERSION", "build": 7, "text": "1.0"},
                    {"type": "RAW", "path": "odd.bin"},
                ]},
                {"guid": DATA_GUID, "type": "FREEFORM", "sections": [{"type": "RAW", "path": "odd.bin"}]},
            ]
        }
        manifest.update(overrides)
        return manifest

    def build(self, manifest):
        path = os.path.join(self.dir, "manifest.json")
        with open(path, "w") as f:
            json.dump(manifest, f)
        output = os.path.join(self.dir, "out.fv")
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            rc = fvbuild.main([path, "-o", output, "-D", "IMAGE=" + os.path.join(self.dir, "driver.efi"),
                               "--depfile", output + ".d"])
        return rc, output, stderr.getvalue()


class GoodVolumes(Fixture):
    def test_independent_parser_reads_every_file_and_section(self):
        rc, output, message = self.build(self.manifest())
        self.assertEqual(rc, 0, message)
        rows, messages = uefiextract_report(output)
        self.assertEqual(messages, [])
        driver, sections = file_rows(rows, DRIVER_GUID)
        self.assertIsNotNone(driver)
        self.assertEqual(driver[1], "DXE driver")
        self.assertEqual([s[1] for s in sections],
                         ["PE32 image", "UI", "Raw", "Freeform subtype GUID", "Raw"])
        self.assertIn(SUBTYPE_GUID.upper(), sections[3][5].upper())
        app, sections = file_rows(rows, APP_GUID)
        self.assertEqual(app[1], "Application")
        self.assertEqual([s[1] for s in sections], ["PE32 image", "Version", "Raw"])
        data, sections = file_rows(rows, DATA_GUID)
        self.assertEqual(data[1], "Freeform")
        self.assertEqual(rows[-1][0], "Free space")

    def test_layout_rules_the_dxe_core_relies_on(self):
        rc, output, message = self.build(self.manifest(size=1 << 20, alignment=1 << 16))
        self.assertEqual(rc, 0, message)
        with open(output, "rb") as f:
            volume = f.read()
        self.assertEqual(len(volume), 1 << 20)
        length, signature, attributes, header_length = struct.unpack_from("<Q4sIH", volume, 32)
        self.assertEqual((length, signature), (1 << 20, b"_FVH"))
        self.assertEqual(attributes >> 16 & 0x1F, 16)  # the alignment asked for
        self.assertTrue(attributes & 0x800)  # erase polarity 1
        self.assertEqual(sum(struct.unpack_from("<%dH" % (header_length // 2), volume)) & 0xFFFF, 0)

        offset, ends = header_length, []
        while offset + 24 <= len(volume) and volume[offset:offset + 24] != b"\xff" * 24:
            self.assertEqual(offset % 8, 0)
            header = volume[offset:offset + 24]
            size = int.from_bytes(header[20:23], "little")
            self.assertEqual(header[23], 0xF8)
            self.assertEqual(header[17], 0xAA)
            zeroed = bytearray(header)
            zeroed[17] = zeroed[23] = 0
            self.assertEqual(sum(zeroed) & 0xFF, 0)
            # Sections are 4-byte aligned from the file's start and the file ends exactly
            # where its last section ends.
            section = offset + 24
            while section < offset + size:
                self.assertEqual((section - offset) % 4, 0)
                last_end = section + int.from_bytes(volume[section:section + 3], "little")
                section = (last_end + 3) & ~3
            ends.append((last_end, offset + size))
            offset = (offset + size + 7) & ~7
        self.assertEqual(len(ends), 3)
        for last_end, file_end in ends:
            self.assertEqual(last_end, file_end)
        self.assertEqual(volume[offset:], b"\xff" * (len(volume) - offset))

    def test_depfile_names_every_input(self):
        rc, output, message = self.build(self.manifest())
        self.assertEqual(rc, 0, message)
        with open(output + ".d") as f:
            text = f.read()
        for name in ("driver.efi", "odd.bin", "manifest.json", FONT):
            self.assertIn(name, text)


class Refusals(Fixture):
    def test_what_cannot_be_placed_is_refused_by_name(self):
        big = os.path.join(self.dir, "big.bin")
        with open(big, "wb") as f:
            f.write(b"\0" * (1 << 24))
        base = self.manifest()
        duplicate = json.loads(json.dumps(base))
        duplicate["files"][2]["guid"] = DRIVER_GUID.upper()
        half = os.path.join(self.dir, "half.bin")
        with open(half, "wb") as f:
            f.write(b"\0" * (1 << 23))
        section_too_large = {"files": [{"guid": DATA_GUID, "type": "RAW", "sections": [{"type": "RAW", "path": big}]}]}
        file_too_large = {"files": [{"guid": DATA_GUID, "type": "RAW", "name": "Big",
                                     "sections": [{"type": "RAW", "path": half}, {"type": "RAW", "path": half}]}]}
        cases = [
            ("duplicate file GUID", duplicate, r"file 2: file GUID %s is already used by file 'Driver'" % DRIVER_GUID),
            ("volume too small", dict(base, size=64 * 1024), r"the files need \d+ bytes but the volume holds 65536"),
            ("size not whole blocks", dict(base, size=5000), r"size must be a positive multiple of block_size"),
            ("section too large", section_too_large, r"file 0, section 0 \(RAW\): section of 16777220 bytes is too large"),
            ("file too large", file_too_large, r"file 'Big': 16777248 bytes is too large for a file"),
            ("unknown file type", {"files": [{"guid": DATA_GUID, "type": "PEIM", "sections": [{}]}]},
             r"unknown file type 'PEIM'"),
            ("unknown section type", {"files": [{"guid": DATA_GUID, "type": "RAW", "sections": [{"type": "DEPEX"}]}]},
             r"unknown section type 'DEPEX'"),
            ("bad GUID", {"files": [{"guid": "not-a-guid", "type": "RAW", "sections": [{}]}]},
             r"'not-a-guid' is not a GUID"),
            ("undefined variable", {"files": [{"guid": DATA_GUID, "type": "RAW",
                                                "sections": [{"type": "RAW", "path": "${NOPE}"}]}]},
             r"\$\{NOPE\} is not defined"),
            ("missing input", {"files": [{"guid": DATA_GUID, "type": "RAW",
                                           "sections": [{"type": "RAW", "path": "absent.bin"}]}]},
             r"cannot read .*absent.bin"),
            ("file without sections", {"files": [{"guid": DATA_GUID, "type": "RAW", "sections": []}]},
             r"needs a list of sections"),
            ("bad alignment", dict(base, alignment=24), r"alignment must be a power of two"),
        ]
        for name, manifest, pattern in cases:
            with self.subTest(name):
                rc, output, message = self.build(manifest)
                self.assertEqual(rc, 1)
                self.assertRegex(message, pattern)
                self.assertFalse(os.path.exists(output))


def check_built_volume(volume, driver_guid):
    if not os.path.exists(volume):
        print("missing %s: build the efi preset first (or pass -DSETUP_EFI_BUILD_DIR=...)" % volume)
        return 1
    rows, messages = uefiextract_report(volume)
    driver, sections = file_rows(rows, driver_guid)
    problems = ["UEFIExtract: " + m for m in messages]
    if driver is None:
        problems.append("no file %s in %s" % (driver_guid, volume))
    else:
        if driver[1] != "DXE driver":
            problems.append("file %s is a '%s', not a DXE driver" % (driver_guid, driver[1]))
        kinds = [s[1] for s in sections]
        for needed in ("PE32 image", "UI", "Raw"):
            if needed not in kinds:
                problems.append("file %s has no %s section (has %s)" % (driver_guid, needed, kinds))
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: DRIVER file %s with sections %s" % (volume, driver_guid, ", ".join(s[1] for s in sections)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--volume" and sys.argv[3] == "--driver-guid":
        sys.exit(check_built_volume(sys.argv[2], sys.argv[4]))
    unittest.main()
