// POST hot keys: the key poll and the POST message area.
#pragma once

#include "uefi/base.h"

// Sets up the POST message area at driver entry.
EFI_STATUS InitPostMessageAreaHook();
// Polls the POST hot keys (setup, boot menu, Key####).
EFI_STATUS PollPostHotKeysHook(UINTN event, UINTN context);
// Closes the POST key-poll timer before a UEFI boot.
EFI_STATUS CancelPostTimerHook();
