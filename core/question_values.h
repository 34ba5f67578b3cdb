// Helpers on one question or one page of the setup tables: the variable and value a
// control's condition tests, dates and times, reloading a value from NVRAM, a
// private copy of a control's IFR, and saving or discarding one page's values.
#pragma once

#include "core/ifr_question.h"  // the value widths and the checkbox kind, for this header's includers
#include "core/setup_tables.h"
#include "uefi/base.h"

// A build-time special question: the form set and question whose flag answers
// CheckSpecialQuestionFlag. All zero in this system.
struct SPECIAL_QUESTION_ENTRY {
    EFI_GUID FormSetGuid;
    UINT32 QuestionId;
    UINT8 Flag;
};

// Pages already handled while sub-pages are followed (grown by 50 entries).
extern UINT32* gVisitedPages;
extern UINT64 gVisitedPageCount;
extern UINT64 gVisitedPageCapacity;

// The variable index of the question that the control's SUPPRESS_IF or GRAY_OUT_IF tests;
// 0 when none.
UINT32 FindConditionVariableIndex(const SETUP_CONTROL* control);
// The deciding EQ_ID_VAL or EQ_ID_VAL_LIST of the control's conditions for a variable of the
// condition GUID list, or null; `inOutVariableIndex` is updated for later scopes.
const UINT8* FindConditionCompareOpcode(const SETUP_CONTROL* control, UINT32* inOutVariableIndex,
                                        const EFI_GUID** outListEntry);
// The compare value in the low 16 bits; kNoCompareValue when there is none.
constexpr UINT32 kNoCompareValue = 0xFFFE;
UINT32 GetConditionCompareValue(const SETUP_CONTROL* control, const EFI_GUID** outListEntry);

// The special action of a REF: the condition GUID list's entry that the REF's condition
// names (GetConditionCompareValue's list entry), with the compare value as the action's id.
struct SETUP_ACTION_RECORD {
    EFI_GUID VariableGuid;
    UINT8 Flags;  // bit 0: a kind below; bit 1: boot a firmware file; bit 2: boot a listed path
    UINT8 Kind;
    UINT8 Reserved[2];
    EFI_GUID FileGuid;
    CHAR16 Paths[40];  // file paths separated by "|", ended by 0 (or by the field's end)
};
constexpr UINTN kActionPathChars = 40;
// Action kinds of an action record with flag bit 0.
enum : UINT8 {
    kActionBootNow = 1,
    kActionExit = 2,
    kActionChangedCallback = 3,
    kActionLegacyGroup = 7,
    kActionHddSecurity = 8,
    kActionDriverHealthCount = 16,
    kActionDriverHealthRepair = 17,
};
constexpr UINT8 kActionFlagKind = 0x01, kActionFlagBootFile = 0x02, kActionFlagBootPaths = 0x04;
// The special action of a control: the action record of the list entry its condition names,
// with the compare value as *outId. The list's entries are variable GUIDs; only an entry with
// room for a whole record before the next entry (or the image's end) is an action record,
// so a plain GUID entry is never read past. Null when the control has none.
const SETUP_ACTION_RECORD* GetControlSpecialAction(const SETUP_CONTROL* control, UINT32* outId);
// The next path of a "|"-separated list of at most kActionPathChars characters, copied into
// `out` (kActionPathChars + 1 characters); *inOutPosition moves past it. FALSE at the end.
BOOLEAN NextActionPath(const CHAR16* paths, UINTN* inOutPosition, CHAR16* out);

BOOLEAN CheckSpecialQuestionFlag(const SETUP_CONTROL* control);

// Storage bits of a DATE or TIME (of a REF, its question flags): 0 for a question in a
// variable, non-zero for one the clock keeps; 0 for any other opcode, 0x10 without one.
UINT8 GetDateTimeStorage(const SETUP_CONTROL* control);
EFI_STATUS GetDateTimeValue(const SETUP_CONTROL* control, EFI_TIME* outTime);
EFI_STATUS SetDateTimeValue(const SETUP_CONTROL* control, const EFI_TIME* time);

EFI_STATUS FindPageControlByQuestionId(UINTN pageIndex, UINT16 questionId, UINTN* outControlIndex);
// A private copy of the control's conditions and question opcode with room for n options of
// 28 bytes after it; the control is re-pointed at the copy, which is registered as IFR the
// walks may read. The caller that frees the copy (its start is the returned pointer less
// the conditions) unregisters it first. Null when memory runs out.
UINT8* CloneControlIfr(UINTN optionSlots, SETUP_CONTROL* control);
// The bytes CloneControlIfr keeps per option slot, and after the question for its own
// opcode (the slots and the question share the room: question + options + END fit).
constexpr UINTN kCloneOptionSlotSize = 28;
constexpr UINTN kCloneQuestionRoom = 40;

EFI_STATUS GetPageControl(UINTN pageIndex, UINTN position, SETUP_CONTROL** outControl);
EFI_STATUS GetPageControlCount(UINTN pageIndex, UINTN* outCount);
BOOLEAN IsPageVisited(UINTN pageIndex);
VOID MarkPageVisited(UINTN pageIndex);
VOID ClearVisitedPages();
// Writes the stores of the questions of the page and of the pages its REFs reach from the
// cache. A write that fails is logged and returned (the first one); the others still go.
EFI_STATUS SavePageValues(UINTN pageIndex);
EFI_STATUS DiscardPageValues(UINTN pageIndex);

VOID ResetQuestionValues();
