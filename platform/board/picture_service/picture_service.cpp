/*
 * Serves pictures by source GUID and number out of one package that is read from the firmware
 * volumes and kept in memory. InitializePictureService loads the package, checks its bounds once
 * and publishes the protocol; after that, lookups scan the entry table and return pointers
 * straight into the package. They all depend on gPictureService, which is set once setup has
 * succeeded and cleared by UnloadPictureService, after which pointers handed out earlier are no
 * longer valid.
 */
#include "platform/board/picture_service/picture_service.h"

#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT32 kPackageVersion = 1;
constexpr UINTN kHeaderSize = 16;
// A 16-byte GUID, a 2-byte id, 2 bytes that are not read, then four 4-byte fields: 16 + 2 + 2 + 16
// = 36.
constexpr UINTN kEntrySize = 36;

struct PictureService {
    GUI_PICTURE_PROTOCOL protocol;
    EFI_HANDLE handle;
    UINT8* package;
    UINTN packageSize;
    UINT32 count;  // entries, each checked to lie inside the package
};

PictureService* gPictureService;

// Decoded form of a table entry. It is filled field by field, since its layout in memory need not
// match the packed 36 bytes.
struct PackageEntry {
    EFI_GUID source;
    UINT16 id;
    UINT32 type;
    UINT32 index;
    UINT32 offset;
    UINT32 size;
};

// Does no range check: i must be below the count that CheckPackage accepted.
PackageEntry EntryAt(const PictureService& service, UINT32 i) {
    const UINT8* at = service.package + kHeaderSize + UINTN(i) * kEntrySize;
    PackageEntry entry;
    MoveBytes(&entry.source, at, sizeof(EFI_GUID));
    entry.id = ReadLittleEndian16(at + 16);
    entry.type = ReadLittleEndian32(at + 20);
    entry.index = ReadLittleEndian32(at + 24);
    entry.offset = ReadLittleEndian32(at + 28);
    entry.size = ReadLittleEndian32(at + 32);
    return entry;
}

// Header, then every entry's data inside the package, in 64-bit arithmetic.
EFI_STATUS CheckPackage(const UINT8* package, UINTN size, UINT32* outCount) {
    if (size < kHeaderSize || CompareBytes(package, "GPKG", 4) != 0 || ReadLittleEndian32(package + 4) != kPackageVersion)
        return EFI_VOLUME_CORRUPTED;
    UINT32 count = ReadLittleEndian32(package + 8);
    // Dividing nothing and multiplying in 64 bits keeps a huge count from wrapping. A 100-byte
    // package has 84 bytes after the header, so 2 entries (72) pass and 3 (108) are refused.
    if (UINT64(count) * kEntrySize > size - kHeaderSize)
        return EFI_VOLUME_CORRUPTED;
    for (UINT32 i = 0; i < count; i++) {
        const UINT8* at = package + kHeaderSize + UINTN(i) * kEntrySize;
        UINT64 offset = ReadLittleEndian32(at + 28), length = ReadLittleEndian32(at + 32);
        // Testing offset first keeps size - offset from going below zero. An empty picture at the
        // very end, offset equal to size, is accepted.
        if (offset > size || length > size - offset)
            return EFI_VOLUME_CORRUPTED;
    }
    *outCount = count;
    return EFI_SUCCESS;
}

// Scans in table order, so the first of several matching entries wins. The data is not copied: the
// caller gets a pointer into the package and must not free it.
EFI_STATUS Serve(bool indexed, const EFI_GUID* source, UINT16 id, UINT32 type, UINT64 index, VOID** data, UINTN* size) {
    if (!gPictureService)
        return EFI_NOT_STARTED;
    if (!source || !data || !size)
        return EFI_INVALID_PARAMETER;
    for (UINT32 i = 0; i < gPictureService->count; i++) {
        PackageEntry entry = EntryAt(*gPictureService, i);
        if (!(entry.source == *source))
            continue;
        // An indexed lookup goes by type and index and ignores id; a plain lookup goes by id and
        // sees only entries of type 0.
        bool match = indexed ? entry.type == type && entry.index == index : entry.type == 0 && entry.id == id;
        if (match) {
            *data = gPictureService->package + entry.offset;
            *size = entry.size;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// The loop condition also covers a missing service or a null source, both of which count as
// unknown.
bool KnowsSource(const EFI_GUID* source) {
    for (UINT32 i = 0; gPictureService && source && i < gPictureService->count; i++)
        if (EntryAt(*gPictureService, i).source == *source)
            return true;
    return false;
}

// Opening keeps no state, so it only tells whether the package has at least one entry for the
// source; closing makes the same test.
EFI_STATUS EFIAPI PictureOpenSource(const EFI_GUID* source) { return KnowsSource(source) ? EFI_SUCCESS : EFI_NOT_FOUND; }
EFI_STATUS EFIAPI PictureCloseSource(const EFI_GUID* source) {
    return KnowsSource(source) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PictureGet(const EFI_GUID* source, UINT16 id, VOID** data, UINTN* size) {
    return Serve(/*indexed=*/false, source, id, 0, 0, data, size);
}

EFI_STATUS EFIAPI PictureGetIndexed(const EFI_GUID* source, UINT16 id, UINT32 type, UINT64 index, VOID** data,
                                    UINTN* size) {
    return Serve(/*indexed=*/true, source, id, type, index, data, size);
}

}  // namespace

EFI_STATUS InitializePictureService(const EFI_GUID* packageFile) {
    if (gPictureService)
        return EFI_ALREADY_STARTED;
    PictureService* service = static_cast<PictureService*>(AllocateZeroedBuffer(sizeof(PictureService)));
    if (!service)
        return EFI_OUT_OF_RESOURCES;
    VOID* package = nullptr;
    EFI_STATUS status = ReadRawSectionFromAllFvs(packageFile, &package, &service->packageSize);
    service->package = static_cast<UINT8*>(package);
    if (!IsError(status))
        status = CheckPackage(service->package, service->packageSize, &service->count);
    if (!IsError(status)) {
        service->protocol.OpenSource = PictureOpenSource;
        service->protocol.GetPicture = PictureGet;
        service->protocol.CloseSource = PictureCloseSource;
        service->protocol.GetIndexedPicture = PictureGetIndexed;
        status = gBS->InstallProtocolInterface(&service->handle, &kGuiPictureProtocolGuid, EFI_NATIVE_INTERFACE,
                                               &service->protocol);
    }
    // One exit for every failure after the allocation. The package is still null if the read
    // delivered nothing, hence the test before freeing it.
    if (IsError(status)) {
        if (service->package)
            FreeBuffer(service->package);
        FreeBuffer(service);
        return status;
    }
    // Set last, so a failed setup leaves the service unset and a later call can try again.
    gPictureService = service;
    return EFI_SUCCESS;
}

EFI_STATUS UnloadPictureService() {
    PictureService* service = gPictureService;
    if (!service)
        return EFI_SUCCESS;
    // The protocol is withdrawn before anything is freed. If that fails, the function returns with
    // the service intact and still serving.
    RETURN_IF_ERROR(gBS->UninstallProtocolInterface(service->handle, &kGuiPictureProtocolGuid, &service->protocol));
    gPictureService = nullptr;
    FreeBuffer(service->package);
    FreeBuffer(service);
    return EFI_SUCCESS;
}
