// Sections of files in the firmware volumes, read through EFI_FIRMWARE_VOLUME2_PROTOCOL.
#pragma once

#include "uefi/base.h"

// The first RAW section of the file named `fileGuid` in the first of the volumes (handles of
// EFI_FIRMWARE_VOLUME2_PROTOCOL, a pool buffer freed here in every case) that has it, in a
// new pool buffer the caller frees. EFI_NOT_FOUND when none has it.
EFI_STATUS ReadRawSectionFromAnyFv(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize, UINTN handleCount,
                                   EFI_HANDLE* handles);
// The same over every firmware volume the firmware has, the running image's own first.
EFI_STATUS ReadRawSectionFromAllFvs(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize);
