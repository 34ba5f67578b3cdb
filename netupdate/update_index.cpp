// The update index parser. The text comes from the network: every search and read stays
// within its length, and every entry owns its own strings.
#include "netupdate/update_index.h"

#include "netupdate/net_log.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

// Turns downloaded index text into a table of kIndexEntryCount entries, with the highest version
// found held in entry 0. AnalyzeIdx drives the work: it finds the three tags of a group in order,
// hands the date and path lines to GetReleaseDate and GetPath, and stores the group once its path
// has been split. The helpers work on a start pointer and an end pointer that is itself not read,
// because the text has no terminator. Strings are allocated per entry, so the table has to be
// released through FreeIndexEntries.
constexpr CHAR8 kVersionTag[] = "<version>";
constexpr CHAR8 kDateTag[] = "<release-date>";
constexpr CHAR8 kPathTag[] = "<path>";
constexpr UINT64 kMaxVersion = 0xFFFFFFFFull;

// Returns the first match at or after `from`, or null. `from` must not lie past `end`: the
// distance is cast to UINTN, so a negative one would turn huge and the loop would run off the
// text.
const CHAR8* Find(const CHAR8* from, const CHAR8* end, const CHAR8* tag) {
    const UINTN tagLength = StringLength(tag);
    for (const CHAR8* p = from; UINTN(end - p) >= tagLength; p++)
        if (CompareBytes(p, tag, tagLength) == 0)
            return p;
    return nullptr;
}

// Gives the position of the newline, or `end` when the last line has none. A carriage return
// before the newline stays inside the line.
const CHAR8* LineEnd(const CHAR8* from, const CHAR8* end) {
    while (from < end && *from != '\n')
        from++;
    return from;
}

const CHAR8* SkipBlanks(const CHAR8* p, const CHAR8* end) {
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    return p;
}

// Decimal digits from `p`, stopping at the first non-digit (a carriage return is
// harmless); large values stop growing at kMaxVersion.
UINT64 ReadDecimal(const CHAR8* p, const CHAR8* end) {
    UINT64 value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + UINT64(*p - '0');
        // Capping after each digit keeps the next step within 64 bits: at most 4294967295 * 10 +
        // 9. A range without leading digits gives 0.
        if (value > kMaxVersion)
            value = kMaxVersion;
    }
    return value;
}

CHAR16* WidenRange(const CHAR8* from, const CHAR8* to) {
    const UINTN length = UINTN(to - from);
    auto* wide = static_cast<CHAR16*>(AllocateBuffer((length + 1) * sizeof(CHAR16)));
    if (!wide)
        return nullptr;
    // The step through UINT8 prevents sign extension where CHAR8 is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (UINTN i = 0; i < length; i++)
        wide[i] = CHAR16(UINT8(from[i]));
    wide[length] = 0;
    return wide;
}

VOID FreeEntryStrings(UPDATE_INDEX_ENTRY* entry) {
    FreePoolAndClear(&entry->Module_name);
    FreePoolAndClear(&entry->Name);
    FreePoolAndClear(&entry->ROMPath);
}

VOID LogRule() { NET_LOG("==============================================\n"); }

}  // namespace

// Cuts at the last separator, which lands in neither string: "\bios\v2\A.ROM" gives path
// "\bios\v2" and name "A.ROM", while "\A.ROM" gives an empty path. Without a separator the outputs
// are not touched. On success the caller owns both strings.
INTN SplitRomPathAndName(const CHAR8* value, const CHAR8* valueEnd, CHAR8 separator, CHAR16** outPath,
                         CHAR16** outName) {
    const CHAR8* last = nullptr;
    for (const CHAR8* p = value; p < valueEnd; p++)
        if (*p == separator)
            last = p;
    if (!last)
        return -1;
    const CHAR8* nameEnd = valueEnd;
    // The line's carriage return, and only that, is not part of the name.
    if (nameEnd > last + 1 && nameEnd[-1] == '\r')
        nameEnd--;
    *outPath = WidenRange(value, last);
    *outName = WidenRange(last + 1, nameEnd);
    if (!*outPath || !*outName) {
        FreePoolAndClear(outPath);
        FreePoolAndClear(outName);
        return -1;
    }
    return 0;
}

// Reads day, month and year in that order. Day is stored before the second slash is looked for, so
// a return of 0xFF can still leave a day in the entry.
UINT8 GetReleaseDate(const CHAR8* text, const CHAR8* end, UPDATE_INDEX_ENTRY* entry) {
    const CHAR8* line = text + StringLength(kDateTag);
    const CHAR8* lineEnd = LineEnd(line, end);
    const CHAR8* p = SkipBlanks(line, lineEnd);
    const CHAR8* slash = p;
    while (slash < lineEnd && *slash != '/')
        slash++;
    if (slash == lineEnd)
        return 0xFF;
    entry->ReleaseDate.Day = UINT8(ReadDecimal(p, slash));
    NET_LOG("Day=%d    ", entry->ReleaseDate.Day);
    p = slash + 1;
    slash = p;
    while (slash < lineEnd && *slash != '/')
        slash++;
    if (slash == lineEnd)
        return 0xFF;
    entry->ReleaseDate.Month = UINT8(ReadDecimal(p, slash));
    NET_LOG("Month=%d    ", entry->ReleaseDate.Month);
    const UINT64 year = ReadDecimal(slash + 1, lineEnd);
    // Turns a full year into its offset from 2000: 2024 + 48 = 2072, and 2072 % 256 = 24.
    entry->ReleaseDate.Year = UINT16((year + 48) % 256);
    NET_LOG("Year=%d\n", year);
    return 0;
}

UINT8 GetPath(const CHAR8* text, const CHAR8* end, UPDATE_INDEX_ENTRY* entry) {
    const CHAR8* line = text + StringLength(kPathTag);
    // The separator is searched on the path's own line only.
    const CHAR8* lineEnd = LineEnd(line, end);
    CHAR8 separator = '\\';
    const CHAR8* value = line;
    // A backslash anywhere on the line wins, and "/" is tried when there is none. Text before the
    // first separator is dropped, so " /a/b.rom" is split from "/a" onwards.
    while (value < lineEnd && *value != '\\')
        value++;
    if (value == lineEnd) {
        separator = '/';
        value = line;
        while (value < lineEnd && *value != '/')
            value++;
    }
    if (value == lineEnd) {
        NET_LOG("GetPath: can't find symbol\n");
        return 0xFF;
    }
    CHAR16* path = nullptr;
    CHAR16* name = nullptr;
    if (SplitRomPathAndName(value, lineEnd, separator, &path, &name) != 0)
        return 0xFF;
    if (!name[0]) {
        NET_LOG("GetPath: no file name after the separator\n");
        FreeBuffer(path);
        FreeBuffer(name);
        return 0xFF;
    }
    // The entry takes over both strings after the last check that can fail, so a failed call
    // leaves its pointers alone. Strings already in the entry would be lost here; AnalyzeIdx
    // passes a zeroed group.
    entry->ROMPath = path;
    entry->Name = name;
    NET_LOG("Rom path is %s\n", path);
    NET_LOG("Rom name is %s\n", name);
    return 0;
}

// Finding no complete group is still EFI_SUCCESS: entry 0 then holds just the base version, and
// the session's count, if a session was given, is 0.
EFI_STATUS AnalyzeIdx(HTTP_SESSION* session, const CHAR8* text, UINTN length, UPDATE_INDEX_ENTRY** outEntries) {
    if (!outEntries || (!text && length))
        return EFI_INVALID_PARAMETER;
    LogRule();
    NET_LOG("AnalyzeIdx\n");
    LogRule();
    auto* entries = static_cast<UPDATE_INDEX_ENTRY*>(AllocateZeroedBuffer(kIndexEntryCount * sizeof(UPDATE_INDEX_ENTRY)));
    if (!entries)
        return EFI_OUT_OF_RESOURCES;
    entries[0].Version = kIndexBaseVersion;
    NET_LOG("(**Dataptr).Version :%04d\n", entries[0].Version);
    const CHAR8* end = text + length;
    const CHAR8* position = text;
    UINTN complete = 0;
    for (UINTN i = 0; i < kIndexEntryCount; i++) {
        const CHAR8* version = Find(position, end, kVersionTag);
        if (!version) {
            NET_LOG("can't find <version>\n");
            break;
        }
        // A group is parsed aside and kept only when it is complete, so that a version
        // without its path never becomes the result.
        UPDATE_INDEX_ENTRY group{};
        const CHAR8* value = SkipBlanks(version + StringLength(kVersionTag), end);
        group.Version = ReadDecimal(value, LineEnd(value, end));
        NET_LOG("Version=%04d\n", group.Version);
        const CHAR8* date = Find(version, end, kDateTag);
        if (!date) {
            NET_LOG("can't find <release-date>\n");
            break;
        }
        (void)GetReleaseDate(date, end, &group);  // a bad date leaves its fields 0
        const CHAR8* path = Find(date, end, kPathTag);
        if (!path) {
            NET_LOG("can't find <path>\n");
            break;
        }
        if (GetPath(path, end, &group) != 0)
            break;
        entries[i] = group;
        complete++;
        // The first group replaces the base version whatever its number; later ones must be
        // strictly newer. Versions 316, 320 and 318 leave 320 in entry 0, 320 and 318 in entries 1
        // and 2, and a count of 3.
        if (i > 0 && group.Version > entries[0].Version) {
            // Entry 0 gets copies of its own: no two entries share a string.
            CHAR16* name = DuplicateString(group.Name);
            CHAR16* romPath = DuplicateString(group.ROMPath);
            if (!name || !romPath) {
                FreeBuffer(name);
                FreeBuffer(romPath);
                break;
            }
            FreeEntryStrings(&entries[0]);
            entries[0].Version = group.Version;
            entries[0].Name = name;
            entries[0].ROMPath = romPath;
            NET_LOG("Now version is :%04d\n", entries[0].Version);
        }
        // Continuing behind this group's version tag is what keeps the next search from finding
        // the same group again.
        position = path;
    }
    if (session)
        session->IndexEntryCount = complete;
    *outEntries = entries;
    return EFI_SUCCESS;
}

VOID FreeIndexEntries(UPDATE_INDEX_ENTRY** entries) {
    if (!entries || !*entries)
        return;
    // Strings go before the table that points to them. The table was allocated zeroed, so unused
    // entries hold null pointers here.
    for (UINTN i = 0; i < kIndexEntryCount; i++)
        FreeEntryStrings(&(*entries)[i]);
    FreePoolAndClear(entries);
}
