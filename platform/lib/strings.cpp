#include "platform/lib/strings.h"

namespace {

template <TextChar C>
EFI_STATUS ParseNumber(const C* text, UINT64 base, UINT64* outValue, const C** outEnd) {
    if (!text || !outValue)
        return EFI_INVALID_PARAMETER;
    const C* p = text;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
        p += 2;
    UINT64 value = 0;
    bool any = false;
    bool overflow = false;
    for (;; p++) {
        int digit = base == 16 ? HexDigitValue(*p) : ((*p >= '0' && *p <= '9') ? int(*p - '0') : -1);
        if (digit < 0)
            break;
        if (value > (~UINT64(0) - UINT64(digit)) / base)
            overflow = true;
        value = value * base + UINT64(digit);
        any = true;
    }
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
CHAR8* DuplicateWideAsAscii(const CHAR16* text) { return DuplicateConverted<CHAR8>(text); }
