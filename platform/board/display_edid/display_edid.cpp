/*
 * Gives graphics outputs the EDID of their display by scanning all graphics output handles, once
 * at installation and again at each notification. For one output, the path runs from its device
 * path to the PCI adapter, through the adapter's ID check and a read of its memory BAR, to two
 * protocols installed on the output's handle. The scan and the unload share the table of published
 * records, which also lets a repeated scan pass over outputs already served. The event doubles as
 * the mark that the driver is installed.
 */
#include "platform/board/display_edid/display_edid.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/edid.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/pci_io.h"

namespace {

// QEMU's standard VGA, and where it keeps the EDID of its display.
constexpr UINT16 kQemuVgaVendor = 0x1234;
constexpr UINT16 kQemuVgaDevice = 0x1111;
constexpr UINT8 kQemuVgaMmioBar = 2;
constexpr UINT64 kQemuVgaEdidOffset = 0;

// One output's published EDID; the bytes are the record's.
struct PUBLISHED_EDID {
    EFI_HANDLE Handle;
    EFI_EDID_DISCOVERED_PROTOCOL Discovered;
    EFI_EDID_ACTIVE_PROTOCOL Active;
    UINT8 Block[kEdidBlockSize];
};
constexpr UINTN kMostOutputs = 8;
// A null slot is free. A record is entered only once its protocols are installed, and the unload
// frees it.
PUBLISHED_EDID* gPublished[kMostOutputs] = {};
EFI_EVENT gOutputEvent = nullptr;
VOID* gOutputRegistration = nullptr;

bool Published(EFI_HANDLE handle) {
    for (PUBLISHED_EDID* entry : gPublished)
        if (entry && entry->Handle == handle)
            return true;
    return false;
}

// The PCI I/O of the adapter the output's device path leads through; null when none.
EFI_PCI_IO_PROTOCOL* AdapterOf(EFI_HANDLE output) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    if (IsError(gBS->HandleProtocol(output, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                    reinterpret_cast<VOID**>(&path))) ||
        !path)
        return nullptr;
    EFI_HANDLE adapter = nullptr;
    // LocateDevicePath returns the closest handle along the path that has PCI I/O, and moves the
    // local pointer on to what remains of the path, so `path` no longer names the whole output
    // afterwards.
    if (IsError(gBS->LocateDevicePath(const_cast<EFI_GUID*>(&kPciIoProtocolGuid), &path, &adapter)) || !adapter)
        return nullptr;
    EFI_PCI_IO_PROTOCOL* pciIo = nullptr;
    if (IsError(gBS->HandleProtocol(adapter, const_cast<EFI_GUID*>(&kPciIoProtocolGuid),
                                    reinterpret_cast<VOID**>(&pciIo))))
        return nullptr;
    return pciIo;
}

VOID PublishEdidOf(EFI_HANDLE output) {
    if (Published(output))
        return;
    VOID* existing = nullptr;
    if (!IsError(gBS->HandleProtocol(output, const_cast<EFI_GUID*>(&kEdidActiveProtocolGuid), &existing)))
        return;  // the video driver has its own
    EFI_PCI_IO_PROTOCOL* pciIo = AdapterOf(output);
    UINT32 id = 0;
    if (!pciIo || !pciIo->PciRead || !pciIo->MemRead || IsError(pciIo->PciRead(pciIo, EfiPciIoWidthUint32, 0, 1, &id)))
        return;
    // The dword at configuration offset 0 holds the vendor in its low half and the device in its
    // high half: 0x11111234 gives 0x1234 and 0x1111. This comes before the BAR read because the
    // EDID's place is known for this adapter only.
    if (UINT16(id) != kQemuVgaVendor || UINT16(id >> 16) != kQemuVgaDevice)
        return;
    UINTN slot = 0;
    while (slot < kMostOutputs && gPublished[slot])
        slot++;
    if (slot == kMostOutputs)
        return;
    auto* entry = static_cast<PUBLISHED_EDID*>(AllocateZeroedBuffer(sizeof(PUBLISHED_EDID)));
    if (!entry)
        return;
    if (IsError(pciIo->MemRead(pciIo, EfiPciIoWidthUint8, kQemuVgaMmioBar, kQemuVgaEdidOffset, kEdidBlockSize,
                               entry->Block)) ||
        !IsValidEdidBlock(entry->Block, kEdidBlockSize)) {
        FreeBuffer(entry);
        return;  // a display without EDID (QEMU's edid=off)
    }
    entry->Handle = output;
    // Both protocols point into the record itself, so it must keep its address until they are
    // uninstalled.
    entry->Discovered = {kEdidBlockSize, entry->Block};
    entry->Active = {kEdidBlockSize, entry->Block};
    EFI_HANDLE handle = output;
    if (IsError(gBS->InstallMultipleProtocolInterfaces(&handle, &kEdidDiscoveredProtocolGuid, &entry->Discovered,
                                                       &kEdidActiveProtocolGuid, &entry->Active, nullptr))) {
        FreeBuffer(entry);
        return;
    }
    gPublished[slot] = entry;
}

VOID PublishAll() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid), nullptr,
                                        &count, &handles)))
        return;
    for (UINTN i = 0; i < count; i++)
        PublishEdidOf(handles[i]);
    FreeBuffer(handles);
}

VOID EFIAPI OnOutput(EFI_EVENT, VOID*) { PublishAll(); }

}  // namespace

BOOLEAN IsValidEdidBlock(const UINT8* block, UINTN size) {
    static const UINT8 header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!block || size < kEdidBlockSize || CompareBytes(block, header, sizeof(header)) != 0)
        return FALSE;
    // The sum wraps at 256, and the last byte balances the rest: if the first 127 bytes add up to
    // 0x1F4, the last must be 0x0C, which makes 0x200.
    UINT8 sum = 0;
    for (UINTN i = 0; i < kEdidBlockSize; i++)
        sum = UINT8(sum + block[i]);
    return sum == 0;
}

EFI_STATUS InstallBoardDisplayEdid() {
    if (gOutputEvent)
        return EFI_ALREADY_STARTED;
    RETURN_IF_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnOutput, nullptr, &gOutputEvent));
    const EFI_STATUS status = gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid),
                                                          gOutputEvent, &gOutputRegistration);
    if (IsError(status)) {
        (void)gBS->CloseEvent(gOutputEvent);
        gOutputEvent = nullptr;
        return status;
    }
    // The notification covers only outputs installed after the registration, so those already
    // present need this scan. Scanning after registering leaves no gap in which a new output could
    // be missed.
    PublishAll();
    return EFI_SUCCESS;
}

VOID UnloadBoardDisplayEdid() {
    // The event is closed first, so that no notification can publish a new record while the table
    // is being emptied.
    if (gOutputEvent)
        (void)gBS->CloseEvent(gOutputEvent);
    gOutputEvent = nullptr;
    gOutputRegistration = nullptr;
    for (PUBLISHED_EDID*& entry : gPublished) {
        if (!entry)
            continue;
        (void)gBS->UninstallMultipleProtocolInterfaces(entry->Handle, &kEdidDiscoveredProtocolGuid, &entry->Discovered,
                                                       &kEdidActiveProtocolGuid, &entry->Active, nullptr);
        FreeBuffer(entry);
        entry = nullptr;
    }
}
