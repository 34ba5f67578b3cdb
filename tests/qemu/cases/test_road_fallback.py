#!/usr/bin/env python3
"""When nothing in "BootOrder" boots, the road looks for the default boot file
\\EFI\\BOOT\\BOOTX64.EFI on removable media first: a QEMU usb-storage stick holding the demo
OS boots. On the way, OVMF's own front page, an application option that stays active in
"BootOrder" (the launcher keeps application options active), is passed over and never
started; the test's own option returns first, as a failed boot would."""

import os
import re
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402

KEPT = re.compile(r"LAUNCHER: kept active \(application\): Boot([0-9A-F]{4})")
STARTING = re.compile(r"LAUNCHER: boot manager starting ([^\n]*)")


class RoadFallback(unittest.TestCase):
    def test_a_removable_disk_boots_when_nothing_else_does(self):
        with tempfile.TemporaryDirectory() as work:
            stick = os.path.join(work, "stick.img")
            harness.make_fat_disk(stick, {"\\EFI\\BOOT\\BOOTX64.EFI": harness.app_path("demo_os")})
            # The bootee on the launcher's disk, as the one option the launcher writes.
            cfg = ["boot-option 2003 %s Bootee | order" % road.BOOTEE, "boot-order 2003", "connect-all",
                   "other-boot-options off"]
            with harness.Machine(files={road.BOOTEE: harness.app_path("bootee")}, usb_disks=[stick],
                                 variables=[road.timeout(0)], road=True, cfg=cfg, timeout=120,
                                 vars_file=os.path.join(work, "vars.fd")) as machine:
                result = machine.wait_exit()
        serial = result.serial
        self.assertFalse(result.timed_out, serial)
        bootee = "LAUNCHER: boot manager starting Boot2003 Bootee"
        self.assertIn(bootee, serial)
        self.assertIn("DEMO OS: started by our boot manager", serial)
        self.assertLess(serial.index(bootee), serial.index("DEMO OS: started"), serial)
        # OVMF's front page was in the order, active, and was never started.
        kept = KEPT.findall(serial)
        self.assertTrue(kept, serial)
        started = STARTING.findall(serial)
        for number in kept:
            self.assertFalse([line for line in started if line.startswith("Boot" + number)], serial)


if __name__ == "__main__":
    unittest.main()
