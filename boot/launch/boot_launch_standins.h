// What the boot launch calls in the disk security, which is built elsewhere.
//
// STUB: until the hard-disk password unit lands, disk security is not frozen. The real one
// of the same name replaces it.
#pragma once

#include "uefi/base.h"

VOID FreezeHddSecurity();
