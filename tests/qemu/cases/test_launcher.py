#!/usr/bin/env python3
"""The launcher on OVMF: our driver is dispatched from its firmware volume, its entry
succeeds and its start-up self-check passes, test apps run, keys reach the firmware and the screen can be saved; a driver
whose entry fails is reported as such."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

REPO = harness.REPO




class Launcher(unittest.TestCase):
    maxDiff = None

    def test_driver_loads_from_the_volume_and_apps_run(self):
        with tempfile.TemporaryDirectory() as work:
            screen = os.path.join(work, "screen.png")
            with harness.Machine(apps=["hello"], cfg=["wait-key"], timeout=120) as vm:
                vm.wait_for("LAUNCHER: press a key to power off")
                vm.screendump(screen)
                vm.send_key("ret")
                result = vm.wait_exit()
            with open(screen, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        result.expect(harness.DRIVER_LOADED, "LAUNCHER: volume \\setup.fv processed: 0x0", harness.DONE)
        self.assertEqual(result.app_status("hello"), 0)
        self.assertIn("APP hello: ok pool allocation", result.serial)
        self.assertEqual(result.exit_code, 0)

    def test_failed_driver_entry_is_reported(self):
        failing = harness.app_path("failing_driver")
        with tempfile.TemporaryDirectory() as work:
            manifest = os.path.join(work, "failing.fv.json")
            with open(manifest, "w") as f:
                # A 64 KiB alignment also shows the launcher places a volume as its header asks.
                json.dump({"alignment": 65536, "files": [{"guid": harness.driver_file_guid(), "type": "DRIVER", "sections": [
                    {"type": "PE32", "path": failing}, {"type": "USER_INTERFACE", "text": "SetupDriver"}]}]}, f)
            volume = os.path.join(work, "failing.fv")
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "fv", "fvbuild.py"), manifest, "-o", volume],
                           check=True)
            result = harness.boot(volumes=[volume], timeout=120)
        self.assertIn("LAUNCHER: volume \\setup.fv processed: 0x0", result.serial, result.serial)
        self.assertIn("LAUNCHER: driver entry failed", result.serial, result.serial)
        self.assertNotIn(harness.DRIVER_LOADED, result.serial)
        self.assertIn(harness.DONE, result.serial)


if __name__ == "__main__":
    unittest.main()
