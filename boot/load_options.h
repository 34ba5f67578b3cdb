// The in-memory copies of the UEFI load options (Boot#### and Driver####); the records, their
// globals and the look-ups by number are shared (include/system/boot_option.h).
//
// STUB: only the records, globals and look-ups the variable cache needs are here yet; the
// enumeration of the options extends this unit.
#pragma once

#include "system/boot_option.h"
