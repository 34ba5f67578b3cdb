#!/usr/bin/env python3
"""The graphical setup session's first frame on OVMF, beside OVMF's own front page, in the
same QEMU run, round after round.

Each round boots one machine. At OVMF's own splash (the firmware waits "Timeout" seconds for a
key) F2 starts OVMF's setup application from OVMF's volume; its first complete frame is the
first help text it prints after its key line ("current system", the end of the first
entry's help, which the front page draws last). "Continue" leaves it, the firmware boots the
launcher, our volume is dispatched, and at the road's key wait DEL enters our setup; its
first complete frame is the session's own debug line "setup session 1 first frame". Both
are times from the key press to that text on the serial console, wall-clock under TCG,
read by polling every 2 ms. The session's first frame is the advanced-mode frame on its first
tab's page; a second from then, Right switches to the next tab, timed from the key to the
frame's line for the page it shows ("setup frame: Advanced", written once the page's widgets
are bound and shown, before the turn that composes it). Prints each round, min / median /
max, and the ratios ours / OVMF's round by round.

    SETUP_EFI_BUILD_DIR=build/efi taskset -c 3 python3 bench/setup_first_frame/first_frame.py [ROUNDS]
"""

import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "qemu"))
import harness  # noqa: E402
import road  # noqa: E402

OVMF_FRAME_END = "current system"
OURS_FRAME = "setup session 1 first frame"
OURS_TAB = "setup frame: Advanced"


def not_black(pixel, width, height):
    return any(pixel(x, y) != (0, 0, 0) for y in range(0, height, 16) for x in range(0, width, 16))


def seconds_until(machine, text, start_at, timeout=60):
    """Seconds from `start_at` until `text` appears in the serial log past offset `start_at`'s
    length mark."""
    mark, started = start_at
    deadline = started + timeout
    while time.monotonic() < deadline:
        if machine.raw_serial().find(text, mark) >= 0:
            return time.monotonic() - started
        time.sleep(0.002)
    raise harness.HarnessError("no %r on the serial log" % text)


def one_round(folder):
    variables = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
    dump = os.path.join(folder, "splash.ppm")
    with road.Road(variables, cfg=["quiet-boot 0"], timeout=120, leave_setup=False) as run:
        machine = run.machine
        # OVMF's splash: the firmware now waits for a key.
        while True:
            try:
                machine.screendump(dump)
                width, height, pixel = harness.read_ppm(dump)
                if not_black(pixel, width, height):
                    break
            except (harness.HarnessError, OSError):
                pass
            time.sleep(0.05)
        key_line = "<Enter>=Select Entry"
        mark = len(machine.raw_serial())
        machine.send_key("f2")
        started = time.monotonic()
        seconds_until(machine, key_line, (mark, started))
        ovmf = seconds_until(machine, OVMF_FRAME_END, (machine.raw_serial().find(key_line, mark), started))
        time.sleep(0.5)
        for key in ["down", "down", "down", "down", "ret"]:  # to "Continue"
            machine.send_key(key)
            time.sleep(0.3)
        run.wait_for(road.SLOT_0, timeout=60)
        time.sleep(1.0)
        mark = len(machine.raw_serial())
        machine.send_key("delete")
        ours = seconds_until(machine, OURS_FRAME, (mark, time.monotonic()))
        time.sleep(1.0)
        mark = len(machine.raw_serial())
        machine.send_key("right")
        tab = seconds_until(machine, OURS_TAB, (mark, time.monotonic()))
        run.keys([0.5, "esc"])
        run.wait_exit()
    return ours, ovmf, tab


def summary(values):
    return "%.3f / %.3f / %.3f" % (min(values), statistics.median(values), max(values))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    folder = tempfile.mkdtemp(prefix="setup-first-frame-")
    ours, ovmf, tabs, ratios, tab_ratios = [], [], [], [], []
    for i in range(rounds):
        a, b, t = one_round(folder)
        ours.append(a)
        ovmf.append(b)
        tabs.append(t)
        ratios.append(a / b)
        tab_ratios.append(t / b)
        print("round %d: session %.3f s, OVMF's front page %.3f s, ratio %.2f; tab switch %.3f s, ratio %.2f"
              % (i + 1, a, b, a / b, t, t / b), flush=True)
    print("session first frame (s)         min / median / max: %s" % summary(ours))
    print("OVMF front page first frame (s) min / median / max: %s" % summary(ovmf))
    print("ratio session / OVMF            min / median / max: %s" % summary(ratios))
    print("tab switch (s)                  min / median / max: %s" % summary(tabs))
    print("ratio tab switch / OVMF         min / median / max: %s" % summary(tab_ratios))


if __name__ == "__main__":
    main()
