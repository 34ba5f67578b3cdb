#!/usr/bin/env python3
"""Boots our firmware volume on OVMF under QEMU (TCG) and reports what the serial console said.

Each boot gets its own temporary folder (inside the process's own, scratch.py): a copy of
OVMF's variable store, a fresh FAT disk holding the launcher as \\EFI\\BOOT\\BOOTX64.EFI, the
volumes, the test apps and a \\launcher.cfg, a serial log and a QMP socket. Boots are bounded
in time and independent, so several can run at once.

Library use (see README.md):
    import harness
    result = harness.boot(apps=["hello"], timeout=90)
    result.expect("LAUNCHER: driver loaded from firmware volume")

    with harness.Machine(cfg=["wait-key"]) as vm:
        vm.wait_for("press a key to power off")
        vm.screendump("screen.png")
        vm.send_key("ret")
        result = vm.wait_exit()

The efi build's outputs are found in $SETUP_EFI_BUILD_DIR (default: build/efi).
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import scratch

# Everything this process makes in temporary folders goes into one of its own, removed however
# the process ends (scratch.py).
scratch.claim()

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
# OVMF's Secure Boot build with Debian's test keys enrolled (PK, KEK and db).
OVMF_CODE_SECURE = "/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd"
OVMF_VARS_SECURE = "/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd"
SECURE_BOOT_KEY = "/usr/share/ovmf/PkKek-1-snakeoil.key"
SECURE_BOOT_CERT = "/usr/share/ovmf/PkKek-1-snakeoil.pem"
# The test key is kept encrypted; Debian's README.Debian of the ovmf package gives its
# passphrase. A setting, so another key pair can stand in.
SECURE_BOOT_KEY_PASSPHRASE = os.environ.get("SETUP_SECURE_BOOT_KEY_PASSPHRASE", "snakeoil")

# The GPT test disk's one partition (tests/qemu/apps/boot_scenarios/boot_scenario_shared.h
# says the same): its unique GUID, first sector and size in 512-byte sectors.
GPT_PARTITION_GUID = "6A1F3B2C-5D4E-4F80-9A1B-2C3D4E5F6071"
GPT_PARTITION_START = 2048
GPT_PARTITION_SECTORS = 126976
# The boot scenarios' own variables (boot_scenario_shared.h): the ready-to-boot count and the
# passwords the bootee looks for.
BOOT_SCENARIO_GUID = "2B7E5C11-94D3-4A6F-8E05-6C3AD172B940"

GLOBAL_VARIABLE = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
PASSWORD_VARIABLE_GUID = "A677B49D-F229-45DD-9596-729DAB51277F"   # "VXAKVLSetup" of the demo board

# The guest operating system: Debian's kernel and busybox, unpacked by scripts/setup; the
# initramfs is made from them by tools/initramfs. Its init prints "GUEST: " lines.
GUEST_DIR = os.path.join(REPO, "third_party", "linux-guest")
LINUX_KERNEL = "\\EFI\\LINUX\\VMLINUZ.EFI"
LINUX_INITRD = "\\EFI\\LINUX\\INITRD.IMG"
# What the kernel's EFI stub reads from its load options (UCS-2): where the initramfs is on
# the kernel's own volume, the serial console, and a power-off rather than a hang on a panic.
LINUX_COMMAND_LINE = "initrd=%s console=ttyS0 panic=-1" % LINUX_INITRD
# The kernel's Boot#### on the demo disk.
LINUX_OPTION = 0x0101
LINUX_DESCRIPTION = "Debian Linux"

DRIVER_LOADED = "LAUNCHER: driver loaded from firmware volume"
DONE = "LAUNCHER: done"

# The demo disk: the launcher's disk with the demo operating system (tests/qemu/apps/demo_os)
# and its Boot#### option, first and alone in "BootOrder", so the POST and boot road boots it
# and never OVMF's own options (its front page, its shell, the launcher's disk itself).
DEMO_OS_FILE = "\\EFI\\demo\\demo_os.efi"
DEMO_OS_OPTION = 0x0100
DEMO_OS_STARTED = "DEMO OS: started by our boot manager from Boot%04X" % DEMO_OS_OPTION
# A disk image of the user's own: its \EFI\BOOT\BOOTX64.EFI gets this option (and the next
# numbers for further file systems), alone in "BootOrder".
DISK_IMAGE_OPTION = 0x0200
DISK_IMAGE_STARTED = "LAUNCHER: boot manager starting Boot%04X Disk image" % DISK_IMAGE_OPTION


def demo_disk(wait_key=False, options=None):
    """The demo disk's files and launcher.cfg lines: (files, cfg). `options` is the demo OS's
    optional data (text); wait_key makes it wait for a key before it powers off. The disk
    also carries Debian's kernel and its initramfs with their own option, LINUX_OPTION
    (its optional data the kernel's command line), which "BootNext" or "BootOrder" can
    choose."""
    data = options if options is not None else ("wait-key" if wait_key else "")
    line = "boot-option %04X %s Demo OS" % (DEMO_OS_OPTION, DEMO_OS_FILE)
    if data:
        line += " | " + data
    files = {DEMO_OS_FILE: app_path("demo_os")}
    files.update(linux_guest_files())
    linux = "boot-option %04X %s %s | %s" % (LINUX_OPTION, LINUX_KERNEL, LINUX_DESCRIPTION, LINUX_COMMAND_LINE)
    return files, [line, linux, "boot-order %04X" % DEMO_OS_OPTION, "other-boot-options off"]


def disk_image_cfg():
    """launcher.cfg lines that make the attached disk images the road's only boot options."""
    return ["boot-order", "boot-disks %04X" % DISK_IMAGE_OPTION, "other-boot-options off"]

_ESCAPE = re.compile(r"\x1b(\[[0-9;=?]*[A-Za-z]|[()][A-Za-z0-9]|.)")


class HarnessError(Exception):
    pass


def efi_build_dir():
    return os.path.abspath(os.environ.get("SETUP_EFI_BUILD_DIR") or os.path.join(REPO, "build", "efi"))


def efi_output(*parts):
    path = os.path.join(efi_build_dir(), *parts)
    if not os.path.exists(path):
        raise HarnessError("missing %s: build the efi preset first (cmake --preset efi -B DIR && "
                           "cmake --build DIR) and pass SETUP_EFI_BUILD_DIR=DIR" % path)
    return path


def default_volume():
    return efi_output("setup.fv")


def app_path(name):
    """A test app by name (built by setup_qemu_test_app), or a path to an .efi file."""
    if os.sep in name or name.endswith(".efi"):
        if not os.path.exists(name):
            raise HarnessError("missing app %s" % name)
        return name
    return efi_output("tests", "qemu", "apps", name + ".efi")


def driver_file_guid():
    """Our driver file's GUID as text, from the one header that defines it."""
    with open(os.path.join(REPO, "include", "system", "driver_file_guids.h")) as f:
        for line in f:
            if line.startswith("#define SETUP_DRIVER_FILE_GUID_TEXT"):
                return line.split('"')[1]
    raise HarnessError("no SETUP_DRIVER_FILE_GUID_TEXT")


def read_ppm(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of a binary PPM (P6, maximum 255), as a
    screendump writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while data[at:at + 1] not in (b"\n", b""):
                at += 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise HarnessError("not a binary PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    if len(pixels) < width * height * 3:
        raise HarnessError("PPM shorter than its size")

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(pixels[i:i + 3])

    return width, height, pixel


# The advanced-mode frame's focused row over its background, as it shows at x 45.
FOCUS_BAR = (0x0F, 0x41, 0x4E)


def screendump_pixels(machine, path):
    """Takes a screendump of the machine into `path` and reads it (read_ppm)."""
    machine.screendump(path)
    return read_ppm(path)


def focus_bar_rows(shot):
    """The screen rows of a read_ppm result where the frame's focus bar shows."""
    width, height, pixel = shot
    return [y for y in range(height) if pixel(45, y) == FOCUS_BAR]


def clean_serial(raw):
    """Serial text without the terminal's escape sequences and carriage returns."""
    return _ESCAPE.sub("", raw).replace("\r", "")


class Result:
    def __init__(self, raw_serial, exit_code, timed_out, seconds):
        self.raw_serial = raw_serial
        self.serial = clean_serial(raw_serial)
        self.exit_code = exit_code
        self.timed_out = timed_out
        self.seconds = seconds

    @property
    def lines(self):
        return self.serial.split("\n")

    def driver_loaded(self):
        return DRIVER_LOADED in self.serial

    def app_status(self, name):
        """The status the launcher printed for an app (by name or disk path), or None."""
        path = name if name.startswith("\\") else "\\apps\\%s.efi" % name
        match = re.search(r"LAUNCHER: app %s returned (0x[0-9a-f]+)" % re.escape(path), self.serial)
        return int(match.group(1), 16) if match else None

    def failures(self):
        """Lines that report a failed check or a failed load."""
        return [line for line in self.lines
                if re.match(r"(APP [^:]*: FAIL|LAUNCHER: (driver entry failed|cannot|volume .* refused"
                            r"|app .* not loaded|launcher.cfg line not understood))", line.strip())]

    def problems(self, expect=(), reject=(), allow_timeout=False):
        problems = []
        if self.timed_out and not allow_timeout:
            problems.append("QEMU did not power off within the time-out")
        for text in expect:
            if text not in self.serial:
                problems.append("serial log lacks: %s" % text)
        for text in reject:
            if text in self.serial:
                problems.append("serial log has: %s" % text)
        problems += ["failure reported: %s" % line.strip() for line in self.failures()]
        return problems

    def expect(self, *texts, reject=(), allow_timeout=False):
        """Raises AssertionError, with the serial log, unless every text was printed, no
        rejected text was, no check failed and QEMU powered off in time."""
        problems = self.problems(texts, reject, allow_timeout)
        if problems:
            raise AssertionError("\n".join(problems) + "\n---- serial log ----\n" + self.serial)


class Qmp:
    def __init__(self, path, process, deadline):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise HarnessError("QMP socket %s did not open" % path)
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.buffer = b""
        try:
            self._read()  # greeting
            self.command("qmp_capabilities")
        except OSError as e:
            raise HarnessError("QMP: %s" % e)

    def _read(self):
        while b"\n" not in self.buffer:
            try:
                chunk = self.sock.recv(65536)
            except OSError as e:
                raise HarnessError("QMP: %s" % e)
            if not chunk:
                raise HarnessError("QMP connection closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        try:
            self.sock.sendall(json.dumps(message).encode() + b"\n")
        except OSError as e:
            raise HarnessError("QMP %s: %s" % (name, e))
        while True:
            reply = self._read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise HarnessError("QMP %s: %s" % (name, reply["error"].get("desc", reply["error"])))

    def close(self):
        self.sock.close()


def _format_fat(path, label, size_kib, files):
    """A FAT file system image of size_kib holding files {disk path: local path}."""
    # mkfs.fat lives in sbin, which a plain user's PATH may lack.
    mkfs = shutil.which("mkfs.fat") or shutil.which("mkfs.fat", path="/usr/sbin:/sbin") or "mkfs.fat"
    subprocess.run([mkfs, "-C", "-n", label, path, str(size_kib)], check=True, stdout=subprocess.DEVNULL)
    made = set()
    for disk_path in sorted(files):
        parts = disk_path.strip("\\").split("\\")
        for depth in range(1, len(parts)):
            folder = "::/" + "/".join(parts[:depth])
            if folder not in made:
                subprocess.run(["mmd", "-i", path, folder], check=True)
                made.add(folder)
        subprocess.run(["mcopy", "-i", path, files[disk_path], "::/" + "/".join(parts)], check=True)


def _make_disk(path, files):
    """A FAT disk image (no partition table) holding files {disk path: local path}."""
    content = sum(os.path.getsize(local) for local in files.values())
    size_kib = max(32 * 1024, (content * 2 // 1024 + 4095) // 4096 * 4096)
    _format_fat(path, "SETUPTEST", size_kib, files)


def make_fat_disk(path, files):
    """A FAT disk image without a partition table (a superfloppy, as a USB stick may be)
    holding files {disk path: local path}."""
    _make_disk(path, files)


def _gpt_header(disk_sectors, entries_crc, current, backup, entries_lba, disk_guid):
    import struct
    import zlib
    header = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x00010000, 92, 0, 0, current, backup, 34,
                         disk_sectors - 34, disk_guid, entries_lba, 128, 128, entries_crc)
    crc = zlib.crc32(header) & 0xFFFFFFFF
    header = header[:16] + struct.pack("<I", crc) + header[20:]
    return header + bytes(512 - len(header))


def make_gpt_disk(path, files):
    """A GPT disk image (64 MiB) with one EFI system partition, formatted FAT by mkfs.fat
    and filled with mtools: files {disk path: local path}. The partition is
    GPT_PARTITION_GUID at GPT_PARTITION_START."""
    import struct
    import uuid
    import zlib
    sector = 512
    disk_sectors = GPT_PARTITION_START + GPT_PARTITION_SECTORS + 2048
    partition = path + ".part"
    if os.path.exists(partition):
        os.remove(partition)
    _format_fat(partition, "GPTTEST", GPT_PARTITION_SECTORS // 2, files)

    esp_type = uuid.UUID("C12A7328-F81F-11D2-BA4B-00A0C93EC93B").bytes_le
    entry = struct.pack("<16s16sQQQ", esp_type, uuid.UUID(GPT_PARTITION_GUID).bytes_le, GPT_PARTITION_START,
                        GPT_PARTITION_START + GPT_PARTITION_SECTORS - 1, 0)
    entry += "TEST".encode("utf-16-le").ljust(72, b"\0")
    entries = entry + bytes(128 * 127)
    entries_crc = zlib.crc32(entries) & 0xFFFFFFFF
    disk_guid = uuid.UUID("0E1D2C3B-4A59-4687-9A5B-6C7D8E9F0A1B").bytes_le
    # Protective MBR: one partition of type 0xEE over the whole disk.
    mbr = bytearray(512)
    mbr[446:462] = struct.pack("<BBBBBBBBII", 0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1, min(disk_sectors - 1, 0xFFFFFFFF))
    mbr[510:512] = b"\x55\xaa"
    with open(path, "wb") as disk:
        disk.truncate(disk_sectors * sector)
        disk.write(mbr)
        disk.write(_gpt_header(disk_sectors, entries_crc, 1, disk_sectors - 1, 2, disk_guid))
        disk.write(entries)
        disk.seek((disk_sectors - 33) * sector)
        disk.write(entries)
        disk.write(_gpt_header(disk_sectors, entries_crc, disk_sectors - 1, 1, disk_sectors - 33, disk_guid))
        disk.seek(GPT_PARTITION_START * sector)
        with open(partition, "rb") as part:
            shutil.copyfileobj(part, disk)
    os.remove(partition)


def linux_guest_files():
    """{disk path: local path} of the guest: the kernel and its initramfs. The initramfs is
    made in the efi build folder when it is missing or older than what it is made from (the
    same inputs give the same bytes, and it is swapped in whole, so parallel boots may share it)."""
    kernel = os.path.join(GUEST_DIR, "vmlinuz")
    busybox = os.path.join(GUEST_DIR, "busybox")
    for path in (kernel, busybox):
        if not os.path.exists(path):
            raise HarnessError("missing %s: run scripts/setup" % path)
    tool = os.path.join(REPO, "tools", "initramfs", "make_initramfs.py")
    init = os.path.join(REPO, "tools", "initramfs", "init")
    folder = os.path.join(efi_build_dir(), "linux-guest")
    initrd = os.path.join(folder, "initrd.img")
    # The efivarfs module: scripts/setup unpacks it beside the guest; a machine set up before
    # that may keep a copy in the efi build folder instead.
    modules = [path for path in (os.path.join(GUEST_DIR, "efivarfs.ko"), os.path.join(folder, "efivarfs.ko"))
               if os.path.exists(path)][:1]
    newest = max(os.path.getmtime(path) for path in (busybox, tool, init, *modules))
    if not os.path.exists(initrd) or os.path.getmtime(initrd) < newest:
        os.makedirs(folder, exist_ok=True)
        made = tempfile.NamedTemporaryFile(dir=folder, suffix=".tmp", delete=False)
        made.close()
        try:
            subprocess.run([sys.executable, tool, "--busybox", busybox, "--init", init, "--output", made.name,
                            *["--module=" + path for path in modules]], check=True)
            os.chmod(made.name, 0o644)
            os.replace(made.name, initrd)
        finally:
            if os.path.exists(made.name):
                os.remove(made.name)
    return {LINUX_KERNEL: kernel, LINUX_INITRD: initrd}


LOAD_OPTION_ACTIVE = 1


def load_option(description, path, optional=b"", attributes=LOAD_OPTION_ACTIVE):
    """The bytes of an EFI_LOAD_OPTION: attributes, the device path (bytes, end node
    included), the UCS-2 description and the optional data."""
    import struct
    return (struct.pack("<IH", attributes, len(path)) + (description + "\0").encode("utf-16-le") + path +
            bytes(optional))


def gpt_file_path(file):
    """A short-form device path to a file on make_gpt_disk's partition: HD(1, GPT, the
    partition's GUID)/file, end node included."""
    import struct
    import uuid
    partition = struct.pack("<IQQ16sBB", 1, GPT_PARTITION_START, GPT_PARTITION_SECTORS,
                            uuid.UUID(GPT_PARTITION_GUID).bytes_le, 2, 2)
    name = (file + "\0").encode("utf-16-le")
    return (bytes([4, 1]) + struct.pack("<H", 4 + len(partition)) + partition +
            bytes([4, 4]) + struct.pack("<H", 4 + len(name)) + name + bytes([0x7F, 0xFF, 4, 0]))


def seed_variables(vars_file, variables):
    """Writes variables straight into a copy of OVMF's variable store, as records the
    firmware's variable driver reads at start-up, bypassing the checks SetVariable makes:
    [(name, GUID text, attributes, bytes)]. The store is created from OVMF's when absent."""
    import struct
    import uuid
    if not os.path.exists(vars_file):
        shutil.copy(OVMF_VARS, vars_file)
    with open(vars_file, "r+b") as f:
        image = bytearray(f.read())
        header_length = struct.unpack_from("<H", image, 0x30)[0]
        store_size = struct.unpack_from("<I", image, header_length + 16)[0]
        at = header_length + 28
        while struct.unpack_from("<H", image, at)[0] == 0x55AA:
            name_size, data_size = struct.unpack_from("<II", image, at + 36)
            at = (at + 60 + name_size + data_size + 3) & ~3
        for name, guid, attributes, data in variables:
            encoded = (name + "\0").encode("utf-16-le")
            # An authenticated variable record: start id, state "added", attributes, no
            # monotonic count, time stamp or key index, the sizes, the GUID, name, data.
            record = struct.pack("<HBBIQ16sIII16s", 0x55AA, 0x3F, 0, attributes, 0, bytes(16), 0, len(encoded),
                                 len(data), uuid.UUID(guid).bytes_le) + encoded + bytes(data)
            if at + len(record) > header_length + store_size:
                raise HarnessError("variable store full")
            image[at:at + len(record)] = record
            at = (at + len(record) + 3) & ~3
        f.seek(0)
        f.write(image)


def _live_records(store):
    """[(name, GUID text in upper case, attributes, data)] of the "added" records of a
    variable store image, in store order."""
    import struct
    import uuid
    header_length = struct.unpack_from("<H", store, 0x30)[0]
    at = header_length + 28
    found = []
    while struct.unpack_from("<H", store, at)[0] == 0x55AA:
        state = store[at + 2]
        attributes = struct.unpack_from("<I", store, at + 4)[0]
        name_size, data_size = struct.unpack_from("<II", store, at + 36)
        guid = str(uuid.UUID(bytes_le=bytes(store[at + 44:at + 60]))).upper()
        name = store[at + 60:at + 60 + name_size].decode("utf-16-le").rstrip("\0")
        if state == 0x3F:
            found.append((name, guid, attributes, store[at + 60 + name_size:at + 60 + name_size + data_size]))
        at = (at + 60 + name_size + data_size + 3) & ~3
    return found


def live_variable_records(store, guid=None):
    """[(name, attributes, data)] of the records of a variable store image that are in the
    "added" state (a record replaced by a newer one stays in the flash image with another
    state), in store order, of every vendor or only of `guid`'s: a name can appear twice
    when a writer made a second copy, or when two vendors use it."""
    wanted = guid.upper() if guid else None
    return [(name, attributes, data) for name, vendor, attributes, data in _live_records(store)
            if wanted is None or vendor == wanted]


def live_variable(store, name, guid):
    """The data of the live variable `name` of vendor `guid` in a store image (the last
    record when a writer left two), or None."""
    records = [data for found, _, data in live_variable_records(store, guid) if found == name]
    return records[-1] if records else None


def live_variables(store):
    """{name: data} of the live records of a variable store image (live_variable_records).
    A name that more than one vendor uses is left out, so that a look-up by name alone never
    takes another vendor's variable: the demo board's forms and the platform both keep a
    "Setup" (their GUIDs differ); read such a name with live_variable."""
    records = _live_records(store)
    vendors = {}
    for name, guid, _, _ in records:
        vendors.setdefault(name, set()).add(guid)
    return {name: data for name, _, _, data in records if len(vendors[name]) == 1}


PASSWORD_SALT_GUID = "250C063C-B83D-4F96-8855-0D8E623DC81B"   # "PasswordSalt", non-volatile boot-service
PASSWORD_KDF_ITERATIONS = 10000  # versions 1 and 2


def _kdf_iterations_v3():
    """The build's version-3 rounds: the default in core/password_encode.h."""
    import re
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core", "password_encode.h")
    with open(header) as f:
        return int(re.search(r"#define SETUP_PASSWORD_KDF_ITERATIONS_V3 (\d+)", f.read()).group(1))


PASSWORD_KDF_ITERATIONS_V3 = _kdf_iterations_v3()


def sealed_slot(text, salt, version=3):
    """A 40-byte password slot in the system's one-way form, computed here with Python's own
    PBKDF2 (an oracle for the driver's): the marker "PBKDF2" and the version, the salt's
    check byte (the first byte of its SHA-256), then PBKDF2-HMAC-SHA256 with the machine's
    salt of the UCS-2 text as typed (version 3, what the driver seals now) or of the
    upper-cased text with the older rounds (version 2, what earlier builds sealed)."""
    import hashlib
    if version == 2:
        key = hashlib.pbkdf2_hmac("sha256", text.upper().encode("utf-16-le"), salt, PASSWORD_KDF_ITERATIONS, 32)
    else:
        key = hashlib.pbkdf2_hmac("sha256", text.encode("utf-16-le"), salt, PASSWORD_KDF_ITERATIONS_V3, 32)
    return b"PBKDF2" + bytes([version]) + hashlib.sha256(salt).digest()[:1] + key


def password_record(user="", administrator="", quiet_boot=0, salt=None, sealed=()):
    """An 81-byte "VXAKVLSetup": each password ("" for none) in the form earlier firmware
    stored it (upper-cased UCS-2 text, zero-filled), which the system accepts once and seals
    one-way at once, or, for the slots named in `sealed` ("user", "administrator"), already
    sealed with `salt` (which then goes into "PasswordSalt" too); and the quiet-boot byte."""
    record = bytearray(81)
    for offset, slot, text in ((0, "user", user), (40, "administrator", administrator)):
        encoded = sealed_slot(text, salt) if slot in sealed and text else text.upper().encode("utf-16-le")
        record[offset:offset + len(encoded)] = encoded
    record[80] = quiet_boot
    return bytes(record)


def secrets_found(secrets, serial, store):
    """Where a password shows as text: each of `secrets` in either case, as ASCII and as
    UCS-2, looked for in the serial log and in every live variable of a store image; a list
    of findings, empty when none."""
    findings = []
    variables = live_variable_records(store)
    for secret in secrets:
        for text in {secret, secret.upper(), secret.lower()}:
            for form in (text.encode("ascii"), text.encode("utf-16-le")):
                if form.decode("latin-1") in serial:
                    findings.append("the serial log holds %r" % form)
                findings += ["%s holds %r" % (name, form) for name, _, data in variables if form in data]
    return findings


# EFI_KEY_OPTION's KeyData bits of the modifiers a hot key needs.
KEY_MODIFIERS = {"shift": 1 << 8, "ctrl": 1 << 9, "alt": 1 << 10, "logo": 1 << 11, "menu": 1 << 12, "sysrq": 1 << 13}


def key_option(boot_number, boot_option, scan=0, character=0, modifiers=()):
    """The bytes of a Key#### variable (UEFI EFI_KEY_OPTION) with one key that boots
    Boot<boot_number>, whose variable bytes are `boot_option` (their CRC32 binds the key)."""
    import struct
    import zlib
    key_data = 1 << 30
    for modifier in modifiers:
        key_data |= KEY_MODIFIERS[modifier]
    return struct.pack("<IIHHH", key_data, zlib.crc32(bytes(boot_option)) & 0xFFFFFFFF, boot_number, scan, character)


def numbers(*values):
    """A BootOrder or BootNext value: UINT16 numbers."""
    import struct
    return struct.pack("<%dH" % len(values), *values)


def variable_lines(variables):
    """launcher.cfg "variable" lines for [(name, GUID text, attributes, bytes)] (b"" deletes)."""
    return ["variable %s %s %x %s" % (name, guid, attributes, bytes(data).hex()) for name, guid, attributes, data in
            variables]


def sign(source, destination):
    """A copy of an EFI image signed with Debian's Secure Boot test key, which the
    snakeoil OVMF build trusts. sbsign reads only a plain key: the decrypted copy lives in
    a private temporary folder for the one call."""
    with tempfile.TemporaryDirectory() as private:
        key = os.path.join(private, "signing.key")
        subprocess.run(["openssl", "pkey", "-in", SECURE_BOOT_KEY, "-passin", "env:SETUP_SIGNING_PASSPHRASE",
                        "-out", key], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=dict(os.environ, SETUP_SIGNING_PASSPHRASE=SECURE_BOOT_KEY_PASSPHRASE))
        subprocess.run(["sbsign", "--key", key, "--cert", SECURE_BOOT_CERT, "--output", destination, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return destination


# What a setup session prints on the debug console once it waits for the user, and what
# the exit question prints when Esc on the setup frame asks "Exit Without Saving".
_SETUP_SCREEN_UP = re.compile(r"setup session \d+ (first frame|boot-device popup)")
_EXIT_QUESTION = re.compile(r"setup confirm dialog: 2\n")


class Machine:
    """One QEMU boot. Start it with `with Machine(...) as vm:` or start()/wait_exit()."""

    def __init__(self, volumes=None, apps=(), cfg=(), files=None, timeout=90, vars_file=None,
                 window=False, pointer=False, live=False, keep_dir=None, memory_mib=512, disks=(),
                 usb_disks=(), secure_boot=False, reboot=False, road=False, variables=(), clear_boot_options=False,
                 network=None, leave_setup=True, devices=()):
        # Further QEMU arguments: controllers and their disks at chosen PCI places.
        self.devices = list(devices)
        self.volumes = list(volumes) if volumes is not None else [default_volume()]
        self.apps = [app_path(a) for a in apps]
        # Without the road the launcher stops after the apps; with it, slot 0 runs the POST
        # and boot road, which boots an option and does not come back.
        self.cfg = list(cfg) + ([] if road else ["post-manager off"])
        self.files = dict(files or {})
        self.timeout = timeout
        self.vars_file = vars_file
        self.window = window
        self.pointer = pointer
        self.live = live
        self.keep_dir = keep_dir
        self.memory_mib = memory_mib
        self.disks = list(disks)
        self.usb_disks = list(usb_disks)
        self.secure_boot = secure_boot
        self.reboot = reboot
        self.variables = list(variables)
        self.clear_boot_options = clear_boot_options
        # (namespace, tap device): QEMU runs inside that network namespace with a virtio-net
        # NIC on the tap device, driven by OVMF's own network drivers (no option ROM).
        self.network = network
        self.process = None
        self.qmp = None
        self._printed = 0
        # A setup session waits for the user: unless the test drives it itself, each one is
        # left once its first frame is up, by Esc and Ok ("ret") of the exit question that
        # Esc asks, or by Esc on its boot-device popup.
        self.leave_setup = leave_setup
        self._setup_screens_left = 0
        self._exit_question_from = None  # where in the log the question to answer may come

    # ---- life cycle ----

    def start(self):
        launcher = efi_output("tests", "qemu", "launcher", "launcher.efi")
        for volume in self.volumes:
            if not os.path.exists(volume):
                raise HarnessError("missing volume %s" % volume)
        self.dir = self.keep_dir or tempfile.mkdtemp(prefix="qemu-test-")
        os.makedirs(self.dir, exist_ok=True)
        self.launcher = launcher
        if self.secure_boot:
            # What the launcher starts from its disk must carry a signature the firmware trusts.
            self.launcher = sign(launcher, os.path.join(self.dir, "launcher.signed.efi"))
            self.apps = [sign(app, os.path.join(self.dir, os.path.basename(app))) for app in self.apps]
        self._write_disk()

        # A variable store named by the caller persists across its boots; it starts as a
        # copy of OVMF's empty store.
        if self.vars_file is None:
            self.vars_file = os.path.join(self.dir, "vars.fd")
        if not os.path.exists(self.vars_file):
            shutil.copy(OVMF_VARS_SECURE if self.secure_boot else OVMF_VARS, self.vars_file)
        self.serial_path = os.path.join(self.dir, "serial.log")
        open(self.serial_path, "w").close()
        self.qmp_path = os.path.join(self.dir, "qmp.sock")

        command = [
            "qemu-system-x86_64", "-machine", "q35,smm=on" if self.secure_boot else "q35", "-accel", "tcg",
            "-cpu", "max", "-smp", "1",
            "-m", str(self.memory_mib), "-nodefaults", "-vga", "std",
            "-drive", "if=pflash,format=raw,readonly=on,file=" + (OVMF_CODE_SECURE if self.secure_boot else OVMF_CODE),
            "-drive", "if=pflash,format=raw,file=" + self.vars_file,
            # The launcher's disk boots first, before any stick or second disk a test adds.
            "-drive", "if=none,id=launcherdisk,format=raw,file=" + self.disk,
            "-device", "virtio-blk-pci,drive=launcherdisk,bootindex=0",
            *self._nic_arguments(),
            "-serial", "file:" + self.serial_path,
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
        ]
        if not self.reboot:
            command += ["-no-reboot"]
        if self.secure_boot:
            command += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        for disk in self.disks:
            command += ["-drive", "if=virtio,format=raw,file=" + disk]
        command += self.devices
        if self.pointer or self.usb_disks:
            command += ["-device", "qemu-xhci"]
        if self.pointer:
            command += ["-device", "usb-tablet"]
        for i, disk in enumerate(self.usb_disks):
            command += ["-drive", "if=none,id=usbdisk%d,format=raw,file=%s" % (i, disk),
                        "-device", "usb-storage,drive=usbdisk%d,removable=on" % i]
        self.started = time.monotonic()
        self.deadline = self.started + self.timeout
        try:
            self._launch(command + ["-display", "gtk" if self.window else "none"])
        except HarnessError as e:
            if not self.window:
                raise
            # A display variable that leads nowhere: carry on without the window, and
            # without waiting for a key nobody can press.
            print("harness: no window (%s); running headless" % e, file=sys.stderr)
            self.cfg = [line for line in self.cfg if line != "wait-key"]
            self._write_disk()
            self._launch(command + ["-display", "none"])
        return self

    def _nic_arguments(self):
        if not self.network:
            return ["-nic", "none"]
        _, tap = self.network
        return ["-netdev", "tap,id=net0,ifname=%s,script=no,downscript=no" % tap,
                "-device", "virtio-net-pci,netdev=net0,romfile=",
                # OVMF's random number generator protocol comes with a virtio RNG.
                "-device", "virtio-rng-pci"]

    def _write_disk(self):
        files = {"\\EFI\\BOOT\\BOOTX64.EFI": self.launcher}
        lines = []
        for i, volume in enumerate(self.volumes):
            disk_path = "\\setup.fv" if i == 0 else "\\volume%d.fv" % i
            files[disk_path] = volume
            lines.append("volume " + disk_path)
        for app in self.apps:
            disk_path = "\\apps\\" + os.path.basename(app)
            files[disk_path] = app
            lines.append("app " + disk_path)
        if self.clear_boot_options:
            lines.append("clear-boot-options")
        lines += variable_lines(self.variables)
        lines += self.cfg
        cfg_path = os.path.join(self.dir, "launcher.cfg")
        with open(cfg_path, "w") as f:
            f.write("\n".join(lines) + "\n")
        files["\\launcher.cfg"] = cfg_path
        files.update(self.files)
        self.disk = os.path.join(self.dir, "disk.img")
        if os.path.exists(self.disk):
            os.remove(self.disk)
        _make_disk(self.disk, files)

    def _launch(self, command):
        if os.path.exists(self.qmp_path):
            os.remove(self.qmp_path)
        self.log = open(os.path.join(self.dir, "qemu.log"), "w")
        if self.network:
            command = ["ip", "netns", "exec", self.network[0]] + command
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.qmp = Qmp(self.qmp_path, self.process, min(self.deadline, time.monotonic() + 60))
        except HarnessError as e:
            self.kill()
            with open(os.path.join(self.dir, "qemu.log")) as f:
                raise HarnessError("QEMU did not start (%s): %s" % (e, f.read().strip()))

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.kill()
        if not self.keep_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def kill(self):
        if self.qmp:
            self.qmp.close()
            self.qmp = None
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if getattr(self, "log", None):
            self.log.close()
            self.log = None

    # ---- serial console ----

    def raw_serial(self):
        with open(self.serial_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def serial(self):
        return clean_serial(self.raw_serial())

    def _pump(self, final=False):
        """Prints new whole lines of the console when running live, without the terminal's
        escape sequences (they would clear the caller's terminal)."""
        if self.live:
            raw = self.raw_serial()
            end = len(raw) if final else raw.rfind("\n") + 1
            if end > self._printed:
                sys.stdout.write(clean_serial(raw[self._printed:end]))
                sys.stdout.flush()
                self._printed = end

    def _leave_setup_sessions(self, serial):
        if not self.leave_setup or self.qmp is None:
            return
        if self._exit_question_from is not None and _EXIT_QUESTION.search(serial, self._exit_question_from):
            self._exit_question_from = None
            self.send_key("ret")
        screens = list(_SETUP_SCREEN_UP.finditer(serial))
        while self._setup_screens_left < len(screens):
            screen = screens[self._setup_screens_left]
            self._setup_screens_left += 1
            self.send_key("esc")
            if screen.group(1) == "first frame":
                self._exit_question_from = len(serial)

    def wait_for(self, text, timeout=None):
        """Waits until the serial log shows `text` (a string or compiled regex); returns
        the log. Raises AssertionError with the log when the machine stops or time runs out."""
        deadline = min(self.deadline, time.monotonic() + timeout) if timeout else self.deadline
        while True:
            self._pump()
            serial = self.serial()
            self._leave_setup_sessions(serial)
            if (text.search(serial) if hasattr(text, "search") else text in serial):
                return serial
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("serial log never showed: %s\n---- serial log ----\n%s"
                                     % (getattr(text, "pattern", text), serial))
            time.sleep(0.1)

    def wait_for_after(self, start, pattern, timeout=None):
        """As wait_for, for a compiled pattern that must come after position `start` of the log."""
        deadline = min(self.deadline, time.monotonic() + timeout) if timeout else self.deadline
        while True:
            self._pump()
            serial = self.serial()
            self._leave_setup_sessions(serial)
            if pattern.search(serial, start):
                return serial
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("serial log never showed after %d: %s\n---- serial log ----\n%s"
                                     % (start, pattern.pattern, serial))
            time.sleep(0.1)

    def leave_setup_session(self, timeout=20):
        """Esc on a top-level page of the setup frame, then Ok ("ret", focused) of the
        "Exit Without Saving" question it asks: the session ends without saving."""
        start = len(self.serial())
        self.send_key("esc")
        self.wait_for_after(start, _EXIT_QUESTION, timeout)
        self.send_key("ret")

    def wait_exit(self):
        """Waits for QEMU to power off (or the time-out) and returns the Result."""
        timed_out = False
        while self.process.poll() is None:
            self._pump()
            self._leave_setup_sessions(self.serial())
            if time.monotonic() > self.deadline:
                timed_out = True
                break
            time.sleep(0.1)
        self.kill()
        self._pump(final=True)
        return Result(self.raw_serial(), self.process.returncode, timed_out, time.monotonic() - self.started)

    # ---- input and screen ----

    def send_key(self, key, hold_ms=100):
        """Presses one key or a chord, in QEMU's key names: "ret", "esc", "f2", "down",
        "a", "shift-tab", "ctrl-alt-delete"."""
        keys = [{"type": "qcode", "data": name} for name in key.split("-")]
        self.qmp.command("send-key", keys=keys, **{"hold-time": hold_ms})

    def type_text(self, text, pause=0.15):
        # Each key is released (send_key holds it 100 ms) before the next is pressed: a
        # letter pressed again while still held, as in "beef", would be one press.
        names = {" ": "spc", "\n": "ret", ".": "dot", ",": "comma", "/": "slash", "-": "minus", "=": "equal"}
        for ch in text:
            if ch.isupper():
                self.send_key("shift-" + ch.lower())
            else:
                self.send_key(names.get(ch, ch))
            time.sleep(pause)

    def mouse(self, x, y, button=None):
        """Moves the absolute pointer (needs pointer=True) to pixel x, y of the screen and
        optionally clicks "left", "right" or "middle"."""
        width, height = self.screen_size()
        events = [{"type": "abs", "data": {"axis": "x", "value": int(x * 0x7FFF / max(width - 1, 1))}},
                  {"type": "abs", "data": {"axis": "y", "value": int(y * 0x7FFF / max(height - 1, 1))}}]
        self.qmp.command("input-send-event", events=events)
        if button:
            for down in (True, False):
                self.qmp.command("input-send-event",
                                 events=[{"type": "btn", "data": {"down": down, "button": button}}])
                time.sleep(0.05)

    def drag(self, points, button="left", pause=0.03):
        """Presses `button` at the first of `points` (pixel x, y pairs), moves the absolute
        pointer through the others `pause` seconds apart, and releases it at the last."""
        width, height = self.screen_size()

        def at(x, y):
            return [{"type": "abs", "data": {"axis": "x", "value": int(x * 0x7FFF / max(width - 1, 1))}},
                    {"type": "abs", "data": {"axis": "y", "value": int(y * 0x7FFF / max(height - 1, 1))}}]

        self.qmp.command("input-send-event", events=at(*points[0]))
        time.sleep(pause)
        self.qmp.command("input-send-event", events=[{"type": "btn", "data": {"down": True, "button": button}}])
        for x, y in points[1:]:
            time.sleep(pause)
            self.qmp.command("input-send-event", events=at(x, y))
        time.sleep(pause)
        self.qmp.command("input-send-event", events=[{"type": "btn", "data": {"down": False, "button": button}}])

    def screendump(self, path):
        """Writes the screen to `path`: PNG when it ends in .png, else PPM. Returns the path."""
        path = os.path.abspath(path)
        if path.endswith(".png"):
            self.qmp.command("screendump", filename=path, format="png")
        else:
            self.qmp.command("screendump", filename=path)
        return path

    def rtc(self):
        """QEMU's real-time clock as (year, month, day, hour, minute)."""
        tm = self.qmp.command("qom-get", path="/machine", property="rtc-time")
        return tm["tm_year"] + 1900, tm["tm_mon"] + 1, tm["tm_mday"], tm["tm_hour"], tm["tm_min"]

    def screen_size(self):
        path = os.path.join(self.dir, "size.ppm")
        self.screendump(path)
        with open(path, "rb") as f:
            header = f.read(64).split()
        return int(header[1]), int(header[2])


def boot(volumes=None, apps=(), cfg=(), timeout=90, keys=(), screendump=None, until=None, **options):
    """Boots once and returns the Result when QEMU powers off or the time-out passes.

    keys: steps run in order while the machine runs: a key name is pressed, a number
    sleeps that many seconds, and a (text, key) pair waits for text on the serial log first
    (an empty key only waits).
    screendump: a path; the screen is saved just before the last key step (or, with no
    keys, when the launcher reports the driver loaded); when that step waits for a setup
    session's screen, the session is left only after the picture.
    until: a text; once the serial log shows it QEMU is stopped, and that is no time-out
    (for a boot whose operating system never powers off).
    """
    with Machine(volumes=volumes, apps=apps, cfg=cfg, timeout=timeout, **options) as vm:
        steps = list(keys)
        if screendump and not steps:
            vm.wait_for(DRIVER_LOADED)
            vm.screendump(screendump)
        for i, step in enumerate(steps):
            if isinstance(step, (int, float)):
                time.sleep(step)
                continue
            last = i == len(steps) - 1
            leave = vm.leave_setup
            if isinstance(step, tuple):
                vm.leave_setup = leave and not (screendump and last)
                vm.wait_for(step[0])
                step = step[1]
            if screendump and last:
                vm.screendump(screendump)
            vm.leave_setup = leave
            if step:
                vm.send_key(step)
        if until:
            vm.wait_for(until)
            vm.kill()
        return vm.wait_exit()


def main(argv):
    parser = argparse.ArgumentParser(description="Boot our firmware volume on OVMF under QEMU.")
    parser.add_argument("--volume", action="append", help="firmware volume (default: the efi build's setup.fv)")
    parser.add_argument("--app", action="append", default=[], help="test app name or .efi path, run in order")
    parser.add_argument("--file", action="append", default=[], metavar="DISK=LOCAL",
                        help="put the local file LOCAL on the launcher's disk as DISK (\\x.bin)")
    parser.add_argument("--cfg", action="append", default=[], help="extra launcher.cfg line")
    parser.add_argument("--timeout", type=float, default=90)
    parser.add_argument("--expect", action="append", default=[], help="text the serial log must show")
    parser.add_argument("--reject", action="append", default=[], help="text the serial log must not show")
    parser.add_argument("--allow-timeout", action="store_true", help="a time-out alone is not a failure")
    parser.add_argument("--key", action="append", default=[], help="TEXT=KEY: press KEY once TEXT is shown")
    parser.add_argument("--screendump", help="save the screen (before the last key, or once the driver loaded)")
    parser.add_argument("--live", action="store_true", help="print the serial console as it comes")
    parser.add_argument("--window", action="store_true", help="show the machine's screen in a window")
    parser.add_argument("--pointer", action="store_true", help="add an absolute pointing device")
    parser.add_argument("--keep", metavar="DIR", help="keep the boot's files (disk, vars, logs) in DIR")
    parser.add_argument("--road", action="store_true",
                        help="call the POST manager's slot 0 after the apps: the POST and boot road")
    parser.add_argument("--demo-disk", action="store_true", help="with --road: boot the demo OS of the demo disk")
    parser.add_argument("--disk", action="append", default=[], help="attach a disk image (virtio)")
    parser.add_argument("--boot-disks", action="store_true",
                        help="with --road: the attached disk images are the only boot options")
    parser.add_argument("--wait-key", action="store_true", help="the demo OS waits for a key before powering off")
    parser.add_argument("--until", help="stop QEMU once TEXT is shown (a success, not a time-out)")
    args = parser.parse_args(argv)

    keys = []
    for item in args.key:
        text, sep, key = item.rpartition("=")
        keys.append((text, key) if sep else key)
    cfg, files = list(args.cfg), {}
    if args.demo_disk:
        files, lines = demo_disk(wait_key=args.wait_key)
        cfg += lines
    if args.boot_disks:
        cfg += disk_image_cfg()
    for item in args.file:
        disk, sep, local = item.partition("=")
        if not sep or not os.path.isfile(local):
            print("harness: --file takes DISK=LOCAL with an existing LOCAL, not %s" % item, file=sys.stderr)
            return 2
        files[disk] = local
    try:
        # In a window a person answers setup; headless, or once the picture is taken, each
        # session is left.
        result = boot(volumes=args.volume, apps=args.app, cfg=cfg, timeout=args.timeout, keys=keys,
                      screendump=args.screendump, live=args.live, window=args.window, pointer=args.pointer,
                      keep_dir=args.keep, road=args.road, files=files, disks=args.disk, until=args.until,
                      leave_setup=not args.window or bool(args.screendump))
    except (HarnessError, AssertionError) as e:
        print("harness: %s" % e, file=sys.stderr)
        return 2
    problems = result.problems(args.expect, args.reject, args.allow_timeout)
    if not args.live:
        sys.stdout.write(result.serial)
    sys.stdout.write("\n")
    if result.timed_out:
        print("harness: stopped QEMU after the %g s time-out" % args.timeout)
    for problem in problems:
        print("harness: %s" % problem)
    print("harness: %s in %.1f s" % ("FAILED" if problems else "passed", result.seconds))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
