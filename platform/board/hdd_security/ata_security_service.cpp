#include "platform/board/hdd_security/ata_security_service.h"

#include <mbedtls/sha256.h>

#include "platform/board/hdd_security/ata_device_list.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/rng.h"

// The factory master password of the board's drives, a build setting (empty: none, so that a
// drive's master password is only ever one its owner set).
#ifndef SETUP_ATA_FACTORY_MASTER_PASSWORD
#define SETUP_ATA_FACTORY_MASTER_PASSWORD ""
#endif

namespace {

using BlockResetFunction = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL*, BOOLEAN);
using BlockWriteFunction = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL*, UINT32, UINT64, UINTN, VOID*);
using BlockFlushFunction = EFI_STATUS(EFIAPI*)(EFI_BLOCK_IO_PROTOCOL*);

constexpr UINTN kMaxDisks = 16;

struct ATA_DISK {
    ATA_SECURITY_DRIVE Drive;      // first: the security protocol's This
    EFI_BLOCK_IO_PROTOCOL Filter;  // what the disk's users see while it is filtered
    EFI_BLOCK_IO_PROTOCOL* Inner;  // the disk driver's own
    EFI_HANDLE Handle;
    CHAR16 VariableName[16];
    CHAR8 Where[24];               // "Pci(D,F)" of the disk, for the log
    BOOLEAN Filtered;
};

ATA_DISK* gDisks[kMaxDisks];
UINTN gDiskCount = 0;

ATA_DISK* DiskOfFilter(EFI_BLOCK_IO_PROTOCOL* filter) {
    return reinterpret_cast<ATA_DISK*>(reinterpret_cast<UINT8*>(filter) - offsetof(ATA_DISK, Filter));
}

// A locked drive aborts every media access.
EFI_STATUS EFIAPI FilterRead(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 lba, UINTN size, VOID* buffer) {
    ATA_DISK* disk = DiskOfFilter(This);
    if (disk->Drive.Locked)
        return EFI_DEVICE_ERROR;
    return disk->Inner->ReadBlocks(disk->Inner, mediaId, lba, size, buffer);
}
EFI_STATUS EFIAPI FilterWrite(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 lba, UINTN size, VOID* buffer) {
    ATA_DISK* disk = DiskOfFilter(This);
    if (disk->Drive.Locked)
        return EFI_DEVICE_ERROR;
    return reinterpret_cast<BlockWriteFunction>(disk->Inner->WriteBlocks)(disk->Inner, mediaId, lba, size, buffer);
}
EFI_STATUS EFIAPI FilterReset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN extended) {
    ATA_DISK* disk = DiskOfFilter(This);
    return reinterpret_cast<BlockResetFunction>(disk->Inner->Reset)(disk->Inner, extended);
}
EFI_STATUS EFIAPI FilterFlush(EFI_BLOCK_IO_PROTOCOL* This) {
    ATA_DISK* disk = DiskOfFilter(This);
    if (disk->Drive.Locked)
        return EFI_DEVICE_ERROR;
    return reinterpret_cast<BlockFlushFunction>(disk->Inner->FlushBlocks)(disk->Inner);
}

// The last PCI node of the path; null when there is none.
const UINT8* LastPciNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINT8* found = nullptr;
    UINTN remaining = kMaxDevicePathSize;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node && ValidDevicePathNode(node, remaining) && !IsDevicePathEnd(node);
         node = NextDevicePathNode(node)) {
        remaining -= DevicePathNodeLength(node);
        if (node->Type == HARDWARE_DEVICE_PATH && node->SubType == 1 && DevicePathNodeLength(node) >= 6)
            found = reinterpret_cast<const UINT8*>(node);
    }
    return found;
}

// A new drive's salt: the firmware's random numbers when it has them, else a digest of what
// differs from boot to boot. The salt is no secret; it only keeps digests of one password
// apart between drives.
VOID MakeSalt(const EFI_DEVICE_PATH_PROTOCOL* path, UINT8 out[kAtaSaltBytes]) {
    EFI_RNG_PROTOCOL* rng = nullptr;
    if (!IsError(gBS->LocateProtocol(&kRngProtocolGuid, nullptr, reinterpret_cast<VOID**>(&rng))) && rng &&
        !IsError(rng->GetRNG(rng, nullptr, kAtaSaltBytes, out)))
        return;
    struct {
        UINT64 count;
        EFI_TIME time;
        UINT64 cycles;
        const VOID* path;
    } seed = {};
    (void)gBS->GetNextMonotonicCount(&seed.count);  // without it the other fields still differ
    (void)gRT->GetTime(&seed.time, nullptr);
    UINT32 low = 0, high = 0;
#if defined(__x86_64__)
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
#endif
    seed.cycles = (UINT64(high) << 32) | low;
    seed.path = path;
    UINT8 digest[32];
    (void)mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(&seed), sizeof(seed), digest, 0);
    MoveBytes(out, digest, kAtaSaltBytes);
}

VOID SaveState(ATA_SECURITY_DRIVE* drive) {
    auto* disk = reinterpret_cast<ATA_DISK*>(drive);
    RefreshAtaListDevice(drive);
    if (drive->Frozen) {
        DebugPrint(DEBUG_INFO, "ATA security: %a frozen\n", disk->Where);
        return;
    }
    ATA_SECURITY_STATE state = {};
    state.Signature = kAtaSecurityStateSignature;
    state.Enabled = drive->Enabled ? 1 : 0;
    state.Level = drive->Level;
    state.MasterSet = drive->MasterSet ? 1 : 0;
    MoveBytes(state.Salt, drive->Salt, kAtaSaltBytes);
    MoveBytes(state.UserDigest, drive->UserDigest, kAtaDigestBytes);
    MoveBytes(state.MasterDigest, drive->MasterDigest, kAtaDigestBytes);
    const EFI_STATUS status =
        gRT->SetVariable(disk->VariableName, &kAtaSecurityStateGuid, kAtaSecurityStateAttributes, sizeof(state), &state);
    if (IsError(status))
        DebugPrint(DEBUG_ERROR, "ATA security: the state of %a not kept: %r\n", disk->Where, status);
    ZeroBytes(&state, sizeof(state));
}

// The stored state, taken only as this service writes it: its size, signature and
// attributes (another writer of the variable could only have given it others).
// A variable of that name that is not such a record is deleted, so that the drive's next
// change can be kept under the service's attributes.
bool LoadState(const CHAR16* name, ATA_SECURITY_STATE* out) {
    UINTN size = sizeof(*out);
    UINT32 attributes = 0;
    const EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(name), &kAtaSecurityStateGuid, &attributes, &size, out);
    if (status == EFI_NOT_FOUND)
        return false;
    if (status == EFI_SUCCESS && size == sizeof(*out) && attributes == kAtaSecurityStateAttributes &&
        out->Signature == kAtaSecurityStateSignature && out->Level <= kAtaSecurityMaximum)
        return true;
    DebugPrint(DEBUG_WARN, "ATA security: a state record %s not of this service (%r) deleted\n", name, status);
    (void)gRT->SetVariable(const_cast<CHAR16*>(name), &kAtaSecurityStateGuid, 0, 0, nullptr);  // gone or not, it is not taken
    ZeroBytes(out, sizeof(*out));
    return false;
}

bool IsKnownDisk(EFI_HANDLE handle) {
    for (UINTN i = 0; i < gDiskCount; i++)
        if (gDisks[i]->Handle == handle)
            return true;
    return false;
}

EFI_STATUS AddDisk(EFI_HANDLE handle, EFI_BLOCK_IO_PROTOCOL* blockIo, const EFI_DEVICE_PATH_PROTOCOL* path,
                   const UINT8* pci) {
    auto* disk = static_cast<ATA_DISK*>(AllocateZeroedBuffer(sizeof(ATA_DISK)));
    if (!disk)
        return EFI_OUT_OF_RESOURCES;
    // Known from here on: the filter's reinstall below announces the handle's block I/O again.
    gDisks[gDiskCount++] = disk;
    UINT32 crc = 0;
    (void)gBS->CalculateCrc32(path, MeasureDevicePath(path), &crc);  // cannot fail on a measured path
    FormatString(disk->VariableName, sizeof(disk->VariableName) / sizeof(CHAR16), u"AtaSec%08x", crc);
    FormatString(disk->Where, sizeof(disk->Where), "Pci(%x,%x)", UINT32(pci[5]), UINT32(pci[4]));
    CHAR8 model[kHddModelNameLength + 1];
    FormatString(model, sizeof(model), "QEMU DISK %02x.%x", UINT32(pci[5]), UINT32(pci[4]));

    ATA_SECURITY_STATE state = {};
    if (LoadState(disk->VariableName, &state)) {
        InitializeAtaSecurityDrive(&disk->Drive, model, nullptr, state.Salt);
        disk->Drive.Enabled = state.Enabled != 0;
        disk->Drive.Level = state.Level;
        disk->Drive.MasterSet = state.MasterSet != 0;
        MoveBytes(disk->Drive.UserDigest, state.UserDigest, kAtaDigestBytes);
        MoveBytes(disk->Drive.MasterDigest, state.MasterDigest, kAtaDigestBytes);
    } else {
        UINT8 salt[kAtaSaltBytes];
        MakeSalt(path, salt);
        UINT8 master[kHddPasswordBytes] = {};
        const CHAR8 factory[] = SETUP_ATA_FACTORY_MASTER_PASSWORD;
        for (UINTN i = 0; factory[i] && i < kHddPasswordBytes; i++)
            master[i] = UINT8(factory[i]);
        InitializeAtaSecurityDrive(&disk->Drive, model, factory[0] ? master : nullptr, salt);
        ZeroBytes(master, sizeof(master));
    }
    ZeroBytes(&state, sizeof(state));
    PowerCycleAtaSecurityDrive(&disk->Drive);
    disk->Drive.Changed = SaveState;
    disk->Handle = handle;
    disk->Inner = blockIo;

    // A locked disk is read through the filter from now on; a disk without security is left
    // as it is (nobody has to start again over it).
    if (disk->Drive.Locked) {
        disk->Filter = *blockIo;
        disk->Filter.Reset = reinterpret_cast<VOID*>(FilterReset);
        disk->Filter.ReadBlocks = FilterRead;
        disk->Filter.WriteBlocks = reinterpret_cast<VOID*>(FilterWrite);
        disk->Filter.FlushBlocks = reinterpret_cast<VOID*>(FilterFlush);
        const EFI_STATUS filtered = gBS->ReinstallProtocolInterface(handle, &kBlockIoProtocolGuid, blockIo, &disk->Filter);
        if (IsError(filtered)) {
            DebugPrint(DEBUG_ERROR, "ATA security: %a locked but its block I/O not filtered: %r\n", disk->Where, filtered);
        } else {
            disk->Filtered = TRUE;
        }
    }
    EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(&disk->Handle, &kHddSecurityProtocolGuid, &disk->Drive.Protocol,
                                                               &kHddDrivesReadyProtocolGuid, nullptr, nullptr);
    if (IsError(status)) {
        if (disk->Filtered)
            (void)gBS->ReinstallProtocolInterface(handle, &kBlockIoProtocolGuid, &disk->Filter, blockIo);
        gDisks[--gDiskCount] = nullptr;
        ZeroBytes(disk, sizeof(*disk));
        FreeBuffer(disk);
        return status;
    }
    // The boot manager's hooks reach the drive through the board's ATA device list too.
    const EFI_STATUS listed = AddAtaListDevice(&disk->Drive);
    if (IsError(listed))
        DebugPrint(DEBUG_ERROR, "ATA security: %a not in the ATA device list: %r\n", disk->Where, listed);
    DebugPrint(DEBUG_INFO, "ATA security: %a %a\n", disk->Where,
               disk->Drive.Locked ? "locked" : disk->Drive.Enabled ? "enabled" : "without a password");
    return EFI_SUCCESS;
}

// A whole fixed disk on PCI that has no drive yet gets one; EFI_UNSUPPORTED for any other
// handle.
EFI_STATUS ConsiderHandle(EFI_HANDLE handle) {
    VOID* found = nullptr;
    VOID* taken = nullptr;
    if (gDiskCount >= kMaxDisks || IsKnownDisk(handle) ||
        IsError(gBS->HandleProtocol(handle, &kBlockIoProtocolGuid, &found)) || !found ||
        !IsError(gBS->HandleProtocol(handle, &kHddSecurityProtocolGuid, &taken)))
        return EFI_UNSUPPORTED;
    auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(found);
    const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
    const EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(handle);
    const UINT8* pci = path ? LastPciNode(path) : nullptr;
    // Whole fixed disks only: partitions are the disk's, and removable media have no ATA
    // security in this model.
    if (!media || media->LogicalPartition || media->RemovableMedia || !pci)
        return EFI_UNSUPPORTED;
    return AddDisk(handle, blockIo, path, pci);
}

EFI_EVENT gBlockIoEvent = nullptr;
VOID* gBlockIoRegistration = nullptr;

// Disks the firmware connects later (a boot phase that connects every controller) get
// their drives as they come.
VOID EFIAPI BlockIoArrived(EFI_EVENT, VOID*) {
    for (;;) {
        UINTN size = sizeof(EFI_HANDLE);
        EFI_HANDLE handle = nullptr;
        if (IsError(gBS->LocateHandle(ByRegisterNotify, nullptr, gBlockIoRegistration, &size, &handle)))
            return;
        (void)ConsiderHandle(handle);  // most new block devices are partitions
    }
}

}  // namespace

EFI_STATUS StartAtaSecurityService() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS result = EFI_NOT_FOUND;
    if (!IsError(gBS->LocateHandleBuffer(ByProtocol, &kBlockIoProtocolGuid, nullptr, &count, &handles))) {
        for (UINTN i = 0; i < count; i++) {
            const EFI_STATUS added = ConsiderHandle(handles[i]);
            if (!IsError(added))
                result = EFI_SUCCESS;
            else if (added == EFI_OUT_OF_RESOURCES)
                result = added;
        }
        FreePoolAndClear(&handles);
    }
    if (!gBlockIoEvent &&
        !IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BlockIoArrived, nullptr, &gBlockIoEvent)) &&
        IsError(gBS->RegisterProtocolNotify(&kBlockIoProtocolGuid, gBlockIoEvent, &gBlockIoRegistration))) {
        (void)gBS->CloseEvent(gBlockIoEvent);  // without the notification only today's disks are served
        gBlockIoEvent = nullptr;
    }
    return result;
}

UINTN GetAtaSecurityDriveCount() { return gDiskCount; }

ATA_SECURITY_DRIVE* GetAtaSecurityDrive(UINTN index) { return index < gDiskCount ? &gDisks[index]->Drive : nullptr; }

VOID StopAtaSecurityService() {
    StopAtaDeviceList();
    if (gBlockIoEvent)
        (void)gBS->CloseEvent(gBlockIoEvent);
    gBlockIoEvent = nullptr;
    gBlockIoRegistration = nullptr;
    for (UINTN i = 0; i < gDiskCount; i++) {
        ATA_DISK* disk = gDisks[i];
        (void)gBS->UninstallMultipleProtocolInterfaces(disk->Handle, &kHddSecurityProtocolGuid, &disk->Drive.Protocol,
                                                       &kHddDrivesReadyProtocolGuid, nullptr, nullptr);
        if (disk->Filtered)
            (void)gBS->ReinstallProtocolInterface(disk->Handle, &kBlockIoProtocolGuid, &disk->Filter, disk->Inner);
        ZeroBytes(disk, sizeof(*disk));
        FreeBuffer(disk);
        gDisks[i] = nullptr;
    }
    gDiskCount = 0;
}
