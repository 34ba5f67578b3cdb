// Typed values and their text forms.
#include "toolkit/widgets/typed_value.h"

#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"

namespace {

// Turns typed values into text, parses edited text back and frees option records. Numeric values
// pass through ReadTypedNumber, which widens the stored bytes to 64 bits, so formatting and digit
// counting work on one number whatever the stored width. On the way back the text is narrowed to
// bytes, parsed as decimal or hexadecimal by display mode, and stored in a new 8-byte buffer. The
// functions share no state; what ties them together is the type code, which decides how the bytes
// are read.
constexpr UINTN kNumberTextCharacters = 21;  // 20 digits or a sign and 19, and the terminator

// EFI_TIME offsets of the fields the text forms read.
constexpr UINTN kYearOffset = 0;
constexpr UINTN kMonthOffset = 2;
constexpr UINTN kDayOffset = 3;
constexpr UINTN kHourOffset = 4;
constexpr UINTN kMinuteOffset = 5;
constexpr UINTN kSecondOffset = 6;

BOOLEAN IsSignedType(UINT32 type) { return type >= VALUE_TYPE_I8 && type <= VALUE_TYPE_I64; }

CHAR16* NewTextBuffer(UINTN characters) {
    return static_cast<CHAR16*>(AllocateZeroedBuffer(characters * sizeof(CHAR16)));
}

// Swaps from both ends inward, j being one past the right-hand character. Length 3 swaps 0 with 2
// and stops at the middle; writing the test as i + 1 < j keeps it false for length 0, where j - 1
// would wrap.
VOID ReverseText(CHAR16* text, UINTN length) {
    for (UINTN i = 0, j = length; i + 1 < j; i++, j--) {
        CHAR16 c = text[i];
        text[i] = text[j - 1];
        text[j - 1] = c;
    }
}

// Least significant digit first, then reversed in place.
VOID MagnitudeToDecimalText(UINT64 magnitude, BOOLEAN negative, CHAR16* buffer) {
    UINTN length = 0;
    // The body runs once even for 0, which gives the text 0. For -120 the buffer fills as 0, 2, 1,
    // - and is then reversed.
    do {
        buffer[length++] = static_cast<CHAR16>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        buffer[length++] = u'-';
    buffer[length] = 0;
    ReverseText(buffer, length);
}

// The buffer is 8 bytes whatever the value type. With the low byte first, a reader of a narrower
// type takes the low bytes: 300 read back as U8 gives 44.
VOID* NewNumberValue(UINT64 number) { return AllocateCopyBuffer(sizeof(number), &number); }

// Decimal of the narrow text: blanks, an optional sign, digits up to the first other
// character. Beyond 64 bits all ones, as the C library's conversion gives.
UINT64 ParseDecimalPrefix(const CHAR8* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    BOOLEAN negative = FALSE;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    UINT64 value = 0;
    BOOLEAN overflow = FALSE;
    for (; *text >= '0' && *text <= '9'; text++) {
        UINT64 digit = static_cast<UINT64>(*text - '0');
        // Tested before multiplying, since a wrapped product could look valid. With
        // 1844674407370955161 so far, a digit 5 still fits and gives the largest 64-bit number,
        // while a 6 sets overflow.
        if (value > (~0ull - digit) / 10)
            overflow = TRUE;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        return ~0ull;
    // Two's complement in unsigned arithmetic: -5 becomes 0xFFFFFFFFFFFFFFFB, whose low byte 0xFB
    // is -5 again as an I8.
    return negative ? 0 - value : value;
}

// Hexadecimal: every character a digit; more than 16 significant digits do not fit.
BOOLEAN ParseHexText(const CHAR8* text, UINT64* out) {
    UINT64 value = 0;
    UINTN significant = 0;
    for (const CHAR8* p = text; *p != 0; p++) {
        int digit = HexDigitValue(*p);
        if (digit < 0)
            return FALSE;
        // Leading zeros are not counted, so 000000000000000001 passes with one significant digit.
        if (significant != 0 || digit != 0)
            significant++;
        if (significant > 16)
            return FALSE;
        value = (value << 4) | static_cast<UINT64>(digit);
    }
    *out = value;
    return TRUE;
}

// Divides until nothing is left: 255 gives 3 in radix 10 and 2 in radix 16. Zero gives 0 digits,
// and the radix must be at least 2 or the loop could not finish.
UINT16 CountDigits(UINT64 magnitude, UINT32 radix) {
    UINT16 count = 0;
    while (magnitude != 0) {
        count++;
        magnitude /= radix;
    }
    return count;
}

}  // namespace

BOOLEAN IsNumericValueType(UINT32 type) {
    return (type >= VALUE_TYPE_U8 && type <= VALUE_TYPE_U64) || IsSignedType(type);
}

BOOLEAN IsStringValueType(UINT32 type) {
    return type == VALUE_TYPE_STRING || type == VALUE_TYPE_STRING2 || type == VALUE_TYPE_STRING3 ||
           type == VALUE_TYPE_HIDDEN_STRING;
}

// The date and time sizes count from the start of EFI_TIME: 4 bytes for a date and 7 for both time
// forms, since the hour sits at offset 4 and not at 0. Types that get 0, strings among them, pass
// the length check in ValueToText.
UINTN ValueTypeSize(UINT32 type) {
    switch (type) {
    case VALUE_TYPE_U8:
    case VALUE_TYPE_I8:
    case VALUE_TYPE_BOOLEAN:
        return 1;
    case VALUE_TYPE_U16:
    case VALUE_TYPE_I16:
        return 2;
    case VALUE_TYPE_U32:
    case VALUE_TYPE_I32:
        return 4;
    case VALUE_TYPE_U64:
    case VALUE_TYPE_I64:
        return 8;
    case VALUE_TYPE_DATE:
        return kDayOffset + 1;
    case VALUE_TYPE_TIME:
    case VALUE_TYPE_TIME_HM:
        return kSecondOffset + 1;
    default:
        return 0;
    }
}

VOID ReadTypedNumber(const VOID* value, UINT32 type, UINT64* result) {
    if (value == nullptr || result == nullptr)
        return;
    const UINT8* bytes = static_cast<const UINT8*>(value);
    UINTN size = ValueTypeSize(type);
    if (!IsNumericValueType(type) || size == 0)
        return;
    UINT64 number = 0;
    for (UINTN i = 0; i < size; i++)
        number |= static_cast<UINT64>(bytes[i]) << (8 * i);
    // Copies the sign bit upward: the I8 byte 0xFE has bit 7 set and becomes 0xFFFFFFFFFFFFFFFE,
    // which is -2. The size test also keeps the shift count below 64, as shifting by 64 is
    // undefined.
    if (IsSignedType(type) && size < 8 && (number >> (8 * size - 1)) & 1)
        number |= ~0ull << (8 * size);
    *result = number;
}

VOID Int64ToDecimalText(INT64 number, CHAR16* buffer) {
    if (buffer == nullptr)
        return;
    // The magnitude in unsigned arithmetic: negating INT64_MIN as a signed number overflows.
    UINT64 bits = static_cast<UINT64>(number);
    BOOLEAN negative = number < 0;
    MagnitudeToDecimalText(negative ? 0 - bits : bits, negative, buffer);
}

VOID UInt64ToDecimalText(UINT64 number, CHAR16* buffer) {
    if (buffer != nullptr)
        MagnitudeToDecimalText(number, FALSE, buffer);
}

PoolPtr<CHAR16> NumberToText(const VOID* value, UINT32 type, UINT8 mode) {
    if (value == nullptr || !IsNumericValueType(type))
        return PoolPtr<CHAR16>();
    UINT64 number = 0;
    ReadTypedNumber(value, type, &number);
    // The buffer starts zeroed, so a mode that none of the branches handles returns an empty text,
    // not stray characters.
    PoolPtr<CHAR16> owned(NewTextBuffer(kNumberTextCharacters));
    CHAR16* text = owned.Get();
    if (text == nullptr)
        return owned;
    // The mode and not the type decides the sign here: a U64 of all ones shows as -1 in signed
    // mode. In hexadecimal a negative I8 shows its 16 sign-extended digits.
    if (mode == NUMBER_DISPLAY_SIGNED)
        Int64ToDecimalText(static_cast<INT64>(number), text);
    else if (mode == NUMBER_DISPLAY_UNSIGNED)
        UInt64ToDecimalText(number, text);  // 2^63 and above stay positive
    else if (mode == NUMBER_DISPLAY_HEX)
        FormatString(text, kNumberTextCharacters, u"%lX", number);
    return owned;
}

PoolPtr<CHAR16> TimeToText(const VOID* value, UINT32 type) {
    if (value == nullptr)
        return PoolPtr<CHAR16>();
    const UINT8* bytes = static_cast<const UINT8*>(value);
    if (type == VALUE_TYPE_TIME) {
        const UINTN characters = sizeof("HH:MM:SS");
        CHAR16* text = NewTextBuffer(characters);
        if (text != nullptr)
            FormatString(text, characters, u"%02d:%02d:%02d", bytes[kHourOffset], bytes[kMinuteOffset],
                         bytes[kSecondOffset]);
        return PoolPtr<CHAR16>(text);
    }
    if (type == VALUE_TYPE_TIME_HM) {
        const UINTN characters = sizeof("HH:MM");
        CHAR16* text = NewTextBuffer(characters);
        if (text != nullptr)
            FormatString(text, characters, u"%02d:%02d", bytes[kHourOffset], bytes[kMinuteOffset]);
        return PoolPtr<CHAR16>(text);
    }
    return PoolPtr<CHAR16>();
}

PoolPtr<CHAR16> ValueToText(const VOID* value, UINT32 type, UINT8 mode, UINTN size) {
    if (value == nullptr)
        return PoolPtr<CHAR16>();
    // A value shorter than its type would be read past its end.
    if (size != 0 && size < ValueTypeSize(type))
        return PoolPtr<CHAR16>();
    const UINT8* bytes = static_cast<const UINT8*>(value);
    if (IsNumericValueType(type))
        return NumberToText(value, type, mode);
    if (IsStringValueType(type)) {
        const CHAR16* string = static_cast<const CHAR16*>(value);
        // The size is in bytes: 10 bytes allow at most 5 characters. A string that fills them
        // needs no terminator of its own, because the new zeroed buffer has one character more.
        UINTN length = size != 0 ? StringLengthBounded(string, size / sizeof(CHAR16)) : StringLength(string);
        CHAR16* text = NewTextBuffer(length + 1);
        if (text != nullptr)
            MoveBytes(text, string, length * sizeof(CHAR16));
        return PoolPtr<CHAR16>(text);
    }
    if (type == VALUE_TYPE_BOOLEAN) {
        CHAR16* text = NewTextBuffer(2);
        if (text != nullptr)
            text[0] = bytes[0] != 0 ? u'1' : u'0';
        return PoolPtr<CHAR16>(text);
    }
    if (type == VALUE_TYPE_DATE) {
        const UINTN characters = sizeof("DD/MM/YYYY");
        CHAR16* text = NewTextBuffer(characters);
        // The year is stored low byte first: 0xE8 and 0x07 give 0x07E8, which is 2024.
        UINT16 year = static_cast<UINT16>(bytes[kYearOffset] | (bytes[kYearOffset + 1] << 8));
        if (text != nullptr)
            FormatString(text, characters, u"%02d/%02d/%04d", bytes[kMonthOffset], bytes[kDayOffset], year);
        return PoolPtr<CHAR16>(text);
    }
    if (type == VALUE_TYPE_TIME || type == VALUE_TYPE_TIME_HM)
        return TimeToText(value, type);
    return PoolPtr<CHAR16>();
}

BOOLEAN HexTextToValue(const CHAR8* text, VOID** result) {
    if (text == nullptr || result == nullptr)
        return FALSE;
    UINT64 number = 0;
    if (!ParseHexText(text, &number))
        return FALSE;
    VOID* value = NewNumberValue(number);
    if (value == nullptr)
        return FALSE;
    *result = value;
    return TRUE;
}

// Whatever *result pointed to is overwritten without being freed, so the caller must still hold
// that buffer elsewhere or have released it. Parsed numbers are not checked against the type's
// range.
VOID TextToValue(const CHAR16* text, UINT32 type, UINT8 mode, VOID** result) {
    if (result == nullptr)
        return;
    if (text == nullptr) {
        if (!(type == VALUE_TYPE_BOOLEAN || type == VALUE_TYPE_DATE || type == VALUE_TYPE_TIME))
            *result = nullptr;
        return;
    }
    if (IsNumericValueType(type)) {
        CHAR8* narrow = static_cast<CHAR8*>(AllocateZeroedBuffer(StringLength(text) + 1));
        if (narrow == nullptr) {
            *result = nullptr;
            return;
        }
        for (UINTN i = 0; text[i] != 0; i++)
            narrow[i] = static_cast<CHAR8>(text[i] & 0xFF);
        UINT64 hex = 0;
        // The hexadecimal result counts only outside the two decimal modes. There, text that is
        // not hexadecimal clears the result in hexadecimal mode and leaves it untouched in an
        // unknown mode.
        BOOLEAN isHex = ParseHexText(narrow, &hex);
        if (mode == NUMBER_DISPLAY_SIGNED || mode == NUMBER_DISPLAY_UNSIGNED)
            *result = NewNumberValue(ParseDecimalPrefix(narrow));
        else if (isHex)
            *result = NewNumberValue(hex);
        else if (mode == NUMBER_DISPLAY_HEX)
            *result = nullptr;
        FreeBuffer(narrow);
        return;
    }
    switch (type) {
    case VALUE_TYPE_STRING:
    case VALUE_TYPE_STRING2:
    case VALUE_TYPE_STRING3:
        *result = DuplicateWideString(text);
        return;
    case VALUE_TYPE_BOOLEAN:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_TIME:
        return;
    default:
        *result = nullptr;
        return;
    }
}

// A null value or a type that is not numeric leaves number at 0 and so gives 0. In signed mode the
// minus sign takes a place: -120 gives 4.
UINT16 CountValueDigits(const VOID* value, UINT8 mode, UINT32 type) {
    UINT64 number = 0;
    ReadTypedNumber(value, type, &number);
    if (mode == NUMBER_DISPLAY_SIGNED) {
        INT64 signedNumber = static_cast<INT64>(number);
        if (signedNumber < 0)
            return static_cast<UINT16>(1 + CountDigits(0 - number, 10));
        return CountDigits(number, 10);
    }
    if (mode == NUMBER_DISPLAY_UNSIGNED)
        return CountDigits(number, 10);
    if (mode == NUMBER_DISPLAY_HEX)
        return CountDigits(number, 16);
    return 0;
}

VOID ReleaseOptionData(VOID* data, UINT32 optionDataType) {
    if (data == nullptr)
        return;
    // Every numeric range record is a flat record of its own, as 205 is: the question rows
    // build one per rebuild, and keeping the others would leak each of them.
    if (optionDataType >= OPTION_DATA_FIRST_RANGE && optionDataType <= OPTION_DATA_LAST_RANGE) {
        FreeBuffer(data);
        return;
    }
    switch (optionDataType) {
    case OPTION_DATA_TEXT_LENGTH:
        FreeBuffer(data);
        return;
    case OPTION_DATA_OPTION_LIST: {
        // The array goes whatever the count says: a record with a count of 0 and an array
        // would leak it.
        auto* list = static_cast<OPTION_LIST_RECORD*>(data);
        // Ownership runs from the record to the array to the texts, so they are freed from the
        // inside out; freeing the array first would lose the pointers to the texts.
        auto* entries = static_cast<OPTION_ENTRY_RECORD*>(list->Entries);
        for (UINT16 i = 0; entries != nullptr && i < list->Count; i++)
            FreePoolAndClear(&entries[i].Text);
        FreePoolAndClear(&list->FixedDisplayText);
        FreePoolAndClear(&list->Entries);
        FreeBuffer(list);
        return;
    }
    default:
        return;
    }
}

PoolPtr<CHAR16> BuildItemValueText(const CHAR16* prefix, const VOID* value, UINT32 type, UINTN size) {
    // An empty result returns without the prefix. Otherwise text keeps its buffer until the joined
    // copy has been formatted from it.
    PoolPtr<CHAR16> text = ValueToText(value, type, NUMBER_DISPLAY_SIGNED, size);
    if (!text || prefix == nullptr || prefix[0] == 0)
        return text;
    return PoolPtr<CHAR16>(FormatPoolString(u"%s%s", prefix, text.Get()));
}
