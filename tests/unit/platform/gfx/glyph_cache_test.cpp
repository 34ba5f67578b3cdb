// Typefaces and the glyph cache, checked against FreeType's own rendering of the same glyphs
// (a separate FreeType library in the test is the oracle).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/text_measure.h"
#include "platform/gfx/typeface.h"
#include "platform/host/host_firmware.h"

namespace {

// A path that is missing on the machine does not stop the program by itself: ReadFile then returns
// an empty vector, which Open reports as a failure naming the path.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// This file is a collection with more than one face, so the tests use it to open face 1 and to ask
// for face 7, which it does not have.
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Reads the whole file in binary mode through stream buffer iterators. A file that cannot be
// opened yields an empty vector and no error, so the caller has to check for emptiness.
std::vector<UINT8> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
}

// FreeType's rendering of one glyph with the flags the kit documents (outlines only, normal
// hinting, smooth rasterizer).
struct OracleGlyph {
    // Whole pixels. FreeType counts top upwards from the baseline to the first bitmap row, the
    // opposite sign to SkGlyph's fTop.
    int width = 0, rows = 0, left = 0, top = 0;
    // Units of 1/64 pixel, as FreeType leaves them in the glyph slot; an advance of 640 is 10
    // pixels. ExpectSameGlyph and the measuring test convert them to 16.16.
    long advance = 0, lsbDelta = 0, rsbDelta = 0;
    std::vector<UINT8> pixels;
};

// Owns a FreeType library and one face, kept apart from those of the code under test so that
// neither can disturb the other's size or glyph slot. The font bytes are only borrowed and have to
// outlive the object.
class Oracle {
public:
    Oracle(const std::vector<UINT8>& data, int faceIndex) {
        EXPECT_EQ(FT_Init_FreeType(&mLibrary), 0);
        // FT_New_Memory_Face does not copy the buffer. The vector must stay alive and unchanged
        // until the destructor has run, which is why tests build a new Oracle after each Open
        // replaces mData.
        EXPECT_EQ(FT_New_Memory_Face(mLibrary, data.data(), static_cast<FT_Long>(data.size()), faceIndex, &mFace), 0);
    }
    ~Oracle() {
        // The face goes first: FT_Done_FreeType destroys the faces still belonging to its library,
        // after which mFace would dangle.
        FT_Done_Face(mFace);
        FT_Done_FreeType(mLibrary);
    }
    OracleGlyph Render(FT_ULong character, int sizeX, int sizeY, bool hinting = true) {
        // FT_LOAD_NO_BITMAP makes FreeType use the outline even when the font carries an embedded
        // bitmap for this size.
        return RenderWithFlags(character, sizeX, sizeY,
                               FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL | (hinting ? 0 : FT_LOAD_NO_HINTING));
    }
    OracleGlyph RenderWithFlags(FT_ULong character, int sizeX, int sizeY, FT_Int32 flags) {
        OracleGlyph glyph;
        // Sizes are given in 1/64 point, and at 72 dpi one point is one pixel. A size of 12
        // becomes 768, that is 12 pixels per em. The two axes are separate so that uneven scaling
        // can be checked too.
        EXPECT_EQ(FT_Set_Char_Size(mFace, sizeX * 64, sizeY * 64, 72, 72), 0);
        EXPECT_EQ(FT_Load_Glyph(mFace, FT_Get_Char_Index(mFace, character), flags), 0);
        // The render mode is fixed to 8-bit coverage whatever target the load used, so a glyph
        // hinted for FT_LOAD_TARGET_MONO still comes out with smooth edges.
        EXPECT_EQ(FT_Render_Glyph(mFace->glyph, FT_RENDER_MODE_NORMAL), 0);
        // The slot belongs to the face and is overwritten by the next load, so everything needed
        // is copied into the returned value.
        FT_GlyphSlot slot = mFace->glyph;
        glyph.width = static_cast<int>(slot->bitmap.width);
        glyph.rows = static_cast<int>(slot->bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = slot->advance.x;
        glyph.lsbDelta = slot->lsb_delta;
        glyph.rsbDelta = slot->rsb_delta;
        // A FreeType row occupies pitch bytes, which may be more than width. Copying pixel by
        // pixel drops the padding and leaves width * rows bytes, the layout ExpectSameGlyph
        // assumes for fImage.
        for (int y = 0; y < glyph.rows; y++)
            for (int x = 0; x < glyph.width; x++)
                glyph.pixels.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
        return glyph;
    }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
};

// Gives each test its own firmware, whose pool the font code allocates from, plus the one typeface
// under test and the bytes behind it. TearDown then proves that nothing from the pool is left.
class GlyphCacheTest : public ::testing::Test {
protected:
    // The typeface reference is dropped before the font host is reset, and the counts are read
    // last, when neither the test nor a cache has a reason to hold pool memory. Tests that release
    // mTypeface themselves set it to null, which SkSafeUnref accepts.
    void TearDown() override {
        // Caches live in the pool of this test's firmware: free them before it goes.
        SkSafeUnref(mTypeface);
        mTypeface = nullptr;
        ResetFontHost();
        EXPECT_EQ(SkGlyphCache::CountCaches(), 0u);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), 0u);
    }
    // Loads a font file into mData and opens a face of it. The result is borrowed, as mTypeface
    // keeps the reference. Both members are overwritten without releasing the old typeface, so a
    // test that opens fonts in a loop has to unref and clear mTypeface between rounds.
    SkTypeface* Open(const char* path, int faceIndex = 0) {
        mData = ReadFile(path);
        EXPECT_FALSE(mData.empty()) << path;
        // The typeface keeps a reference to a memory stream: it must be a heap object.
        SkMemoryStream* stream = new SkMemoryStream(mData.data(), mData.size());
        EXPECT_EQ(SkTypeface::Create(stream, faceIndex, &mTypeface), EFI_SUCCESS);
        // Gives up the creator's reference. On success the typeface holds its own, so the stream
        // lives on; on failure this call frees it.
        stream->unref();
        return mTypeface;
    }

    // Declared first, hence destroyed last, after the other members of the fixture.
    host::HostFirmware mFirmware;
    std::vector<UINT8> mData;
    SkTypeface* mTypeface = nullptr;
};

// Compares one cached glyph with FreeType's. The ASSERT macros return from this helper only, so
// the calling test carries on with its next character; SCOPED_TRACE adds the caller's description
// to each failure.
void ExpectSameGlyph(const SkGlyph& glyph, const OracleGlyph& oracle, const std::string& what) {
    SCOPED_TRACE(what);
    // Both dimensions have to match before the images are compared, because the byte count read
    // from fImage is computed from them.
    ASSERT_EQ(glyph.fWidth, oracle.width);
    ASSERT_EQ(glyph.fHeight, oracle.rows);
    EXPECT_EQ(glyph.fLeft, oracle.left);
    // fTop grows downwards, bitmap_top upwards. A glyph whose top row is 9 pixels above the
    // baseline has a bitmap_top of 9 and an fTop of -9.
    EXPECT_EQ(glyph.fTop, -oracle.top);
    // Converts 1/64 pixel units to 16.16 by multiplying by 65536 / 64 = 1024. An advance of 640
    // (10 pixels) becomes 655360, which is 10 * 65536.
    EXPECT_EQ(glyph.fAdvanceX, oracle.advance * 1024);
    EXPECT_EQ(glyph.fLsbDelta, oracle.lsbDelta);
    EXPECT_EQ(glyph.fRsbDelta, oracle.rsbDelta);
    // A blank glyph such as the space has an advance but no bitmap, so there is no image to demand
    // or compare.
    if (oracle.width == 0)
        return;
    ASSERT_NE(glyph.fImage, nullptr);
    // The cached image is read as one byte per pixel with a row stride of exactly fWidth, without
    // padding.
    std::vector<UINT8> ours(glyph.fImage, glyph.fImage + glyph.fWidth * glyph.fHeight);
    EXPECT_EQ(ours, oracle.pixels);
}

}  // namespace

// Renders each character twice, through the cache and through a separate FreeType face at the same
// pixel size, and requires identical placement, advances and bytes. Exact equality is reasonable
// because both sides start from the same font bytes.
TEST_F(GlyphCacheTest, GlyphImagesAreFreeTypesOwnRendering) {
    struct Case {
        const char* font;
        int faceIndex;
        int size;
        std::u32string text;
    };
    // The strings mix Latin letters with descenders, Cyrillic, and Chinese, Japanese and Korean
    // text, at sizes from 11 to 40 pixels, from both a single font file and a collection.
    const Case cases[] = {
        {kDejaVuSans, 0, 12, U"Hello, World! gjpqy"},
        {kDejaVuSans, 0, 18, U"Setup Привет мир"},
        {kDejaVuSans, 0, 40, U"@&Ж"},
        {kMicroHei, 0, 18, U"中文字体日本語の文字한국어"},
        {kMicroHei, 0, 11, U"AVWa."},
    };
    for (const Case& c : cases) {
        SkTypeface* typeface = Open(c.font, c.faceIndex);
        ASSERT_NE(typeface, nullptr);
        // Built after Open because it borrows mData, and local to the loop body so that it is gone
        // before the next Open replaces those bytes.
        Oracle oracle(mData, c.faceIndex);
        SkAutoGlyphCache cache(typeface, static_cast<SkScalar>(c.size), nullptr);
        ASSERT_NE(cache.getCache(), nullptr);
        for (char32_t character : c.text) {
            const SkGlyph& glyph = cache->getUnicharMetrics(static_cast<SkUnichar>(character));
            ExpectSameGlyph(glyph, oracle.Render(character, c.size, c.size),
                            std::string(c.font) + " size " + std::to_string(c.size) + " U+" +
                                std::to_string(static_cast<unsigned>(character)));
        }
        SkSafeUnref(mTypeface);
        mTypeface = nullptr;
        SkGraphics::PurgeFontCache();
    }
}

// The matrix scale multiplies into the text size for each axis: size 10 under a scale of (2, 3)
// has to give the glyphs FreeType renders at 20 by 30 pixels.
TEST_F(GlyphCacheTest, ScaleOfTheCanvasSizesTheGlyphs) {
    SkTypeface* typeface = Open(kDejaVuSans);
    Oracle oracle(mData, 0);
    SkMatrix matrix;
    matrix.setScale(2, 3);
    matrix.postTranslate(10.5f, 7);  // translation does not change the glyphs
    SkAutoGlyphCache cache(typeface, 10, &matrix);
    ASSERT_NE(cache.getCache(), nullptr);
    // Iterating over a string literal also visits its terminating zero, so the loop sees 'A', 'g'
    // and 0. The break keeps the terminator from being compared as a glyph.
    for (char32_t character : U"Ag") {
        if (character == 0)
            break;
        ExpectSameGlyph(cache->getUnicharMetrics(static_cast<SkUnichar>(character)),
                        oracle.Render(character, 20, 30), "scaled");
    }
}

// There is no oracle here: the rotated glyph is compared with an upright one from the same
// typeface, with the axes exchanged.
TEST_F(GlyphCacheTest, RotatedTextIsUnhintedAndAdvancesAlongTheRotation) {
    SkTypeface* typeface = Open(kDejaVuSans);
    SkMatrix matrix;
    matrix.setRotate(90);
    SkAutoGlyphCache rotated(typeface, 20, &matrix);
    // Hinting is switched off to match the rotated cache. A hinted upright glyph could have its
    // advance and outline fitted to the pixel grid, and the two would then differ for reasons
    // unrelated to the rotation.
    SkAutoGlyphCache upright(typeface, 20, nullptr, /*hinting=*/false);
    ASSERT_NE(rotated.getCache(), nullptr);
    ASSERT_NE(upright.getCache(), nullptr);
    const SkGlyph& turned = rotated->getUnicharMetrics('W');
    const SkGlyph& plain = upright->getUnicharMetrics('W');
    // Rotating by 90 degrees clockwise on screen (y down) turns the x advance into y.
    EXPECT_NEAR(turned.fAdvanceX, 0, 64);
    // Advances are 16.16, so the tolerance of 2048 is 1/32 pixel, and the 64 allowed on the other
    // axis is 1/1024 pixel. They absorb the rounding of the rotation and of the outline units.
    EXPECT_NEAR(turned.fAdvanceY, plain.fAdvanceX, 2048);
    // Width and height change places. One pixel of slack is needed because the edges of a bitmap
    // box fall on whole pixels, and the turned outline may meet the grid differently.
    EXPECT_NEAR(turned.fWidth, plain.fHeight, 1);
    EXPECT_NEAR(turned.fHeight, plain.fWidth, 1);
}

TEST_F(GlyphCacheTest, PaintHintingPicksFreeTypesLoadTarget) {
    // Each level of the paint is FreeType's own load with the matching target, rendered
    // smooth; every level really changes some glyph, so none can stand in for another.
    struct Level {
        SkPaint::Hinting hinting;
        // Only the part that differs between levels; FT_LOAD_NO_BITMAP is added where the oracle
        // is called.
        FT_Int32 loadFlags;
    };
    const Level levels[] = {
        {SkPaint::kNo_Hinting, FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_HINTING},
        {SkPaint::kSlight_Hinting, FT_LOAD_TARGET_LIGHT},
        {SkPaint::kNormal_Hinting, FT_LOAD_TARGET_NORMAL},
        {SkPaint::kFull_Hinting, FT_LOAD_TARGET_MONO},
    };
    const std::u32string text = U"Setup mow ЖAg";
    const int size = 13;
    SkTypeface* typeface = Open(kDejaVuSans);
    Oracle oracle(mData, 0);
    // One list per level, in the order of levels, each holding the oracle's glyphs for the same
    // text. Since the cached glyphs are checked against these, showing that the lists differ also
    // shows that the cached levels differ.
    std::vector<std::vector<OracleGlyph>> rendered;
    for (const Level& level : levels) {
        SkPaint paint;
        paint.setTypeface(typeface);
        paint.setTextSize(size);
        paint.setHinting(level.hinting);
        // The cache is local to the loop body, so each one is handed back before the next level
        // starts, and all four can be counted after the loop.
        SkAutoGlyphCache cache(paint, nullptr);
        ASSERT_NE(cache.getCache(), nullptr);
        rendered.emplace_back();
        for (char32_t character : text) {
            OracleGlyph expected = oracle.RenderWithFlags(character, size, size, FT_LOAD_NO_BITMAP | level.loadFlags);
            ExpectSameGlyph(cache->getUnicharMetrics(static_cast<SkUnichar>(character)), expected,
                            "level " + std::to_string(level.hinting) + " U+" +
                                std::to_string(static_cast<unsigned>(character)));
            rendered.back().push_back(expected);
        }
    }
    // Two levels count as the same only if every glyph agrees in pixels and advance. Indexing b by
    // a's length relies on both lists coming from the same text.
    auto same = [](const std::vector<OracleGlyph>& a, const std::vector<OracleGlyph>& b) {
        for (size_t i = 0; i < a.size(); i++)
            if (a[i].pixels != b[i].pixels || a[i].advance != b[i].advance)
                return false;
        return true;
    };
    // Starting j after i compares each pair once: four levels give six comparisons.
    for (size_t i = 0; i < rendered.size(); i++)
        for (size_t j = i + 1; j < rendered.size(); j++)
            EXPECT_FALSE(same(rendered[i], rendered[j])) << "levels " << i << " and " << j;
    EXPECT_EQ(SkGlyphCache::CountCaches(), 4u);  // one cache per level

    // Under a rotation nothing is hinted, whatever the level.
    SkMatrix rotation;
    rotation.setRotate(30);
    for (const Level& level : levels) {
        SkPaint paint;
        paint.setTypeface(typeface);
        paint.setHinting(level.hinting);
        SkDescriptor descriptor = {};
        // The lambda captures nothing, so the address of the local descriptor travels through the
        // void pointer and the copy is made inside the callback.
        paint.descriptorProc(&rotation, [](const SkDescriptor* made, void* out) {
            *static_cast<SkDescriptor*>(out) = *made;
        }, &descriptor);
        // All three hinting bits are tested together: one of them left set would give rotated text
        // a descriptor that still asks for hinting.
        EXPECT_EQ(descriptor.fFlags & (SkDescriptor::kHinting_Flag | SkDescriptor::kSlightHinting_Flag |
                                       SkDescriptor::kFullHinting_Flag), 0u);
    }
}

// Recomputes the width glyph by glyph from FreeType's numbers, then checks that measuring, caret
// positions and line breaking agree with it and with one another.
TEST_F(GlyphCacheTest, MeasuringAddsAdvancesAndHintingCorrections) {
    // The measured width is the sum the toolkit's own measuring makes of FreeType's advances
    // and side-bearing deltas (these faces are hinted natively, so the deltas are 0 here;
    // the correction itself is checked below).
    struct Case {
        const char* font;
        int size;
        std::u16string text;
    };
    const Case cases[] = {
        {kDejaVuSans, 18, u"Boot Manager"},
        {kDejaVuSans, 13, u"Wavy lettering AVAVA"},
        {kMicroHei, 15, u"Advanced Mode 高级模式"},
        {kMicroHei, 9, u"lillil"},
    };
    for (const Case& c : cases) {
        SkTypeface* typeface = Open(c.font);
        Oracle oracle(mData, 0);
        // previousRsb starts at zero because the first glyph has no left neighbour, so only its
        // own left delta can shift it.
        long expected = 0, previousRsb = 0;
        // One UTF-16 unit is taken as one character. That holds because these strings contain no
        // surrogate pairs, and the caret array below relies on it as well.
        for (char16_t unit : c.text) {
            OracleGlyph glyph = oracle.Render(unit, c.size, c.size);
            // The delta difference is rounded to whole pixels, then both parts are expressed in
            // 16.16. With lsbDelta 40, previousRsb -10 and advance 640, (40 + 10 + 32) >> 6 is 1,
            // so the glyph adds 65536 + 655360 = 720896, or 11 pixels.
            expected += ((glyph.lsbDelta - previousRsb + 32) >> 6) * 65536 + glyph.advance * 1024;
            previousRsb = glyph.rsbDelta;
        }
        SkPaint paint;
        paint.setTypeface(typeface);
        paint.setTextSize(static_cast<SkScalar>(c.size));
        paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
        // Text lengths are passed in bytes whatever the encoding, hence two per UTF-16 unit here
        // and in the calls below.
        SkScalar width = paint.measureText(c.text.data(), c.text.size() * 2);
        EXPECT_FLOAT_EQ(width, static_cast<float>(expected) / 65536.0f) << c.size;

        // Carets: one position per character plus the start; the last is the width.
        std::vector<SkScalar> carets(c.text.size() + 1);
        SkAutoGlyphCache cache(paint, nullptr);
        ASSERT_EQ(SkGetTextCaretPositions(cache.getCache(), c.text.data(), c.text.size() * 2,
                                          SkPaint::kUTF16_TextEncoding, carets.data(), carets.size()),
                  carets.size());
        EXPECT_EQ(carets.front(), 0);
        EXPECT_FLOAT_EQ(carets.back(), width);
        for (size_t i = 1; i < carets.size(); i++)
            EXPECT_GE(carets[i], carets[i - 1]);

        // Line breaking: the fitting prefix is the longest whose caret is within the width.
        SkScalar limit = width * 0.6f;
        SkScalar measured = 0;
        size_t bytes = SkBreakTextRun(cache.getCache(), c.text.data(), c.text.size() * 2,
                                      SkPaint::kUTF16_TextEncoding, limit, &measured);
        // SkBreakTextRun answers in bytes. Halving gives the number of units, which is also the
        // index of the caret at the break.
        size_t units = bytes / 2;
        EXPECT_LE(carets[units], limit);
        EXPECT_GT(carets[units + 1], limit);
        EXPECT_FLOAT_EQ(measured, carets[units]);

        SkSafeUnref(mTypeface);
        mTypeface = nullptr;
        SkGraphics::PurgeFontCache();
    }
}

// The expected values follow (lsb - previousRsb + 32) >> 6 pixels. A difference of 31 gives 63 >>
// 6 = 0, 32 gives 1 and 96 gives 2. On the negative side -32 gives 0 but -33 gives -1, so exact
// halves round upwards.
TEST(AutoKern, CorrectionRoundsTheDeltaDifferenceToWholePixels) {
    struct Case {
        INT32 previousRsb;
        INT16 lsb;
        SkFixed expected;
    };
    const Case cases[] = {
        {0, 0, 0}, {0, 31, 0}, {0, 32, SK_Fixed1}, {0, 96, 2 * SK_Fixed1}, {32, 0, 0},
        {33, 0, -SK_Fixed1}, {0, -33, -SK_Fixed1}, {-20, 20, SK_Fixed1}, {20, -20, -SK_Fixed1},
    };
    for (const Case& c : cases) {
        // Only the left delta is filled in: the right delta belongs to the preceding glyph and is
        // passed as a separate argument.
        SkGlyph glyph = {};
        glyph.fLsbDelta = c.lsb;
        EXPECT_EQ(SkAutoKernAdjust(c.previousRsb, glyph), c.expected) << c.previousRsb << " " << c.lsb;
    }
}

// Both arrays spell the same six characters, in 8 bytes of UTF-8 and 12 bytes of UTF-16. Equal
// widths therefore show that the length is taken as bytes and that both decoders find the same
// characters.
TEST_F(GlyphCacheTest, EightBitAndUtf16TextMeasureTheSame) {
    SkTypeface* typeface = Open(kDejaVuSans);
    SkPaint paint;
    paint.setTypeface(typeface);
    paint.setTextSize(16);
    const char utf8[] = "Caf\xC3\xA9 \xD0\x96";  // "Café Ж"
    const char16_t utf16[] = u"Café Ж";
    paint.setTextEncoding(SkPaint::kUTF8_TextEncoding);
    // sizeof counts the terminator, so one byte is taken off here and two for the UTF-16 array
    // below; otherwise a zero character would be measured too.
    SkScalar eightBit = paint.measureText(utf8, sizeof(utf8) - 1);
    paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
    EXPECT_EQ(paint.measureText(utf16, sizeof(utf16) - 2), eightBit);
    EXPECT_GT(eightBit, 0);
}

TEST(TextWalk, DecodesSurrogatesAndRefusesMalformedUtf8) {
    struct Case {
        std::string bytes;
        SkPaint::TextEncoding encoding;
        std::vector<SkUnichar> expected;
    };
    // UTF-16 bytes are little-endian: 3D D8 00 DE is D83D DE00, and 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. A lone surrogate passes through unchanged and an odd last byte gives -1, while
    // malformed UTF-8 gives one U+FFFD per bad byte. Strings with embedded zeros need the explicit
    // length, and "\xFF" "A" is split because A would be read as another hex digit.
    const Case cases[] = {
        {std::string("\x3D\xD8\x00\xDE", 4), SkPaint::kUTF16_TextEncoding, {0x1F600}},  // surrogate pair
        {std::string("\x3D\xD8\x41\x00", 4), SkPaint::kUTF16_TextEncoding, {0xD83D, 'A'}},  // lone high
        {std::string("\x41\x00\x42", 3), SkPaint::kUTF16_TextEncoding, {'A', -1}},  // odd byte at the end
        {"\xE4\xB8\xAD", SkPaint::kUTF8_TextEncoding, {0x4E2D}},
        {"\xE4\xB8", SkPaint::kUTF8_TextEncoding, {0xFFFD, 0xFFFD}},          // truncated sequence
        {"\xC0\xAF", SkPaint::kUTF8_TextEncoding, {0xFFFD, 0xFFFD}},          // overlong
        {"\xED\xA0\x80", SkPaint::kUTF8_TextEncoding, {0xFFFD, 0xFFFD, 0xFFFD}},  // encoded surrogate
        {"\xFF" "A", SkPaint::kUTF8_TextEncoding, {0xFFFD, 'A'}},
    };
    for (const Case& c : cases) {
        const UINT8* cursor = reinterpret_cast<const UINT8*>(c.bytes.data());
        const UINT8* end = cursor + c.bytes.size();
        std::vector<SkUnichar> decoded;
        // The loop ends only if each call moves the cursor, even on malformed input; a decoder
        // that stayed in place on a bad byte would never return from here.
        while (cursor < end)
            decoded.push_back(SkNextUnichar(&cursor, end, c.encoding));
        EXPECT_EQ(decoded, c.expected);
        // The cursor has to stop exactly at the end, so a sequence cut short must not carry it
        // past the last byte.
        EXPECT_EQ(cursor, end);
    }
}

TEST_F(GlyphCacheTest, CachesAreSharedByDescriptorAndGlyphsLoadOnce) {
    SkTypeface* typeface = Open(kDejaVuSans);
    // A detached cache belongs to the caller alone until AttachCache gives it back, so each
    // DetachCache in this test is paired with an AttachCache.
    SkGlyphCache* first = SkGlyphCache::DetachCache(typeface, SkDescriptor::Make(typeface, 14, nullptr, true));
    ASSERT_NE(first, nullptr);
    // The address is remembered so that a later lookup can show that the glyph was kept: a second
    // load would probably place the image elsewhere.
    const UINT8* image = first->getUnicharMetrics('x').fImage;
    ASSERT_NE(image, nullptr);
    // While detached, another user gets a cache of its own.
    SkGlyphCache* second = SkGlyphCache::DetachCache(typeface, SkDescriptor::Make(typeface, 14, nullptr, true));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    SkGlyphCache::AttachCache(second);
    // Attached last on purpose. Both caches have the same descriptor, and the next DetachCache is
    // expected to return the one attached most recently.
    SkGlyphCache::AttachCache(first);
    EXPECT_EQ(SkGlyphCache::CountCaches(), 2u);

    SkGlyphCache* again = SkGlyphCache::DetachCache(typeface, SkDescriptor::Make(typeface, 14, nullptr, true));
    EXPECT_EQ(again, first);  // the most recently attached comes first
    EXPECT_EQ(again->getUnicharMetrics('x').fImage, image);
    SkGlyphCache::AttachCache(again);

    // The text size is part of the descriptor, so size 15 matches neither of the two caches made
    // for size 14.
    SkGlyphCache* other = SkGlyphCache::DetachCache(typeface, SkDescriptor::Make(typeface, 15, nullptr, true));
    EXPECT_NE(other, first);
    EXPECT_NE(other, second);
    SkGlyphCache::AttachCache(other);

    // The cache keeps the typeface open after its owner let go.
    SkSafeUnref(mTypeface);
    mTypeface = nullptr;
    EXPECT_GT(SkGlyphCache::GetTotalMemoryUsed(), 0u);
    // By now all three caches are attached again, so the purge can reach each of them and the
    // memory total has to fall to zero.
    SkGraphics::PurgeFontCache();
    EXPECT_EQ(SkGlyphCache::GetTotalMemoryUsed(), 0u);
}

// Fills ten caches, for sizes 20 to 56 in steps of 4, with 16 ideographs each. At about size *
// size bytes per glyph this comes to roughly 250,000 bytes, well over the 64 KiB budget, so some
// caches have to be dropped along the way.
TEST_F(GlyphCacheTest, MemoryBudgetDropsTheLeastRecentlyUsedCaches) {
    SkTypeface* typeface = Open(kMicroHei);
    SkGlyphCache::SetMemoryBudget(64 * 1024);
    for (int size = 20; size < 60; size += 4) {
        SkAutoGlyphCache cache(typeface, static_cast<SkScalar>(size), nullptr);
        ASSERT_NE(cache.getCache(), nullptr);
        for (SkUnichar c = 0x4E00; c < 0x4E10; c++)
            cache->getUnicharMetrics(c);
    }
    EXPECT_LT(SkGlyphCache::CountCaches(), 10u);
    // The budget must not empty the list altogether: at least one cache remains after the last one
    // is returned.
    EXPECT_GE(SkGlyphCache::CountCaches(), 1u);
    // The budget is set through a static call and does not belong to the fixture, so the small
    // value is replaced before the test ends.
    SkGlyphCache::SetMemoryBudget(4u << 20);
}

TEST_F(GlyphCacheTest, MissingGlyphsAndSizesOutOfRange) {
    SkTypeface* typeface = Open(kDejaVuSans);
    SkAutoGlyphCache cache(typeface, 12, nullptr);
    ASSERT_NE(cache.getCache(), nullptr);
    EXPECT_EQ(cache->unicharToGlyph(0x4E2D), 0);  // no CJK in this face: the missing glyph
    // Values outside Unicode map to glyph 0 just as an unsupported character does; 0x110000 is the
    // first number past the last code point, 0x10FFFF.
    EXPECT_EQ(cache->unicharToGlyph(-5), 0);
    EXPECT_EQ(cache->unicharToGlyph(0x110000), 0);
    // Asks by glyph number and so bypasses the character map. The answer is still a valid
    // reference, to an entry without image or advance.
    const SkGlyph& beyond = cache->getGlyphIDMetrics(0xFFFF);  // past the face's glyph count
    EXPECT_EQ(beyond.fImage, nullptr);
    EXPECT_EQ(beyond.fAdvanceX, 0);

    // Huge and non-finite sizes are bounded, not handed to FreeType as they are.
    SkDescriptor huge = SkDescriptor::Make(typeface, 1e30f, nullptr, true);
    EXPECT_LE(huge.fTextSize, static_cast<INT32>(SkDescriptor::kMaxTextSize * 64));
    SkDescriptor notANumber = SkDescriptor::Make(typeface, __builtin_nanf(""), nullptr, true);
    // NaN compares false with everything, so a plain range check would not catch it. It is
    // expected to become 12 pixels, stored as 12 * 64 = 768.
    EXPECT_EQ(notANumber.fTextSize, 12 * 64);
    // Takes the same huge size through to a rendered glyph, to show that the limit also holds for
    // the bitmap FreeType produces.
    SkAutoGlyphCache big(typeface, 1e30f, nullptr);
    ASSERT_NE(big.getCache(), nullptr);
    EXPECT_LE(big->getUnicharMetrics('M').fHeight, 1100);
}

TEST_F(GlyphCacheTest, FontMetricsComeFromTheFace) {
    SkTypeface* typeface = Open(kDejaVuSans);
    SkPaint paint;
    paint.setTypeface(typeface);
    paint.setTextSize(18);
    SkPaint::FontMetrics metrics;
    SkScalar spacing = paint.getFontMetrics(&metrics);
    Oracle oracle(mData, 0);
    (void)oracle.Render('A', 18, 18);
    // Metrics use y growing downwards: the ascent is negative, the descent positive, and fTop and
    // fBottom enclose both.
    EXPECT_LT(metrics.fAscent, -12);
    EXPECT_GT(metrics.fDescent, 3);
    EXPECT_LE(metrics.fTop, metrics.fAscent);
    EXPECT_GE(metrics.fBottom, metrics.fDescent);
    // Subtracting the negative ascent adds it to the height. An ascent of -17, a descent of 4 and
    // a leading of 1 would give a spacing of 22.
    EXPECT_FLOAT_EQ(spacing, metrics.fDescent - metrics.fAscent + metrics.fLeading);

    // Without a typeface there is nothing to measure or draw.
    SkPaint empty;
    // A paint without a typeface answers zero instead of failing, so callers need no check of
    // their own before measuring.
    EXPECT_EQ(empty.measureText("abc", 3), 0);
    EXPECT_EQ(empty.getFontMetrics(&metrics), 0);
}

TEST_F(GlyphCacheTest, FontBytesFreeTypeRejectsGiveAnError) {
    std::vector<UINT8> dejaVu = ReadFile(kDejaVuSans);
    std::vector<UINT8> collection = ReadFile(kMicroHei);
    ASSERT_GT(dejaVu.size(), 4096u);
    std::vector<UINT8> corruptTables = dejaVu;
    // Point every table record's offset far beyond the file.
    UINT16 tables = static_cast<UINT16>(corruptTables[4] << 8 | corruptTables[5]);
    for (UINT16 i = 0; i < tables; i++) {
        // Table records start at byte 12 and take 16 bytes each, with the offset field 8 bytes in;
        // for i = 1 that is byte 36. Setting its top byte to 0x7F moves the table to about 2 GB
        // into the file.
        size_t record = 12 + 16 * i + 8;
        corruptTables[record] = 0x7F;
    }
    struct Case {
        const char* name;
        std::vector<UINT8> bytes;
        int faceIndex;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"not a font", std::vector<UINT8>(200, 'x'), 0, EFI_UNSUPPORTED},
        {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0}, 0, EFI_VOLUME_CORRUPTED},
        {"truncated header", std::vector<UINT8>(dejaVu.begin(), dejaVu.begin() + 10), 0, EFI_VOLUME_CORRUPTED},
        {"truncated tables", std::vector<UINT8>(dejaVu.begin(), dejaVu.begin() + 2000), 0, EFI_VOLUME_CORRUPTED},
        {"table offsets out of the file", corruptTables, 0, EFI_VOLUME_CORRUPTED},
        {"face index past the file", dejaVu, 1, EFI_UNSUPPORTED},
        {"face index past the collection", collection, 7, EFI_UNSUPPORTED},
        {"negative face index", dejaVu, -1, EFI_INVALID_PARAMETER},
        {"empty", {}, 0, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null marker that is never dereferenced, so the later check for null
        // proves that Create cleared the output on failure.
        SkTypeface* typeface = reinterpret_cast<SkTypeface*>(1);
        // A stream on the stack is possible here because Create is expected to fail in each case
        // and keep no reference, which the count of 1 below confirms.
        SkMemoryStream stream(c.bytes.data(), c.bytes.size());
        EFI_STATUS status = SkTypeface::Create(&stream, c.faceIndex, &typeface);
        EXPECT_TRUE(IsError(status));
        // Bytes FreeType cannot use are either not a font to it or a damaged one.
        if (c.expected == EFI_VOLUME_CORRUPTED)
            EXPECT_TRUE(status == EFI_VOLUME_CORRUPTED || status == EFI_UNSUPPORTED) << status;
        else
            EXPECT_EQ(status, c.expected);
        EXPECT_EQ(typeface, nullptr);
        EXPECT_EQ(stream.getRefCnt(), 1);  // not kept on failure
    }
    EXPECT_EQ(SkTypeface::CreateFromData(nullptr, 10, 0, &mTypeface), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SkTypeface::Create(nullptr, 0, &mTypeface), EFI_INVALID_PARAMETER);
}

TEST_F(GlyphCacheTest, TypefaceKeepsAMemoryStreamAndCopiesOtherBytes) {
    std::vector<UINT8> data = ReadFile(kMicroHei);
    SkMemoryStream* stream = new SkMemoryStream(data.data(), data.size());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(SkTypeface::Create(stream, 0, &mTypeface), EFI_SUCCESS);
    // One reference is the test's and one the typeface's, so the stream was kept and not merely
    // read.
    EXPECT_EQ(stream->getRefCnt(), 2);
    stream->unref();  // the typeface's reference keeps it
    // Querying the face after the test let go of the stream shows that the typeface's own
    // reference is enough to keep it usable.
    EXPECT_GT(mTypeface->countGlyphs(), 20000);
    EXPECT_NE(mTypeface->charToGlyph(0xD55C), 0);  // 한

    SkTypeface* copy = nullptr;
    ASSERT_EQ(SkTypeface::CreateFromData(data.data(), data.size(), 1, &copy), EFI_SUCCESS);  // second face
    // Each typeface object has its own ID, even when both are opened from the same font bytes.
    EXPECT_NE(copy->uniqueID(), mTypeface->uniqueID());
    // This typeface is not in mTypeface, so TearDown would not release it.
    copy->unref();
}

// Repeats the same work with 0 to 3 allocations allowed before the pool starts to fail. Each round
// may stop at a different point, and TearDown's count of outstanding allocations shows whether a
// failed round left something behind.
TEST_F(GlyphCacheTest, ExhaustedPoolFailsCleanly) {
    std::vector<UINT8> data = ReadFile(kDejaVuSans);
    for (long allowed = 0; allowed < 4; allowed++) {
        mFirmware.FailAllocationsAfter(allowed);
        SkTypeface* typeface = nullptr;
        EFI_STATUS status = SkTypeface::CreateFromData(data.data(), data.size(), 0, &typeface);
        // The limit is lifted straight after the call under test, so that checks and clean-up run
        // with a working pool.
        mFirmware.FailAllocationsAfter(-1);
        if (IsError(status)) {
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            continue;
        }
        mFirmware.FailAllocationsAfter(allowed);
        {
            // The cache may legitimately be null here, in which case no glyph is requested. The
            // inner block returns it before the typeface is released and the font host reset.
            SkAutoGlyphCache cache(typeface, 12, nullptr);
            if (cache.getCache() != nullptr)
                (void)cache->getUnicharMetrics('a');
        }
        mFirmware.FailAllocationsAfter(-1);
        typeface->unref();
        // Frees the caches of this round, so that the next one has to allocate them again under
        // its own limit.
        ResetFontHost();
    }
}

// Hostile fonts (tests/fuzz/regressions/truetype): an "A" 32,000 units across on a 16-unit
// em, and a whole subset on that em. Each glyph past a few em of the requested size keeps
// its advance but is never rendered (FreeType would allocate gigabytes for it); the ones that
// fit render as before. A face whose own box or em is out of all proportion is refused.
TEST_F(GlyphCacheTest, HostileFontsRenderNothingOutOfProportion) {
    // The paths are relative, so the test has to run from the directory that contains tests/.
    struct Case {
        const char* file;
        int size;
        char32_t character;
        bool rendered;
    } const cases[] = {
        {"tests/fuzz/regressions/truetype/huge_outline_glyph.ttf", 11, U'A', false},
        {"tests/fuzz/regressions/truetype/huge_outline_glyph.ttf", 48, U'b', false},  // 1,700 px tall at 16 units
        {"tests/fuzz/regressions/truetype/tiny_em.ttf", 11, U'A', false},             // 1,000 px wide
        {"tests/fuzz/corpus/truetype/dejavu_subset_ab1.ttf", 48, U'A', true},       // the seed it came from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.size));
        ASSERT_NE(Open(c.file), nullptr);
        {
            // The inner block hands the cache back before the typeface is released and the caches
            // are purged; a cache still in use would not be on the list to be purged.
            SkAutoGlyphCache cache(mTypeface, static_cast<SkScalar>(c.size), nullptr);
            ASSERT_NE(cache.getCache(), nullptr);
            const SkGlyph& glyph = cache->getUnicharMetrics(static_cast<SkUnichar>(c.character));
            // An unrendered glyph keeps its advance, so text around it is still laid out with a
            // gap in its place.
            EXPECT_NE(glyph.fAdvanceX, 0);
            EXPECT_EQ(glyph.fImage != nullptr, c.rendered);
            // The limit grows with the requested size: 108 pixels at size 11 and 256 at size 48.
            // It applies to rendered and unrendered glyphs alike.
            EXPECT_LE(int(glyph.fWidth), 4 * c.size + 64);
            EXPECT_LE(int(glyph.fHeight), 4 * c.size + 64);
        }
        SkSafeUnref(mTypeface);
        mTypeface = nullptr;
        SkGraphics::PurgeFontCache();
    }
    // The seed subset with its head box made 32 em wide: refused at creation.
    std::vector<UINT8> data = ReadFile("tests/fuzz/corpus/truetype/dejavu_subset_ab1.ttf");
    ASSERT_FALSE(data.empty());
    const std::string all(data.begin(), data.end());
    // Finds the table record by its tag in a string copy of the file; the position is equally
    // valid in data, which has the same bytes.
    const size_t head = all.find("head");
    ASSERT_NE(head, std::string::npos);
    // The record holds the tag, a checksum and then the table's offset, so the offset is the
    // big-endian 32-bit number 8 bytes after the tag.
    const size_t table = (size_t(data[head + 8]) << 24) | (size_t(data[head + 9]) << 16) | (size_t(data[head + 10]) << 8) |
                         data[head + 11];
    // In the head table xMin is at byte 36 and xMax at byte 40, both big-endian 16-bit numbers,
    // with yMin left alone between them. The box becomes 65535 units wide.
    data[table + 36] = 0x80;  // xMin -32768
    data[table + 37] = 0x00;
    data[table + 40] = 0x7F;  // xMax 32767
    data[table + 41] = 0xFF;
    SkTypeface* refused = nullptr;
    EXPECT_NE(SkTypeface::CreateFromData(data.data(), data.size(), 0, &refused), EFI_SUCCESS);
    EXPECT_EQ(refused, nullptr);
}
