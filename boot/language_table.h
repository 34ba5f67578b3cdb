// The platform languages the boot manager offers (the record and its globals are shared:
// include/system/language_entry.h).
#pragma once

#include "system/language_entry.h"

// Rebuilds the table from "PlatformLangCodes" (else "PlatformLang", else "en-US"); the old
// table and its strings are freed.
VOID BuildLanguageList();
// Frees the table (host tests, release).
VOID FreeLanguageTable();
