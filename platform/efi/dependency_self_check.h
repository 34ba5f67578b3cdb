// The driver's start-up self-check: proves on firmware that each third-party library links
// and runs, one "SELFCHECK <library>: ..." line per library on the serial log, then
// "SELFCHECK done". A test aid: it never fails the entry.
#pragma once

#include "uefi/base.h"

VOID RunDependencySelfCheck();
