// The board's forms driver: publishes the demo board's setup pages (the build's package list,
// whose form set carries the platform-setup class) in the HII database on a handle with a
// device path of its own, and keeps the board's defaults images as "StdDefaults" and
// "MfgDefaults", where the form engine's defaults load reads them. The settings stores
// themselves get their first values from the boot road's first-boot preparation.
#pragma once

#include "uefi/hii.h"
#include "uefi/system_table.h"

// The driver's own file in the board's volume (platform/efi/driver.fv.json): its RAW sections
// are, in order, the package list, the standard and the manufacturing defaults images.
#define BOARD_FORMS_FILE_GUID \
    { 0x4b0d8a2e, 0x93c1, 0x4f6a, { 0x8e, 0x27, 0x51, 0xd6, 0x0c, 0x3b, 0x9a, 0x74 } }
inline constexpr EFI_GUID kBoardFormsFileGuid = BOARD_FORMS_FILE_GUID;

// What the board publishes, as its file holds it (the images are borrowed for the call).
struct BOARD_FORMS_IMAGES {
    const VOID* PackageList;
    UINTN PackageListSize;
    const VOID* StdDefaults;
    UINTN StdDefaultsSize;
    const VOID* MfgDefaults;
    UINTN MfgDefaultsSize;
};

// Reads the three sections from the volume `volumeHandle` (the image's own device) and
// publishes them (PublishBoardForms).
EFI_STATUS InstallBoardForms(EFI_HANDLE volumeHandle);
// Stores the defaults images, then adds the package list on a new driver handle; `outHandle`
// (optional) gets the list's HII handle.
EFI_STATUS PublishBoardForms(const BOARD_FORMS_IMAGES* images, EFI_HII_HANDLE* outHandle);

