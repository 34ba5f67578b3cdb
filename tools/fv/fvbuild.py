#!/usr/bin/env python3
"""Writes a PI firmware volume (FFS2 file system) from a small JSON manifest.

Manifest:
  {
    "block_size": 4096,            optional, default 4096
    "alignment": 4096,             optional, power of two; where the volume must be loaded
    "size": 1048576,               optional; fixed volume size, else the smallest fit
    "files": [
      { "guid": "...", "type": "DRIVER", "name": "label for messages",
        "sections": [
          { "type": "PE32", "path": "${DRIVER}" },
          { "type": "USER_INTERFACE", "text": "SetupDriver" },
          { "type": "RAW", "path": "/usr/share/fonts/..." },
          { "type": "FREEFORM_SUBTYPE_GUID", "guid": "...", "path": "..." }
        ] }
    ]
  }

Other keys (such as "comment") are ignored. "${NAME}" in any string is replaced by a -D NAME=VALUE definition; relative paths are
taken from the manifest's folder. Whatever cannot be placed (an unknown type, a duplicate
file name, a file or volume over its size) stops the build with a message naming it.
"""

import argparse
import json
import os
import re
import struct
import sys
import uuid

FFS2_FILE_SYSTEM_GUID = uuid.UUID("8c8ce578-8a3d-4f1c-9935-896185c32dd3")

FILE_TYPES = {
    "RAW": 0x01,
    "FREEFORM": 0x02,
    "DRIVER": 0x07,
    "APPLICATION": 0x09,
}

SECTION_TYPES = {
    "PE32": 0x10,
    "VERSION": 0x14,
    "USER_INTERFACE": 0x15,
    "FREEFORM_SUBTYPE_GUID": 0x18,
    "RAW": 0x19,
}

# Volume attributes: readable, memory mapped, sticky write, erased bytes are 0xFF.
FVB2_READ_ENABLED_CAP = 0x00000002
FVB2_READ_STATUS = 0x00000004
FVB2_STICKY_WRITE = 0x00000200
FVB2_MEMORY_MAPPED = 0x00000400
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_SHIFT = 16

FV_HEADER_SIZE = 56
FFS_HEADER_SIZE = 24
SECTION_HEADER_SIZE = 4
MAX_24BIT_SIZE = 0xFFFFFF  # larger files and sections need the extended headers we do not write
FFS_FIXED_CHECKSUM = 0xAA
# Header construction, header valid and data valid, inverted for erase polarity 1.
FFS_STATE_VALID = 0xF8
ERASED_BYTE = 0xFF


class ManifestError(Exception):
    pass


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def checksum8(data):
    return (0x100 - (sum(data) & 0xFF)) & 0xFF


def checksum16(data):
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    return (0x10000 - (total & 0xFFFF)) & 0xFFFF


def parse_guid(text, where):
    try:
        return uuid.UUID(text)
    except (ValueError, TypeError, AttributeError):
        raise ManifestError("%s: '%s' is not a GUID" % (where, text))


class Substituter:
    def __init__(self, definitions, base_dir):
        self.definitions = definitions
        self.base_dir = base_dir
        self.inputs = []

    def text(self, value, where):
        if not isinstance(value, str):
            raise ManifestError("%s: expected a string" % where)

        def replace(match):
            name = match.group(1)
            if name not in self.definitions:
                raise ManifestError("%s: ${%s} is not defined (pass -D %s=...)" % (where, name, name))
            return self.definitions[name]

        return re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", replace, value)

    def read(self, value, where):
        path = self.text(value, where)
        if not os.path.isabs(path):
            path = os.path.join(self.base_dir, path)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise ManifestError("%s: cannot read %s: %s" % (where, path, e.strerror))
        if os.path.abspath(path) not in self.inputs:
            self.inputs.append(os.path.abspath(path))
        return data


def build_section(section, subst, where):
    if not isinstance(section, dict):
        raise ManifestError("%s: a section must be an object" % where)
    kind = section.get("type")
    if kind not in SECTION_TYPES:
        raise ManifestError("%s: unknown section type '%s' (known: %s)"
                            % (where, kind, ", ".join(sorted(SECTION_TYPES))))
    where = "%s (%s)" % (where, kind)
    if kind == "USER_INTERFACE":
        body = (subst.text(section.get("text"), where) + "\0").encode("utf-16-le")
    elif kind == "VERSION":
        number = section.get("build", 0)
        if not isinstance(number, int) or not 0 <= number <= 0xFFFF:
            raise ManifestError("%s: build number must be 0..65535" % where)
        body = struct.pack("<H", number) + (subst.text(section.get("text", ""), where) + "\0").encode("utf-16-le")
    elif kind == "FREEFORM_SUBTYPE_GUID":
        subtype = parse_guid(subst.text(section.get("guid"), where), where)
        body = subtype.bytes_le + subst.read(section.get("path"), where)
    else:
        body = subst.read(section.get("path"), where)
    size = SECTION_HEADER_SIZE + len(body)
    if size > MAX_24BIT_SIZE:
        raise ManifestError("%s: section of %d bytes is too large (at most %d)" % (where, size, MAX_24BIT_SIZE))
    return struct.pack("<I", size | SECTION_TYPES[kind] << 24) + body


def build_file(entry, subst, index):
    where = "file %d" % index
    if not isinstance(entry, dict):
        raise ManifestError("%s: a file must be an object" % where)
    if "name" in entry:
        where = "file '%s'" % entry["name"]
    guid = parse_guid(subst.text(entry.get("guid"), where), where)
    kind = entry.get("type")
    if kind not in FILE_TYPES:
        raise ManifestError("%s: unknown file type '%s' (known: %s)" % (where, kind, ", ".join(sorted(FILE_TYPES))))
    sections = entry.get("sections", [])
    if not isinstance(sections, list) or not sections:
        raise ManifestError("%s: needs a list of sections" % where)

    # Sections after the first start 4-byte aligned from the file's start; the last one
    # is not padded, since the DXE core reads a file whose size runs past its last section
    # as corrupt.
    body = b""
    for number, section in enumerate(sections):
        body += b"\0" * (align_up(len(body), 4) - len(body))
        body += build_section(section, subst, "%s, section %d" % (where, number))
    size = FFS_HEADER_SIZE + len(body)
    if size > MAX_24BIT_SIZE:
        raise ManifestError("%s: %d bytes is too large for a file (at most %d)" % (where, size, MAX_24BIT_SIZE))

    header = bytearray(guid.bytes_le + struct.pack("<BBBB", 0, 0, FILE_TYPES[kind], 0)
                       + struct.pack("<I", size)[:3] + b"\0")
    # The header checksum covers the header with the file checksum and state taken as zero.
    header[16] = checksum8(header)
    header[17] = FFS_FIXED_CHECKSUM
    header[23] = FFS_STATE_VALID
    return guid, where, bytes(header) + body


def build_volume(manifest, subst):
    if not isinstance(manifest, dict):
        raise ManifestError("the manifest must be a JSON object")
    block_size = manifest.get("block_size", 4096)
    if not isinstance(block_size, int) or block_size < 512 or block_size & (block_size - 1):
        raise ManifestError("block_size must be a power of two of at least 512")
    alignment = manifest.get("alignment", 4096)
    if not isinstance(alignment, int) or alignment < 8 or alignment & (alignment - 1) or alignment > 1 << 31:
        raise ManifestError("alignment must be a power of two from 8 to 2 GiB")
    files = manifest.get("files")
    if not isinstance(files, list) or not files:
        raise ManifestError("the manifest needs a list of files")

    header_length = FV_HEADER_SIZE + 16  # one block-map entry and the terminating one
    body = b""
    seen = {}
    for index, entry in enumerate(files):
        guid, where, data = build_file(entry, subst, index)
        if guid in seen:
            raise ManifestError("%s: file GUID %s is already used by %s" % (where, guid, seen[guid]))
        seen[guid] = where
        # Files start 8-byte aligned from the volume's start; the gap reads as erased.
        offset = align_up(header_length + len(body), 8)
        body += bytes([ERASED_BYTE]) * (offset - header_length - len(body)) + data

    used = header_length + len(body)
    size = manifest.get("size")
    if size is None:
        size = align_up(used, block_size)
    elif not isinstance(size, int) or size <= 0 or size % block_size:
        raise ManifestError("size must be a positive multiple of block_size (%d)" % block_size)
    elif used > size:
        raise ManifestError("the files need %d bytes but the volume holds %d (raise \"size\")" % (used, size))

    attributes = (FVB2_READ_ENABLED_CAP | FVB2_READ_STATUS | FVB2_STICKY_WRITE | FVB2_MEMORY_MAPPED
                  | FVB2_ERASE_POLARITY | (alignment.bit_length() - 1) << FVB2_ALIGNMENT_SHIFT)
    header = bytearray(b"\0" * 16 + FFS2_FILE_SYSTEM_GUID.bytes_le
                       + struct.pack("<Q4sIHHHBB", size, b"_FVH", attributes, header_length, 0, 0, 0, 2)
                       + struct.pack("<IIII", size // block_size, block_size, 0, 0))
    struct.pack_into("<H", header, 50, checksum16(header))
    volume = bytes(header) + body
    return volume + bytes([ERASED_BYTE]) * (size - len(volume))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("manifest")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("-D", dest="definitions", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--depfile", help="write the inputs read as a Makefile dependency file")
    args = parser.parse_args(argv)

    definitions = {}
    for item in args.definitions:
        name, sep, value = item.partition("=")
        if not sep:
            parser.error("-D %s: expected NAME=VALUE" % item)
        definitions[name] = value

    try:
        try:
            with open(args.manifest, "r", encoding="utf-8") as f:
                manifest = json.load(f)
        except (OSError, ValueError) as e:
            raise ManifestError("cannot read the manifest: %s" % e)
        subst = Substituter(definitions, os.path.dirname(os.path.abspath(args.manifest)))
        volume = build_volume(manifest, subst)
    except ManifestError as e:
        print("fvbuild: %s: %s" % (args.manifest, e), file=sys.stderr)
        return 1

    temporary = args.output + ".tmp"
    with open(temporary, "wb") as f:
        f.write(volume)
    os.replace(temporary, args.output)
    if args.depfile:
        inputs = [os.path.abspath(args.manifest)] + [p for p in subst.inputs if p != os.path.abspath(args.manifest)]
        with open(args.depfile, "w") as f:
            f.write("%s: %s\n" % (args.output.replace(" ", "\\ "),
                                  " ".join(p.replace(" ", "\\ ") for p in inputs)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
