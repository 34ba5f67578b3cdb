// The demo board's sensor driver: publishes the board services the system information
// reads (the clock record, the hardware monitor with readings that move, the memory
// voltage, the processor name from the processor's own brand string, the memory modules,
// the root-port record, the memory profiles and the board register reader), with the
// readings of the board's description (demo_board.h).
#pragma once

#include "uefi/base.h"

// Installs every service on one new handle; the first failure's status.
EFI_STATUS InstallBoardSensors();
// Takes the services off again (host tests end the firmware first).
VOID ReleaseBoardSensors();
