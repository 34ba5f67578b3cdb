// Boot timing, between the launcher and the timing app it boots (bench/boot_road): the two
// paths from "the boot phase decides to boot" to the start of one boot application, timed
// with the cycle counter in the same QEMU run, boot after boot.
//
// "boot-timing N" in \launcher.cfg: the launcher makes Boot0B70 for \apps\boot_stamp.efi and
// Boot0B71 for itself on its own disk and "BootOrder" = { 0B71, 0B70 }, then
// alternates by round (kept in NVRAM across the resets):
//   even: path 0, ours: our driver is dispatched, "BootNext" = 0B70 (or, with "boot-timing
//         order", "BootOrder" = { 0B70, 0B71 }), the counter is stamped and slot 0 of the
//         POST manager is called; the road boots the app.
//   odd:  path 1, the firmware's: the counter is stamped and the launcher returns to the
//         firmware's own boot manager, which boots the next "BootOrder" entry, the app.
// The app reads the stamp on entry, prints one "BOOTTIMING:" line, puts "BootOrder" back to
// { 0B71, 0B70 } and resets the machine for the next round. After 2N rounds the launcher powers off.
#pragma once

#include "uefi/base.h"

#define BOOT_TIMING_VARIABLE_GUID \
    { 0x6a4d2c1b, 0x93e7, 0x4f0a, { 0x8b, 0x5c, 0x2e, 0x71, 0xd0, 0x9f, 0x44, 0x3a } }
inline constexpr EFI_GUID kBootTimingVariableGuid = BOOT_TIMING_VARIABLE_GUID;

constexpr UINT16 kBootTimingOption = 0x0B70;
constexpr UINT16 kBootTimingLauncherOption = 0x0B71;
constexpr const CHAR16* kBootTimingAppPath = u"\\apps\\boot_stamp.efi";
// Non-volatile UINT32: the rounds begun so far.
constexpr const CHAR16* kBootTimingRoundName = u"BootTimingRound";
// Volatile UINT64 and UINT8: the counter read just before the path began, and which path.
constexpr const CHAR16* kBootTimingStartName = u"BootTimingStart";
constexpr const CHAR16* kBootTimingPathName = u"BootTimingPath";

inline UINT64 ReadCycleCounter() { return __builtin_ia32_rdtsc(); }
