// HII records shared by the HII protocols: package lists and packages, string packages and
// their string blocks, simple font packages, font and image records, and the value union of
// IFR questions. The package records are byte-packed, as the packages are stored: their
// multi-byte fields may be unaligned, so untrusted packages are read through ReadUnaligned.
// The font and image records are the protocols' own, naturally aligned.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

typedef VOID* EFI_HII_HANDLE;
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT8 EFI_HII_FONT_STYLE8;
typedef UINT32 EFI_HII_FONT_STYLE;
typedef CHAR16* EFI_STRING;

// ---- Package lists and packages --------------------------------------------------------

#pragma pack(push, 1)

struct EFI_HII_PACKAGE_LIST_HEADER {
    EFI_GUID PackageListGuid;
    UINT32 PackageLength;  // the whole list, this header included
};

// Length (bits 0-23, this header included) and Type (bits 24-31) in one little-endian word;
// the accessors avoid the compiler's bitfield layout.
struct EFI_HII_PACKAGE_HEADER {
    UINT32 LengthAndType;

    constexpr UINT32 Length() const { return LengthAndType & 0x00FFFFFF; }
    constexpr UINT8 Type() const { return UINT8(LengthAndType >> 24); }
    constexpr void Set(UINT32 length, UINT8 type) { LengthAndType = (length & 0x00FFFFFF) | (UINT32(type) << 24); }
};

#pragma pack(pop)

static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20 && offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength) == 16);
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

constexpr UINT32 kHiiPackageMaxLength = 0x00FFFFFF;

#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// ---- String packages -------------------------------------------------------------------

#pragma pack(push, 1)

// Followed by the null-terminated ASCII language tag(s), primary first, ';'-separated; the
// string blocks start at StringInfoOffset from the package start.
struct EFI_HII_STRING_PACKAGE_HDR {
    EFI_HII_PACKAGE_HEADER Header;
    UINT32 HdrSize;
    UINT32 StringInfoOffset;
    CHAR16 LanguageWindow[16];
    EFI_STRING_ID LanguageName;
    CHAR8 Language[2];
};

struct EFI_HII_STRING_BLOCK {
    UINT8 BlockType;
};

#pragma pack(pop)

constexpr UINTN kHiiStringPackageFixedSize = 46;  // the header without its language text
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4 &&
              offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset) == 8 &&
              offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12 &&
              offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44 &&
              offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == kHiiStringPackageFixedSize);

// String block types. Each block starts with its type byte; what follows (packed):
#define EFI_HII_SIBT_END 0x00              // nothing: the last block
#define EFI_HII_SIBT_STRING_SCSU 0x10      // SCSU text, null-terminated: one id
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11 // UINT8 font id, SCSU text: one id
#define EFI_HII_SIBT_STRINGS_SCSU 0x12     // UINT16 count, count SCSU texts: count ids
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13 // UINT8 font id, UINT16 count, texts
#define EFI_HII_SIBT_STRING_UCS2 0x14      // UCS-2 text, null-terminated: one id
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15 // UINT8 font id, UCS-2 text
#define EFI_HII_SIBT_STRINGS_UCS2 0x16     // UINT16 count, count UCS-2 texts
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17 // UINT8 font id, UINT16 count, texts
#define EFI_HII_SIBT_DUPLICATE 0x20        // UINT16 id whose text this id repeats: one id
#define EFI_HII_SIBT_SKIP2 0x21            // UINT16 count of ids skipped
#define EFI_HII_SIBT_SKIP1 0x22            // UINT8 count of ids skipped
#define EFI_HII_SIBT_EXT1 0x30             // UINT8 type, UINT8 block length: no id
#define EFI_HII_SIBT_EXT2 0x31             // UINT8 type, UINT16 block length: no id
#define EFI_HII_SIBT_EXT4 0x32             // UINT8 type, UINT32 block length: no id
#define EFI_HII_SIBT_FONT 0x40             // EXT2 type: UINT8 font id, UINT16 size, UINT32 style, name

#pragma pack(push, 1)
struct EFI_HII_SIBT_EXT2_BLOCK {
    EFI_HII_STRING_BLOCK Header;
    UINT8 BlockType2;
    UINT16 Length;
};
struct EFI_HII_SIBT_FONT_BLOCK {
    EFI_HII_SIBT_EXT2_BLOCK Header;
    UINT8 FontId;
    UINT16 FontSize;
    EFI_HII_FONT_STYLE FontStyle;
    CHAR16 FontName[1];
};
struct EFI_HII_SIBT_SKIP2_BLOCK {
    EFI_HII_STRING_BLOCK Header;
    UINT16 SkipCount;
};
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
    EFI_HII_STRING_BLOCK Header;
    EFI_STRING_ID StringId;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4 && offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName) == 11);
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3 && sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3);

// ---- Simple fonts ----------------------------------------------------------------------

#define EFI_GLYPH_HEIGHT 19
#define EFI_GLYPH_WIDTH 8
#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE 0x02

#pragma pack(push, 1)
// Followed by NumberOfNarrowGlyphs EFI_NARROW_GLYPH, then NumberOfWideGlyphs EFI_WIDE_GLYPH.
struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
    EFI_HII_PACKAGE_HEADER Header;
    UINT16 NumberOfNarrowGlyphs;
    UINT16 NumberOfWideGlyphs;
};
struct EFI_NARROW_GLYPH {
    CHAR16 UnicodeWeight;
    UINT8 Attributes;
    UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
struct EFI_WIDE_GLYPH {
    CHAR16 UnicodeWeight;
    UINT8 Attributes;
    UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
    UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
    UINT8 Pad[3];
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);
static_assert(sizeof(EFI_NARROW_GLYPH) == 22 && sizeof(EFI_WIDE_GLYPH) == 44);

// ---- Fonts and images ------------------------------------------------------------------

#define EFI_HII_FONT_STYLE_NORMAL 0x00000000
#define EFI_HII_FONT_STYLE_BOLD 0x00000001
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002

// Variable size: the name runs on past FontName[0].
struct EFI_FONT_INFO {
    EFI_HII_FONT_STYLE FontStyle;
    UINT16 FontSize;
    CHAR16 FontName[1];
};
static_assert(offsetof(EFI_FONT_INFO, FontSize) == 4 && offsetof(EFI_FONT_INFO, FontName) == 6);

typedef UINT32 EFI_FONT_INFO_MASK;
#define EFI_FONT_INFO_SYS_FONT 0x00000001
#define EFI_FONT_INFO_SYS_SIZE 0x00000002
#define EFI_FONT_INFO_SYS_STYLE 0x00000004

struct EFI_FONT_DISPLAY_INFO {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
    EFI_FONT_INFO_MASK FontInfoMask;
    EFI_FONT_INFO FontInfo;
};
static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12);


struct EFI_IMAGE_OUTPUT {
    UINT16 Width;
    UINT16 Height;
    union {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bitmap;
        EFI_GRAPHICS_OUTPUT_PROTOCOL* Screen;
    } Image;
};
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16 && offsetof(EFI_IMAGE_OUTPUT, Image) == 8);

struct EFI_HII_ROW_INFO {
    UINTN StartIndex;
    UINTN EndIndex;
    UINTN LineHeight;
    UINTN LineWidth;
    UINTN BaselineOffset;
};
static_assert(sizeof(EFI_HII_ROW_INFO) == 40);

typedef UINT32 EFI_HII_OUT_FLAGS;
#define EFI_HII_OUT_FLAG_CLIP 0x00000001
#define EFI_HII_OUT_FLAG_WRAP 0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

// ---- Question values -------------------------------------------------------------------

#pragma pack(push, 1)
struct EFI_HII_TIME {
    UINT8 Hour;
    UINT8 Minute;
    UINT8 Second;
};
struct EFI_HII_DATE {
    UINT16 Year;
    UINT8 Month;
    UINT8 Day;
};
struct EFI_HII_REF {
    EFI_QUESTION_ID QuestionId;
    EFI_FORM_ID FormId;
    EFI_GUID FormSetGuid;
    EFI_STRING_ID DevicePath;
};
union EFI_IFR_TYPE_VALUE {
    UINT8 u8;
    UINT16 u16;
    UINT32 u32;
    UINT64 u64;
    BOOLEAN b;
    EFI_HII_TIME time;
    EFI_HII_DATE date;
    EFI_STRING_ID string;
    EFI_HII_REF ref;
    // UINT8 buffer[] of EFI_IFR_TYPE_BUFFER values follows in place
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_TIME) == 3 && sizeof(EFI_HII_DATE) == 4 && sizeof(EFI_HII_REF) == 22);
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

// Value types of questions and options.
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

// ---- Unaligned reads of untrusted bytes --------------------------------------------------

template <typename T>
inline T ReadUnaligned(const VOID* at) {
    T value;
    __builtin_memcpy(&value, at, sizeof(T));
    return value;
}
