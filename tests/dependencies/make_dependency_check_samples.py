#!/usr/bin/env python3
"""Writes dependency_check_samples.h: the small inputs of the dependency checks.

Run once from this folder:  python3 make_dependency_check_samples.py > dependency_check_samples.h
Only Python's own zlib and lzma modules make the bytes; the PNG is written by hand here so
its pixels follow a formula the check can recompute.
"""
import lzma
import struct
import zlib

TEXT = b"".join(b"Setup driver dependency check, line %02d: zlib, libpng, FreeType, LZMA.\n" % i
                for i in range(8))

PNG_SIZE = 16


def png_pixel(x, y):
    return (x * 16, y * 16, (x ^ y) * 8, 255 - x * y)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def make_png():
    """16x16 RGBA, 8 bits; the rows cycle through all five filter types."""
    bpp = 4
    raw = []
    for y in range(PNG_SIZE):
        raw.append(bytes(v for x in range(PNG_SIZE) for v in png_pixel(x, y)))
    data = bytearray()
    for y, row in enumerate(raw):
        kind = y % 5
        prior = raw[y - 1] if y else bytes(len(row))
        out = bytearray()
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((v - predictor) & 0xFF)
        data += bytes([kind]) + out

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", PNG_SIZE, PNG_SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(data), 9)) + chunk(b"IEND", b"")


def make_lzma():
    """The .lzma ("alone") format; its encoder leaves the size unknown, and the resources the
    system reads carry it, so the real size goes into bytes 5 to 12."""
    stream = bytearray(lzma.compress(TEXT, format=lzma.FORMAT_ALONE, preset=6))
    stream[5:13] = struct.pack("<Q", len(TEXT))
    return bytes(stream)


def array(name, data):
    lines = ["constexpr UINT8 %s[%d] = {" % (name, len(data))]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    print("// Made by make_dependency_check_samples.py in this folder; do not edit.")
    print("#pragma once\n")
    print('#include "uefi/base.h"\n')
    print("constexpr char kDependencyCheckText[] =")
    for line in TEXT.decode().splitlines(keepends=True):
        print('    "%s"' % line.replace("\n", "\\n"))
    print(";")
    print("constexpr UINT32 kDependencyCheckTextCrc32 = 0x%08x;" % zlib.crc32(TEXT))
    print("constexpr UINT32 kDependencyCheckTextAdler32 = 0x%08x;\n" % zlib.adler32(TEXT))
    print("// zlib stream of the text.")
    print(array("kZlibSample", zlib.compress(TEXT, 9)) + "\n")
    print("// LZMA resource of the text: 5 bytes of properties, the 64-bit size, the data.")
    print(array("kLzmaSample", make_lzma()) + "\n")
    print("// 16x16 RGBA PNG, pixel (x, y) = (16x, 16y, 8(x xor y), 255 - xy); rows use filters 0..4.")
    print("constexpr UINT32 kPngSampleSize = %d;" % PNG_SIZE)
    print(array("kPngSample", make_png()))


main()
