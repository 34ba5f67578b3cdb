// The interfaces of the board's other firmware drivers that the platform hook members call.
// Only the calls the members make are fixed: a function pointer at each offset used.
#pragma once

#include "board/board_register_reader.h"
#include "uefi/base.h"

#define RESET_REQUEST_PROTOCOL_GUID \
    { 0x6cecd5bb, 0x28b5, 0x479a, { 0x95, 0x32, 0x69, 0x9b, 0x9a, 0x09, 0x12, 0xde } }
inline constexpr EFI_GUID kResetRequestProtocolGuid = RESET_REQUEST_PROTOCOL_GUID;
#define OS_LOADER_FALLBACK_PROTOCOL_GUID \
    { 0x473a2909, 0xed0e, 0x4a61, { 0x87, 0x92, 0xdc, 0x33, 0x83, 0xc8, 0xc0, 0x1a } }
inline constexpr EFI_GUID kOsLoaderFallbackProtocolGuid = OS_LOADER_FALLBACK_PROTOCOL_GUID;
#define PLATFORM_KEY_POLL_PROTOCOL_GUID \
    { 0xc7d5f90c, 0x142d, 0x4378, { 0x9c, 0xea, 0x50, 0x99, 0x9c, 0x88, 0x39, 0x13 } }
inline constexpr EFI_GUID kPlatformKeyPollProtocolGuid = PLATFORM_KEY_POLL_PROTOCOL_GUID;
#define BOOT_NOTIFY_PROTOCOL_GUID \
    { 0xa33319b5, 0x8ee1, 0x45e0, { 0x8c, 0x9f, 0x80, 0x9f, 0x5b, 0x09, 0x02, 0xcc } }
inline constexpr EFI_GUID kBootNotifyProtocolGuid = BOOT_NOTIFY_PROTOCOL_GUID;
#define LEGACY_TABLE_COPY_PROTOCOL_GUID \
    { 0x01fa319e, 0xc36c, 0x4f19, { 0x9d, 0x9d, 0xd0, 0x29, 0x0d, 0xbe, 0xe9, 0x28 } }
inline constexpr EFI_GUID kLegacyTableCopyProtocolGuid = LEGACY_TABLE_COPY_PROTOCOL_GUID;
#define TPM_STATUS_PROTOCOL_GUID \
    { 0xbb6cbeff, 0xe072, 0x40d2, { 0xa6, 0xeb, 0xba, 0xb7, 0x5b, 0xde, 0x87, 0xe7 } }
inline constexpr EFI_GUID kTpmStatusProtocolGuid = TPM_STATUS_PROTOCOL_GUID;
#define PLATFORM_HASH_PROTOCOL_GUID \
    { 0x5f87ba17, 0x957d, 0x433d, { 0x9e, 0x15, 0xc0, 0xe7, 0xc8, 0x79, 0x88, 0x99 } }
inline constexpr EFI_GUID kPlatformHashProtocolGuid = PLATFORM_HASH_PROTOCOL_GUID;

// The reset request: byte 0 set asks for a reset of type byte 1.
struct RESET_REQUEST_RECORD {
    UINT8 Pending;
    UINT8 ResetType;
};

struct OS_LOADER_FALLBACK_RECORD {
    UINT8 Flag;
    CHAR16 Directory[63];  // terminated within the record
};
struct OS_LOADER_FALLBACK_PROTOCOL {
    EFI_STATUS(EFIAPI* SetupEntered)();                                   // 0x00
    VOID* Reserved08;
    BOOLEAN(EFIAPI* ShouldLaunch)();                                      // 0x10
    EFI_STATUS(EFIAPI* GetFallback)(OS_LOADER_FALLBACK_RECORD* record);   // 0x18
};
static_assert(offsetof(OS_LOADER_FALLBACK_PROTOCOL, GetFallback) == 0x18);

struct PLATFORM_KEY_POLL_PROTOCOL {
    VOID* Reserved00;
    EFI_STATUS(EFIAPI* Poll)(PLATFORM_KEY_POLL_PROTOCOL* This, UINTN argument);  // 0x08
};

struct BOOT_NOTIFY_PROTOCOL {
    EFI_STATUS(EFIAPI* BeforeEfiBoot)();  // 0x00
    EFI_STATUS(EFIAPI* AfterEfiBoot)();   // 0x08
};

// Copies `length` bytes into the legacy BIOS region at `alignment`; `outPlace` gets the
// copy's address and size.
struct LEGACY_TABLE_COPY_PROTOCOL {
    VOID* Reserved00;
    EFI_STATUS(EFIAPI* Copy)(const VOID* data, UINTN length, UINTN alignment, UINT64* outPlace);  // 0x08
};

// The TPM status record: bytes 3-23 and the UINT32 at 24 are shown in setup.
struct TPM_STATUS_RECORD {
    UINT8 Bytes[24];
    UINT32 Flags;
};
static_assert(sizeof(TPM_STATUS_RECORD) == 28);

struct PLATFORM_HASH_PROTOCOL {
    EFI_STATUS(EFIAPI* Hash)(const EFI_GUID* algorithm, UINTN extend, const VOID* data, UINTN length, UINT8* outDigest);
};
