// The board's console-control driver: text and graphics screen modes over the firmware's
// graphics output and text console (OVMF has no console control of its own).
#pragma once

#include "system/console_control.h"
#include "uefi/system_table.h"

// Installs EFI_CONSOLE_CONTROL_PROTOCOL on a new handle (the driver's entry).
EFI_STATUS InstallBoardConsoleControl(EFI_HANDLE* outHandle);
