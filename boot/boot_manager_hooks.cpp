/*
 * Adjusts setup pages, boot option texts and ATA drives when the setup core calls in. Drive
 * labelling runs from LabelBootOptionDrives to BuildDriveLabelDescription, which expands the
 * stored path, finds the partition's handle, climbs to the whole disk and joins its model name and
 * port label. Paths read from handles belong to the firmware, while cut, cloned or expanded paths
 * are copies freed here. Lookups answer failure with null, 0 or 255, so a drive that cannot be
 * identified gets a plainer text. Labelling must run once per loaded option list, since a second
 * run would add a label to the labelled text.
 */
#include "boot/boot_manager_hooks.h"

#include "boot/launch/boot_launch.h"
#include "boot/options/load_options.h"
#include "boot/previous_values.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/setup_guids.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/disk_io.h"
#include "uefi/protocol/pci_io.h"
#include "uefi/protocol/simple_file_system.h"

namespace {


// GetSataPortLabel's ports are 0-based, so these three values must be tested before 1 is added for
// the SATA text.
constexpr UINT16 kNoPortLabel = 255, kM2FirstLabel = 6, kM2SecondLabel = 7;
// FormatString is bounded by this number and not by the caller's real buffer, so a smaller buffer
// passed to GetDiskModelName would be overrun.
constexpr UINTN kModelCapacity = 50;
// Ends the walk through a device list that never leads back to its head.
constexpr UINTN kMaxAtaDevices = 64;
// Bounds both climbs, from partition to disk and from disk to the parent that names it.
constexpr UINTN kMaxClimb = 32;

// The page filter tables: form set, form id, HII handle (0: any); each ends with a zero row,
// which is compared like the others.
struct PAGE_FILTER_ROW {
    EFI_GUID FormSet;
    // Compared exactly: the 0 in the kToolFormSet row matches form id 0 and is no wildcard, unlike
    // a zero HiiHandle.
    UINT16 FormId;
    UINT64 HiiHandle;
};
constexpr EFI_GUID kToolFormSet = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};
constexpr PAGE_FILTER_ROW kReparentRows[] = {
    {kMainSetupFormSetGuid, 0x2713, 0}, {kMainSetupFormSetGuid, 0x2714, 0}, {kMainSetupFormSetGuid, 0x2719, 0},
    {kMainSetupFormSetGuid, 0x271A, 0}, {kMainSetupFormSetGuid, 0x271D, 0}, {kMainSetupFormSetGuid, 0x271F, 0},
    {kMainSetupFormSetGuid, 0x2721, 0}, {kMainSetupFormSetGuid, 0x2722, 0}, {{}, 0, 0},
};
constexpr PAGE_FILTER_ROW kTopLevelRows[] = {
    {kMainSetupFormSetGuid, 0x2711, 0}, {kMainSetupFormSetGuid, 0x2723, 0}, {kToolFormSet, 0, 0}, {{}, 0, 0},
};

// Slot 0 of the table holds the number of form sets and slot 1 + index the entry's byte offset
// from the table's start, so index 2 reads slot 3. An index at or above the count gives null,
// which Matches takes as no match.
const EFI_GUID* PageFormSet(const SETUP_PAGE* page) {
    if (!gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    return &reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                       gFormSetIdTable[1 + page->FormSetIndex])
                ->Guid;
}

template <UINTN N>
bool Matches(const PAGE_FILTER_ROW (&rows)[N], const SETUP_PAGE* page) {
    const EFI_GUID* formSet = PageFormSet(page);
    for (const PAGE_FILTER_ROW& row : rows)
        if (page->FormId == row.FormId && (row.HiiHandle == 0 || row.HiiHandle == page->HiiHandle) && formSet &&
            CompareBytes(formSet, &row.FormSet, sizeof(EFI_GUID)) == 0)
            return true;
    return false;
}

// The result is the handle's own installed path: callers clone it before a change and must not
// free it.
const EFI_DEVICE_PATH_PROTOCOL* HandlePath(EFI_HANDLE handle) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    if (IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))))
        return nullptr;
    return path;
}

// The handle with `protocol` that the path leads to.
EFI_HANDLE LocateOnPath(const EFI_GUID& protocol, const EFI_DEVICE_PATH_PROTOCOL* path) {
    // LocateDevicePath moves this pointer to the part of the path it could not match. That rest is
    // dropped, so the handle may belong to an ancestor of the device; the climbs and the PCI
    // controller lookup depend on this.
    EFI_DEVICE_PATH_PROTOCOL* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE handle = nullptr;
    if (!path || IsError(gBS->LocateDevicePath(const_cast<EFI_GUID*>(&protocol), &remaining, &handle)))
        return nullptr;
    return handle;
}

// A copy of the path without its last node; null when no node is left.
EFI_DEVICE_PATH_PROTOCOL* CutLastNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINTN nodes = CountDevicePathNodes(path);
    if (nodes <= 1)
        return nullptr;
    EFI_DEVICE_PATH_PROTOCOL* copy = CloneDevicePath(path);
    if (!copy)
        return nullptr;
    EFI_DEVICE_PATH_PROTOCOL* node = copy;
    // With 3 nodes the loop steps twice and the third node becomes the end node. The cut is made
    // in the copy, which the caller frees, so the handle's own path stays whole.
    for (UINTN i = 0; i + 1 < nodes; i++)
        node = NextDevicePathNode(node);
    SetDevicePathEndNode(node);
    return copy;
}

// The controller name an agent gives `controller` (for `child`): COMPONENT_NAME2 in en-US,
// then en, then COMPONENT_NAME in eng.
const CHAR16* AgentControllerName(EFI_HANDLE agent, EFI_HANDLE controller, EFI_HANDLE child) {
    struct Try {
        const EFI_GUID* Guid;
        const char* Language;
    };
    // One interface type serves both protocols, because their layouts agree and they differ in the
    // form of the language code.
    const Try tries[] = {{&kComponentName2ProtocolGuid, "en-US"}, {&kComponentName2ProtocolGuid, "en"}, {&kComponentNameProtocolGuid, "eng"}};
    for (const Try& t : tries) {
        EFI_COMPONENT_NAME2_PROTOCOL* name = nullptr;
        if (IsError(gBS->HandleProtocol(agent, const_cast<EFI_GUID*>(t.Guid), reinterpret_cast<VOID**>(&name))) || !name ||
            !name->GetControllerName)
            continue;
        CHAR16* text = nullptr;
        // The text belongs to the driver, so it must be copied and not freed.
        if (!IsError(name->GetControllerName(name, controller, child, const_cast<CHAR8*>(t.Language), &text)) && text)
            return text;
    }
    return nullptr;
}

// Asks the agents that opened a protocol of `handle` with `attribute`; `found` is set when
// any such opening exists.
const CHAR16* AskOpeners(EFI_HANDLE handle, UINT32 attribute, EFI_HANDLE controller, EFI_HANDLE child, bool* found) {
    // The array is freed below, but the GUIDs its entries point to are not: they belong to the
    // handle database.
    EFI_GUID** guids = nullptr;
    UINTN guidCount = 0;
    if (IsError(gBS->ProtocolsPerHandle(handle, &guids, &guidCount)))
        return nullptr;
    const CHAR16* name = nullptr;
    for (UINTN g = 0; g < guidCount && !name; g++) {
        // Drivers that opened DISK_IO are neither asked nor counted in `found`.
        if (CompareBytes(guids[g], &kDiskIoProtocolGuid, sizeof(EFI_GUID)) == 0)
            continue;
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* info = nullptr;
        UINTN infoCount = 0;
        if (IsError(gBS->OpenProtocolInformation(handle, guids[g], &info, &infoCount)))
            continue;
        for (UINTN i = 0; i < infoCount && !name; i++) {
            if (!(info[i].Attributes & attribute))
                continue;
            // For an opening on behalf of a child, ControllerHandle is that child. Without this
            // test a controller with several disks could answer for the wrong one.
            if (attribute == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && info[i].ControllerHandle != child)
                continue;
            *found = true;
            name = AgentControllerName(info[i].AgentHandle, controller, child);
        }
        (void)gBS->FreePool(info);
    }
    (void)gBS->FreePool(guids);
    return name;
}

// A failed read gives 0xFF, which has bits 0 and 7 set. The strap tests look for both bits clear,
// so a failure leads to a SATA label and not to an M.2 one.
UINT8 BoardByte(UINT64 address) {
    UINT8 value = 0xFF;
    return IsError(ReadBoardByte(address, &value)) ? 0xFF : value;
}

}  // namespace

// The hook passes plain integers, which become pointers again here; the status is that of
// LoadDefaults.
EFI_STATUS LoadDefaultsHook(UINTN defaultsCache, UINTN message) {
    return LoadDefaults(reinterpret_cast<const CACHE_ARRAY*>(defaultsCache), reinterpret_cast<const VOID*>(message));
}

EFI_STATUS FilterPagesByBootFlowHook() {
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (!page)
            continue;
        if (Matches(kReparentRows, page))
            page->ParentPageIndex = 0;
        // Clears kPageRunTimeTopLevel and sets bit 0 in one step, leaving the other flags as they
        // are.
        if (Matches(kTopLevelRows, page))
            page->Flags = (page->Flags & ~kPageRunTimeTopLevel) | 0x01;
    }
    // The run-time list of form sets per boot flow is filled by nothing in this system, so
    // it restricts nothing.
    return EFI_SUCCESS;
}

// Climbs while the block device calls itself a logical partition, each time to the nearest block
// device on the path without its last node. A whole disk ends the loop in the first round. When no
// parent is found the current handle is returned, so the result can still be a partition; null
// comes back as null.
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE handle) {
    EFI_HANDLE current = handle;
    for (UINTN step = 0; current && step < kMaxClimb; step++) {
        EFI_BLOCK_IO_PROTOCOL* blockIo = nullptr;
        if (IsError(gBS->HandleProtocol(current, const_cast<EFI_GUID*>(&kBlockIoProtocolGuid), reinterpret_cast<VOID**>(&blockIo))) ||
            !blockIo || !blockIo->Media || !blockIo->Media->LogicalPartition)
            break;
        EFI_DEVICE_PATH_PROTOCOL* shorter = CutLastNode(HandlePath(current));
        EFI_HANDLE parent = LocateOnPath(kBlockIoProtocolGuid, shorter);
        FreePoolAndClear(&shorter);
        if (!parent || parent == current)
            break;
        current = parent;
    }
    return current;
}

// Asks the drivers that manage the disk itself first, then the parents on its path, where a bus
// driver may know the disk as its child.
UINTN GetDiskModelName(EFI_HANDLE handle, CHAR16* text) {
    if (!text)
        return 0;
    EFI_HANDLE disk = GetWholeDiskHandle(handle);
    bool found = false;
    const CHAR16* name = disk ? AskOpeners(disk, EFI_OPEN_PROTOCOL_BY_DRIVER, disk, nullptr, &found) : nullptr;
    EFI_DEVICE_PATH_PROTOCOL* path = disk && !name ? CloneDevicePath(HandlePath(disk)) : nullptr;
    // Each round replaces the path by a shorter copy and frees the longer one. When no node is
    // left the path is null, the lookup fails and the loop ends.
    for (UINTN step = 0; path && !name && step < kMaxClimb; step++) {
        EFI_DEVICE_PATH_PROTOCOL* shorter = CutLastNode(path);
        FreePoolAndClear(&path);
        path = shorter;
        EFI_HANDLE parent = LocateOnPath(kDevicePathProtocolGuid, path);
        if (!parent)
            break;
        found = false;
        name = AskOpeners(parent, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, parent, disk, &found);
        // The first parent that opened a protocol for this disk decides, even if its driver gives
        // no name; the climb does not go past it.
        if (found)
            break;
    }
    FreePoolAndClear(&path);
    if (!name)
        return 0;
    FormatString(text, kModelCapacity, u"%s", name);
    UINTN length = StringLength(text);
    // Trims the copy, not the driver's string: "DISK 1" followed by two blanks becomes "DISK 1"
    // with length 6.
    while (length && text[length - 1] == u' ')
        text[--length] = 0;
    return length;
}

// Joins the PCI position and connection type from the device path with the channel from DISK_INFO,
// then picks a port table by controller. A controller that fits none of the cases gives 255.
UINT16 GetSataPortLabel(EFI_HANDLE handle) {
    const EFI_DEVICE_PATH_PROTOCOL* path = HandlePath(handle);
    const UINT8* pci = nullptr;
    const UINT8* messaging = nullptr;
    UINTN walked = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node && !IsDevicePathEnd(node); node = NextDevicePathNode(node)) {
        const UINTN length = DevicePathNodeLength(node);
        // A node shorter than its header could stall the walk, and a path without an end node
        // would run on through memory; both give up here.
        if (length < kDevicePathNodeHeaderSize || (walked += length) > kMaxDevicePathSize)
            return kNoPortLabel;
        const auto* bytes = reinterpret_cast<const UINT8*>(node);
        // Type 1, subtype 1 is a PCI node with the function at byte 4 and the device at byte 5,
        // hence the 6 bytes. A later node replaces an earlier one, so behind a bridge the
        // controller nearest the disk counts.
        if (bytes[0] == 1 && bytes[1] == 1 && length >= 6)
            pci = bytes;
        if (bytes[0] == 3)
            messaging = bytes;
    }
    if (!pci || !messaging)
        return kNoPortLabel;
    EFI_DISK_INFO_PROTOCOL* diskInfo = nullptr;
    UINT32 channel = 0, device = 0;
    if (IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), reinterpret_cast<VOID**>(&diskInfo))) ||
        !diskInfo || !diskInfo->WhichIde || IsError(diskInfo->WhichIde(diskInfo, &channel, &device)))
        return kNoPortLabel;
    const UINT8 function = pci[4], pciDevice = pci[5];
    if (messaging[1] == 23)  // NVMe
        return kNoPortLabel;
    if (messaging[1] == 1) {  // ATAPI: the controller in IDE mode
        static constexpr UINT16 kIdePorts[] = {0, 1, 2, 3, 4, 5, 8, 0};
        // Function 5 counts as the second pair of devices: channel 1, device 0 gives 1 + 2 * 2 = 5
        // and port 5, shown as SATA6G_6. On another function the same position gives index 1.
        const UINTN index = channel + 2 * (function == 5 ? device + 2 : device);
        return index < sizeof(kIdePorts) / sizeof(kIdePorts[0]) ? kIdePorts[index] : kNoPortLabel;
    }
    // The controller's vendor and device id from its configuration space.
    EFI_DEVICE_PATH_PROTOCOL* controllerPath = CloneDevicePath(path);
    EFI_HANDLE controller = controllerPath ? LocateOnPath(kPciIoProtocolGuid, controllerPath) : nullptr;
    FreePoolAndClear(&controllerPath);
    EFI_PCI_IO_PROTOCOL* pciIo = nullptr;
    // One 32-bit read at offset 0 returns the vendor in the low half and the device in the high
    // half: 0x43B51022 is device 0x43B5 of vendor 0x1022.
    UINT32 id = 0xFFFFFFFF;
    if (!controller ||
        IsError(gBS->HandleProtocol(controller, const_cast<EFI_GUID*>(&kPciIoProtocolGuid), reinterpret_cast<VOID**>(&pciIo))) ||
        !pciIo || !pciIo->PciRead || IsError(pciIo->PciRead(pciIo, EfiPciIoWidthUint32, 0, 1, &id)))
        return kNoPortLabel;
    if (pciDevice == 0 && function == 1 &&
        (id == 0x43B51022 || id == 0x43B61022 || id == 0x43B71022 || id == 0x43B81022 || id == 0x43C81022)) {
        static constexpr UINT16 kPorts[] = {1, 2, 5, 6, 3, 4, 7, 8};
        if (channel >= 8)
            return kNoPortLabel;
        // The first two processor generations keep the strap at another address.
        const UINT8 generation = gCoreUpcalls.GetCpuGenerationCode ? gCoreUpcalls.GetCpuGenerationCode() : 0;
        // Without the upcall the generation is 0, which selects 0xFED81576.
        const UINT64 strap = generation == 1 || generation == 2 ? 0xFED81632 : 0xFED81576;
        // Channel 4 is the M.2 socket when bits 0 and 7 of the strap are both clear; otherwise it
        // is port 3 of the table.
        if (channel == 4 && !(BoardByte(strap) & 0x81))
            return kM2SecondLabel;
        // The table counts from 1: channel 2 gives 5, returned as 4 and shown as SATA6G_5.
        return UINT16(kPorts[channel] - 1);
    }
    const UINT16 deviceId = UINT16(id >> 16);
    if ((pciDevice == 0x11 && function == 0) ||
        (pciDevice == 0 && (function == 2 || function == 0) && (deviceId == 0x7901 || deviceId == 0x7904))) {
        static constexpr UINT16 kPorts[] = {5, 6, 5, 6, 1, 1, 1, 1};
        if (channel >= 8)
            return kNoPortLabel;
        const UINT8 strap = BoardByte(pciDevice == 0x11 ? 0xFED81676 : 0xFED8161A);
        const UINT8 second = BoardByte(0xFED816D2);
        // The one channel that may lead to the M.2 socket: 3 on function 2 of device 0, otherwise
        // 1.
        const UINT32 m2Channel = pciDevice == 0x11 ? 1 : (function == 2 ? 3 : 1);
        // Both straps need bits 0 and 7 clear. If not, channel 1 of device 0x11 is an ordinary
        // port: 6 - 1 = 5, shown as SATA6G_6.
        if (!(strap & 0x81) && !(second & 0x81) && channel == m2Channel)
            return kM2FirstLabel;
        return UINT16(kPorts[channel] - 1);
    }
    return kNoPortLabel;
}

// Null also covers a path that cannot be expanded, one without a block device and a handle that is
// already the whole disk. The caller owns any string returned.
CHAR16* BuildDriveLabelDescription(const EFI_DEVICE_PATH_PROTOCOL* path, const CHAR16* description) {
    if (!path || !description)
        return nullptr;
    // A path that starts at its hard-drive node has no controller part for the handle searches to
    // match.
    EFI_DEVICE_PATH_PROTOCOL* full = ExpandHardDrivePath(path);
    if (!full)
        return nullptr;
    CHAR16* result = nullptr;
    EFI_HANDLE partition = nullptr;
    // Presence is judged by a file system on the path, so a block device alone does not count as
    // present.
    if (!LocateOnPath(kSimpleFileSystemProtocolGuid, full)) {
        result = FormatPoolString(u"%s (Drive not present)", description);
    } else if ((partition = LocateOnPath(kBlockIoProtocolGuid, full)) != nullptr) {
        EFI_HANDLE disk = GetWholeDiskHandle(partition);
        if (disk != partition) {
            // Zeroed because GetDiskModelName leaves the buffer untouched without a name, and the
            // code below must then see an empty string.
            CHAR16 model[kModelCapacity] = {};
            (void)GetDiskModelName(disk, model);
            const UINT16 label = GetSataPortLabel(disk);
            // For label 2 and model X the text becomes "description (SATA6G_3: X)". Without a port
            // the model stands alone, and without either the description is copied unchanged.
            if (label == kNoPortLabel)
                result = model[0] ? FormatPoolString(u"%s (%s)", description, model) : DuplicateString(description);
            else if (label == kM2FirstLabel || label == kM2SecondLabel)
                result = FormatPoolString(u"%s (%s%s)", description, label == kM2FirstLabel ? u"M.2_1: " : u"M.2_2: ", model);
            else
                result = FormatPoolString(u"%s (SATA6G_%d: %s)", description, UINT32(label + 1), model);
        }
    }
    FreePoolAndClear(&full);
    return result;
}

EFI_STATUS LabelBootOptionDrives() {
    for (UINT64 i = 0; gBootOptions && i < gBootOptionCount; i++) {
        BOOT_OPTION_ENTRY& option = gBootOptions[i];
        const auto* first = reinterpret_cast<const UINT8*>(option.DevicePath);
        // Type 4, subtype 1 is a hard-drive media node. Options whose path starts with another
        // node keep their text.
        if (!first || first[0] != 4 || first[1] != 1)
            continue;
        CHAR16* labelled = BuildDriveLabelDescription(option.DevicePath, option.Description);
        if (!labelled)
            continue;
        // The old text is freed after the new one has been built from it; the option then owns the
        // new string.
        FreePoolAndClear(&option.Description);
        option.Description = labelled;
    }
    return EFI_SUCCESS;
}

// Reports success even without a device list or when a drive refuses the command, so the result
// does not tell whether a setting changed.
EFI_STATUS DisableSspOnSecuredDrives() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid), nullptr, &count, &handles)))
        return EFI_SUCCESS;
    for (UINTN h = 0; h < count; h++) {
        UINT8* list = nullptr;
        if (IsError(gBS->HandleProtocol(handles[h], const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid), reinterpret_cast<VOID**>(&list))) ||
            !list)
            continue;
        // In an empty list the head points to itself, and the loop below makes no round.
        auto* head = reinterpret_cast<ATA_LIST_LINK*>(list + kAtaListHeadOffset);
        ATA_DEVICE_COMMAND command = nullptr;
        MoveBytes(&command, list + kAtaCommandOffset, sizeof(command));
        // Another driver's list: bounded, and it ends where it began.
        UINTN seen = 0;
        for (ATA_LIST_LINK* link = head->Forward; link && link != head && seen < kMaxAtaDevices; link = link->Forward, seen++) {
            // The link lies inside the device record, so stepping back 0x398 bytes gives the
            // record's start, which the command function takes.
            UINT8* device = reinterpret_cast<UINT8*>(link) - kAtaDeviceLinkOffset;
            const UINT8* identify = device + kAtaIdentifyOffset;
            // The IDENTIFY data starts at odd offset 35, so word 76 lies at byte 35 + 152 = 187
            // and is read through the helper, not a 16-bit pointer.
            const UINT16 word76 = ReadLittleEndian16(identify + 2 * 76);
            const UINT16 word78 = ReadLittleEndian16(identify + 2 * 78);
            const UINT16 word128 = ReadLittleEndian16(identify + 2 * 128);
            // Word 78 bit 6 reports support for settings preservation; in word 128 bit 1 means
            // security enabled and bit 2 locked. A word 128 of 0x0003 passes, 0x0007 is skipped.
            if (word76 == 0xFFFF || !(word78 & 0x40) || !(word128 & 0x02) || (word128 & 0x04) || !command)
                continue;
            UINT8 block[kAtaCommandBlockSize] = {};
            block[12] = 0x90;  // features: disable a SATA feature
            WriteLittleEndian16(block + 14, 6);  // count: software settings preservation
            block[23] = 0xEF;  // SET FEATURES
            (void)command(device, block);  // a drive that refuses keeps its setting
        }
    }
    (void)gBS->FreePool(handles);
    return EFI_SUCCESS;
}
