/*
 * Decides from the IFR conditions around a control whether it is normal, grayed out or suppressed,
 * and evaluates the form-map expressions that move values between questions and cached variables.
 * Control states come from one walk over the enclosing condition levels, followed by an
 * access-level adjustment. The inconsistency and no-submit checks ask for the same state on their
 * own control types and show a message for the first one that holds. Form-map evaluation uses the
 * shared expression stack and returns it to the depth at which it started.
 */
#include "core/condition_state.h"

#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "system/post_manager_protocol.h"
#include "system/post_status.h"
#include "uefi/hii_ifr.h"

namespace {

// POST_MANAGER_PROTOCOL is a table of 18 slots; slot 4 is the message box.
using MessageBoxSlot = EFI_STATUS(EFIAPI*)(CHAR16* title, CHAR16* message, UINT8 buttons, UINT8* outButton);
constexpr UINTN kMessageBoxSlot = 4;
constexpr UINT8 kButtonsOk = 1;

// The normal state doubles as the answer for an opcode that is no condition, which is how the
// level walk tells conditions from other scopes.
UINT8 StateOfCondition(UINT8 op) {
    switch (op) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return kConditionSuppressed;
    case EFI_IFR_GRAY_OUT_IF_OP: return kConditionGrayedOut;
    case EFI_IFR_INCONSISTENT_IF_OP: return kConditionInconsistent;
    case EFI_IFR_NO_SUBMIT_IF_OP: return kConditionNoSubmit;
    default: return kConditionNormal;
    }
}

bool IsTrue(const EXPRESSION_VALUE& value) {
    if (value.Type == kValueBoolean)
        return value.Value[0] != 0;
    // Compares all eight bytes, so a narrower number must have its upper bytes zeroed. Types that
    // are neither Boolean nor within this numeric range count as false.
    if (value.Type <= kValueUint64) {
        UINT64 number;
        MoveBytes(&number, value.Value, 8);
        return number != 0;
    }
    return false;
}

// True when the condition at `condition` holds in the context; a failed evaluation is false.
bool ConditionHolds(const SETUP_CONTROL& header, const UINT8* condition) {
    // Works on a copy, so pointing ConditionScope at one level leaves the caller's header as it
    // was for the next level.
    SETUP_CONTROL context = header;
    context.ConditionScope = reinterpret_cast<UINT64>(condition);
    EXPRESSION_VALUE result;
    UINTN consumed = 0;
    if (IsError(EvaluateExpression(&context, &result, &consumed)))
        return false;
    return IsTrue(result);
}

// The state the conditions that enclose the header's opcode give. The walk goes from the
// outermost condition to the opcode, keeping the open levels; only the levels still open at
// the opcode enclose it, and only those are evaluated, from the innermost outward.
UINT8 WalkConditionLevels(const SETUP_CONTROL& header) {
    const auto* first = reinterpret_cast<const UINT8*>(header.ConditionScope);
    const auto* target = reinterpret_cast<const UINT8*>(header.Opcode);
    const UINT8* end = FindIfrEnd(first);
    if (!IfrOpcodeFits(first, end))
        return kConditionNormal;
    const UINT8 firstState = StateOfCondition(first[0]);
    // Inconsistent-if and no-submit-if are tested by themselves, without a walk to the opcode. The
    // same holds for any condition when there is no target opcode to walk to.
    if (firstState == kConditionInconsistent || firstState == kConditionNoSubmit || !target)
        return firstState != kConditionNormal && ConditionHolds(header, first) ? firstState : kConditionNormal;
    if (firstState == kConditionNormal)
        return kConditionNormal;

    // Holds one entry for each open scope, outermost first. Scopes that are not conditions are
    // stored as null, so that each END still removes the right entry.
    const UINT8* levels[kConditionLevelLimit];
    UINTN depth = 0;      // levels open
    UINTN overflow = 0;   // levels opened past the limit: walked, never recorded
    const UINT8* p = first;
    while (p != target) {
        // The target has to be met exactly at an opcode boundary. Stepping past it, or running out
        // of opcodes, means it does not lie in this scope, and no condition is applied.
        if (!IfrOpcodeFits(p, end) || p > target)
            return kConditionNormal;
        if (p[0] == EFI_IFR_END_OP) {
            // Levels past the limit are the innermost ones, so they close first. With two in
            // overflow, the first two ENDs only lower that count and the third removes a recorded
            // level.
            if (overflow)
                overflow--;
            else if (depth)
                depth--;
            if (depth == 0)
                return kConditionNormal;  // the outermost condition closed before the opcode
        } else if (p[1] & 0x80) {
            // Bit 7 of the second opcode byte marks an opcode that opens a scope and so has an END
            // of its own.
            if (depth == kConditionLevelLimit)
                overflow++;
            else
                levels[depth++] = StateOfCondition(p[0]) != kConditionNormal ? p : nullptr;
        } else if (p == first) {
            return kConditionNormal;  // a condition without a scope encloses nothing
        }
        p += IfrLength(p);
    }
    UINT8 running = kConditionNormal;
    // For a suppress-if around a gray-out-if around a question, levels holds both in that order.
    // The gray-out-if is tested first; if it holds, the suppress-if is still tested and can
    // replace the result. Suppressed is the strongest state, so the loop stops there.
    for (UINTN i = depth; i-- > 0 && running != kConditionSuppressed;) {
        if (!levels[i])
            continue;
        const UINT8 noted = StateOfCondition(levels[i][0]);
        // These two concern value checks, not how the enclosed question is shown, so they are
        // passed over as levels.
        if (noted == kConditionInconsistent || noted == kConditionNoSubmit)
            continue;
        // Another gray-out level could not change the result, so its expression is not evaluated.
        if (running == kConditionGrayedOut && noted != kConditionSuppressed)
            continue;
        if (ConditionHolds(header, levels[i]))
            running = noted;
    }
    return running;
}

UINT8 ApplyAccessLevel(UINT8 state, UINT32 flags) {
    // The access field is bits 1 and 2 of the flags: 0x4 gives 2 and 0x6 gives 3. When it is
    // nonzero, the result comes from the field and gAccessLevel alone and the state passed in is
    // not used.
    const UINT32 access = (flags >> 1) & 3;
    if (access == 0)
        return state;
    if (gAccessLevel == 1 && access == 2)
        return kConditionGrayedOut;
    if (gAccessLevel == 1 && access == 3)
        return kConditionSuppressed;
    return kConditionNormal;
}

// The READ, WRITE and VALUE expressions of a form-map question's scope, in order.
VOID RunFormMapExpressions(const SETUP_CONTROL* control) {
    const auto* p = reinterpret_cast<const UINT8*>(control->Opcode);
    const UINT8* end = FindIfrEnd(p);
    if (!IfrOpcodeFits(p, end) || !(p[1] & 0x80))
        return;
    // The question opcode itself opens the first scope and raises the depth to 1, so the loop ends
    // at the END that closes the question.
    UINTN depth = 0;
    do {
        if (!IfrOpcodeFits(p, end))
            return;
        const UINT8 op = p[0];
        if (op == EFI_IFR_END_OP) {
            depth--;
        } else {
            if (p[1] & 0x80)
                depth++;
            EXPRESSION_VALUE result;
            // Only a READ result is stored in the question. An undefined result, as from a map
            // with no matching pair, leaves the question alone.
            if (op == EFI_IFR_READ_OP && !IsError(EvaluateFormMapExpression(p, control, &result)) &&
                result.Type != kValueUndefined)
                // A question the map's value cannot be stored in keeps the value it had.
                (void)SetQuestionValueById(control->QuestionId, control->PageIndex, &result);
            else if (op == EFI_IFR_WRITE_OP)
                (void)EvaluateFormMapExpression(p, control, &result);
            else if (op == EFI_IFR_DEFAULT_OP) {
                // A default is computed by the VALUE opcode directly after it. Its result is
                // dropped here, so what remains is the effect of a SET inside the expression. A
                // VALUE without a DEFAULT before it is not run.
                const UINT8* next = p + IfrLength(p);
                if (IfrOpcodeFits(next, end) && next[0] == EFI_IFR_VALUE_OP)
                    (void)EvaluateFormMapExpression(next, control, &result);
            }
        }
        p += IfrLength(p);
    } while (depth > 0);
}

EFI_STATUS ShowCheckMessage(UINT16 titleId, const SETUP_CONTROL* control) {
    const auto* condition = reinterpret_cast<const UINT8*>(control->ConditionScope);
    // The message's string id occupies bytes 2 and 3 of the condition opcode, so a shorter opcode
    // has no message to show.
    if (IfrLength(condition) < 4)
        return EFI_INVALID_PARAMETER;
    VOID** table = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr, reinterpret_cast<VOID**>(&table)));
    if (!table || !table[kMessageBoxSlot])
        return EFI_NOT_FOUND;
    // The title is one of this program's own strings, while the message belongs to the form set
    // that published the control, hence the two different handles.
    PoolPtr<CHAR16> title = GetHiiString(gHiiHandle, titleId);
    PoolPtr<CHAR16> text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle),
                                        UINT16(condition[2] | condition[3] << 8));
    UINT8 button = 0;
    const auto show = reinterpret_cast<MessageBoxSlot>(table[kMessageBoxSlot]);
    // A string that could not be fetched is replaced by empty text, so the message box does not
    // receive a null pointer.
    return show(title ? title.Get() : const_cast<CHAR16*>(u""), text ? text.Get() : const_cast<CHAR16*>(u""),
                kButtonsOk, &button);
}

// Walks the page's controls for the first check control of that type whose state holds and
// shows its message.
bool ShowFirstHoldingCheck(const SETUP_PAGE* page, UINT16 type, UINT8 state, UINT16 titleId) {
    // A null page ends the loop before its first step, and the answer is then false.
    for (UINT32 i = 0; page && i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (!control || control->ControlType != type || !control->ConditionScope)
            continue;
        if (UINT8(GetControlConditionState(control)) != state)
            continue;
        // A check counts only once its message was shown; if the box fails, the search goes on
        // with the next control.
        if (!IsError(ShowCheckMessage(titleId, control)))
            return true;
    }
    return false;
}

// The width of a GET or SET: by its varstore type, 8 bytes for any other.
UINTN VarStoreValueWidth(const UINT8* opcode) {
    // The type is byte 6 of the opcode, so one shorter than seven bytes cannot name it and gets
    // the widest size.
    if (IfrLength(opcode) < 7)
        return 8;
    switch (opcode[6]) {
    case kValueUint8:
    case kValueBoolean: return 1;
    case kValueUint16: return 2;
    case kValueUint32: return 4;
    default: return 8;
    }
}

}  // namespace

UINTN GetControlConditionState(const SETUP_CONTROL* control) {
    if (!control)
        return kConditionNormal;
    // Runs before the walk because a READ may store a new question value that a condition then
    // tests. Asking for the state of such a control can therefore change question values and
    // cached variables.
    if (control->Flags & kControlFormMapExpression)
        RunFormMapExpressions(control);
    UINT8 state = kConditionNormal;
    if (control->ConditionScope)
        state = WalkConditionLevels(*control);
    return ApplyAccessLevel(state, control->Flags);
}

// Gives the state for a condition and question that have no control record of their own, through a
// temporary header that borrows the control's handle, page and question id. Form-map expressions
// and the access level play no part here. With a null question, only the condition itself is
// tested.
UINT8 GetExpressionConditionState(const SETUP_CONTROL* control, const VOID* condition, const VOID* question) {
    if (!control || !condition)
        return kConditionNormal;
    SETUP_CONTROL header = {};
    header.HiiHandle = control->HiiHandle;
    header.PageIndex = control->PageIndex;
    header.QuestionId = control->QuestionId;
    header.ConditionScope = reinterpret_cast<UINT64>(condition);
    header.Opcode = reinterpret_cast<UINT64>(question);
    return WalkConditionLevels(header);
}

// True means a message was shown for the first inconsistent-if that holds on this page; later ones
// on the page are not looked at.
BOOLEAN CheckInconsistentIf(UINTN pageIndex) {
    return ShowFirstHoldingCheck(GetSetupPage(pageIndex), kControlInconsistentIf, kConditionInconsistent,
                                 STR_INCONSISTENCY_ERROR);
}

BOOLEAN CheckNoSubmitIf() {
    const UINT32 count = GetPageCount();
    // Goes through all pages in index order, not just the one on display, and stops after one
    // message.
    for (UINT32 p = 0; p < count; p++)
        if (ShowFirstHoldingCheck(GetSetupPage(p), kControlNoSubmitIf, kConditionNoSubmit, STR_SUBMIT_ERROR))
            return true;
    return false;
}

EFI_STATUS FindVariableByVarStoreId(UINT16 varStoreId, const SETUP_CONTROL* control, UINTN* outIndex) {
    if (!control || !outIndex)
        return EFI_INVALID_PARAMETER;
    const UINT32 count = GetVariableCount();
    for (UINT32 i = 0; i < count; i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        // A varstore id is unique only within its form set, so the HII handle has to match too.
        // Entries flagged as question values are passed over. When nothing matches, outIndex is
        // not written.
        if (variable && variable->HiiHandle == control->HiiHandle && UINT16(variable->VarStoreId) == varStoreId &&
            !(variable->Flags & kVariableQuestionValue)) {
            *outIndex = i;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// Runs the opcodes inside the scope of a READ, WRITE or VALUE and returns the value left on top of
// the stack. The result starts as undefined and stays so, with a success status, if the scope is
// absent, leaves nothing on the stack or meets an UNDEFINED opcode.
EFI_STATUS EvaluateFormMapExpression(const VOID* opcode, const SETUP_CONTROL* control, EXPRESSION_VALUE* outResult) {
    if (!opcode || !control || !outResult)
        return EFI_INVALID_PARAMETER;
    *outResult = {};
    outResult->Type = kValueUndefined;
    const auto* p = static_cast<const UINT8*>(opcode);
    const UINT8* end = FindIfrEnd(p);
    if (!IfrOpcodeFits(p, end))
        return EFI_INVALID_PARAMETER;
    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
    // The stack is shared, so values below this depth belong to an evaluation already in progress
    // and must be left in place.
    const UINTN base = GetExpressionStackDepth();
    UINTN depth = (p[1] & 0x80) ? 1 : 0;
    p += IfrLength(p);
    EFI_STATUS status = EFI_SUCCESS;
    bool undefined = false;
    while (depth > 0 && !IsError(status) && !undefined) {
        if (!IfrOpcodeFits(p, end)) {
            status = EFI_COMPROMISED_DATA;
            break;
        }
        const UINT8 op = p[0];
        const UINTN length = IfrLength(p);
        EXPRESSION_VALUE value = {};
        switch (op) {
        case EFI_IFR_UINT8_OP:
        case EFI_IFR_UINT16_OP:
        case EFI_IFR_UINT32_OP:
        case EFI_IFR_UINT64_OP: {
            // Relies on the four constant opcodes being consecutive and in the same order as the
            // value types. For the UINT32 opcode the difference is 2, so the size is 4 bytes and
            // the opcode needs at least 6.
            const UINTN size = UINTN(1) << (op - EFI_IFR_UINT8_OP);
            if (length < 2 + size) {
                status = EFI_INVALID_PARAMETER;
                break;
            }
            value.Type = UINT8(op - EFI_IFR_UINT8_OP);
            MoveBytes(value.Value, p + 2, size);
            status = PushExpressionValue(&value);
            break;
        }
        case EFI_IFR_GET_OP:
        case EFI_IFR_SET_OP: {
            UINTN index = 0;
            if (length < 6 || IsError(status = FindVariableByVarStoreId(UINT16(p[2] | p[3] << 8), control, &index)))
                break;
            const UINT16 offset = UINT16(p[4] | p[5] << 8);
            const UINTN width = VarStoreValueWidth(p);
            if (op == EFI_IFR_GET_OP) {
                // The value was zeroed above, so a read of one or two bytes yields a zero-extended
                // 64-bit number.
                value.Type = kValueUint64;
                status = ReadCachedValue(index, offset, width, value.Value, false);
            } else {
                status = PopExpressionValue(&value);
                // An undefined value is not written, so the variable keeps its contents. In either
                // case the popped value goes back on the stack, where it can serve as the
                // expression's result.
                if (!IsError(status) && value.Type != kValueUndefined)
                    status = WriteCachedValue(index, offset, width, value.Value);
            }
            if (!IsError(status))
                status = PushExpressionValue(&value);
            break;
        }
        case EFI_IFR_MAP_OP: {
            // Pairs of constants, a match and a result, up to the MAP's END.
            status = PopExpressionValue(&value);
            const UINT8* q = p + length;
            bool pushed = false;
            while (!IsError(status) && IfrOpcodeFits(q, end) && q[0] != EFI_IFR_END_OP) {
                const UINT8* result = q + IfrLength(q);
                if (!IfrOpcodeFits(result, end) || result[0] == EFI_IFR_END_OP)
                    break;
                // A constant's data is what follows its two header bytes: a four-byte opcode
                // carries two. Both sides are widened to 64 bits, so constants of different sizes
                // compare by number.
                const UINTN matchSize = IfrLength(q) - 2, resultSize = IfrLength(result) - 2;
                UINT64 match = 0, candidate = 0;
                MoveBytes(&match, q + 2, matchSize < 8 ? matchSize : 8);
                MoveBytes(&candidate, value.Value, 8);
                // The first matching pair wins. With the value 1 and the pairs 0 to 3 and 1 to 7,
                // 7 is pushed. The loop still goes over the remaining pairs to find the END. If no
                // pair matches, nothing is pushed.
                if (!pushed && match == candidate) {
                    EXPRESSION_VALUE mapped = {};
                    mapped.Type = result[0] >= EFI_IFR_UINT8_OP && result[0] <= EFI_IFR_UINT64_OP
                                      ? UINT8(result[0] - EFI_IFR_UINT8_OP)
                                      : kValueUint64;
                    MoveBytes(mapped.Value, result + 2, resultSize < 8 ? resultSize : 8);
                    status = PushExpressionValue(&mapped);
                    pushed = true;
                }
                q = result + IfrLength(result);
            }
            // Leaving the pairs without room for another opcode means the MAP has no END within
            // the range.
            if (!IfrOpcodeFits(q, end))
                status = EFI_COMPROMISED_DATA;
            // The MAP's own END is stepped over with its pairs.
            if (!IsError(status) && (p[1] & 0x80)) {
                p = q + IfrLength(q);
                continue;
            }
            break;
        }
        case EFI_IFR_THIS_OP:
            value.Type = kValueUint64;
            status = GetQuestionValueById(control->QuestionId, control->PageIndex, &value);
            if (!IsError(status))
                status = PushExpressionValue(&value);
            break;
        // Ends the evaluation without an error and leaves the result undefined, which tells the
        // caller to keep the old value.
        case EFI_IFR_UNDEFINED_OP: undefined = true; break;
        case EFI_IFR_END_OP: depth--; break;
        default:
            // An opcode that the operator code does not support is skipped. If it opens a scope,
            // that scope is counted, so its END is not taken for the end of the expression.
            if (ApplyExpressionOperator(op, handle) == EFI_UNSUPPORTED && (p[1] & 0x80))
                depth++;
            break;
        }
        p += length;
    }
    // Only a value above the starting depth was produced here; without this test an outer
    // evaluation's value could be popped as the result.
    if (!IsError(status) && !undefined && GetExpressionStackDepth() > base)
        (void)PopExpressionValue(outResult);
    // Also runs after a failure or an undefined result, so leftover operands do not reach the next
    // expression.
    DropExpressionValues(base);
    return status;
}
