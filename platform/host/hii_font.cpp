// The host HII font protocol: GetGlyph over the simple font packages of the database, and
// the built-in simple font (box glyphs: only their widths matter to the system).
#include <cstring>

#include "platform/host/hii_state.h"
#include "platform/lib/globals.h"

namespace host {

namespace {

constexpr EFI_GUID kBuiltInFontListGuid = {0x3c1f8a52, 0x7d2e, 0x4b19, {0x9a, 0x61, 0x5e, 0x0b, 0xd4, 0x27, 0x8c, 0x13}};

struct CodeRange {
    CHAR16 first;
    CHAR16 last;
};

// Narrow: Latin, Greek, Cyrillic, punctuation, arrows, box drawing and shapes.
constexpr CodeRange kNarrowRanges[] = {
    {0x0020, 0x007E}, {0x00A0, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x2000, 0x206F},
    {0x20A0, 0x20CF}, {0x2100, 0x21FF}, {0x2500, 0x25FF}, {0xFFFD, 0xFFFD},
};
// Wide: Hangul Jamo, CJK symbols and punctuation, kana, CJK ideographs, Hangul syllables,
// compatibility ideographs, full-width forms.
constexpr CodeRange kWideRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303F}, {0x3040, 0x30FF}, {0x3100, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
};

size_t CountRange(const CodeRange* ranges, size_t count) {
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += size_t(ranges[i].last - ranges[i].first) + 1;
    return total;
}

void BoxColumn(UINT8* column, UINT8 edge, UINT8 middle) {
    for (int row = 0; row < EFI_GLYPH_HEIGHT; row++)
        column[row] = (row == 3 || row == 15) ? edge : (row > 3 && row < 15) ? middle : 0;
}

void BuildIndex(HostHii::State& state) {
    state.narrowGlyphs.clear();
    state.wideGlyphs.clear();
    for (const auto& list : state.lists) {
        for (const HiiPackage& package : list->packages) {
            if (package.type != EFI_HII_PACKAGE_SIMPLE_FONTS)
                continue;
            const uint8_t* bytes = package.bytes.data();
            uint16_t narrow, wide;
            std::memcpy(&narrow, bytes + 4, 2);
            std::memcpy(&wide, bytes + 6, 2);
            const uint8_t* glyph = bytes + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);  // sizes checked at intake
            for (uint16_t i = 0; i < narrow; i++, glyph += sizeof(EFI_NARROW_GLYPH)) {
                CHAR16 code;
                std::memcpy(&code, glyph, 2);
                state.narrowGlyphs.emplace(code, glyph);
            }
            for (uint16_t i = 0; i < wide; i++, glyph += sizeof(EFI_WIDE_GLYPH)) {
                CHAR16 code;
                std::memcpy(&code, glyph, 2);
                state.wideGlyphs.emplace(code, glyph);
            }
        }
    }
    state.glyphIndexValid = true;
}

EFI_STATUS MakeImage(const uint8_t* glyph, bool wide, const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** outBlt) {
    UINT16 width = wide ? 2 * EFI_GLYPH_WIDTH : EFI_GLYPH_WIDTH;
    size_t pixels = size_t(width) * EFI_GLYPH_HEIGHT;
    EFI_IMAGE_OUTPUT* image = nullptr;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
    if (IsError(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_IMAGE_OUTPUT), reinterpret_cast<VOID**>(&image))))
        return EFI_OUT_OF_RESOURCES;
    if (IsError(gBS->AllocatePool(EfiBootServicesData, pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL),
                                  reinterpret_cast<VOID**>(&bitmap)))) {
        gBS->FreePool(image);
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground = info ? info->ForegroundColor : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0xFF, 0xFF, 0xFF, 0};
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL background = info ? info->BackgroundColor : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
    const uint8_t* column1 = glyph + 3;
    const uint8_t* column2 = glyph + 3 + EFI_GLYPH_HEIGHT;
    for (int row = 0; row < EFI_GLYPH_HEIGHT; row++) {
        for (int x = 0; x < width; x++) {
            UINT8 bits = x < EFI_GLYPH_WIDTH ? column1[row] : column2[row];
            bool set = bits & (0x80 >> (x % EFI_GLYPH_WIDTH));
            bitmap[row * width + x] = set ? foreground : background;
        }
    }
    image->Width = width;
    image->Height = EFI_GLYPH_HEIGHT;
    image->Image.Bitmap = bitmap;
    *outBlt = image;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FontGetGlyph(const EFI_HII_FONT_PROTOCOL*, CHAR16 c, const EFI_FONT_DISPLAY_INFO* info,
                               EFI_IMAGE_OUTPUT** outBlt, UINTN* outBaseline) {
    if (!outBlt || *outBlt)
        return EFI_INVALID_PARAMETER;
    HostHii::State& state = *gHostHii;
    state.glyphRequests++;
    if (!state.glyphIndexValid)
        BuildIndex(state);
    EFI_STATUS result = EFI_SUCCESS;
    for (int attempt = 0; attempt < 2; attempt++) {
        CHAR16 code = attempt == 0 ? c : CHAR16(0xFFFD);
        auto narrow = state.narrowGlyphs.find(code);
        auto wide = state.wideGlyphs.find(code);
        if (narrow != state.narrowGlyphs.end() || wide != state.wideGlyphs.end()) {
            bool isWide = narrow == state.narrowGlyphs.end();
            RETURN_IF_ERROR(MakeImage(isWide ? wide->second : narrow->second, isWide, info, outBlt));
            if (outBaseline)
                *outBaseline = 15;
            return result;
        }
        result = EFI_WARN_UNKNOWN_GLYPH;  // replaced by U+FFFD when the fonts have it
    }
    return EFI_WARN_UNKNOWN_GLYPH;  // and no image at all when they do not
}

EFI_STATUS EFIAPI FontStringToImage(const EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS, const EFI_STRING,
                                    const EFI_FONT_DISPLAY_INFO*, EFI_IMAGE_OUTPUT**, UINTN, UINTN, EFI_HII_ROW_INFO**,
                                    UINTN*, UINTN*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FontStringIdToImage(const EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE, EFI_STRING_ID,
                                      const CHAR8*, const EFI_FONT_DISPLAY_INFO*, EFI_IMAGE_OUTPUT**, UINTN, UINTN,
                                      EFI_HII_ROW_INFO**, UINTN*, UINTN*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FontGetFontInfo(const EFI_HII_FONT_PROTOCOL*, EFI_FONT_HANDLE*, const EFI_FONT_DISPLAY_INFO*,
                                  EFI_FONT_DISPLAY_INFO**, const EFI_STRING) {
    return EFI_NOT_FOUND;
}

std::vector<uint8_t> MakeBuiltInFont() {
    size_t narrow = CountRange(kNarrowRanges, std::size(kNarrowRanges));
    size_t wide = CountRange(kWideRanges, std::size(kWideRanges));
    // One package: the glyph counts fit its 16-bit fields and its size the 24-bit length.
    size_t packageSize = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + narrow * sizeof(EFI_NARROW_GLYPH) +
                         wide * sizeof(EFI_WIDE_GLYPH);
    std::vector<uint8_t> out(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + packageSize + sizeof(EFI_HII_PACKAGE_HEADER));
    uint8_t* p = out.data();
    EFI_HII_PACKAGE_LIST_HEADER listHeader{kBuiltInFontListGuid, uint32_t(out.size())};
    std::memcpy(p, &listHeader, sizeof(listHeader));
    p += sizeof(listHeader);
    EFI_HII_SIMPLE_FONT_PACKAGE_HDR header{};
    header.Header.Set(uint32_t(packageSize), EFI_HII_PACKAGE_SIMPLE_FONTS);
    header.NumberOfNarrowGlyphs = uint16_t(narrow);
    header.NumberOfWideGlyphs = uint16_t(wide);
    std::memcpy(p, &header, sizeof(header));
    p += sizeof(header);
    for (const CodeRange& range : kNarrowRanges) {
        for (uint32_t code = range.first; code <= range.last; code++) {
            EFI_NARROW_GLYPH glyph{};
            glyph.UnicodeWeight = CHAR16(code);
            BoxColumn(glyph.GlyphCol1, 0x7E, 0x42);
            std::memcpy(p, &glyph, sizeof(glyph));
            p += sizeof(glyph);
        }
    }
    for (const CodeRange& range : kWideRanges) {
        for (uint32_t code = range.first; code <= range.last; code++) {
            EFI_WIDE_GLYPH glyph{};
            glyph.UnicodeWeight = CHAR16(code);
            glyph.Attributes = EFI_GLYPH_WIDE;
            BoxColumn(glyph.GlyphCol1, 0x7F, 0x40);
            BoxColumn(glyph.GlyphCol2, 0xFE, 0x02);
            std::memcpy(p, &glyph, sizeof(glyph));
            p += sizeof(glyph);
        }
    }
    EFI_HII_PACKAGE_HEADER end;
    end.Set(sizeof(end), EFI_HII_PACKAGE_END);
    std::memcpy(p, &end, sizeof(end));
    return out;
}

}  // namespace

const std::vector<uint8_t>& BuiltInFontPackageList() {
    static const std::vector<uint8_t> font = MakeBuiltInFont();
    return font;
}

void InstallFontServices(HostHii::State& state) {
    state.font.StringToImage = FontStringToImage;
    state.font.StringIdToImage = FontStringIdToImage;
    state.font.GetGlyph = FontGetGlyph;
    state.font.GetFontInfo = FontGetFontInfo;
}

}  // namespace host
