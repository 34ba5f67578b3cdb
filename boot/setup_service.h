// The setup service protocol that other drivers (and the board's own hooks) call while setup
// is open. Every argument comes from another driver: indexes, sizes, names and records are
// checked before use, and a bad one is refused with nothing read or written.
#pragma once

#include "system/setup_service_protocol.h"
#include "uefi/base.h"

extern SETUP_SERVICE_PROTOCOL gSetupService;

// Installs the protocol on the driver's image handle (a second install is refused by the
// firmware and ignored), then announces SETUP_SERVICES_READY_GUID; that status.
EFI_STATUS InstallSetupServiceHook();

// The cached setup variable of that name and GUID: its own buffer (changes made through it
// are saved with the cache) and size. EFI_NOT_FOUND for an unknown name or GUID.
EFI_STATUS EFIAPI SetupServiceFindVariable(const CHAR16* name, const EFI_GUID* guid, VOID** outBuffer, UINTN* outSize);
UINT8 EFIAPI SetupServiceMessageBox(const VOID* record, UINT8 type);

// The largest value another driver may write through the service.
constexpr UINTN kSetupServiceMaxValueSize = 0x10000;
