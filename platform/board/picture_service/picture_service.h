// The demo board's GUI picture service (GUI_PICTURE_PROTOCOL): serves the encoded pictures
// of a picture package (tools/picture_package), which the driver reads from the RAW
// section of its own firmware file. The package is checked entry by entry before use.
#pragma once

#include "board/gui_picture.h"

// Starts the service over the package in the firmware file `packageFile` (the driver's own).
EFI_STATUS InitializePictureService(const EFI_GUID* packageFile);
// Withdraws the service and frees the package.
EFI_STATUS UnloadPictureService();
