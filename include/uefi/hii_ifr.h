// IFR: the opcodes of a forms package and their records. Every opcode starts with a
// two-byte header (opcode, then the length in bits 0-6 and the scope flag in bit 7); an
// opcode with the scope flag opens a scope that an END opcode closes. The records are
// byte-packed as stored; forms packages from other drivers are untrusted, so a reader checks
// each opcode's length before it reads a field.
#pragma once

#include "uefi/hii.h"

// ---- Opcodes ---------------------------------------------------------------------------

#define EFI_IFR_FORM_OP 0x01
// These numbers are the bytes stored in forms packages, so none may be renumbered.
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
// A conditional opcode opens a scope in which its expression comes first and the statements it
// governs follow, up to the matching END.
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
// One opcode number covers the records EFI_IFR_REF to EFI_IFR_REF4; the length in the header tells
// them apart.
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
// The EQ_ID opcodes carry their operands in the record, whereas AND, OR and the like take theirs
// from the expression stack.
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
// Expressions are stored in postfix order: operands are pushed first, then an operator such as
// this one pops them and pushes its result.
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Closes the innermost open scope, so a reader keeps count of its depth: up for each opcode with
// the scope flag, down for each END.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

// ---- Flags -----------------------------------------------------------------------------

// Question flags (EFI_IFR_QUESTION_HEADER.Flags).
#define EFI_IFR_FLAG_READ_ONLY 0x01
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// Size bits of ONE_OF and NUMERIC flags.
#define EFI_IFR_NUMERIC_SIZE 0x03
// A size of one byte is encoded as 0, so mask with EFI_IFR_NUMERIC_SIZE and compare; testing this
// value as a bit would never succeed. The width in bytes is 1 shifted left by the masked value: 2
// gives 4 bytes.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
#define EFI_IFR_DISPLAY 0x30

// These belong to the checkbox's own Flags byte, not the question's: 0x01 means checked by default
// here but read-only in EFI_IFR_QUESTION_HEADER.Flags.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// Bits of an option's Flags byte. 0x10 and 0x20 have other meanings among the question flags, so
// the two sets must not be mixed.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// Default ids, not flag bits: they are compared whole with the DefaultId fields of the records
// below.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001

// ---- Records ---------------------------------------------------------------------------

#pragma pack(push, 1)

struct EFI_IFR_OP_HEADER {
    // Both fields are single bytes, so the header can be read at any address; wider fields after
    // it may be unaligned.
    UINT8 OpCode;
    UINT8 LengthAndScope;

    // Counts the header too, and seven bits limit an opcode to 127 bytes: 0x8E means 14 bytes with
    // the scope flag set. A reader must refuse a length below 2, since 0 would leave it on the
    // same opcode forever.
    constexpr UINT8 Length() const { return LengthAndScope & 0x7F; }
    constexpr bool Scope() const { return (LengthAndScope & 0x80) != 0; }
};

// Both fields are string ids, not text; the text is looked up in the string packages of the same
// package list.
struct EFI_IFR_STATEMENT_HEADER {
    EFI_STRING_ID Prompt;
    EFI_STRING_ID Help;
};

// Follows the two-byte opcode header, so inside a question record QuestionId is at 6, VarStoreId
// at 8, VarStoreInfo at 10 and Flags at 12. The fields of the particular question start at 13.
struct EFI_IFR_QUESTION_HEADER {
    EFI_IFR_STATEMENT_HEADER Header;
    EFI_QUESTION_ID QuestionId;
    EFI_VARSTORE_ID VarStoreId;
    // Nothing in the record says which member holds: find the store that VarStoreId names first,
    // then read the member for its kind.
    union {
        EFI_STRING_ID VarName;  // name/value stores
        UINT16 VarOffset;       // buffer stores
    } VarStoreInfo;
    UINT8 Flags;
};

// The fixed part is 23 bytes and each class GUID adds 16, so one GUID makes 39 and three make 71.
// The count in Flags should be checked against Header.Length() before the GUIDs are read.
struct EFI_IFR_FORM_SET {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID Guid;
    EFI_STRING_ID FormSetTitle;
    EFI_STRING_ID Help;
    UINT8 Flags;  // bits 0-1: count of class GUIDs that follow
    // EFI_GUID ClassGuid[] follows
};

// The form's statements are not part of this record; they follow as opcodes of their own within
// its scope.
struct EFI_IFR_FORM {
    EFI_IFR_OP_HEADER Header;
    EFI_FORM_ID FormId;
    EFI_STRING_ID FormTitle;
};

struct EFI_IFR_SUBTITLE {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_STATEMENT_HEADER Statement;
    UINT8 Flags;
};

struct EFI_IFR_TEXT {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_STATEMENT_HEADER Statement;
    EFI_STRING_ID TextTwo;
};

// Holds two flag bytes side by side: Question.Flags at 12 and the checkbox's Flags at 13.
struct EFI_IFR_CHECKBOX {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 Flags;
};

// ONE_OF and NUMERIC: Flags, then minimum, maximum and step of the size the flags give.
struct EFI_IFR_NUMERIC_HEADER {
    // The three values after Flags share one width, so the whole opcode takes 14 bytes plus three
    // times that width: 17, 20, 26 or 38 for widths of 1, 2, 4 and 8.
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 Flags;
    // minimum, maximum, step follow
};

// The limits are 16-bit and lie at the odd offsets 13 and 15, unlike the single-byte limits of
// EFI_IFR_STRING.
struct EFI_IFR_PASSWORD {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT16 MinSize;
    UINT16 MaxSize;
};

// MaxSize is one byte, so a string question can allow 255 characters at most.
struct EFI_IFR_STRING {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 MinSize;
    UINT8 MaxSize;
    UINT8 Flags;
};

// MaxContainers counts entries, not bytes; the storage needed also depends on the width of one
// entry.
struct EFI_IFR_ORDERED_LIST {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 MaxContainers;
    UINT8 Flags;
};

struct EFI_IFR_DATE {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 Flags;
};

struct EFI_IFR_TIME {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    UINT8 Flags;
};

// Shares its opcode with the shorter EFI_IFR_ACTION_1. Check for a length of at least 15 before
// reading QuestionConfig, because in a 13-byte action those bytes already belong to the next
// opcode.
struct EFI_IFR_ACTION {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    EFI_STRING_ID QuestionConfig;
};

struct EFI_IFR_ACTION_1 {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
};

// Each longer reference record begins with all the fields of the shorter one, so code for this
// form can also read the others' FormId. The lengths are 15, 17, 33 and 35, and a field may be
// read only when the length reaches past it.
struct EFI_IFR_REF {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    EFI_FORM_ID FormId;
};

struct EFI_IFR_REF2 {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    EFI_FORM_ID FormId;
    EFI_QUESTION_ID QuestionId;
};

struct EFI_IFR_REF3 {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    EFI_FORM_ID FormId;
    EFI_QUESTION_ID QuestionId;
    EFI_GUID FormSetId;
};

// DevicePath is a string id for the path's text, not a binary device path.
struct EFI_IFR_REF4 {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_QUESTION_HEADER Question;
    EFI_FORM_ID FormId;
    EFI_QUESTION_ID QuestionId;
    EFI_GUID FormSetId;
    EFI_STRING_ID DevicePath;
};

// A statement, not a question: nothing past the statement header but the default id.
struct EFI_IFR_RESET_BUTTON {
    EFI_IFR_OP_HEADER Header;
    EFI_IFR_STATEMENT_HEADER Statement;
    EFI_DEFAULT_ID DefaultId;
};

// The fixed part is 6 bytes and Value follows: a one-byte value makes the opcode 7 bytes long, a
// UINT64 makes it 14. sizeof is 28, the largest case, so copying a whole structure from a package
// can run past the opcode.
struct EFI_IFR_ONE_OF_OPTION {
    EFI_IFR_OP_HEADER Header;
    EFI_STRING_ID Option;
    UINT8 Flags;
    UINT8 Type;
    EFI_IFR_TYPE_VALUE Value;  // only as many bytes as the type needs are stored
};

struct EFI_IFR_EQ_ID_VAL {
    EFI_IFR_OP_HEADER Header;
    EFI_QUESTION_ID QuestionId;
    UINT16 Value;
};

// Guid comes before VarStoreId here but after it in EFI_IFR_VARSTORE_EFI, so the id is at 18 in
// one and at 2 in the other. The name starts at 22 and must end, terminator included, within
// Header.Length().
struct EFI_IFR_VARSTORE {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID Guid;
    EFI_VARSTORE_ID VarStoreId;
    UINT16 Size;
    // ASCII name follows
};

// The name starts at 26, which leaves at most 101 bytes for it in a 127-byte opcode.
struct EFI_IFR_VARSTORE_EFI {
    EFI_IFR_OP_HEADER Header;
    EFI_VARSTORE_ID VarStoreId;
    EFI_GUID Guid;
    UINT32 Attributes;
    UINT16 Size;
    // ASCII name follows
};

// Has neither size nor name, because its values are found by the string id in each question's
// VarName, not by an offset.
struct EFI_IFR_VARSTORE_NAME_VALUE {
    EFI_IFR_OP_HEADER Header;
    EFI_VARSTORE_ID VarStoreId;
    EFI_GUID Guid;
};

struct EFI_IFR_VARSTORE_DEVICE {
    EFI_IFR_OP_HEADER Header;
    EFI_STRING_ID DevicePath;
};

// Gives a default id its display name; the id is what EFI_IFR_DEFAULT and EFI_IFR_RESET_BUTTON
// refer to.
struct EFI_IFR_DEFAULTSTORE {
    EFI_IFR_OP_HEADER Header;
    EFI_STRING_ID DefaultName;
    UINT16 DefaultId;
};

// Value starts at 5, one byte earlier than in EFI_IFR_ONE_OF_OPTION, so a one-byte default is 6
// bytes long. As there, the stored length is usually below sizeof.
struct EFI_IFR_DEFAULT {
    EFI_IFR_OP_HEADER Header;
    UINT16 DefaultId;
    UINT8 Type;
    EFI_IFR_TYPE_VALUE Value;  // only as many bytes as the type needs are stored
};

// An extension opcode: a reader that does not know the GUID can step over it by Header.Length().
// Up to 109 bytes of data fit after the 18 fixed ones.
struct EFI_IFR_GUID {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID Guid;
    // optional data follows
};

struct EFI_IFR_REFRESH {
    EFI_IFR_OP_HEADER Header;
    UINT8 RefreshInterval;
};

struct EFI_IFR_REFRESH_ID {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID RefreshEventGroupId;
};

// Only the message id is stored here; the condition follows as expression opcodes inside the
// scope.
struct EFI_IFR_INCONSISTENT_IF {
    EFI_IFR_OP_HEADER Header;
    EFI_STRING_ID Error;
};

struct EFI_IFR_NO_SUBMIT_IF {
    EFI_IFR_OP_HEADER Header;
    EFI_STRING_ID Error;
};

// Names an expression held in its scope, which EFI_IFR_RULE_REF_OP then calls up by the same
// RuleId.
struct EFI_IFR_RULE {
    EFI_IFR_OP_HEADER Header;
    UINT8 RuleId;
};

struct EFI_IFR_FORM_MAP_METHOD {
    EFI_STRING_ID MethodTitle;
    EFI_GUID MethodIdentifier;
};

// No count is stored: the number of methods is (Header.Length() - 4) / 18. The 127-byte limit
// allows six, since 4 + 6 * 18 is 112 and a seventh would need 130.
struct EFI_IFR_FORM_MAP {
    EFI_IFR_OP_HEADER Header;
    EFI_FORM_ID FormId;
    // EFI_IFR_FORM_MAP_METHOD Methods[] follow
};

#pragma pack(pop)

static_assert(sizeof(EFI_IFR_OP_HEADER) == 2 && sizeof(EFI_IFR_STATEMENT_HEADER) == 4);
// Fails if the packing is lost: natural alignment would pad this header to 12 bytes and shift
// every field after it.
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11 && offsetof(EFI_IFR_QUESTION_HEADER, QuestionId) == 4 &&
              offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId) == 6 &&
              offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo) == 8 && offsetof(EFI_IFR_QUESTION_HEADER, Flags) == 10);
static_assert(sizeof(EFI_IFR_FORM_SET) == 23 && offsetof(EFI_IFR_FORM_SET, FormSetTitle) == 18);
static_assert(sizeof(EFI_IFR_FORM) == 6 && offsetof(EFI_IFR_FORM, FormTitle) == 4);
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7 && sizeof(EFI_IFR_TEXT) == 8);
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14 && sizeof(EFI_IFR_NUMERIC_HEADER) == 14);
static_assert(sizeof(EFI_IFR_PASSWORD) == 17 && offsetof(EFI_IFR_PASSWORD, MaxSize) == 15);
static_assert(sizeof(EFI_IFR_STRING) == 16 && offsetof(EFI_IFR_STRING, MaxSize) == 14);
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15 && sizeof(EFI_IFR_DATE) == 14 && sizeof(EFI_IFR_TIME) == 14);
static_assert(sizeof(EFI_IFR_ACTION) == 15 && sizeof(EFI_IFR_ACTION_1) == 13);
static_assert(sizeof(EFI_IFR_REF) == 15 && sizeof(EFI_IFR_REF2) == 17 && sizeof(EFI_IFR_REF3) == 33 &&
              sizeof(EFI_IFR_REF4) == 35);
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8);
// Checks offsets and not the size, because stored options are cut to the width of their value.
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Flags) == 4 && offsetof(EFI_IFR_ONE_OF_OPTION, Type) == 5 &&
              offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6);
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6 && offsetof(EFI_IFR_EQ_ID_VAL, Value) == 4);
static_assert(sizeof(EFI_IFR_VARSTORE) == 22 && sizeof(EFI_IFR_VARSTORE_EFI) == 26 &&
              sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20);
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6 && offsetof(EFI_IFR_DEFAULT, Value) == 5);
static_assert(sizeof(EFI_IFR_GUID) == 18 && sizeof(EFI_IFR_REFRESH) == 3 && sizeof(EFI_IFR_REFRESH_ID) == 18);
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18 && sizeof(EFI_IFR_FORM_MAP) == 4);

// The forms package: its header, then the IFR opcodes.
struct EFI_HII_FORM_PACKAGE_HDR {
    // The opcodes start at byte 4 and end at Header.Length(), which counts this header, so they
    // occupy Length() - 4 bytes.
    EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4);
