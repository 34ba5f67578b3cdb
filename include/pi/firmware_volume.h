// On-disk records of a firmware volume with the FFS2 file system: volume header, file
// header and section header. Sizes are 24-bit little-endian; we write no large files.
#pragma once

#include "uefi/base.h"

#define EFI_FIRMWARE_FILE_SYSTEM2_GUID \
    { 0x8c8ce578, 0x8a3d, 0x4f1c, { 0x99, 0x35, 0x89, 0x61, 0x85, 0xc3, 0x2d, 0xd3 } }
inline constexpr EFI_GUID kFirmwareFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;

// Stored little-endian, the value lies in memory as the bytes 5F 46 56 48, which read "_FVH" in
// order.
#define EFI_FVH_SIGNATURE 0x4856465FU  // "_FVH"

#define EFI_FVB2_ERASE_POLARITY 0x00000800U
// This five-bit field holds the base-2 logarithm of the alignment, not a byte count: attributes of
// 0x000C0000 shifted right by 16 give 12, so the volume needs 1 << 12 = 4096 bytes.
#define EFI_FVB2_ALIGNMENT 0x001F0000U
#define EFI_FVB2_ALIGNMENT_SHIFT 16
#define EFI_FVB2_WEAK_ALIGNMENT 0x80000000U

struct EFI_FV_BLOCK_MAP_ENTRY {
    UINT32 NumBlocks;
    UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

struct EFI_FIRMWARE_VOLUME_HEADER {
    UINT8 ZeroVector[16];
    EFI_GUID FileSystemGuid;
    UINT64 FvLength;
    UINT32 Signature;
    UINT32 Attributes;
    UINT16 HeaderLength;
    UINT16 Checksum;
    UINT16 ExtHeaderOffset;
    UINT8 Reserved;
    UINT8 Revision;
    // The declared array has room for one entry, so sizeof gives 64 and leaves out the terminator.
    // One run of blocks plus the zero entry makes a 72-byte header, and HeaderLength has to count
    // both.
    EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];  // terminated by a zero entry
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56);

#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

struct EFI_FFS_FILE_HEADER {
    EFI_GUID Name;
    UINT8 HeaderChecksum;
    UINT8 FileChecksum;
    UINT8 Type;
    UINT8 Attributes;
    // The size counts this 24-byte header too. A byte array has no alignment need, which lets
    // State follow at offset 23 without padding.
    UINT8 Size[3];
    UINT8 State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24 && offsetof(EFI_FFS_FILE_HEADER, Size) == 20);

#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19

struct EFI_COMMON_SECTION_HEADER {
    // Counts the four header bytes as well as the data. The next section starts at the next
    // multiple of 4 from the start of the file's sections.
    UINT8 Size[3];
    UINT8 Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION {
    EFI_COMMON_SECTION_HEADER CommonHeader;
    EFI_GUID SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20);

// The lowest byte comes first: { 0x34, 0x12, 0x00 } gives 0x1234. The largest possible result is
// 0xFFFFFF.
inline UINT32 Read24BitSize(const UINT8 size[3]) { return UINT32(size[0]) | UINT32(size[1]) << 8 | UINT32(size[2]) << 16; }
