#!/usr/bin/env python3
"""The POST logo's first frame on OVMF, beside OVMF's own first frame, in the same QEMU runs.

For each round one machine boots with the logo screen selected (launcher "quiet-boot 1") and
the screen is dumped as fast as QMP allows while the serial log is watched:
  - OVMF: from QEMU's start to the first frame that is not black (its boot path's logo);
  - ours: from the launcher's "volume ... processed" line (our volume handed to the DXE core,
    just before it dispatches our driver) to the first frame showing the board's logo.
Both are wall-clock times under TCG, with the screendump's own cost (tens of ms) as the
resolution. Prints min / median / max over the rounds and the ratio round by round.

    SETUP_EFI_BUILD_DIR=build/efi taskset -c 3 python3 bench/post_logo/first_frame.py [ROUNDS]
"""

import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "qemu"))
import harness  # noqa: E402

RING = (240, 160, 30)


def shows_our_logo(pixel, width, height):
    # The logo (640 x 240) is centred; its ring's left edge is 36 pixels in, halfway down.
    x, y = (width - 640) // 2 + 36, (height - 240) // 2 + 120
    return all(abs(a - b) <= 24 for a, b in zip(pixel(x, y), RING))


def not_black(pixel, width, height):
    return any(pixel(x, y) != (0, 0, 0) for y in range(0, height, 16) for x in range(0, width, 16))


def one_round(folder):
    dump = os.path.join(folder, "frame.ppm")
    ovmf = ours = dispatched = None
    with harness.Machine(cfg=["quiet-boot 1", "wait-key"], timeout=120) as vm:
        while ours is None:
            now = time.monotonic()
            if dispatched is None and "processed: 0x0" in vm.serial():
                dispatched = now
            try:
                vm.screendump(dump)
                width, height, pixel = harness.read_ppm(dump)
            except (harness.HarnessError, OSError):
                continue
            if ovmf is None and not_black(pixel, width, height):
                ovmf = now - vm.started
            if dispatched is not None and shows_our_logo(pixel, width, height):
                ours = now - dispatched
            if now > vm.deadline:
                raise harness.HarnessError("no logo before the time-out")
        vm.send_key("ret")
        vm.wait_exit()
    return ovmf, ours


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    results = []
    with tempfile.TemporaryDirectory() as folder:
        for i in range(rounds):
            results.append(one_round(folder))
            print("round %d: OVMF first frame %.3f s after QEMU start; our logo %.3f s after dispatch"
                  % (i + 1, results[-1][0], results[-1][1]))
    for name, values in (("OVMF first frame", [r[0] for r in results]), ("our logo", [r[1] for r in results]),
                         ("ours / OVMF", [r[1] / r[0] for r in results])):
        print("%-18s min %.3f  median %.3f  max %.3f" % (name, min(values), statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
