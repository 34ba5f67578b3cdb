/*
 * Builds the in-memory lists of boot and driver load options from the UEFI variables and answers
 * questions about them. EnumerateLoadOptions comes first: it frees the old lists, finds the option
 * variables, and has each one parsed, copied into an entry and appended to a global array. It then
 * picks the spare numbers and has the order variables rebuilt, except in the fast flow. The
 * lookups further down read those global arrays and the variable cache, so entry pointers they
 * return go stale at the next enumeration or reset.
 */
#include "boot/options/load_options.h"

#include "boot/options/boot_order.h"
#include "boot/options/disk_size_text.h"
#include "boot/options/hot_key_options.h"
#include "boot/options/legacy_groups.h"
#include "boot/road/boot_flow.h"
#include "core/hii_access.h"
#include "core/variable_cache.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "uefi/protocol/unicode_collation.h"

namespace {

constexpr UINT32 kFastBootFlow = 7;
constexpr UINTN kFirstNameBufferSize = 80;
constexpr UINT64 kArrayGrowth = 10;

enum class OptionKind { None, Boot, Driver, Key };

// A growable view of one global option list. Entries and Count point at the globals themselves, so
// the globals are up to date after each append; only Capacity, counted in entries, is local to the
// enumeration. Growing or shrinking may move the array, so no entry pointer may be kept across
// either.
struct OptionArray {
    BOOT_OPTION_ENTRY** Entries;
    UINT64* Count;
    UINT64 Capacity;
};

VOID FreeOptionArray(BOOT_OPTION_ENTRY** entries, UINT64* count) {
    for (UINT64 i = 0; *entries && i < *count; i++)
        FreeOptionEntry(&(*entries)[i]);
    FreePoolAndClear(entries);
    *count = 0;
}

// The four hex digits after `prefix` in canonical (upper-case) form; UEFI names a load
// option only so, and a lower-case twin is some other variable.
bool ParseCanonicalNumber(const CHAR16* name, const CHAR16* prefix, UINT16* outNumber) {
    if (!StartsWith(name, prefix))
        return false;
    const CHAR16* digits = name + StringLength(prefix);
    UINT16 number = 0;
    for (UINTN i = 0; i < 4; i++) {
        const CHAR16 c = digits[i];
        const int value = HexDigitValue(c);
        // The lower-case range is refused explicitly. A name that is too short also stops here, at
        // its terminator, so digits[4] is read only after four real digits.
        if (value < 0 || (c >= u'a' && c <= u'f'))
            return false;
        // For Boot001A the number goes 0, 0, 1, 0x1A, which is 26.
        number = UINT16(number << 4 | value);
    }
    if (digits[4] != 0)
        return false;
    *outNumber = number;
    return true;
}

bool Matches(EFI_UNICODE_COLLATION_PROTOCOL* collation, CHAR16* name, const CHAR16* pattern) {
    return collation->MetaiMatch(collation, name, const_cast<CHAR16*>(pattern));
}

// Which option a variable name (its size in bytes, terminator included) stands for.
OptionKind ClassifyName(EFI_UNICODE_COLLATION_PROTOCOL* collation, CHAR16* name, UINTN nameSize, UINT16* outNumber) {
    // Sizes are in bytes with the terminator: 18 for a Boot name, 22 for a Driver name, 16 for a
    // Key name. The cheap size test spares most other names the pattern match.
    if (nameSize == sizeof(u"BootXXXX") || nameSize == sizeof(u"DriverXXXX")) {
        // MetaiMatch ignores case, so Boot00af passes the pattern and is then turned down by
        // ParseCanonicalNumber, which makes it None rather than option 0x00AF.
        if (Matches(collation, name, u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]"))
            return ParseCanonicalNumber(name, u"Boot", outNumber) ? OptionKind::Boot : OptionKind::None;
        if (Matches(collation, name, u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]"))
            return ParseCanonicalNumber(name, u"Driver", outNumber) ? OptionKind::Driver : OptionKind::None;
    } else if (nameSize == sizeof(u"KeyXXXX")) {
        if (Matches(collation, name, u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]"))
            return ParseCanonicalNumber(name, u"Key", outNumber) ? OptionKind::Key : OptionKind::None;
    }
    return OptionKind::None;
}

// Makes room for one more entry before AddOption writes at index Count. Capacity rises in steps of
// ten from 0, so the first and the eleventh entry each cause a reallocation. On failure the array,
// its count and its capacity stay as they were.
EFI_STATUS GrowArray(OptionArray* array) {
    if (*array->Count < array->Capacity)
        return EFI_SUCCESS;
    const UINT64 capacity = array->Capacity + kArrayGrowth;
    auto* grown = static_cast<BOOT_OPTION_ENTRY*>(ReallocatePoolCopy(
        *array->Entries, UINTN(array->Capacity) * sizeof(BOOT_OPTION_ENTRY), UINTN(capacity) * sizeof(BOOT_OPTION_ENTRY)));
    if (!grown)
        return EFI_UNSUPPORTED;
    *array->Entries = grown;
    array->Capacity = capacity;
    return EFI_SUCCESS;
}

// Gives back the unused tail once the list is complete. An empty list is left alone, and when the
// smaller allocation fails the larger array simply stays in use with its old capacity.
VOID ShrinkArray(OptionArray* array) {
    if (*array->Count == array->Capacity || *array->Count == 0)
        return;
    auto* shrunk = static_cast<BOOT_OPTION_ENTRY*>(ReallocatePoolCopy(
        *array->Entries, UINTN(array->Capacity) * sizeof(BOOT_OPTION_ENTRY), UINTN(*array->Count) * sizeof(BOOT_OPTION_ENTRY)));
    if (shrunk) {
        *array->Entries = shrunk;
        array->Capacity = *array->Count;
    }
}

// A disk option's description loses its trailing blanks and gets the disk size text.
VOID AppendDiskSize(BOOT_OPTION_ENTRY* entry) {
    CHAR16* sizeText = GetDevicePathSizeText(entry->DevicePath);
    if (!sizeText)
        return;
    UINTN length = StringLength(entry->Description);
    // The length test comes first so that a description made only of blanks ends at length 0
    // instead of reading before the buffer.
    while (length && entry->Description[length - 1] == u' ')
        length--;
    entry->Description[length] = 0;
    CHAR16* joined = FormatPoolString(u"%s%s", entry->Description, sizeText);
    FreePoolAndClear(&sizeText);
    // The old description is freed only once the joined text exists; if formatting fails, the
    // entry keeps its trimmed description.
    if (joined) {
        FreePoolAndClear(&entry->Description);
        entry->Description = joined;
    }
}

// Reads one option variable and adds its entry; a variable that vanished or does not parse
// is skipped.
EFI_STATUS AddOption(OptionArray* array, const CHAR16* name, UINT16 number, bool boot) {
    UINTN size = 0;
    auto* data = static_cast<UINT8*>(ReadVariableOfAttributes(name, &kGlobalVariableGuid, kUefiVariableAttributes, &size));
    if (!data)
        return EFI_SUCCESS;
    LOAD_OPTION_FIELDS fields;
    EFI_STATUS status = ParseLoadOption(data, size, &fields);
    if (IsError(status)) {
        FreePoolAndClear(&data);
        return EFI_SUCCESS;
    }
    // Parsing comes before growing, so a malformed variable costs no array space. Unlike a bad
    // variable, a failure to grow is returned, and it ends the caller's walk.
    status = GrowArray(array);
    if (IsError(status)) {
        FreePoolAndClear(&data);
        return status;
    }
    // The entry is filled in the slot just past the last counted one. Count goes up only after
    // that succeeds, so a failed fill leaves no half-built entry for the lookups or
    // FreeOptionArray to find.
    BOOT_OPTION_ENTRY* entry = &(*array->Entries)[*array->Count];
    status = FillOptionEntry(data, fields, number, entry);
    // FillOptionEntry has copied each part it needs, so the raw variable can go whether or not it
    // succeeded.
    FreePoolAndClear(&data);
    if (IsError(status))
        return EFI_SUCCESS;
    if (boot)
        AppendDiskSize(entry);
    ++*array->Count;
    return EFI_SUCCESS;
}

// The largest number no entry uses, counting down from 0xFFFF; one pass over the entries
// and a bitmap of the numbers in use.
UINT16 PickSpareNumber(const BOOT_OPTION_ENTRY* entries, UINT64 count) {
    if (count == 0)
        return 0xFFFF;
    // One bit for each of the 65536 possible numbers, 8192 bytes in all. Number 0xFFFE is bit 6 of
    // byte 0x1FFF.
    auto* used = static_cast<UINT8*>(AllocateZeroedBuffer(0x10000 / 8));
    if (!used) {
        // Without room for the bitmap: count down, rescanning the entries for each number.
        UINT16 candidate = 0xFFFF;
        for (UINT64 i = 0; i < count;)
            if (entries[i].Number == candidate && candidate > 0) {
                candidate--;
                // The scan restarts because an entry already passed may hold the new candidate.
                // Stopping the countdown at 0 guarantees that the loop ends.
                i = 0;
            } else
                i++;
        return candidate;
    }
    for (UINT64 i = 0; i < count; i++)
        used[entries[i].Number >> 3] |= UINT8(1u << (entries[i].Number & 7));
    // With 0xFFFF and 0xFFFE in use the result is 0xFFFD. If every number down to 1 is taken the
    // result is 0, whether or not 0 is in use.
    UINT32 candidate = 0xFFFF;
    while (candidate > 0 && (used[candidate >> 3] & (1u << (candidate & 7))))
        candidate--;
    FreeBuffer(used);
    return UINT16(candidate);
}

// The fast path reads just the first option of the cached "BootOrder".
EFI_STATUS ReadFirstBootOrderOption(OptionArray* boot) {
    UINTN size = 0;
    const PoolPtr<UINT8> order = GetVariableValue(kVariableIndexBootOrder, &size);
    // A missing or empty order is no error: the boot list just stays empty.
    if (!order || size < 2)
        return EFI_SUCCESS;
    const UINT16 number = ReadLittleEndian16(order.Get());
    // Eight characters and the terminator. %04X gives the upper-case digits that a load option's
    // name must have.
    CHAR16 name[9];
    FormatString(name, 9, u"Boot%04X", UINT32(number));
    return AddOption(boot, name, number, /*boot=*/true);
}

bool FastBootFlow() {
    UINTN size = 0;
    VOID* flow = ReadBootFlowVariable(u"BootFlow", &kBootFlowVariableGuid, &size);
    // A missing or too short variable counts as the normal flow, so the full walk is the default.
    const bool fast = flow && size >= 4 && ReadLittleEndian32(flow) == kFastBootFlow;
    FreePoolAndClear(&flow);
    return fast;
}

// Walks every variable name and adds the options and hot keys it finds.
EFI_STATUS WalkVariables(EFI_UNICODE_COLLATION_PROTOCOL* collation, OptionArray* boot, OptionArray* driver) {
    UINTN capacity = kFirstNameBufferSize;
    auto* name = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity));
    if (!name)
        return EFI_OUT_OF_RESOURCES;
    // The name and the vendor GUID are both the result of one step and the input of the next, so
    // nothing in the loop may change them. The walk starts from an empty name and a zero GUID.
    EFI_GUID vendor = {};
    EFI_STATUS result = EFI_SUCCESS;
    for (;;) {
        const EFI_STATUS status = GetNextVariableNameGrowing(&name, &capacity, &vendor);
        // Running out of memory is the one walk error passed on. Any other error, including the
        // EFI_NOT_FOUND that marks the end of the variables, finishes the walk with what was
        // collected.
        if (status == EFI_OUT_OF_RESOURCES)
            result = status;
        if (IsError(status))
            break;
        // Only the global-variable GUID holds load options: a vendor's Boot0001 is not one.
        if (!SameGuid(&vendor, &kGlobalVariableGuid))
            continue;
        const UINTN nameSize = (StringLengthBounded(name, capacity / sizeof(CHAR16)) + 1) * sizeof(CHAR16);
        // With no terminator inside the buffer the computed size exceeds the capacity, and the
        // name is skipped.
        if (nameSize > capacity)
            continue;
        UINT16 number = 0;
        switch (ClassifyName(collation, name, nameSize, &number)) {
        case OptionKind::Boot:
            result = AddOption(boot, name, number, /*boot=*/true);
            break;
        case OptionKind::Driver:
            result = AddOption(driver, name, number, /*boot=*/false);
            break;
        case OptionKind::Key:
            AddHotKeyOption(name);
            break;
        case OptionKind::None:
            break;
        }
        if (IsError(result))
            break;
    }
    FreePoolAndClear(&name);
    return result;
}

// How many rows an option takes in the boot-now list: one per device for a legacy option,
// otherwise one. A legacy option without devices takes none.
UINTN BootNowSpan(const BOOT_OPTION_ENTRY* option) { return IsLegacyOption(option) ? option->DeviceCount : 1; }

// The cached variable as 16-bit option numbers. The pointer is borrowed from the cache; an odd
// last byte is not counted, and the count is 0 when null is returned.
const UINT16* CachedOrder(UINTN index, UINTN* outCount) {
    *outCount = 0;
    if (index >= gVariableCache.Count || !gVariableCache[index].Buffer)
        return nullptr;
    *outCount = UINTN(gVariableCache[index].Size / 2);
    return reinterpret_cast<const UINT16*>(gVariableCache[index].Buffer);
}

}  // namespace

// Checks a raw load option and records where its parts lie, without copying anything. *outFields
// is written only on success, so FillOptionEntry can use the offsets without further checks.
EFI_STATUS ParseLoadOption(const UINT8* data, UINTN size, LOAD_OPTION_FIELDS* outFields) {
    if (!data || !outFields || size < kLoadOptionDescriptionOffset + sizeof(CHAR16))
        return EFI_INVALID_PARAMETER;
    LOAD_OPTION_FIELDS fields = {};
    fields.Attributes = ReadLittleEndian32(data);
    fields.FilePathLength = ReadLittleEndian16(data + kLoadOptionPathLengthOffset);
    // The description ends with a terminator inside the variable.
    UINTN at = kLoadOptionDescriptionOffset;
    while (at + sizeof(CHAR16) <= size && ReadLittleEndian16(data + at) != 0)
        at += sizeof(CHAR16);
    if (at + sizeof(CHAR16) > size)
        return EFI_INVALID_PARAMETER;
    // With the description at offset 6, as UEFI lays it out, "Hi" has its terminator at 10. That
    // gives a DescriptionSize of 6, terminator included, and a path starting at 12.
    fields.DescriptionSize = at + sizeof(CHAR16) - kLoadOptionDescriptionOffset;
    fields.FilePathOffset = at + sizeof(CHAR16);
    // FilePathListLength is the operating system's word: it must fit the variable, and the
    // first device path must end inside it, so walks of the copy stay in its buffer.
    if (fields.FilePathLength < kDevicePathNodeHeaderSize || fields.FilePathLength > size - fields.FilePathOffset)
        return EFI_INVALID_PARAMETER;
    UINTN pathSize = 0;
    if (IsError(MeasureDevicePathWithin(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(data + fields.FilePathOffset),
                                        fields.FilePathLength, &pathSize)))
        return EFI_INVALID_PARAMETER;
    fields.OptionalDataOffset = fields.FilePathOffset + fields.FilePathLength;
    // Whatever follows the path list is optional data; the length check above keeps this from
    // going below zero, and 0 means there is none.
    fields.OptionalDataSize = size - fields.OptionalDataOffset;
    *outFields = fields;
    return EFI_SUCCESS;
}

// Copies the parts into buffers the entry owns. It works on a local entry, so on failure *outEntry
// is untouched and the copies already made are freed.
EFI_STATUS FillOptionEntry(const UINT8* data, const LOAD_OPTION_FIELDS& fields, UINT16 number,
                           BOOT_OPTION_ENTRY* outEntry) {
    BOOT_OPTION_ENTRY entry = {};
    entry.Number = number;
    entry.Attributes = fields.Attributes;
    entry.Description = static_cast<CHAR16*>(AllocateCopyBuffer(fields.DescriptionSize, data + kLoadOptionDescriptionOffset));
    entry.DevicePath =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateCopyBuffer(fields.FilePathLength, data + fields.FilePathOffset));
    if (fields.OptionalDataSize) {
        entry.OptionalData = AllocateCopyBuffer(fields.OptionalDataSize, data + fields.OptionalDataOffset);
        entry.OptionalDataSize = fields.OptionalDataSize;
    }
    // Optional data may be absent, so a null pointer there is a failure only when the variable had
    // some.
    if (!entry.Description || !entry.DevicePath || (fields.OptionalDataSize && !entry.OptionalData)) {
        FreeOptionEntry(&entry);
        return EFI_OUT_OF_RESOURCES;
    }
    *outEntry = entry;
    return EFI_SUCCESS;
}

// Releases what the entry owns but not the entry itself, which is a slot in an array. Pointers and
// sizes are cleared together so that no stale length outlives its buffer.
VOID FreeOptionEntry(BOOT_OPTION_ENTRY* entry) {
    FreePoolAndClear(&entry->Description);
    FreePoolAndClear(&entry->DevicePath);
    FreePoolAndClear(&entry->OptionalData);
    FreePoolAndClear(&entry->Devices);
    entry->OptionalDataSize = 0;
    entry->DeviceCount = 0;
}

EFI_STATUS EnumerateLoadOptions() {
    // The previous enumeration's arrays and every buffer their entries own go first.
    FreeOptionArray(&gBootOptions, &gBootOptionCount);
    FreeOptionArray(&gDriverOptions, &gDriverOptionCount);
    // Reset before anything can fail, so an early return does not leave spare numbers from the
    // previous enumeration.
    gSpareBootOptionNumber = 0xFFFF;
    gSpareDriverOptionNumber = 0xFFFF;
    VOID* collationInterface = nullptr;
    RETURN_IF_ERROR(LocateUnicodeCollation(&collationInterface));
    auto* collation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL*>(collationInterface);
    ClearHotKeyOptions();

    // Capacity starts at 0 because the arrays were freed above; the first append allocates them.
    OptionArray boot = {&gBootOptions, &gBootOptionCount, 0};
    OptionArray driver = {&gDriverOptions, &gDriverOptionCount, 0};
    const bool fast = FastBootFlow();
    RETURN_IF_ERROR(fast ? ReadFirstBootOrderOption(&boot) : WalkVariables(collation, &boot, &driver));

    // The spare number must be one that no loaded option uses, because the cached legacy order
    // marks a disabled device with it. It is therefore picked only after the whole list is read.
    gSpareBootOptionNumber = PickSpareNumber(gBootOptions, gBootOptionCount);
    gSpareDriverOptionNumber = PickSpareNumber(gDriverOptions, gDriverOptionCount);
    ShrinkArray(&boot);
    ShrinkArray(&driver);
    ShrinkHotKeyOptions();
    // The fast flow has loaded at most one boot option and no drivers, too little to rebuild
    // either order from.
    if (fast)
        return EFI_SUCCESS;
    // A failed write is reported; the other order is still rebuilt.
    const EFI_STATUS bootStatus = RebuildBootOrder();
    const EFI_STATUS driverStatus = RebuildDriverOrder();
    return IsError(bootStatus) ? bootStatus : driverStatus;
}

bool IsLegacyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    // The top bit of the type is ignored, so 0x85 is accepted like 0x05. Only the first node is
    // examined.
    return path && (path->Type & 0x7F) == BBS_DEVICE_PATH && path->SubType == 1;
}

const CHAR16* GetBootOptionDisplayName(const BOOT_OPTION_ENTRY* option) {
    if (!option)
        return u"";
    if (IsLegacyOption(option)) {
        // A legacy option whose group is unsound still has a name: its description.
        const CHAR16* name = GetLegacyOptionName(option);
        if (name)
            return name;
    }
    return option->Description ? option->Description : u"";
}

UINT16 CountBootNowEntries() {
    UINT64 count = 0;
    for (UINT64 i = 0; gBootOptions && i < gBootOptionCount; i++)
        count += BootNowSpan(&gBootOptions[i]);
    return UINT16(count);
}

// Maps a row of the boot-now list back to its option and the device position within it. With a
// plain option, a legacy one with three devices and another plain one, row 3 gives first = 1 and
// position 2 in the legacy option, and row 4 is the last option. Past the end it returns null and
// leaves *outPosition alone.
BOOT_OPTION_ENTRY* FindBootNowEntry(UINTN index, UINTN* outPosition) {
    UINTN first = 0;
    for (UINT64 i = 0; gBootOptions && i < gBootOptionCount; i++) {
        const UINTN span = BootNowSpan(&gBootOptions[i]);
        // Testing index >= first before subtracting keeps the unsigned difference from wrapping.
        if (index >= first && index - first < span) {
            if (outPosition)
                *outPosition = index - first;
            return &gBootOptions[i];
        }
        first += span;
    }
    return nullptr;
}

// The returned text belongs to the option or its device, so the caller must not free it. Null
// stands for a row out of range, a hidden option or a legacy device without an entry in Devices.
const CHAR16* GetBootNowEntryName(UINTN index, UINTN, UINTN) {
    UINTN position = 0;
    const BOOT_OPTION_ENTRY* option = FindBootNowEntry(index, &position);
    if (!option || (option->Attributes & LOAD_OPTION_HIDDEN))
        return nullptr;
    if (IsLegacyOption(option))
        return option->Devices && position < option->DeviceCount ? option->Devices[position].Name : nullptr;
    return option->Description;
}

BOOLEAN IsBootNowEntryDisabled(UINTN index, UINTN, UINTN, BOOLEAN checkOrder) {
    UINTN position = 0;
    const BOOT_OPTION_ENTRY* option = FindBootNowEntry(index, &position);
    if (!option)
        return FALSE;
    return IsLegacyOption(option) ? IsLegacyDeviceDisabled(option, position, checkOrder)
                                  : IsBootOptionDisabled(option, checkOrder);
}

// Two notions of disabled: without checkOrder the option's ACTIVE attribute decides; with it, an
// option is disabled when its number is not found in the cached BootOrder. With no cached order,
// every option counts as disabled in that mode.
BOOLEAN IsBootOptionDisabled(const BOOT_OPTION_ENTRY* option, BOOLEAN checkOrder) {
    if (!checkOrder)
        return !(option->Attributes & LOAD_OPTION_ACTIVE);
    UINTN count = 0;
    const UINT16* order = CachedOrder(kVariableIndexBootOrder, &count);
    if (!order)
        return TRUE;
    for (UINTN i = 0; i < count && i < gBootOptionCount; i++)
        if (ReadLittleEndian16(&order[i]) == option->Number)
            return FALSE;
    return TRUE;
}

// The option's own state is tested first, as a disabled option disables all its devices. After
// that the option's group in the cached LegacyDevOrder decides, and a missing or unsound group
// means disabled.
BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION_ENTRY* option, UINTN position, BOOLEAN checkOrder) {
    if (checkOrder && IsBootOptionDisabled(option, TRUE))
        return TRUE;
    if (!checkOrder && !(option->Attributes & LOAD_OPTION_ACTIVE))
        return TRUE;
    if (kVariableIndexLegacyDevOrder >= gVariableCache.Count)
        return TRUE;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    LEGACY_GROUP_VIEW group;
    if (!cached.Buffer || IsError(ReadLegacyGroupAt(cached.Buffer, UINTN(cached.Size), option->GroupOffset, &group)))
        return TRUE;
    // Here position is a slot of the group: the slot is disabled when it holds the spare boot
    // number. A position past the group's entries is reported as not disabled.
    if (!checkOrder)
        return position < group.EntryCount && ReadLittleEndian16(group.Entries + 2 * position) == gSpareBootOptionNumber;
    if (!option->Devices || position >= option->DeviceCount)
        return TRUE;
    // Here position selects a device, and its BBS index is searched for in the group, since the
    // group's order may differ from that of Devices. For index 3, a group of {5, 3} means enabled,
    // while {5, spare number} means disabled.
    const UINT16 bbsIndex = option->Devices[position].BbsIndex;
    for (UINTN i = 0; i < option->DeviceCount && i < group.EntryCount; i++)
        if (ReadLittleEndian16(group.Entries + 2 * i) == bbsIndex)
            return FALSE;
    return TRUE;
}

// Returns the lists, spare numbers and hot keys to their empty state; entry pointers obtained
// earlier are invalid afterwards.
VOID ResetLoadOptions() {
    FreeOptionArray(&gBootOptions, &gBootOptionCount);
    FreeOptionArray(&gDriverOptions, &gDriverOptionCount);
    gSpareBootOptionNumber = 0xFFFF;
    gSpareDriverOptionNumber = 0xFFFF;
    ClearHotKeyOptions();
}
