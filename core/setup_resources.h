// What start-up leaves for every later session: the release of what one setup session
// built, and the title and version lines filled in before setup is shown.
#pragma once

#include "uefi/base.h"

// Frees what a setup session built on top of start-up (refresh events, the edited values,
// the parsed form sets, the glyph widths), tells the form drivers their forms close, resets
// the console, and returns `status` unchanged, so a failing caller can pass its status
// through it. The default caches and the NVRAM copy stay.
EFI_STATUS ReleaseSetupResources(EFI_STATUS status);

// Fills the build year and the version numbers into the system's title (string 3) and
// version (string 4) lines in every language of gLanguageTable; a language whose string is
// missing ends the walk.
VOID FormatTitleAndVersionStrings();
