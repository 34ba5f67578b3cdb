// PI firmware volume 2 protocol: reads files and their sections out of a firmware volume.
// Slot order and types as the PI standard gives them (volume 3).
#pragma once

#include "uefi/base.h"

#define EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID \
    { 0x220e73b6, 0x6bdb, 0x4413, { 0x84, 0x05, 0xb9, 0x74, 0xb1, 0x08, 0x61, 0x9a } }
inline constexpr EFI_GUID kFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;

// 64 bits wide, unlike the 32-bit Attributes field in the volume header, so a pointer to that
// field cannot be passed where this type is expected.
typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT32 EFI_FV_WRITE_POLICY;
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_SECTION_TYPE;

// Section types.
#define EFI_SECTION_ALL 0x00
// Types 0x01 to 0x03 are encapsulations whose contents are themselves sections; the types from
// 0x10 up are leaves that hold data.
#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
// Several of these macros are also defined in pi/firmware_volume.h. Including both headers works
// only while the replacement text is identical, so change a value in both places.
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_PIC 0x11
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1B
#define EFI_SECTION_MM_DEPEX 0x1C

// File types.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_MM 0x0A
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_COMBINED_MM_DXE 0x0C
#define EFI_FV_FILETYPE_MM_CORE 0x0D
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

// One record per file handed to WriteFile. Three padding bytes follow Type, and four follow
// BufferSize to bring the record to 32 bytes, the stride of the array.
struct EFI_FV_WRITE_FILE_DATA {
    EFI_GUID* NameGuid;
    EFI_FV_FILETYPE Type;
    EFI_FV_FILE_ATTRIBUTES FileAttributes;
    VOID* Buffer;
    UINT32 BufferSize;
};
static_assert(sizeof(EFI_FV_WRITE_FILE_DATA) == 32 && offsetof(EFI_FV_WRITE_FILE_DATA, Buffer) == 16);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
    EFI_STATUS(EFIAPI* GetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, EFI_FV_ATTRIBUTES* FvAttributes);
    EFI_STATUS(EFIAPI* SetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, EFI_FV_ATTRIBUTES* FvAttributes);
    // A null *Buffer lets the volume allocate it from pool (the caller frees it).
    EFI_STATUS(EFIAPI* ReadFile)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, VOID** Buffer, UINTN* BufferSize,
     EFI_FV_FILETYPE* FoundType, EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* AuthenticationStatus);
    // Same buffer rule as ReadFile; the data returned excludes the section header.
    EFI_STATUS(EFIAPI* ReadSection)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, EFI_SECTION_TYPE SectionType,
     UINTN SectionInstance, VOID** Buffer, UINTN* BufferSize, UINT32* AuthenticationStatus);
    // FileData points at an array of NumberOfFiles records, not at a single one.
    EFI_STATUS(EFIAPI* WriteFile)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, UINT32 NumberOfFiles, EFI_FV_WRITE_POLICY WritePolicy,
     EFI_FV_WRITE_FILE_DATA* FileData);
    // The caller supplies Key, a buffer of KeySize bytes, zeroed before the first call and then
    // passed back unchanged to continue the walk. FileType works both ways: it goes in as the
    // filter (EFI_FV_FILETYPE_ALL matches every type) and comes back as the type found, so set it
    // again before each call. EFI_NOT_FOUND ends the walk.
    EFI_STATUS(EFIAPI* GetNextFile)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, VOID* Key, EFI_FV_FILETYPE* FileType, EFI_GUID* NameGuid,
     EFI_FV_FILE_ATTRIBUTES* Attributes, UINTN* Size);
    // A data member between function slots: it takes 4 bytes at offset 48, and 4 bytes of padding
    // put ParentHandle at 56.
    UINT32 KeySize;
    EFI_HANDLE ParentHandle;
    // BufferSize goes in as the buffer's capacity and comes out as the size of the data; SetInfo
    // takes it by value because nothing is returned.
    EFI_STATUS(EFIAPI* GetInfo)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* InformationType, UINTN* BufferSize, VOID* Buffer);
    EFI_STATUS(EFIAPI* SetInfo)
    (const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* InformationType, UINTN BufferSize,
     const VOID* Buffer);
};
// These offsets are the binary contract with the firmware that produces the protocol. A member
// added, dropped or moved would make calls go through the wrong slot.
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 24);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, GetNextFile) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 56);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, GetInfo) == 64);
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80);
