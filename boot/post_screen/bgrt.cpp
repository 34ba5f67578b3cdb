#include "boot/post_screen/bgrt.h"

#include "pi/acpi_sdt.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/acpi_table.h"

namespace {

constexpr UINTN kBgrtSize = sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE);
constexpr CHAR8 kOemId[] = "TOLVEX";
constexpr CHAR8 kOemTableId[] = "V X A ";
constexpr UINT32 kOemRevision = 0x01072009;
constexpr UINT32 kCreatorId = AcpiSignature('V', 'X', 'A', ' ');
constexpr UINT32 kCreatorRevision = 0x00010013;
constexpr UINT8 kStatusDisplayed = 0x01;
// ACPI tables are few; the walk over them stops here whatever the firmware answers.
constexpr UINTN kMaxAcpiTables = 512;

EFI_ACPI_TABLE_PROTOCOL* AcpiTables() {
    EFI_ACPI_TABLE_PROTOCOL* protocol = nullptr;
    if (IsError(gBS->LocateProtocol(&kAcpiTableProtocolGuid, nullptr, reinterpret_cast<VOID**>(&protocol))))
        return nullptr;
    return protocol;
}

UINT8 Checksum(const VOID* table, UINTN size) {
    const UINT8* bytes = static_cast<const UINT8*>(table);
    UINT8 sum = 0;
    for (UINTN i = 0; i < size; i++)
        sum = UINT8(sum + bytes[i]);
    return UINT8(0 - sum);
}

VOID FreeBgrtAndImage() {
    if (!gBgrt)
        return;
    FreeBuffer(reinterpret_cast<VOID*>(UINTN(gBgrt->ImageAddress)));
    FreeBuffer(gBgrt);
    gBgrt = nullptr;
}

// Takes our table out of the firmware's ACPI tables; false when the firmware refuses and
// it stays installed under its key. A table whose earlier re-install failed has no key and
// is out already.
bool UninstallOwnBgrt(EFI_ACPI_TABLE_PROTOCOL* acpi) {
    if (gBgrtTableKey != 0 && IsError(acpi->UninstallAcpiTable(acpi, gBgrtTableKey)))
        return false;
    gBgrtTableKey = 0;
    return true;
}

}  // namespace

EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* gBgrt = nullptr;
UINTN gBgrtTableKey = 0;

VOID BuildBgrt(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE** outTable, UINTN* outTableSize, const UINT8* bmp, UINTN x,
               UINTN y) {
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE table = {};
    table.Header.Signature = kBgrtSignature;
    table.Header.Length = kBgrtSize;
    table.Header.Revision = 1;
    for (UINTN i = 0; i < 6 && kOemId[i]; i++)
        table.Header.OemId[i] = kOemId[i];
    for (UINTN i = 0; i < 8 && kOemTableId[i]; i++)
        table.Header.OemTableId[i] = kOemTableId[i];
    table.Header.OemRevision = kOemRevision;
    table.Header.CreatorId = kCreatorId;
    table.Header.CreatorRevision = kCreatorRevision;
    table.Version = 1;
    table.Status = kStatusDisplayed;
    table.ImageType = 0;
    table.ImageAddress = UINT64(UINTN(bmp));
    table.ImageOffsetX = UINT32(x);
    table.ImageOffsetY = UINT32(y);
    table.Header.Checksum = Checksum(&table, kBgrtSize);
    *outTable = static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE*>(AllocateCopyBuffer(kBgrtSize, &table));
    *outTableSize = *outTable ? kBgrtSize : 0;
}

VOID InstallBgrt(UINT8* bmp, UINTN x, UINTN y) {
    EFI_ACPI_TABLE_PROTOCOL* acpi = AcpiTables();
    if (!acpi)
        return;  // the BMP stays: nothing else points at it, and the logo may come back
    // One BGRT per POST: a second logo draw keeps the table that is installed.
    if (gBgrt) {
        FreeBuffer(bmp);
        return;
    }
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* table = nullptr;
    UINTN size = 0;
    BuildBgrt(&table, &size, bmp, x, y);
    if (!table) {
        FreeBuffer(bmp);
        return;
    }
    // ACPI allows one BGRT: one another driver left goes first.
    (void)RemoveForeignBgrts();
    UINTN key = 0;
    if (IsError(acpi->InstallAcpiTable(acpi, table, size, &key))) {
        FreeBuffer(table);
        FreeBuffer(bmp);
        return;
    }
    gBgrt = table;
    gBgrtTableKey = key;
}

VOID InvalidateBgrt() {
    if (!gBgrt)
        return;
    gBgrt->Status = 0;
    gBgrt->Header.Checksum = 0;
    gBgrt->Header.Checksum = Checksum(gBgrt, kBgrtSize);
    EFI_ACPI_TABLE_PROTOCOL* acpi = AcpiTables();
    if (!acpi)
        return;
    if (!UninstallOwnBgrt(acpi))
        return;
    UINTN key = 0;
    if (!IsError(acpi->InstallAcpiTable(acpi, gBgrt, kBgrtSize, &key)))
        gBgrtTableKey = key;
}

VOID RemoveBgrt() {
    if (!gBgrt)
        return;
    EFI_ACPI_TABLE_PROTOCOL* acpi = AcpiTables();
    if (!acpi)
        return;
    if (!UninstallOwnBgrt(acpi))
        return;
    FreeBgrtAndImage();
}

UINTN RemoveForeignBgrts() {
    EFI_ACPI_SDT_PROTOCOL* sdt = nullptr;
    EFI_ACPI_TABLE_PROTOCOL* acpi = AcpiTables();
    if (!acpi || IsError(gBS->LocateProtocol(&kAcpiSdtProtocolGuid, nullptr, reinterpret_cast<VOID**>(&sdt))) || !sdt)
        return 0;
    UINTN removed = 0;
    for (UINTN index = 0, turns = 0; turns < kMaxAcpiTables; turns++) {
        EFI_ACPI_DESCRIPTION_HEADER* table = nullptr;
        EFI_ACPI_TABLE_VERSION version = 0;
        UINTN key = 0;
        if (IsError(sdt->GetAcpiTable(index, &table, &version, &key)) || !table)
            break;
        const bool foreign = table->Signature == kBgrtSignature && !(gBgrt && key == gBgrtTableKey);
        // The list closes up behind a removed table, so the same index is read again.
        if (foreign && !IsError(acpi->UninstallAcpiTable(acpi, key)))
            removed++;
        else
            index++;
    }
    return removed;
}

VOID ResetBgrt() {
    FreeBgrtAndImage();
    gBgrtTableKey = 0;
}
