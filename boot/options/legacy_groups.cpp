/*
 * Keeps "LegacyDevOrder", the stored groups of legacy devices, in step with "BootOrder", and names
 * legacy boot options after their devices. BuildLegacyDevOrder walks the boot order and lets
 * PlaceGroup copy each matching group, which also fills the option's device list and group offset.
 * GetLegacyOptionName later uses that offset on the cached variable, so offsets and cached bytes
 * must describe the same order. Groups are parsed by ReadLegacyGroupAt and device numbers resolved
 * by BbsEntry, which do the bounds checks for the rest. ReorderLegacyDevOrder rearranges a buffer
 * in memory and does not write the variable.
 */
#include "boot/options/legacy_groups.h"

#include "boot/options/boot_order.h"
#include "boot/options/disk_size_text.h"
#include "core/hii_access.h"
#include "core/save_changes.h"
#include "core/variable_cache.h"
#include "platform/lib/events.h"
#include "platform/lib/variables.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/legacy_memory.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "system/setup_guids.h"
#include "uefi/protocol/block_io.h"

// Filled by the first successful LocateLegacyBios and cleared by ResetLegacyGroups. The protocol
// belongs to the firmware and is not freed here.
EFI_LEGACY_BIOS_PROTOCOL* gLegacyBios = nullptr;

namespace {

// "Disabled in BBS Order", read once: GetLegacyOptionName's callers do not free its result.
CHAR16* gDisabledInBbsOrderText = nullptr;

constexpr UINT32 kDefaultLegacyOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kOrderAttributes = kDefaultLegacyOrderAttributes;
// A high byte of 0xFF marks a group entry as disabled while the low byte keeps its BBS index:
// 0xFF03 is the disabled device 3.
constexpr UINT16 kDisabledMark = 0xFF00;
constexpr UINTN kBbsNodeTypeOffset = 4;
constexpr UINTN kSizedNameLength = 49;

struct TypeName {
    UINT32 Type;
    EFI_STRING_ID Id;
};
constexpr TypeName kTypeNames[] = {
    {kBbsFloppy, STR_BBS_TYPE_FDD},  {kBbsHardDisk, STR_BBS_TYPE_HDD},         {kBbsCdrom, STR_BBS_TYPE_CDROM},
    {kBbsUsb, STR_BBS_TYPE_USB},     {kBbsEmbeddedNetwork, STR_BBS_TYPE_NETWORK}, {kBbsBev, STR_BBS_TYPE_BEV},
};

// Null for a type outside the table, so callers need a substitute text.
PoolPtr<CHAR16> GetTypeName(UINT32 type) {
    for (const TypeName& name : kTypeNames)
        if (name.Type == type)
            return GetHiiString(HII_HANDLE_SYSTEM, name.Id);
    return PoolPtr<CHAR16>();
}

// The option's BBS device type (UINT16 at byte 4 of its BBS node); 0xFFFF when the node is
// too short to hold it.
UINT32 OptionBbsType(const BOOT_OPTION_ENTRY* option) {
    // Only the first node is looked at, so the option must be a legacy one whose path starts with
    // its BBS node.
    const EFI_DEVICE_PATH_PROTOCOL* node = option->DevicePath;
    if (DevicePathNodeLength(node) < kBbsNodeTypeOffset + 2)
        return 0xFFFF;
    return ReadLittleEndian16(reinterpret_cast<const UINT8*>(node) + kBbsNodeTypeOffset);
}

bool SamePath(const EFI_DEVICE_PATH_PROTOCOL* a, UINTN aSize, const EFI_DEVICE_PATH_PROTOCOL* b) {
    const UINTN bSize = MeasureDevicePath(b);
    // Equal sizes are required before the bytes are compared, so the comparison stays inside both
    // paths. Size 0 means the path could not be measured and never matches.
    return aSize != 0 && aSize == bSize && CompareBytes(a, b, aSize) == 0;
}

// The BBS entry's description string (ASCII at segment:offset), at most 50 characters.
bool CopyBbsDescription(const UINT8* entry, CHAR16* name) {
    // Real-mode addressing: segment 0xF000 with offset 0x1234 gives 0xF1234.
    const UINT32 linear = UINT32(ReadLittleEndian16(entry + kBbsEntryDescriptionSegment)) * 16 +
                          ReadLittleEndian16(entry + kBbsEntryDescriptionOffset);
    // A 0:0 pointer means the entry has no description, and the caller then builds a name from the
    // device type.
    if (linear == 0)
        return false;
    UINTN length = 0;
    for (; length < kLegacyDeviceNameLength; length++) {
        // Memory that cannot be reached ends the text just as a zero byte does.
        const UINT8* c = LegacyMemoryAt(linear + UINT32(length));
        if (!c || *c == 0)
            break;
        name[length] = *c;
    }
    name[length] = 0;
    return true;
}

// A block I/O handle whose path has a type-5 sub-type-9 node naming the entry's bus, device,
// function and drive number.
EFI_DEVICE_PATH_PROTOCOL* FindPathByDriveNumber(const UINT8* entry) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kBlockIoProtocolGuid, nullptr, &count, &handles)))
        return nullptr;
    // The result points into the handle's own path, so callers must not free it. Only the handle
    // list is released here.
    EFI_DEVICE_PATH_PROTOCOL* found = nullptr;
    for (UINTN i = 0; i < count && !found; i++) {
        EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(handles[i]);
        UINTN remaining = kMaxDevicePathSize;
        for (EFI_DEVICE_PATH_PROTOCOL* node = path; node && ValidDevicePathNode(node, remaining) && !IsDevicePathEnd(node);
             node = NextDevicePathNode(node)) {
            remaining -= DevicePathNodeLength(node);
            const auto* bytes = reinterpret_cast<const UINT8*>(node);
            // The drive number is 8 bytes at offset 7, so the node must have at least 15.
            if (node->Type == BBS_DEVICE_PATH && node->SubType == 9 && DevicePathNodeLength(node) >= 15 &&
                bytes[4] == entry[kBbsEntryBusOffset] && bytes[5] == entry[kBbsEntryDeviceOffset] &&
                bytes[6] == entry[kBbsEntryFunctionOffset] && ReadLittleEndian64(bytes + 7) == entry[kBbsEntryDriveNumberOffset]) {
                found = path;
                break;
            }
        }
    }
    FreePoolAndClear(&handles);
    return found;
}

// The display name of one device of a group, as the rebuild of the legacy order names it.
VOID NameLegacyDevice(const BBS_INFO& info, UINTN bbsIndex, UINT32 groupType, LEGACY_DEVICE_ENTRY* device) {
    const UINT8* entry = BbsEntry(info, bbsIndex);
    CHAR16* name = device->Name;
    // Without a description the name is the device text followed by the type name, with the
    // "unknown" string standing in for whichever is missing. That string is fetched only when one
    // of them is.
    if (!entry || !CopyBbsDescription(entry, name)) {
        const PoolPtr<CHAR16> typeText =
            GetLegacyDeviceTypeText(entry ? BbsEntryHandle(entry) : nullptr, bbsIndex, info);
        PoolPtr<CHAR16> typeName = GetTypeName(groupType);
        PoolPtr<CHAR16> unknown =
            (!typeText || !typeName) ? GetHiiString(HII_HANDLE_SYSTEM, STR_LEGACY_UNKNOWN) : PoolPtr<CHAR16>();
        FormatString(name, kLegacyDeviceNameLength + 1, u"%s %s", typeText ? typeText.Get() : unknown.Get(),
                     typeName ? typeName.Get() : unknown.Get());
    }
    if (!entry)
        return;
    EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(BbsEntryHandle(entry));
    // A device without a path on its handle is looked up by bus, device, function and drive number
    // instead. CD-ROM entries skip that search and so get no size.
    if (!path && ReadLittleEndian16(entry + kBbsEntryTypeOffset) != kBbsCdrom)
        path = FindPathByDriveNumber(entry);
    CHAR16* sizeText = path ? GetDevicePathSizeText(path) : nullptr;
    if (!sizeText)
        return;
    // Trailing spaces are removed so that the size follows the name closely. The length test stops
    // the loop on a name made up of spaces alone.
    UINTN length = StringLength(name);
    while (length && name[length - 1] == u' ')
        name[--length] = 0;
    // The name is both a source and the destination, so the text is put together in a separate
    // buffer first. That buffer holds 49 characters, so a long name loses the end of the size
    // text.
    CHAR16 sized[kSizedNameLength + 1];
    FormatString(sized, kSizedNameLength + 1, u"%s %s ", name, sizeText);
    CopyString(name, kLegacyDeviceNameLength + 1, sized);
    FreePoolAndClear(&sizeText);
}

// Step 3.2-3.3: entries disabled only by an old mark are enabled again; the disabled ones
// then move behind the enabled ones.
VOID SettleDisabledEntries(const BBS_INFO& info, UINT32 type, UINT8* entries, UINTN count) {
    // An entry loses its mark when its type is network or its device is absent from
    // "DisabledDevs": 0xFF03 becomes 0x0003. A device without a path counts as listed and stays
    // disabled.
    for (UINTN i = 0; i < count; i++) {
        UINT16 value = ReadLittleEndian16(entries + 2 * i);
        if ((value & kDisabledMark) == kDisabledMark &&
            (type == kBbsEmbeddedNetwork || !IsLegacyDeviceInDisabledDevs(BbsEntry(info, value & 0xFF))))
            WriteLittleEndian16(entries + 2 * i, UINT16(value & 0xFF));
    }
    // Reads the entry on each call instead of keeping a flag, because the swaps below change which
    // positions are disabled.
    auto disabled = [entries](UINTN i) { return (ReadLittleEndian16(entries + 2 * i) & kDisabledMark) == kDisabledMark; };
    for (UINTN i = 0; i < count; i++) {
        if (!disabled(i))
            continue;
        // Swaps the disabled entry with the next enabled one. FF01 2 FF03 4 becomes 2 FF01 FF03 4
        // and then 2 4 FF03 FF01. Enabled entries keep their relative order, but the disabled ones
        // may not. When no enabled entry follows, the work is done.
        UINTN j = i + 1;
        while (j < count && disabled(j))
            j++;
        if (j == count)
            break;
        const UINT16 swap = ReadLittleEndian16(entries + 2 * i);
        WriteLittleEndian16(entries + 2 * i, ReadLittleEndian16(entries + 2 * j));
        WriteLittleEndian16(entries + 2 * j, swap);
    }
}

// Stores the group count in "LegacyDev" and zero in "LegacyGroup". Neither is non-volatile, so
// they last only for this boot. The second write happens even if the first fails, and the first
// error is the one returned.
EFI_STATUS WriteLegacyCounts(UINT16 groups) {
    UINT16 zero = 0;
    EFI_STATUS status = gRT->SetVariable(u"LegacyDev", &kLegacyDevOrderVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                         sizeof(groups), &groups);
    EFI_STATUS groupStatus = gRT->SetVariable(u"LegacyGroup", &kLegacyDevOrderVariableGuid,
                                              EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(zero), &zero);
    return IsError(status) ? status : groupStatus;
}

// Places the option's matching group of the old order (whose matched groups get type
// 0xFF) into the new one. EFI_COMPROMISED_DATA for an unsound old order, EFI_NOT_FOUND
// when no group matches.
EFI_STATUS PlaceGroup(const BBS_INFO& info, BOOT_OPTION_ENTRY* option, UINT8* oldOrder, UINTN oldSize, UINT8* newOrder,
                      UINTN* newUsed) {
    const UINT32 type = OptionBbsType(option);
    for (UINTN at = 0;;) {
        LEGACY_GROUP_VIEW group;
        EFI_STATUS status = ReadLegacyGroupAt(oldOrder, oldSize, at, &group);
        // EFI_NOT_FOUND from the reader means the end of the data, which here becomes "no group
        // matches". Other errors mean damaged data and stop the whole rebuild.
        if (status == EFI_NOT_FOUND)
            return EFI_NOT_FOUND;
        if (IsError(status))
            return status;
        // Advanced before the tests, so each `continue` below moves on to the next group.
        at = group.NextOffset;
        if (group.EntryCount == 0 || group.Type != type)
            continue;
        // The mark is masked off because the first entry may be disabled and still names the
        // device to compare.
        const UINT8* first = BbsEntry(info, ReadLittleEndian16(group.Entries) & 0xFF);
        if (!MatchLegacyOptionToGroup(option, group, first ? BbsEntryHandle(first) : nullptr))
            continue;

        const UINTN groupSize = group.NextOffset - group.Offset;
        UINT8* copy = newOrder + *newUsed;
        MoveBytes(copy, oldOrder + group.Offset, groupSize);
        // An earlier rebuild may have left a device list on this option, which is released before
        // the new one is attached.
        FreePoolAndClear(&option->Devices);
        // This is the offset in the new order, not in the old one. It becomes usable for look-ups
        // once the cached copy holds the new order.
        option->GroupOffset = UINT16(*newUsed);
        option->DeviceCount = UINT16(group.EntryCount);
        *newUsed += groupSize;
        UINT8* entries = copy + kLegacyGroupHeaderSize;
        // Must run before the device list is filled, so that Devices follows the settled order.
        // ReorderLegacyDevOrder identifies a group by Devices[0].
        SettleDisabledEntries(info, type, entries, group.EntryCount);
        option->Devices =
            static_cast<LEGACY_DEVICE_ENTRY*>(AllocateZeroedBuffer(group.EntryCount * sizeof(LEGACY_DEVICE_ENTRY)));
        // Without memory for the list the group is still placed. The count goes to zero so that it
        // agrees with the null pointer.
        if (!option->Devices)
            option->DeviceCount = 0;
        for (UINTN i = 0; option->Devices && i < group.EntryCount; i++) {
            const UINT16 bbsIndex = ReadLittleEndian16(entries + 2 * i) & 0xFF;
            option->Devices[i].BbsIndex = bbsIndex;
            NameLegacyDevice(info, bbsIndex, type, &option->Devices[i]);
        }
        // Marked after the copy, so the new order keeps the real type. With two hard disk groups,
        // a second hard disk option passes over this one and is tried against the other.
        WriteLittleEndian32(oldOrder + group.Offset, kLegacyGroupTaken);
        return EFI_SUCCESS;
    }
}

}  // namespace

// A group is a 4-byte type, a 2-byte length and 2-byte entries, and the length counts itself plus
// the entries. Length 6 means 2 entries, and the next group starts 10 bytes on. The view points
// into `data` and is valid only while that buffer lives.
EFI_STATUS ReadLegacyGroupAt(const UINT8* data, UINTN size, UINTN offset, LEGACY_GROUP_VIEW* outGroup) {
    // Reaching the end exactly, or having no data, is reported apart from damage, because the
    // callers' loops use it as their normal stop.
    if (!data || offset >= size)
        return EFI_NOT_FOUND;
    if (size - offset < kLegacyGroupHeaderSize)
        return EFI_COMPROMISED_DATA;
    const UINT16 length = ReadLittleEndian16(data + offset + 4);
    // The variable is the operating system's to write: a length below 2 would make the
    // entry count wrap, and a group must end inside the variable.
    if (length < 2 || length >= size || UINTN(length) + 4 > size - offset)
        return EFI_COMPROMISED_DATA;
    LEGACY_GROUP_VIEW group;
    group.Offset = offset;
    group.Type = ReadLittleEndian32(data + offset);
    group.Length = length;
    // Length 2 or 3 gives an empty group, which the callers must allow for before reading a first
    // entry. With an odd length the spare byte is skipped by NextOffset.
    group.EntryCount = (length - 2) / 2;
    group.Entries = data + offset + kLegacyGroupHeaderSize;
    group.NextOffset = offset + 4 + length;
    *outGroup = group;
    return EFI_SUCCESS;
}

EFI_STATUS LocateLegacyBios() {
    if (gLegacyBios)
        return EFI_SUCCESS;
    VOID* interface = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(&kLegacyBiosProtocolGuid, nullptr, &interface);
    // Only a success is remembered, so a failed look-up is tried again on the next call.
    if (!IsError(status))
        gLegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL*>(interface);
    return status;
}

EFI_STATUS GetBbsInfo(BBS_INFO* outInfo) {
    RETURN_IF_ERROR(LocateLegacyBios());
    BBS_INFO info = {};
    VOID* hddInfo = nullptr;
    RETURN_IF_ERROR(gLegacyBios->GetBbsInfo(gLegacyBios, &info.HddCount, &hddInfo, &info.BbsCount, &info.BbsTable));
    info.HddInfo = static_cast<const UINT8*>(hddInfo);
    // A missing table gets count 0, so the counts and the pointers cannot disagree for later index
    // checks.
    if (!info.BbsTable)
        info.BbsCount = 0;
    if (!info.HddInfo)
        info.HddCount = 0;
    *outInfo = info;
    return EFI_SUCCESS;
}

UINT8* BbsEntry(const BBS_INFO& info, UINTN index) {
    // Group entries come from NVRAM: an index past the table names no device.
    if (!info.BbsTable || index >= info.BbsCount)
        return nullptr;
    return info.BbsTable + index * kBbsEntrySize;
}

EFI_HANDLE BbsEntryHandle(const UINT8* entry) {
    // The entry's vendor field carries the device handle as a 64-bit number. It is read bytewise
    // because entries are raw, possibly unaligned bytes.
    return entry ? reinterpret_cast<EFI_HANDLE>(UINTN(ReadLittleEndian64(entry + kBbsEntryVendorOffset))) : nullptr;
}

EFI_STATUS BuildLegacyDevOrder() {
    BBS_INFO info;
    RETURN_IF_ERROR(GetBbsInfo(&info));
    UINT8* oldOrder = nullptr;
    UINT8* bootOrder = nullptr;
    UINTN oldSize = 0, bootSize = 0;
    UINT32 attributes = kDefaultLegacyOrderAttributes;
    const EFI_STATUS oldRead = LoadNvramVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, &attributes,
                                                 reinterpret_cast<VOID**>(&oldOrder), &oldSize);
    const EFI_STATUS bootRead =
        LoadNvramVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&bootOrder), &bootSize);
    // An order that could not be read is not an absent one: nothing is rebuilt over it.
    if ((IsError(oldRead) && oldRead != EFI_NOT_FOUND) || (IsError(bootRead) && bootRead != EFI_NOT_FOUND)) {
        FreePoolAndClear(&oldOrder);
        FreePoolAndClear(&bootOrder);
        return IsError(oldRead) && oldRead != EFI_NOT_FOUND ? oldRead : bootRead;
    }
    // With either variable absent there is nothing to regroup: both orders are left alone and the
    // group count is set to 0.
    if (!oldOrder || !bootOrder) {
        FreePoolAndClear(&oldOrder);
        FreePoolAndClear(&bootOrder);
        return WriteLegacyCounts(0);
    }
    auto* newOrder = static_cast<UINT8*>(AllocateZeroedBuffer(oldSize));
    // Numbers are only kept or dropped, never added, so the new boot order fits in the size of the
    // old one. The extra 2 bytes keep the request above zero for an empty order.
    auto* newBoot = static_cast<UINT8*>(AllocateZeroedBuffer(bootSize + 2));
    EFI_STATUS status = newOrder && newBoot ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    UINTN newUsed = 0, bootUsed = 0;
    UINT16 groups = 0;
    // Groups are placed in boot order sequence, so the new group order follows the boot order. An
    // odd trailing byte is ignored.
    for (UINTN i = 0; !IsError(status) && i + 2 <= bootSize; i += 2) {
        const UINT16 number = ReadLittleEndian16(bootOrder + i);
        // The options must be loaded before this runs, because a number without a loaded option is
        // dropped from the rewritten "BootOrder".
        BOOT_OPTION_ENTRY* option = FindBootOption(number);
        if (!option)
            continue;
        if (IsLegacyOption(option)) {
            const EFI_STATUS placed = PlaceGroup(info, option, oldOrder, oldSize, newOrder, &newUsed);
            // A legacy option without a group has no device left to boot, so its number is left
            // out of the new boot order.
            if (placed == EFI_NOT_FOUND)
                continue;
            // An unsound group stops the rebuild with nothing written.
            status = placed;
            if (IsError(status))
                break;
            groups++;
        }
        WriteLittleEndian16(newBoot + bootUsed, number);
        bootUsed += 2;
    }
    if (!IsError(status)) {
        status = SetVariableIfDifferent(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, attributes, newUsed, newOrder);
        // Writing zero bytes deletes a variable, and deleting one that is absent answers
        // EFI_NOT_FOUND. The wanted state is then already there, so it counts as success.
        // "BootOrder" is treated the same way below.
        if (newUsed == 0 && status == EFI_NOT_FOUND)
            status = EFI_SUCCESS;
        // Written even when "LegacyDevOrder" failed, as are the counts, while the first error is
        // the one returned.
        const EFI_STATUS bootStatus =
            SetVariableIfDifferent(u"BootOrder", &kGlobalVariableGuid, kOrderAttributes, bootUsed, newBoot);
        if (!IsError(status) && IsError(bootStatus) && !(bootUsed == 0 && bootStatus == EFI_NOT_FOUND))
            status = bootStatus;
        const EFI_STATUS countStatus = WriteLegacyCounts(groups);
        if (!IsError(status))
            status = countStatus;
    }
    FreePoolAndClear(&oldOrder);
    FreePoolAndClear(&bootOrder);
    FreePoolAndClear(&newOrder);
    FreePoolAndClear(&newBoot);
    return status;
}

BOOLEAN MatchLegacyOptionToGroup(const BOOT_OPTION_ENTRY* option, const LEGACY_GROUP_VIEW& group, EFI_HANDLE device) {
    CHAR16 name[9];
    FormatString(name, 9, u"Boot%04X", UINT32(option->Number));
    UINTN size = 0;
    // The stored Boot#### value is read again because the comparison needs its whole file path
    // list, where the second path names the device.
    const PoolPtr<UINT8> dataOwner = ReadNvramVariable(name, &kGlobalVariableGuid, nullptr, &size);
    UINT8* data = dataOwner.Get();
    LOAD_OPTION_FIELDS fields;
    if (!data || IsError(ParseLoadOption(data, size, &fields))) {
        return FALSE;
    }
    const auto* list = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(data + fields.FilePathOffset);
    UINTN firstSize = 0;
    (void)MeasureDevicePathWithin(list, fields.FilePathLength, &firstSize);
    BOOLEAN match = FALSE;
    const EFI_DEVICE_PATH_PROTOCOL* devicePath = GetHandleDevicePath(device);
    // With a single path in the list, or no path on the device, there is nothing to compare. The
    // group is accepted on the type that PlaceGroup has already checked.
    if (firstSize == fields.FilePathLength || !devicePath) {
        match = TRUE;
    } else {
        // The second path of the list names the device; it must lie in the list too.
        const auto* second = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(data + fields.FilePathOffset + firstSize);
        // Measured against the bytes left after the first path. With a 60-byte list and a first
        // path of 20, the second must end within 40.
        UINTN secondSize = 0;
        if (!IsError(MeasureDevicePathWithin(second, fields.FilePathLength - firstSize, &secondSize)) &&
            SamePath(second, secondSize, devicePath))
            match = TRUE;
        else
            // The paths differ: the group is taken when the device path's first node type
            // equals the group's or the option's BBS type.
            match = devicePath->Type == group.Type || devicePath->Type == OptionBbsType(option);
    }
    return match;
}

// The result is borrowed: it is the option's description, a name inside its device list or the
// shared disabled text. The caller must not free it or keep it past a rebuild, which replaces the
// device list.
const CHAR16* GetLegacyOptionName(const BOOT_OPTION_ENTRY* option) {
    if (kVariableIndexLegacyDevOrder >= gVariableCache.Count)
        return nullptr;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    LEGACY_GROUP_VIEW group;
    // The offset is checked against the cached size, so a stale one past the end gives null
    // instead of a read beyond the buffer.
    if (IsError(ReadLegacyGroupAt(cached.Buffer, UINTN(cached.Size), option->GroupOffset, &group)))
        return nullptr;
    if (group.EntryCount == 0)
        return option->Description;
    // Taken without masking, unlike in the rebuild. A disabled entry such as 0xFF03 equals no
    // BbsIndex, and the option falls back to its description.
    const UINT16 first = ReadLittleEndian16(group.Entries);
    if (first == gSpareBootOptionNumber) {
        // Release hands the string from its owner to the global, which ResetLegacyGroups frees. If
        // the string cannot be read, the next call tries again.
        if (!gDisabledInBbsOrderText)
            gDisabledInBbsOrderText = GetHiiString(HII_HANDLE_SYSTEM, STR_DISABLED_IN_BBS_ORDER).Release();
        return gDisabledInBbsOrderText ? gDisabledInBbsOrderText : option->Description;
    }
    for (UINTN i = 0; option->Devices && i < option->DeviceCount; i++)
        if (option->Devices[i].BbsIndex == first)
            return option->Devices[i].Name;
    return option->Description;
}

BOOLEAN IsLegacyDeviceInDisabledDevs(const UINT8* bbsEntry) {
    const EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(BbsEntryHandle(bbsEntry));
    // A device that cannot be identified counts as disabled, so SettleDisabledEntries leaves its
    // mark in place.
    if (!path)
        return TRUE;
    const UINTN pathSize = MeasureDevicePath(path);
    UINTN size = 0;
    const PoolPtr<UINT8> listOwner = ReadNvramVariable(u"DisabledDevs", &kBootManagerVariableGuid, nullptr, &size);
    UINT8* list = listOwner.Get();
    BOOLEAN found = FALSE;
    // The variable is a run of complete device paths laid end to end. Each is measured within the
    // bytes that remain, and one that cannot be measured ends the search, since the start of the
    // next is then unknown.
    for (UINTN at = 0; list && at < size && !found;) {
        UINTN entrySize = 0;
        if (IsError(MeasureDevicePathWithin(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(list + at), size - at, &entrySize)))
            break;
        found = entrySize == pathSize && CompareBytes(list + at, path, pathSize) == 0;
        at += entrySize;
    }
    return found;
}

VOID ReorderLegacyDevOrder(UINT8** buffer, const UINT8* cached, UINTN cachedSize) {
    BBS_INFO info;
    UINT8* bootOrder = nullptr;
    UINTN bootSize = 0;
    if (!buffer || !cached || IsError(GetBbsInfo(&info)) ||
        IsError(LoadNvramVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&bootOrder), &bootSize)))
        return;
    auto* reordered = static_cast<UINT8*>(AllocateZeroedBuffer(cachedSize));
    // While this is false the caller's buffer is left as it was, whether memory ran out or a group
    // was damaged.
    bool sound = reordered != nullptr;
    UINTN used = 0;
    for (UINTN i = 0; sound && i + 2 <= bootSize; i += 2) {
        BOOT_OPTION_ENTRY* option = FindBootOption(ReadLittleEndian16(bootOrder + i));
        if (!option)
            break;
        if (!IsLegacyOption(option) || !option->Devices || option->DeviceCount == 0)
            continue;
        for (UINTN at = 0;;) {
            LEGACY_GROUP_VIEW group;
            const EFI_STATUS status = ReadLegacyGroupAt(cached, cachedSize, at, &group);
            if (status == EFI_NOT_FOUND)
                break;
            if (IsError(status)) {
                sound = false;
                break;
            }
            at = group.NextOffset;
            bool holdsFirst = false;
            // The group is recognised by the option's first device, wherever in the group it now
            // stands and whether or not it is marked disabled. A changed order inside the group
            // therefore does not hide it.
            for (UINTN e = 0; e < group.EntryCount && !holdsFirst; e++)
                holdsFirst = (ReadLittleEndian16(group.Entries + 2 * e) & 0xFF) == option->Devices[0].BbsIndex;
            if (group.EntryCount == 0 || group.Type != OptionBbsType(option) || !holdsFirst)
                continue;
            const UINTN groupSize = group.NextOffset - group.Offset;
            // Groups are not marked as taken here, so two options may match the same one. This
            // test keeps the repeated copies inside the buffer.
            if (used + groupSize > cachedSize)
                break;
            MoveBytes(reordered + used, cached + group.Offset, groupSize);
            // The offset follows the group to its new place. With A of 10 bytes stored before B of
            // 8, a boot order naming B first puts B at 0 and A at 8.
            option->GroupOffset = UINT16(used);
            used += groupSize;
            break;
        }
    }
    FreePoolAndClear(&bootOrder);
    if (!sound) {
        FreePoolAndClear(&reordered);
        return;
    }
    // `cached` is not read after this point, so it may be the same memory as the buffer freed
    // here. The new buffer keeps the size cachedSize, and bytes no group filled are zero.
    FreePoolAndClear(buffer);
    *buffer = reordered;
    UINTN storedSize = 0;
    const PoolPtr<UINT8> storedOwner = ReadNvramVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, nullptr, &storedSize);
    UINT8* stored = storedOwner.Get();
    // Listeners are told only when the new arrangement differs from the stored one. Comparing the
    // shorter of the two sizes keeps the read inside both buffers.
    if (stored && CompareBytes(stored, reordered, storedSize < cachedSize ? storedSize : cachedSize) != 0)
        (void)NotifyProtocolListeners(&kBootOrderChangedGuid);
}

// Only the text is owned and freed. The other two pointers are just forgotten, and
// LocateLegacyBios looks the protocol up again when it is next needed.
VOID ResetLegacyGroups() {
    FreePoolAndClear(&gDisabledInBbsOrderText);
    gLegacyBios = nullptr;
    gCurrentLegacyGroup = nullptr;
}
