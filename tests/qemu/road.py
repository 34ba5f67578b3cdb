"""What the tests of the POST and boot road share: a boot of our volume whose boot phase
(the launcher) calls the POST manager's slot 0 with NVRAM set up as a board's would be
(boot options to the bootee on a GPT disk, "BootOrder", "BootNext", Key####, the time-out,
"BootFlow", the password record), keys sent while it runs, and readers of what the road did:
the bootee's start lines and the setup sessions the stand-in session logged.

    with road.Road(variables=[road.timeout(5), *road.boot_option(0x2003, "order!"),
                              road.boot_order(0x2003)]) as run:
        run.machine.wait_for(road.SLOT_0)
        run.machine.send_key("delete")
        run.wait_for(road.booted("order!"))
    run.sessions()        # [(1, 4)]: session 1 at POST status 4 (setup)
    run.booted_options()  # ["order!"]

An option text ending in '!' makes the bootee power the machine off once it has reported.
"""

import os
import re
import shutil
import tempfile
import time

import harness

BOOTEE = "\\EFI\\TEST\\BOOTEE.EFI"
SLOT_0 = "LAUNCHER: calling POST manager slot 0"
PROMPT = "Enter Password"
INVALID = "Invalid Password"
BOOT_FLOW_GUID = "EF152FB4-7B2F-427D-BDB4-7E0A05826E64"

# The stand-in session's debug line (driver start-up code).
_SESSION = re.compile(r"setup session (\d+) on \d+ form sets: [^\n]*\(POST status (\d+)\)")
_BOOTED = re.compile(r"APP bootee: started with options (\S+)")
_ACCESS = re.compile(r"APP bootee: (SystemAccess [^\n]*)")

# gPostStatus while a session runs.
POST_STATUS_SETUP = 4
POST_STATUS_BOOT_MENU = 6


def timeout(seconds):
    """The boot time-out the road waits for keys ("Timeout", seconds; 0xFFFF for ever)."""
    return ("Timeout", harness.GLOBAL_VARIABLE, 7, harness.numbers(seconds))


def boot_option(number, text, active=True):
    """[Boot<number>] to the bootee with `text` as its optional data (what it prints)."""
    data = harness.load_option("Bootee " + text, harness.gpt_file_path(BOOTEE), text.encode("ascii"),
                               harness.LOAD_OPTION_ACTIVE if active else 0)
    return [("Boot%04X" % number, harness.GLOBAL_VARIABLE, 7, data)]


def option_bytes(variables, number):
    return next(data for name, _, _, data in variables if name == "Boot%04X" % number)


def boot_order(*numbers):
    return ("BootOrder", harness.GLOBAL_VARIABLE, 7, harness.numbers(*numbers))


def boot_next(number):
    return ("BootNext", harness.GLOBAL_VARIABLE, 7, harness.numbers(number))


def boot_flow(code):
    """"BootFlow" as another driver leaves it for this boot (boot-service access only)."""
    import struct
    return ("BootFlow", BOOT_FLOW_GUID, 2, struct.pack("<I", code))


# The machine's password salt the tests hand over, so that they can seal slots themselves.
SALT = bytes(range(32))


def passwords(user="", administrator="", sealed=()):
    """"VXAKVLSetup" with these passwords (see harness.password_record), and "PasswordSalt"."""
    return [("PasswordSalt", harness.PASSWORD_SALT_GUID, 3, SALT),
            ("VXAKVLSetup", harness.PASSWORD_VARIABLE_GUID, 7,
             harness.password_record(user, administrator, salt=SALT, sealed=sealed))]


class count:
    """A wait_for condition: `text` shown at least `times` times."""

    def __init__(self, text, times):
        self.text, self.times = text, times
        self.pattern = "%d times: %s" % (times, text)

    def search(self, serial):
        return serial.count(self.text) >= self.times


def passwords_to_find(*words):
    """Asks the bootee to look through every variable, volatile ones too, for these words as
    text (ASCII or UCS-2, any case); it prints NO_PASSWORD_IN_VARIABLES when none holds one."""
    return ("PasswordsToFind", harness.BOOT_SCENARIO_GUID, 2, b"".join(w.encode("ascii") + b"\0" for w in words))


NO_PASSWORD_IN_VARIABLES = "APP bootee: ok no variable holds a password as text"


def screen_colours(machine, path):
    """A screendump of the machine and how many pixels of each (r, g, b) colour it holds."""
    import collections
    machine.screendump(path)
    with open(path, "rb") as f:
        header = f.read(64)
    width, height = (int(v) for v in header.split()[1:3])
    with open(path, "rb") as f:
        data = f.read()
    pixels = data[len(data) - width * height * 3:]
    return collections.Counter(zip(pixels[0::3], pixels[1::3], pixels[2::3]))


# The firmware console's colours: the password box is white (0x0F) on blue (0x01).
CONSOLE_BLUE = (0x00, 0x00, 0x98)
CONSOLE_WHITE = (0xFF, 0xFF, 0xFF)


def booted(text):
    """The bootee's start line for an option text."""
    return "APP bootee: started with options " + text


# The line the setup frame logs for each page it shows.
_FRAME_SHOWN = re.compile(r"setup frame: [^\r\n]*\r?\n")


class Road:
    """One boot of the road with its own GPT disk (the bootee) and variable store. The store
    image stays readable after the boot (`store`)."""

    def __init__(self, variables, cfg=(), timeout=60, vars_file=None, **machine_options):
        self.machine_options = machine_options  # more harness.Machine arguments (pointer, leave_setup)
        self.shared_vars_file = vars_file  # a store kept across boots (default: this boot's own)
        self.variables = list(variables)
        self.cfg = list(cfg)
        self.timeout = timeout
        self.result = None
        self.store = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="road-test-")
        gpt = os.path.join(self.dir, "gpt.img")
        harness.make_gpt_disk(gpt, {BOOTEE: harness.app_path("bootee")})
        self.vars_file = self.shared_vars_file or os.path.join(self.dir, "vars.fd")
        self.machine = harness.Machine(disks=[gpt], vars_file=self.vars_file, variables=self.variables,
                                       clear_boot_options=True, road=True, cfg=["connect-all"] + self.cfg,
                                       timeout=self.timeout,
                                       keep_dir=os.path.join(self.dir, "machine"), **self.machine_options)
        self.machine.start()
        return self

    def __exit__(self, *exc):
        self.finish()
        shutil.rmtree(self.dir, ignore_errors=True)

    def finish(self):
        """Stops the machine when it still runs and keeps its serial log and store."""
        if self.result is None:
            self.machine.kill()
            self.result = harness.Result(self.machine.raw_serial(), self.machine.process.returncode,
                                         False, time.monotonic() - self.machine.started)
            with open(self.vars_file, "rb") as f:
                self.store = f.read()
        return self.result

    def wait_for(self, text, timeout=None):
        return self.machine.wait_for(text, timeout)

    def wait_exit(self):
        """Waits until the machine powers off (the bootee's '!') and keeps its log."""
        if self.result is None:
            self.result = self.machine.wait_exit()
        with open(self.vars_file, "rb") as f:
            self.store = f.read()
        return self.result

    def records(self):
        """[(name, attributes, data)] of the live records of the store after the boot."""
        return harness.live_variable_records(self.store)

    def keys(self, steps):
        """Runs key steps as harness.boot does: a key name, a pause in seconds, or a
        (text, key) pair that waits for the text first."""
        for step in steps:
            if isinstance(step, (int, float)):
                time.sleep(step)
                continue
            if isinstance(step, tuple):
                self.machine.wait_for(step[0])
                step = step[1]
            self.machine.send_key(step)

    def go_to_tab(self, title, key="right", since=0, presses=24):
        """Presses `key` ("right" or "left" along the setup frame's tabs) until the frame has
        shown the tab `title` after position `since` of the log, and waits for it there. Each
        press waits for the page it opened before the next, so a slow page is never passed."""
        shown = re.compile(r"setup frame: " + re.escape(title) + r"\r?\n")
        for _ in range(presses):
            if shown.search(self.machine.serial(), since):
                break
            start = len(self.machine.serial())
            self.keys([key])
            try:
                self.machine.wait_for_after(start, _FRAME_SHOWN, timeout=5)
            except AssertionError:
                pass  # nothing shown (the last tab, or a lost key): pressed again, or the wait below tells
            time.sleep(0.5)
        self.machine.wait_for_after(since, shown, timeout=20)

    def leave_setup(self):
        """Esc on a top-level setup page and Ok of its "Exit Without Saving" question."""
        self.machine.leave_setup_session()

    def type(self, text):
        self.keys([key for character in text for key in (character, 0.15)] + ["ret"])

    # ---- what the road did, from the serial log ----

    def serial(self):
        return self.result.serial if self.result else self.machine.serial()

    def sessions(self):
        """[(session number, POST status)] of the setup sessions that ran."""
        return [(int(n), int(status)) for n, status in _SESSION.findall(self.serial())]

    def booted_options(self):
        """The option texts the bootee started with, in order."""
        return _BOOTED.findall(self.serial())

    def access(self):
        """What the bootee read of "SystemAccess", each time it started."""
        return _ACCESS.findall(self.serial())
