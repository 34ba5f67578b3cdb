// The board's badging driver: offers the board's badging picture (a RAW section of its own
// firmware file) to the POST logo screen through EFI_OEM_BADGING_PROTOCOL, placed 16 pixels
// from the right and bottom edges.
#pragma once

#include "system/oem_badging.h"
#include "uefi/system_table.h"

// The driver's own file in the board's firmware volume (platform/efi/driver.fv.json names it
// with the same GUID).
#define BOARD_BADGING_FILE_GUID \
    { 0x6a1c3f55, 0x2d0e, 0x4b8a, { 0x9c, 0x31, 0x7e, 0x4f, 0x12, 0xa8, 0x5b, 0xd3 } }
inline constexpr EFI_GUID kBoardBadgingFileGuid = BOARD_BADGING_FILE_GUID;

// Reads the picture from the volume `volumeHandle` (the image's own device) and installs
// the protocol on a new handle.
EFI_STATUS InstallBoardBadging(EFI_HANDLE volumeHandle);
// Frees the picture the driver keeps for its lifetime (host tests end the firmware first).
VOID ReleaseBoardBadging();
