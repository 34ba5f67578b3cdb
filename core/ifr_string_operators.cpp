// The IFR string operators of the expression evaluator: case, match, conversions to and
// from text, catenation, find, mid, token and span.
#include "core/ifr_expression_state.h"

#include "core/hii_access.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/unicode_collation.h"

namespace ifr_expression {

namespace {

EFI_UNICODE_COLLATION_PROTOCOL* gCollation = nullptr;

EFI_STATUS LocateCollation() {
    if (gCollation)
        return EFI_SUCCESS;
    // The protocol pointer is kept after the first success, so later operators skip the search
    // until ResetStringOperators clears it.
    return LocateUnicodeCollation(reinterpret_cast<VOID**>(&gCollation));
}

// The position of `pattern` in `text` at or after `start`, or -1 (all ones).
UINT64 FindFrom(const CHAR16* text, const CHAR16* pattern, UINT64 start) {
    const UINTN length = StringLength(text);
    // Rejecting a start at or past the end keeps `text + start` inside the string, and makes every
    // search in an empty text fail.
    if (start >= length)
        return ~UINT64(0);
    const CHAR16* found = FindUnicodeSubstring(text + start, pattern);
    // The position counts from the beginning of the text, not from `start`: "abc" in "abcabc" from
    // 1 gives 3.
    return found ? UINT64(found - text) : ~UINT64(0);
}

// Operands come off the stack in reverse, so the number was pushed last and the first text first.
// On success the caller owns both texts and must free them; on failure it has nothing to free.
EFI_STATUS PopNumberAndTwoTexts(EFI_HII_HANDLE handle, UINT64* outNumber, CHAR16** outFirst, CHAR16** outSecond) {
    EXPRESSION_VALUE number, second, first;
    RETURN_IF_ERROR(PopTyped(&number, AcceptNumber, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&second, AcceptString, EFI_INVALID_PARAMETER));
    RETURN_IF_ERROR(PopTyped(&first, AcceptString, EFI_INVALID_PARAMETER));
    *outNumber = Number(number);
    *outFirst = FetchText(first, handle);
    *outSecond = FetchText(second, handle);
    // One text may have been fetched while the other was not, so both go through the release
    // before the error is returned.
    if (!*outFirst || !*outSecond) {
        FreePoolAndClear(outFirst);
        FreePoolAndClear(outSecond);
        return EFI_NOT_FOUND;
    }
    return EFI_SUCCESS;
}

}  // namespace

// The result is a pool copy that the caller frees. Null stands both for string id 0 and for a
// string that could not be read, and callers turn it into an error.
CHAR16* FetchText(const EXPRESSION_VALUE& value, EFI_HII_HANDLE handle) {
    const UINT16 id = StringIdOf(value);
    if (id == 0)
        return nullptr;
    return GetHiiString(handle, id).Release();
}

EFI_STATUS NewString(EFI_HII_HANDLE handle, const CHAR16* text, EXPRESSION_VALUE* out) {
    // The evaluator's value carries only the string id, so callers can free their text right after
    // this call. An id of 0 back counts as failure.
    const UINT16 id = SetStringInAllLanguages(handle, 0, text);
    if (id == 0)
        return EFI_OUT_OF_RESOURCES;
    *out = MakeString(id);
    return EFI_SUCCESS;
}

EFI_STATUS ExecuteCase(UINT8 op, EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE value;
    RETURN_IF_ERROR(PopTyped(&value, AcceptString, EFI_UNSUPPORTED));
    // Located before the text is fetched, so that the early return on failure leaves no pool
    // buffer behind.
    RETURN_IF_ERROR(LocateCollation());
    CHAR16* text = FetchText(value, handle);
    if (!text)
        return EFI_NOT_FOUND;
    if (op == EFI_IFR_TO_LOWER_OP)
        gCollation->StrLwr(gCollation, text);
    else
        gCollation->StrUpr(gCollation, text);
    // The status is held back until the text is freed; returning straight from NewString's error
    // would leak it. StrLwr and StrUpr changed that fetched copy in place.
    const EFI_STATUS status = NewString(handle, text, &value);
    FreePoolAndClear(&text);
    RETURN_IF_ERROR(status);
    return PushResult(value);
}

EFI_STATUS ExecuteMatch(EFI_HII_HANDLE handle) {
    EXPRESSION_VALUE string, pattern;
    // The string to test is on top of the stack and the pattern lies below it.
    RETURN_IF_ERROR(PopTyped(&string, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(PopTyped(&pattern, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(LocateCollation());
    CHAR16* text = FetchText(string, handle);
    CHAR16* patternText = FetchText(pattern, handle);
    EFI_STATUS status = EFI_NOT_FOUND;
    bool truth = false;
    if (text && patternText) {
        // MetaiMatch compares without regard to case and understands wildcards in its pattern. A
        // mismatch is a normal result, false, while a missing text leaves the status at not found.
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
    // Room enough for any 64-bit decimal: at most 20 characters with the sign, plus the
    // terminator.
    CHAR16 text[30];
    if (IsNumberType(value.Type)) {
        // Formats 0 and 1 are both decimal, 2 and 3 pick the two hexadecimal patterns, and
        // anything higher is refused. The format matters for numbers only; booleans and strings
        // ignore it.
        const CHAR16* pattern = format <= 1 ? u"%ld" : format == 2 ? u"%lx" : format == 3 ? u"%lX" : nullptr;
        if (!pattern)
            return EFI_UNSUPPORTED;
        FormatString(text, 30, pattern, Number(value));
    } else if (value.Type == kValueBoolean) {
        (void)CopyString(text, 30, value.Value[0] ? u"True" : u"False");
    } else if (value.Type == kValueString) {
        // Already a string: the same id goes back, and no new string is added to the package list.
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
    // Relies on the numeric order of the type constants: everything above kValueString has no
    // conversion here.
    if (value.Type > kValueString)
        return EFI_UNSUPPORTED;
    UINT64 number = Number(value);
    if (value.Type == kValueString) {
        CHAR16* text = FetchText(value, handle);
        if (!text)
            return EFI_NOT_FOUND;
        // Upper-casing the fetched copy lets one search find both "0x" and "0X".
        StringToUpper(text);
        number = 0;
        EFI_STATUS status = EFI_SUCCESS;
        if (const CHAR16* prefix = FindUnicodeSubstring(text, u"0X")) {
            // Starts zeroed because all eight bytes are copied into the number, including those
            // the parser did not fill.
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
        // A boolean is judged by its first value byte alone, other scalars by the whole number.
        const bool truth = value.Type == kValueBoolean ? value.Value[0] != 0 : Number(value) != 0;
        return PushResult(MakeBoolean(truth));
    }
    if (value.Type != kValueString)
        return PushResult(value);
    CHAR16* text = FetchText(value, handle);
    if (!text)
        return EFI_INVALID_PARAMETER;
    // A text that is neither word is no error: it pushes a value of the type kValueOther.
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
    // The right operand was pushed last, so it is popped first; swapping the two pops would
    // reverse the joined text.
    RETURN_IF_ERROR(PopTyped(&right, AcceptString, EFI_UNSUPPORTED));
    RETURN_IF_ERROR(PopTyped(&left, AcceptString, EFI_UNSUPPORTED));
    CHAR16* leftText = FetchText(left, handle);
    CHAR16* rightText = FetchText(right, handle);
    EFI_STATUS status = EFI_NOT_FOUND;
    EXPRESSION_VALUE result;
    if (leftText && rightText) {
        const UINTN leftLength = StringLength(leftText), rightLength = StringLength(rightText);
        // The zeroed extra character is the terminator, as only the characters are copied: "ab"
        // and "cd" take (2 + 2 + 1) * 2 = 10 bytes.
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
EFI_STATUS ExecuteFind(UINT8 format, EFI_HII_HANDLE handle) {
    // Checked before any pop, so a refused format leaves the operands on the stack.
    if (format > 1)
        return EFI_UNSUPPORTED;
    UINT64 start = 0;
    CHAR16 *text = nullptr, *pattern = nullptr;
    RETURN_IF_ERROR(PopNumberAndTwoTexts(handle, &start, &text, &pattern));
    // Format 1 ignores case by upper-casing both fetched copies; the stored strings keep theirs.
    if (format == 1) {
        StringToUpper(text);
        StringToUpper(pattern);
    }
    // No match is not an error: all ones is pushed as the position.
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
        // Comparing with what is left avoids the overflow of `from + count`. For "abcdef", from 2
        // and count 3, 3 is below 6 - 2, so the piece is cut to "cde"; a larger count keeps the
        // rest whole.
        if (count < textLength - from)
            piece[count] = 0;
    }
    EXPRESSION_VALUE result;
    // `piece` points into `text`, so the new string is made before the text is freed.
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
    // Pieces count from 0. With "a,b,c", "," and index 1, the loop moves to "b,c" and the cut
    // below leaves "b"; index 3 runs out of delimiters, and the empty text is the result.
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
    // A start at or past the end is an error, so an empty text fails for every start.
    EFI_STATUS status = start < length ? EFI_SUCCESS : EFI_UNSUPPORTED;
    // The result when no character stops the scan is the length of the text.
    UINT64 position = length;
    for (UINT64 i = start; !IsError(status) && i < length; i++) {
        bool inRange = false;
        // The ranges are pairs of low and high characters, both inclusive; an unpaired last
        // character is ignored.
        for (UINTN r = 0; r + 1 < rangeLength && !inRange; r += 2)
            inRange = text[i] >= ranges[r] && text[i] <= ranges[r + 1];
        // Flags of 0 stop at the first character inside a range, others at the first one outside.
        // For "ab12" with the range "09" from 0, that is 2 and 0.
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

VOID ResetStringOperators() { gCollation = nullptr; }

}  // namespace ifr_expression
