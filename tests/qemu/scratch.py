"""One temporary folder for everything a QEMU test (or a bench run through the harness) makes.

Importing the harness claims it: every tempfile folder and file of the process is made inside
it, so whatever a test leaves behind — a folder made before a machine that failed to start,
one whose clean-up never ran — goes with it. It is removed when the process ends, by its end,
an exception or SIGTERM/SIGHUP; one left by a process killed outright (ctest's time-out kills
with SIGKILL) is removed by the next process that claims its own. A folder is in use while its
owner holds the lock on its lock file, which the kernel releases however the owner ends.
"""

import atexit
import fcntl
import os
import shutil
import signal
import tempfile
import time

PREFIX = "setup-qemu-"
LOCK = ".owner.lock"
# A folder this young may belong to a process between making it and taking its lock.
YOUNGEST_SWEPT_SECONDS = 60

_claimed = None


def _owner_gone(folder):
    try:
        if time.time() - os.stat(folder).st_mtime < YOUNGEST_SWEPT_SECONDS:
            return False
        fd = os.open(os.path.join(folder, LOCK), os.O_RDWR)
    except FileNotFoundError:
        return True  # never locked, and old enough: its owner ended before it took the lock
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


def sweep(base):
    """Removes the folders in `base` whose owners have ended."""
    for name in os.listdir(base):
        folder = os.path.join(base, name)
        if name.startswith(PREFIX) and os.path.isdir(folder) and _owner_gone(folder):
            shutil.rmtree(folder, ignore_errors=True)


def _end_on_signal(number, _frame):
    raise SystemExit(128 + number)  # unwinds the machines' `with` blocks and the clean-ups


def claim():
    """Makes this process's folder (once), sweeps the ones of ended processes and makes the
    folder tempfile's default. Returns it."""
    global _claimed
    if _claimed:
        return _claimed
    base = tempfile.gettempdir()
    sweep(base)
    folder = tempfile.mkdtemp(prefix=PREFIX, dir=base)
    lock = os.open(os.path.join(folder, LOCK), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)  # held until the process ends (the descriptor is never closed)
    tempfile.tempdir = folder
    atexit.register(shutil.rmtree, folder, True)
    for number in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_DFL:
            signal.signal(number, _end_on_signal)
    _claimed = folder
    return folder
