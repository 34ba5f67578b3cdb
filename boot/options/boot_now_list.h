// The boot-now list of the boot menus and setup pages (one entry per boot option, a legacy
// group one per device), the boot of the entry chosen there, and the text "BBS MENU" popup.
#pragma once

#include "boot/options/load_options.h"
#include "uefi/base.h"

constexpr EFI_GUID kBootNowCountGuid = {0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};

extern BOOT_NOW_ITEM* gBootNowItems;  // pool; each name pool
extern UINT32 gBootNowItemCount;
// The entry chosen in a boot menu.
extern UINT16 gBootNowSelection;

// Writes "BootNowCount", rebuilds the variable cache (its failure is returned before the
// list is touched), sets the text screen to 100 x 31 and rebuilds gBootNowItems from the
// count read back (2 when it cannot be read). Names come from the boot-now entries; an entry
// without one gets an empty name.
EFI_STATUS BuildBootNowList();
// Nothing when setup was requested. Otherwise boots the chosen entry and, when that returns,
// every other entry that is not disabled, in order.
EFI_STATUS BootFromBootNowSelection();
// The text "BBS MENU" popup over the boot-now list (no caller runs it): Up, Down, Enter
// chooses (gBootNowSelection), Escape chooses entry 0 and runs HOOK_BEFORE_BOOT_SELECTION.
EFI_STATUS ShowBbsPopupMenu();

// Frees the list (host tests, release).
VOID ResetBootNowList();
