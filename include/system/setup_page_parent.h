// The page under which the top-level pages of run-time form sets hang: the graphical setup
// chooses it, the core's variable cache files new pages under it.
#pragma once

#include "uefi/base.h"

extern UINT16 gDefaultParentPage;
