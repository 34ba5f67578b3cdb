#include "core/text_date_time.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS PatchTextDateTimeMethodsHook() { return EFI_UNSUPPORTED; }
