// Who may take the console's keys during POST. The POST key poll reads every key and keeps
// only its hot keys; while a box, a prompt or a list of ours waits for keys it claims them,
// and the poll's timer (and another driver's key-status poll) then leaves the keys where they
// are. Claims nest: each claim is released once.
#pragma once

#include "uefi/base.h"

VOID ClaimConsoleKeys();
// A release without a claim is ignored: a count that went below zero would keep the poll
// away for the rest of the boot.
VOID ReleaseConsoleKeys();
// Something of ours is waiting for keys.
BOOLEAN ConsoleKeysClaimed();

// Holds a claim for its scope.
class ConsoleKeyClaim {
public:
    ConsoleKeyClaim() { ClaimConsoleKeys(); }
    ~ConsoleKeyClaim() { ReleaseConsoleKeys(); }
    ConsoleKeyClaim(const ConsoleKeyClaim&) = delete;
    ConsoleKeyClaim& operator=(const ConsoleKeyClaim&) = delete;
};

// Back to no claim (host tests).
VOID ResetConsoleKeyClaims();
