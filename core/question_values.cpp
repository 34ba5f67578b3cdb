/*
 * Moves question values between the edited cache and their stores for a page and the pages it
 * refers to, and answers what a control's clock value, conditions and IFR opcode say. Saving and
 * discarding both go through WalkPageQuestions, which recurses into REF destinations and skips
 * pages already in the shared visited list. The walk does not empty that list, so
 * ClearVisitedPages has to come before a new one. Condition lookups form a chain: a scope gives a
 * compare opcode, the compared question gives a variable, and that variable's GUID picks an entry
 * of gConditionGuidList, which GetControlSpecialAction reads as an action record.
 */
#include "core/question_values.h"

#include "core/config_string.h"
#include "core/dynamic_pages.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/question_options.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

// Page indexes already walked, in pool. The pointer, count and capacity change together:
// MarkPageVisited writes through the pointer whenever the count differs from the capacity.
UINT32* gVisitedPages = nullptr;
UINT64 gVisitedPageCount = 0;
UINT64 gVisitedPageCapacity = 0;

namespace {

constexpr UINTN kVisitedStep = 50;
constexpr UINTN kOptionSlotSize = kCloneOptionSlotSize;
// Non-volatile, boot-service and runtime access (1 + 2 + 4), used by a save when the variable's
// own attributes are 0.
constexpr UINT32 kDefaultAttributes = 7;

// The build-time special question: one entry, all zero, so it never matches a question.
const SPECIAL_QUESTION_ENTRY kSpecialQuestion = {};

const UINT8* OpcodeOf(const SETUP_CONTROL* control) { return reinterpret_cast<const UINT8*>(control->Opcode); }
// Reads byte by byte, low byte first, because IFR fields need not be aligned: 0x34 0x12 gives
// 0x1234.
UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }


// The condition scope's compare opcode: SUPPRESS_IF or GRAY_OUT_IF, optionally NOT, then
// EQ_ID_VAL or EQ_ID_VAL_LIST.
const UINT8* CompareOpcodeOf(const UINT8* condition, const UINT8* end) {
    if (!IfrOpcodeFits(condition, end) ||
        (condition[0] != EFI_IFR_SUPPRESS_IF_OP && condition[0] != EFI_IFR_GRAY_OUT_IF_OP))
        return nullptr;
    const UINT8* p = condition + IfrLength(condition);
    if (IfrOpcodeFits(p, end) && p[0] == EFI_IFR_NOT_OP)
        p += IfrLength(p);
    // Six bytes cover the question id at offset 2 and the 16-bit field at offset 4, which callers
    // read without another length check.
    if (!IfrOpcodeFits(p, end) || (p[0] != EFI_IFR_EQ_ID_VAL_OP && p[0] != EFI_IFR_EQ_ID_VAL_LIST_OP) || IfrLength(p) < 6)
        return nullptr;
    return p;
}

// The list starts with a count, followed by that many byte offsets measured from the start of the
// list. In {2, 0x0C, 0x2C} the second entry lies 0x2C bytes in. The returned entry points into the
// list itself, so it must not be freed.
bool GuidInConditionList(const EFI_GUID& guid, const EFI_GUID** outEntry) {
    if (!gConditionGuidList)
        return false;
    const UINT32 count = gConditionGuidList[0];
    for (UINT32 i = 0; i < count; i++) {
        const auto* entry = reinterpret_cast<const EFI_GUID*>(reinterpret_cast<const UINT8*>(gConditionGuidList) +
                                                              gConditionGuidList[1 + i]);
        if (*entry == guid) {
            if (outEntry)
                *outEntry = entry;
            return true;
        }
    }
    return false;
}

// The page is marked before its controls are walked, so that of two pages referring to each other,
// the second does not enter the first again.
bool EnterPage(UINTN pageIndex) {
    if (IsPageVisited(pageIndex))
        return false;
    MarkPageVisited(pageIndex);
    return true;
}

// An ordered list is measured by its container count times the option width, so 5 containers of
// 16-bit options take 10 bytes. Other questions are measured from their own opcode.
UINTN QuestionWidth(const SETUP_CONTROL* control) {
    const UINT8* opcode = OpcodeOf(control);
    if (opcode && opcode[0] == EFI_IFR_ORDERED_LIST_OP)
        return GetOrderedListWidth(control);
    return GetQuestionStorageWidth(opcode);
}

// Walks the page and its REF destinations, handing every other control with an opcode to
// `visit`. EFI_OUT_OF_RESOURCES ends the walk.
template <typename Visit>
EFI_STATUS WalkPageQuestions(UINTN pageIndex, Visit visit) {
    // A page that was walked before counts as success, not as an error.
    if (!EnterPage(pageIndex))
        return EFI_SUCCESS;
    SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page)
        return EFI_NOT_FOUND;
    EFI_STATUS status = EFI_SUCCESS;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
        SETUP_CONTROL* control = nullptr;
        status = GetPageControl(pageIndex, i, &control);
        // The status is tested first: the control pointer is only filled in when GetPageControl
        // succeeds.
        if (IsError(status) || !control->Opcode)
            continue;
        // These controls lead to another page and are not handed to `visit`, so a value of their
        // own is neither saved nor discarded here.
        if (control->ControlType == kControlRef || control->ControlType == 30) {
            if (control->DestinationPageIndex != kNoDestinationPage && !IsPageVisited(control->DestinationPageIndex))
                status = WalkPageQuestions(control->DestinationPageIndex, visit);
        } else {
            status = visit(control);
        }
        // Other errors do not stop the loop; the remaining controls still get their turn.
        if (status == EFI_OUT_OF_RESOURCES)
            return status;
    }
    return status;
}

}  // namespace

// The result steers the clock functions below: 0x10 is the system clock, 0x20 the wake-up timer,
// 0x30 is refused, and 0 means the value lives in the variable cache. A control without an opcode
// counts as the system clock.
UINT8 GetDateTimeStorage(const SETUP_CONTROL* control) {
    const UINT8* opcode = OpcodeOf(control);
    if (!opcode)
        return 0x10;
    if ((opcode[0] == EFI_IFR_DATE_OP || opcode[0] == EFI_IFR_TIME_OP) && IfrLength(opcode) > 13)
        return opcode[13] & 0x30;
    if (opcode[0] == EFI_IFR_REF_OP && IfrLength(opcode) > 12)
        return opcode[12] & 0x30;
    return 0;
}

// Gives the variable of the question that the control's first condition compares, looked up by
// question id from the control's page. Each failure gives 0, which is also the number of the first
// variable.
UINT32 FindConditionVariableIndex(const SETUP_CONTROL* control) {
    if (!control || !control->ConditionScope)
        return 0;
    const auto* condition = reinterpret_cast<const UINT8*>(control->ConditionScope);
    const UINT8* compare = CompareOpcodeOf(condition, FindIfrEnd(condition));
    if (!compare)
        return 0;
    const UINT16 questionId = U16(compare + 2);
    const SETUP_PAGE* page = GetSetupPage(control->PageIndex);
    if (!page || page->HiiHandle == 0)
        return 0;
    const SETUP_CONTROL* question = FindQuestionControl(questionId, control->PageIndex);
    return question ? question->VariableIndex : 0;
}

// Steps through the condition scopes in front of the question until one compares a question whose
// variable's GUID is in gConditionGuidList. The caller passes the variable index for the first
// scope, normally from FindConditionVariableIndex; for later scopes it is worked out here, so on
// success it belongs to the returned opcode.
const UINT8* FindConditionCompareOpcode(const SETUP_CONTROL* control, UINT32* inOutVariableIndex,
                                        const EFI_GUID** outListEntry) {
    if (!control || !control->ConditionScope || !inOutVariableIndex)
        return nullptr;
    // Only this copy's ConditionScope is moved forward; the caller's control stays as it was.
    SETUP_CONTROL header = *control;
    const auto* question = OpcodeOf(control);
    for (;;) {
        const auto* condition = reinterpret_cast<const UINT8*>(header.ConditionScope);
        const UINT8* end = FindIfrEnd(condition);
        // The scopes end where the question's own opcode begins. Without this stop the walk would
        // read the question as one more condition.
        if (!IfrOpcodeFits(condition, end) || (question && condition >= question))
            return nullptr;
        const UINT8* compare = CompareOpcodeOf(condition, end);
        const SETUP_VARIABLE* variable = GetSetupVariable(*inOutVariableIndex);
        if (compare && variable && GuidInConditionList(variable->Guid, outListEntry))
            return compare;
        const UINTN length = GetConditionScopeLength(condition);
        // A length of 0 would leave the loop on the same scope forever.
        if (length == 0)
            return nullptr;
        header.ConditionScope += length;
        *inOutVariableIndex = FindConditionVariableIndex(&header);
    }
}

// Gives the constant the condition compares with, or kNoCompareValue when no scope has a listed
// variable.
UINT32 GetConditionCompareValue(const SETUP_CONTROL* control, const EFI_GUID** outListEntry) {
    UINT32 index = FindConditionVariableIndex(control);
    const UINT8* compare = FindConditionCompareOpcode(control, &index, outListEntry);
    if (!compare)
        return kNoCompareValue;
    if (compare[0] == EFI_IFR_EQ_ID_VAL_OP)
        return U16(compare + 4);
    // In a list opcode offset 4 holds the number of values and offset 6 the first one. Only the
    // first counts: a list of 3 values 7, 9 and 11 gives 7, and an empty list gives none.
    return IfrLength(compare) >= 8 && U16(compare + 4) ? U16(compare + 6) : kNoCompareValue;
}

BOOLEAN CheckSpecialQuestionFlag(const SETUP_CONTROL* control) {
    if (!control)
        return false;
    const UINT8* opcode = OpcodeOf(control);
    const SETUP_PAGE* page = GetSetupPage(control->PageIndex);
    // Eight bytes are needed for the question id at offset 6, and the form set index must be below
    // the table's leading count before its offset is read.
    if (opcode && IfrLength(opcode) >= 8 && page && gFormSetIdTable && page->FormSetIndex < gFormSetIdTable[0]) {
        const auto* formSet = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                         gFormSetIdTable[1 + page->FormSetIndex]);
        if (U16(opcode + 6) == kSpecialQuestion.QuestionId && formSet->Guid == kSpecialQuestion.FormSetGuid)
            return kSpecialQuestion.Flag;
    }
    // Questions the table does not name are decided by their variable alone.
    return control->VariableIndex == kVariableIndexPassword || control->VariableIndex == kVariableIndexHddSecurity;
}

// For a value in the cache only the date fields or only the time fields of `outTime` are written,
// so the caller must set the others itself. The clock and the wake-up timer fill the whole
// structure.
EFI_STATUS GetDateTimeValue(const SETUP_CONTROL* control, EFI_TIME* outTime) {
    if (!control || !outTime)
        return EFI_INVALID_PARAMETER;
    const UINT8 storage = GetDateTimeStorage(control);
    if (storage == 0x30)
        return EFI_UNSUPPORTED;
    if (storage == 0x10)
        return gRT->GetTime(outTime, nullptr);
    if (storage == 0x20) {
        BOOLEAN enabled = false, pending = false;
        return gRT->GetWakeupTime(&enabled, &pending, outTime);
    }
    const UINT16 offset = GetControlStorageOffset(control);
    // The opcode cannot be null here, since GetDateTimeStorage gives 0x10 for a control without
    // one and that case has returned.
    if (OpcodeOf(control)[0] == EFI_IFR_DATE_OP) {
        UINT8 date[4] = {};
        RETURN_IF_ERROR(ReadCachedValue(control->VariableIndex, offset, 4, date, false));
        outTime->Year = U16(date);
        outTime->Month = date[2];
        outTime->Day = date[3];
    } else {
        UINT8 time[3] = {};
        RETURN_IF_ERROR(ReadCachedValue(control->VariableIndex, offset, 3, time, false));
        outTime->Hour = time[0];
        outTime->Minute = time[1];
        outTime->Second = time[2];
    }
    return EFI_SUCCESS;
}

// The system clock and the wake-up timer get the whole structure, so both date and time must be
// filled in even when the control shows just one of them. A cached value takes only its own
// fields.
EFI_STATUS SetDateTimeValue(const SETUP_CONTROL* control, const EFI_TIME* time) {
    if (!control || !time)
        return EFI_INVALID_PARAMETER;
    const UINT8 storage = GetDateTimeStorage(control);
    if (storage == 0x30)
        return EFI_UNSUPPORTED;
    if (storage == 0x10)
        return gRT->SetTime(const_cast<EFI_TIME*>(time));
    // Setting the time also switches the wake-up alarm on.
    if (storage == 0x20)
        return gRT->SetWakeupTime(true, const_cast<EFI_TIME*>(time));
    EFI_TIME stored = {};
    const bool haveStored = !IsError(GetDateTimeValue(control, &stored));
    // A field out of range keeps the stored value when that is in range, else a fixed one.
    auto pick = [&](UINT8 given, UINT8 current, UINT8 limit, UINT8 fallback) -> UINT8 {
        // An hour of 25 over a stored 14 gives 14; over a stored 0xFF, or when the stored value
        // cannot be read, it gives 0.
        if (given <= limit)
            return given;
        return haveStored && current <= limit ? current : fallback;
    };
    const UINT16 offset = GetControlStorageOffset(control);
    if (OpcodeOf(control)[0] == EFI_IFR_DATE_OP) {
        // The year goes in low byte first, the order GetDateTimeValue reads: 2024 (0x07E8) is
        // stored as 0xE8 0x07. It is not checked against a limit.
        UINT8 date[4] = {UINT8(time->Year), UINT8(time->Year >> 8), pick(time->Month, stored.Month, 12, 1),
                         pick(time->Day, stored.Day, 31, 1)};
        return WriteCachedValue(control->VariableIndex, offset, 4, date);
    }
    UINT8 value[3] = {pick(time->Hour, stored.Hour, 23, 0), pick(time->Minute, stored.Minute, 59, 0),
                      pick(time->Second, stored.Second, 59, 0)};
    return WriteCachedValue(control->VariableIndex, offset, 3, value);
}

// The first control with the id wins. When none has it, `outControlIndex` is left unchanged.
EFI_STATUS FindPageControlByQuestionId(UINTN pageIndex, UINT16 questionId, UINTN* outControlIndex) {
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || !outControlIndex)
        return EFI_NOT_FOUND;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (control && control->Opcode && control->QuestionId == questionId) {
            *outControlIndex = i;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}


// Builds an editable copy laid out as the conditions, room for the question opcode, then
// `optionSlots` empty slots, and points the control at it. Only the question's own opcode is
// copied, not its options. On failure the control keeps pointing at the original. The result is
// the question inside the buffer, not the start of the allocation, so it cannot be freed directly
// when conditions precede it.
UINT8* CloneControlIfr(UINTN optionSlots, SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return nullptr;
    const auto* opcode = OpcodeOf(control);
    const auto* start = control->ConditionScope ? reinterpret_cast<const UINT8*>(control->ConditionScope) : opcode;
    // A scope that starts after the question is not in front of it; the subtraction below would
    // wrap around, so no conditions are copied.
    if (start > opcode)
        start = opcode;
    // With the scope at 0x100 and the question at 0x118, 24 bytes of conditions are copied and the
    // new question starts at copy + 24.
    const UINTN conditions = UINTN(opcode - start);
    const UINTN size = optionSlots * kOptionSlotSize + conditions + kCloneQuestionRoom;
    const UINTN own = IfrLength(opcode);
    if (own > kCloneQuestionRoom)
        return nullptr;
    auto* copy = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!copy)
        return nullptr;
    MoveBytes(copy, start, conditions);
    MoveBytes(copy + conditions, opcode, own);
    // Opcode readers find where the IFR ends by its registered range, so the copy is registered
    // before the control points to it.
    if (IsError(RegisterIfrRange(copy, size))) {
        FreePoolAndClear(&copy);
        return nullptr;
    }
    if (control->ConditionScope)
        control->ConditionScope = reinterpret_cast<UINT64>(copy);
    control->Opcode = reinterpret_cast<UINT64>(copy + conditions);
    return copy + conditions;
}


// Tells the failures apart: EFI_NOT_READY before the setup data is set up, EFI_NOT_FOUND for a
// page without a form set or a control that cannot be found, EFI_INVALID_PARAMETER for a position
// past the end.
EFI_STATUS GetPageControl(UINTN pageIndex, UINTN position, SETUP_CONTROL** outControl) {
    if (!gPageTable || !gSetupData)
        return EFI_NOT_READY;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || page->HiiHandle == 0)
        return EFI_NOT_FOUND;
    if (!outControl || position >= page->ControlCount)
        return EFI_INVALID_PARAMETER;
    *outControl = GetPageControl(page, position);
    return *outControl ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS GetPageControlCount(UINTN pageIndex, UINTN* outCount) {
    if (!gPageTable || !gSetupData)
        return EFI_NOT_READY;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || page->HiiHandle == 0 || !outCount)
        return EFI_NOT_FOUND;
    *outCount = page->ControlCount;
    return EFI_SUCCESS;
}

BOOLEAN IsPageVisited(UINTN pageIndex) {
    for (UINT64 i = 0; i < gVisitedPageCount; i++)
        if (gVisitedPages[i] == pageIndex)
            return true;
    return false;
}

// Does not look for duplicates; EnterPage checks that first. The list grows by 50 entries when
// full, and the first call makes the first 50, since count and capacity both start at 0.
VOID MarkPageVisited(UINTN pageIndex) {
    if (gVisitedPageCount == gVisitedPageCapacity) {
        auto* grown = static_cast<UINT32*>(ReallocatePoolCopy(gVisitedPages, UINTN(gVisitedPageCapacity) * 4,
                                                              UINTN(gVisitedPageCapacity + kVisitedStep) * 4));
        if (!grown)
            return;
        gVisitedPages = grown;
        gVisitedPageCapacity += kVisitedStep;
    }
    gVisitedPages[gVisitedPageCount++] = UINT32(pageIndex);
}

// Keeps the array and its capacity for the next walk; ResetQuestionValues is what frees it.
VOID ClearVisitedPages() { gVisitedPageCount = 0; }

// Saves question by question: the store's current image is loaded, only this question's bytes are
// replaced from the cache, and the whole image is written back. Unsaved edits of other pages in
// the same variable therefore stay unsaved.
EFI_STATUS SavePageValues(UINTN pageIndex) {
    // The first store write that failed; the other questions are still written.
    static EFI_STATUS firstFailure;
    // A static keeps its value between calls, so an earlier save's failure must be cleared first.
    firstFailure = EFI_SUCCESS;
    const EFI_STATUS walked = WalkPageQuestions(pageIndex, [](SETUP_CONTROL* control) -> EFI_STATUS {
        const UINT32 index = control->VariableIndex;
        SETUP_VARIABLE* variable = GetSetupVariable(index);
        const UINTN width = QuestionWidth(control);
        const UINT16 offset = GetControlStorageOffset(control);
        // A variable that lives in the cache only (a question without a store among them)
        // has no store to be written to.
        if (!variable || width == 0 || (variable->Flags & kVariableCacheOnly))
            return EFI_SUCCESS;
        UINTN size = 0;
        UINT8* image = nullptr;
        const EFI_STATUS loaded = LoadVariableByIndex(index, &image, &size);
        // A store that exists but cannot be read is never overwritten from a guess.
        if (IsError(loaded) && loaded != EFI_NOT_FOUND)
            return loaded == EFI_OUT_OF_RESOURCES ? loaded : EFI_SUCCESS;
        if (!image)
            size = 0;
        // A missing or short store image grows to hold the question: the copy never runs
        // past it.
        if (UINTN(offset) + width > size) {
            UINT8* grown = static_cast<UINT8*>(ReallocatePoolCopy(image, size, UINTN(offset) + width));
            if (!grown) {
                FreePoolAndClear(&image);
                return EFI_OUT_OF_RESOURCES;
            }
            image = grown;
            size = UINTN(offset) + width;
        }
        // A question whose cached bytes cannot be read is left out, so its store is not written
        // with the image as it was loaded.
        EFI_STATUS status = ReadCachedValue(index, offset, width, image + offset, false);
        if (!IsError(status) && !(variable->Flags & kVariableNeverWritten)) {
            const EFI_STATUS written =
                IsEfiVariableStore(index, variable)
                    ? gRT->SetVariable(const_cast<CHAR16*>(GetVariableStoreName(variable)), &variable->Guid,
                                       variable->Attributes ? variable->Attributes : kDefaultAttributes, size, image)
                    : RouteVariableConfig(variable, image, size);
            if (!IsError(written))
                (void)UpdateNvramSnapshot(index, offset, width, image + offset);  // failing, a refresh only keeps this value
            else if (!IsError(firstFailure))
                firstFailure = written;
        }
        FreePoolAndClear(&image);
        return EFI_SUCCESS;
    });
    if (IsError(walked))
        return walked;
    if (IsError(firstFailure))
        return LogError(firstFailure, u"setup save: a variable of page %d", INT32(pageIndex));
    return EFI_SUCCESS;
}

// The reverse of SavePageValues: the stored bytes replace the edited ones in the cache. A question
// whose store is missing or unreadable keeps its edited value, and only running out of memory ends
// the walk.
EFI_STATUS DiscardPageValues(UINTN pageIndex) {
    return WalkPageQuestions(pageIndex, [](SETUP_CONTROL* control) -> EFI_STATUS {
        const UINT32 index = control->VariableIndex;
        const UINTN width = QuestionWidth(control);
        const UINT16 offset = GetControlStorageOffset(control);
        const SETUP_VARIABLE* variable = GetSetupVariable(index);
        // Nothing is stored for a cache-only variable to go back to: it keeps its value.
        if (!variable || width == 0 || (variable->Flags & kVariableCacheOnly))
            return EFI_SUCCESS;
        UINTN size = 0;
        UINT8* image = nullptr;
        const EFI_STATUS loaded = LoadVariableByIndex(index, &image, &size);
        if (IsError(loaded) || !image) {
            FreePoolAndClear(&image);
            return loaded == EFI_OUT_OF_RESOURCES ? loaded : EFI_SUCCESS;
        }
        // Only the bytes the store holds go back; a short store restores what it has.
        if (UINTN(offset) < size) {
            // For a 4-byte question at offset 6 of an 8-byte store, 2 bytes are restored and the
            // other 2 keep their edited value.
            const UINTN available = size - offset < width ? size - offset : width;
            if (!IsError(CopyCacheEntryBytes(true, gVariableCache, index, offset, available, image + offset)))
                (void)UpdateNvramSnapshot(index, offset, available, image + offset);  // failing, a refresh only keeps this value
        }
        FreePoolAndClear(&image);
        return EFI_SUCCESS;
    });
}

// The capacity must go to 0 with the pointer, or the next MarkPageVisited would skip allocating
// and write through null.
VOID ResetQuestionValues() {
    FreePoolAndClear(&gVisitedPages);
    gVisitedPageCount = gVisitedPageCapacity = 0;
}

// Takes one path per call from a list separated by '|'. For "A|B" the calls give "A" (position 2),
// "B" (position 3), then FALSE with both outputs untouched. "A||B" gives an empty path in the
// middle, while a trailing separator adds none. `out` must hold the longest path plus its zero, up
// to kActionPathChars + 1 characters.
BOOLEAN NextActionPath(const CHAR16* paths, UINTN* inOutPosition, CHAR16* out) {
    UINTN position = *inOutPosition;
    if (position >= kActionPathChars || paths[position] == 0)
        return FALSE;
    UINTN length = 0;
    while (position < kActionPathChars && paths[position] != 0 && paths[position] != u'|')
        out[length++] = paths[position++];
    out[length] = 0;
    if (position < kActionPathChars && paths[position] == u'|')
        position++;
    *inOutPosition = position;
    return TRUE;
}

// The record starts at the listed GUID itself, and the list stores no sizes. The room an entry has
// is therefore measured up to the nearest entry after it, or to the end of the setup data when the
// list lies inside it.
const SETUP_ACTION_RECORD* GetControlSpecialAction(const SETUP_CONTROL* control, UINT32* outId) {
    const EFI_GUID* entry = nullptr;
    const UINT32 id = GetConditionCompareValue(control, &entry);
    if (id == kNoCompareValue || !entry || !gConditionGuidList || !outId)
        return nullptr;
    const auto* list = reinterpret_cast<const UINT8*>(gConditionGuidList);
    const auto* at = reinterpret_cast<const UINT8*>(entry);
    const UINT8* end = nullptr;
    if (gBuildTimeSetupData && list >= gBuildTimeSetupData && list < gBuildTimeSetupData + gSetupDataSize)
        end = gBuildTimeSetupData + gSetupDataSize;
    for (UINT32 i = 0; i < gConditionGuidList[0]; i++) {
        const UINT8* other = list + gConditionGuidList[1 + i];
        // Offsets need not be in order, so the whole list is searched for the closest following
        // entry. With entries at 0x40, 0x90 and 0x60, the first one has 0x20 bytes.
        if (other > at && (!end || other < end))
            end = other;
    }
    // An entry with no known end, or too short for a whole record, gives no action, so the caller
    // does not read into the next entry.
    if (!end || UINTN(end - at) < sizeof(SETUP_ACTION_RECORD))
        return nullptr;
    *outId = id;
    return reinterpret_cast<const SETUP_ACTION_RECORD*>(entry);
}
