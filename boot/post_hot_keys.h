// POST hot keys: the key poll.
#pragma once

#include "uefi/base.h"

// Polls the POST hot keys (setup, boot menu, Key####).
EFI_STATUS PollPostHotKeysHook(UINTN event, UINTN context);
// Closes the POST key-poll timer before a UEFI boot.
EFI_STATUS CancelPostTimerHook();
