// The text UI's string function that needs the language table: one string id in every
// language.
#include "boot/language_table.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"

UINT16 AddStringInAllLanguages(VOID* hiiHandle, const CHAR16* text) {
    if (gLanguageCount == 0 || !gLanguageTable)
        return 0xFFFF;
    const UINT16 firstId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[0].WideCode, text));
    if (firstId == 0xFFFF)
        return 0xFFFF;
    UINT16 id = firstId;
    UINT64 created = 0xFFFFFFFFFFFFFFFFULL;  // the language whose string was made anew
    // A language that refuses the id gets a string of its own, whose id then serves every
    // language again, the first one included. Each language is given that chance once, so
    // the loop ends.
    for (UINT64 restarts = 0; restarts <= gLanguageCount; restarts++) {
        UINT64 failed = 0;
        for (failed = restarts == 0 ? 1 : 0; failed < gLanguageCount; failed++) {
            if (failed == created)
                continue;
            if (UINT16(SetHiiStringForLanguage(hiiHandle, id, gLanguageTable[failed].WideCode, text)) == 0xFFFF)
                break;
        }
        if (failed >= gLanguageCount)
            return id;
        UINT16 newId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[failed].WideCode, text));
        if (newId == 0xFFFF)
            return firstId;
        id = newId;
        created = failed;
    }
    return id;
}
