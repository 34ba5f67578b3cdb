// The demo board's firmware mouse service (FIRMWARE_MOUSE_PROTOCOL) over the USB tablets it
// drives itself: a UEFI driver model driver for USB HID absolute pointers. The pointer is
// the last report of any tablet, scaled into the range the caller sets (the screen) and
// clamped to it.
#pragma once

#include "board/firmware_mouse.h"
#include "uefi/system_table.h"

// The board driver's start: installs its driver binding on the image handle and the mouse
// service on a new handle, then connects itself to the USB interfaces already present (later
// ones reach it through the USB bus driver's ConnectController).
EFI_STATUS InitializeFirmwareMouse(EFI_HANDLE imageHandle);

// Releases every tablet and withdraws both protocols; the state is back at its start.
EFI_STATUS UnloadFirmwareMouse();

// The service's interface, or null before InitializeFirmwareMouse.
FIRMWARE_MOUSE_PROTOCOL* GetFirmwareMouse();
