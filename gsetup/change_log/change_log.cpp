/*
 * Lists the settings changed since setup was entered as lines of prompt, old value and new value,
 * and keeps them as a time-stamped log in a UEFI variable. TakeSetupEntryValues has to run before
 * anything is edited, because its copy of the variable cache is the only source of the old values.
 * BuildChangeList then walks the covered pages and controls, compares cache with copy through the
 * displayed texts, and packs stamp and lines into one pending buffer. WritePendingChangeLog stores
 * that buffer and drops it. Reading a stored log back goes through ReadChangeLog and
 * SplitChangeLog, which use none of this shared state.
 */
#include "gsetup/change_log/change_log.h"

#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/question_values.h"
#include "core/setup_tables.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

// Indexed like gVariableCache, so a question's VariableIndex finds both its present and its entry
// value.
CACHE_ARRAY gSetupEntryValues;
// Owns its lines. The pointer and gChangeCount change together, in AppendChange and
// FreeChangeList.
CHAR16** gChangeList = nullptr;
UINT64 gChangeCount = 0;
CHAR16* gPendingChangeLog = nullptr;
// In bytes, counting the terminating zero of every string.
UINTN gPendingChangeLogSize = 0;
// Set only once BuildPendingLog has a complete buffer; WritePendingChangeLog writes nothing while
// it is 0.
UINT8 gChangeLogWritable = 0;

namespace {

// Must stay at least 8, because ValueAsNumber reads eight bytes from buffers of this size whatever
// the question's width.
constexpr UINTN kValueBufferBytes = 16;
constexpr UINT16 kNoString = 0xFFFF;
constexpr UINT32 kPageRunTimeFormSet = 0x20;
constexpr UINT8 kNumericDisplayMask = 0x30;
constexpr UINT8 kNumericDisplayHex = 0x20;
constexpr UINTN kNumericFlagsOffset = 13;  // after the opcode and question headers
// The deciding condition compares against no value.
constexpr UINT32 kNoCompareValue = 0xFFFE;
// Upper limit on the strings SplitChangeLog returns; anything after them is ignored.
constexpr UINT16 kMostLogStrings = 0xFFFF;

BOOLEAN SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return CompareBytes(&a, &b, sizeof(EFI_GUID)) == 0; }

// The table starts with its entry count, followed by one offset per form set. The offsets count
// bytes from the start of the table, hence the cast to UINT8 before adding. Gives null without a
// table or for an index past the count, and PageIsCovered then leaves the page out.
const EFI_GUID* FormSetGuidOf(const SETUP_PAGE* page) {
    if (!gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    return &reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                       gFormSetIdTable[1 + page->FormSetIndex])->Guid;
}

// The pages whose changed settings the list names. The main setup's form sets are taken as
// the board's setup-data image lays them out: a run-time copy of them counts only as its
// form 0x7000, and the image's pages that hold no settings of their own are left out. Every
// other driver's form set counts whole: the save writes its changed questions too, and a
// list that left them out would have the user confirm changes not shown.
BOOLEAN PageIsCovered(const SETUP_PAGE* page) {
    if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle || page->FormId == 0)
        return FALSE;
    const EFI_GUID* guid = FormSetGuidOf(page);
    if (guid == nullptr)
        return FALSE;
    BOOLEAN listed = FALSE;
    for (const EFI_GUID& covered : kChangeLogFormSetGuids)
        listed = listed || SameGuid(*guid, covered);
    if (!listed)
        return TRUE;
    if ((page->Flags & kPageRunTimeFormSet) && page->FormId != kChangeLogRunTimeFormId)
        return FALSE;
    for (UINT16 excluded : kChangeLogExcludedFormIds)
        if (page->FormId == excluded)
            return FALSE;
    return TRUE;
}

// Decides whether a control may appear in the list: it needs an opcode, a stored value, one of the
// four value-holding types, and conditions that let it through. AddControlChange relies on this
// filter, since its default branch treats every remaining type as a string.
BOOLEAN ControlIsCovered(const SETUP_CONTROL* control) {
    if (control == nullptr || control->Opcode == 0)
        return FALSE;
    // A question without a store is its driver's business: nothing of it is saved.
    if (IsQuestionValueVariable(control->VariableIndex))
        return FALSE;
    switch (control->ControlType) {
    case kControlOneOf:
    case kControlCheckbox:
    case kControlNumeric:
    case kControlString:
        break;
    default:
        return FALSE;
    }
    // Only the low byte of the condition state counts, and only 0 and 3 let the control through. A
    // control without a condition scope skips this test.
    if (control->ConditionScope != 0) {
        const UINTN state = GetControlConditionState(control) & 0xFF;
        if (state != 0 && state != 3)
            return FALSE;
    }
    const EFI_GUID* entry = nullptr;
    return GetConditionCompareValue(control, &entry) == kNoCompareValue;
}

const VOID* OpcodeOf(const SETUP_CONTROL* control) { return reinterpret_cast<const VOID*>(control->Opcode); }

// The entry snapshot's bytes of the question (zeroes where the snapshot has none).
VOID ReadEntryValue(const SETUP_CONTROL* control, UINTN offset, UINTN width, VOID* out) {
    // Clearing first means each early return below leaves a defined zero value for the caller to
    // compare.
    ZeroBytes(out, width);
    const UINT32 index = control->VariableIndex;
    if (index >= gSetupEntryValues.Count)
        return;
    const VARIABLE_CACHE_ENTRY& entry = gSetupEntryValues[index];
    // The offset is tested first so that the subtraction cannot wrap. With 8 bytes stored, offset
    // 6 and width 4, the last test is 4 > 2 and the read is refused.
    if (entry.Buffer == nullptr || offset > entry.Size || width > entry.Size - offset)
        return;
    MoveBytes(out, entry.Buffer + offset, width);
}

// Takes the first eight bytes in little-endian order, so a narrow value in a zeroed buffer comes
// out zero-extended: the bytes 34 12 followed by zeroes give 0x1234. The caller's buffer must hold
// at least eight bytes.
UINT64 ValueAsNumber(const UINT8* bytes) {
    UINT64 value = 0;
    MoveBytes(&value, bytes, sizeof(value));
    return value;
}

// The caller owns the result and frees it. A missing string becomes an allocated empty text, so
// null can only come from a failed duplication.
CHAR16* OptionText(EFI_HII_HANDLE handle, UINT16 stringId) {
    if (stringId == kNoString)
        return DuplicateString(u"");
    PoolPtr<CHAR16> text = GetHiiString(handle, stringId);
    return text ? text.Release() : DuplicateString(u"");
}

// The old and new texts of a one-of or a checkbox; FALSE to skip the control.
BOOLEAN OptionTexts(const SETUP_CONTROL* control, CHAR16** outOld, CHAR16** outNew) {
    EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
    UINT16* stringIds = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    if (IsError(GetOneOfOptions(control, &handle, &stringIds, &values, &count)) || count == 0 || !stringIds ||
        !values) {
        FreeBuffer(stringIds);
        FreeBuffer(values);
        return FALSE;
    }
    // Checkbox texts come from the system's own package, one-of texts from the control's.
    if (control->ControlType == kControlCheckbox)
        handle = HII_HANDLE_SYSTEM;
    // The new text follows the variable cache and the old one the entry snapshot, both matched
    // against the same option values.
    const UINT16 current = FindCurrentOptionIndex(control, values, count);
    const UINTN width = GetQuestionStorageWidth(OpcodeOf(control));
    // Stays at the first option when the entry value matches none, the same fallback
    // FindCurrentOptionIndex uses for the current value.
    UINTN old = 0;
    if (width != 0 && width <= kValueBufferBytes) {
        UINT8 entry[kValueBufferBytes] = {};
        ReadEntryValue(control, GetControlStorageOffset(control), width, entry);
        const UINT64 entryValue = ValueAsNumber(entry);
        for (UINTN i = 0; i < count; i++)
            if (values[i] == entryValue) {
                old = i;
                break;
            }
    }
    *outNew = OptionText(handle, stringIds[current < count ? current : 0]);
    *outOld = OptionText(handle, stringIds[old]);
    FreeBuffer(stringIds);
    FreeBuffer(values);
    return TRUE;
}

// Formats the cached and the entry value in the same base, so equal numbers give equal texts and
// AddControlChange drops them. Both buffers start zeroed, which makes a missing value print as 0.
BOOLEAN NumericTexts(const SETUP_CONTROL* control, CHAR16** outOld, CHAR16** outNew) {
    const auto* opcode = static_cast<const UINT8*>(OpcodeOf(control));
    UINTN width = GetQuestionStorageWidth(opcode);
    if (width > kValueBufferBytes)
        width = kValueBufferBytes;
    UINTN base = 16;
    // The length test makes sure the flags byte lies inside the opcode before it is read.
    // Hexadecimal display gives base 16 and the other display settings base 10; an opcode that is
    // not a numeric, or is too short, keeps 16.
    if (IfrOpcode(opcode) == EFI_IFR_NUMERIC_OP && IfrLength(opcode) > kNumericFlagsOffset)
        base = (opcode[kNumericFlagsOffset] & kNumericDisplayMask) == kNumericDisplayHex ? 16 : 10;
    UINT8 cached[kValueBufferBytes] = {};
    UINT8 entry[kValueBufferBytes] = {};
    if (width != 0) {
        (void)ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, cached, FALSE);  // a failed read shows zero
        ReadEntryValue(control, GetControlStorageOffset(control), width, entry);
    }
    *outNew = FormatNumericValue(base, ValueAsNumber(cached));
    *outOld = FormatNumericValue(base, ValueAsNumber(entry));
    return TRUE;
}

BOOLEAN StringTexts(const SETUP_CONTROL* control, CHAR16** outOld, CHAR16** outNew) {
    const UINTN width = GetQuestionStorageWidth(OpcodeOf(control));
    // Rounds down to whole characters and adds one for the terminator. A width of 7 gives 6 bytes
    // of text in an 8-byte buffer, and the last character stays zero because no read reaches it.
    const UINTN bytes = width / 2 * 2 + 2;
    auto* cached = static_cast<CHAR16*>(AllocateZeroedBuffer(bytes));
    auto* entry = static_cast<CHAR16*>(AllocateZeroedBuffer(bytes));
    if (cached == nullptr || entry == nullptr) {
        FreeBuffer(cached);
        FreeBuffer(entry);
        return FALSE;
    }
    if (width / 2 != 0) {
        (void)ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width / 2 * 2, cached, FALSE);  // a failed read shows empty
        ReadEntryValue(control, GetControlStorageOffset(control), width / 2 * 2, entry);
    }
    *outNew = cached;
    *outOld = entry;
    return TRUE;
}

// On success the list owns the line; on FALSE it still belongs to the caller. The global pointer
// and count are touched only after the allocation succeeded, so a failure leaves the list as it
// was.
BOOLEAN AppendChange(CHAR16* line) {
    auto* grown = static_cast<CHAR16**>(ReallocatePoolCopy(gChangeList, UINTN(gChangeCount) * sizeof(CHAR16*),
                                                           UINTN(gChangeCount + 1) * sizeof(CHAR16*)));
    if (grown == nullptr)
        return FALSE;
    gChangeList = grown;
    gChangeList[gChangeCount++] = line;
    return TRUE;
}

// One control's line when its value changed.
VOID AddControlChange(const SETUP_CONTROL* control) {
    CHAR16* oldText = nullptr;
    CHAR16* newText = nullptr;
    BOOLEAN have = FALSE;
    switch (control->ControlType) {
    case kControlOneOf:
    case kControlCheckbox:
        have = OptionTexts(control, &oldText, &newText);
        break;
    case kControlNumeric:
        have = NumericTexts(control, &oldText, &newText);
        break;
    default:
        have = StringTexts(control, &oldText, &newText);
        break;
    }
    // The comparison uses the raw texts, before escapes are stripped. One text may be null while
    // the other was allocated, so both are released on this path.
    if (!have || oldText == nullptr || newText == nullptr || CompareStrings(oldText, newText) == 0) {
        FreeBuffer(oldText);
        FreeBuffer(newText);
        return;
    }
    const UINT16 promptId = GetQuestionPromptId(OpcodeOf(control));
    const PoolPtr<CHAR16> promptOwner =
        promptId ? GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), promptId) : PoolPtr<CHAR16>();
    CHAR16* prompt = promptOwner.Get();
    if (prompt)
        (void)TrimLeadingSpaces(prompt, StringLength(prompt));
    // Numeric texts are shown as printed; option and string texts lose their colour escapes.
    CHAR16* shownOld = control->ControlType == kControlNumeric ? nullptr : StripEscapeSequences(oldText);
    CHAR16* shownNew = control->ControlType == kControlNumeric ? nullptr : StripEscapeSequences(newText);
    // A null stripped text, either because the control is numeric or because stripping gave
    // nothing, falls back to the raw text. The raw texts must therefore live until the line has
    // been formatted.
    CHAR16* line = FormatChangeLine(prompt ? prompt : u"", shownOld ? shownOld : oldText, shownNew ? shownNew : newText);
    FreeBuffer(shownOld);
    FreeBuffer(shownNew);
    FreeBuffer(oldText);
    FreeBuffer(newText);
    if (line == nullptr)
        return;  // out of memory: the line is dropped
    // A setting that appears on several pages produces the same line each time and is listed once.
    // The whole line is compared, so the same prompt with other values is still added.
    if (IsDuplicateChange(line) || !AppendChange(line))
        FreeBuffer(line);
}

// The stamp and the lines, each with its zero, in one buffer.
VOID BuildPendingLog(const EFI_TIME& time) {
    CHAR16 stamp[32];
    FormatChangeLogTimeStamp(&time, stamp);
    UINTN characters = StringLength(stamp) + 1;
    for (UINT64 i = 0; i < gChangeCount; i++)
        characters += StringLength(gChangeList[i]) + 1;
    auto* log = static_cast<CHAR16*>(AllocateZeroedBuffer(characters * sizeof(CHAR16)));
    if (log == nullptr) {
        gChangeLogWritable = 0;
        return;
    }
    UINTN at = 0;
    auto put = [&](const CHAR16* text) {
        const UINTN length = StringLength(text);
        MoveBytes(log + at, text, length * sizeof(CHAR16));
        // Stepping one past the text leaves a zero from the cleared buffer as its terminator.
        at += length + 1;
    };
    put(stamp);
    for (UINT64 i = 0; i < gChangeCount; i++)
        put(gChangeList[i]);
    gPendingChangeLog = log;
    gPendingChangeLogSize = characters * sizeof(CHAR16);
    gChangeLogWritable = 1;
}

}  // namespace

// ---- The entry snapshot ----

EFI_STATUS TakeSetupEntryValues() {
    if (!gSetupEntryValues.IsEmpty())
        return EFI_SUCCESS;
    const UINTN count = UINTN(gVariableCache.Count);
    CACHE_ARRAY copy;
    RETURN_IF_ERROR(copy.Resize(count));
    for (UINTN i = 0; i < count; i++) {
        const VARIABLE_CACHE_ENTRY& entry = gVariableCache[i];
        // The slot stays empty but keeps its place, so the later indexes still match the cache;
        // ReadEntryValue reports zeroes for it.
        if (entry.Buffer == nullptr || entry.Size == 0)
            continue;
        copy[i].Buffer = static_cast<UINT8*>(AllocateCopyBuffer(UINTN(entry.Size), entry.Buffer));
        if (copy[i].Buffer == nullptr) {
            FreeCacheEntries(&copy);
            return EFI_OUT_OF_RESOURCES;
        }
        copy[i].Size = entry.Size;
    }
    gSetupEntryValues = copy;
    return EFI_SUCCESS;
}

VOID FreeSetupEntryValues() { FreeCacheEntries(&gSetupEntryValues); }

// ---- The change list ----

EFI_STATUS BuildChangeList(const EFI_TIME* time) {
    FreePendingChangeLog();
    FreeChangeList();
    // Without the entry values nothing can be told to have changed.
    const UINT32 pages = !gSetupEntryValues.IsEmpty() ? GetPageCount() : 0;
    for (UINT32 p = 0; p < pages; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!PageIsCovered(page))
            continue;
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            if (ControlIsCovered(control))
                AddControlChange(control);
        }
    }
    // Without changes no clock is read and no log is built. The old pending log was freed above,
    // so a following write does nothing.
    if (gChangeCount == 0) {
        gChangeLogWritable = 0;
        return EFI_SUCCESS;
    }
    EFI_TIME now = {};
    EFI_STATUS status = EFI_SUCCESS;
    if (time != nullptr)
        now = *time;
    else if (gRT != nullptr)
        status = gRT->GetTime(&now, nullptr);
    if (IsError(status))
        now = {};  // the log still goes out, stamped with zeros
    BuildPendingLog(now);
    return status;
}

VOID FreeChangeList() {
    FreeTextArray(gChangeList, UINTN(gChangeCount));
    gChangeList = nullptr;
    gChangeCount = 0;
}

// Clears the size with the pointer and leaves the change list alone, so the lines can still be
// shown after the log was written.
VOID FreePendingChangeLog() {
    FreePoolAndClear(&gPendingChangeLog);
    gPendingChangeLogSize = 0;
}

// The pending log is released whether or not the variable could be stored, so a failed write
// cannot be repeated without another BuildChangeList. With nothing pending it returns success.
EFI_STATUS WritePendingChangeLog() {
    EFI_STATUS status = EFI_SUCCESS;
    if (gPendingChangeLog != nullptr && gPendingChangeLogSize != 0 && gChangeLogWritable)
        status = gRT->SetVariable(const_cast<CHAR16*>(kBiosEventLogName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                                  kBiosEventLogAttributes, gPendingChangeLogSize, gPendingChangeLog);
    FreePendingChangeLog();
    gChangeLogWritable = 0;
    return status;
}

VOID FormatChangeLogTimeStamp(const EFI_TIME* time, CHAR16 out[32]) {
    // A zeroed time gives "[00/00/00 00:00:00]". The numbers are minimum widths, so a four-digit
    // year is printed in full and the stamp still fits the 32 characters.
    FormatString(out, 32, u"[%02d/%02d/%02d %02d:%02d:%02d]", time->Year, time->Month, time->Day, time->Hour,
                 time->Minute, time->Second);
}

// The caller frees the line, unless AppendChange takes it over. Null means out of memory.
CHAR16* FormatChangeLine(const CHAR16* prompt, const CHAR16* oldText, const CHAR16* newText) {
    auto* line = static_cast<CHAR16*>(AllocateZeroedBuffer((kChangeLineChars + 1) * sizeof(CHAR16)));
    if (line != nullptr)
        FormatString(line, kChangeLineChars + 1, u"%s [%s]->[%s]", prompt, oldText, newText);
    return line;
}

// Shifts the text in place and returns its new length: two spaces and "Fan" with length 5 become
// "Fan" and 3. Only the space character counts as a blank. The buffer needs room for length + 1
// characters, because the terminator is written even when nothing was trimmed.
UINTN TrimLeadingSpaces(CHAR16* text, UINTN length) {
    if (text == nullptr)
        return 0;
    UINTN blanks = 0;
    while (blanks < length && text[blanks] == u' ')
        blanks++;
    const UINTN rest = length - blanks;
    MoveBytes(text, text + blanks, rest * sizeof(CHAR16));
    text[rest] = 0;
    return rest;
}

CHAR16* FormatNumericValue(UINTN base, UINT64 value) {
    // The largest 64-bit value has 20 decimal digits, plus the terminating zero; hexadecimal needs
    // at most 16.
    constexpr UINTN kChars = 21;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(kChars * sizeof(CHAR16)));
    if (text != nullptr)
        FormatString(text, kChars, base == 16 ? u"%lx" : u"%lu", value);
    return text;
}

// Reads the question's value from the cache and looks for the first option equal to it. An
// unreadable value, an unsupported width and a value without a matching option all return 0, so
// the result alone does not prove that option 0 is set.
UINT16 FindCurrentOptionIndex(const SETUP_CONTROL* control, const UINT64* values, UINTN count) {
    if (control == nullptr || values == nullptr || count == 0)
        return 0;
    const UINTN width = GetQuestionStorageWidth(OpcodeOf(control));
    if (width == 0 || width > kValueBufferBytes)
        return 0;
    UINT8 value[kValueBufferBytes] = {};
    if (IsError(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, value, FALSE)))
        return 0;
    const UINT64 current = ValueAsNumber(value);
    // The second bound keeps the index within the UINT16 that is returned.
    for (UINTN i = 0; i < count && i <= 0xFFFF; i++)
        if (values[i] == current)
            return UINT16(i);
    return 0;
}

BOOLEAN IsDuplicateChange(const CHAR16* line) {
    for (UINT64 i = 0; i < gChangeCount; i++)
        if (CompareStrings(gChangeList[i], line) == 0)
            return TRUE;
    return FALSE;
}

// ---- "BiosEventLog" read back ----

CHAR16** SplitChangeLog(const VOID* bytes, UINTN size, UINTN* outCount) {
    *outCount = 0;
    const UINTN characters = bytes != nullptr ? size / sizeof(CHAR16) : 0;
    if (characters == 0)
        return nullptr;
    // The log is another writer's bytes: read each character by value, aligned or not.
    auto charAt = [bytes](UINTN i) {
        CHAR16 c;
        MoveBytes(&c, static_cast<const UINT8*>(bytes) + i * sizeof(CHAR16), sizeof(c));
        return c;
    };
    // Counting first lets the pointer array be allocated once. The test matches the one in the
    // second loop, so both passes find the same strings.
    UINTN strings = 0;
    for (UINTN i = 0; i < characters && strings < kMostLogStrings; i++)
        if (charAt(i) == 0 || i + 1 == characters)
            strings++;
    auto* texts = static_cast<CHAR16**>(AllocateZeroedBuffer(strings * sizeof(CHAR16*)));
    if (texts == nullptr)
        return nullptr;
    UINTN taken = 0;
    UINTN start = 0;
    for (UINTN i = 0; i < characters && taken < strings; i++) {
        const BOOLEAN ends = charAt(i) == 0;
        if (!ends && i + 1 != characters)
            continue;
        // An unterminated last string includes the character at i itself. For "ab", a zero, then
        // "cd", the first string ends at i = 2 with length 2 - 0 = 2, and the last at i = 4 with
        // length 5 - 3 = 2.
        const UINTN length = (ends ? i : i + 1) - start;
        auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
        if (text == nullptr) {
            // Only the strings made so far are passed on for freeing, together with the array.
            FreeTextArray(texts, taken);
            return nullptr;
        }
        MoveBytes(text, static_cast<const UINT8*>(bytes) + start * sizeof(CHAR16), length * sizeof(CHAR16));
        texts[taken++] = text;
        start = i + 1;
    }
    *outCount = taken;
    return texts;
}

CHAR16** ReadChangeLog(UINTN* outCount) {
    *outCount = 0;
    if (gRT == nullptr)
        return nullptr;
    // A size of 0 makes the first GetVariable call fail with EFI_BUFFER_TOO_SMALL and report the
    // size needed. Any other answer, including a missing variable, means there is no log to read.
    UINTN size = 0;
    UINT32 attributes = 0;
    EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(kBiosEventLogName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                                         &attributes, &size, nullptr);
    // The limit is checked before allocating, because the size comes from the stored variable.
    if (status != EFI_BUFFER_TOO_SMALL || size == 0 || size > kMostChangeLogBytes)
        return nullptr;
    UINT8* buffer = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (buffer == nullptr)
        return nullptr;
    UINTN read = size;
    status = gRT->GetVariable(const_cast<CHAR16*>(kBiosEventLogName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                              &attributes, &read, buffer);
    CHAR16** texts = nullptr;
    // A log that changed size between the two reads is read as absent.
    if (!IsError(status) && read <= size)
        texts = SplitChangeLog(buffer, read, outCount);
    FreeBuffer(buffer);
    return texts;
}

// Frees each string and then the array itself, so count must be the number of strings really
// stored. Serves both the change list and the arrays from SplitChangeLog.
VOID FreeTextArray(CHAR16** texts, UINTN count) {
    if (texts == nullptr)
        return;
    for (UINTN i = 0; i < count; i++)
        FreeBuffer(texts[i]);
    FreeBuffer(texts);
}

// Returns all shared state to its starting values. The entry snapshot goes too, so
// TakeSetupEntryValues must run again before a new list can show changes.
VOID ResetChangeLog() {
    FreeChangeList();
    FreePendingChangeLog();
    gChangeLogWritable = 0;
    FreeSetupEntryValues();
}
