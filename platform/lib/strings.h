// String helpers for ASCII (CHAR8) and UCS-2 (CHAR16) text. One template body gives both
// forms; the names are the same for both and the argument type picks the form.
//
// Lengths count characters without the terminator, sizes count bytes with it. The bounded
// forms take the capacity of the destination in characters, terminator included; they
// always terminate (when the capacity is not 0) and report truncation.
#pragma once

#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "uefi/base.h"

template <typename C>
inline constexpr bool kIsTextChar = false;
template <>
inline constexpr bool kIsTextChar<CHAR8> = true;
template <>
inline constexpr bool kIsTextChar<CHAR16> = true;

template <typename C>
concept TextChar = kIsTextChar<C>;

// The character's code as an unsigned number (CHAR8 is signed on x86-64).
template <TextChar C>
constexpr UINT32 CharCode(C c) {
    return sizeof(C) == 1 ? UINT32(UINT8(c)) : UINT32(UINT16(c));
}

// Null counts as the empty string.
template <TextChar C>
constexpr UINTN StringLength(const C* text) {
    UINTN length = 0;
    if (text)
        while (text[length])
            length++;
    return length;
}

// At most `maxLength`: never reads past text[maxLength - 1].
template <TextChar C>
constexpr UINTN StringLengthBounded(const C* text, UINTN maxLength) {
    UINTN length = 0;
    if (text)
        while (length < maxLength && text[length])
            length++;
    return length;
}

template <TextChar C>
constexpr UINTN StringSize(const C* text) {
    return (StringLength(text) + 1) * sizeof(C);
}

// Difference of the first unequal characters as unsigned values; null equals "".
template <TextChar C>
constexpr INTN CompareStrings(const C* a, const C* b) {
    const C empty[1] = {0};
    if (!a)
        a = empty;
    if (!b)
        b = empty;
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return INTN(CharCode(*a)) - INTN(CharCode(*b));
}

// At most `count` characters, as strncmp: a string that ends first compares less (unlike
// CompareUnicodeStringN, where a prefix of `b` compares equal).
template <TextChar C>
constexpr INTN CompareStringsAtMost(const C* a, const C* b, UINTN count) {
    const C empty[1] = {0};
    if (!a)
        a = empty;
    if (!b)
        b = empty;
    for (UINTN i = 0; i < count; i++) {
        if (a[i] != b[i] || !a[i])
            return INTN(CharCode(a[i])) - INTN(CharCode(b[i]));
    }
    return 0;
}

template <TextChar C>
constexpr bool StringsEqual(const C* a, const C* b) {
    return CompareStrings(a, b) == 0;
}

template <TextChar C>
constexpr bool StartsWith(const C* text, const C* prefix) {
    return CompareStringsAtMost(text, prefix, StringLength(prefix)) == 0;
}

// Copies with truncation. EFI_BUFFER_TOO_SMALL when the source did not fit (the
// destination then holds its first capacity - 1 characters); EFI_INVALID_PARAMETER for a
// null destination or a capacity of 0.
template <TextChar C>
EFI_STATUS CopyString(C* destination, UINTN capacity, const C* source) {
    if (!destination || capacity == 0)
        return EFI_INVALID_PARAMETER;
    UINTN i = 0;
    if (source)
        for (; i + 1 < capacity && source[i]; i++)
            destination[i] = source[i];
    destination[i] = 0;
    return (source && source[i]) ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

// Appends within a destination of `capacity` characters (AppendUnicodeString trusts the
// caller's sizing instead); same results as CopyString. A
// destination with no terminator inside its capacity is refused with EFI_INVALID_PARAMETER.
template <TextChar C>
EFI_STATUS AppendStringBounded(C* destination, UINTN capacity, const C* source) {
    if (!destination || capacity == 0)
        return EFI_INVALID_PARAMETER;
    UINTN used = StringLengthBounded(destination, capacity);
    if (used == capacity)
        return EFI_INVALID_PARAMETER;
    return CopyString(destination + used, capacity - used, source);
}

template <TextChar C>
constexpr C CharToUpper(C c) {
    return (c >= 'a' && c <= 'z') ? C(c - 'a' + 'A') : c;
}

template <TextChar C>
constexpr C CharToLower(C c) {
    return (c >= 'A' && c <= 'Z') ? C(c - 'A' + 'a') : c;
}

// Turns 'a'..'z' into capitals in `count` characters; everything else, a NUL included, is
// left alone and nothing past `count` is read or written.
VOID UppercaseAsciiLetters(CHAR16* text, UINT64 count);

// ASCII letters only; other characters are kept.
template <TextChar C>
VOID StringToUpper(C* text) {
    if (text)
        for (; *text; text++)
            *text = CharToUpper(*text);
}

// A pool copy, or null for null or an exhausted pool. The caller frees it.
template <TextChar C>
C* DuplicateString(const C* text) {
    if (!text)
        return nullptr;
    return static_cast<C*>(AllocateCopyBuffer(StringSize(text), text));
}

inline CHAR16* DuplicateWideString(const CHAR16* text) { return DuplicateString(text); }
inline CHAR8* DuplicateAsciiString(const CHAR8* text) { return DuplicateString(text); }

// Value of one hex digit, or -1.
template <TextChar C>
constexpr int HexDigitValue(C c) {
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Reads digits up to the first other character (an optional "0x" first for hex).
// EFI_INVALID_PARAMETER when there is no digit, EFI_BUFFER_TOO_SMALL when the value does not
// fit 64 bits. `outEnd`, when given, points after the last digit read.
EFI_STATUS ParseHexNumber(const CHAR8* text, UINT64* outValue, const CHAR8** outEnd = nullptr);
EFI_STATUS ParseHexNumber(const CHAR16* text, UINT64* outValue, const CHAR16** outEnd = nullptr);
EFI_STATUS ParseDecimalNumber(const CHAR8* text, UINT64* outValue, const CHAR8** outEnd = nullptr);
EFI_STATUS ParseDecimalNumber(const CHAR16* text, UINT64* outValue, const CHAR16** outEnd = nullptr);

// Conversions between the two forms, with CopyString's truncation rules. Characters above
// 0x7F become '?' on the way to ASCII.
EFI_STATUS CopyAsciiToWide(CHAR16* destination, UINTN capacity, const CHAR8* source);
EFI_STATUS CopyWideToAscii(CHAR8* destination, UINTN capacity, const CHAR16* source);
// Pool copies in the other form; null for null or an exhausted pool.
CHAR16* DuplicateAsciiAsWide(const CHAR8* text);
CHAR8* DuplicateWideReplacingNonAscii(const CHAR16* text);

// Each byte widened, as DuplicateAsciiAsWide.
inline CHAR16* AsciiToWideString(const CHAR8* text) { return DuplicateAsciiAsWide(text); }
// A pool copy holding the low byte of each character (not the '?' of DuplicateWideReplacingNonAscii).
CHAR8* WideToAsciiString(const CHAR16* text);

// Appends in place; the destination must have room (the caller sized it).
VOID AppendUnicodeString(CHAR16* destination, const CHAR16* source);
// Compares at most `count` characters and stops at the end of `a`: 0 when the strings agree
// that far, so a prefix of `b` compares equal; otherwise a's character minus b's at the
// first difference.
INTN CompareUnicodeStringN(const CHAR16* a, const CHAR16* b, UINTN count);
// First occurrence of `pattern` in `text`; an empty pattern matches at the start.
const CHAR16* FindUnicodeSubstring(const CHAR16* text, const CHAR16* pattern);
// A copy without colour escapes (ESC '[' ... 'm' and the text form "\x1b[" ... 'm'); null
// for null or an exhausted pool.
CHAR16* StripEscapeSequences(const CHAR16* text);
// Zeroes the string's characters (it held password text), frees it and clears the variable.
VOID WipeAndFreeString(CHAR16** string);
inline VOID WipeAndFreeString(PoolPtr<CHAR16>* string) {
    CHAR16* text = string->Release();
    WipeAndFreeString(&text);
}
// The leading number of the text: radix 10, 16, or 32 (decimal with an optional '-'); any
// other radix gives 0. No overflow check: the text UI's numbers are short.
UINT64 ParseWideNumber(const CHAR16* text, UINTN radix);
