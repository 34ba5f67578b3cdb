// The processor's I/O ports, for the few fixed board registers the system reads or writes
// directly (the keyboard controller's status, the POST code port). On firmware these are the
// IN and OUT instructions; the host model keeps a table of port values a test sets and
// records every write.
#pragma once

#include "uefi/base.h"

UINT8 IoRead8(UINT16 port);
VOID IoWrite8(UINT16 port, UINT8 value);
