// The processor generation and the storage-controller class that the system information and
// the simple mode use to choose texts and pictures. The identification comes through the
// board access layer (platform/lib/board_registers.h).
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// 1 to 4 for the four supported processor generations, 255 for any other processor.
constexpr UINT8 kUnknownCpuGeneration = 255;
UINT8 GetCpuGenerationCode();
BOOLEAN IsCpuFamily17hModel08h();

// The PCI base class of the storage controller on the path, shifted left by 8, plus 1 for a
// SATA AHCI or NVM Express controller that is not one of the chipset's own SATA functions;
// 0 when the path has no PCI function or its class cannot be read.
UINT16 GetPciStorageClassCode(const EFI_DEVICE_PATH_PROTOCOL* devicePath);
