// The change log: which settings differ from the values they had when the setup screens were
// first set up, one line "prompt [old]->[new]" each, and "BiosEventLog", where the last save
// through the save-and-reset dialog keeps its time stamp and those lines for the operating
// system and the last-modified popup.
//
// "BiosEventLog" is writable by the operating system at run time, so the reader takes any
// bytes: an odd size, a missing terminator, a huge size or a failed read give what is whole
// of it, or nothing, never a read past the buffer.
#pragma once

#include "core/variable_cache.h"
#include "system/setup_guids.h"
#include "uefi/base.h"

// 4034591C-48EA-4CDC-864F-E7CB61CFD0F2: vendor of "BiosEventLog", "MyFav" and "CheckFavDelAll".
#define GUI_SETUP_VARIABLE_GUID \
    { 0x4034591c, 0x48ea, 0x4cdc, { 0x86, 0x4f, 0xe7, 0xcb, 0x61, 0xcf, 0xd0, 0xf2 } }
inline constexpr EFI_GUID kGuiSetupVariableGuid = GUI_SETUP_VARIABLE_GUID;
inline constexpr CHAR16 kBiosEventLogName[] = u"BiosEventLog";
// Non-volatile, boot-service and runtime access.
constexpr UINT32 kBiosEventLogAttributes = 7;

// The main setup's form sets (the main setup and its advanced set, and the demo board's own
// form set, which its setup-data image names), whose pages the change list takes as that
// image lays them out, and the image's form ids it leaves out (other drivers' form sets count
// whole). Settings of the build: another setup-data image may need other values.
inline constexpr EFI_GUID kChangeLogFormSetGuids[] = {
    kMainSetupFormSetGuid,
    {0xB04535E3, 0x3004, 0x4946, {0x9E, 0xB7, 0x14, 0x94, 0x28, 0x98, 0x30, 0x53}},
    {0x202FECA5, 0xA35B, 0x4946, {0xB0, 0xDE, 0xB9, 0x7A, 0x38, 0x06, 0x50, 0x4D}},
};
inline constexpr UINT16 kChangeLogExcludedFormIds[] = {10076, 10005, 10075, 10039, 10025,
                                                       10022, 10023, 10024, 10253, 10269};
// A page of a main setup form set added at run time counts only with this form id.
constexpr UINT16 kChangeLogRunTimeFormId = 0x7000;
// A change line holds at most this many characters before its terminator.
constexpr UINTN kChangeLineChars = 99;

// ---- The entry snapshot ----

// A copy of gVariableCache taken the first time the setup screens are set up in a boot,
// indexed like gVariableTable; never refreshed later in the boot. The change list compares
// the cache with it.
extern CACHE_ARRAY gSetupEntryValues;
// Takes the snapshot when none exists yet (every cached variable, a new buffer each); a
// snapshot that exists is kept. EFI_OUT_OF_RESOURCES keeps none.
EFI_STATUS TakeSetupEntryValues();
// Frees the snapshot (host tests; the boot keeps it).
VOID FreeSetupEntryValues();

// ---- The change list ----

// The lines of the last BuildChangeList, in page and control order, no line twice (pool
// strings, owned here).
extern CHAR16** gChangeList;
extern UINT64 gChangeCount;
// The "BiosEventLog" bytes waiting for the save: the time stamp and the lines, each ended by
// its zero; empty (null, 0) when nothing changed. gChangeLogWritable is 1 while it holds
// changes.
extern CHAR16* gPendingChangeLog;
extern UINTN gPendingChangeLogSize;
extern UINT8 gChangeLogWritable;

// Fills gChangeList and gPendingChangeLog afresh from the cache and the entry snapshot (no
// snapshot: no lines); the
// clock stamps the log (`time` null: the real-time clock). A line that cannot be allocated
// is dropped; the status is that of the clock (a failed read stamps zeros).
EFI_STATUS BuildChangeList(const EFI_TIME* time);
// Frees the lines and empties the list (the pending log stays).
VOID FreeChangeList();
// Frees the pending log.
VOID FreePendingChangeLog();
// Writes the pending log as "BiosEventLog" when it holds changes, then frees it. Nothing
// pending: EFI_SUCCESS and the variable as it was.
EFI_STATUS WritePendingChangeLog();

// The time stamp "[YYYY/MM/DD hh:mm:ss]" of a save.
VOID FormatChangeLogTimeStamp(const EFI_TIME* time, CHAR16 out[32]);
// "%s [%s]->[%s]", cut at kChangeLineChars characters; a new pool string or null.
CHAR16* FormatChangeLine(const CHAR16* prompt, const CHAR16* oldText, const CHAR16* newText);
// Removes the blanks at the start of the first `length` characters in place and ends the text
// after the rest; returns the remaining length.
UINTN TrimLeadingSpaces(CHAR16* text, UINTN length);
// "%x" for base 16, "%d" otherwise, into a new 21-character buffer.
CHAR16* FormatNumericValue(UINTN base, UINT64 value);
// The index of the option equal to the question's cached value; 0 when none, for no options
// or when the read fails.
struct SETUP_CONTROL;
UINT16 FindCurrentOptionIndex(const SETUP_CONTROL* control, const UINT64* values, UINTN count);
BOOLEAN IsDuplicateChange(const CHAR16* line);

// ---- "BiosEventLog" read back ----

// Splits a log's bytes into its strings: each ends at a 16-bit zero, a last one without its
// zero ends at the buffer's end, an odd last byte is dropped. Returns a new pool array of new
// pool strings (FreeTextArray) and its count; null with a count of 0 for an empty log or
// without memory. At most 65535 strings are taken.
CHAR16** SplitChangeLog(const VOID* bytes, UINTN size, UINTN* outCount);
// Reads "BiosEventLog" and splits it; null (count 0) when it is absent or unreadable, or for
// a log larger than kMostChangeLogBytes.
constexpr UINTN kMostChangeLogBytes = 1024 * 1024;
CHAR16** ReadChangeLog(UINTN* outCount);
// Frees each of the first `count` strings and the array.
VOID FreeTextArray(CHAR16** texts, UINTN count);

// Back to the start state (host tests): the list, the pending log and the snapshot freed.
VOID ResetChangeLog();
