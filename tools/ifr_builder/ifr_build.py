#!/usr/bin/env python3
"""Builds an HII forms package (IFR) from a compact JSON description.

Description:
  { "formset": { "guid": "...", "title": "Setup", "help": "...", "class": 1, "subclass": 0,
                 "class_guids": [ "..." ] },
    "varstores": [ { "name": "Setup", "guid": "...", "id": 1, "size": 64, "attributes": 7 } ],
    "forms": [ { "id": 1, "title": "Main", "items": [ ITEM, ... ] } ] }

Items (prompt/help are texts; the builder gives every distinct text a string id):
  { "type": "subtitle", "prompt": "..." }
  { "type": "text", "prompt": "...", "help": "...", "value": "..." }
  { "type": "ref", "prompt": "...", "help": "...", "form": 2 }
  { "type": "oneof", "prompt", "help", "varstore": "Setup", "offset": 0, "width": 1,
    "options": [ { "text": "Disabled", "value": 0, "default": true, "mfg": true }, ... ] }
  { "type": "checkbox", ..., "offset": 3, "default": 1, "mfg": 0 }
  { "type": "numeric", ..., "width": 2, "min": 0, "max": 65535, "step": 1, "default": 5, "mfg": 5,
    "display": "uint" }           (optional: "uint" unsigned decimal, the default; "int" signed; "hex")
  { "type": "password", ..., "min": 0, "max": 20 }      (stores 2 x max bytes)
  { "type": "string", ..., "min": 0, "max": 16 }
  { "type": "action", "prompt", "help" }
  { "type": "suppressif", "question": "<qid name>", "value": 1, "items": [ ... ] }
Optional "qid" names a question so that a suppressif can compare it; "flags" sets the
question flags (0x04 callback, 0x10 reset required). "raw" (hex) inserts opcodes as given,
for edge-case fixtures.

"class" and "subclass" (optional) become the form set's class and subclass GUID opcodes, the
form set's first opcodes; "class_guids" (optional, at most three) are the FORM_SET's class
GUIDs, followed by any --class-guid given on the command line.

Outputs the forms package (its 4-byte package header first) and, with --strings, a JSON
map of string id to text; with --package-list, an HII package list holding the forms and an
English string package.
"""

import argparse
import json
import struct
import sys
import uuid

FORM_OP = 0x01
SUBTITLE_OP = 0x02
TEXT_OP = 0x03
ONE_OF_OP = 0x05
CHECKBOX_OP = 0x06
NUMERIC_OP = 0x07
PASSWORD_OP = 0x08
ONE_OF_OPTION_OP = 0x09
SUPPRESS_IF_OP = 0x0A
ACTION_OP = 0x0C
FORM_SET_OP = 0x0E
REF_OP = 0x0F
EQ_ID_VAL_OP = 0x12
STRING_OP = 0x1C
VARSTORE_EFI_OP = 0x26
END_OP = 0x29
DEFAULT_OP = 0x5B
DEFAULTSTORE_OP = 0x5C
GUID_OP = 0x5F

# The GUID opcode that carries a form set's class (extension 3) and subclass (extension 4).
CLASS_EXTENSION_GUID = uuid.UUID("0F0B1735-87A0-4193-B266-538C38AF48CE")
EXTENSION_CLASS = 0x03
EXTENSION_SUBCLASS = 0x04

PACKAGE_FORMS = 0x02
PACKAGE_STRINGS = 0x04
PACKAGE_END = 0xDF

STANDARD_DEFAULT_ID = 0x0000
MANUFACTURING_DEFAULT_ID = 0x0001

WIDTH_FLAGS = {1: 0, 2: 1, 4: 2, 8: 3}
# A numeric's display, flags bits 4-5. Unsigned decimal unless the description says, as the
# VFR compiler does: bits 0 (signed) would show a 16-bit 65535 as -1.
DISPLAY_FLAGS = {"int": 0x00, "uint": 0x10, "hex": 0x20}
VALUE_TYPES = {1: 0, 2: 1, 4: 2, 8: 3}
INT_FORMAT = {1: "B", 2: "H", 4: "I", 8: "Q"}


class DescriptionError(Exception):
    pass


def op(code, body, scope=False):
    length = 2 + len(body)
    if length > 0x7F:
        raise DescriptionError("opcode 0x%02x is %d bytes, more than an IFR opcode holds" % (code, length))
    return bytes([code, length | (0x80 if scope else 0)]) + body


def end():
    return op(END_OP, b"")


class Builder:
    def __init__(self, description):
        self.description = description
        self.strings = {}  # text -> id
        self.string_list = [None]  # id -> text; id 0 is no string
        self.varstores = {}
        self.question_ids = {}
        self.next_question_id = 0x1000
        self.language_name = self.string("English")

    def string(self, text):
        if text is None or text == "":
            return 0
        if text not in self.strings:
            self.strings[text] = len(self.string_list)
            self.string_list.append(text)
        return self.strings[text]

    def question_id(self, item):
        if "qid" in item and item["qid"] in self.question_ids:
            return self.question_ids[item["qid"]]
        qid = self.next_question_id
        self.next_question_id += 1
        if "qid" in item:
            self.question_ids[item["qid"]] = qid
        return qid

    def question_header(self, item):
        varstore = item.get("varstore")
        if varstore is None:
            store_id, info = 0, 0
        elif varstore not in self.varstores:
            raise DescriptionError("item '%s': no varstore '%s'" % (item.get("prompt"), varstore))
        else:
            store_id, info = self.varstores[varstore]["id"], item.get("offset", 0)
        return struct.pack("<HHHHHB", self.string(item.get("prompt")), self.string(item.get("help")),
                           self.question_id(item), store_id, info, item.get("flags", 0))

    def item(self, item):
        kind = item["type"]
        if kind == "raw":
            return bytes.fromhex(item["hex"])
        if kind == "subtitle":
            return op(SUBTITLE_OP, struct.pack("<HHB", self.string(item.get("prompt")), 0, 0))
        if kind == "text":
            return op(TEXT_OP, struct.pack("<HHH", self.string(item.get("prompt")), self.string(item.get("help")),
                                          self.string(item.get("value"))))
        if kind == "ref":
            return op(REF_OP, self.question_header(item) + struct.pack("<H", item["form"]))
        if kind == "action":
            return op(ACTION_OP, self.question_header(item) + struct.pack("<H", 0))
        if kind == "checkbox":
            flags = (0x01 if item.get("default") else 0) | (0x02 if item.get("mfg") else 0)
            return op(CHECKBOX_OP, self.question_header(item) + struct.pack("<B", flags))
        if kind in ("oneof", "numeric"):
            width = item.get("width", 1)
            if width not in WIDTH_FLAGS:
                raise DescriptionError("item '%s': width %r" % (item.get("prompt"), width))
            fmt = "<" + INT_FORMAT[width] * 3
            if kind == "oneof":
                values = [o["value"] for o in item["options"]]
                limits = struct.pack(fmt, min(values), max(values), 0)
            else:
                limits = struct.pack(fmt, item.get("min", 0), item.get("max", (1 << (8 * width)) - 1), item.get("step", 1))
            code = ONE_OF_OP if kind == "oneof" else NUMERIC_OP
            flags = WIDTH_FLAGS[width]
            if kind == "numeric":
                display = item.get("display", "uint")
                if display not in DISPLAY_FLAGS:
                    raise DescriptionError("item '%s': display %r" % (item.get("prompt"), display))
                flags |= DISPLAY_FLAGS[display]
            head = op(code, self.question_header(item) + struct.pack("<B", flags) + limits, scope=True)
            body = b""
            if kind == "oneof":
                for option in item["options"]:
                    flags = (0x10 if option.get("default") else 0) | (0x20 if option.get("mfg") else 0)
                    body += op(ONE_OF_OPTION_OP, struct.pack("<HBB", self.string(option["text"]), flags,
                                                             VALUE_TYPES[width]) +
                               struct.pack("<" + INT_FORMAT[width], option["value"]))
            else:
                for key, default_id in (("default", STANDARD_DEFAULT_ID), ("mfg", MANUFACTURING_DEFAULT_ID)):
                    if key in item:
                        body += op(DEFAULT_OP, struct.pack("<HB", default_id, VALUE_TYPES[width]) +
                                   struct.pack("<" + INT_FORMAT[width], item[key]))
            return head + body + end()
        if kind == "password":
            return op(PASSWORD_OP, self.question_header(item) + struct.pack("<HH", item.get("min", 0), item["max"]))
        if kind == "string":
            return op(STRING_OP, self.question_header(item) + struct.pack("<BBB", item.get("min", 0), item["max"], 0))
        if kind == "suppressif":
            name = item["question"]
            if name not in self.question_ids:
                raise DescriptionError("suppressif: question '%s' is not defined before it" % name)
            out = op(SUPPRESS_IF_OP, b"", scope=True)
            out += op(EQ_ID_VAL_OP, struct.pack("<HH", self.question_ids[name], item["value"]))
            for child in item["items"]:
                out += self.item(child)
            return out + end()
        raise DescriptionError("unknown item type '%s'" % kind)

    def forms_package(self, class_guids=()):
        formset = self.description["formset"]
        guid = uuid.UUID(formset["guid"])
        class_guids = list(formset.get("class_guids", [])) + list(class_guids)
        if len(class_guids) > 3:
            raise DescriptionError("a form set has at most three class GUIDs")
        out = op(FORM_SET_OP, guid.bytes_le + struct.pack("<HHB", self.string(formset["title"]),
                                                          self.string(formset.get("help", "")), len(class_guids)) +
                 b"".join(uuid.UUID(g).bytes_le for g in class_guids), scope=True)
        for key, extension in (("class", EXTENSION_CLASS), ("subclass", EXTENSION_SUBCLASS)):
            if key in formset:
                out += op(GUID_OP, CLASS_EXTENSION_GUID.bytes_le + struct.pack("<BH", extension, formset[key]))
        out += op(DEFAULTSTORE_OP, struct.pack("<HH", self.string("Standard Default"), STANDARD_DEFAULT_ID))
        out += op(DEFAULTSTORE_OP, struct.pack("<HH", self.string("Manufacture Default"), MANUFACTURING_DEFAULT_ID))
        for store in self.description.get("varstores", []):
            self.varstores[store["name"]] = store
            out += op(VARSTORE_EFI_OP, struct.pack("<H", store["id"]) + uuid.UUID(store["guid"]).bytes_le +
                      struct.pack("<IH", store.get("attributes", 7), store["size"]) +
                      store["name"].encode("ascii") + b"\0")
        for form in self.description["forms"]:
            out += op(FORM_OP, struct.pack("<HH", form["id"], self.string(form["title"])), scope=True)
            for item in form["items"]:
                out += self.item(item)
            out += end()
        out += end()
        return struct.pack("<I", (len(out) + 4) | PACKAGE_FORMS << 24) + out

    def string_package(self):
        language = b"en-US\0"
        header_size = 4 + 4 + 4 + 32 + 2 + len(language)
        blocks = b""
        for text in self.string_list[1:]:
            blocks += b"\x14" + text.encode("utf-16-le") + b"\0\0"  # SIBT_STRING_UCS2
        blocks += b"\x00"  # SIBT_END
        body = struct.pack("<II", header_size, header_size) + b"\0" * 32 + struct.pack("<H", self.language_name) + language
        return struct.pack("<I", (header_size + len(blocks)) | PACKAGE_STRINGS << 24) + body[0:] + blocks


def build(description, class_guids=()):
    builder = Builder(description)
    forms = builder.forms_package(class_guids)
    return builder, forms


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("description")
    parser.add_argument("-o", "--output", required=True, help="the forms package")
    parser.add_argument("--strings", help="JSON map of string id to text")
    parser.add_argument("--package-list", help="HII package list: forms and English strings")
    parser.add_argument("--class-guid", action="append", default=[],
                        help="a class GUID of the form set (up to three, in order)")
    args = parser.parse_args()
    try:
        with open(args.description) as f:
            description = json.load(f)
        builder, forms = build(description, args.class_guid)
    except (OSError, ValueError, KeyError, DescriptionError, struct.error) as e:
        sys.exit("ifr_build: %s: %s" % (args.description, e))
    with open(args.output, "wb") as f:
        f.write(forms)
    if args.strings:
        with open(args.strings, "w") as f:
            json.dump({i: t for i, t in enumerate(builder.string_list) if t is not None}, f, indent=1)
    if args.package_list:
        strings = builder.string_package()
        end_package = struct.pack("<I", 4 | PACKAGE_END << 24)
        body = forms + strings + end_package
        guid = uuid.UUID(description["formset"]["guid"])
        with open(args.package_list, "wb") as f:
            f.write(guid.bytes_le + struct.pack("<I", 20 + len(body)) + body)


if __name__ == "__main__":
    main()
