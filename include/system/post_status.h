// How far the machine has come from driver load to boot. The POST road and the core's
// start-up set it; the variable cache and the setup screens read it.
#pragma once

#include "uefi/base.h"

// Stored in gPostStatus; the values are ordered, so "before setup" is a comparison.
enum POST_STATUS_PHASE : UINT8 {
    kPostDriverStarted = 0,
    kPostTextScreenUp = 1,
    kPostLogoScreenUp = 2,
    kPostKeyWait = 3,  // options enumerated, waiting for a hot key
    kPostEnteringSetup = 4,
    kPostInSetup = 5,
    kPostBootMenuRequested = 6,
    kPostBooting = 7,
};

// UINT64: the POST-screen override is handed its address and writes it whole.
extern UINT64 gPostStatus;

// The access level of the setup login: 1 for a user login, for whom controls of access level
// 2 are greyed out and of level 3 hidden.
extern UINT32 gAccessLevel;

// 1 while a setup session runs, from the POST road or from SendForm; SendForm refuses to
// start another while it is set.
extern UINT8 gInSetup;
// Set when a hot key or a boot-flow row asks for setup.
extern UINT8 gEnterSetupRequest;
