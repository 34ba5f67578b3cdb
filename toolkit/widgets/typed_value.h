// The typed values that widgets show and edit: the value type codes, their text forms, the
// parsing of edited text back into a value, the digit count editors limit input to, and the
// release of the option data records that list widgets own. Every text returned is a new
// pool buffer the caller owns (a PoolPtr). A parsed value comes back through a raw VOID**
// because its type, and so its size, follows the value type.
#pragma once

#include "platform/lib/pool_ptr.h"
#include "uefi/base.h"

constexpr UINT32 VALUE_TYPE_U8 = 101;
constexpr UINT32 VALUE_TYPE_U16 = 102;
constexpr UINT32 VALUE_TYPE_U32 = 103;
constexpr UINT32 VALUE_TYPE_U64 = 104;
constexpr UINT32 VALUE_TYPE_STRING = 105;
constexpr UINT32 VALUE_TYPE_STRING2 = 106;
constexpr UINT32 VALUE_TYPE_BOOLEAN = 107;
constexpr UINT32 VALUE_TYPE_DATE = 108;  // EFI_TIME: year, month, day
constexpr UINT32 VALUE_TYPE_TIME = 109;  // EFI_TIME: hour, minute, second at 4, 5, 6
constexpr UINT32 VALUE_TYPE_I8 = 110;
constexpr UINT32 VALUE_TYPE_I16 = 111;
constexpr UINT32 VALUE_TYPE_I32 = 112;
constexpr UINT32 VALUE_TYPE_I64 = 113;
constexpr UINT32 VALUE_TYPE_STRING3 = 114;
constexpr UINT32 VALUE_TYPE_HIDDEN_STRING = 115;
constexpr UINT32 VALUE_TYPE_TIME_HM = 116;

// Number display modes (the display flags of a numeric question).
constexpr UINT8 NUMBER_DISPLAY_SIGNED = 0;
constexpr UINT8 NUMBER_DISPLAY_UNSIGNED = 0x10;
constexpr UINT8 NUMBER_DISPLAY_HEX = 0x20;

// Option data types.
constexpr UINT32 OPTION_DATA_TEXT_LENGTH = 201;
constexpr UINT32 OPTION_DATA_OPTION_LIST = 202;
constexpr UINT32 OPTION_DATA_OPTION_ENTRY = 203;
constexpr UINT32 OPTION_DATA_RANGE_I16 = 205;
// The numeric range records by width and sign: 204 to 207 signed, 208 to 211 unsigned.
constexpr UINT32 OPTION_DATA_FIRST_RANGE = 204;
constexpr UINT32 OPTION_DATA_LAST_RANGE = 211;

// Type 203: one option of an option list.
struct OPTION_ENTRY_RECORD {
    UINT32 Type;  // 203
    UINT16 Index;
    UINT32 ValueType;  // of the text: 105
    CHAR16* Text;      // owned pool string; null when the option has none
};

// Type 202: an option list. The record owns its entry array, every entry's text (within
// Count) and the fixed display text; the widgets that show them make their own copies.
struct OPTION_LIST_RECORD {
    UINT32 Type;  // 202
    UINT16 Count;  // wider than a byte: a change list or log may hold more than 255 lines
    VOID* Entries;  // owned pool array of Count OPTION_ENTRY_RECORDs
    CHAR16* FixedDisplayText;  // owned; shown by a drop-down in place of the chosen text
};

BOOLEAN IsNumericValueType(UINT32 type);
BOOLEAN IsStringValueType(UINT32 type);
// The bytes a value of the type occupies (strings: 0, they end at their terminator).
UINTN ValueTypeSize(UINT32 type);

// The text form of a value, owned by the caller; empty for an unknown type or a failed
// allocation. `size` is the value's length in bytes, 0 when unknown: a known size too short
// for the type gives none, and a string is not read past it.
PoolPtr<CHAR16> ValueToText(const VOID* value, UINT32 type, UINT8 mode, UINTN size = 0);
// Writes a new value parsed from the text into *result (null, or untouched, as the type
// asks).
VOID TextToValue(const CHAR16* text, UINT32 type, UINT8 mode, VOID** result);
PoolPtr<CHAR16> NumberToText(const VOID* value, UINT32 type, UINT8 mode);
PoolPtr<CHAR16> TimeToText(const VOID* value, UINT32 type);
// At most 20 digits and a sign, then the terminator: the buffer holds 21 characters.
VOID Int64ToDecimalText(INT64 number, CHAR16* buffer);
VOID UInt64ToDecimalText(UINT64 number, CHAR16* buffer);
// Parses hexadecimal digits into a new 8-byte value; FALSE (result untouched) on any other
// character or more than 16 digits.
BOOLEAN HexTextToValue(const CHAR8* text, VOID** result);
// Widens a numeric value to 64 bits (unsigned types zero-, signed types sign-extended);
// other types leave result untouched.
VOID ReadTypedNumber(const VOID* value, UINT32 type, UINT64* result);
UINT16 CountValueDigits(const VOID* value, UINT8 mode, UINT32 type);
// Releases option data by its type; null and types without owned parts release nothing.
VOID ReleaseOptionData(VOID* data, UINT32 optionDataType);
// The text an item shows for a value: the prefix (may be null) followed by ValueToText.
PoolPtr<CHAR16> BuildItemValueText(const CHAR16* prefix, const VOID* value, UINT32 type, UINTN size);
