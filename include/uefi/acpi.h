// ACPI tables the system builds or reads: the common description header, the root pointer
// and root table that lead to the others, and the boot-graphics resource table (BGRT).
#pragma once

#include "uefi/base.h"

// The UEFI configuration table lists the ACPI root pointer under this GUID, so a search compares
// each entry's GUID with it and takes the matching entry's pointer as an EFI_ACPI_ROOT_POINTER.
#define EFI_ACPI_20_TABLE_GUID \
    { 0x8868e871, 0xe4f1, 0x11d3, { 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } }
inline constexpr EFI_GUID kAcpi20TableGuid = EFI_ACPI_20_TABLE_GUID;

#pragma pack(push, 1)
// Length counts the whole table, this header included, and Checksum is set so that all Length
// bytes add up to 0 modulo 256. Any change to a table therefore needs the checksum worked out
// again, last.
struct EFI_ACPI_DESCRIPTION_HEADER {
    UINT32 Signature;
    UINT32 Length;
    UINT8 Revision;
    UINT8 Checksum;
    CHAR8 OemId[6];
    CHAR8 OemTableId[8];
    UINT32 OemRevision;
    UINT32 CreatorId;
    UINT32 CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36 && offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9 &&
              offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16 &&
              offsetof(EFI_ACPI_DESCRIPTION_HEADER, CreatorRevision) == 32);

// Checksum covers the first 20 bytes, ExtendedChecksum all 36, so the first must be settled before
// the second. Without the packing, the UINT64 would round the size up to 40.
struct EFI_ACPI_ROOT_POINTER {
    CHAR8 Signature[8];  // "RSD PTR "
    UINT8 Checksum;
    CHAR8 OemId[6];
    UINT8 Revision;
    UINT32 RsdtAddress;
    UINT32 Length;
    UINT64 XsdtAddress;
    UINT8 ExtendedChecksum;
    UINT8 Reserved[3];
};
static_assert(sizeof(EFI_ACPI_ROOT_POINTER) == 36 && offsetof(EFI_ACPI_ROOT_POINTER, XsdtAddress) == 24);

struct EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE {
    EFI_ACPI_DESCRIPTION_HEADER Header;
    UINT16 Version;
    UINT8 Status;  // bit 0: the image is displayed
    UINT8 ImageType;  // 0 BMP
    UINT64 ImageAddress;
    UINT32 ImageOffsetX;
    UINT32 ImageOffsetY;
};
static_assert(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE) == 56 &&
              offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, Version) == 36 &&
              offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, Status) == 38 &&
              offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, ImageAddress) == 40 &&
              offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, ImageOffsetY) == 52);
#pragma pack(pop)

// The first character lands in the lowest byte, so the number reads in order in little-endian
// memory: 'B','G','R','T' gives 0x54524742. The UINT8 casts stop a negative char from spreading
// its sign into the higher bytes.
constexpr UINT32 AcpiSignature(char a, char b, char c, char d) {
    return UINT32(UINT8(a)) | UINT32(UINT8(b)) << 8 | UINT32(UINT8(c)) << 16 | UINT32(UINT8(d)) << 24;
}
constexpr UINT32 kBgrtSignature = AcpiSignature('B', 'G', 'R', 'T');
