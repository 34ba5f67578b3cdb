#!/usr/bin/env python3
"""Checks of the IFR builder and the setup-data builder: the demo board builds and every
control record points at an opcode of its kind; bad descriptions and packages are refused
with a message, never built into an image."""

import json
import os
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "ifr_builder"))
sys.path.insert(0, os.path.join(ROOT, "tools", "setup_data_builder"))
import ifr_build  # noqa: E402
import setup_data_build  # noqa: E402

BOARD = os.path.join(ROOT, "platform", "board", "setup_data")
OPCODE_OF_TYPE = {1: 0x0F, 3: 0x03, 6: 0x05, 8: 0x02, 10: 0x06, 11: 0x07, 13: 0x08, 27: 0x0C}


def load(name):
    with open(os.path.join(BOARD, name)) as f:
        return json.load(f)


class Builders(unittest.TestCase):
    def setUp(self):
        self.forms = load("forms.json")
        self.variables = load("variables.json")

    def build(self):
        _, package = ifr_build.build(self.forms)
        return package, setup_data_build.build_image(package, self.variables)[0]

    def test_controls_point_at_their_opcodes(self):
        package, image = self.build()
        page_table, control_block = struct.unpack_from("<II", image, 0x2C)
        count = struct.unpack_from("<I", image, page_table)[0]
        seen = 0
        for page in range(1, count):
            offset = struct.unpack_from("<I", image, page_table + 4 + 4 * page)[0]
            controls = struct.unpack_from("<I", image, offset + 28)[0]
            for c in range(controls):
                control = control_block + struct.unpack_from("<I", image, offset + 32 + 4 * c)[0]
                control_type = struct.unpack_from("<H", image, control + 20)[0]
                opcode = struct.unpack_from("<Q", image, control + 40)[0]
                self.assertEqual(package[opcode], OPCODE_OF_TYPE[control_type], (page, c))
                seen += 1
        self.assertGreater(seen, 20)
        self.assertEqual(struct.unpack_from("<I", image, 0x24)[0], len(image))

    def test_the_image_records_the_packages_length_class_and_subclass(self):
        # What the intake compares before it binds the image's pages to the published form
        # set, read from the package itself: its length, GUID, class and subclass. A class or
        # subclass the description gives becomes the form set's GUID opcodes.
        for klass, subclass in ((1, 0), (3, 7), (None, None)):
            forms = json.loads(json.dumps(self.forms))
            for key, value in (("class", klass), ("subclass", subclass)):
                forms["formset"].pop(key, None)
                if value is not None:
                    forms["formset"][key] = value
            _, package = ifr_build.build(forms)
            image = setup_data_build.build_image(package, self.variables)[0]
            forms_length, _, formset_table = struct.unpack_from("<III", image, 0x38)
            self.assertEqual(struct.unpack_from("<I", image, forms_length)[0], len(package))
            first, second = struct.unpack_from("<II", image, formset_table + 4)
            record = image[formset_table + second:formset_table + second + 20]
            self.assertEqual(record[:16], package[6:22])
            self.assertEqual(struct.unpack_from("<HH", record, 16), (klass or 0, subclass or 0), (klass, subclass))
            self.assertEqual(package[5] & 0x7F, 23 + 16 * len(forms["formset"].get("class_guids", [])))

    def test_defaults_stores_hold_both_default_sets(self):
        _, package = ifr_build.build(self.forms)
        _, forms = setup_data_build.build_image(package, self.variables)
        variables = self.variables["variables"]
        standard = setup_data_build.default_values(forms, variables, False)
        manufacturing = setup_data_build.default_values(forms, variables, True)
        self.assertEqual((standard[0][0], manufacturing[0][0]), (1, 0))  # SATA: AHCI / IDE
        self.assertEqual(len(standard[5]), 81)
        self.assertEqual(bytes(standard[5][:80]), bytes(80))  # no password in any default
        store = setup_data_build.nvar_store([("Setup", __import__("uuid").UUID(variables[0]["guid"]), standard[0])])
        self.assertEqual(store[:4], b"NVAR")
        self.assertEqual(store[-16:], __import__("uuid").UUID(variables[0]["guid"]).bytes_le)

    def test_bad_descriptions_are_refused(self):
        def ref_to_missing_form(d, v):
            d["forms"][1]["items"].append({"type": "ref", "prompt": "Nowhere", "form": 99})

        def question_past_its_variable(d, v):
            d["forms"][1]["items"].append({"type": "checkbox", "prompt": "Far", "varstore": "Setup", "offset": 64})

        def varstore_not_listed(d, v):
            v["variables"][0]["name"] = "Other"

        def long_variable_name(d, v):
            v["variables"][4]["name"] = "N" * 40

        cases = [ref_to_missing_form, question_past_its_variable, varstore_not_listed, long_variable_name]
        for case in cases:
            forms, variables = json.loads(json.dumps(self.forms)), json.loads(json.dumps(self.variables))
            case(forms, variables)
            with self.assertRaises(setup_data_build.BuildError, msg=case.__name__):
                _, package = ifr_build.build(forms)
                _, built = setup_data_build.build_image(package, variables)
                setup_data_build.default_values(built, variables["variables"], False)

    def test_bad_forms_are_refused(self):
        with self.assertRaises(ifr_build.DescriptionError):
            ifr_build.build({"formset": {"guid": "5B0C3A55-3D5E-4A5B-9C55-6E0A0D8F1A77", "title": "x"},
                             "forms": [{"id": 1, "title": "x", "items": [
                                 {"type": "suppressif", "question": "undefined", "value": 0, "items": []}]}]})
        _, package = ifr_build.build(self.forms)
        for bad in (package[:3], package[:-1], b"\x00" * 8):
            with self.assertRaises(setup_data_build.BuildError):
                setup_data_build.build_image(bad, self.variables)

    def test_command_lines_write_the_outputs(self):
        with tempfile.TemporaryDirectory() as out:
            forms = os.path.join(out, "forms.hpk")
            self.assertEqual(os.system("%s %s %s -o %s --package-list %s" % (
                sys.executable, os.path.join(ROOT, "tools", "ifr_builder", "ifr_build.py"),
                os.path.join(BOARD, "forms.json"), forms, os.path.join(out, "list.hpl"))), 0)
            self.assertEqual(os.system("%s %s %s %s -o %s --std-defaults %s" % (
                sys.executable, os.path.join(ROOT, "tools", "setup_data_builder", "setup_data_build.py"), forms,
                os.path.join(BOARD, "variables.json"), os.path.join(out, "image.bin"), os.path.join(out, "std.bin"))), 0)
            with open(os.path.join(out, "list.hpl"), "rb") as f:
                package_list = f.read()
            self.assertEqual(struct.unpack_from("<I", package_list, 16)[0], len(package_list))
            self.assertTrue(os.path.getsize(os.path.join(out, "std.bin")) > 16)


if __name__ == "__main__":
    unittest.main()
