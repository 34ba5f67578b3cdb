#!/usr/bin/env python3
"""embed_bytes.py OUT.h FILE NAME [FILE NAME ...]: each file as a static UINT8 array."""
import sys

out = ["// Made by the build from the demo board's defaults images.", "#pragma once", '#include "uefi/base.h"']
for path, name in zip(sys.argv[2::2], sys.argv[3::2]):
    with open(path, "rb") as f:
        data = f.read()
    out.append("static const UINT8 %s[%d] = {%s};" % (name, len(data), ",".join(str(b) for b in data)))
with open(sys.argv[1], "w") as f:
    f.write("\n".join(out) + "\n")
