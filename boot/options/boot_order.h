// The canonical "BootOrder" and "DriverOrder": the listed active options first, then the
// active options nobody listed, then the inactive ones; hidden options move last. Each
// option appears once, whatever the stored order repeats or names that does not exist.
#pragma once

#include "boot/options/load_options.h"
#include "uefi/base.h"

// The canonical order of `options` (count entries) given the stored order's `listedCount`
// numbers (unaligned bytes), hidden options moved last; `outOrder` has room for `count`
// numbers. Linear in both counts (a hashed index of the numbers).
EFI_STATUS BuildCanonicalOrder(const BOOT_OPTION_ENTRY* options, UINT64 count, const UINT8* listed, UINTN listedCount,
                               UINT16* outOrder);
// Option numbers to the first option holding each, by open addressing: a table of at
// least twice the option count, so a look-up ends after a probe or two whatever the count.
struct NUMBER_INDEX {
    UINT32* Slots;  // pool; index + 1 of the option, 0 = empty
    UINTN Mask;
};
EFI_STATUS BuildNumberIndex(const BOOT_OPTION_ENTRY* options, UINTN count, NUMBER_INDEX* outTable);
// The index of the first option with `number`, or `count` when none has it.
UINTN FindNumber(const NUMBER_INDEX& table, const BOOT_OPTION_ENTRY* options, UINTN count, UINT16 number);

// For each place from the first to the second-to-last whose `hidden` flag is set: swap it
// (number and flag) with the first later place that is not hidden. Visible options keep
// their relative order.
VOID MoveHiddenOptionsLast(UINT16* order, UINT8* hidden, UINTN count);

// Rewrite the order variables, then (boot) the legacy groups, the cached copies and the
// option counts. A read of the stored order that fails for another reason than absence
// leaves it as it is; a failed write is returned.
EFI_STATUS RebuildBootOrder();
EFI_STATUS RebuildDriverOrder();

