// The font host's glyph cache: for one typeface at one size under one device transform, the
// metrics and anti-aliased (A8) images of glyphs as FreeType's smooth rasterizer makes them,
// each loaded once. Caches live in one global list; a user detaches a cache for exclusive
// use and attaches it back when done.
#pragma once

#include "platform/gfx/matrix.h"
#include "platform/gfx/typeface.h"

typedef INT32 SkFixed;  // 16.16 fixed point
constexpr SkFixed SK_Fixed1 = 1 << 16;
inline SkScalar SkFixedToScalar(SkFixed value) { return static_cast<SkScalar>(value) * (1.0f / 65536.0f); }

struct SkGlyph {
    SkGlyphID fID;
    // The mask: fWidth x fHeight coverage bytes, fWidth bytes a row, its top-left corner at
    // (fLeft, fTop) from the pen position in device pixels (y grows down). 0 x 0 for blanks.
    UINT16 fWidth;
    UINT16 fHeight;
    INT16 fLeft;
    INT16 fTop;
    // Pen advance in device pixels, 16.16.
    SkFixed fAdvanceX;
    SkFixed fAdvanceY;
    // How much hinting moved the left and right side bearings, in 1/64 pixel (26.6).
    INT16 fLsbDelta;
    INT16 fRsbDelta;
    UINT8 fLoaded;
    const UINT8* fImage;  // null when empty or not rendered
};

// Text metrics of a cache's size, in device pixels: ascent is negative (above the baseline),
// descent positive; top and bottom bound every glyph of the face.
struct SkFontMetrics {
    SkScalar fTop;
    SkScalar fAscent;
    SkScalar fDescent;
    SkScalar fBottom;
    SkScalar fLeading;
    SkScalar fAvgCharWidth;
    SkScalar fXMin;
    SkScalar fXMax;
};

// What a cache is made for. Two equal descriptors share one cache.
class SkDescriptor {
public:
    SkTypeface* fTypeface;  // borrowed; not part of the comparison (its id is)
    UINT32 fTypefaceId;
    INT32 fTextSize;     // 26.6 pixels
    INT32 fMatrix[4];    // the device transform's linear part, 16.16: scaleX, skewX, skewY, scaleY
    UINT32 fFlags;

    enum : UINT32 {
        kHinting_Flag = 1,      // glyphs fitted to the pixel grid, normal hinting unless below
        kAxisAligned_Flag = 2,  // the transform is a positive scale: sized directly, hinted
        // With kHinting_Flag, the strength (SkPaint::Hinting): FreeType's light target, which
        // fits vertically only, or its monochrome target, which fits both ways. Glyphs are
        // rendered anti-aliased at every strength.
        kSlightHinting_Flag = 4,
        kFullHinting_Flag = 8,
    };

    bool operator==(const SkDescriptor& other) const;
    // Sizes above this (in device pixels) are drawn at this size: it bounds a glyph mask.
    static constexpr SkScalar kMaxTextSize = 1024;
    // matrix may be null (identity); its translation is ignored. textSize <= 0 gives 12,
    // the default text size; textScaleX stretches the text horizontally.
    static SkDescriptor Make(SkTypeface* typeface, SkScalar textSize, const SkMatrix* matrix, bool hinting,
                             SkScalar textScaleX = 1);
};

class SkGlyphCache {
public:
    // Takes the cache for the descriptor out of the global list (making one when none is
    // there) for the caller's exclusive use. Null when typeface is null, the pool is
    // exhausted or FreeType cannot size the face. The descriptor must be of the typeface.
    static SkGlyphCache* DetachCache(SkTypeface* typeface, const SkDescriptor& descriptor);
    // The same as a procedure for SkPaint::descriptorProc: context is an SkGlyphCache** that
    // receives the cache (null on failure).
    static void DetachCache(const SkDescriptor* descriptor, void* context);
    // Gives a detached cache back to the list; null does nothing. The list may then be
    // trimmed to the memory budget, dropping the least recently used caches.
    static void AttachCache(SkGlyphCache* cache);
    // Frees every cache in the list (detached caches are freed when attached back).
    static void PurgeAll();
    // Bytes the caches in the list and the detached ones hold.
    static UINT64 GetTotalMemoryUsed();
    static UINT32 CountCaches();
    // The list is trimmed above this many bytes.
    static void SetMemoryBudget(UINT64 bytes);

    const SkDescriptor& getDescriptor() const { return mDescriptor; }
    SkTypeface* getTypeface() const { return mTypeface; }

    SkGlyphID unicharToGlyph(SkUnichar character);
    // Metrics and image of a glyph, loaded and rendered on first use. A glyph that FreeType
    // cannot load (or that is out of range) has no image and no advance.
    const SkGlyph& getGlyphIDMetrics(SkGlyphID glyph);
    const SkGlyph& getUnicharMetrics(SkUnichar character) { return getGlyphIDMetrics(unicharToGlyph(character)); }
    const UINT8* findImage(const SkGlyph& glyph) const { return glyph.fImage; }
    const SkFontMetrics& getFontMetrics() const { return mFontMetrics; }

private:
    struct GlyphPage;
    struct CharPage;

    SkGlyphCache() = default;
    ~SkGlyphCache();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

    EFI_STATUS Initialize(SkTypeface* typeface, const SkDescriptor& descriptor);
    void LoadGlyph(SkGlyph* glyph);
    static void Unlink(SkGlyphCache* cache);
    static void TrimToBudget(SkGlyphCache* keep);

    SkDescriptor mDescriptor = {};
    SkTypeface* mTypeface = nullptr;
    void* mSize = nullptr;  // the FreeType size object of this cache
    INT32 mLoadFlags = 0;
    bool mTransformed = false;
    // Glyphs whose outline box is wider or taller (26.6 pixels) are not rendered.
    INT64 mMaxGlyphExtent = 0;
    static constexpr INT64 kMaxGlyphEms = 4;
    INT32 mFreeTypeMatrix[4] = {};
    SkFontMetrics mFontMetrics = {};
    GlyphPage* mGlyphPages[256] = {};
    CharPage* mCharPages[256] = {};
    UINT64 mMemoryUsed = 0;
    SkGlyphCache* mPrevious = nullptr;
    SkGlyphCache* mNext = nullptr;
    bool mDetached = false;
};

// Detaches the cache for a typeface and size on construction and attaches it back on
// destruction. getCache() is null when no cache could be had.
class SkPaint;
class SkAutoGlyphCache {
public:
    SkAutoGlyphCache(SkTypeface* typeface, SkScalar textSize, const SkMatrix* matrix, bool hinting = true);
    // The paint's typeface, size and horizontal scale under matrix (null: identity).
    SkAutoGlyphCache(const SkPaint& paint, const SkMatrix* matrix);
    ~SkAutoGlyphCache() { SkGlyphCache::AttachCache(mCache); }
    SkAutoGlyphCache(const SkAutoGlyphCache&) = delete;
    SkAutoGlyphCache& operator=(const SkAutoGlyphCache&) = delete;

    SkGlyphCache* getCache() const { return mCache; }
    SkGlyphCache* operator->() const { return mCache; }

private:
    SkGlyphCache* mCache;
};

// Pixel-grid correction between two glyphs from their hinting deltas, in whole pixels as
// 16.16: ((lsb of this glyph - rsb of the previous + 32) >> 6). Pen positions and text
// measuring both add it before each glyph (the first with a previous rsb of 0).
inline SkFixed SkAutoKernAdjust(INT32 previousRsbDelta, const SkGlyph& glyph) {
    return ((static_cast<INT32>(glyph.fLsbDelta) - previousRsbDelta + 32) >> 6) * SK_Fixed1;
}

namespace SkGraphics {
// Frees the glyph caches (the setup session does it when it ends).
inline void PurgeFontCache() { SkGlyphCache::PurgeAll(); }
}  // namespace SkGraphics
