// What the boot launch calls in the disk security, which is built elsewhere.
//
// STUB: a stand-in until the hard-disk password unit lands: disk security is not frozen.
// It is replaced by the real one with the same name.
#pragma once

#include "uefi/base.h"

VOID FreezeHddSecurity();
