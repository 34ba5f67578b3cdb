#include "gsetup/graphics_mode.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS SelectGraphicsModeFromEdid() { return EFI_UNSUPPORTED; }
