// Hard-disk password security members.
#pragma once

#include "uefi/base.h"

// Prompts for and unlocks locked hard disks; low byte 0.
UINT64 RegisterHddUnlockHook();
// Writes "BbsPopupCalled", then boots the boot-popup selection.
EFI_STATUS MarkBbsPopupCalledHook();
