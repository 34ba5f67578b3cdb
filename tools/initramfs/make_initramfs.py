#!/usr/bin/env python3
"""Writes the guest's initramfs: a gzip-compressed cpio archive (the kernel's "newc" format)
holding a static busybox as /bin/busybox, the init script as /init and the few folders and
device nodes the init needs before it mounts anything.

    make_initramfs.py --busybox third_party/linux-guest/busybox --output initrd.img [--init FILE]
                      [--module efivarfs.ko]...

Each module goes to /lib/modules/NAME, where the init loads it.

The archive is written here rather than by cpio(1) so that it needs no root for the device
node and comes out the same, byte for byte, for the same inputs (fixed times and owners).
"""

import argparse
import gzip
import os
import stat
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TRAILER = "TRAILER!!!"


def entry(name, mode, data=b"", rdev=(0, 0), ino=0):
    """One newc record: the 110-byte ASCII header, the name, the data, each padded to 4."""
    encoded = name.encode() + b"\0"
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0]
    header = b"070701" + b"".join(b"%08X" % value for value in fields)
    record = header + encoded
    record += bytes(-len(record) % 4) + data
    return record + bytes(-len(record) % 4)


def archive(busybox, init, modules=()):
    records = []
    for i, folder in enumerate(["bin", "dev", "proc", "sys", "lib", "lib/modules"]):
        records.append(entry(folder, stat.S_IFDIR | 0o755, ino=i + 1))
    # The kernel opens /dev/console for the init's standard streams before anything is mounted.
    records.append(entry("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1), ino=10))
    records.append(entry("bin/busybox", stat.S_IFREG | 0o755, busybox, ino=11))
    records.append(entry("init", stat.S_IFREG | 0o755, init, ino=12))
    for i, (name, data) in enumerate(modules):
        records.append(entry("lib/modules/" + name, stat.S_IFREG | 0o644, data, ino=20 + i))
    records.append(entry(TRAILER, 0))
    return b"".join(records)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--busybox", required=True, help="a statically linked busybox")
    parser.add_argument("--init", default=os.path.join(HERE, "init"), help="the init script (default: ours)")
    parser.add_argument("--output", required=True)
    parser.add_argument("--module", action="append", default=[], help="a kernel module for /lib/modules")
    args = parser.parse_args(argv)
    with open(args.busybox, "rb") as f:
        busybox = f.read()
    if busybox[:4] != b"\x7fELF":
        sys.exit("make_initramfs: %s is not an ELF program" % args.busybox)
    with open(args.init, "rb") as f:
        init = f.read()
    modules = []
    for path in args.module:
        with open(path, "rb") as f:
            modules.append((os.path.basename(path), f.read()))
    data = archive(busybox, init, modules)
    with open(args.output, "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))


if __name__ == "__main__":
    main(sys.argv[1:])
