#!/usr/bin/env python3
"""Packs the board's GUI pictures into the package its picture service serves.

Manifest (JSON):
  { "pictures": [
      { "source": "cc5840d2-d8ea-459e-baf4-349ac710ebbe", "id": 2560, "path": "arrow.png" },
      { "source": "...", "id": 2400, "type": 28, "index": 15, "path": "rose.png" } ] }

An entry with a "type" is served by the indexed member (by source, type and index), one
without by the plain member (by source and id). Relative paths are taken from the
manifest's folder.

Package (little-endian): "GPKG", version 1, entry count, 4 reserved bytes; then per entry
the source GUID (EFI byte order), UINT16 id, UINT16 reserved, UINT32 type, UINT32 index,
UINT32 offset and UINT32 size of its data from the package's start; then the data.
"""

import argparse
import json
import os
import struct
import sys
import uuid

HEADER = struct.Struct("<4sIII")
ENTRY = struct.Struct("<16sHHIIII")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("manifest")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--depfile")
    args = parser.parse_args()
    with open(args.manifest) as f:
        pictures = json.load(f)["pictures"]
    base = os.path.dirname(os.path.abspath(args.manifest))
    seen = set()
    entries, blobs, paths = [], [], []
    offset = HEADER.size + ENTRY.size * len(pictures)
    for picture in pictures:
        source = uuid.UUID(picture["source"])
        kind = picture.get("type", 0)
        key = (source, kind, picture.get("index", 0) if kind else picture["id"])
        if key in seen:
            sys.exit("picture-package: %s id %s listed twice" % (source, picture["id"]))
        seen.add(key)
        path = os.path.join(base, picture["path"])
        with open(path, "rb") as f:
            data = f.read()
        paths.append(path)
        entries.append(ENTRY.pack(source.bytes_le, picture["id"], 0, kind, picture.get("index", 0), offset, len(data)))
        blobs.append(data)
        offset += len(data)
    with open(args.output, "wb") as f:
        f.write(HEADER.pack(b"GPKG", 1, len(entries), 0))
        f.write(b"".join(entries))
        f.write(b"".join(blobs))
    if args.depfile:
        with open(args.depfile, "w") as f:
            f.write("%s: %s\n" % (args.output, " ".join(paths)))


if __name__ == "__main__":
    main()
