// The boot manager's one reset: every global of the boot subsystem, and the shared records
// it keeps (include/system: the POST status, the load options, the language table), back to
// their start state. The text screen's buffers are freed; the shared tables are forgotten,
// not freed (a host test may point them at arrays of its own). Host tests call it between
// scenarios.
#pragma once

#include "uefi/base.h"

VOID ResetBoot();
