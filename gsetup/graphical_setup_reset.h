// The graphical setup's one reset: its globals back to their start state (host tests).
#pragma once

#include "uefi/base.h"

VOID ResetGraphicalSetup();
