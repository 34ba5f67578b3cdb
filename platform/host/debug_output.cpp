// Debug print on the host: kept in memory for tests; echoed to stderr when
// SETUP_DEBUG_ECHO is set in the environment.
#include "platform/host/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lib/debug_print.h"

namespace {

std::string& Log() {
    static std::string log;
    return log;
}

}  // namespace

VOID DebugOutput(const CHAR8* text, UINTN length) {
    if (!text)
        return;
    Log().append(text, length);
    static const bool echo = std::getenv("SETUP_DEBUG_ECHO") != nullptr;
    if (echo)
        std::fwrite(text, 1, length, stderr);
}

namespace host {

const std::string& CapturedDebugLog() { return Log(); }
void ClearDebugLog() { Log().clear(); }

}  // namespace host
