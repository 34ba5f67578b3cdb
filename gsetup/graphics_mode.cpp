#include "gsetup/graphics_mode.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS SelectGraphicsModeFromEdid() { return EFI_UNSUPPORTED; }
