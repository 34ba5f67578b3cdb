// The cycle counter on the host: the virtual clock (100 ns units) at 1 GHz. Without a host
// firmware the counter stands at 0.
#include "platform/host/host_state.h"
#include "platform/lib/cycle_counter.h"

UINT64 ReadCycleCounter() { return host::gHostState ? host::gHostState->now * 100 : 0; }
