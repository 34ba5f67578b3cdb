#!/usr/bin/env python3
"""Boot options on OVMF (apps/boot_scenarios, scenario gpt): the setup driver's test build,
loaded from its firmware volume, enumerates Boot#### options written to real NVRAM and
boots the bootee app from a GPT/FAT disk through a short-form hard-drive path: BootNext
once (then deleted), then BootOrder past a lying FilePathListLength, a missing option and
an option whose file is missing. The bootee checks that ready-to-boot came first."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402


def lying_option():
    """Boot2001: the bootee's path on the GPT disk, with a FilePathListLength 60 bytes
    longer than the path (and than what follows it in the variable)."""
    import struct
    path = harness.gpt_file_path("\\EFI\\TEST\\BOOTEE.EFI")
    option = bytearray(harness.load_option("Lying length", path, b"broken"))
    struct.pack_into("<H", option, 4, len(path) + 60)
    return bytes(option)


def boot_test_volume():
    return harness.efi_output("tests", "qemu", "boot_test.fv")


class BootOptions(unittest.TestCase):
    def test_boot_next_then_boot_order_past_broken_options(self):
        with tempfile.TemporaryDirectory() as work:
            gpt = os.path.join(work, "gpt.img")
            harness.make_gpt_disk(gpt, {"\\EFI\\TEST\\BOOTEE.EFI": harness.app_path("bootee")})
            variables = os.path.join(work, "vars.fd")
            harness.seed_variables(variables, [("Boot2001", harness.GLOBAL_VARIABLE, 7, lying_option())])
            result = harness.boot(volumes=[boot_test_volume()], apps=["boot_gpt"], disks=[gpt], vars_file=variables,
                                  timeout=240)
        result.expect(harness.DONE, "APP boot_gpt: ok BootOrder rebuilt without the lying and the missing option",
                      "BOOTTEST: BootNext Boot2004 returned Success", "APP boot_gpt: ok BootNext deleted",
                      "BOOTTEST: BootOrder Boot2002 returned Not Found",
                      "BOOTTEST: BootOrder Boot2003 returned Success",
                      "APP boot_gpt: ok ready-to-boot signalled once per launch")
        starts = re.findall(r"APP bootee: started with options (\w+)", result.serial)
        self.assertEqual(starts, ["bootnext", "order"], result.serial)
        self.assertEqual(result.serial.count("APP bootee: ok ready-to-boot signalled before the start"), 2, result.serial)
        self.assertEqual(result.app_status("boot_gpt"), 0, result.serial)


if __name__ == "__main__":
    unittest.main()
