#include "boot/language_table.h"

#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "uefi/global_variable.h"

namespace {


VOID FreeTable(LANGUAGE_ENTRY* table, UINT64 count) {
    for (UINT64 i = 0; table && i < count; i++) {
        FreePoolAndClear(&table[i].AsciiCode);
        FreePoolAndClear(&table[i].WideCode);
        FreePoolAndClear(&table[i].Name);
    }
    FreePoolAndClear(&table);
}

}  // namespace

VOID BuildLanguageList() {
    UINTN size = 0;
    auto* codes = static_cast<CHAR8*>(ReadVariableOfAttributes(u"PlatformLangCodes", &kGlobalVariableGuid, kUefiVolatileVariableAttributes, &size));
    if (!codes)
        codes = static_cast<CHAR8*>(ReadVariableOfAttributes(u"PlatformLang", &kGlobalVariableGuid, kUefiVariableAttributes, &size));
    if (!codes) {
        codes = static_cast<CHAR8*>(AllocateCopyBuffer(sizeof("en-US"), "en-US"));
        size = sizeof("en-US");
    }
    if (!codes)
        return;
    // ReadNvramVariable leaves a terminator after the bytes; codes are split at ';'.
    UINT64 count = 1;
    for (UINTN i = 0; i < size && codes[i]; i++)
        count += codes[i] == ';';
    auto* table = static_cast<LANGUAGE_ENTRY*>(AllocateZeroedBuffer(UINTN(count) * sizeof(LANGUAGE_ENTRY)));
    if (!table) {
        FreePoolAndClear(&codes);
        return;
    }
    UINT64 filled = 0;
    for (CHAR8* code = codes; filled < count;) {
        CHAR8* end = code;
        while (*end && *end != ';')
            end++;
        const bool last = *end == 0;
        *end = 0;
        LANGUAGE_ENTRY& entry = table[filled++];
        entry.AsciiCode = DuplicateString(code);
        entry.WideCode = DuplicateAsciiAsWide(code);
        // The table owns the name; FreeTable frees it.
        entry.Name =
            entry.WideCode ? GetHiiString(HII_HANDLE_SYSTEM, STR_LANGUAGE_NAME, entry.WideCode).Release() : nullptr;
        if (last)
            break;
        code = end + 1;
    }
    FreePoolAndClear(&codes);
    // The old table and its strings are freed; the new one is in place before the name ids
    // are made, so each id carries the name in every language of the new table.
    FreeTable(gLanguageTable, gLanguageCount);
    gLanguageTable = table;
    gLanguageCount = filled;
    for (UINT64 i = 0; i < filled; i++)
        table[i].NameStringId = table[i].Name ? AddStringInAllLanguages(gHiiHandle, table[i].Name) : 0xFFFF;
}

VOID FreeLanguageTable() {
    FreeTable(gLanguageTable, gLanguageCount);
    gLanguageTable = nullptr;
    gLanguageCount = 0;
}
