#!/usr/bin/env python3
"""The boot road's speed on OVMF, beside the firmware's own boot path, in one QEMU run.

Both paths end at the same boot application on the same disk (\\apps\\boot_stamp.efi,
Boot0B70) and both are timed with the guest's cycle counter, from a stamp the launcher takes
just before the path begins to the application's first instruction
(tests/qemu/launcher/boot_timing.h):
  - ours: the launcher, started by OVMF's boot manager, dispatches our driver, sets
    "BootNext" = 0B70 and a zero "Timeout", stamps and calls slot 0 of the POST manager;
    the road runs with a time-out of 0 (POST screen, load options, hot keys, boot flow,
    "BootNext") and launches the application;
  - firmware: the launcher stamps and returns to OVMF's own boot manager, which goes on to
    the next "BootOrder" entry, the same application (its own load-option handling,
    ready-to-boot signal, LoadImage and StartImage).
The application prints the cycles and resets the machine, and the rounds alternate, boot by
boot, in the same QEMU process (reboot allowed). The first round of each path runs on a
fresh variable store (our driver's first boot writes its variables to the emulated flash,
which is slow under TCG): it is shown apart and left out of the figures. Prints min / median / max in milliseconds
(cycles per millisecond from a 100 ms stall the application times) and the ratio of ours to
the firmware's, paired round by round.

    SETUP_EFI_BUILD_DIR=build/efi taskset -c 5 python3 bench/boot_road/road_speed.py [ROUNDS] [--quiet-boot N]
"""

import argparse
import os
import re
import statistics
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "qemu"))
import harness  # noqa: E402

LINE = re.compile(r"BOOTTIMING: path (ours|firmware) cycles (\d+) per-ms (\d+)")


def summary(values):
    return "min %8.2f  median %8.2f  max %8.2f" % (min(values), statistics.median(values), max(values))


def run(args, rounds):
    """One QEMU run of `rounds` rounds of each path: ([ours ms], [firmware ms]) or None."""
    cfg = ["boot-timing %d" % rounds, "quiet-boot %d" % args.quiet_boot] + (["boot-timing order"] if args.via == "order" else [])
    result = harness.boot(cfg=cfg, reboot=True, road=True,
                          files={"\\apps\\boot_stamp.efi": harness.app_path("boot_stamp")},
                          timeout=60 + 30 * rounds, keep_dir=args.keep)
    found = [(path, int(cycles) / int(per_ms)) for path, cycles, per_ms in LINE.findall(result.serial)]
    ours = [ms for path, ms in found if path == "ours"]
    firmware = [ms for path, ms in found if path == "firmware"]
    if len(ours) < rounds or len(firmware) < rounds or "LAUNCHER: boot timing done" not in result.serial:
        print(result.serial[-6000:])
        print("road_speed: %d rounds of ours and %d of the firmware's, %d asked for%s"
              % (len(ours), len(firmware), rounds, " (time-out)" if result.timed_out else ""), file=sys.stderr)
        return None
    return ours, firmware


def first_boots(args):
    """The first boot of each path on a fresh store, once per run, over several runs."""
    ours, firmware = [], []
    for _ in range(args.first_boots):
        timed = run(args, 1)
        if not timed:
            return 1
        ours.append(timed[0][0])
        firmware.append(timed[1][0])
    print("first boot on a fresh variable store through %s, quiet boot %d, %d runs (ms):"
          % ("BootNext" if args.via == "next" else "BootOrder", args.quiet_boot, args.first_boots))
    print("  ours (road)          " + summary(ours))
    print("  firmware's own path  " + summary(firmware))
    print("  ratio ours/firmware  " + summary([a / b for a, b in zip(ours, firmware)]))
    print("  run by run: " + "  ".join("%.1f/%.1f" % pair for pair in zip(ours, firmware)))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rounds", nargs="?", type=int, default=7, help="rounds of each path (default 7)")
    parser.add_argument("--quiet-boot", type=int, default=2, choices=(0, 1, 2),
                        help="the POST screen: 0 text, 1 logo, 2 native logo with the boot-graphics table (default)")
    parser.add_argument("--via", choices=("next", "order"), default="next",
                        help='how the road reaches the application: "BootNext" (default) or the first "BootOrder" entry')
    parser.add_argument("--keep", metavar="DIR", help="keep the run's files (disk, vars, logs) in DIR")
    parser.add_argument("--first-boots", type=int, metavar="N",
                        help="time only the first boot on a fresh variable store, in N runs of their own")
    args = parser.parse_args(argv)
    if args.first_boots:
        return first_boots(args)

    total = args.rounds + 1
    cfg = ["boot-timing %d" % total, "quiet-boot %d" % args.quiet_boot] + (["boot-timing order"] if args.via == "order" else [])
    result = harness.boot(cfg=cfg, reboot=True, road=True,
                          files={"\\apps\\boot_stamp.efi": harness.app_path("boot_stamp")},
                          timeout=60 + 30 * total, keep_dir=args.keep)
    rounds = [(path, int(cycles) / int(per_ms)) for path, cycles, per_ms in LINE.findall(result.serial)]
    ours = [ms for path, ms in rounds if path == "ours"]
    firmware = [ms for path, ms in rounds if path == "firmware"]
    if len(ours) < total or len(firmware) < total or "LAUNCHER: boot timing done" not in result.serial:
        print(result.serial[-6000:])
        print("road_speed: %d rounds of ours and %d of the firmware's, %d asked for%s"
              % (len(ours), len(firmware), total, " (time-out)" if result.timed_out else ""), file=sys.stderr)
        return 1
    print("first round, fresh variable store (ms): ours %.2f, firmware's %.2f" % (ours[0], firmware[0]))
    ours, firmware = ours[1:total], firmware[1:total]
    print("slot 0 to the boot application through %s, time-out 0, quiet boot %d, %d rounds each (ms):"
          % ("BootNext" if args.via == "next" else "BootOrder", args.quiet_boot, args.rounds))
    print("  ours (road)          " + summary(ours))
    print("  firmware's own path  " + summary(firmware))
    ratios = [a / b for a, b in zip(ours, firmware)]
    print("  ratio ours/firmware  " + summary(ratios))
    print("  round by round: " + "  ".join("%.1f/%.1f" % pair for pair in zip(ours, firmware)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
