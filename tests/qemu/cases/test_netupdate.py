#!/usr/bin/env python3
"""The online update client on OVMF's network stack against real servers (apps/netupdate):
DHCP from dnsmasq, names from dnsmasq (one through a CNAME) and forged replies from a forger
that must all be refused, the update index and archives from nginx (Info-ZIP's zip with
extra fields, Python's zipfile stored), a gzip-labelled response and an archive whose sizes
lie refused, and the inflated member copied to a USB stick, byte for byte.

SETUP_NET_ARCHIVE_MIB sets the member's size (default 1; the speed figure uses 16)."""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import update_servers  # noqa: E402

MEMBER = "X570A.ROM"


def make_member(size):
    # Firmware-like: runs of structure between stretches of noise, so it deflates a little.
    rng = random.Random(1)
    chunks = []
    while sum(map(len, chunks)) < size:
        chunks.append(b"BIOS%08d" % len(chunks) * 4)
        chunks.append(rng.randbytes(4096))
    return b"".join(chunks)[:size]


def make_site(root, member):
    os.makedirs(os.path.join(root, "pub", "idx"))
    os.makedirs(os.path.join(root, "pub", "fw", "src"))
    os.makedirs(os.path.join(root, "forced"))
    source = os.path.join(root, "pub", "fw", "src", MEMBER)
    with open(source, "wb") as f:
        f.write(member)
    # Info-ZIP's zip: deflated, with its extra fields, the member in a folder of its own.
    subprocess.run(["zip", "-q", "-6", os.path.join(root, "pub", "fw", "board.zip"), "src/" + MEMBER],
                   cwd=os.path.join(root, "pub", "fw"), check=True)
    with zipfile.ZipFile(os.path.join(root, "pub", "stored.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr(MEMBER, member[: len(member) // 2])
    archive = open(os.path.join(root, "pub", "fw", "board.zip"), "rb").read()
    shutil.copy(os.path.join(root, "pub", "fw", "board.zip"), os.path.join(root, "forced", "board.zip"))
    liar = bytearray(archive)
    liar[18:22] = (len(archive) + 1000).to_bytes(4, "little")  # more compressed data than came
    open(os.path.join(root, "pub", "liar.zip"), "wb").write(liar)
    with open(os.path.join(root, "pub", "idx", "board.idx"), "wb") as f:
        f.write(b"<version> 0601\r\n<release-date> 1/2/2025\r\n<path>/pub/old/OLD.zip\r\n"
                b"<version> 0602\r\n<release-date> 3/4/2026\r\n<path>/pub/fw/board.zip\r\n"
                b"<version> 0600\r\n<release-date> 5/6/2024\r\n<path>/pub/older/OLDER.zip\r\n")


class NetUpdate(unittest.TestCase):
    def test_client_against_dnsmasq_and_nginx(self):
        reason = update_servers.namespace_unavailable()
        if reason:
            self.skipTest("cannot make a network namespace here: " + reason)
        size = int(float(os.environ.get("SETUP_NET_ARCHIVE_MIB", "1")) * 1024 * 1024)
        member = make_member(size)
        folder = tempfile.mkdtemp(prefix="netupdate-test-")
        try:
            site = os.path.join(folder, "site")
            make_site(site, member)
            # The stick already holds a longer file of the name the copy writes.
            old = os.path.join(folder, "old.rom")
            open(old, "wb").write(b"\xEE" * (size + 300000))
            stick = os.path.join(folder, "stick.img")
            harness.make_fat_disk(stick, {"\\" + MEMBER: old})
            with update_servers.UpdateNetwork(site) as net:
                result = harness.boot(apps=["netupdate"], usb_disks=[stick],
                                      network=net.qemu_network, timeout=600)
                logs = net.logs()
            serial = result.serial
            result.expect(harness.DONE, "APP net: ok DHCP bound", "APP net: ok forged replies refused",
                          "APP net: ok CNAME resolved", "APP net: ok index fetched",
                          "APP net: ok archive downloaded and inflated", "APP net: ok copied to the USB stick",
                          "APP net: ok compressed response refused",
                          "APP net: ok archive whose sizes lie refused")
            self.assertEqual(result.app_status("netupdate"), 0, serial)
            self.assertIn("address 10.0.2.15 mask 255.255.255.0 router 10.0.2.2", serial)
            self.assertIn("DHCPACK(tap0) 10.0.2.15", logs)
            self.assertIn("resolved update.test 10.0.2.2", serial)
            self.assertIn("resolved mirror.test 10.0.2.2", serial)
            self.assertRegex(serial, r"forged lookup status .* address 0\.0\.0\.0")
            self.assertIn("index groups 3 newest 602 date 1/2/2025 path /pub/fw name board.zip", serial)
            crc = "%08x" % (zlib.crc32(member) & 0xFFFFFFFF)
            download = re.search(r"download /pub/fw/board.zip status Success archive (\d+) bytes image (\d+) bytes "
                                 r"crc ([0-9a-f]+) in (\d+) ms", serial)
            self.assertIsNotNone(download, serial)
            self.assertEqual((int(download.group(2)), download.group(3)), (len(member), crc))
            half = member[: len(member) // 2]
            self.assertIn("stored archive status Success image %d bytes crc %08x" %
                          (len(half), zlib.crc32(half) & 0xFFFFFFFF), serial)
            self.assertIn("compressed response status Unsupported", serial)
            self.assertIn("missing file status", serial)
            copied = os.path.join(folder, "copied.rom")
            subprocess.run(["mcopy", "-n", "-i", stick, "::" + MEMBER, copied], check=True)
            self.assertEqual(open(copied, "rb").read(), member, "the stick's copy differs from the original")
            print("netupdate: %d-byte archive, %d-byte member: Download_File to the inflated file in %s ms"
                  % (int(download.group(1)), len(member), download.group(4)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
