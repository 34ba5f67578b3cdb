// The setup screens of a session: the blank screen shown while they are built and behind
// the boot-device popup, and the screens built from the form sets.
//
// STUB: the screens' initialisation is not built in full yet: InitSetupScreens runs the
// core's part (form sets, FORM_OPEN, defaults, values, RETRIEVE), builds the advanced-mode
// frame with its pages and opens it on the remembered page; the simple mode and the rest of
// the entry steps come with the setup screens' initialisation.
#pragma once

#include "gsetup/item_tree.h"
#include "uefi/base.h"

// The one-node screen (a page container) shown while the real screens are built and behind
// the boot-device popup.
extern ITEM_NODE gBlankScreen;

// Gives the blank screen its record and properties (black, the whole screen).
EFI_STATUS BuildBlankScreen();
VOID ShowBlankScreen();
// The core's part and the advanced-mode frame; the status of taking the form sets in.
EFI_STATUS InitSetupScreens();
// The screens' trees and widgets, at the session's end.
VOID ReleaseSetupScreens();
