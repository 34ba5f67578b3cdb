#!/usr/bin/env python3
"""Checks compile_strings.py: the system's sources compile with the fixed ids the firmware
relies on, and sources that would give a wrong package are refused with the cause named."""

import os
import struct
import sys
import tempfile
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import compile_strings  # noqa: E402

STRINGS = os.path.join(HERE, "..", "..", "strings")
ORDER = ["en-US", "fr-FR", "zh-cht", "zh-chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"]
GUID = uuid.UUID("b01e8cbb-318d-4f7b-8f40-1a96965cab59")


def packages(blob):
    """(type, bytes) of each package after the list header."""
    length = struct.unpack_from("<I", blob, 16)[0]
    assert length == len(blob)
    out, at = [], 20
    while at < length:
        word = struct.unpack_from("<I", blob, at)[0]
        size, kind = word & 0xFFFFFF, word >> 24
        out.append((kind, blob[at:at + size]))
        at += size
    return out


class SystemSources(unittest.TestCase):
    def test_nine_languages_with_the_fixed_ids(self):
        sources = [os.path.join(STRINGS, name + ".uni") for name in ORDER]
        ids, languages, blob = compile_strings.compile_sources(sources, GUID, "en-US")
        self.assertEqual(languages, ORDER)
        self.assertEqual(blob[:16], GUID.bytes_le)
        found = packages(blob)
        self.assertEqual([kind for kind, _ in found], [0x04] * 9 + [0xDF])
        for (kind, package), language in zip(found, ORDER):
            self.assertEqual(package[46:46 + len(language) + 1], language.encode() + b"\0")
            self.assertEqual(struct.unpack_from("<H", package, 44)[0], 1)  # the language's name is id 1
        # Ids other parts of the firmware name by number.
        for name, number in {"STR_LANGUAGE_NAME": 1, "STR_SETUP_TITLE": 3, "STR_VERSION_LINE": 4, "STR_ENABLED": 5,
                             "STR_DISABLED": 6, "STR_NO_BOOT_OPTION": 18, "STR_OK": 56, "STR_SUNDAY": 60,
                             "STR_ERROR": 71, "STR_INCONSISTENCY_ERROR": 76, "STR_HDD": 158}.items():
            self.assertEqual(ids[name], number, name)
        self.assertGreaterEqual(min(v for k, v in ids.items() if k == "STR_UNRECOVERABLE_ERROR"), 0x1000)

    def test_version_line_keeps_its_digit_positions_in_english_and_french(self):
        for language in ("en-US", "fr-FR"):
            _, entries = compile_strings.read_source(os.path.join(STRINGS, language + ".uni"))
            line = dict((name, text) for name, _, text in entries)["STR_VERSION_LINE"]
            formatted = line.replace("%d", "2").replace("%02x", "17").replace("%04x", "1246").replace("%x", "2018")
            self.assertEqual(formatted[8], "2", language)
            self.assertEqual(formatted[10:12], "17", language)
            self.assertEqual(formatted[13:17], "1246", language)
            self.assertEqual(formatted[33:37], "2018", language)


class Refusals(unittest.TestCase):
    def compile(self, files, default="en-US"):
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for i, text in enumerate(files):
                path = os.path.join(work, "%d.uni" % i)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                paths.append(path)
            return compile_strings.compile_sources(paths, GUID, default)

    def test_refused_sources_name_the_cause(self):
        english = 'language en-US\nSTR_A 5 "a"\nSTR_B "b"\n'
        cases = {
            "missing STR_B": [english, 'language fr-FR\nSTR_A "x"\n'],
            "STR_C is not in the primary file": [english, 'language fr-FR\nSTR_A "x"\nSTR_B "y"\nSTR_C "z"\n'],
            "defined twice": ['language en-US\nSTR_A "a"\nSTR_A "b"\n'],
            "already belongs to STR_A": ['language en-US\nSTR_A 5 "a"\nSTR_B 5 "b"\n'],
            "must lie in": ['language en-US\nSTR_A 4096 "a"\n'],
            "outside UCS-2": ['language en-US\nSTR_A "\U0001F600"\n'],
            "unknown escape": ['language en-US\nSTR_A "a\\q"\n'],
            "appears twice": [english, english],
            "expected 'language": ['STR_A "a"\n'],
            "cannot read this line": ['language en-US\nSTR_A a\n'],
            "the primary file says 5": [english, 'language fr-FR\nSTR_A 6 "x"\nSTR_B "y"\n'],
        }
        for cause, files in cases.items():
            with self.subTest(cause):
                with self.assertRaises(compile_strings.SourceError) as caught:
                    self.compile(files)
                self.assertIn(cause, str(caught.exception))
        with self.assertRaises(compile_strings.SourceError) as caught:
            self.compile([english], default="de-DE")
        self.assertIn("default language de-DE has no source", str(caught.exception))

    def test_escapes_gaps_and_automatic_ids(self):
        ids, _, blob = self.compile(['language en-US\nSTR_A 300 "a\\r\\n\\u00e9\\""\nSTR_B "b"\nSTR_C 2 "c"\n'])
        self.assertEqual(ids, {"STR_A": 300, "STR_B": 0x1000, "STR_C": 2})
        package = packages(blob)[0][1]
        blocks = package[struct.unpack_from("<I", package, 8)[0]:]
        text_a = "a\r\né\"".encode("utf-16-le") + b"\0\0"
        expected = (b"\x22\x01" + b"\x14" + "c".encode("utf-16-le") + b"\0\0" +  # id 1 skipped, id 2
                    b"\x21" + struct.pack("<H", 297) + b"\x14" + text_a +         # 3..299 skipped, 300
                    b"\x21" + struct.pack("<H", 0x1000 - 301) + b"\x14" + "b".encode("utf-16-le") + b"\0\0" + b"\x00")
        self.assertEqual(blocks, expected)


if __name__ == "__main__":
    unittest.main()
