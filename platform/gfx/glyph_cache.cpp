// Glyph caches over FreeType: one FreeType size object per cache, glyphs loaded and rendered
// by the smooth rasterizer on first use and kept in two-level tables by glyph id.
#include "platform/gfx/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_OUTLINE_H

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/paint.h"
#include "platform/lib/memory.h"

// Holds the glyphs whose ids share the same high byte. Pages are allocated zeroed, so each glyph
// starts with fLoaded clear and no image.
struct SkGlyphCache::GlyphPage {
    SkGlyph glyphs[256];
};

// Character to glyph, for the Basic Multilingual Plane: 0 unknown, else glyph id + 1.
struct SkGlyphCache::CharPage {
    // The + 1 lets a zeroed page mean "not looked up yet" while a character without a glyph, id 0,
    // is still remembered as 1.
    UINT32 glyphs[256];
};

namespace {

constexpr UINT64 kDefaultMemoryBudget = 4u << 20;
constexpr SkScalar kDefaultTextSize = 12;

// The list links attached caches only, while the memory total and the cache count below also
// include detached ones.
SkGlyphCache* gCacheHead = nullptr;
UINT64 gTotalMemoryUsed = 0;
UINT64 gMemoryBudget = kDefaultMemoryBudget;
UINT32 gCacheCount = 0;
// Handed out by reference when a glyph page cannot be allocated. Nothing is recorded in that case,
// so the next request tries the allocation again.
const SkGlyph kMissingGlyph = {};

// Converts to 16.16 fixed point, rounding halves away from zero: 1.5 becomes 98304. The limits are
// floats just inside the INT32 range, because casting a float outside that range is undefined.
INT32 ScalarToFixed(SkScalar value) {
    SkScalar scaled = value * 65536.0f;
    if (!(scaled > -2147483520.0f))  // also catches NaN
        return scaled != scaled ? 0 : INT32(-2147483647 - 1);
    if (scaled > 2147483520.0f)
        return 2147483647;
    return static_cast<INT32>(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f);
}

INT16 ClampToInt16(FT_Pos value) {
    return static_cast<INT16>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

void* AllocateZeroed(size_t size) {
    void* memory = GfxAllocate(size);
    if (memory != nullptr)
        ZeroBytes(memory, size);
    return memory;
}

}  // namespace

// The typeface pointer is not compared; the unique id stands for it.
bool SkDescriptor::operator==(const SkDescriptor& other) const {
    return fTypefaceId == other.fTypefaceId && fTextSize == other.fTextSize && fMatrix[0] == other.fMatrix[0] &&
           fMatrix[1] == other.fMatrix[1] && fMatrix[2] == other.fMatrix[2] && fMatrix[3] == other.fMatrix[3] &&
           fFlags == other.fFlags;
}

SkDescriptor SkDescriptor::Make(SkTypeface* typeface, SkScalar textSize, const SkMatrix* matrix, bool hinting,
                                SkScalar textScaleX) {
    SkDescriptor descriptor = {};
    descriptor.fTypeface = typeface;
    descriptor.fTypefaceId = typeface != nullptr ? typeface->uniqueID() : 0;
    // Written as a negation so that NaN also falls back to the default, as in the scale test
    // below.
    if (!(textSize > 0))
        textSize = kDefaultTextSize;
    if (!(textScaleX > 0 && textScaleX < 64))
        textScaleX = 1;
    // The horizontal text scale applies before the device transform (to its first column).
    SkScalar scaleX = (matrix != nullptr ? matrix->getScaleX() : 1) * textScaleX;
    SkScalar skewX = matrix != nullptr ? matrix->getSkewX() : 0;
    SkScalar skewY = (matrix != nullptr ? matrix->getSkewY() : 0) * textScaleX;
    SkScalar scaleY = matrix != nullptr ? matrix->getScaleY() : 1;
    // Bound the size in device pixels: the largest stretch of the transform times the size.
    SkScalar stretch = 0;
    const SkScalar parts[] = {scaleX, skewX, skewY, scaleY};
    for (SkScalar part : parts) {
        SkScalar magnitude = part < 0 ? -part : part;
        if (magnitude > stretch)
            stretch = magnitude;
    }
    // Oversized text is shrunk until stretch times size equals kMaxTextSize: a stretch of 2 leaves
    // half of kMaxTextSize as the text size.
    if (!(stretch * textSize <= kMaxTextSize)) {
        if (stretch > 0 && stretch * textSize > kMaxTextSize)
            textSize = kMaxTextSize / stretch;
        else
            textSize = kDefaultTextSize;  // non-finite size or transform
    }
    // Sizes are kept in 1/64 pixel, so nearly equal sizes share a cache: 12.3 * 64 + 0.5 is 787.7
    // and is stored as 787. The minimum of 1 keeps a tiny size from becoming 0.
    descriptor.fTextSize = static_cast<INT32>(textSize * 64 + 0.5f);
    if (descriptor.fTextSize < 1)
        descriptor.fTextSize = 1;
    descriptor.fMatrix[0] = ScalarToFixed(scaleX);
    descriptor.fMatrix[1] = ScalarToFixed(skewX);
    descriptor.fMatrix[2] = ScalarToFixed(skewY);
    descriptor.fMatrix[3] = ScalarToFixed(scaleY);
    // Both scales must be positive, so mirrored text counts as transformed even without any skew.
    if (descriptor.fMatrix[1] == 0 && descriptor.fMatrix[2] == 0 && descriptor.fMatrix[0] > 0 &&
        descriptor.fMatrix[3] > 0)
        descriptor.fFlags |= kAxisAligned_Flag;
    // Hinting fits outlines to the pixel grid, which means nothing once they are rotated or
    // skewed, so the request is dropped there.
    if (hinting && (descriptor.fFlags & kAxisAligned_Flag) != 0)
        descriptor.fFlags |= kHinting_Flag;
    return descriptor;
}

// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor.
void* SkGlyphCache::operator new(size_t size) noexcept { return AllocateZeroed(size); }
void SkGlyphCache::operator delete(void* memory) noexcept { GfxFree(memory); }

// May stop halfway. The caller then deletes the cache, and the destructor releases just what was
// set up: the size object and the typeface reference are recorded together, right after
// FT_New_Size succeeds.
EFI_STATUS SkGlyphCache::Initialize(SkTypeface* typeface, const SkDescriptor& descriptor) {
    mDescriptor = descriptor;
    FT_Face face = typeface->GetFace();
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != FT_Err_Ok)
        return EFI_OUT_OF_RESOURCES;
    mSize = size;
    mTypeface = typeface;
    typeface->ref();
    // FT_Set_Char_Size below changes the face's active size, so without this step it would alter
    // the size object of another cache on the same face.
    if (FT_Activate_Size(size) != FT_Err_Ok)
        return EFI_DEVICE_ERROR;

    FT_F26Dot6 width = descriptor.fTextSize;
    FT_F26Dot6 height = descriptor.fTextSize;
    mTransformed = (descriptor.fFlags & SkDescriptor::kAxisAligned_Flag) == 0;
    // Example: size 12 is 768 in 26.6, and a scale of 2 is 131072 in 16.16, so 768 * 131072 >> 16
    // gives 1536, or 24 pixels. The product is formed in 64 bits because it can exceed 32.
    if (!mTransformed) {
        // A positive scale is folded into the size so the hinter sees the real pixel size.
        width = static_cast<FT_F26Dot6>((static_cast<INT64>(width) * descriptor.fMatrix[0]) >> 16);
        height = static_cast<FT_F26Dot6>((static_cast<INT64>(height) * descriptor.fMatrix[3]) >> 16);
        if (width < 1)
            width = 1;
        if (height < 1)
            height = 1;
    } else {
        // FreeType's y axis points up and ours down: conjugate the transform by the flip.
        mFreeTypeMatrix[0] = descriptor.fMatrix[0];
        mFreeTypeMatrix[1] = -descriptor.fMatrix[1];
        mFreeTypeMatrix[2] = -descriptor.fMatrix[2];
        mFreeTypeMatrix[3] = descriptor.fMatrix[3];
    }
    // At 72 dpi a point equals a pixel, so the 26.6 values are taken as pixel sizes.
    if (FT_Set_Char_Size(face, width, height, 72, 72) != FT_Err_Ok)
        return EFI_UNSUPPORTED;
    // The largest glyph box (26.6) this size may render: a few em of the size the text is
    // drawn at (with a transform, its largest stretch), and never less than 64 pixels.
    INT64 extent = width > height ? width : height;
    // A matrix row's summed magnitudes bound how far it can stretch a square box. For a 45 degree
    // rotation both entries are about 46341, so an extent of 768 grows to 768 * 92682 >> 16 =
    // 1086.
    if (mTransformed) {
        auto magnitude = [](INT64 v) { return v < 0 ? -v : v; };
        const INT64 rowX = magnitude(mFreeTypeMatrix[0]) + magnitude(mFreeTypeMatrix[1]);
        const INT64 rowY = magnitude(mFreeTypeMatrix[2]) + magnitude(mFreeTypeMatrix[3]);
        extent = (extent * (rowX > rowY ? rowX : rowY)) >> 16;
    }
    mMaxGlyphExtent = extent * kMaxGlyphEms + 64 * 64;

    // Embedded bitmaps are skipped so that glyphs come from outlines, which can be transformed and
    // rendered with smooth edges.
    mLoadFlags = FT_LOAD_NO_BITMAP;
    if ((descriptor.fFlags & SkDescriptor::kHinting_Flag) == 0)
        mLoadFlags |= FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_HINTING;
    else if ((descriptor.fFlags & SkDescriptor::kSlightHinting_Flag) != 0)
        // FreeType may hand light loads to its auto-hinter; where the build has none (the
        // driver image's), the font driver's own hinting does them.
        mLoadFlags |= FT_LOAD_TARGET_LIGHT;
    else if ((descriptor.fFlags & SkDescriptor::kFullHinting_Flag) != 0)
        mLoadFlags |= FT_LOAD_TARGET_MONO;  // hinted for one-bit output, still rendered smooth
    else
        mLoadFlags |= FT_LOAD_TARGET_NORMAL;

    // FreeType measures upwards and these metrics downwards, hence the sign changes. At scale 1,
    // an ascender of 704 gives -11, a descender of -192 gives 3, and a height of 960 leaves 960 -
    // 896 = 64, a leading of 1.
    const FT_Size_Metrics& metrics = size->metrics;
    // Transformed text keeps metrics in user units scaled by the vertical stretch.
    SkScalar metricScale = mTransformed ? SkFixedToScalar(descriptor.fMatrix[3]) : 1;
    if (metricScale < 0)
        metricScale = -metricScale;
    SkScalar toPixels = metricScale / 64.0f;
    mFontMetrics.fAscent = -static_cast<SkScalar>(metrics.ascender) * toPixels;
    mFontMetrics.fDescent = -static_cast<SkScalar>(metrics.descender) * toPixels;
    mFontMetrics.fLeading =
        static_cast<SkScalar>(metrics.height - (metrics.ascender - metrics.descender)) * toPixels;
    if (mFontMetrics.fLeading < 0)
        mFontMetrics.fLeading = 0;
    if (face->units_per_EM != 0) {
        // bbox is in font units; y_scale maps them to 26.6 pixels (16.16 factor).
        auto scaleUnits = [&](FT_Pos units, FT_Fixed scale) {
            return static_cast<SkScalar>(FT_MulFix(units, scale)) * toPixels;
        };
        mFontMetrics.fTop = -scaleUnits(face->bbox.yMax, metrics.y_scale);
        mFontMetrics.fBottom = -scaleUnits(face->bbox.yMin, metrics.y_scale);
        mFontMetrics.fXMin = scaleUnits(face->bbox.xMin, metrics.x_scale);
        mFontMetrics.fXMax = scaleUnits(face->bbox.xMax, metrics.x_scale);
    }
    mFontMetrics.fAvgCharWidth = (mFontMetrics.fXMax - mFontMetrics.fXMin) * 0.5f;
    return EFI_SUCCESS;
}

// Images are separate allocations and go before the page that points to them. The size object must
// be released before the typeface reference, because it belongs to that typeface's face.
SkGlyphCache::~SkGlyphCache() {
    for (GlyphPage* page : mGlyphPages) {
        if (page == nullptr)
            continue;
        for (SkGlyph& glyph : page->glyphs)
            GfxFree(const_cast<UINT8*>(glyph.fImage));
        GfxFree(page);
    }
    for (CharPage* page : mCharPages)
        GfxFree(page);
    if (mSize != nullptr)
        FT_Done_Size(static_cast<FT_Size>(mSize));
    SkSafeUnref(mTypeface);
    gTotalMemoryUsed -= mMemoryUsed;
    gCacheCount--;
}

// Hands out a cache for exclusive use. While detached it is off the list, so trimming and purging
// cannot delete it, and a second request for the same descriptor builds another cache. The caller
// gives it back with AttachCache.
SkGlyphCache* SkGlyphCache::DetachCache(SkTypeface* typeface, const SkDescriptor& descriptor) {
    if (typeface == nullptr || descriptor.fTypefaceId != typeface->uniqueID())
        return nullptr;
    for (SkGlyphCache* cache = gCacheHead; cache != nullptr; cache = cache->mNext) {
        if (cache->mDescriptor == descriptor) {
            Unlink(cache);
            cache->mDetached = true;
            return cache;
        }
    }
    SkGlyphCache* cache = new SkGlyphCache();
    if (cache == nullptr)
        return nullptr;
    // Counted before Initialize runs, because the destructor subtracts these amounts even when
    // initialization failed.
    gCacheCount++;
    cache->mMemoryUsed = sizeof(SkGlyphCache);
    gTotalMemoryUsed += cache->mMemoryUsed;
    if (IsError(cache->Initialize(typeface, descriptor))) {
        delete cache;
        return nullptr;
    }
    cache->mDetached = true;
    return cache;
}

// Callback form for SkPaint::descriptorProc; context is the address of the cache pointer to fill
// in.
void SkGlyphCache::DetachCache(const SkDescriptor* descriptor, void* context) {
    SkGlyphCache** out = static_cast<SkGlyphCache**>(context);
    if (out == nullptr)
        return;
    *out = descriptor != nullptr ? DetachCache(descriptor->fTypeface, *descriptor) : nullptr;
}

void SkGlyphCache::Unlink(SkGlyphCache* cache) {
    if (cache->mPrevious != nullptr)
        cache->mPrevious->mNext = cache->mNext;
    else
        gCacheHead = cache->mNext;
    if (cache->mNext != nullptr)
        cache->mNext->mPrevious = cache->mPrevious;
    cache->mPrevious = nullptr;
    cache->mNext = nullptr;
}

void SkGlyphCache::AttachCache(SkGlyphCache* cache) {
    // The flag makes a repeated attach harmless; linking a cache that is already on the list would
    // corrupt the links.
    if (cache == nullptr || !cache->mDetached)
        return;
    cache->mDetached = false;
    cache->mPrevious = nullptr;
    cache->mNext = gCacheHead;
    if (gCacheHead != nullptr)
        gCacheHead->mPrevious = cache;
    gCacheHead = cache;
    // Trimming happens only here, so a cache that grows while detached can push the total over the
    // budget until something is attached.
    TrimToBudget(cache);
}

void SkGlyphCache::TrimToBudget(SkGlyphCache* keep) {
    // The list runs from the most to the least recently attached; drop from the tail.
    SkGlyphCache* tail = gCacheHead;
    while (tail != nullptr && tail->mNext != nullptr)
        tail = tail->mNext;
    // Stopping at keep, which is the list head, lets the cache just attached survive even if it
    // exceeds the budget alone. With the list trimmed that far, detached caches may still hold the
    // total above the budget.
    while (gTotalMemoryUsed > gMemoryBudget && tail != nullptr && tail != keep) {
        SkGlyphCache* previous = tail->mPrevious;
        Unlink(tail);
        delete tail;
        tail = previous;
    }
}

// Detached caches are not on the list and survive this; they stay with their holders.
void SkGlyphCache::PurgeAll() {
    while (gCacheHead != nullptr) {
        SkGlyphCache* cache = gCacheHead;
        Unlink(cache);
        delete cache;
    }
}

UINT64 SkGlyphCache::GetTotalMemoryUsed() { return gTotalMemoryUsed; }
UINT32 SkGlyphCache::CountCaches() { return gCacheCount; }
// Frees nothing by itself: a lower budget takes effect at the next attach.
void SkGlyphCache::SetMemoryBudget(UINT64 bytes) { gMemoryBudget = bytes; }

SkGlyphID SkGlyphCache::unicharToGlyph(SkUnichar character) {
    if (character < 0 || character > 0x10FFFF)
        return 0;
    // The page table covers 16-bit characters only, so higher ones ask the typeface each time.
    if (character > 0xFFFF)
        return mTypeface->charToGlyph(character);
    // A reference into the table, so the allocation below is stored there directly. Character
    // 0x4E2D uses entry 0x2D of page 0x4E.
    CharPage*& page = mCharPages[character >> 8];
    if (page == nullptr) {
        page = static_cast<CharPage*>(AllocateZeroed(sizeof(CharPage)));
        // Without memory for a page the answer is still right, just not remembered.
        if (page == nullptr)
            return mTypeface->charToGlyph(character);
        mMemoryUsed += sizeof(CharPage);
        gTotalMemoryUsed += sizeof(CharPage);
    }
    UINT32& entry = page->glyphs[character & 0xFF];
    if (entry == 0)
        entry = static_cast<UINT32>(mTypeface->charToGlyph(character)) + 1;
    return static_cast<SkGlyphID>(entry - 1);
}

const SkGlyph& SkGlyphCache::getGlyphIDMetrics(SkGlyphID glyphId) {
    // The high byte picks the page and the low byte the entry: glyph 300 is entry 44 of page 1.
    GlyphPage*& page = mGlyphPages[glyphId >> 8];
    if (page == nullptr) {
        page = static_cast<GlyphPage*>(AllocateZeroed(sizeof(GlyphPage)));
        if (page == nullptr)
            return kMissingGlyph;
        mMemoryUsed += sizeof(GlyphPage);
        gTotalMemoryUsed += sizeof(GlyphPage);
    }
    SkGlyph& glyph = page->glyphs[glyphId & 0xFF];
    if (!glyph.fLoaded) {
        glyph.fID = glyphId;
        LoadGlyph(&glyph);
        // Set whatever LoadGlyph achieved, so a glyph that cannot be loaded keeps its empty record
        // and is not tried again on every draw.
        glyph.fLoaded = 1;
    }
    return glyph;
}

// Fills in the advance first and the image last, so each early return leaves a glyph that can be
// measured as far as it got and has no image.
void SkGlyphCache::LoadGlyph(SkGlyph* glyph) {
    FT_Face face = mTypeface->GetFace();
    if (glyph->fID >= face->num_glyphs)
        return;
    // Caches of one typeface share its face, so the active size and the transform must be set
    // again before each load.
    if (FT_Activate_Size(static_cast<FT_Size>(mSize)) != FT_Err_Ok)
        return;
    FT_Matrix matrix = {mFreeTypeMatrix[0], mFreeTypeMatrix[1], mFreeTypeMatrix[2], mFreeTypeMatrix[3]};
    FT_Set_Transform(face, mTransformed ? &matrix : nullptr, nullptr);
    FT_Error error = FT_Load_Glyph(face, glyph->fID, mLoadFlags);
    if (error != FT_Err_Ok)
        return;
    FT_GlyphSlot slot = face->glyph;
    // 26.6 to 16.16 is a factor of 1024: an advance of 640, or 10 pixels, becomes 655360. The y
    // advance changes sign because device y points down.
    glyph->fAdvanceX = static_cast<SkFixed>(slot->advance.x * 1024);
    glyph->fAdvanceY = static_cast<SkFixed>(-slot->advance.y * 1024);
    glyph->fLsbDelta = ClampToInt16(slot->lsb_delta);
    glyph->fRsbDelta = ClampToInt16(slot->rsb_delta);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The outline's own box, before anything is allocated for it: a hostile font can
        // make one glyph thousands of pixels across at any size. Such a glyph keeps its
        // advance and draws nothing.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Widening to 64 bits first keeps the subtraction of extreme coordinates from overflowing.
        if (INT64(box.xMax) - box.xMin > mMaxGlyphExtent || INT64(box.yMax) - box.yMin > mMaxGlyphExtent)
            return;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != FT_Err_Ok)
        return;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Blank glyphs such as a space also leave here, with their advance set and no image. The upper
    // limits keep the 16-bit width and height below from truncating.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0 ||
        bitmap.width > 0xFFFF || bitmap.rows > 0xFFFF)
        return;
    size_t imageSize = static_cast<size_t>(bitmap.width) * bitmap.rows;
    UINT8* image = static_cast<UINT8*>(GfxAllocate(imageSize));
    if (image == nullptr)
        return;
    for (unsigned row = 0; row < bitmap.rows; row++) {
        // With a negative pitch the top row lies last in memory: for 3 rows and a pitch of -8, row
        // 0 is read at offset 16 and row 2 at offset 0.
        const UINT8* source = bitmap.pitch >= 0 ? bitmap.buffer + static_cast<INTN>(row) * bitmap.pitch
                                                : bitmap.buffer + static_cast<INTN>(bitmap.rows - 1 - row) * -bitmap.pitch;
        // Copied without row padding, so the stride of the kept image is its width.
        MoveBytes(image + static_cast<size_t>(row) * bitmap.width, source, bitmap.width);
    }
    glyph->fImage = image;
    glyph->fWidth = static_cast<UINT16>(bitmap.width);
    glyph->fHeight = static_cast<UINT16>(bitmap.rows);
    glyph->fLeft = ClampToInt16(slot->bitmap_left);
    // FreeType counts the top upwards from the baseline; here it is a downward offset, so a top of
    // 9 becomes -9.
    glyph->fTop = ClampToInt16(-static_cast<FT_Pos>(slot->bitmap_top));
    // The cache's own sum and the global one must grow together, since the destructor subtracts
    // the former from the latter.
    mMemoryUsed += imageSize;
    gTotalMemoryUsed += imageSize;
}

SkAutoGlyphCache::SkAutoGlyphCache(SkTypeface* typeface, SkScalar textSize, const SkMatrix* matrix, bool hinting)
    : mCache(typeface != nullptr
                 ? SkGlyphCache::DetachCache(typeface, SkDescriptor::Make(typeface, textSize, matrix, hinting))
                 : nullptr) {}

// The pointer starts null and is filled through the callback, which stores null when no cache can
// be made.
SkAutoGlyphCache::SkAutoGlyphCache(const SkPaint& paint, const SkMatrix* matrix) : mCache(nullptr) {
    paint.descriptorProc(matrix, SkGlyphCache::DetachCache, &mCache);
}
