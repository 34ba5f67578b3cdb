"""Checks of the QEMU harness that need no machine: the variable store image read back by
vendor, on a small store of the firmware's authenticated-variable layout; and the process's
temporary folder, removed however a test process ends."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import scratch  # noqa: E402

BOARD = "4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939"
PLATFORM = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
ADDED, REPLACED = 0x3F, 0x3C


def store_image(records):
    """A store whose header is 0x48 bytes long, then the records (name, GUID, state, data)."""
    header_length = 0x48
    image = bytearray(header_length + 28)
    struct.pack_into("<H", image, 0x30, header_length)
    for name, guid, state, data in records:
        encoded = (name + "\0").encode("utf-16-le")
        record = bytearray(60)
        struct.pack_into("<HBBI", record, 0, 0x55AA, state, 0, 7)
        struct.pack_into("<II", record, 36, len(encoded), len(data))
        record[44:60] = uuid.UUID(guid).bytes_le
        record += encoded + data
        record += b"\0" * (-len(record) % 4)
        image += record
    return bytes(image + b"\xff" * 4)


class LiveVariables(unittest.TestCase):
    def test_a_name_two_vendors_use_is_read_by_its_vendor_only(self):
        image = store_image([
            ("Setup", BOARD, REPLACED, b"\x09"),          # an older copy of the board's
            ("Setup", BOARD, ADDED, b"\x01\x02"),
            ("Setup", PLATFORM, ADDED, b"\0" * 450 + b"pw"),
            ("Timeout", GLOBAL, ADDED, b"\x05\x00"),
        ])
        cases = [
            (BOARD, "Setup", b"\x01\x02"),
            (PLATFORM, "Setup", b"\0" * 450 + b"pw"),
            (GLOBAL, "Timeout", b"\x05\x00"),
            (GLOBAL, "Setup", None),
        ]
        for guid, name, data in cases:
            with self.subTest(guid=guid, name=name):
                self.assertEqual(harness.live_variable(image, name, guid), data)
        by_name = harness.live_variables(image)
        self.assertNotIn("Setup", by_name, "a look-up by name alone must not pick one vendor's")
        self.assertEqual(by_name["Timeout"], b"\x05\x00")
        self.assertEqual([name for name, _, _ in harness.live_variable_records(image, BOARD.lower())], ["Setup"])
        self.assertEqual(harness.secrets_found(["pw"], "", image), ["Setup holds b'pw'"])


# A test process: it makes a folder and a file as the cases do, prints its own folder, then
# ends as told while a `with` block is open.
CHILD = """
import os, signal, sys, tempfile, time
sys.path.insert(0, %r)
import harness
folder = tempfile.mkdtemp(prefix="case-")
open(os.path.join(folder, "screen.ppm"), "w").close()
print(tempfile.gettempdir(), flush=True)
with tempfile.TemporaryDirectory():
    how = sys.argv[1]
    if how == "fails":
        raise AssertionError("a failing test")
    if how in ("sigterm", "sigkill"):
        os.kill(os.getpid(), signal.SIGTERM if how == "sigterm" else signal.SIGKILL)
    time.sleep(30)
""" % HERE


class ScratchFolder(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="scratch-test-")
        self.addCleanup(setattr, scratch, "YOUNGEST_SWEPT_SECONDS", scratch.YOUNGEST_SWEPT_SECONDS)

    def start(self, how):
        child = subprocess.Popen([sys.executable, "-c", CHILD, how], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, TMPDIR=self.base))
        self.addCleanup(child.kill)
        self.addCleanup(child.stdout.close)
        return child, child.stdout.readline().strip()

    def test_a_process_leaves_nothing_however_it_ends_and_a_killed_ones_folder_goes_next_time(self):
        for how in ("fails", "sigterm"):
            with self.subTest(how=how):
                child, folder = self.start(how)
                child.wait(30)
                self.assertTrue(folder.startswith(self.base), folder)
                self.assertFalse(os.path.exists(folder), how)
        killed, killed_folder = self.start("sigkill")
        self.assertEqual(killed.wait(30), -signal.SIGKILL)
        running, running_folder = self.start("runs")
        scratch.YOUNGEST_SWEPT_SECONDS = 0
        scratch.sweep(self.base)
        self.assertFalse(os.path.exists(killed_folder), "a killed process's folder is swept")
        self.assertTrue(os.path.exists(running_folder), "a running process keeps its folder")
        running.kill()
        running.wait(30)


if __name__ == "__main__":
    unittest.main()
