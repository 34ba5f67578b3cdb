"""Checks of the QEMU harness's readers that need no machine: the variable store image read
back by vendor, on a small store of the firmware's authenticated-variable layout."""
import os
import struct
import sys
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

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


if __name__ == "__main__":
    unittest.main()
