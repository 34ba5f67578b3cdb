// Exports every HII package list the firmware's HII database holds, one file per list,
// into \formsets\ on the app's own disk, and logs one manifest line per list:
//     APP export_formsets: list <n> <package-list GUID> <bytes> <CRC-32> forms=<0|1>
// Run without our driver's volume, the lists are those of the firmware's own drivers; the
// host tests take them as fixtures (tests/fixtures/formsets/).
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "uefi/hii.h"
#include "uefi/protocol/hii_database.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

// Takes a two-step copy of the whole HII database, a sizing call and then the export, and walks
// that one buffer list by list. Each list is checked against the bytes left before it is hashed,
// written to its own file and logged, so file names and manifest lines share one running number.
// Failed checks gather in a single flag, which ends the walk and decides the returned status.
const char kApp[] = "export_formsets";

// Sanity limit: OVMF's database exports well under a megabyte.
constexpr UINTN kMaxExportSize = 16 * 1024 * 1024;

// Steps from package to package by their own lengths, starting behind the list header. A list of
// 24 bytes that holds just an end package is read once at offset 20 and gives false. The header is
// copied out because a package may start at an unaligned address.
bool HasFormsPackage(const UINT8* list, UINT32 length) {
    UINT32 offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    while (offset + sizeof(EFI_HII_PACKAGE_HEADER) <= length) {
        EFI_HII_PACKAGE_HEADER header;
        MoveBytes(&header, list + offset, sizeof(header));
        if (header.Type() == EFI_HII_PACKAGE_FORMS)
            return true;
        // A length below the header's own size would leave the offset standing still or inside the
        // same header, so the walk stops there.
        if (header.Type() == EFI_HII_PACKAGE_END || header.Length() < sizeof(header))
            break;
        offset += header.Length();
    }
    return false;
}

EFI_STATUS OpenFolder(EFI_HANDLE imageHandle, EFI_FILE_PROTOCOL** outFolder) {
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    EFI_FILE_PROTOCOL* root = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    RETURN_IF_ERROR(gBS->HandleProtocol(image->DeviceHandle, &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(&fileSystem)));
    RETURN_IF_ERROR(fileSystem->OpenVolume(fileSystem, &root));
    // With the create flag an existing folder is simply opened, so a second run works too. The
    // caller owns the returned handle and must close it.
    EFI_STATUS status = root->Open(root, outFolder, u"\\formsets",
                                   EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY);
    root->Close(root);
    return status;
}

EFI_STATUS WriteFile(EFI_FILE_PROTOCOL* folder, const CHAR16* name, const VOID* data, UINTN size) {
    EFI_FILE_PROTOCOL* file = nullptr;
    RETURN_IF_ERROR(folder->Open(folder, &file, name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0));
    UINTN written = size;
    EFI_STATUS status = file->Write(file, &written, data);
    // Write puts the count it really wrote into its size argument; a short count without an error
    // status is turned into a failure here.
    if (!IsError(status) && written != size)
        status = EFI_DEVICE_ERROR;
    // Closing can fail as well, so its status counts, but an earlier write error takes precedence.
    EFI_STATUS closed = file->Close(file);
    return IsError(status) ? status : closed;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&database));
    if (!AppCheck(kApp, !IsError(status), "HII database located"))
        return status;

    UINTN size = 0;
    status = database->ExportPackageLists(database, nullptr, &size, nullptr);
    // The sizing call must answer "buffer too small". Any other status, a size of zero or one of
    // 16 MiB and above ends the app before anything is allocated.
    if (!AppCheck(kApp, status == EFI_BUFFER_TOO_SMALL && size > 0 && size < kMaxExportSize, "export size"))
        return EFI_ABORTED;
    UINT8* buffer = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!buffer)
        return EFI_OUT_OF_RESOURCES;
    status = database->ExportPackageLists(database, nullptr, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(buffer));
    bool ok = AppCheck(kApp, !IsError(status), "package lists exported");

    EFI_FILE_PROTOCOL* folder = nullptr;
    ok &= AppCheck(kApp, !IsError(OpenFolder(imageHandle, &folder)), "\\formsets opened");

    UINTN offset = 0, count = 0;
    while (ok && offset + sizeof(EFI_HII_PACKAGE_LIST_HEADER) <= size) {
        EFI_HII_PACKAGE_LIST_HEADER header;
        MoveBytes(&header, buffer + offset, sizeof(header));
        // The loop condition keeps offset below size, so the subtraction cannot wrap. With size
        // 100 and offset 40, lengths from 20 to 60 pass; a smaller one could stall the walk.
        if (header.PackageLength < sizeof(header) || header.PackageLength > size - offset) {
            ok &= AppCheck(kApp, false, "package list lengths consistent");
            break;
        }
        UINT32 crc = 0;
        (void)gBS->CalculateCrc32(buffer + offset, header.PackageLength, &crc);
        CHAR16 name[32];
        FormatString(name, 32, u"list%02lu.hpk", UINT64(count));
        // A failed write clears the flag, yet this list still gets its manifest line and is
        // counted before the loop ends.
        ok &= AppCheck(kApp, !IsError(WriteFile(folder, name, buffer + offset, header.PackageLength)), "list written");
        char line[160];
        FormatString(line, sizeof(line), "list %lu %g %u %08x forms=%d", UINT64(count), &header.PackageListGuid,
                     header.PackageLength, crc, HasFormsPackage(buffer + offset, header.PackageLength) ? 1 : 0);
        AppLog(kApp, line);
        offset += header.PackageLength;
        count++;
    }
    if (folder)
        folder->Close(folder);
    char line[64];
    FormatString(line, sizeof(line), "lists %lu", UINT64(count));
    AppLog(kApp, line);
    FreeBuffer(buffer);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
