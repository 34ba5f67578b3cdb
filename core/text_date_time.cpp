#include "core/text_date_time.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS PatchTextDateTimeMethodsHook() { return EFI_UNSUPPORTED; }
