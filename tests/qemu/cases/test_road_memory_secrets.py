#!/usr/bin/env python3
"""What the operating system finds in memory after a password was typed. The record holds
the user password as earlier firmware left it (upper-cased text: typing it seals it one-way at
once, so every copy of the record is rewritten) and the administrator password sealed; the
user password is typed at the boot prompt, the bootee leaves the boot services as an
operating system's loader does and stays, and the guest's whole memory is dumped (QEMU's
pmemsave). Outside the firmware's own images of its variable store (which hold the record,
as NVRAM does, and deleted records until the store is reclaimed), the dump holds neither the
machine's salt, nor either sealed slot, nor the old form, nor the typed text, in ASCII or
UCS-2, in either case. The salt is random: a counting pattern is in the firmware's own test
vectors."""

import os
import shutil
import struct
import uuid
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

USER, ADMINISTRATOR = "kiwi7", "mango3"
MEMORY = 512 * 1024 * 1024
SALT = os.urandom(32)
VARIABLE_STORE = uuid.UUID("AAF32C78-947B-439A-A180-2E144EC37792").bytes_le


def variable_store_images(memory):
    """[(start, end)] of the whole variable stores in memory (a header with the store's GUID,
    its size, formatted and healthy)."""
    images = []
    at = memory.find(VARIABLE_STORE)
    while at >= 0:
        size, state_format = struct.unpack_from("<IH", memory, at + 16)
        if state_format == 0xFE5A and 0 < size <= 0x100000:
            images.append((at, at + size))
        at = memory.find(VARIABLE_STORE, at + 1)
    return images


def places(memory, data, outside):
    """Offsets of `data` in `memory` that lie in none of the `outside` ranges."""
    found, at = [], memory.find(data)
    while at >= 0:
        if not any(start <= at < end for start, end in outside):
            found.append(at)
        at = memory.find(data, at + 1)
    return found


class RoadMemorySecrets(unittest.TestCase):
    def test_no_secret_is_left_in_the_memory_the_operating_system_gets(self):
        work = tempfile.mkdtemp(prefix="memory-secrets-")
        self.addCleanup(shutil.rmtree, work, True)
        dump = os.environ.get("SECRETS_DUMP") or os.path.join(work, "memory.bin")
        variables = [road.timeout(2), *road.boot_option(0x2003, "hold!"), road.boot_order(0x2003),
                     ("PasswordSalt", harness.PASSWORD_SALT_GUID, 3, SALT),
                     ("VXAKVLSetup", harness.PASSWORD_VARIABLE_GUID, 7,
                      harness.password_record(USER, ADMINISTRATOR, salt=SALT, sealed=["administrator"]))]
        with road.Road(variables) as run:
            run.wait_for(road.PROMPT)
            run.keys([0.5])
            run.type(USER)
            run.wait_for("OS: holding")
            run.machine.qmp.command("pmemsave", val=0, size=MEMORY, filename=dump)
            result = run.finish()
        self.assertIn("APP bootee: SystemAccess 1", result.serial)
        with open(dump, "rb") as f:
            memory = f.read()
        self.assertEqual(len(memory), MEMORY)
        secrets = {
            "salt": SALT,
            "user slot": harness.sealed_slot(USER, SALT),
            "administrator slot": harness.sealed_slot(ADMINISTRATOR, SALT),
        }
        for text in (USER, USER.upper()):
            secrets["typed text " + text] = text.encode("ascii")
            secrets["typed text " + text + " (UCS-2)"] = text.encode("utf-16-le")
        stores = variable_store_images(memory)
        self.assertTrue(stores, "no variable store image found")
        found = {name: [hex(at) for at in places(memory, data, stores)] for name, data in secrets.items()}
        self.assertEqual({name: at for name, at in found.items() if at}, {})


if __name__ == "__main__":
    unittest.main()
