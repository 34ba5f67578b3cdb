#!/usr/bin/env python3
"""Builds the setup-data image and the "StdDefaults" / "MfgDefaults" variable-store images.

    setup_data_build.py FORMS.hpk VARIABLES.json -o setup_data.bin \
        --std-defaults StdDefaults.bin --mfg-defaults MfgDefaults.bin

FORMS.hpk is the board's forms package (tools/ifr_builder), the very package its forms driver
publishes: the form-set intake binds the image's pages to the published form set only while
its length, GUID, class and subclass are those recorded here. VARIABLES.json lists the setup
variables in variable-table order (name, guid, size, flags, attributes, varstore_id of the
form's store, optional "defaults" hex bytes the form defaults are laid over).

The image (the bytes after the section's sub-type GUID) is: the 0x44-byte header, the screen
strings, the page table and pages, the control block, the variable table, the forms-length
list, the condition GUID list and the form-set id table (id 0 the root page's, id 1 the
package's form set, whose forms length is the list's first entry). The defaults images are raw
variable stores of NVAR records (ASCII names, GUIDs through the store's GUID table).
"""

import argparse
import json
import struct
import sys
import uuid

HEADER_SIZE = 0x44
BUILD_INFO = b"VXA SETUP DATA v1\0\0\0"

# Control types by opcode.
CONTROL_TYPES = {0x01: None, 0x02: 8, 0x03: 3, 0x05: 6, 0x06: 10, 0x07: 11, 0x08: 13, 0x0C: 27, 0x0D: 28,
                 0x0F: 1, 0x1A: 4, 0x1B: 5, 0x1C: 19, 0x23: 15}
QUESTION_OPS = {0x05, 0x06, 0x07, 0x08, 0x0C, 0x0D, 0x0F, 0x1A, 0x1B, 0x1C, 0x23}
CONDITION_OPS = {0x0A, 0x19, 0x1E}  # SUPPRESS_IF, GRAY_OUT_IF, DISABLE_IF
FORM_OP, FORM_SET_OP, END_OP, VARSTORE_EFI_OP, ONE_OF_OPTION_OP, DEFAULT_OP = 0x01, 0x0E, 0x29, 0x26, 0x09, 0x5B
GUID_OP, EXTENSION_CLASS, EXTENSION_SUBCLASS = 0x5F, 0x03, 0x04
STANDARD_DEFAULT_ID, MANUFACTURING_DEFAULT_ID = 0x0000, 0x0001

VALUE_SIZES = {0: 1, 1: 2, 2: 4, 3: 8}

NVAR_VALID = 0x80
NVAR_ASCII_NAME = 0x02
NVAR_GUID_INLINE = 0x04


class BuildError(Exception):
    pass


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def storage_width(body, code):
    if code in (0x05, 0x07):
        return 1 << (body[13] & 3)
    if code == 0x06:
        return 1
    if code == 0x08:
        return 2 * struct.unpack_from("<H", body, 15)[0]
    if code == 0x1C:
        return 2 * body[14]
    return {0x1A: 4, 0x1B: 3}.get(code, 0)


class Control:
    def __init__(self, code, offset, form_index):
        self.code = code
        self.offset = offset  # of the opcode in the forms package
        self.page = form_index
        self.type = CONTROL_TYPES[code]
        self.question_id = 0
        self.variable = 0
        self.flags = 0x1
        self.prompt = 0
        self.help = 0
        self.width = 0
        self.storage = 0
        self.std = None
        self.mfg = None
        self.defaults = []  # (default id, value bytes)
        self.condition = None  # package offset of the outermost condition opcode
        self.ref_form = None
        self.destination = 0xFFFF
        self.skipped = 0  # the form's opcodes skipped in earlier questions' scopes

    def record(self):
        w = self.width
        std = (self.std or 0).to_bytes(w, "little") if w else b""
        mfg = (self.mfg if self.mfg is not None else (self.std or 0)).to_bytes(w, "little") if w else b""
        condition = 0 if self.condition is None else (self.condition - self.offset) & 0xFFFFFFFFFFFFFFFF
        header = struct.pack("<QIHHBBHHHHHIHHHHQQHHHH", 0, self.variable, self.question_id, 0, len(self.defaults), 0, 0,
                             self.type, self.page, self.destination, 0, self.flags, self.help, 0, self.skipped, 0,
                             self.offset, condition, w, w, self.prompt, 0)
        body = mfg + std
        for default_id, value in self.defaults:
            body += struct.pack("<H", default_id) + value.to_bytes(w, "little")
        data = header + body
        return data + b"\0" * (align(len(data), 8) - len(data))


class Form:
    def __init__(self, form_id, title):
        self.form_id = form_id
        self.title = title
        self.controls = []
        self.parent = 0
        self.skipped = 0


def parse_forms(package, variables):
    if len(package) < 4:
        raise BuildError("forms package too short")
    length = struct.unpack_from("<I", package, 0)[0] & 0xFFFFFF
    if length != len(package) or package[3] != 0x02:
        raise BuildError("not a forms package (length %d, type %d)" % (length, package[3]))
    stores = {}  # varstore id -> variable index
    forms = []
    formset_guid = None
    formset_class = {EXTENSION_CLASS: 0, EXTENSION_SUBCLASS: 0}
    scopes = []  # (opcode, package offset)
    question = None
    at = 4
    while at < len(package):
        code, size_byte = package[at], package[at + 1]
        size, scope = size_byte & 0x7F, bool(size_byte & 0x80)
        if size < 2 or at + size > len(package):
            raise BuildError("opcode 0x%02x at %d runs past the package" % (code, at))
        body = package[at:at + size]
        if question is not None and forms:
            # An opcode of a question's scope (its END too): the form's running count of the
            # opcodes its walk skips, as each later control records it.
            forms[-1].skipped += 1
        if code == FORM_SET_OP:
            formset_guid = uuid.UUID(bytes_le=bytes(body[2:18]))
        elif code == VARSTORE_EFI_OP:
            store_id = struct.unpack_from("<H", body, 2)[0]
            guid = uuid.UUID(bytes_le=bytes(body[4:20]))
            name = bytes(body[26:]).split(b"\0")[0].decode("ascii")
            for index, variable in enumerate(variables):
                if variable["name"] == name and uuid.UUID(variable["guid"]) == guid:
                    stores[store_id] = index
                    break
            else:
                raise BuildError("varstore '%s' %s is not in the variable list" % (name, guid))
        elif code == GUID_OP and len(scopes) == 1 and size >= 21 and body[18] in formset_class:
            # The form set's class and subclass, as the intake reads them from the live package.
            formset_class[body[18]] = struct.unpack_from("<H", body, 19)[0]
        elif code == FORM_OP:
            forms.append(Form(*struct.unpack_from("<HH", body, 2)))
        elif code == END_OP:
            if not scopes:
                raise BuildError("END at %d closes nothing" % at)
            closed = scopes.pop()
            if question is not None and closed[1] == question.offset:
                question = None
        elif code in CONTROL_TYPES and CONTROL_TYPES[code] is not None:
            if not forms:
                raise BuildError("statement at %d outside a form" % at)
            control = Control(code, at, len(forms))
            control.skipped = forms[-1].skipped
            control.prompt, control.help = struct.unpack_from("<HH", body, 2)
            conditions = [offset for op, offset in scopes if op in CONDITION_OPS]
            control.condition = conditions[0] if conditions else None
            if code in QUESTION_OPS:
                control.question_id, store_id, control.storage, qflags = struct.unpack_from("<HHHB", body, 6)
                if store_id:
                    if store_id not in stores:
                        raise BuildError("question %d uses varstore %d that is not declared" % (control.question_id, store_id))
                    control.variable = stores[store_id]
                control.flags |= (0x8 if qflags & 0x10 else 0) | (0x10 if qflags & 0x01 else 0) | (0x20 if qflags & 0x04 else 0)
                if code in (0x05, 0x06, 0x07):
                    control.width = storage_width(body, code)
                if code == 0x06:
                    control.std = 1 if body[13] & 0x01 else 0
                    control.mfg = 1 if body[13] & 0x02 else 0
                if code == 0x0F:
                    control.ref_form = struct.unpack_from("<H", body, 13)[0]
                if scope:
                    question = control
            forms[-1].controls.append(control)
        elif code == ONE_OF_OPTION_OP and question is not None:
            flags, value_type = body[4], body[5]
            value = int.from_bytes(body[6:6 + VALUE_SIZES.get(value_type, 1)], "little")
            if flags & 0x10:
                question.std = value
            if flags & 0x20:
                question.mfg = value
        elif code == DEFAULT_OP and question is not None:
            default_id, value_type = struct.unpack_from("<HB", body, 2)
            value = int.from_bytes(body[5:5 + VALUE_SIZES.get(value_type, 1)], "little")
            question.defaults.append((default_id, value))
            if default_id == STANDARD_DEFAULT_ID:
                question.std = value
            elif default_id == MANUFACTURING_DEFAULT_ID:
                question.mfg = value
        if scope:
            scopes.append((code, at))
        at += size
    if formset_guid is None:
        raise BuildError("no FORM_SET opcode")
    return formset_guid, (formset_class[EXTENSION_CLASS], formset_class[EXTENSION_SUBCLASS]), forms


def assign_parents(forms):
    """Each form's parent page, laid out as the form engine's own walk lays out the same form
    set (so that the pages are the same whether the image binds or the form set is parsed):
    the first form is the top level, a form a REF leads to hangs under the form that holds
    the (last such) REF, every other form under the first form, and a chain of parents that
    comes back on itself under the first form."""
    if not forms:
        return
    first = 1
    parent = {}
    for index, form in enumerate(forms):
        page = index + 1
        parent.setdefault(form.form_id, 0 if page == first else first)
        for control in form.controls:
            target = control.ref_form
            if target is not None and target != form.form_id and target != forms[0].form_id:
                parent[target] = page
    page_of_form = {form.form_id: i + 1 for i, form in enumerate(forms)}
    parent_of_page = {page_of_form[f]: p for f, p in parent.items() if f in page_of_form}
    for page in parent_of_page:
        seen = set()
        at = parent_of_page[page]
        while at not in (0, first):
            if at in seen or len(seen) > len(forms):
                parent_of_page[page] = first
                break
            seen.add(at)
            at = parent_of_page.get(at, 0)
    for index, form in enumerate(forms):
        form.parent = parent_of_page[index + 1]


def build_image(package, config):
    variables = config["variables"]
    formset_guid, (class_id, subclass_id), forms = parse_forms(package, variables)
    page_of_form = {form.form_id: i + 1 for i, form in enumerate(forms)}
    for form in forms:
        for control in form.controls:
            if control.ref_form is not None:
                if control.ref_form not in page_of_form:
                    raise BuildError("REF to form %d, which the package lacks" % control.ref_form)
                control.destination = page_of_form[control.ref_form]
    assign_parents(forms)

    # Root page: one synthetic REF per top-level page.
    root = Form(0, 0)
    for i, form in enumerate(forms):
        if form.parent == 0:
            ref = Control(0x0F, 0, 0)
            ref.flags = 0
            ref.prompt = form.title
            ref.destination = i + 1
            root.controls.append(ref)
    pages = [root] + forms

    control_block = b""
    page_records = []
    for index, form in enumerate(pages):
        offsets = []
        for control in form.controls:
            offsets.append(len(control_block))
            control_block += control.record()
        # The top-level flag marks another driver's form set, reached as a whole; the board's
        # own top-level forms are setup pages of their own (tabs), so they never carry it.
        flags = 0
        formset_id = 1 if index else 0  # form-set id 0 is the root page's, id 1 the package's
        page_records.append(struct.pack("<QHHHHHHIII", 0, formset_id, form.form_id, 0, form.title, index, form.parent, flags, 0,
                                        len(offsets)) + struct.pack("<%dI" % len(offsets), *offsets))

    out = bytearray(HEADER_SIZE)
    screen = config.get("screen_strings", {})
    screen_offset = len(out)
    out += struct.pack("<8xHHHH", screen.get("title", 3), screen.get("version", 4), screen.get("banner", 22), 0)

    page_table = len(out)
    out += b"\0" * (4 + 4 * len(pages))
    page_offsets = []
    for record in page_records:
        out += b"\0" * (align(len(out), 8) - len(out))
        page_offsets.append(len(out))
        out += record
    struct.pack_into("<I%dI" % len(pages), out, page_table, len(pages), *page_offsets)

    out += b"\0" * (align(len(out), 8) - len(out))
    control_offset = len(out)
    out += control_block

    out += b"\0" * (align(len(out), 8) - len(out))
    variable_table = len(out)
    records_start = align(4 + 4 * len(variables), 8)
    out += struct.pack("<I", len(variables)) + struct.pack("<%dI" % len(variables),
                                                           *[records_start + 128 * i for i in range(len(variables))])
    out += b"\0" * (variable_table + records_start - len(out))
    for variable in variables:
        name = variable["name"].encode("utf-16-le")
        if len(name) // 2 >= 40:
            raise BuildError("variable name '%s' is longer than 39 characters" % variable["name"])
        out += uuid.UUID(variable["guid"]).bytes_le + name + b"\0" * (80 - len(name))
        out += struct.pack("<IIIHHQH6x", variable.get("attributes", 7), variable.get("varstore_id", 0),
                           variable.get("flags", 0x1000), 0, 0, 0, variable.get("size", 0))

    forms_length = len(out)
    out += struct.pack("<II", len(package) & 0xFFFFFF, 0)

    condition_list = len(out)
    guids = []
    for form in forms:
        for control in form.controls:
            if control.condition is not None and control.variable:
                guid = uuid.UUID(variables[control.variable]["guid"])
                if guid not in guids:
                    guids.append(guid)
    out += struct.pack("<I", len(guids)) + struct.pack("<%dI" % len(guids), *[4 + 4 * len(guids) + 16 * i for i in range(len(guids))])
    for guid in guids:
        out += guid.bytes_le

    # Form-set id 0 is the root page's form set; ids 1 to count - 1 are the package's form
    # sets, and id k's recorded length is entry k - 1 of the forms-length list (the intake
    # compares it with the run-time package's to find a form set that changed).
    formset_table = len(out)
    formset_class = struct.pack("<HH", class_id, subclass_id)
    out += struct.pack("<III", 2, 12, 12 + 20) + uuid.UUID(config["root_formset_guid"]).bytes_le + formset_class
    out += formset_guid.bytes_le + formset_class

    struct.pack_into("<20s16sIIIIIIII", out, 0, BUILD_INFO, uuid.UUID(config["root_formset_guid"]).bytes_le, len(out),
                     screen_offset, page_table, control_offset, variable_table, forms_length, condition_list,
                     formset_table)
    return bytes(out), forms


def default_values(forms, variables, manufacturing):
    """The whole value of every variable that has defaults, as the standard or manufacturing
    defaults set it."""
    values = {}
    for index, variable in enumerate(variables):
        if variable.get("size", 0) and ("defaults" in variable or "varstore_id" in variable):
            initial = bytes.fromhex(variable.get("defaults", ""))
            values[index] = bytearray(initial + b"\0" * (variable["size"] - len(initial)))
    for form in forms:
        for control in form.controls:
            if not control.width or control.variable not in values:
                continue
            value = control.mfg if manufacturing and control.mfg is not None else control.std
            if value is None:
                continue
            data = values[control.variable]
            if control.storage + control.width > len(data):
                raise BuildError("question %d stores past its variable" % control.question_id)
            data[control.storage:control.storage + control.width] = value.to_bytes(control.width, "little")
    return values


def nvar_store(entries):
    """A raw variable store: NVAR records (ASCII name, GUID by index), free space, then the
    GUID table growing backwards from the end."""
    guids = []
    records = b""
    for name, guid, data in entries:
        if guid not in guids:
            guids.append(guid)
        body = bytes([guids.index(guid)]) + name.encode("ascii") + b"\0" + bytes(data)
        size = 10 + len(body)
        records += struct.pack("<IH", 0x5241564E, size) + b"\xff\xff\xff" + bytes([NVAR_VALID | NVAR_ASCII_NAME]) + body
    table = b"".join(g.bytes_le for g in reversed(guids))
    return records + b"\xff" * 16 + table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("forms")
    parser.add_argument("variables")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--std-defaults")
    parser.add_argument("--mfg-defaults")
    args = parser.parse_args()
    try:
        with open(args.forms, "rb") as f:
            package = f.read()
        with open(args.variables) as f:
            config = json.load(f)
        image, forms = build_image(package, config)
        variables = config["variables"]
        for path, manufacturing in ((args.std_defaults, False), (args.mfg_defaults, True)):
            if path:
                values = default_values(forms, variables, manufacturing)
                store = nvar_store([(variables[i]["name"], uuid.UUID(variables[i]["guid"]), values[i]) for i in sorted(values)])
                with open(path, "wb") as f:
                    f.write(store)
    except (OSError, ValueError, KeyError, BuildError, struct.error) as e:
        sys.exit("setup_data_build: %s" % e)
    with open(args.output, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
