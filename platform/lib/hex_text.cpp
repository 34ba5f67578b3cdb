/*
 * Converts between hex text and binary data in two byte orders. Numbers are little-endian in
 * memory, so their bytes are reversed to put the highest digit first; strings go character by
 * character, four digits each, and device paths byte by byte in memory order. Sizes passed in and
 * out are in bytes, so one digit of CHAR16 text costs two. The parsers and FormatStringAsConfigHex
 * fill the caller's buffer and report the needed size when it is too small, while
 * FormatValueAsConfigHex allocates its result.
 */
#include "platform/lib/hex_text.h"

#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"

namespace {

constexpr CHAR16 kUpperDigits[] = u"0123456789ABCDEF";
constexpr CHAR16 kLowerDigits[] = u"0123456789abcdef";

UINTN CountHexDigits(const CHAR16* text) {
    UINTN count = 0;
    while (HexDigitValue(text[count]) >= 0)
        count++;
    return count;
}

}  // namespace

// Reads the text as one number and stores it lowest byte first, stopping at the first non-hex
// character. "1A2" has three digits, needs two bytes and gives A2 01.
EFI_STATUS ParseHexToBuffer(UINT8* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount) {
    if (!inOutSize || !hexText)
        return EFI_INVALID_PARAMETER;
    UINTN digits = CountHexDigits(hexText);
    if (outDigitCount)
        *outDigitCount = digits;
    UINTN needed = (digits + 1) / 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    // Checked after the size, so a null buffer with size 0 can ask for the needed size.
    if (needed && !buffer)
        return EFI_INVALID_PARAMETER;
    // The digits are ORed in, and an odd count leaves the top half of the last byte unwritten.
    ZeroBytes(buffer, needed);
    for (UINTN k = 0; k < digits; k++) {
        UINT8 digit = UINT8(HexDigitValue(hexText[digits - 1 - k]));
        buffer[k / 2] = UINT8(buffer[k / 2] | (digit << (4 * (k % 2))));
    }
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// Each group of four digits becomes one character, highest digit first: "00410042" gives "AB" in 4
// bytes. No terminator is added, so the caller must take the length from the size.
EFI_STATUS ParseHexToUnicodeString(CHAR16* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount) {
    if (!inOutSize || !hexText)
        return EFI_INVALID_PARAMETER;
    UINTN digits = CountHexDigits(hexText);
    if (outDigitCount)
        *outDigitCount = digits;
    // Half a character would be written as a whole one of made-up bits.
    if (digits % 4)
        return EFI_INVALID_PARAMETER;
    UINTN needed = digits / 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (needed && !buffer)
        return EFI_INVALID_PARAMETER;
    for (UINTN unit = 0; unit < digits / 4; unit++) {
        UINT16 value = 0;
        for (UINTN i = 0; i < 4; i++)
            value = UINT16((value << 4) | HexDigitValue(hexText[unit * 4 + i]));
        buffer[unit] = value;
    }
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// Writes backwards from endPosition, so the last byte's high digit comes out leftmost: bytes 34 12
// with endPosition 4 give "1234". Characters before the first digit are left as they were.
EFI_STATUS FormatBytesAsHexReversed(CHAR16* text, UINTN* outLength, const UINT8* bytes, UINTN byteCount,
                                    UINTN endPosition) {
    // Two digits per byte must fit before endPosition, or position would wrap below zero.
    if (!text || !outLength || (byteCount && !bytes) || byteCount > endPosition / 2)
        return EFI_INVALID_PARAMETER;
    text[endPosition] = 0;
    *outLength = endPosition + 1;
    UINTN position = endPosition;
    for (UINTN i = 0; i < byteCount; i++) {
        text[--position] = kUpperDigits[bytes[i] & 0xF];
        text[--position] = kUpperDigits[bytes[i] >> 4];
    }
    return EFI_SUCCESS;
}

EFI_STATUS FormatValueAsConfigHex(CHAR16** outText, UINTN* outByteSize, const UINT8* value, UINTN length) {
    if (!outText || !outByteSize || (length && !value))
        return EFI_INVALID_PARAMETER;
    *outText = nullptr;
    *outByteSize = 0;
    // Up to 8 bytes are treated as a number and reversed; anything longer is treated as a UCS-2
    // string.
    if (length <= 8) {
        // Two digits of two bytes each per value byte, plus the terminator: a 2-byte value takes
        // 10 bytes.
        UINTN byteSize = 4 * length + 2;
        auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(byteSize));
        if (!text)
            return EFI_OUT_OF_RESOURCES;
        UINTN textLength = 0;
        (void)FormatBytesAsHexReversed(text, &textLength, value, length, 2 * length);
        *outText = text;
        *outByteSize = byteSize;
        return EFI_SUCCESS;
    }
    // A string value need not end inside its storage: a copy with a whole zero unit after
    // the value (an odd length rounded up) makes sure it does.
    UINTN units = (length + 1) / 2;
    auto copy = PoolPtr<CHAR16>::AllocateZeroed(units + 1);
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    MoveBytes(copy.Get(), value, length);
    // The string ends at its first zero unit, so whatever follows that in the value is dropped.
    UINTN characters = StringLength(copy.Get());
    UINTN byteSize = 8 * characters + 2;
    auto* text = static_cast<CHAR16*>(AllocateBuffer(byteSize));
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN c = 0; c < characters; c++)
        for (UINTN i = 0; i < 4; i++)
            text[4 * c + i] = kUpperDigits[(copy.Get()[c] >> (12 - 4 * i)) & 0xF];
    text[4 * characters] = 0;
    *outText = text;
    *outByteSize = byteSize;
    return EFI_SUCCESS;
}

// Produces the same four digits per character as the string branch above, but in lower case and
// into the caller's buffer; two characters need 18 bytes.
EFI_STATUS FormatStringAsConfigHex(CHAR16* text, UINTN* inOutSize, const CHAR16* string) {
    if (!inOutSize || !string)
        return EFI_INVALID_PARAMETER;
    UINTN characters = StringLength(string);
    UINTN needed = 8 * characters + 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (!text)
        return EFI_INVALID_PARAMETER;
    for (UINTN c = 0; c < characters; c++)
        for (UINTN i = 0; i < 4; i++)
            text[4 * c + i] = kLowerDigits[(string[c] >> (12 - 4 * i)) & 0xF];
    text[4 * characters] = 0;
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// Takes no capacity: the caller must provide room for 2 * byteSize + 1 characters. The bytes 7F FF
// 04 00 of an end node become "7fff0400".
EFI_STATUS FormatDevicePathAsConfigHex(CHAR16* text, const EFI_DEVICE_PATH_PROTOCOL* path, UINTN byteSize) {
    if (!text || (byteSize && !path))
        return EFI_INVALID_PARAMETER;
    const auto* bytes = reinterpret_cast<const UINT8*>(path);
    for (UINTN i = 0; i < byteSize; i++) {
        text[2 * i] = kLowerDigits[bytes[i] >> 4];
        text[2 * i + 1] = kLowerDigits[bytes[i] & 0xF];
    }
    text[2 * byteSize] = 0;
    return EFI_SUCCESS;
}
