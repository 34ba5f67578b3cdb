/*
 * Parses, converts, copies, compares and searches text in both character widths. The public
 * parsing and bounded-copy functions only choose a base or a direction, while ParseNumber and
 * CopyConverted do the work. Functions that return new text measure the input first and allocate
 * for the largest possible result, so their copy loops need no capacity errors. No state is kept
 * between calls.
 */
#include "platform/lib/strings.h"

namespace {

constexpr CHAR16 kEscape = 0x1B;

// Length of the colour escape that starts at `text`, or 0. The scan stops at the
// terminator, so an unfinished sequence runs to the end of the text and no further.
UINTN EscapeSequenceLength(const CHAR16* text) {
    UINTN start = 0;
    // Each && stops at the first mismatch, so a text that ends early is not read past its
    // terminator.
    if (text[0] == kEscape && text[1] == '[')
        start = 2;
    else if (text[0] == '\\' && text[1] == 'x' && text[2] == '1' && text[3] == 'b' && text[4] == '[')
        start = 5;
    else
        return 0;
    UINTN i = start;
    while (text[i] && text[i] != 'm')
        i++;
    // The closing 'm' belongs to the sequence: ESC "[31m" stops at index 4 and gives 5.
    return text[i] ? i + 1 : i;
}


template <TextChar C>
EFI_STATUS ParseNumber(const C* text, UINT64 base, UINT64* outValue, const C** outEnd) {
    if (!text || !outValue)
        return EFI_INVALID_PARAMETER;
    const C* p = text;
    // The prefix is skipped only when a hex digit follows it. "0xg" therefore reads as the number
    // 0 and ends at the 'x'.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
        p += 2;
    UINT64 value = 0;
    bool any = false;
    bool overflow = false;
    for (;; p++) {
        int digit = base == 16 ? HexDigitValue(*p) : ((*p >= '0' && *p <= '9') ? int(*p - '0') : -1);
        if (digit < 0)
            break;
        // Tests before multiplying, because the product would wrap. In base 10 a value of
        // 1844674407370955161 still accepts the digit 5 but not 6. Scanning goes on after an
        // overflow so that `outEnd` still lands behind the last digit.
        if (value > (~UINT64(0) - UINT64(digit)) / base)
            overflow = true;
        value = value * base + UINT64(digit);
        any = true;
    }
    // Without a digit the end is the start of the text, and `*outValue` is written only on
    // success.
    if (outEnd)
        *outEnd = any ? p : text;
    if (!any)
        return EFI_INVALID_PARAMETER;
    if (overflow)
        return EFI_BUFFER_TOO_SMALL;
    *outValue = value;
    return EFI_SUCCESS;
}

template <TextChar To, TextChar From>
EFI_STATUS CopyConverted(To* destination, UINTN capacity, const From* source) {
    if (!destination || capacity == 0)
        return EFI_INVALID_PARAMETER;
    UINTN i = 0;
    // The i + 1 keeps one place for the terminator: capacity 4 takes "hel" from "hello". CharCode
    // keeps a CHAR8 of 0xE9 from being sign-extended to 0xFFE9. A null source gives an empty
    // string and success.
    if (source)
        for (; i + 1 < capacity && source[i]; i++)
            destination[i] = CharCode(source[i]) > 0x7F && sizeof(To) == 1 ? To('?') : To(CharCode(source[i]));
    destination[i] = 0;
    return (source && source[i]) ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

template <TextChar To, TextChar From>
To* DuplicateConverted(const From* text) {
    if (!text)
        return nullptr;
    UINTN capacity = StringLength(text) + 1;
    To* copy = static_cast<To*>(AllocateBuffer(capacity * sizeof(To)));
    // One character goes out for each one read, so this capacity cannot truncate and the status
    // carries no news.
    if (copy)
        (void)CopyConverted(copy, capacity, text);
    return copy;
}

}  // namespace

EFI_STATUS ParseHexNumber(const CHAR8* text, UINT64* outValue, const CHAR8** outEnd) {
    return ParseNumber(text, 16, outValue, outEnd);
}
EFI_STATUS ParseHexNumber(const CHAR16* text, UINT64* outValue, const CHAR16** outEnd) {
    return ParseNumber(text, 16, outValue, outEnd);
}
EFI_STATUS ParseDecimalNumber(const CHAR8* text, UINT64* outValue, const CHAR8** outEnd) {
    return ParseNumber(text, 10, outValue, outEnd);
}
EFI_STATUS ParseDecimalNumber(const CHAR16* text, UINT64* outValue, const CHAR16** outEnd) {
    return ParseNumber(text, 10, outValue, outEnd);
}

EFI_STATUS CopyAsciiToWide(CHAR16* destination, UINTN capacity, const CHAR8* source) {
    return CopyConverted(destination, capacity, source);
}
EFI_STATUS CopyWideToAscii(CHAR8* destination, UINTN capacity, const CHAR16* source) {
    return CopyConverted(destination, capacity, source);
}
CHAR16* DuplicateAsciiAsWide(const CHAR8* text) { return DuplicateConverted<CHAR16>(text); }
CHAR8* DuplicateWideReplacingNonAscii(const CHAR16* text) { return DuplicateConverted<CHAR8>(text); }

VOID AppendUnicodeString(CHAR16* destination, const CHAR16* source) {
    if (!destination || !source)
        return;
    destination += StringLength(destination);
    while (*source)
        *destination++ = *source++;
    *destination = 0;
}

INTN CompareUnicodeStringN(const CHAR16* a, const CHAR16* b, UINTN count) {
    // Null sorts before any string here, even an empty one; two nulls are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    // `b` needs no end test: if it ends first, its terminator differs from a[i] and the loop
    // returns.
    for (UINTN i = 0; i < count && a[i]; i++)
        if (a[i] != b[i])
            return INTN(a[i]) - INTN(b[i]);
    return 0;
}

const CHAR16* FindUnicodeSubstring(const CHAR16* text, const CHAR16* pattern) {
    if (!text || !pattern)
        return nullptr;
    for (const CHAR16* start = text;; start++) {
        UINTN i = 0;
        while (pattern[i] && start[i] == pattern[i])
            i++;
        // Tested before the end of the text, so an empty pattern matches even in an empty text.
        if (!pattern[i])
            return start;
        if (!*start)
            return nullptr;
    }
}

VOID WipeAndFreeString(CHAR16** string) {
    if (!string || !*string)
        return;
    // Volatile so that the wipe of memory about to be freed is not optimised away.
    volatile CHAR16* p = *string;
    for (; *p; p++)
        *p = 0;
    FreePoolAndClear(string);
}

CHAR16* StripEscapeSequences(const CHAR16* text) {
    if (!text)
        return nullptr;
    // Removing sequences only shortens the text, so the size of the input is enough.
    auto* copy = static_cast<CHAR16*>(AllocateBuffer(StringSize(text)));
    if (!copy)
        return nullptr;
    UINTN out = 0;
    for (UINTN i = 0; text[i];) {
        UINTN skip = EscapeSequenceLength(text + i);
        if (skip) {
            i += skip;
            continue;
        }
        copy[out++] = text[i++];
    }
    copy[out] = 0;
    return copy;
}

UINT64 ParseWideNumber(const CHAR16* text, UINTN radix) {
    if (!text || (radix != 10 && radix != 16 && radix != 32))
        return 0;
    bool negative = false;
    if (radix == 32 && *text == u'-') {
        negative = true;
        text++;
    }
    UINT64 value = 0;
    for (;; text++) {
        int digit = HexDigitValue(*text);
        // HexDigitValue serves all radices, so letters must be refused for the decimal ones:
        // "12ab" is 12 in radix 10 and 4779 in radix 16. No "0x" is skipped here.
        if (digit < 0 || (radix != 16 && digit > 9))
            break;
        value = value * (radix == 16 ? 16 : 10) + UINT64(digit);
    }
    // The negative result is in two's complement: "-5" gives 0xFFFFFFFFFFFFFFFB.
    return negative ? 0 - value : value;
}

CHAR8* WideToAsciiString(const CHAR16* text) {
    if (!text)
        return nullptr;
    UINTN length = StringLength(text);
    auto* ascii = static_cast<CHAR8*>(AllocateBuffer(length + 1));
    if (!ascii)
        return nullptr;
    // Runs up to and including `length` so that the terminator is copied too.
    for (UINTN i = 0; i <= length; i++)
        ascii[i] = CHAR8(text[i] & 0xFF);
    return ascii;
}

VOID UppercaseAsciiLetters(CHAR16* text, UINT64 count) {
    if (!text)
        return;
    for (UINT64 i = 0; i < count; i++)
        text[i] = CharToUpper(text[i]);
}
