// Sections of files in the firmware volumes, read through EFI_FIRMWARE_VOLUME2_PROTOCOL.
#pragma once

#include "uefi/base.h"

// The first RAW section of the file named `fileGuid` in the first volume that has it, in a
// new pool buffer the caller frees. EFI_NOT_FOUND when no volume has it.
EFI_STATUS ReadFirmwareFileRawSection(const EFI_GUID* fileGuid, VOID** outData, UINTN* outSize);
