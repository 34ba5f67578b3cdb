// POST hot keys: the key poll that turns DEL, F2 and '.' into a setup request, F8 into the
// boot menu, a Key#### hot key into the boot of its option and Tab into the POST text
// screen; the Key#### table's load; the operating system's boot-to-firmware-UI request; and
// the defaults of the POST timer and message-area hooks.
//
// The poll does not act by itself: it sets gEnterSetupRequest, gBootFlow and
// gHotKeyBootOption, which the road and the boot-flow table read.
#pragma once

#include "system/gui_key_data.h"
#include "uefi/base.h"

// A registered handler of other keys: called with the key's character, scan code and shift
// state; TRUE claims the key, and `outCallback` may give the boot-flow row's callback.
struct BOOT_FLOW_ENTRY;
typedef EFI_STATUS (*BOOT_FLOW_CALLBACK)(BOOT_FLOW_ENTRY* entry);
typedef BOOLEAN (*HOT_KEY_HANDLER)(CHAR16 character, UINT16 scanCode, UINT32 shiftState,
                                   BOOT_FLOW_CALLBACK* outCallback);

// Null-terminated; empty in this system.
extern const HOT_KEY_HANDLER gHotKeyHandlers[];
// The Boot#### number of the last Key#### hot key, in its low 16 bits; all ones for none.
extern UINT64 gHotKeyBootOption;
// "Entering Boot Menu..." was printed in this POST.
extern UINT8 gBootMenuMessageShown;
// A pending POST timer that the POST timer hook cancels and closes (nothing arms it).
extern EFI_EVENT gPendingPostTimer;

// The default and first member of HOOK_POST_KEY_POLL; the arguments are not used. The
// key service's error when it is missing; otherwise the status that ended the poll.
EFI_STATUS PollPostHotKeysHook(UINTN event, UINTN context);
// Runs HOOK_POST_KEY_POLL (PollPostHotKeysHook when the id is absent) with the event and its
// context; the POST screen and the road arm it as their key-poll timer's notify function (at
// TPL_CALLBACK). Nothing while the console's keys are claimed (a box of ours waits for them).
VOID EFIAPI PostKeyPollTimerCallback(EFI_EVENT event, VOID* context);
// Whether the console input carries the key service the poll reads.
BOOLEAN PostHotKeyServicePresent();
// Rebuilds gHotKeyOptions from every Key#### of the global-variable GUID, after setting the
// hot-key bit of "BootOptionSupport".
VOID LoadHotKeyOptions();
// TRUE when a registered handler claimed the key.
BOOLEAN RunHotKeyHandlers(const GUI_KEY_DATA* key);
// Turns the OS's boot-to-firmware-UI request ("OsIndications" bit 0) into boot flow 4.
EFI_STATUS HandleOsIndicationsBootToUi();
// Closes the POST key-poll timer before a UEFI boot.
EFI_STATUS CancelPostTimerHook();

// Returns every global of this unit to its start state.
VOID ResetPostHotKeys();
