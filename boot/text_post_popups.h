// Text-mode POST popups.
#pragma once

#include "uefi/base.h"

// Shows the text boot menu of the boot-now entries (no caller runs it).
EFI_STATUS ShowTextBootMenu();
