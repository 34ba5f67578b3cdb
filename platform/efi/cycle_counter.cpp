// The cycle counter on firmware: the time-stamp counter.
#include "platform/lib/cycle_counter.h"

UINT64 ReadCycleCounter() {
    UINT32 low;
    UINT32 high;
    __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<UINT64>(high) << 32) | low;
}
