/*
 * Keeps the pool table of boot hot keys. AddHotKeyOption makes room, reads one Key#### variable,
 * has ParseKeyOption decode it and stores it only if the boot option's current CRC matches.
 * Pointer, count and capacity change together, and slots from the count up to the capacity are
 * unused. ShrinkHotKeyOptions trims that spare room once the keys are added, and
 * ClearHotKeyOptions returns the table to its empty state.
 */
#include "boot/options/hot_key_options.h"

#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/variables.h"
#include "uefi/global_variable.h"

BOOT_HOT_KEY* gHotKeyOptions = nullptr;
UINT64 gHotKeyOptionCount = 0;
UINT64 gHotKeyOptionCapacity = 0;

namespace {

constexpr UINT64 kTableGrowth = 10;

// KeyData modifier bits and the shift-state pair each one requires.
struct ModifierBit {
    UINT32 KeyDataBit;
    UINT32 Pattern;
};
// A pattern of two bits covers the left and the right key of a modifier, as in the UEFI shift
// states: 0x3 is both Shift keys. The last two modifiers have a single bit.
constexpr ModifierBit kModifierBits[] = {
    {1u << 8, 0x3}, {1u << 9, 0xC}, {1u << 10, 0x30}, {1u << 11, 0xC0}, {1u << 12, 0x100}, {1u << 13, 0x200},
};
constexpr UINT32 kShiftStateValid = 0x80000000;

}  // namespace

EFI_STATUS ParseKeyOption(const UINT8* data, UINTN size, BOOT_HOT_KEY* outKey) {
    // The minimum size also keeps the subtraction in the key-count check below from wrapping.
    if (!data || !outKey || size < kKeyOptionKeysOffset)
        return EFI_INVALID_PARAMETER;
    const UINT32 keyData = ReadLittleEndian32(data);
    // The top two bits hold the count, 0 to 3. A value of 0x40000100 means one key with Shift,
    // giving the pattern 0x80000003.
    const UINTN keyCount = keyData >> 30;
    // The operating system writes Key####: the keys its count names must be there.
    if (keyCount * kKeyOptionKeySize > size - kKeyOptionKeysOffset)
        return EFI_INVALID_PARAMETER;
    BOOT_HOT_KEY key = {};
    key.ShiftPattern = kShiftStateValid;
    for (const ModifierBit& bit : kModifierBits)
        if (keyData & bit.KeyDataBit)
            key.ShiftPattern |= bit.Pattern;
    key.OptionCrc = ReadLittleEndian32(data + 4);
    key.BootOption = ReadLittleEndian16(data + 8);
    // The POST poll matches one key stroke: a chord of two or three keys cannot be told from
    // its first key, so such an option is not served ("BootOptionSupport" says one key).
    if (keyCount > kHotKeyKeysServed)
        return EFI_UNSUPPORTED;
    if (keyCount) {
        key.ScanCode = ReadLittleEndian16(data + kKeyOptionKeysOffset);
        key.Character = ReadLittleEndian16(data + kKeyOptionKeysOffset + 2);
    }
    *outKey = key;
    return EFI_SUCCESS;
}

VOID AddHotKeyOption(const CHAR16* name) {
    // Room is made before the variable is read, so the store at the end has a free slot. If growth
    // fails, the key is skipped and the existing entries stay.
    if (gHotKeyOptionCount == gHotKeyOptionCapacity) {
        const UINT64 capacity = gHotKeyOptionCapacity + kTableGrowth;
        auto* grown = static_cast<BOOT_HOT_KEY*>(ReallocatePoolCopy(
            gHotKeyOptions, UINTN(gHotKeyOptionCapacity) * sizeof(BOOT_HOT_KEY), UINTN(capacity) * sizeof(BOOT_HOT_KEY)));
        if (!grown)
            return;
        gHotKeyOptions = grown;
        gHotKeyOptionCapacity = capacity;
    }
    UINTN size = 0;
    auto* data = static_cast<UINT8*>(ReadVariableOfAttributes(name, &kGlobalVariableGuid, kUefiVariableAttributes, &size));
    if (!data)
        return;
    BOOT_HOT_KEY key;
    // `key` is filled only on success, so the status must be checked before any field is read.
    const EFI_STATUS parsed = ParseKeyOption(data, size, &key);
    FreePoolAndClear(&data);
    if (IsError(parsed))
        return;

    CHAR16 bootName[9];
    FormatString(bootName, 9, u"Boot%04X", UINT32(key.BootOption));
    UINTN bootSize = 0;
    VOID* boot = ReadVariableOfAttributes(bootName, &kGlobalVariableGuid, kUefiVariableAttributes, &bootSize);
    // Zero stands for "no usable CRC": a missing option, an empty one or a failed calculation is
    // refused below, even if the key recorded 0.
    UINT32 crc = 0;
    if (boot && bootSize && IsError(gBS->CalculateCrc32(boot, bootSize, &crc)))
        crc = 0;
    FreePoolAndClear(&boot);
    // A hot key whose boot option changed since the key was defined is dropped.
    if (crc == 0 || crc != key.OptionCrc)
        return;
    gHotKeyOptions[gHotKeyOptionCount++] = key;
}

VOID ClearHotKeyOptions() {
    FreePoolAndClear(&gHotKeyOptions);
    gHotKeyOptionCount = 0;
    gHotKeyOptionCapacity = 0;
}

VOID ShrinkHotKeyOptions() {
    if (gHotKeyOptionCount == gHotKeyOptionCapacity)
        return;
    // An empty table is freed outright instead of being reallocated to zero bytes.
    if (gHotKeyOptionCount == 0) {
        ClearHotKeyOptions();
        return;
    }
    auto* shrunk = static_cast<BOOT_HOT_KEY*>(ReallocatePoolCopy(gHotKeyOptions, UINTN(gHotKeyOptionCapacity) * sizeof(BOOT_HOT_KEY),
                                                                  UINTN(gHotKeyOptionCount) * sizeof(BOOT_HOT_KEY)));
    // A failed shrink is harmless: the larger table and its capacity still agree.
    if (!shrunk)
        return;
    gHotKeyOptions = shrunk;
    gHotKeyOptionCapacity = gHotKeyOptionCount;
}
