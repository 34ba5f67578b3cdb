// The setup service protocol: other drivers' way into the setup core while setup is open
// (the variable tables, variables by index and by name, a message box, an edit box, the
// standard defaults, the user-profile page). Ten function pointers, in this order.
#pragma once

#include "uefi/base.h"

#define SETUP_SERVICE_PROTOCOL_GUID \
    { 0x451175cf, 0x377b, 0x4bbc, { 0xb0, 0xc3, 0xf5, 0x92, 0xc4, 0x92, 0x08, 0x71 } }
inline constexpr EFI_GUID kSetupServiceProtocolGuid = SETUP_SERVICE_PROTOCOL_GUID;
// Announced once the protocol is installed.
#define SETUP_SERVICES_READY_GUID \
    { 0x56a12f31, 0x1ae8, 0x47e8, { 0xab, 0x28, 0x4a, 0xaf, 0x6b, 0xda, 0xa8, 0x34 } }
inline constexpr EFI_GUID kSetupServicesReadyGuid = SETUP_SERVICES_READY_GUID;

// What SetupServiceGetTables fills: the variable cache array and the variable table.
struct SETUP_SERVICE_TABLES {
    VOID* VariableCache;
    VOID* VariableTable;
};

// A user-profile image's serializer: mode 0 applies a loaded image, 1 produces one; 0
// success, -1 damaged, -2 other platform, -3 other processor family, -4 other control
// version, anything else an unknown error.
typedef INTN(EFIAPI* PROFILE_SERIALIZER_CALLBACK)(UINT64 mode, UINTN* size, VOID** buffer);

struct SETUP_SERVICE_PROTOCOL {
    EFI_STATUS(EFIAPI* GetTables)(SETUP_SERVICE_TABLES* tables);                          // 0x00
    EFI_STATUS(EFIAPI* WriteVariableByIndex)(UINTN index, const VOID* data, UINTN size);  // 0x08
    UINT8*(EFIAPI* ReadVariableByIndex)(UINTN index, UINTN* outSize);                     // 0x10
    // The record is a 24-byte message record: title string id at 2, HII handle at 8 (all
    // ones: the setup's own strings), text string id at 16. The chosen button, 255 on failure.
    UINT8(EFIAPI* MessageBox)(const VOID* record, UINT8 type);                             // 0x18
    EFI_STATUS(EFIAPI* FindVariable)(const CHAR16* name, const EFI_GUID* guid, VOID** outBuffer, UINTN* outSize);  // 0x20
    UINT64(EFIAPI* GetInputState)();                                                       // 0x28
    EFI_STATUS(EFIAPI* ReturnSuccess)();                                                   // 0x30
    EFI_STATUS(EFIAPI* EditBox)(VOID* hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text, UINTN maxLength);  // 0x38
    EFI_STATUS(EFIAPI* LaunchUserProfile)(PROFILE_SERIALIZER_CALLBACK serializer);        // 0x40
    VOID(EFIAPI* LoadDefaults)();                                                          // 0x48
};
static_assert(sizeof(SETUP_SERVICE_PROTOCOL) == 10 * 8 && offsetof(SETUP_SERVICE_PROTOCOL, MessageBox) == 0x18 &&
              offsetof(SETUP_SERVICE_PROTOCOL, FindVariable) == 0x20 &&
              offsetof(SETUP_SERVICE_PROTOCOL, LoadDefaults) == 0x48);
