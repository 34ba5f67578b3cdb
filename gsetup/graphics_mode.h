// Graphics-mode selection of the graphical setup.
#pragma once

#include "uefi/base.h"

// Sets the mode of the display's preferred EDID timing, or clears the screen.
EFI_STATUS SelectGraphicsModeFromEdid();
