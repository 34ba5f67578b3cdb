// The board access layer's answers on the demo board: the straps, the processor's
// identification leaf and the memory controller's registers come from the board's
// description (board_sensors/demo_board.h); any other configuration register is the real
// one, read through the PCI root bridge. Installed by the driver's start-up.
#pragma once

#include "uefi/base.h"

VOID InstallDemoBoardRegisters();
// Puts the modelled registers (channel select, index registers) back to their start.
VOID ResetDemoBoardRegisters();
