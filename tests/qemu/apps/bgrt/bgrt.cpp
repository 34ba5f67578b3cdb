// Reads the boot-graphics table as an operating system would: from the ACPI root pointer in
// the configuration table through the XSDT. Checks there is exactly one and that it is sound,
// logs whose it is and where its image goes, and writes the image it points at to \bgrt.bmp
// on the test disk for an independent tool to read.
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"
#include "print_ascii.h"
#include "uefi/acpi.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

constexpr const char* kApp = "bgrt";

// The sum is kept modulo 256, as ACPI checksums are: bytes 0xF0 and 0x10 add up to 0x100 and count
// as zero.
bool SumsToZero(const void* table, UINTN size) {
    UINT8 sum = 0;
    for (UINTN i = 0; i < size; i++)
        sum = UINT8(sum + static_cast<const UINT8*>(table)[i]);
    return sum == 0;
}

// The label is cut at 40 characters and a 64-bit value has at most 20 digits, so with the
// terminator at most 61 of the 64 bytes are used.
void LogNumber(const char* label, UINT64 value) {
    char text[64];
    UINTN n = 0;
    for (const char* p = label; *p && n < 40; p++)
        text[n++] = *p;
    char digits[24];
    UINTN d = 0;
    // Digits come out lowest first and are copied back in reverse: 305 is stored as 5, 0, 3.
    // Testing at the end lets zero still give one digit.
    do {
        digits[d++] = char('0' + value % 10);
        value /= 10;
    } while (value && d < sizeof(digits));
    while (d)
        text[n++] = digits[--d];
    text[n] = 0;
    AppLog(kApp, text);
}

// Writes to the volume this application was loaded from, found through its loaded image's device
// handle. size is a by-value copy because Write stores the count written back into it.
EFI_STATUS WriteFile(EFI_HANDLE image, const CHAR16* name, const VOID* data, UINTN size) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded)));
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(loaded->DeviceHandle, &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(&fs)));
    EFI_FILE_PROTOCOL* root = nullptr;
    RETURN_IF_ERROR(fs->OpenVolume(fs, &root));
    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status = root->Open(root, &file, name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
    if (!IsError(status)) {
        status = file->Write(file, &size, data);
        (void)file->Close(file);
    }
    (void)root->Close(root);
    return status;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    const EFI_ACPI_ROOT_POINTER* root = nullptr;
    for (UINTN i = 0; i < systemTable->NumberOfTableEntries; i++)
        if (systemTable->ConfigurationTable[i].VendorGuid == kAcpi20TableGuid)
            root = static_cast<const EFI_ACPI_ROOT_POINTER*>(systemTable->ConfigurationTable[i].VendorTable);
    if (!AppCheck(kApp, root && CompareBytes(root->Signature, "RSD PTR ", 8) == 0 && root->XsdtAddress,
                  "ACPI root pointer with an XSDT in the configuration table"))
        return EFI_NOT_FOUND;
    const auto* xsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(UINTN(root->XsdtAddress));
    // Length includes the header, and each entry is an 8-byte address. With the 36-byte header, a
    // Length of 84 gives (84 - 36) / 8 = 6 entries.
    const UINTN entries = (xsdt->Length - sizeof(EFI_ACPI_DESCRIPTION_HEADER)) / 8;
    const UINT8* entryBytes = reinterpret_cast<const UINT8*>(xsdt) + sizeof(EFI_ACPI_DESCRIPTION_HEADER);
    const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* bgrt = nullptr;
    UINTN count = 0;
    for (UINTN i = 0; i < entries; i++) {
        UINT64 address = 0;
        // Entries start 36 bytes into the table, so they need not be 8-byte aligned and are copied
        // out rather than read in place.
        MoveBytes(&address, entryBytes + 8 * i, 8);
        const auto* table = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(UINTN(address));
        if (table && table->Signature == kBgrtSignature) {
            count++;
            bgrt = reinterpret_cast<const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE*>(table);
        }
    }
    // With several tables this check fails, but the last one found is still examined. Only having
    // none ends the run here.
    bool ok = AppCheck(kApp, count == 1, "exactly one BGRT in the XSDT");
    if (!bgrt)
        return EFI_NOT_FOUND;
    // 56 is the 36-byte header plus 20 bytes of fields. The &= does not short-circuit, so later
    // checks still run and log after a failure.
    ok &= AppCheck(kApp, bgrt->Header.Length == 56 && SumsToZero(bgrt, 56), "56 bytes summing to zero");
    // Whose it is: the harness knows which one it expects (OVMF's own without our native logo).
    char owner[] = "oem ...... table ........";
    // The offsets are where the dots begin in the template: 4 after "oem " and 17 after " table ".
    // Both IDs are fixed-width fields, so exactly 6 and 8 bytes are copied.
    MoveBytes(owner + 4, bgrt->Header.OemId, 6);
    MoveBytes(owner + 17, bgrt->Header.OemTableId, 8);
    for (char& c : owner)
        if (c == 0)
            c = '.';
    AppLog(kApp, owner);
    ok &= AppCheck(kApp, bgrt->Version == 1 && bgrt->Status == 1 && bgrt->ImageType == 0,
                   "version 1, displayed, a BMP");
    LogNumber("offset x ", bgrt->ImageOffsetX);
    LogNumber("offset y ", bgrt->ImageOffsetY);
    const UINT8* bmp = reinterpret_cast<const UINT8*>(UINTN(bgrt->ImageAddress));
    // A BMP keeps its file size at offset 2, which is unaligned, hence the copy. It stays 0
    // without an image, and the check below then fails. 54 is the 14-byte file header plus the
    // 40-byte information header.
    UINT32 fileSize = 0;
    if (bmp)
        MoveBytes(&fileSize, bmp + 2, 4);
    ok &= AppCheck(kApp, bmp && bmp[0] == 'B' && bmp[1] == 'M' && fileSize > 54, "the image is a BMP file");
    // The length written comes from the BMP's own header, as the table gives only an address.
    if (bmp && fileSize > 54)
        ok &= AppCheck(kApp, !IsError(WriteFile(imageHandle, u"\\bgrt.bmp", bmp, fileSize)), "image written to \\bgrt.bmp");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
