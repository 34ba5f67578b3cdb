// The system's built-in hook table: the member lists of every hook and the defaults the
// runners fall back on, composed from every subsystem (core/hooks.h runs them by id).
#pragma once

#include "core/hooks.h"

// The table ends with HOOK_ENTRY_END (an empty list) and then an entry whose id is 0.
extern const HOOK_ENTRY gHookTable[];
extern const HOOK_MEMBER gHookMembers[];
extern const HOOK_TABLE gBuiltInHookTable;
extern const HOOK_DEFAULTS gHookDefaults;

// Installs the table and the defaults into the core's runners.
VOID InstallSystemHooks();
