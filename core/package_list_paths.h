// The device paths of the drivers that publish package lists, as text: how a REF that names
// its target by device path finds the pages of that driver.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"
#include "uefi/protocol/device_path.h"

// The device path of the driver that published the package list.
EFI_STATUS GetPackageListDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH_PROTOCOL** outPath);
// Its text (a new pool string); the protocol is located once.
EFI_STATUS DevicePathToTextOnce(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16** outText);
// The top-level pages (parent 0) whose package list's device-path text equals string
// `pathStringId` of `handle`; the first in `outPage`.
UINTN CountTopLevelPagesWithDevicePath(EFI_HII_HANDLE handle, UINT16 pathStringId, UINT16* outPage);

// Forgets the located device-path-to-text protocol (host tests).
VOID ResetPackageListPaths();
