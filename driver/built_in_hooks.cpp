// Compiled into every program that links the composed system (an interface source of
// setup_system, driver/CMakeLists.txt), so the built-in hook table is installed before any of
// the program's own code runs: the driver image's global constructors run it ahead of the
// start-up, and a host test or tool runs its hooks as the driver does. A program that links
// the core library alone has no table, and every hook runs its default.
#include "driver/hook_members.h"

namespace {

const bool gSystemHooksInstalled = (InstallSystemHooks(), true);

}  // namespace
