// The Key#### hot keys: the table the POST key poll matches keys against, filled from the
// Key#### variables while the load options are enumerated.
#pragma once

#include "system/boot_hot_key.h"
#include "uefi/base.h"

extern BOOT_HOT_KEY* gHotKeyOptions;
extern UINT64 gHotKeyOptionCount;
extern UINT64 gHotKeyOptionCapacity;

// The most keys a Key#### option may name to be served; "BootOptionSupport" advertises it.
constexpr UINTN kHotKeyKeysServed = 1;

// Checks a Key#### value: at least the 10-byte head, and every key its count names within
// `size`. The entry gets the pattern, option, CRC and its key (zeros without keys). An option
// of more keys than are served answers EFI_UNSUPPORTED.
EFI_STATUS ParseKeyOption(const UINT8* data, UINTN size, BOOT_HOT_KEY* outKey);

// Reads Key#### `name` and adds it when its Boot#### still has the CRC the key recorded.
VOID AddHotKeyOption(const CHAR16* name);

// Frees the table.
VOID ClearHotKeyOptions();
// Shrinks the table to its count.
VOID ShrinkHotKeyOptions();
