/*
 * Runs IFR expressions on two stacks that share one entry type: gValueStack holds operands and
 * results, gOpcodeStack the scopes that are open. EvaluateAt checks a start opcode, then hands
 * each following opcode to Execute, which pops its operands and pushes one result, until an opcode
 * it does not execute ends the expression. A reference to a rule re-enters EvaluateAt with both
 * frames raised, so the nested run cannot reach its caller's entries. Operands for
 * ApplyExpressionOperator must be pushed beforehand, and a new evaluation empties the current
 * frame of the value stack.
 */
#include "core/ifr_expression.h"

#include "core/package_list_paths.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_expression_state.h"
#include "core/ifr_ranges.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/unicode_collation.h"

namespace ifr_expression {

// Counted in entries, not bytes.
constexpr UINTN kStackStep = 100;

// All zero is a valid empty stack: Top equals Capacity, so the first Push allocates the array.
EXPRESSION_STACK gValueStack = {};

// The stack grows by a fixed step: a full array of 100 entries is replaced by one of 200. `value`
// must not point into the stack's own array, because growth frees that array before the value is
// read. When the allocation fails the stack is left as it was.
EFI_STATUS Push(EXPRESSION_STACK* stack, const EXPRESSION_VALUE* value) {
    if (stack->Top == stack->Capacity) {
        const UINTN capacity = stack->Top + kStackStep;
        auto* grown = static_cast<EXPRESSION_VALUE*>(AllocateZeroedBuffer(capacity * sizeof(EXPRESSION_VALUE)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        if (stack->Entries)
            MoveBytes(grown, stack->Entries, stack->Top * sizeof(EXPRESSION_VALUE));
        FreePoolAndClear(&stack->Entries);
        stack->Entries = grown;
        stack->Capacity = capacity;
    }
    stack->Entries[stack->Top++] = *value;
    return EFI_SUCCESS;
}

EFI_STATUS Pop(EXPRESSION_STACK* stack, EXPRESSION_VALUE* out) {
    // The floor is Frame, not 0: a nested rule that pops too often gets an error here instead of
    // taking an operand of the expression that refers to it.
    if (stack->Top <= stack->Frame)
        return EFI_ACCESS_DENIED;
    *out = stack->Entries[--stack->Top];
    return EFI_SUCCESS;
}

// The value is off the stack and in `out` even when its type is refused, so a caller cannot retry
// with another type.
EFI_STATUS PopTyped(EXPRESSION_VALUE* out, bool (*accept)(UINT8), EFI_STATUS refusal) {
    RETURN_IF_ERROR(Pop(&gValueStack, out));
    return accept(out->Type) ? EFI_SUCCESS : refusal;
}

}  // namespace ifr_expression

using namespace ifr_expression;

namespace {

// Each entry carries one opcode in the first byte of its value, which lets Push and Pop serve both
// stacks.
EXPRESSION_STACK gOpcodeStack = {};
// How many rule references are running inside one another. ExecuteRuleRef raises and lowers it
// around the nested evaluation.
UINTN gRuleDepth = 0;

// Reads a little-endian number byte by byte, so the field needs no alignment: bytes 34 12 give
// 0x1234. `size` is at most 8, and the caller must already have checked that the opcode is long
// enough.
UINT64 Field(const UINT8* opcode, UINTN offset, UINTN size) {
    UINT64 value = 0;
    for (UINTN i = 0; i < size; i++)
        value |= UINT64(opcode[offset + i]) << (8 * i);
    return value;
}

bool IsConditionOpcode(UINT8 op) {
    return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP || op == EFI_IFR_INCONSISTENT_IF_OP ||
           op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP;
}

// Every evaluation step works on the running expression's context.
struct EVALUATION {
    const SETUP_CONTROL* Context;
    EFI_HII_HANDLE Handle;
    const UINT8* End;  // where the IFR range of the expression ends
};

// Declared ahead because ExecuteRuleRef and EvaluateAt call each other through Execute.
EFI_STATUS EvaluateAt(const SETUP_CONTROL* context, const UINT8* start, EXPRESSION_VALUE* outResult,
                      UINTN* outConsumed);

// A question reference by id on the context's page.
EFI_STATUS PushQuestionValue(UINT16 questionId, UINT16 pageIndex) {
    EXPRESSION_VALUE value = MakeValue(kValueUint64, 0);
    // A failed lookup leaves the stack untouched, and its error ends the whole evaluation.
    RETURN_IF_ERROR(GetQuestionValueById(questionId, pageIndex, &value));
    return PushResult(value);
}

// Also serves STRING_REF2, whose string id has the same 16-bit range. A number such as 0x10000 is
// refused, since cutting it to 16 bits would silently name id 0.
EFI_STATUS PopQuestionId(UINT16* outId) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(Pop(&gValueStack, &value));
    if (!IsNumberType(value.Type) || Number(value) > 0xFFFF)
        return EFI_NOT_FOUND;
    *outId = UINT16(Number(value));
    return EFI_SUCCESS;
}

// The right operand was pushed last and so comes off first: 7, then 2, then SUBTRACT gives 5. The
// result is 64 bits wide whatever the operand types, and it wraps: 2 minus 7 gives
// 0xFFFFFFFFFFFFFFFB.
EFI_STATUS ExecuteBinaryNumber(UINT8 op) {
    EXPRESSION_VALUE right, left;
    RETURN_IF_ERROR(PopTyped(&right, AcceptScalar, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&left, AcceptScalar, EFI_INVALID_PARAMETER));
    const UINT64 a = Number(left), b = Number(right);
    UINT64 result = 0;
    switch (op) {
    case EFI_IFR_BITWISE_AND_OP: result = a & b; break;
    case EFI_IFR_BITWISE_OR_OP: result = a | b; break;
    // A shift by 64 or more is undefined in C++, so the count is taken modulo 64: 65 shifts by 1
    // and 64 leaves the value as it is.
    case EFI_IFR_SHIFT_LEFT_OP: result = a << (b & 63); break;
    case EFI_IFR_SHIFT_RIGHT_OP: result = a >> (b & 63); break;
    case EFI_IFR_ADD_OP: result = a + b; break;
    case EFI_IFR_SUBTRACT_OP: result = a - b; break;
    case EFI_IFR_MULTIPLY_OP: result = a * b; break;
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
        // Nothing is defined for a zero divisor: the result is UNDEFINED, which no
        // comparison accepts, so the condition counts as false.
        if (b == 0)
            return PushResult(MakeValue(kValueUndefined, 0));
        result = op == EFI_IFR_DIVIDE_OP ? a / b : a % b;
        break;
    default: return EFI_UNSUPPORTED;
    }
    return PushResult(MakeValue(kValueUint64, result));
}

EFI_STATUS ExecuteComparison(UINT8 op, EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE right, left;
    RETURN_IF_ERROR(PopTyped(&right, AcceptComparable, EFI_INVALID_PARAMETER));
    // The left type is not checked here: CompareExpressionValues refuses types that do not compare
    // and a string paired with a number.
    RETURN_IF_ERROR(Pop(&gValueStack, &left));
    INTN order = 0;
    RETURN_IF_ERROR(CompareExpressionValues(&left, &right, handle, &order));
    bool truth = false;
    switch (op) {
    case EFI_IFR_EQUAL_OP: truth = order == 0; break;
    case EFI_IFR_NOT_EQUAL_OP: truth = order != 0; break;
    case EFI_IFR_GREATER_THAN_OP: truth = order > 0; break;
    case EFI_IFR_GREATER_EQUAL_OP: truth = order >= 0; break;
    case EFI_IFR_LESS_THAN_OP: truth = order < 0; break;
    // This is LESS_EQUAL, the one comparison left of the six that ApplyExpressionOperator sends
    // here.
    default: truth = order <= 0; break;
    }
    return PushResult(MakeBoolean(truth));
}

// Finds the page in steps, from the most specific operand to the least: the form set GUID, then
// the device path, then the page of the running context. A GUID that matches no page falls through
// to the device path rather than failing.
EFI_STATUS ExecuteQuestionRef3(const UINT8* opcode, const EVALUATION& evaluation, bool* outStop) {
    UINT16 questionId = 0;
    RETURN_IF_ERROR(PopQuestionId(&questionId));
    const UINTN length = IfrLength(opcode);
    // The GUID fills bytes 4 to 19, after the two header bytes and the two-byte path id, hence the
    // length of 20.
    if (length >= 20) {
        EFI_GUID guid;
        MoveBytes(&guid, opcode + 4, sizeof(guid));
        const EFI_GUID zero = {};
        UINT16 page = 0;
        if (!(guid == zero) && !IsError(FindPageByFormSetGuid(&guid, &page)))
            return PushQuestionValue(questionId, page);
    }
    if (length >= 4) {
        const UINT16 pathId = UINT16(Field(opcode, 2, 2));
        if (pathId != 0) {
            UINT16 page = 0;
            const UINTN matches = CountTopLevelPagesWithDevicePath(evaluation.Handle, pathId, &page);
            // Several pages match, so the reference is ambiguous. Stopping makes EvaluateAt return
            // success with type OTHER and 0 bytes consumed, rather than read the question from an
            // arbitrary page.
            if (matches > 1) {
                *outStop = true;
                return EFI_SUCCESS;
            }
            if (matches == 1)
                return PushQuestionValue(questionId, page);
        }
    }
    return PushQuestionValue(questionId, evaluation.Context->PageIndex);
}

// Looks for the rule among the controls of the context's page, where a rule control keeps its rule
// id in QuestionId. A missing rule, one nested too deep or one that fails yields UNDEFINED, so the
// referring expression goes on with a value in place of an error.
EFI_STATUS ExecuteRuleRef(UINT8 ruleId, const EVALUATION& evaluation) {
    // Counting starts at 0, so eight rules can run inside one another and the ninth reference is
    // answered without evaluation.
    if (gRuleDepth >= kRuleNestingLimit)
        return PushResult(MakeValue(kValueUndefined, 0));
    const SETUP_PAGE* page = GetSetupPage(evaluation.Context->PageIndex);
    const SETUP_CONTROL* rule = nullptr;
    for (UINT32 i = 0; page && i < page->ControlCount && !rule; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (control && control->ControlType == kControlRule && control->QuestionId == ruleId)
            rule = control;
    }
    if (!rule || !rule->Opcode)
        return PushResult(MakeValue(kValueUndefined, 0));
    // The rule runs above the entries of the expression that refers to it.
    const UINTN valueFrame = gValueStack.Frame, opcodeFrame = gOpcodeStack.Frame;
    const UINTN valueTop = gValueStack.Top, opcodeTop = gOpcodeStack.Top;
    // EvaluateAt begins by cutting the value stack back to Frame. With three operands waiting,
    // Frame becomes 3 and they survive; without the raise they would be lost.
    gValueStack.Frame = valueTop;
    gOpcodeStack.Frame = opcodeTop;
    gRuleDepth++;
    EXPRESSION_VALUE result = MakeValue(kValueOther, 0);
    UINTN consumed = 0;
    // The rule runs with the header of the control that refers to it, so page-relative references
    // inside the rule resolve on that control's page.
    SETUP_CONTROL context = *evaluation.Context;
    const EFI_STATUS status = EvaluateAt(&context, reinterpret_cast<const UINT8*>(rule->Opcode), &result, &consumed);
    gRuleDepth--;
    // Tops and frames are put back before the result is pushed, whether or not the rule succeeded,
    // so the result lands directly above the caller's operands.
    gValueStack.Top = valueTop;
    gOpcodeStack.Top = opcodeTop;
    gValueStack.Frame = valueFrame;
    gOpcodeStack.Frame = opcodeFrame;
    if (IsError(status))
        result = MakeValue(kValueUndefined, 0);
    return PushResult(result);
}

// Two ranges are needed because BITWISE_NOT lies between BITWISE_OR and SHIFT_LEFT and is executed
// separately. An opcode accepted here must have a case in ApplyExpressionOperator, or the
// evaluation fails with EFI_UNSUPPORTED.
bool IsSharedOperator(UINT8 op) {
    return (op >= EFI_IFR_EQUAL_OP && op <= EFI_IFR_BITWISE_OR_OP) || (op >= EFI_IFR_SHIFT_LEFT_OP && op <= EFI_IFR_MODULO_OP) ||
           op == EFI_IFR_CONDITIONAL_OP;
}

// The shortest length each executed opcode must have for its fields.
UINTN MinimumLength(UINT8 op) {
    // Each length is the two header bytes plus the fixed fields: EQ_ID_VAL has two 16-bit fields,
    // so 2 + 2 + 2 = 6, and UINT64 needs 2 + 8 = 10.
    switch (op) {
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
    case EFI_IFR_UINT32_OP: return 6;
    case EFI_IFR_RULE_REF_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_TO_STRING_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_SPAN_OP: return 3;
    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_STRING_REF1_OP: return 4;
    case EFI_IFR_UINT64_OP: return 10;
    // QUESTION_REF3 falls in here although it can carry more: its operands are optional, and
    // ExecuteQuestionRef3 tests the length before reading each one.
    default: return 2;
    }
}

// Executes one opcode. `outKnown` is false for an opcode the evaluator does not execute (END
// among them); `outStop` ends the evaluation with the result OTHER.
EFI_STATUS Execute(const UINT8* p, const EVALUATION& evaluation, bool* outKnown, bool* outStop) {
    const UINT8 op = p[0];
    const UINTN length = IfrLength(p);
    EFI_HII_HANDLE handle = evaluation.Handle;
    const UINT16 page = evaluation.Context->PageIndex;
    *outKnown = true;
    // Must come before the switch, because the cases read their fixed fields without checking
    // again.
    if (length < MinimumLength(op))
        return EFI_INVALID_PARAMETER;
    switch (op) {
    case EFI_IFR_EQ_ID_VAL_OP: {
        EXPRESSION_VALUE value = MakeValue(kValueUint64, 0);
        RETURN_IF_ERROR(GetQuestionValueById(UINT16(Field(p, 2, 2)), page, &value));
        return PushResult(MakeBoolean(Number(value) == Field(p, 4, 2)));
    }
    case EFI_IFR_EQ_ID_ID_OP: {
        EXPRESSION_VALUE left = MakeValue(kValueUint64, 0), right = MakeValue(kValueUint64, 0);
        RETURN_IF_ERROR(GetQuestionValueById(UINT16(Field(p, 2, 2)), page, &left));
        RETURN_IF_ERROR(GetQuestionValueById(UINT16(Field(p, 4, 2)), page, &right));
        return PushResult(MakeBoolean(Number(left) == Number(right)));
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
        EXPRESSION_VALUE value = MakeValue(kValueUint64, 0);
        RETURN_IF_ERROR(GetQuestionValueById(UINT16(Field(p, 2, 2)), page, &value));
        const UINTN count = UINTN(Field(p, 4, 2));
        // With a length of 10 two values fit, even if the count field says 5. The minimum length
        // of 6 keeps the subtraction from wrapping.
        const UINTN listed = (length - 6) / 2;  // the list stops where the opcode does
        bool found = false;
        for (UINTN i = 0; i < count && i < listed && !found; i++)
            found = UINT16(Number(value)) == Field(p, 6 + 2 * i, 2);
        return PushResult(MakeBoolean(found));
    }
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP: {
        EXPRESSION_VALUE right, left;
        RETURN_IF_ERROR(PopTyped(&right, AcceptBoolean, EFI_INVALID_PARAMETER));
        RETURN_IF_ERROR(PopTyped(&left, AcceptBoolean, EFI_INVALID_PARAMETER));
        // Both operands are already popped, so there is no short circuit: a bad type on either
        // side fails the opcode even when the other side would decide the result.
        const bool a = left.Value[0] != 0, b = right.Value[0] != 0;
        return PushResult(MakeBoolean(op == EFI_IFR_AND_OP ? (a && b) : (a || b)));
    }
    case EFI_IFR_NOT_OP: {
        EXPRESSION_VALUE value;
        RETURN_IF_ERROR(PopTyped(&value, AcceptBoolean, EFI_INVALID_PARAMETER));
        return PushResult(MakeBoolean(value.Value[0] == 0));
    }
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP: return ExecuteCase(op, handle);
    case EFI_IFR_VERSION_OP: return PushResult(MakeValue(kValueUint16, 0x0231));
    case EFI_IFR_MATCH_OP: return ExecuteMatch(handle);
    case EFI_IFR_BITWISE_NOT_OP: {
        EXPRESSION_VALUE value;
        RETURN_IF_ERROR(PopTyped(&value, AcceptScalar, EFI_INVALID_PARAMETER));
        // The complement covers all 64 bits, also for a narrow operand: a UINT8 of 1 becomes
        // 0xFFFFFFFFFFFFFFFE.
        return PushResult(MakeValue(kValueUint64, ~Number(value)));
    }
    case EFI_IFR_RULE_REF_OP: return ExecuteRuleRef(p[2], evaluation);
    case EFI_IFR_QUESTION_REF1_OP: return PushQuestionValue(UINT16(Field(p, 2, 2)), page);
    case EFI_IFR_QUESTION_REF2_OP: {
        UINT16 questionId = 0;
        RETURN_IF_ERROR(PopQuestionId(&questionId));
        return PushQuestionValue(questionId, page);
    }
    case EFI_IFR_UINT8_OP: return PushResult(MakeValue(kValueUint8, Field(p, 2, 1)));
    case EFI_IFR_UINT16_OP: return PushResult(MakeValue(kValueUint16, Field(p, 2, 2)));
    case EFI_IFR_UINT32_OP: return PushResult(MakeValue(kValueUint32, Field(p, 2, 4)));
    case EFI_IFR_UINT64_OP: return PushResult(MakeValue(kValueUint64, Field(p, 2, 8)));
    case EFI_IFR_TRUE_OP: return PushResult(MakeBoolean(true));
    case EFI_IFR_FALSE_OP: return PushResult(MakeBoolean(false));
    case EFI_IFR_TO_UINT_OP: return ExecuteToUint(handle);
    case EFI_IFR_TO_STRING_OP: return ExecuteToString(p[2], handle);
    case EFI_IFR_TO_BOOLEAN_OP: return ExecuteToBoolean(handle);
    case EFI_IFR_MID_OP: return ExecuteMid(handle);
    case EFI_IFR_FIND_OP: return ExecuteFind(p[2], handle);
    case EFI_IFR_TOKEN_OP: return ExecuteToken(handle);
    case EFI_IFR_STRING_REF1_OP: return PushResult(MakeString(UINT16(Field(p, 2, 2))));
    case EFI_IFR_STRING_REF2_OP: {
        UINT16 id = 0;
        RETURN_IF_ERROR(PopQuestionId(&id));
        const bool exists = id && GetHiiString(handle, id);
        if (exists)
            return PushResult(MakeString(id));
        // An id of 0 or one without a string is no error: a new string is added for it, so a
        // following string operator still finds a value of type STRING.
        EXPRESSION_VALUE empty;
        RETURN_IF_ERROR(NewString(handle, u"", &empty));
        return PushResult(empty);
    }
    case EFI_IFR_QUESTION_REF3_OP: return ExecuteQuestionRef3(p, evaluation, outStop);
    case EFI_IFR_ZERO_OP: return PushResult(MakeValue(kValueUint8, 0));
    case EFI_IFR_ONE_OP: return PushResult(MakeValue(kValueUint8, 1));
    case EFI_IFR_ONES_OP: return PushResult(MakeValue(kValueUint64, ~UINT64(0)));
    case EFI_IFR_UNDEFINED_OP: return PushResult(MakeValue(kValueOther, 0));
    case EFI_IFR_LENGTH_OP: {
        EXPRESSION_VALUE value;
        RETURN_IF_ERROR(PopTyped(&value, AcceptString, EFI_INVALID_PARAMETER));
        CHAR16* text = FetchText(value, handle);
        if (!text)
            return EFI_INVALID_PARAMETER;
        const UINT64 length = StringLength(text);
        // FetchText hands over a pool copy, so it is released before the push, which can itself
        // fail.
        FreePoolAndClear(&text);
        return PushResult(MakeValue(kValueUint64, length));
    }
    case EFI_IFR_DUP_OP: {
        EXPRESSION_VALUE value;
        // Popping first makes an empty frame fail, and the local copy stays valid if one of the
        // two pushes replaces the stack's array.
        RETURN_IF_ERROR(Pop(&gValueStack, &value));
        RETURN_IF_ERROR(PushResult(value));
        return PushResult(value);
    }
    case EFI_IFR_THIS_OP: {
        EXPRESSION_VALUE value = MakeValue(kValueUint64, 0);
        if (IsCheckControl(evaluation.Context) && !evaluation.Context->Opcode) {
            // The check condition of a question: THIS is that question.
            const SETUP_CONTROL* owner = FindCheckOwner(evaluation.Context);
            if (!owner)
                return EFI_NOT_FOUND;
            // A STRING question needs its own reader; other owners, and an owner without an
            // opcode, go through the plain value reader.
            if (owner->Opcode && IfrOpcode(reinterpret_cast<const VOID*>(owner->Opcode)) == EFI_IFR_STRING_OP)
                RETURN_IF_ERROR(ReadStringQuestion(owner, &value));
            else
                RETURN_IF_ERROR(ReadQuestionValue(owner, &value));
            return PushResult(value);
        }
        // For any other control THIS is the question named in the context's own header.
        return PushQuestionValue(evaluation.Context->QuestionId, page);
    }
    case EFI_IFR_SPAN_OP: return ExecuteSpan(p[2], handle);
    case EFI_IFR_CATENATE_OP: return ExecuteCatenate(handle);
    default:
        // The comparisons, the arithmetic and CONDITIONAL, which the form-map evaluator
        // shares; anything else is not executed.
        if (IsSharedOperator(op))
            return ApplyExpressionOperator(op, handle);
        *outKnown = false;
        // Not an error: EvaluateAt takes an unknown opcode as the end of the expression.
        return EFI_SUCCESS;
    }
}

bool IsStartOpcode(UINT8 op) { return IsConditionOpcode(op) || op == EFI_IFR_VALUE_OP || op == EFI_IFR_RULE_OP; }

// Leaves the value stack at Frame and the opcode stack at its old height whatever the outcome,
// apart from growth of the arrays. The result is popped into `outResult`, and it stays OTHER when
// the evaluation fails or stops early.
EFI_STATUS EvaluateAt(const SETUP_CONTROL* context, const UINT8* start, EXPRESSION_VALUE* outResult,
                      UINTN* outConsumed) {
    *outResult = MakeValue(kValueOther, 0);
    *outConsumed = 0;
    // Clears what an earlier run left in this frame. Values pushed through PushExpressionValue in
    // the same frame are discarded too.
    gValueStack.Top = gValueStack.Frame;
    const UINT8* end = FindIfrEnd(start);
    if (!IfrOpcodeFits(start, end))
        return EFI_INVALID_PARAMETER;
    if (!IsStartOpcode(start[0]))
        return EFI_SUCCESS;
    // A RULE's expression starts after its rule-id byte.
    if (start[0] == EFI_IFR_RULE_OP && IfrLength(start) < 3)
        return EFI_INVALID_PARAMETER;
    EVALUATION evaluation = {context, reinterpret_cast<EFI_HII_HANDLE>(context->HiiHandle), end};
    // The IFR walk keeps its open scopes on the same stack: this evaluation leaves them as
    // it found them.
    const UINTN opcodeBase = gOpcodeStack.Top;
    // The entry stands for this expression's own scope. It is popped when the expression ends
    // normally, so finding it still there after the loop means the run broke off.
    RETURN_IF_ERROR(PushScopeOpcode(start[0]));
    // Published for the time of this evaluation and cleared on the common path after the loop,
    // which is why no return may be added inside the loop.
    if (start[0] == EFI_IFR_INCONSISTENT_IF_OP || start[0] == EFI_IFR_NO_SUBMIT_IF_OP)
        gCurrentCheckCondition = start;
    const UINT8* p = start + IfrLength(start);
    EFI_STATUS status = EFI_SUCCESS;
    for (;;) {
        // Every opcode of the expression must lie whole inside the package: a length of 0
        // or one running past its end ends the evaluation.
        if (!IfrOpcodeFits(p, end)) {
            status = EFI_COMPROMISED_DATA;
            break;
        }
        bool known = false, stop = false;
        status = Execute(p, evaluation, &known, &stop);
        if (IsError(status) || stop)
            break;
        if (!known) {
            UINT8 opcode;
            (void)PopScopeOpcode(&opcode);
            // The END belongs to the expression and is counted as consumed. Any other opcode is
            // left for the caller: a 2-byte SUPPRESS_IF and a 2-byte TRUE followed by a statement
            // consume 4 bytes.
            if (p[0] == EFI_IFR_END_OP)
                p += IfrLength(p);
            break;
        }
        p += IfrLength(p);
    }
    // Read before the next line cuts the stack back, since that erases the difference.
    const bool stopped = gOpcodeStack.Top > opcodeBase;
    gOpcodeStack.Top = opcodeBase;
    if (start[0] == EFI_IFR_INCONSISTENT_IF_OP || start[0] == EFI_IFR_NO_SUBMIT_IF_OP)
        gCurrentCheckCondition = nullptr;
    // An error also leaves the scope entry behind, so it has to be tested before `stopped`, which
    // would turn it into success.
    if (IsError(status)) {
        gValueStack.Top = gValueStack.Frame;
        return status;
    }
    if (stopped) {  // the result stays OTHER
        gValueStack.Top = gValueStack.Frame;
        return EFI_SUCCESS;
    }
    *outConsumed = UINTN(p - start);
    // A well-formed expression leaves exactly one value. ZERO, ONE, END leaves two and is refused,
    // while an expression without any opcode reports the same status as popping an empty stack.
    const UINTN values = gValueStack.Top - gValueStack.Frame;
    if (values == 0)
        return EFI_ACCESS_DENIED;
    if (values > 1) {
        gValueStack.Top = gValueStack.Frame;
        return EFI_INVALID_PARAMETER;
    }
    *outResult = gValueStack.Entries[--gValueStack.Top];
    return EFI_SUCCESS;
}

}  // namespace

// Takes its operands from the current frame and leaves the result there. After a failure the
// operands already popped are gone and no result takes their place.
EFI_STATUS ApplyExpressionOperator(UINT8 opcode, EFI_HII_HANDLE handle) {
    switch (opcode) {
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: return ExecuteComparison(opcode, handle);
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: return ExecuteBinaryNumber(opcode);
    case EFI_IFR_CONDITIONAL_OP: {
        // Popped in reverse of the push order, condition first: TRUE, 5, 9 yields 5 and FALSE, 5,
        // 9 yields 9. The two candidates may have any type; the condition must be a boolean.
        EXPRESSION_VALUE right, middle, condition;
        RETURN_IF_ERROR(Pop(&gValueStack, &right));
        RETURN_IF_ERROR(Pop(&gValueStack, &middle));
        RETURN_IF_ERROR(PopTyped(&condition, AcceptBoolean, EFI_INVALID_PARAMETER));
        return PushResult(condition.Value[0] ? middle : right);
    }
    default: return EFI_UNSUPPORTED;
    }
}

UINTN GetExpressionStackDepth() { return gValueStack.Top - gValueStack.Frame; }

// A depth at or above the current one changes nothing, so the call cannot expose stale entries.
// With five values, depth 2 keeps the lowest two.
VOID DropExpressionValues(UINTN depth) {
    if (gValueStack.Frame + depth < gValueStack.Top)
        gValueStack.Top = gValueStack.Frame + depth;
}

EFI_STATUS PushExpressionValue(const EXPRESSION_VALUE* value) {
    if (!value)
        return EFI_INVALID_PARAMETER;
    return Push(&gValueStack, value);
}

EFI_STATUS PopExpressionValue(EXPRESSION_VALUE* outValue) {
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    return Pop(&gValueStack, outValue);
}

EFI_STATUS PushScopeOpcode(UINT8 opcode) {
    EXPRESSION_VALUE entry = {};
    entry.Value[0] = opcode;
    return Push(&gOpcodeStack, &entry);
}

// A null `outOpcode` just discards the entry.
EFI_STATUS PopScopeOpcode(UINT8* outOpcode) {
    EXPRESSION_VALUE entry;
    RETURN_IF_ERROR(Pop(&gOpcodeStack, &entry));
    if (outOpcode)
        *outOpcode = entry.Value[0];
    return EFI_SUCCESS;
}

// The start opcode is found through ConditionScope, unlike a rule, which ExecuteRuleRef starts
// from its Opcode.
EFI_STATUS EvaluateExpression(const SETUP_CONTROL* context, EXPRESSION_VALUE* outResult, UINTN* outConsumed) {
    if (!context || !outResult || !outConsumed)
        return EFI_INVALID_PARAMETER;
    return EvaluateAt(context, reinterpret_cast<const UINT8*>(context->ConditionScope), outResult, outConsumed);
}

EFI_STATUS CompareExpressionValues(const EXPRESSION_VALUE* left, const EXPRESSION_VALUE* right,
                                   EFI_HII_HANDLE handle, INTN* outOrder) {
    if (!left || !right || !outOrder || left->Type > kValueString || right->Type > kValueString)
        return EFI_INVALID_PARAMETER;
    const bool leftString = left->Type == kValueString, rightString = right->Type == kValueString;
    if (leftString != rightString)
        return EFI_INVALID_PARAMETER;
    if (!leftString) {
        // Unsigned: ONES is the largest number, never below 0.
        const UINT64 a = Number(*left), b = Number(*right);
        *outOrder = a > b ? 1 : a < b ? -1 : 0;
        return EFI_SUCCESS;
    }
    const UINT16 leftId = StringIdOf(*left), rightId = StringIdOf(*right);
    // Has to precede the equal-id shortcut, or two values with id 0 would compare as equal.
    if (leftId == 0 || rightId == 0)
        return EFI_INVALID_PARAMETER;
    // Equal ids need no text, so the result is 0 without loading either string.
    if (leftId == rightId) {
        *outOrder = 0;
        return EFI_SUCCESS;
    }
    PoolPtr<CHAR16> leftText = GetHiiString(handle, leftId);
    PoolPtr<CHAR16> rightText = GetHiiString(handle, rightId);
    if (!leftText || !rightText)
        return EFI_INVALID_PARAMETER;
    const CHAR16* a = leftText.Get();
    const CHAR16* b = rightText.Get();
    UINTN i = 0;
    // Testing one side for the terminator is enough, because equal characters end together. The
    // order is the difference of the first unequal code units: "AB" against "ABC" gives 0 - 67 =
    // -67. Case counts.
    while (a[i] && a[i] == b[i])
        i++;
    *outOrder = INTN(a[i]) - INTN(b[i]);
    return EFI_SUCCESS;
}

// Measures without evaluating. A 2-byte condition, a 6-byte EQ_ID_VAL that opens a scope, a 2-byte
// TRUE and a 2-byte END give 12; if EQ_ID_VAL opens no scope, the walk stops after it with 8.
UINTN GetConditionScopeLength(const VOID* opcode) {
    const auto* p = static_cast<const UINT8*>(opcode);
    const UINT8* end = FindIfrEnd(p);
    if (!IfrOpcodeFits(p, end) || !IsConditionOpcode(p[0]))
        return 0;
    const UINT8* q = p + IfrLength(p);
    INTN depth = 0;
    do {
        if (!IfrOpcodeFits(q, end))
            return 0;
        // Bit 0x80 of the second byte marks an opcode that opens a scope, and END closes the
        // innermost one. The body runs once before the depth is tested, so an opcode without a
        // scope is counted too.
        if (q[0] == EFI_IFR_END_OP)
            depth--;
        else if (q[1] & 0x80)
            depth++;
        q += IfrLength(q);
    } while (depth > 0);
    return UINTN(q - p);
}

// Must not run during an evaluation: it frees the arrays and zeroes the frames that a running rule
// would restore. The arrays are freed before the structures are cleared, as clearing drops the
// pointers.
VOID ResetExpressionEvaluator() {
    FreePoolAndClear(&gValueStack.Entries);
    FreePoolAndClear(&gOpcodeStack.Entries);
    gValueStack = {};
    gOpcodeStack = {};
    gRuleDepth = 0;
    ResetStringOperators();
    gCurrentCheckCondition = nullptr;
}

