#!/usr/bin/env python3
"""Hard-disk passwords on OVMF over the board's ATA security model, on a second virtio disk.
Boot 1: the HDD security page's calls (the driver's test build) set a user password, change
it with the first as proof, clear it with the second, and set a user and a master password;
the machine resets, the driver wiping the password it held on the way (the firmware's reset
notification). Boot 2: the disk comes up locked (its file system is not there), the
POST prompt asks for its user password, three wrong ones fail, the master password unlocks
it, and the road boots the bootee from it through a bare file path that only that disk
holds; the drive is frozen before the bootee starts. No password reaches the serial
console, a variable, or the memory the operating system gets (the bootee leaves the boot
services and stays; QEMU's pmemsave dumps the guest)."""

import os
import re
import shutil
import struct
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

BOOTEE = "\\EFI\\HDD\\BOOTEE.EFI"
MEMORY = 512 * 1024 * 1024
WRONG = ["wrong1", "wrong2", "wrong3"]
USER, MASTER = "userpw", "masterpw"
# Every password the boots used; the set, changed and cleared ones come from the app.
SECRETS = ["plum4", "fig9x", USER, MASTER] + WRONG
USER_PROMPT = "Enter User password:"
MASTER_PROMPT = "Enter Master password:"
INVALID = "Invalid Password"


def file_path(name):
    text = (name + "\0").encode("utf-16-le")
    return bytes([4, 4]) + struct.pack("<H", 4 + len(text)) + text + bytes([0x7F, 0xFF, 4, 0])


class HddSecurity(unittest.TestCase):
    def test_a_locked_disk_is_unlocked_at_post_and_boots(self):
        # The firmware copies each app's file when it loads it, and that copy may outlive the
        # boot: the apps' own files must not hold the passwords, or the search below finds the
        # test and not the driver.
        for app in ("hdd_setup", "bootee"):
            with open(harness.app_path(app), "rb") as f:
                image = f.read()
            self.assertEqual([s for s in SECRETS if any(e in image for e in self.encodings(s))], [], app)
        work = tempfile.mkdtemp(prefix="hdd-security-")
        self.addCleanup(shutil.rmtree, work, True)
        disk = os.path.join(work, "locked.img")
        harness.make_fat_disk(disk, {BOOTEE: harness.app_path("bootee")})
        dump = os.path.join(work, "memory.bin")
        option = harness.load_option("Locked disk", file_path(BOOTEE), b"locked hold!")
        variables = [road.timeout(0), road.passwords_to_find(*SECRETS),
                     ("Boot2005", harness.GLOBAL_VARIABLE, 7, option), road.boot_order(0x2005)]
        machine = harness.Machine(volumes=[harness.efi_output("tests", "qemu", "boot_test.fv")], apps=["hdd_setup"],
                                  disks=[disk], variables=variables, clear_boot_options=True, road=True,
                                  reboot=True, timeout=150, vars_file=os.path.join(work, "vars.fd"),
                                  keep_dir=os.path.join(work, "machine"))
        with machine:
            machine.wait_for("APP hdd_setup: resetting")
            machine.wait_for(road.count(USER_PROMPT, 1))
            # Each wrong password is answered with "Invalid Password" until Enter (the third's
            # after the user tries have ended); the prompt's label stays on screen between them.
            for attempt, wrong in enumerate(WRONG, 1):
                time.sleep(0.5)
                self.type(machine, wrong)
                machine.wait_for(road.count(INVALID, attempt))
                time.sleep(0.5)
                machine.send_key("ret")
            machine.wait_for(MASTER_PROMPT)
            self.type(machine, MASTER)
            serial = machine.wait_for("OS: holding")
            machine.qmp.command("pmemsave", val=0, size=MEMORY, filename=dump)
        serial = machine.serial()

        # Boot 1: the page's calls.
        for what in ("a user password is set", "the user password is changed with the current one as proof",
                     "the user password is cleared with the current one as proof",
                     "a user and a master password are set"):
            self.assertIn("APP hdd_setup: ok " + what, serial)
        self.assertNotIn("APP hdd_setup: FAIL", serial)
        # The hook's command reached the secured test disk alone, through the ATA device list.
        first = serial[:serial.index("APP hdd_setup: resetting")]
        self.assertEqual(len(re.findall(r"ATA device list: .* software settings preservation off", first)), 1, serial)
        # Boot 2: locked at start, unlocked by the master password, frozen, then booted.
        second = serial.index("APP hdd_setup: resetting")
        # A reset keeps the memory: the password held since the set was wiped on the way.
        self.assertIn("hdd security: drive passwords wiped before the reset", serial[second:serial.index(USER_PROMPT)])
        self.assertIn("locked", serial[second:serial.index(USER_PROMPT)])
        self.assertEqual(serial.count(INVALID), 3, serial)
        frozen = serial.index("frozen", second)
        started = serial.index("APP bootee: started with options locked hold!")
        self.assertLess(frozen, started, serial)
        self.assertNotIn("Invalid Password. HDD is Locked", serial)
        self.assertIn("APP hdd_setup: ok the test disk was unlocked at POST", serial)
        self.assertIn(road.NO_PASSWORD_IN_VARIABLES, serial)
        lowered = serial.lower()
        for secret in SECRETS:
            self.assertNotIn(secret, lowered)
        with open(dump, "rb") as f:
            memory = f.read()
        self.assertEqual(len(memory), MEMORY)
        # The test's own list of the words (the volatile variable the bootee searches by) is
        # the one place they may be.
        words = road.passwords_to_find(*SECRETS)[3]
        lists, at = [], memory.find(words)
        while at >= 0:
            lists.append((at, at + len(words)))
            at = memory.find(words, at + 1)
        found = {}
        for secret in SECRETS:
            for encoded in self.encodings(secret):
                places = [hex(at) for at in self.places(memory, encoded, lists)]
                if places:
                    found.setdefault(secret, []).extend(places)
        self.assertEqual(found, {})

    @staticmethod
    def encodings(secret):
        return {text.encode(code) for text in (secret, secret.upper()) for code in ("ascii", "utf-16-le")}

    @staticmethod
    def places(memory, data, outside):
        found, at = [], memory.find(data)
        while at >= 0:
            if not any(start <= at < end for start, end in outside):
                found.append(at)
            at = memory.find(data, at + 1)
        return found

    @staticmethod
    def type(machine, text):
        for character in text:
            machine.send_key(character)
            time.sleep(0.15)
        machine.send_key("ret")


if __name__ == "__main__":
    unittest.main()
