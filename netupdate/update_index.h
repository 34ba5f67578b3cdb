// The update index: groups of "<version>", "<release-date>" and "<path>" lines parsed into
// entries, of which the first is also the result (the newest version).
#pragma once

#include "netupdate/update_client.h"

constexpr UINTN kIndexEntryCount = 20;
// The version entry 0 starts with: "03" and "15" joined.
constexpr UINT64 kIndexBaseVersion = 315;

struct UPDATE_INDEX_ENTRY {
    CHAR16* Module_name;
    CHAR16* Name;
    UINT64 Version;
    EFI_TIME ReleaseDate;
    CHAR16* ROMPath;
};
static_assert(sizeof(UPDATE_INDEX_ENTRY) == 48 && offsetof(UPDATE_INDEX_ENTRY, Version) == 16 &&
              offsetof(UPDATE_INDEX_ENTRY, ReleaseDate) == 24 && offsetof(UPDATE_INDEX_ENTRY, ROMPath) == 40);

// Parses `length` bytes of index text (not NUL-terminated) into 20 new zeroed entries
// (`*outEntries`, freed with FreeIndexEntries); the session's entry count is the number
// of complete groups. Every entry owns its strings.
EFI_STATUS AnalyzeIdx(HTTP_SESSION* session, const CHAR8* text, UINTN length, UPDATE_INDEX_ENTRY** outEntries);
// 0, or 0xFF when a "/" is missing. `text` starts at the tag and runs to `end`.
UINT8 GetReleaseDate(const CHAR8* text, const CHAR8* end, UPDATE_INDEX_ENTRY* entry);
// 0, or 0xFF when the value on the tag's line has no separator or no name after it.
UINT8 GetPath(const CHAR8* text, const CHAR8* end, UPDATE_INDEX_ENTRY* entry);
// 0, or -1 when an allocation fails. `value` runs to `valueEnd` (the line's end).
INTN SplitRomPathAndName(const CHAR8* value, const CHAR8* valueEnd, CHAR8 separator, CHAR16** outPath,
                         CHAR16** outName);
// Frees the 20 entries and their strings and clears the pointer.
VOID FreeIndexEntries(UPDATE_INDEX_ENTRY** entries);
