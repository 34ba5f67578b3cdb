// The platform languages the boot manager offers: one entry per language, in the order of
// "PlatformLangCodes". The boot manager builds the table once per boot (until then it is
// empty); the core and the text UI read it.
#pragma once

#include "uefi/base.h"

struct LANGUAGE_ENTRY {
    CHAR8* AsciiCode;     // pool, e.g. "en-US"
    CHAR16* WideCode;     // pool, u"en-US"
    CHAR16* Name;         // pool: string 1 of our own package in that language
    UINT16 NameStringId;  // a string of our own package holding the name in every language
};
static_assert(sizeof(LANGUAGE_ENTRY) == 32 && offsetof(LANGUAGE_ENTRY, WideCode) == 8 &&
              offsetof(LANGUAGE_ENTRY, Name) == 16 && offsetof(LANGUAGE_ENTRY, NameStringId) == 24);

extern LANGUAGE_ENTRY* gLanguageTable;
extern UINT64 gLanguageCount;
