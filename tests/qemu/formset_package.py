#!/usr/bin/env python3
"""Makes the HII package list the test form driver (apps/form_driver) publishes: the forms
package that the edk2 VFR compiler writes (VfrCompile -b, FILE.hpk) and an English string
package, string N being line N of a text file (without one, "String N" for every id up to
the largest the forms name; a missing line likewise).

    formset_package.py FORMS.hpk [--strings STRINGS.txt] -o LIST.hpl
"""

import argparse
import struct
import sys
import uuid

PACKAGE_FORMS = 0x02
PACKAGE_STRINGS = 0x04
PACKAGE_END = 0xDF
# The package list's own GUID: any fixed one does, the form set carries its own.
LIST_GUID = uuid.UUID("3d1a6f52-8c0e-4b7a-912f-5e61770a4cff")


def forms_package(data):
    """The forms package: the file itself, checked."""
    if len(data) < 4:
        raise ValueError("too short for a package")
    length = int.from_bytes(data[0:3], "little")
    if data[3] != PACKAGE_FORMS or length != len(data):
        raise ValueError("not one forms package (type %#x, length %d of %d bytes)" % (data[3], length, len(data)))
    return data


# Where opcodes keep string ids: (opcode, offsets of 16-bit ids after the opcode's start).
STRING_FIELDS = {
    0x01: (4,),            # FORM: title
    0x02: (2, 4),          # SUBTITLE
    0x03: (2, 4, 6),       # TEXT: prompt, help, second text
    0x05: (2, 4), 0x06: (2, 4), 0x07: (2, 4), 0x08: (2, 4),  # ONE_OF, CHECKBOX, NUMERIC, PASSWORD
    0x09: (2,),            # ONE_OF_OPTION: its text
    0x0C: (2, 4), 0x0D: (2, 4), 0x0F: (2, 4),  # ACTION, RESET_BUTTON, REF
    0x0E: (18, 20),        # FORM_SET: title, help
    0x1A: (2, 4), 0x1B: (2, 4), 0x1C: (2, 4), 0x23: (2, 4),  # DATE, TIME, STRING, ORDERED_LIST
}


def largest_string_id(forms):
    """The largest string id the form set's prompts, helps, titles and options name."""
    largest, at = 0, 4
    while at + 2 <= len(forms):
        op, length = forms[at], forms[at + 1] & 0x7F
        if length < 2:
            break
        for offset in STRING_FIELDS.get(op, ()):
            if offset + 2 <= length:
                largest = max(largest, struct.unpack_from("<H", forms, at + offset)[0])
        at += length
    return min(largest, 4096)


def string_package(texts):
    language = b"en-US\0"
    header_size = 4 + 4 + 4 + 32 + 2 + len(language)
    blocks = b"".join(b"\x14" + text.encode("utf-16-le") + b"\0\0" for text in texts) + b"\x00"
    body = struct.pack("<II", header_size, header_size) + b"\0" * 32 + struct.pack("<H", 0) + language
    return struct.pack("<I", (header_size + len(blocks)) | PACKAGE_STRINGS << 24) + body + blocks


def package_list(forms, lines):
    count = max(len(lines), largest_string_id(forms))
    texts = [lines[i] if i < len(lines) and lines[i] else "String %d" % (i + 1) for i in range(count)]
    packages = forms + string_package(texts) + struct.pack("<I", 4 | PACKAGE_END << 24)
    return LIST_GUID.bytes_le + struct.pack("<I", 20 + len(packages)) + packages


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("forms")
    parser.add_argument("--strings")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    try:
        with open(args.forms, "rb") as f:
            forms = forms_package(f.read())
        lines = []
        if args.strings:
            with open(args.strings, encoding="utf-8") as f:
                lines = f.read().splitlines()
        data = package_list(forms, lines)
        with open(args.output, "wb") as f:
            f.write(data)
    except (OSError, ValueError) as e:
        sys.exit("formset_package: %s" % e)


if __name__ == "__main__":
    main()
