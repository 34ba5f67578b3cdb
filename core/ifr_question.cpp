/*
 * Decodes IFR questions from their raw opcode bytes, and reads and writes their values through the
 * variable cache. The property getters take fields through ReadIfrField, so a truncated opcode
 * gives 0 instead of a neighbour's bytes. The value calls go from a question id to a control on a
 * page or its sibling pages, then to a variable index, offset and width, and from there to the
 * cache. Two globals steer results and must be set beforehand: gQuestionCurrentPage for
 * GetQuestionStorageOffset, and gCurrentCheckCondition for lookups that may meet a check control.
 * Scope walks count depth, up at a scope bit and down at END.
 */
#include "core/ifr_question.h"

#include "core/expression_value.h"
#include "core/hii_access.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "core/ifr_ranges.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

UINT32 gQuestionCurrentPage = 0;
const UINT8* gCurrentCheckCondition = nullptr;

namespace {

// The GUID opcode that, inside a CHECKBOX's scope, makes it a GUID checkbox.
constexpr EFI_GUID kGuidCheckboxGuid = {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}};

UINT16 ReadU16(const VOID* opcode, UINTN offset) { return UINT16(ReadIfrField(opcode, offset, 2)); }

// IsQuestionOpcode is this list minus TEXT, so an opcode added here also becomes a question and
// has its prompt read at offset 2 and its help at offset 4.
bool HasStatementStrings(UINT8 op) {
    switch (op) {
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
        return true;
    default:
        return false;
    }
}

// Bytes of each of NUMERIC's minimum, maximum and step.
UINTN NumericFieldSize(const VOID* opcode) { return UINTN(1) << (ReadIfrField(opcode, 13, 1) & EFI_IFR_NUMERIC_SIZE); }

bool IsNumeric(const VOID* opcode) { return opcode && IfrOpcode(opcode) == EFI_IFR_NUMERIC_OP; }

}  // namespace

UINT64 ReadIfrField(const VOID* opcode, UINTN offset, UINTN size) {
    // The whole field must fit; a field cut short is not read in part. For example, offset 14 and
    // size 2 need a length of at least 16.
    if (!opcode || offset + size > IfrLength(opcode))
        return 0;
    const UINT8* bytes = static_cast<const UINT8*>(opcode) + offset;
    UINT64 value = 0;
    // Going byte by byte avoids any alignment need, as opcodes may start at any address. Bytes 34
    // 12 give 0x1234. The result has 64 bits, so size must not exceed 8.
    for (UINTN i = 0; i < size; i++)
        value |= UINT64(bytes[i]) << (8 * i);
    return value;
}

BOOLEAN IsQuestionOpcode(const VOID* opcode) {
    if (!opcode)
        return false;
    const UINT8 op = IfrOpcode(opcode);
    return op != EFI_IFR_TEXT_OP && HasStatementStrings(op);
}

UINT16 GetQuestionHelpId(const VOID* opcode) {
    return opcode && HasStatementStrings(IfrOpcode(opcode)) ? ReadU16(opcode, 4) : 0;
}

UINT16 GetQuestionPromptId(const VOID* opcode) { return IsQuestionOpcode(opcode) ? ReadU16(opcode, 2) : 0; }

UINT16 GetTitleStringId(const VOID* opcode) {
    if (!opcode)
        return 0;
    switch (IfrOpcode(opcode)) {
    case EFI_IFR_FORM_OP:
        return ReadU16(opcode, 4);
    case EFI_IFR_SUBTITLE_OP:
        return ReadU16(opcode, 2);
    case EFI_IFR_FORM_SET_OP:
        return ReadU16(opcode, 18);
    default:
        return 0;
    }
}

UINT64 GetQuestionMinimum(const VOID* opcode) {
    if (!opcode)
        return 0;
    switch (IfrOpcode(opcode)) {
    case EFI_IFR_NUMERIC_OP:
        // The three NUMERIC limits follow the flags byte at 13 and share one width. With 2-byte
        // fields the minimum is at 14, the maximum at 16 and the step at 18.
        return ReadIfrField(opcode, 14, NumericFieldSize(opcode));
    case EFI_IFR_PASSWORD_OP:
        return ReadU16(opcode, 13);
    case EFI_IFR_STRING_OP:
        return ReadIfrField(opcode, 13, 1);
    default:
        return 0;
    }
}

UINT64 GetQuestionMaximum(const VOID* opcode) {
    if (!opcode)
        return 0;
    switch (IfrOpcode(opcode)) {
    case EFI_IFR_NUMERIC_OP: {
        const UINTN size = NumericFieldSize(opcode);
        return ReadIfrField(opcode, 14 + size, size);
    }
    case EFI_IFR_PASSWORD_OP:
        return ReadU16(opcode, 15);
    case EFI_IFR_STRING_OP:
        return ReadIfrField(opcode, 14, 1);
    default:
        return 0;
    }
}

UINT64 GetQuestionStep(const VOID* opcode) {
    if (!IsNumeric(opcode))
        return 0;
    const UINTN size = NumericFieldSize(opcode);
    return ReadIfrField(opcode, 14 + 2 * size, size);
}

UINTN GetQuestionStorageWidth(const VOID* opcode) {
    if (!opcode)
        return 0;
    switch (IfrOpcode(opcode)) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
        // The low flag bits hold the power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
        return UINTN(1) << (ReadIfrField(opcode, 13, 1) & EFI_IFR_NUMERIC_SIZE);
    case EFI_IFR_CHECKBOX_OP:
        return 1;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP:
        // The maximum counts CHAR16 characters, so a maximum of 20 takes 40 bytes. No room for a
        // terminator is included, and readers must add it themselves.
        return 2 * UINTN(GetQuestionMaximum(opcode));
    case EFI_IFR_DATE_OP:
        return 4;
    case EFI_IFR_TIME_OP:
        return 3;
    default:
        return 0;
    }
}

// This takes the form set from gQuestionCurrentPage, because an opcode alone does not tell which
// one it belongs to. GetControlStorageOffset gets its answer from the control's own variable and
// does not depend on that global.
UINT16 GetQuestionStorageOffset(const VOID* opcode) {
    if (!IsQuestionOpcode(opcode))
        return 0;
    const UINT16 varStoreId = ReadU16(opcode, 8);
    if (const SETUP_PAGE* page = GetSetupPage(gQuestionCurrentPage)) {
        const UINT32 count = GetVariableCount();
        for (UINT32 i = 0; i < count; i++) {
            const SETUP_VARIABLE* variable = GetSetupVariable(i);
            // Varstore ids are unique only within a form set, so the HII handle must match as well
            // as the id. Without it, another driver's name/value store with the same id would
            // force the offset to 0.
            if (variable && (variable->Flags & kVariableNameValue) && variable->HiiHandle == page->HiiHandle &&
                UINT16(variable->VarStoreId) == varStoreId)
                return 0;
        }
    }
    return ReadU16(opcode, 10);
}

// Works in two passes. The first walks from `suppressIf` to `later` and keeps a stack of the
// SUPPRESS_IFs still open; the second scans the top one for its first EQ_ID_VAL. 0xFFFF doubles as
// the failure answer, so a stored compare value of 0xFFFF can't be told from a failure.
UINT16 GetSuppressIfCompareValue(const VOID* suppressIf, const VOID* later) {
    if (!suppressIf || IfrOpcode(suppressIf) != EFI_IFR_SUPPRESS_IF_OP || !later || !IfrOpensScope(suppressIf))
        return 0xFFFF;
    const auto* end = static_cast<const UINT8*>(later);
    // The SUPPRESS_IFs still open, with the depth each opened; the innermost one that
    // encloses the later opcode is on top when the walk reaches it.
    constexpr UINTN kOpenLimit = 32;
    const UINT8* open[kOpenLimit];
    UINTN openDepth[kOpenLimit];
    UINTN openCount = 0;
    UINTN depth = 0;
    const auto* p = static_cast<const UINT8*>(suppressIf);
    while (p < end) {
        const UINT8 length = IfrLength(p);
        // A length below the header size would stall the walk, and one past `end` would step over
        // `later`. This check makes the loop stop exactly at `later`.
        if (length < sizeof(EFI_IFR_OP_HEADER) || length > UINTN(end - p))
            return 0xFFFF;  // no opcode boundary at the later opcode
        if (IfrOpcode(p) == EFI_IFR_END_OP) {
            if (depth <= 1)
                return 0xFFFF;  // the first SUPPRESS_IF closed before the later opcode
            depth--;
            // Drops the SUPPRESS_IFs this END has closed. With A opened at depth 1 and B at depth
            // 2, the END of B brings depth to 1; B is popped and A stays.
            while (openCount && openDepth[openCount - 1] > depth)
                openCount--;
        } else if (IfrOpensScope(p)) {
            depth++;
            if (IfrOpcode(p) == EFI_IFR_SUPPRESS_IF_OP) {
                // A 33rd SUPPRESS_IF open at once gives up rather than write past the arrays.
                // Closed ones don't count, as their slots are reused.
                if (openCount == kOpenLimit)
                    return 0xFFFF;
                open[openCount] = p;
                openDepth[openCount++] = depth;
            }
        }
        p += length;
    }
    if (openCount == 0)
        return 0xFFFF;
    // Its first EQ_ID_VAL, looked for only inside its own scope and before the later opcode.
    const UINT8* innermost = open[openCount - 1];
    // Depth restarts at 0 because the walk begins on the SUPPRESS_IF itself, which raises it to 1.
    depth = 0;
    for (p = innermost; p < end;) {
        const UINT8 length = IfrLength(p);
        if (length < sizeof(EFI_IFR_OP_HEADER) || length > UINTN(end - p))
            return 0xFFFF;
        if (IfrOpcode(p) == EFI_IFR_EQ_ID_VAL_OP)
            return ReadU16(p, 4);
        if (IfrOpcode(p) == EFI_IFR_END_OP) {
            if (depth <= 1)
                return 0xFFFF;
            depth--;
        } else if (IfrOpensScope(p)) {
            depth++;
        }
        p += length;
    }
    return 0xFFFF;
}

namespace {

// Whether a control answers for its question id in a lookup: a check control only for the
// check condition being evaluated, a rule never (its id field holds the rule id).
bool AnswersForQuestion(const SETUP_CONTROL* control, UINT16 questionId) {
    if (control->QuestionId != questionId || control->ControlType == kControlRule)
        return false;
    if (IsCheckControl(control))
        return gCurrentCheckCondition && control->ConditionScope == reinterpret_cast<UINT64>(gCurrentCheckCondition);
    return true;
}

// The first match in control order wins, and a null page simply finds nothing.
SETUP_CONTROL* FindOnPage(const SETUP_PAGE* page, UINT16 questionId) {
    for (UINT32 i = 0; page && i < page->ControlCount; i++) {
        SETUP_CONTROL* control = GetPageControl(page, i);
        if (control && AnswersForQuestion(control, questionId))
            return control;
    }
    return nullptr;
}

// True when the condition of a check control holds a THIS opcode.
bool ConditionHoldsThis(const SETUP_CONTROL* check) {
    // The walk starts on the condition's own opcode. A THIS at any nesting depth counts, and the
    // walk ends when the outer scope closes. If the first opcode opens no scope, depth stays 0 and
    // the answer is false.
    const auto* p = reinterpret_cast<const UINT8*>(check->ConditionScope);
    const UINT8* end = FindIfrEnd(p);
    if (!IfrOpcodeFits(p, end))
        return false;
    UINTN depth = 0;
    for (;;) {
        if (!IfrOpcodeFits(p, end))
            return false;
        if (p[0] == EFI_IFR_THIS_OP)
            return true;
        if (p[0] == EFI_IFR_END_OP) {
            if (depth <= 1)
                return false;
            depth--;
        } else if (p[1] & 0x80) {
            depth++;
        }
        if (depth == 0)
            return false;
        p += p[1] & 0x7F;
    }
}

UINTN ControlReadWidth(const SETUP_CONTROL* control) {
    UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
    // Kinds without a width in the opcode, such as ORDERED_LIST, fall back to the width stored in
    // the control.
    if (width == 0)
        width = control->ValueWidth;
    return width;
}

// The value a check control stands for: that of the question it belongs to.
EFI_STATUS ReadCheckOwnerValue(const SETUP_CONTROL* check, EXPRESSION_VALUE* value, UINTN nesting);

// ReadControlValue and ReadCheckOwnerValue call each other. Only a check control without an opcode
// takes the owner path; the others read their own storage.
EFI_STATUS ReadControlValue(const SETUP_CONTROL* control, EXPRESSION_VALUE* value, UINTN nesting) {
    if (IsCheckControl(control) && !control->Opcode)
        return ReadCheckOwnerValue(control, value, nesting);
    return ReadQuestionValue(control, value);
}

EFI_STATUS ReadCheckOwnerValue(const SETUP_CONTROL* check, EXPRESSION_VALUE* value, UINTN nesting) {
    if (!ConditionHoldsThis(check))
        return EFI_UNSUPPORTED;
    const SETUP_CONTROL* owner = FindCheckOwner(check);
    // `nesting` stops the recursion. The lookup by the owner's id may return the check control
    // being evaluated, which would lead back here; the second entry has nesting 1 and ends with
    // EFI_NOT_FOUND.
    if (!owner || nesting > 0)
        return EFI_NOT_FOUND;
    // Strings branch off first because ReadQuestionValue carries at most 8 bytes, which is four
    // characters.
    if (owner->Opcode && IfrOpcode(reinterpret_cast<const VOID*>(owner->Opcode)) == EFI_IFR_STRING_OP)
        return ReadStringQuestion(owner, value);
    const SETUP_CONTROL* question = FindQuestionControl(owner->QuestionId, owner->PageIndex);
    // The owner itself is read when the lookup finds nothing, for instance when the owner is a
    // rule, which never answers by id.
    return ReadControlValue(question ? question : owner, value, nesting + 1);
}

}  // namespace

bool IsCheckControl(const SETUP_CONTROL* control) {
    return control->ControlType == kControlInconsistentIf || control->ControlType == kControlNoSubmitIf;
}

// The question a check control belongs to: the nearest control before it on its page that
// is not a check control.
const SETUP_CONTROL* FindCheckOwner(const SETUP_CONTROL* check) {
    const SETUP_PAGE* page = GetSetupPage(check->PageIndex);
    const SETUP_CONTROL* owner = nullptr;
    for (UINT32 i = 0; page && i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        // Tested before `owner` is updated, so the result lies strictly before the check. For a
        // page holding Q, check 1, check 2, both checks give Q. A check that comes first, or isn't
        // on its page, gives null.
        if (control == check)
            return owner;
        if (control && !IsCheckControl(control))
            owner = control;
    }
    return nullptr;
}

// The whole text of a STRING question as a new string of the form set; EFI_NOT_STARTED for an
// empty text.
EFI_STATUS ReadStringQuestion(const SETUP_CONTROL* control, EXPRESSION_VALUE* value) {
    const UINTN width = ControlReadWidth(control);
    if (width < 2)
        return EFI_NOT_STARTED;
    // Two extra zeroed bytes terminate a text that fills its whole storage; a width of 40
    // allocates 42.
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(width + 2));
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, text, false);
    if (!IsError(status) && text[0] == 0)
        status = EFI_NOT_STARTED;
    if (!IsError(status)) {
        // Each successful read asks for string id 0 and gets back the id in use, with 0 taken as
        // failure. `value` is written only after that, so on any error it keeps its old content.
        const UINT16 id = SetStringInAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), 0, text);
        status = id == 0 ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
        if (!IsError(status)) {
            *value = {};
            value->Type = kValueString;
            MoveBytes(value->Value, &id, sizeof(id));
        }
    }
    FreePoolAndClear(&text);
    return status;
}

EFI_STATUS ReadQuestionValue(const SETUP_CONTROL* control, EXPRESSION_VALUE* value) {
    UINTN width = ControlReadWidth(control);
    if (width > 8)
        width = 8;
    // Starting from zero extends narrow values: a 1-byte checkbox fills the low byte and leaves
    // the other seven 0. A width of 0 succeeds with the number 0. A failed read returns before
    // `value` is touched.
    UINT64 number = 0;
    if (width)
        RETURN_IF_ERROR(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, &number, false));
    MoveBytes(value->Value, &number, 8);
    return EFI_SUCCESS;
}

BOOLEAN HasQuestionValueVariable(const VOID* opcode) {
    // Length 12 covers the varstore id at 8 and the varstore info at 10. It must be tested because
    // ReadU16 also answers 0 for a missing id, which would look like varstore 0.
    if (!IsQuestionOpcode(opcode) || IfrLength(opcode) < 12 || ReadU16(opcode, 8) != 0)
        return FALSE;
    switch (static_cast<const UINT8*>(opcode)[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_ORDERED_LIST_OP: return TRUE;
    default: return FALSE;
    }
}

UINT16 GetControlStorageOffset(const SETUP_CONTROL* control) {
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (!IsQuestionOpcode(opcode) || IfrLength(opcode) < 12)
        return 0;
    const SETUP_VARIABLE* variable = GetSetupVariable(control->VariableIndex);
    if (variable && (variable->Flags & (kVariableNameValue | kVariableQuestionValue)))
        return 0;
    return UINT16(opcode[10] | opcode[11] << 8);
}

SETUP_CONTROL* FindQuestionControl(UINT16 questionId, UINT16 pageIndex) {
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || page->HiiHandle == 0)
        return nullptr;
    // The page's own controls come first, so they win when an id appears on several pages. Other
    // pages are tried in index order, and only those with the same HII handle, since ids of
    // another form set are unrelated.
    if (SETUP_CONTROL* control = FindOnPage(page, questionId))
        return control;
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        const SETUP_PAGE* other = GetSetupPage(p);
        if (p == pageIndex || !other || other->HiiHandle != page->HiiHandle)
            continue;
        if (SETUP_CONTROL* control = FindOnPage(other, questionId))
            return control;
    }
    return nullptr;
}

EFI_STATUS GetQuestionValueById(UINT16 questionId, UINT16 pageIndex, EXPRESSION_VALUE* value) {
    if (!value)
        return EFI_INVALID_PARAMETER;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || page->HiiHandle == 0)
        return EFI_NOT_FOUND;
    // Cleared before the lookup so that an unknown id leaves 0 and a failed read leaves no stale
    // number.
    ZeroBytes(value->Value, sizeof(value->Value));
    const SETUP_CONTROL* control = FindQuestionControl(questionId, pageIndex);
    if (!control)
        return EFI_SUCCESS;
    return ReadControlValue(control, value, 0);
}

EFI_STATUS SetQuestionValueById(UINT16 questionId, UINT16 pageIndex, const EXPRESSION_VALUE* value) {
    if (!value)
        return EFI_INVALID_PARAMETER;
    const SETUP_CONTROL* control = FindQuestionControl(questionId, pageIndex);
    // A check control without an opcode can be read through its owner but not written; it ends
    // here.
    if (!control || !control->Opcode)
        return EFI_NOT_FOUND;
    UINTN width = ControlReadWidth(control);
    if (width > 8)
        width = 8;
    if (width == 0)
        return EFI_SUCCESS;
    return WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, value->Value);
}

EFI_STATUS FindPageByFormSetGuid(const EFI_GUID* guid, UINT16* outPageIndex) {
    if (!guid || !outPageIndex || !gFormSetIdTable)
        return EFI_NOT_FOUND;
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        // Pages without a real handle have no form set to compare. Element 0 of the table is the
        // number of form sets, so the index must be below it.
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle ||
            page->FormSetIndex >= gFormSetIdTable[0])
            continue;
        // The elements after the count are byte offsets from the start of the table. FormSetIndex
        // 2 therefore reads element 3 and adds that many bytes.
        const auto* entry = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                       gFormSetIdTable[1 + page->FormSetIndex]);
        if (entry->Guid == *guid) {
            *outPageIndex = UINT16(p);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

UINT16 GetCheckboxControlType(const SETUP_CONTROL* control) {
    const UINT8* p = control ? reinterpret_cast<const UINT8*>(control->Opcode) : nullptr;
    const UINT8* end = FindIfrEnd(p);
    if (!IfrOpcodeFits(p, end) || !(p[1] & 0x80))
        return kControlCheckbox;
    UINTN depth = 0;
    for (; IfrOpcodeFits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                break;
            continue;
        }
        // 18 bytes are the 2-byte header and the 16-byte GUID. The GUID is copied out first
        // because it may lie at an unaligned address.
        if (p[0] == EFI_IFR_GUID_OP && IfrLength(p) >= 18) {
            EFI_GUID guid;
            MoveBytes(&guid, p + 2, sizeof(guid));
            if (guid == kGuidCheckboxGuid)
                return kControlGuidCheckbox;
        }
        if (p[1] & 0x80)
            depth++;
    }
    return kControlCheckbox;
}
