// The setup screens of a session: the blank screen shown while they are built and behind
// the boot-device popup, and the screens built from the form sets.
//
// STUB: the session's screens (the simple-mode and advanced-mode screens with the setup
// pages' frame) are not built yet. Until they land, InitSetupScreens runs the core's part
// (form sets, FORM_OPEN, defaults, values, RETRIEVE) and shows the first screen: the pages
// one after another as plain question rows, PgUp and PgDn between pages, Esc to leave.
#pragma once

#include "gsetup/item_tree.h"
#include "uefi/base.h"

// The one-node screen (a page container) shown while the real screens are built and behind
// the boot-device popup.
extern ITEM_NODE gBlankScreen;

// Gives the blank screen its record and properties (black, the whole screen).
EFI_STATUS BuildBlankScreen();
VOID ShowBlankScreen();
// The core's part and the first screen; the status of taking the form sets in.
EFI_STATUS InitSetupScreens();
// The screens' trees and widgets, at the session's end.
VOID ReleaseSetupScreens();
// The first screen's pages (those with questions) and the position of the one shown.
UINTN GetShownPageCount();
UINTN GetCurrentShownPage();
