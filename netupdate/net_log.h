// The online update client's log: every step's line goes to the firmware's debug print with
// every level bit set, so that whichever levels a build enables, the line is printed.
#pragma once

#include "platform/lib/debug_print.h"

constexpr UINTN kNetLogLevel = ~UINTN(0);

#define NET_LOG(...) DebugPrint(kNetLogLevel, __VA_ARGS__)
