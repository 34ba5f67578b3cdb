#!/usr/bin/env python3
"""The boot manager's load options in their short forms on OVMF: "DriverOrder"'s active
Driver#### options are loaded and started before the boot, with their optional data, an
inactive one is left alone, and one with LOAD_OPTION_FORCE_RECONNECT reconnects every
controller (the disk the boot option names still boots afterwards); a Boot#### whose path is
a bare file path (UEFI's short form: no device) is found on the launcher's disk and boots."""

import os
import struct
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

DRIVER = "\\EFI\\TEST\\OPTDRV.EFI"
LOAD_OPTION_FORCE_RECONNECT = 2
STARTED = "APP option_driver: started with options "


def file_path(name):
    """A device path of one file-path node and the end node: the short form."""
    text = (name + "\0").encode("utf-16-le")
    return bytes([4, 4]) + struct.pack("<H", 4 + len(text)) + text + bytes([0x7F, 0xFF, 4, 0])


def variable(name, data):
    return "variable %s global 7 %s" % (name, data.hex())


class RoadLoadOptions(unittest.TestCase):
    def test_driver_options_load_and_a_bare_file_path_boots(self):
        cfg = [
            variable("Driver0001", harness.load_option("Option driver", file_path(DRIVER), b"first",
                                                       harness.LOAD_OPTION_ACTIVE | LOAD_OPTION_FORCE_RECONNECT)),
            variable("Driver0002", harness.load_option("Inactive driver", file_path(DRIVER), b"inactive", 0)),
            variable("Driver0003", harness.load_option("Second driver", file_path(DRIVER), b"second")),
            variable("DriverOrder", harness.numbers(2, 3, 1)),
            variable("Boot2004", harness.load_option("Bootee short", file_path(road.BOOTEE), b"short!")),
            "boot-order 2004",
        ]
        files = {road.BOOTEE: harness.app_path("bootee"), DRIVER: harness.app_path("option_driver")}
        with harness.Machine(files=files, variables=[road.timeout(0)], road=True, cfg=cfg, timeout=120) as machine:
            result = machine.wait_exit()
        serial = result.serial
        self.assertFalse(result.timed_out, serial)
        second, first = STARTED + "second", STARTED + "first"
        booted = "APP bootee: started with options short!"
        for line in (second, first, booted):
            self.assertIn(line, serial)
        self.assertLess(serial.index(second), serial.index(first), serial)
        self.assertLess(serial.index(first), serial.index(booted), serial)
        self.assertNotIn(STARTED + "inactive", serial)
        self.assertEqual(serial.count(STARTED), 2, serial)


if __name__ == "__main__":
    unittest.main()
