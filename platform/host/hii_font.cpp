// The host HII font protocol: GetGlyph over the simple font packages of the database, and
// the built-in simple font (box glyphs: only their widths matter to the system).
#include <algorithm>
#include <cstring>

#include "platform/host/hii_state.h"
#include "platform/lib/globals.h"

namespace host {

namespace {

// Stamped into the header of the package list that MakeBuiltInFont serializes, so the built-in
// font carries the same identity in every run.
constexpr EFI_GUID kBuiltInFontListGuid = {0x3c1f8a52, 0x7d2e, 0x4b19, {0x9a, 0x61, 0x5e, 0x0b, 0xd4, 0x27, 0x8c, 0x13}};

// Both ends are inclusive. The narrow and wide tables below share no character. Keep it so: the
// lookups try the narrow index first, so a character in both would never show its wide glyph.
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

// The +1 counts the inclusive end: 0x0020 to 0x007E gives 0x5E + 1 = 95 glyphs. The result sizes
// the buffer that MakeBuiltInFont fills, so it must agree with the loops there, which also run
// through last.
size_t CountRange(const CodeRange* ranges, size_t count) {
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += size_t(ranges[i].last - ranges[i].first) + 1;
    return total;
}

// Draws one 8-pixel-wide column of a box: edge is the bit pattern of the top and bottom lines
// (rows 3 and 15), middle that of the sides between them, and the rows outside stay blank. Row 15
// is also the baseline reported to callers.
void BoxColumn(UINT8* column, UINT8 edge, UINT8 middle) {
    for (int row = 0; row < EFI_GLYPH_HEIGHT; row++)
        column[row] = (row == 3 || row == 15) ? edge : (row > 3 && row < 15) ? middle : 0;
}

// Rebuilds both character maps from scratch. The maps hold pointers into the package bytes, not
// copies, so they hold good only while the packages stay in place; a change to the lists has to
// clear glyphIndexValid before the next lookup.
void BuildIndex(HostHii::State& state) {
    state.narrowGlyphs.clear();
    state.wideGlyphs.clear();
    for (const auto& list : state.lists) {
        for (const HiiPackage& package : list->packages) {
            if (package.type != EFI_HII_PACKAGE_SIMPLE_FONTS)
                continue;
            const uint8_t* bytes = package.bytes.data();
            uint16_t narrow, wide;
            // The two glyph counts follow the 4-byte package header. They are copied out with
            // memcpy because the package bytes carry no alignment guarantee.
            std::memcpy(&narrow, bytes + 4, 2);
            std::memcpy(&wide, bytes + 6, 2);
            const uint8_t* glyph = bytes + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);  // sizes checked at intake
            // All narrow records come first and the wide ones follow directly, so glyph runs on
            // from this loop into the next without being reset.
            for (uint16_t i = 0; i < narrow; i++, glyph += sizeof(EFI_NARROW_GLYPH)) {
                CHAR16 code;
                std::memcpy(&code, glyph, 2);
                // emplace leaves an existing entry alone, so when several packages define the same
                // character the first one in list order wins.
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

// Renders one glyph record into a new image. The image and its bitmap are two separate pool
// allocations that pass to the caller, and outBlt is written only once both have succeeded. Of
// info only the two colours are used; without it the glyph is white on black.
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
    // A record starts with the 16-bit character and one attribute byte, so the first column is at
    // offset 3. The second column exists only in wide records and is read only for x of 8 and
    // above, which a narrow image never reaches.
    const uint8_t* column1 = glyph + 3;
    const uint8_t* column2 = glyph + 3 + EFI_GLYPH_HEIGHT;
    for (int row = 0; row < EFI_GLYPH_HEIGHT; row++) {
        for (int x = 0; x < width; x++) {
            UINT8 bits = x < EFI_GLYPH_WIDTH ? column1[row] : column2[row];
            // The top bit is the leftmost pixel: 0x42 sets x = 1 and x = 6.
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

// Looks the character up and, on a miss, tries once more with U+FFFD. The caller must pass in a
// null *outBlt, so that no existing image is overwritten. When neither character has a glyph, both
// outputs are left as they were.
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
            // Narrow wins when both maps have the character.
            bool isWide = narrow == state.narrowGlyphs.end();
            RETURN_IF_ERROR(MakeImage(isWide ? wide->second : narrow->second, isWide, info, outBlt));
            if (outBaseline)
                *outBaseline = 15;
            return result;
        }
        // Carried into the second attempt, so a replacement image is returned together with the
        // warning and not as plain success.
        result = EFI_WARN_UNKNOWN_GLYPH;  // replaced by U+FFFD when the fonts have it
    }
    return EFI_WARN_UNKNOWN_GLYPH;  // and no image at all when they do not
}

// The glyph record for a character: its own, else U+FFFD, else none.
const uint8_t* FindGlyph(HostHii::State& state, CHAR16 c, bool* outWide, bool* outReplaced) {
    if (!state.glyphIndexValid)
        BuildIndex(state);
    *outReplaced = false;
    // outReplaced turns true as soon as the character itself is missing, so it is also true when
    // nullptr is returned. In that case outWide is not written.
    for (CHAR16 code : {c, CHAR16(0xFFFD)}) {
        auto narrow = state.narrowGlyphs.find(code);
        if (narrow != state.narrowGlyphs.end()) {
            *outWide = false;
            return narrow->second;
        }
        auto wide = state.wideGlyphs.find(code);
        if (wide != state.wideGlyphs.end()) {
            *outWide = true;
            return wide->second;
        }
        *outReplaced = true;
    }
    return nullptr;
}

// A glyph with its position fixed by the layout: x is in pixels from the text origin, row an index
// into the rows. Drawing waits until the whole text is laid out.
struct PlacedGlyph {
    const uint8_t* glyph;
    bool wide;
    UINTN x;
    UINTN row;
};

// Lays the text out in rows of at most `maxWidth` pixels (0: no limit) and draws it into
// `image` at (originX, originY) when given. Line breaks start a new row unless ignored.
EFI_STATUS RenderText(HostHii::State& state, EFI_HII_OUT_FLAGS flags, const CHAR16* text,
                      const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT* image, UINTN originX, UINTN originY,
                      UINTN maxWidth, std::vector<EFI_HII_ROW_INFO>* outRows, std::vector<UINTN>* outColumns,
                      bool* outUnknown) {
    std::vector<PlacedGlyph> placed;
    outRows->clear();
    outColumns->clear();
    *outUnknown = false;
    // Start index, end index, line height, line width and baseline offset. The height and baseline
    // stay the same for every row; the other fields are filled in as each row closes.
    EFI_HII_ROW_INFO row{0, 0, EFI_GLYPH_HEIGHT, 0, 15};
    UINTN x = 0;
    UINTN length = 0;
    while (text[length])
        length++;
    for (UINTN i = 0; i < length; i++) {
        CHAR16 c = text[i];
        if ((c == u'\n' || c == u'\r') && !(flags & EFI_HII_IGNORE_LINE_BREAK)) {
            // Line break characters get a column too, so outColumns ends up with exactly one entry
            // for each 16-bit unit of the text.
            outColumns->push_back(x);
            if (c == u'\r' && i + 1 < length && text[i + 1] == u'\n')
                continue;  // CR LF: one break, taken at the LF
            // The break character belongs to the row it ends. For "ab\r\nc" the rows are 0 to 3
            // with width 16 and 4 to 4 with width 8, and the columns are 0, 8, 16, 16, 0.
            row.EndIndex = i;
            row.LineWidth = x;
            outRows->push_back(row);
            row.StartIndex = i + 1;
            x = 0;
            continue;
        }
        bool wide = false, replaced = false;
        const uint8_t* glyph = FindGlyph(state, c, &wide, &replaced);
        *outUnknown |= replaced;
        // The character is dropped instead of shown as U+FFFD: it takes no width but keeps its
        // column entry, and outUnknown still reports it.
        if (replaced && (flags & EFI_HII_IGNORE_IF_NO_GLYPH))
            glyph = nullptr;
        UINTN width = glyph ? (wide ? 2 * EFI_GLYPH_WIDTH : EFI_GLYPH_WIDTH) : 0;
        // Wraps between any two characters, without regard to words, and only when the wrap flag
        // is set. With maxWidth 20, narrow glyphs go at 0 and 8, and the third (16 + 8 = 24) opens
        // a new row. The x > 0 test lets a glyph wider than the limit stand alone in its row and
        // keeps i - 1 from underflowing at the first character.
        if (maxWidth && (flags & EFI_HII_OUT_FLAG_WRAP) && x > 0 && x + width > maxWidth) {
            row.EndIndex = i - 1;
            row.LineWidth = x;
            outRows->push_back(row);
            row.StartIndex = i;
            x = 0;
        }
        outColumns->push_back(x);
        // The open row is not yet in outRows, so the current size is its index. This must come
        // after the wrap test, which may have closed a row.
        if (glyph)
            placed.push_back({glyph, wide, x, outRows->size()});
        x += width;
    }
    // The last row is closed here, so even an empty text yields one row, of width 0.
    row.EndIndex = length ? length - 1 : 0;
    row.LineWidth = x;
    outRows->push_back(row);
    if (!image)
        return EFI_SUCCESS;

    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground = info ? info->ForegroundColor : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0xFF, 0xFF, 0xFF, 0};
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL background = info ? info->BackgroundColor : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
    bool transparent = flags & EFI_HII_OUT_FLAG_TRANSPARENT;
    for (const PlacedGlyph& g : placed) {
        UINTN width = g.wide ? 2 * EFI_GLYPH_WIDTH : EFI_GLYPH_WIDTH;
        for (UINTN y = 0; y < EFI_GLYPH_HEIGHT; y++) {
            UINTN py = originY + g.row * EFI_GLYPH_HEIGHT + y;
            if (py >= image->Height)
                break;  // clipped: the image ends here
            for (UINTN gx = 0; gx < width; gx++) {
                UINTN px = originX + g.x + gx;
                if (px >= image->Width)
                    break;
                UINT8 bits = gx < EFI_GLYPH_WIDTH ? g.glyph[3 + y] : g.glyph[3 + EFI_GLYPH_HEIGHT + y];
                bool set = bits & (0x80 >> (gx % EFI_GLYPH_WIDTH));
                // Without the transparent flag the whole glyph cell is painted, background
                // included; with it, pixels that are not set keep what the image held.
                if (set || !transparent)
                    image->Image.Bitmap[py * image->Width + px] = set ? foreground : background;
            }
        }
    }
    return EFI_SUCCESS;
}

// Runs the layout twice: first without an image, to learn the size a new one needs, then to draw.
// Given an image it draws into that one, clipped at its edges; given none it allocates one and
// hands it over through ioBlt.
EFI_STATUS EFIAPI FontStringToImage(const EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS flags, const EFI_STRING text,
                                    const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** ioBlt, UINTN bltX,
                                    UINTN bltY, EFI_HII_ROW_INFO** outRowInfo, UINTN* outRowCount,
                                    UINTN* outColumns) {
    if (!text || !ioBlt)
        return EFI_INVALID_PARAMETER;
    if (flags & EFI_HII_DIRECT_TO_SCREEN)
        return EFI_UNSUPPORTED;  // the host has no screen behind the font
    HostHii::State& state = *gHostHii;
    std::vector<EFI_HII_ROW_INFO> rows;
    std::vector<UINTN> columns;
    bool unknown = false;
    EFI_IMAGE_OUTPUT* image = *ioBlt;
    // The space to the right of bltX is the wrap limit. With no image the limit is 0, so only line
    // breaks start new rows and the image grows to the widest one.
    UINTN maxWidth = image && image->Width > bltX ? image->Width - bltX : 0;
    RETURN_IF_ERROR(RenderText(state, flags, text, info, nullptr, 0, 0, maxWidth, &rows, &columns, &unknown));
    if (!image) {
        // A new image just large enough for the text at (bltX, bltY).
        UINTN width = 0;
        for (const EFI_HII_ROW_INFO& row : rows)
            width = std::max(width, row.LineWidth);
        width += bltX;
        // Two rows at bltY 10 need 10 + 2 * 19 = 48 pixels.
        UINTN height = bltY + rows.size() * EFI_GLYPH_HEIGHT;
        // The image fields are 16 bits wide, so larger sizes would be cut off. A width of 0, as
        // for an empty text at bltX 0, leaves nothing to allocate.
        if (width == 0 || width > 0xFFFF || height > 0xFFFF)
            return EFI_INVALID_PARAMETER;
        if (IsError(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_IMAGE_OUTPUT), reinterpret_cast<VOID**>(&image))))
            return EFI_OUT_OF_RESOURCES;
        image->Width = UINT16(width);
        image->Height = UINT16(height);
        if (IsError(gBS->AllocatePool(EfiBootServicesData, width * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL),
                                      reinterpret_cast<VOID**>(&image->Image.Bitmap)))) {
            gBS->FreePool(image);
            return EFI_OUT_OF_RESOURCES;
        }
        // Clears the margins left of and above the text and the space after short rows, which
        // drawing never touches.
        std::memset(image->Image.Bitmap, 0, width * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
        *ioBlt = image;
    }
    // Fills rows and columns afresh, since RenderText clears them on entry.
    RETURN_IF_ERROR(RenderText(state, flags, text, info, image, bltX, bltY, maxWidth, &rows, &columns, &unknown));
    if (outRowInfo) {
        *outRowInfo = static_cast<EFI_HII_ROW_INFO*>(PoolCopy(rows.data(), rows.size() * sizeof(EFI_HII_ROW_INFO)));
        if (!*outRowInfo)
            return EFI_OUT_OF_RESOURCES;
    }
    if (outRowCount)
        *outRowCount = rows.size();
    // The caller's array needs room for one entry per 16-bit unit of the text, terminator
    // excluded. The values count from bltX, not from the image's left edge.
    if (outColumns)
        for (size_t i = 0; i < columns.size(); i++)
            outColumns[i] = columns[i];
    return unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

// Resolves the string and passes everything else on to FontStringToImage. The first string package
// in the language decides, or the first of any language when none is given: if it lacks the id,
// the search ends there with EFI_NOT_FOUND and later packages are not tried.
EFI_STATUS EFIAPI FontStringIdToImage(const EFI_HII_FONT_PROTOCOL* self, EFI_HII_OUT_FLAGS flags,
                                      EFI_HII_HANDLE packageList, EFI_STRING_ID id, const CHAR8* language,
                                      const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** ioBlt, UINTN bltX,
                                      UINTN bltY, EFI_HII_ROW_INFO** outRowInfo, UINTN* outRowCount,
                                      UINTN* outColumns) {
    HiiPackageList* list = FindPackageList(packageList);
    if (!list)
        return EFI_NOT_FOUND;
    for (const HiiPackage& package : list->packages) {
        if (!package.text || (language && !SameLanguage(package.text->primary, language)))
            continue;
        auto found = package.text->strings.find(id);
        if (found == package.text->strings.end())
            return EFI_NOT_FOUND;
        // A private copy gives the call a writable, null-terminated buffer, as EFI_STRING is a
        // pointer to non-const characters.
        std::u16string text = found->second;
        return FontStringToImage(self, flags, text.data(), info, ioBlt, bltX, bltY, outRowInfo, outRowCount,
                                 outColumns);
    }
    return EFI_INVALID_LANGUAGE;
}

// Reports that no font matches, whatever is asked, and leaves the output pointers untouched.
EFI_STATUS EFIAPI FontGetFontInfo(const EFI_HII_FONT_PROTOCOL*, EFI_FONT_HANDLE*, const EFI_FONT_DISPLAY_INFO*,
                                  EFI_FONT_DISPLAY_INFO**, const EFI_STRING) {
    return EFI_NOT_FOUND;
}

// Serializes a complete package list: list header, one simple font package, end package. The
// buffer is sized up front and p walks through it without checks, so a new range or field must
// change the size computation and the writes together.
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
    // The current tables give 1648 narrow and 40875 wide glyphs, about 1.8 MB in all. The casts
    // cut off silently, so added ranges must keep each count within 65535.
    header.NumberOfNarrowGlyphs = uint16_t(narrow);
    header.NumberOfWideGlyphs = uint16_t(wide);
    std::memcpy(p, &header, sizeof(header));
    p += sizeof(header);
    for (const CodeRange& range : kNarrowRanges) {
        // The counter is wider than CHAR16 so that a range ending at 0xFFFF would still terminate.
        for (uint32_t code = range.first; code <= range.last; code++) {
            EFI_NARROW_GLYPH glyph{};
            glyph.UnicodeWeight = CHAR16(code);
            // 0x7E draws the line from x = 1 to 6 and 0x42 the two sides, which leaves a blank
            // pixel between neighbouring boxes.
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
            // The two halves join into one box from x = 1 to 14: the left half has only its left
            // side and the right half only its right side, so no line runs down the middle.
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

// Built on the first call and kept until the program ends, so the reference stays good and later
// calls cost nothing.
const std::vector<uint8_t>& BuiltInFontPackageList() {
    static const std::vector<uint8_t> font = MakeBuiltInFont();
    return font;
}

// Only fills in the function pointers. The functions ignore the protocol pointer as a source of
// state and, where they need the database, go through gHostHii, so that must be set before a glyph
// or string is requested.
void InstallFontServices(HostHii::State& state) {
    state.font.StringToImage = FontStringToImage;
    state.font.StringIdToImage = FontStringIdToImage;
    state.font.GetGlyph = FontGetGlyph;
    state.font.GetFontInfo = FontGetFontInfo;
}

}  // namespace host
