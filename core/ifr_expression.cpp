#include "core/ifr_expression.h"

#include "core/core_helpers.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/unicode_collation.h"

const UINT8* gCurrentCheckCondition = nullptr;

namespace {

constexpr UINTN kStackStep = 100;

// A pool array with its base, top and end, as entry indexes. `Frame` is where the running
// evaluation's part starts: a nested rule works above its caller's entries.
struct EXPRESSION_STACK {
    EXPRESSION_VALUE* Entries;
    UINTN Top;
    UINTN Capacity;
    UINTN Frame;
};

EXPRESSION_STACK gValueStack = {};
EXPRESSION_STACK gOpcodeStack = {};
UINTN gRuleDepth = 0;
EFI_UNICODE_COLLATION_PROTOCOL* gCollation = nullptr;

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
    if (stack->Top <= stack->Frame)
        return EFI_ACCESS_DENIED;
    *out = stack->Entries[--stack->Top];
    return EFI_SUCCESS;
}

UINT64 Number(const EXPRESSION_VALUE& value) {
    UINT64 number;
    MoveBytes(&number, value.Value, 8);
    return number;
}

EXPRESSION_VALUE MakeValue(UINT8 type, UINT64 number) {
    EXPRESSION_VALUE value = {};
    value.Type = type;
    MoveBytes(value.Value, &number, 8);
    return value;
}

EXPRESSION_VALUE MakeBoolean(bool truth) { return MakeValue(kValueBoolean, truth ? 1 : 0); }
EXPRESSION_VALUE MakeString(UINT16 id) { return MakeValue(kValueString, id); }
UINT16 StringIdOf(const EXPRESSION_VALUE& value) { return UINT16(value.Value[0] | value.Value[1] << 8); }

bool IsNumberType(UINT8 type) { return type <= kValueUint64; }
bool IsScalarType(UINT8 type) { return type <= kValueDate; }

// A little-endian field of `size` bytes at `offset`; the caller checked the opcode's length.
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

bool IsCheckControl(const SETUP_CONTROL* control) {
    return control->ControlType == kControlInconsistentIf || control->ControlType == kControlNoSubmitIf;
}

// Whether a control answers for its question id in a lookup: a check control only for the
// check condition being evaluated, a rule never (its id field holds the rule id).
bool AnswersForQuestion(const SETUP_CONTROL* control, UINT16 questionId) {
    if (control->QuestionId != questionId || control->ControlType == kControlRule)
        return false;
    if (IsCheckControl(control))
        return gCurrentCheckCondition && control->ConditionScope == reinterpret_cast<UINT64>(gCurrentCheckCondition);
    return true;
}

SETUP_CONTROL* FindOnPage(const SETUP_PAGE* page, UINT16 questionId) {
    for (UINT32 i = 0; page && i < page->ControlCount; i++) {
        SETUP_CONTROL* control = GetPageControl(page, i);
        if (control && AnswersForQuestion(control, questionId))
            return control;
    }
    return nullptr;
}

// The question a check control belongs to: the nearest control before it on its page that
// is not a check control.
const SETUP_CONTROL* FindCheckOwner(const SETUP_CONTROL* check) {
    const SETUP_PAGE* page = GetSetupPage(check->PageIndex);
    const SETUP_CONTROL* owner = nullptr;
    for (UINT32 i = 0; page && i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (control == check)
            return owner;
        if (control && !IsCheckControl(control))
            owner = control;
    }
    return nullptr;
}

// True when the condition of a check control holds a THIS opcode.
bool ConditionHoldsThis(const SETUP_CONTROL* check) {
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
    if (width == 0)
        width = control->ValueWidth;
    return width;
}

// The whole text of a STRING question as a new string of the form set; EFI_NOT_STARTED for an
// empty text.
EFI_STATUS ReadStringQuestion(const SETUP_CONTROL* control, EXPRESSION_VALUE* value) {
    const UINTN width = ControlReadWidth(control);
    if (width < 2)
        return EFI_NOT_STARTED;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(width + 2));
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, text, false);
    if (!IsError(status) && text[0] == 0)
        status = EFI_NOT_STARTED;
    if (!IsError(status)) {
        const UINT16 id = SetStringInAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), 0, text);
        status = id == 0 ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
        if (!IsError(status))
            *value = MakeString(id);
    }
    FreePoolAndClear(&text);
    return status;
}

EFI_STATUS ReadQuestionValue(const SETUP_CONTROL* control, EXPRESSION_VALUE* value) {
    UINTN width = ControlReadWidth(control);
    if (width > 8)
        width = 8;
    UINT64 number = 0;
    if (width)
        RETURN_IF_ERROR(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, &number, false));
    MoveBytes(value->Value, &number, 8);
    return EFI_SUCCESS;
}

// The value a check control stands for: that of the question it belongs to.
EFI_STATUS ReadCheckOwnerValue(const SETUP_CONTROL* check, EXPRESSION_VALUE* value, UINTN nesting);

EFI_STATUS ReadControlValue(const SETUP_CONTROL* control, EXPRESSION_VALUE* value, UINTN nesting) {
    if (IsCheckControl(control) && !control->Opcode)
        return ReadCheckOwnerValue(control, value, nesting);
    return ReadQuestionValue(control, value);
}

EFI_STATUS ReadCheckOwnerValue(const SETUP_CONTROL* check, EXPRESSION_VALUE* value, UINTN nesting) {
    if (!ConditionHoldsThis(check))
        return EFI_UNSUPPORTED;
    const SETUP_CONTROL* owner = FindCheckOwner(check);
    if (!owner || nesting > 0)
        return EFI_NOT_FOUND;
    if (owner->Opcode && IfrOpcode(reinterpret_cast<const VOID*>(owner->Opcode)) == EFI_IFR_STRING_OP)
        return ReadStringQuestion(owner, value);
    const SETUP_CONTROL* question = FindQuestionControl(owner->QuestionId, owner->PageIndex);
    return ReadControlValue(question ? question : owner, value, nesting + 1);
}

EFI_STATUS LocateCollation() {
    if (gCollation)
        return EFI_SUCCESS;
    return LocateUnicodeCollation(reinterpret_cast<VOID**>(&gCollation));
}

// The text of a STRING value, a new pool string; null when the string is missing.
CHAR16* FetchText(const EXPRESSION_VALUE& value, EFI_HII_HANDLE handle) {
    const UINT16 id = StringIdOf(value);
    if (id == 0)
        return nullptr;
    return GetHiiString(handle, id);
}

// Adds a new string in every language; the id, or EFI_OUT_OF_RESOURCES.
EFI_STATUS NewString(EFI_HII_HANDLE handle, const CHAR16* text, EXPRESSION_VALUE* out) {
    const UINT16 id = SetStringInAllLanguages(handle, 0, text);
    if (id == 0)
        return EFI_OUT_OF_RESOURCES;
    *out = MakeString(id);
    return EFI_SUCCESS;
}

VOID UpperCaseAscii(CHAR16* text) {
    for (; *text; text++)
        if (*text >= u'a' && *text <= u'z')
            *text = CHAR16(*text - u'a' + u'A');
}

// The position of `pattern` in `text` at or after `start`, or -1 (all ones).
UINT64 FindFrom(const CHAR16* text, const CHAR16* pattern, UINT64 start) {
    const UINTN length = StringLength(text);
    if (start >= length)
        return ~UINT64(0);
    const CHAR16* found = FindUnicodeSubstring(text + start, pattern);
    return found ? UINT64(found - text) : ~UINT64(0);
}

// Every evaluation step works on the running expression's context.
struct EVALUATION {
    const SETUP_CONTROL* Context;
    EFI_HII_HANDLE Handle;
    const UINT8* End;  // where the IFR range of the expression ends
};

EFI_STATUS EvaluateAt(const SETUP_CONTROL* context, const UINT8* start, EXPRESSION_VALUE* outResult,
                      UINTN* outConsumed);

EFI_STATUS PopTyped(EXPRESSION_VALUE* out, bool (*accept)(UINT8), EFI_STATUS refusal) {
    RETURN_IF_ERROR(Pop(&gValueStack, out));
    return accept(out->Type) ? EFI_SUCCESS : refusal;
}

bool AcceptBoolean(UINT8 type) { return type == kValueBoolean; }
bool AcceptString(UINT8 type) { return type == kValueString; }
bool AcceptNumber(UINT8 type) { return IsNumberType(type); }
bool AcceptScalar(UINT8 type) { return IsScalarType(type); }
bool AcceptComparable(UINT8 type) { return type <= kValueBoolean || type == kValueString; }

EFI_STATUS PushResult(const EXPRESSION_VALUE& value) { return Push(&gValueStack, &value); }

// A question reference by id on the context's page.
EFI_STATUS PushQuestionValue(UINT16 questionId, UINT16 pageIndex) {
    EXPRESSION_VALUE value = MakeValue(kValueUint64, 0);
    RETURN_IF_ERROR(GetQuestionValueById(questionId, pageIndex, &value));
    return PushResult(value);
}

EFI_STATUS PopQuestionId(UINT16* outId) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(Pop(&gValueStack, &value));
    if (!IsNumberType(value.Type) || Number(value) > 0xFFFF)
        return EFI_NOT_FOUND;
    *outId = UINT16(Number(value));
    return EFI_SUCCESS;
}

EFI_STATUS ExecuteBinaryNumber(UINT8 op) {
    EXPRESSION_VALUE right, left;
    RETURN_IF_ERROR(PopTyped(&right, AcceptScalar, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&left, AcceptScalar, EFI_INVALID_PARAMETER));
    const UINT64 a = Number(left), b = Number(right);
    UINT64 result = 0;
    switch (op) {
    case EFI_IFR_BITWISE_AND_OP: result = a & b; break;
    case EFI_IFR_BITWISE_OR_OP: result = a | b; break;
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
    default: truth = order <= 0; break;
    }
    return PushResult(MakeBoolean(truth));
}

EFI_STATUS ExecuteCase(UINT8 op, EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(PopTyped(&value, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(LocateCollation());
    CHAR16* text = FetchText(value, handle);
    if (!text)
        return EFI_NOT_FOUND;
    if (op == EFI_IFR_TO_LOWER_OP)
        gCollation->StrLwr(gCollation, text);
    else
        gCollation->StrUpr(gCollation, text);
    const EFI_STATUS status = NewString(handle, text, &value);
    FreePoolAndClear(&text);
    RETURN_IF_ERROR(status);
    return PushResult(value);
}

EFI_STATUS ExecuteMatch(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE string, pattern;
    RETURN_IF_ERROR(PopTyped(&string, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(PopTyped(&pattern, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(LocateCollation());
    CHAR16* text = FetchText(string, handle);
    CHAR16* patternText = FetchText(pattern, handle);
    EFI_STATUS status = EFI_NOT_FOUND;
    bool truth = false;
    if (text && patternText) {
        truth = gCollation->MetaiMatch(gCollation, text, patternText);
        status = EFI_SUCCESS;
    }
    FreePoolAndClear(&text);
    FreePoolAndClear(&patternText);
    RETURN_IF_ERROR(status);
    return PushResult(MakeBoolean(truth));
}

EFI_STATUS ExecuteToString(UINT8 format, EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(Pop(&gValueStack, &value));
    CHAR16 text[30];
    if (IsNumberType(value.Type)) {
        const CHAR16* pattern = format <= 1 ? u"%ld" : format == 2 ? u"%lx" : format == 3 ? u"%lX" : nullptr;
        if (!pattern)
            return EFI_UNSUPPORTED;
        FormatString(text, 30, pattern, Number(value));
    } else if (value.Type == kValueBoolean) {
        (void)CopyString(text, 30, value.Value[0] ? u"True" : u"False");
    } else if (value.Type == kValueString) {
        return PushResult(value);
    } else {
        return EFI_UNSUPPORTED;
    }
    RETURN_IF_ERROR(NewString(handle, text, &value));
    return PushResult(value);
}

EFI_STATUS ExecuteToUint(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(Pop(&gValueStack, &value));
    if (value.Type > kValueString)
        return EFI_UNSUPPORTED;
    UINT64 number = Number(value);
    if (value.Type == kValueString) {
        CHAR16* text = FetchText(value, handle);
        if (!text)
            return EFI_NOT_FOUND;
        UpperCaseAscii(text);
        number = 0;
        EFI_STATUS status = EFI_SUCCESS;
        if (const CHAR16* prefix = FindUnicodeSubstring(text, u"0X")) {
            UINT8 bytes[8] = {};
            UINTN size = sizeof(bytes);
            status = ParseHexToBuffer(bytes, &size, prefix + 2);
            MoveBytes(&number, bytes, 8);
        }
        FreePoolAndClear(&text);
        RETURN_IF_ERROR(status);
    }
    return PushResult(MakeValue(kValueUint64, number));
}

EFI_STATUS ExecuteToBoolean(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(Pop(&gValueStack, &value));
    if (IsScalarType(value.Type)) {
        const bool truth = value.Type == kValueBoolean ? value.Value[0] != 0 : Number(value) != 0;
        return PushResult(MakeBoolean(truth));
    }
    if (value.Type != kValueString)
        return PushResult(value);
    CHAR16* text = FetchText(value, handle);
    if (!text)
        return EFI_INVALID_PARAMETER;
    EXPRESSION_VALUE result = MakeValue(kValueOther, 0);
    if (StringsEqual(text, u"true"))
        result = MakeBoolean(true);
    else if (StringsEqual(text, u"false"))
        result = MakeBoolean(false);
    FreePoolAndClear(&text);
    return PushResult(result);
}

EFI_STATUS ExecuteCatenate(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE right, left;
    RETURN_IF_ERROR(PopTyped(&right, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(PopTyped(&left, AcceptString, EFI_UNSUPPORTED));
    CHAR16* leftText = FetchText(left, handle);
    CHAR16* rightText = FetchText(right, handle);
    EFI_STATUS status = EFI_NOT_FOUND;
    EXPRESSION_VALUE result;
    if (leftText && rightText) {
        const UINTN leftLength = StringLength(leftText), rightLength = StringLength(rightText);
        auto* joined = static_cast<CHAR16*>(AllocateZeroedBuffer((leftLength + rightLength + 1) * sizeof(CHAR16)));
        status = EFI_OUT_OF_RESOURCES;
        if (joined) {
            MoveBytes(joined, leftText, leftLength * 2);
            MoveBytes(joined + leftLength, rightText, rightLength * 2);
            status = NewString(handle, joined, &result);
            FreePoolAndClear(&joined);
        }
    }
    FreePoolAndClear(&leftText);
    FreePoolAndClear(&rightText);
    RETURN_IF_ERROR(status);
    return PushResult(result);
}

// Pops a number, then two strings (the second popped first in the list): the common operand
// order of FIND, TOKEN and SPAN.
EFI_STATUS PopNumberAndTwoTexts(EFI_HII_HANDLE handle, UINT64* outNumber, CHAR16** outFirst, CHAR16** outSecond) {
    EXPRESSION_VALUE number, second, first;
    RETURN_IF_ERROR(PopTyped(&number, AcceptNumber, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&second, AcceptString, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&first, AcceptString, EFI_INVALID_PARAMETER));
    *outNumber = Number(number);
    *outFirst = FetchText(first, handle);
    *outSecond = FetchText(second, handle);
    if (!*outFirst || !*outSecond) {
        FreePoolAndClear(outFirst);
        FreePoolAndClear(outSecond);
        return EFI_NOT_FOUND;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ExecuteFind(UINT8 format, EFI_HII_HANDLE handle) {
    if (format > 1)
        return EFI_UNSUPPORTED;
    UINT64 start = 0;
    CHAR16 *text = nullptr, *pattern = nullptr;
    RETURN_IF_ERROR(PopNumberAndTwoTexts(handle, &start, &text, &pattern));
    if (format == 1) {
        UpperCaseAscii(text);
        UpperCaseAscii(pattern);
    }
    const UINT64 position = FindFrom(text, pattern, start);
    FreePoolAndClear(&text);
    FreePoolAndClear(&pattern);
    return PushResult(MakeValue(kValueUint64, position));
}

EFI_STATUS ExecuteMid(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE length, start, string;
    RETURN_IF_ERROR(PopTyped(&length, AcceptNumber, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&start, AcceptNumber, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&string, AcceptString, EFI_INVALID_PARAMETER));
    CHAR16* text = FetchText(string, handle);
    if (!text)
        return EFI_NOT_FOUND;
    const UINT64 textLength = StringLength(text), from = Number(start), count = Number(length);
    CHAR16* piece = text + textLength;  // the empty text
    if (count != 0 && textLength != 0 && from < textLength) {
        piece = text + from;
        if (count < textLength - from)
            piece[count] = 0;
    }
    EXPRESSION_VALUE result;
    const EFI_STATUS status = NewString(handle, piece, &result);
    FreePoolAndClear(&text);
    RETURN_IF_ERROR(status);
    return PushResult(result);
}

EFI_STATUS ExecuteToken(EFI_HII_HANDLE handle) {
    UINT64 index = 0;
    CHAR16 *text = nullptr, *delimiter = nullptr;
    RETURN_IF_ERROR(PopNumberAndTwoTexts(handle, &index, &text, &delimiter));
    const UINTN delimiterLength = StringLength(delimiter);
    CHAR16* piece = text;
    // An empty delimiter cuts nothing: the whole text is the only piece.
    for (UINT64 i = 0; piece && i < index; i++) {
        const CHAR16* next = delimiterLength ? FindUnicodeSubstring(piece, delimiter) : nullptr;
        piece = next ? const_cast<CHAR16*>(next) + delimiterLength : nullptr;
    }
    if (piece && delimiterLength)
        if (CHAR16* cut = const_cast<CHAR16*>(FindUnicodeSubstring(piece, delimiter)))
            *cut = 0;
    EXPRESSION_VALUE result;
    const EFI_STATUS status = NewString(handle, piece ? piece : u"", &result);
    FreePoolAndClear(&text);
    FreePoolAndClear(&delimiter);
    RETURN_IF_ERROR(status);
    return PushResult(result);
}

EFI_STATUS ExecuteSpan(UINT8 flags, EFI_HII_HANDLE handle) {
    UINT64 start = 0;
    CHAR16 *text = nullptr, *ranges = nullptr;
    RETURN_IF_ERROR(PopNumberAndTwoTexts(handle, &start, &text, &ranges));
    const UINTN length = StringLength(text), rangeLength = StringLength(ranges);
    EFI_STATUS status = start < length ? EFI_SUCCESS : EFI_UNSUPPORTED;
    UINT64 position = length;
    for (UINT64 i = start; !IsError(status) && i < length; i++) {
        bool inRange = false;
        for (UINTN r = 0; r + 1 < rangeLength && !inRange; r += 2)
            inRange = text[i] >= ranges[r] && text[i] <= ranges[r + 1];
        if (inRange == (flags == 0)) {
            position = i;
            break;
        }
    }
    FreePoolAndClear(&text);
    FreePoolAndClear(&ranges);
    RETURN_IF_ERROR(status);
    return PushResult(MakeValue(kValueUint64, position));
}

EFI_STATUS ExecuteQuestionRef3(const UINT8* opcode, const EVALUATION& evaluation, bool* outStop) {
    UINT16 questionId = 0;
    RETURN_IF_ERROR(PopQuestionId(&questionId));
    const UINTN length = IfrLength(opcode);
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

EFI_STATUS ExecuteRuleRef(UINT8 ruleId, const EVALUATION& evaluation) {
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
    gValueStack.Frame = valueTop;
    gOpcodeStack.Frame = opcodeTop;
    gRuleDepth++;
    EXPRESSION_VALUE result = MakeValue(kValueOther, 0);
    UINTN consumed = 0;
    SETUP_CONTROL context = *evaluation.Context;
    const EFI_STATUS status = EvaluateAt(&context, reinterpret_cast<const UINT8*>(rule->Opcode), &result, &consumed);
    gRuleDepth--;
    gValueStack.Top = valueTop;
    gOpcodeStack.Top = opcodeTop;
    gValueStack.Frame = valueFrame;
    gOpcodeStack.Frame = opcodeFrame;
    if (IsError(status))
        result = MakeValue(kValueUndefined, 0);
    return PushResult(result);
}

bool IsSharedOperator(UINT8 op) {
    return (op >= EFI_IFR_EQUAL_OP && op <= EFI_IFR_BITWISE_OR_OP) || (op >= EFI_IFR_SHIFT_LEFT_OP && op <= EFI_IFR_MODULO_OP) ||
           op == EFI_IFR_CONDITIONAL_OP;
}

// The shortest length each executed opcode must have for its fields.
UINTN MinimumLength(UINT8 op) {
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
        CHAR16* text = id ? GetHiiString(handle, id) : nullptr;
        const bool exists = text != nullptr;
        FreePoolAndClear(&text);
        if (exists)
            return PushResult(MakeString(id));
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
        FreePoolAndClear(&text);
        return PushResult(MakeValue(kValueUint64, length));
    }
    case EFI_IFR_DUP_OP: {
        EXPRESSION_VALUE value;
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
            if (owner->Opcode && IfrOpcode(reinterpret_cast<const VOID*>(owner->Opcode)) == EFI_IFR_STRING_OP)
                RETURN_IF_ERROR(ReadStringQuestion(owner, &value));
            else
                RETURN_IF_ERROR(ReadQuestionValue(owner, &value));
            return PushResult(value);
        }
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
        return EFI_SUCCESS;
    }
}

bool IsStartOpcode(UINT8 op) { return IsConditionOpcode(op) || op == EFI_IFR_VALUE_OP || op == EFI_IFR_RULE_OP; }

EFI_STATUS EvaluateAt(const SETUP_CONTROL* context, const UINT8* start, EXPRESSION_VALUE* outResult,
                      UINTN* outConsumed) {
    *outResult = MakeValue(kValueOther, 0);
    *outConsumed = 0;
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
    RETURN_IF_ERROR(PushScopeOpcode(start[0]));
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
            if (p[0] == EFI_IFR_END_OP)
                p += IfrLength(p);
            break;
        }
        p += IfrLength(p);
    }
    const bool stopped = gOpcodeStack.Top > opcodeBase;
    gOpcodeStack.Top = opcodeBase;
    if (start[0] == EFI_IFR_INCONSISTENT_IF_OP || start[0] == EFI_IFR_NO_SUBMIT_IF_OP)
        gCurrentCheckCondition = nullptr;
    if (IsError(status)) {
        gValueStack.Top = gValueStack.Frame;
        return status;
    }
    if (stopped) {  // the result stays OTHER
        gValueStack.Top = gValueStack.Frame;
        return EFI_SUCCESS;
    }
    *outConsumed = UINTN(p - start);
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

EFI_STATUS PopScopeOpcode(UINT8* outOpcode) {
    EXPRESSION_VALUE entry;
    RETURN_IF_ERROR(Pop(&gOpcodeStack, &entry));
    if (outOpcode)
        *outOpcode = entry.Value[0];
    return EFI_SUCCESS;
}

EFI_STATUS EvaluateExpression(const SETUP_CONTROL* context, EXPRESSION_VALUE* outResult, UINTN* outConsumed) {
    if (!context || !outResult || !outConsumed)
        return EFI_INVALID_PARAMETER;
    return EvaluateAt(context, reinterpret_cast<const UINT8*>(context->ConditionScope), outResult, outConsumed);
}

UINT16 GetControlStorageOffset(const SETUP_CONTROL* control) {
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (!IsQuestionOpcode(opcode) || IfrLength(opcode) < 12)
        return 0;
    const SETUP_VARIABLE* variable = GetSetupVariable(control->VariableIndex);
    if (variable && (variable->Flags & kVariableNameValue))
        return 0;
    return UINT16(opcode[10] | opcode[11] << 8);
}

SETUP_CONTROL* FindQuestionControl(UINT16 questionId, UINT16 pageIndex) {
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page || page->HiiHandle == 0)
        return nullptr;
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
    if (!control || !control->Opcode)
        return EFI_NOT_FOUND;
    UINTN width = ControlReadWidth(control);
    if (width > 8)
        width = 8;
    if (width == 0)
        return EFI_SUCCESS;
    return WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, value->Value);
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
    if (leftId == 0 || rightId == 0)
        return EFI_INVALID_PARAMETER;
    if (leftId == rightId) {
        *outOrder = 0;
        return EFI_SUCCESS;
    }
    CHAR16* a = GetHiiString(handle, leftId);
    CHAR16* b = GetHiiString(handle, rightId);
    EFI_STATUS status = EFI_INVALID_PARAMETER;
    if (a && b) {
        UINTN i = 0;
        while (a[i] && a[i] == b[i])
            i++;
        *outOrder = INTN(a[i]) - INTN(b[i]);
        status = EFI_SUCCESS;
    }
    FreePoolAndClear(&a);
    FreePoolAndClear(&b);
    return status;
}

EFI_STATUS FindPageByFormSetGuid(const EFI_GUID* guid, UINT16* outPageIndex) {
    if (!guid || !outPageIndex || !gFormSetIdTable)
        return EFI_NOT_FOUND;
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle ||
            page->FormSetIndex >= gFormSetIdTable[0])
            continue;
        const auto* entry = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                       gFormSetIdTable[1 + page->FormSetIndex]);
        if (entry->Guid == *guid) {
            *outPageIndex = UINT16(p);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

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
        if (q[0] == EFI_IFR_END_OP)
            depth--;
        else if (q[1] & 0x80)
            depth++;
        q += IfrLength(q);
    } while (depth > 0);
    return UINTN(q - p);
}

VOID ResetExpressionEvaluator() {
    FreePoolAndClear(&gValueStack.Entries);
    FreePoolAndClear(&gOpcodeStack.Entries);
    gValueStack = {};
    gOpcodeStack = {};
    gRuleDepth = 0;
    gCollation = nullptr;
    gCurrentCheckCondition = nullptr;
}
