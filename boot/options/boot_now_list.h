// The boot-now list and the text boot popup.
#pragma once

#include "uefi/base.h"

// Shows the text "BBS MENU" popup (no caller runs it).
EFI_STATUS ShowBbsPopupMenu();
// Boots the chosen boot-now entry, then the other enabled ones.
EFI_STATUS BootFromBootNowSelection();
