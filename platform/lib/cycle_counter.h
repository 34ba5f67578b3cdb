// The processor's cycle counter. On firmware it is the time-stamp counter (RDTSC); on the
// host model it follows the virtual clock at one cycle per nanosecond, so that code timed by
// it (the GUI clock) runs in virtual time and Stall-based measurements see the same rate.
#pragma once

#include "uefi/base.h"

UINT64 ReadCycleCounter();
