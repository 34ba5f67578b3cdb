/*
 * Publishes a legacy BIOS protocol over a fixed table of devices and records boot requests instead
 * of carrying them out. InstallLegacyBiosStandIn allocates one StandIn block, puts device paths
 * and some block I/O on new handles, fills the BBS table from those handles and installs the
 * protocol last. Callers get the live table from GetBbsInfo and may change priorities in it;
 * LegacyBoot copies those priorities into the record and returns a result that can be set
 * beforehand. WriteLegacyBootOptions works from the constant device list alone, so it needs no
 * installed block, and it leaves existing variables for options and device order as they are.
 */
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/little_endian.h"
#include "system/boot_option.h"
#include "system/setup_guids.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/block_io.h"

namespace {

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kMaxPathSize = 48;

// One device: its BBS type, the messaging node of its path (null: no handle), and the disk
// size in MiB (0: no block I/O).
struct Device {
    // Copied into the BBS entry, and matched against kTypes to place the device in its group of
    // the device order.
    UINT16 Type;
    UINT8 Node[24];  // a messaging node, or a zero-length node for a path without one
    // A nonzero size is what gives the device block I/O in InstallLegacyBiosStandIn.
    UINT32 SizeMiB;
    // When false, no path is installed and the handle stored in the BBS entry stays zero. A device
    // with an empty Node can still have a handle, whose path then ends at the PCI node, as the
    // floppy's does.
    bool HasHandle;
};
// A SATA node (type 3 sub-type 18, port), an ATAPI node (sub-type 1, channel, drive), a
// USB node (sub-type 5, port), a MAC node (sub-type 11, 32 bytes and the interface type).
constexpr Device kDevices[kStandInBbsCount] = {
    {kBbsFloppy, {}, 0, true},
    {kBbsHardDisk, {3, 18, 10, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 1024, true},
    {kBbsHardDisk, {3, 18, 10, 0, 2, 0, 0xFF, 0xFF, 0, 0}, 0, true},
    {kBbsHardDisk, {3, 1, 8, 0, 0, 1, 0, 0}, 0, true},   // primary slave, SATA by its identify data
    {kBbsCdrom, {3, 1, 8, 0, 1, 0, 0, 0}, 0, true},      // secondary master
    {kBbsCdrom, {3, 18, 10, 0, 4, 0, 0xFF, 0xFF, 0, 0}, 0, true},
    {kBbsUsb, {3, 5, 6, 0, 2, 0}, 0, true},
    {kBbsUsb, {3, 5, 6, 0, 5, 0}, 512, true},
    {kBbsEmbeddedNetwork, {3, 11, 37, 0, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, 0, true},
    {kBbsBev, {}, 0, false},
    {kBbsHardDisk, {3, 18, 10, 0, 6, 0, 0xFF, 0xFF, 0, 0}, 0, true},
};
// The position matters: it selects the name in kNames and is added to the first option number, so
// the two arrays must keep the same order, and a reordering here moves types to other Boot####
// numbers.
constexpr UINT16 kTypes[] = {kBbsFloppy, kBbsHardDisk, kBbsCdrom, kBbsUsb, kBbsEmbeddedNetwork, kBbsBev};

// All state of one installation. The installed interfaces point into this block, so it must
// neither move nor be freed before they are uninstalled. The per-device arrays share the index of
// kDevices.
struct StandIn {
    EFI_LEGACY_BIOS_PROTOCOL Protocol;
    EFI_HANDLE ProtocolHandle;
    // Handed out by pointer and written by callers, so the priorities seen at boot are whatever
    // they left here.
    UINT8 Table[kStandInBbsCount * kBbsEntrySize];
    UINT8 HddInfo[2 * kHddInfoSize];
    EFI_HANDLE Handles[kStandInBbsCount];
    UINT8 Paths[kStandInBbsCount][kMaxPathSize];
    EFI_BLOCK_IO_MEDIA Media[kStandInBbsCount];
    EFI_BLOCK_IO_PROTOCOL BlockIo[kStandInBbsCount];
    LEGACY_BOOT_RECORD Record;
    EFI_STATUS BootResult;
};
// Null means not installed. The protocol functions ignore their protocol argument and reach the
// state through this pointer.
StandIn* gStandIn = nullptr;

// The slots the stand-in does not serve (real-mode calls, option ROMs, legacy regions):
// other firmware drivers that find a legacy BIOS may call them, and get a refusal.
EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

// The disks read as zeros: the boot manager only asks their size, but firmware drivers
// that see new block I/O may read them.
EFI_STATUS EFIAPI ReadZeros(EFI_BLOCK_IO_PROTOCOL*, UINT32, UINT64, UINTN size, VOID* buffer) {
    // The size is in bytes and the whole buffer is filled; the media ID and block address play no
    // part in the result.
    ZeroBytes(buffer, size);
    return EFI_SUCCESS;
}

// Returns pointers into the StandIn block rather than copies, so the caller must not free them,
// and they end with the uninstall. The count of 2 matches the two channels of HddInfo.
EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, VOID** hddInfo, UINT16* bbsCount,
                             UINT8** bbsTable) {
    *hddCount = 2;
    *hddInfo = gStandIn->HddInfo;
    *bbsCount = kStandInBbsCount;
    *bbsTable = gStandIn->Table;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* path, UINT32, VOID*) {
    LEGACY_BOOT_RECORD& record = gStandIn->Record;
    // Counted before the path is examined, so a request with a null or foreign path is recorded
    // too.
    record.Boots++;
    const auto* node = reinterpret_cast<const UINT8*>(path);
    // A BBS node has type 5 and sub-type 1, with its device type in the two bytes after the 4-byte
    // header. The mask ignores the top bit of the type byte; anything else is recorded as 0xFFFF.
    record.BbsType = path && (node[0] & 0x7F) == 5 && node[1] == 1 ? ReadLittleEndian16(node + 4) : 0xFFFF;
    // The priority is the first 16-bit field of an entry, so the start of each entry is read.
    for (UINTN i = 0; i < kStandInBbsCount; i++)
        record.Priorities[i] = ReadLittleEndian16(gStandIn->Table + i * kBbsEntrySize);
    (void)gRT->SetVariable(u"LegacyBootRecord", &kLegacyBootRecordGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(record), &record);
    // Success here means only that the request was recorded: control returns to the caller, unlike
    // a real boot that takes over the machine.
    return gStandIn->BootResult;
}

// PciRoot(0) / Pci(device 0x1F) / the device's node / end.
UINTN BuildPath(const Device& device, UINTN index, UINT8* out) {
    // A 12-byte ACPI node followed by a 6-byte PCI node. The last byte is the PCI device number,
    // replaced just below.
    static const UINT8 kRoot[] = {2, 1, 12, 0, 0x41, 0xD0, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 0x1F};
    MoveBytes(out, kRoot, sizeof(kRoot));
    // This must agree with the device number FillTable puts in the entry: index 3 gives 0x13 in
    // both places.
    out[17] = UINT8(0x10 + index);  // one PCI device per BBS entry
    UINTN at = sizeof(kRoot);
    // Bytes 2 and 3 of a node hold its length, header included; an empty Node reads as 0 and adds
    // nothing to the path.
    const UINT16 nodeLength = ReadLittleEndian16(device.Node + 2);
    if (nodeLength) {
        MoveBytes(out + at, device.Node, nodeLength);
        if (device.Node[1] == 11)
            out[at + 36] = 1;  // Ethernet
        at += nodeLength;
    }
    const UINT8 kEnd[] = {0x7F, 0xFF, 4, 0};
    MoveBytes(out + at, kEnd, sizeof(kEnd));
    return at + sizeof(kEnd);
}

// Must run after the handles are made, since it stores their values in the entries.
VOID FillTable() {
    for (UINTN i = 0; i < kStandInBbsCount; i++) {
        UINT8* entry = gStandIn->Table + i * kBbsEntrySize;
        // Each entry starts without a place in the boot order; callers assign one later.
        WriteLittleEndian16(entry, kBbsUnprioritized);
        entry[kBbsEntryBusOffset] = 0;
        entry[kBbsEntryDeviceOffset] = UINT8(0x10 + i);
        WriteLittleEndian16(entry + kBbsEntryTypeOffset, kDevices[i].Type);
        entry[kBbsEntryDriveNumberOffset] = UINT8(0x80 + i);
        // The pointer is widened to 64 bits and stored low half first across two 32-bit fields, so
        // a reader has to join both halves to get the handle back. An entry without a handle holds
        // zero.
        const UINT64 handle = UINT64(UINTN(gStandIn->Handles[i]));
        WriteLittleEndian32(entry + kBbsEntryVendorOffset, UINT32(handle));
        WriteLittleEndian32(entry + kBbsEntryVendorOffset + 4, UINT32(handle >> 32));
    }
    // Channel 0, drive 1 (the primary slave) reports SATA in identify word 76; channel 1
    // reports nothing (all ones).
    WriteLittleEndian16(gStandIn->HddInfo + kHddInfoIdentifyOffset + 512 + 152, 0x0002);
    // Word 76 lies at byte 76 * 2 = 152 of the identify data. The line above adds 512 to skip
    // drive 0's block; this one adds kHddInfoSize to reach channel 1, drive 0.
    WriteLittleEndian16(gStandIn->HddInfo + kHddInfoSize + kHddInfoIdentifyOffset + 152, 0xFFFF);
}

}  // namespace

EFI_STATUS InstallLegacyBiosStandIn() {
    // A repeated call keeps the existing block, with its priorities and boot record.
    if (gStandIn)
        return EFI_SUCCESS;
    gStandIn = static_cast<StandIn*>(AllocateZeroedBuffer(sizeof(StandIn)));
    if (!gStandIn)
        return EFI_OUT_OF_RESOURCES;
    VOID* const unsupported = reinterpret_cast<VOID*>(&Unsupported);
    // Filled by position, so LegacyBoot and GetBbsInfo must stay in the fifth and seventh slots,
    // as the protocol structure declares them.
    gStandIn->Protocol = {unsupported, unsupported, unsupported, unsupported, LegacyBoot, unsupported,
                          GetBbsInfo,  unsupported, unsupported, unsupported, unsupported, unsupported};
    gStandIn->BootResult = EFI_SUCCESS;
    EFI_STATUS status = EFI_SUCCESS;
    // The loop stops at the first failure; the zeroed handles of later devices tell the cleanup
    // that there is nothing to remove.
    for (UINTN i = 0; i < kStandInBbsCount && !IsError(status); i++) {
        if (!kDevices[i].HasHandle)
            continue;
        BuildPath(kDevices[i], i, gStandIn->Paths[i]);
        // The path goes on first and creates the handle; block I/O is then added to that same
        // handle, so a driver notified of it can already find the path.
        status = gBS->InstallMultipleProtocolInterfaces(&gStandIn->Handles[i], &kDevicePathProtocolGuid, gStandIn->Paths[i], nullptr);
        if (!IsError(status) && kDevices[i].SizeMiB) {
            EFI_BLOCK_IO_MEDIA& media = gStandIn->Media[i];
            media.MediaPresent = TRUE;
            media.BlockSize = 512;
            // One MiB is 2048 blocks of 512 bytes, and the last block is counted from zero: 1024
            // MiB gives 2097151.
            media.LastBlock = UINT64(kDevices[i].SizeMiB) * 2048 - 1;
            // A non-null Media also tells UninstallLegacyBiosStandIn that this device has block
            // I/O to take off.
            gStandIn->BlockIo[i].Media = &media;
            gStandIn->BlockIo[i].Reset = reinterpret_cast<VOID*>(&Unsupported);
            gStandIn->BlockIo[i].ReadBlocks = ReadZeros;
            gStandIn->BlockIo[i].WriteBlocks = reinterpret_cast<VOID*>(&Unsupported);
            gStandIn->BlockIo[i].FlushBlocks = reinterpret_cast<VOID*>(&Unsupported);
            status = gBS->InstallMultipleProtocolInterfaces(&gStandIn->Handles[i], &kBlockIoProtocolGuid, &gStandIn->BlockIo[i], nullptr);
        }
    }
    FillTable();
    // Published last, so that whoever finds the protocol sees a complete table.
    if (!IsError(status))
        status = gBS->InstallMultipleProtocolInterfaces(&gStandIn->ProtocolHandle, &kLegacyBiosProtocolGuid, &gStandIn->Protocol,
                                                        nullptr);
    if (IsError(status))
        UninstallLegacyBiosStandIn();
    return status;
}

VOID UninstallLegacyBiosStandIn() {
    if (!gStandIn)
        return;
    // Withdrawn first, before the devices its table refers to disappear. The handle is null when
    // installation failed earlier.
    if (gStandIn->ProtocolHandle)
        (void)gBS->UninstallMultipleProtocolInterfaces(gStandIn->ProtocolHandle, &kLegacyBiosProtocolGuid, &gStandIn->Protocol,
                                                       nullptr);
    for (UINTN i = 0; i < kStandInBbsCount; i++) {
        if (!gStandIn->Handles[i])
            continue;
        if (gStandIn->BlockIo[i].Media)
            (void)gBS->UninstallMultipleProtocolInterfaces(gStandIn->Handles[i], &kBlockIoProtocolGuid, &gStandIn->BlockIo[i], nullptr);
        (void)gBS->UninstallMultipleProtocolInterfaces(gStandIn->Handles[i], &kDevicePathProtocolGuid, gStandIn->Paths[i], nullptr);
    }
    // Freed only after the interfaces are withdrawn, because they lie inside this block.
    FreeBuffer(gStandIn);
    gStandIn = nullptr;
}

EFI_STATUS WriteLegacyBootOptions(UINT16 firstNumber) {
    UINT8 order[2 * 64] = {};
    // Holds back two bytes for each of the six types: 128 - 12 = 116 bytes, or 58 existing
    // entries, so the numbers appended below always fit.
    UINTN orderSize = sizeof(order) - 2 * (sizeof(kTypes) / sizeof(kTypes[0]));
    EFI_STATUS status = gRT->GetVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, &orderSize, order);
    if (IsError(status))
        orderSize = 0;
    UINT8 groups[kStandInBbsCount * 2 + sizeof(kTypes) / sizeof(kTypes[0]) * 6] = {};
    UINTN groupsSize = 0;
    for (UINTN t = 0; t < sizeof(kTypes) / sizeof(kTypes[0]); t++) {
        // The option: attributes, FilePathListLength, description, BBS node with its name.
        static const CHAR16* const kNames[] = {u"Floppy", u"Hard disk", u"CD-ROM", u"USB", u"Network", u"BEV"};
        UINT8 option[96] = {};
        UINTN at = 0;
        WriteLittleEndian32(option, LOAD_OPTION_ACTIVE);
        // Skips the 4-byte attributes and the 2-byte path length, which is filled in once the path
        // has been written.
        at = 6;
        for (const CHAR16* c = kNames[t]; *c; c++, at += 2)
            WriteLittleEndian16(option + at, *c);
        // Steps over the name's terminator, already zero in the cleared buffer. For "USB" the path
        // then starts at 6 + 6 + 2 = 14.
        at += 2;
        const UINTN pathStart = at;
        option[at] = 5;
        option[at + 1] = 1;
        WriteLittleEndian16(option + at + 2, 12);
        WriteLittleEndian16(option + at + 4, kTypes[t]);
        // The node's 12 bytes are a 4-byte header, the type, two status bytes left at zero, and
        // this name with its terminator.
        MoveBytes(option + at + 8, "dev", 4);
        at += 12;
        const UINT8 kEnd[] = {0x7F, 0xFF, 4, 0};
        MoveBytes(option + at, kEnd, 4);
        at += 4;
        // Counts the BBS node and the end node: 12 + 4 = 16.
        WriteLittleEndian16(option + 4, UINT16(at - pathStart));
        CHAR16 name[] = u"Boot0000";
        const UINT16 number = UINT16(firstNumber + t);
        // Writes four upper-case hex digits, highest first: 0x0100 plus t = 1 becomes Boot0101.
        for (UINTN d = 0; d < 4; d++)
            name[4 + d] = u"0123456789ABCDEF"[(number >> (12 - 4 * d)) & 15];
        UINTN existing = 0;
        // With a size of 0, an existing variable gives a buffer-too-small error, so only a missing
        // one is created. An existing option is not appended either, so a number taken out of
        // BootOrder stays out.
        if (gRT->GetVariable(name, &kGlobalVariableGuid, nullptr, &existing, nullptr) == EFI_NOT_FOUND) {
            status = gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt, at, option);
            if (IsError(status))
                return status;
            WriteLittleEndian16(order + orderSize, number);
            orderSize += 2;
        }
        // The type's group: every device of that type, in table order.
        const UINTN groupStart = groupsSize;
        // A group is a 4-byte type, a 2-byte length and then 2-byte table indices. It is written
        // even for a type without devices.
        WriteLittleEndian32(groups + groupsSize, kTypes[t]);
        groupsSize += 6;
        for (UINTN i = 0; i < kStandInBbsCount; i++)
            if (kDevices[i].Type == kTypes[t]) {
                WriteLittleEndian16(groups + groupsSize, UINT16(i));
                groupsSize += 2;
            }
        // The length includes its own two bytes: hard disks, at indices 1, 2, 3 and 10, give 2 + 4
        // * 2 = 10.
        WriteLittleEndian16(groups + groupStart + 4, UINT16(groupsSize - groupStart - 4));
    }
    // Written after the options, so the numbers it gains already have their variables.
    RETURN_IF_ERROR(gRT->SetVariable(u"BootOrder", &kGlobalVariableGuid, kNvBsRt, orderSize, order));
    UINTN existing = 0;
    // An order saved earlier is kept; the default groups are stored only when there is none.
    if (gRT->GetVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, nullptr, &existing, nullptr) == EFI_NOT_FOUND)
        return gRT->SetVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, kNvBsRt, groupsSize, groups);
    return EFI_SUCCESS;
}

// Null until installed; afterwards the live table, valid until the uninstall.
UINT8* StandInBbsTable() { return gStandIn ? gStandIn->Table : nullptr; }

// The reference follows later boots, since it refers to the live record, and must not be used
// after the uninstall. Without an installation it refers to an all-zero record.
const LEGACY_BOOT_RECORD& StandInLastLegacyBoot() {
    static const LEGACY_BOOT_RECORD kNone = {};
    return gStandIn ? gStandIn->Record : kNone;
}

// Has no effect before the installation, and a new installation starts again with success.
VOID SetStandInLegacyBootResult(EFI_STATUS status) {
    if (gStandIn)
        gStandIn->BootResult = status;
}
