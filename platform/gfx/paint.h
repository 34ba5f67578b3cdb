// SkPaint: how a draw looks. A value type: copies share the shader and filters by reference.
#pragma once

#include "platform/gfx/color.h"
#include "platform/gfx/color_filter.h"
#include "platform/gfx/mask_filter.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/shader.h"

class SkTypeface;    // the font host's (platform/gfx/typeface.h)
class SkDescriptor;  // the glyph cache's key

class SkPaint {
public:
    enum Flags {
        kAntiAlias_Flag = 0x01,
        kFilterBitmap_Flag = 0x02,  // bilinear sampling of scaled or rotated bitmaps
        kDither_Flag = 0x04,        // accepted, no effect on 32-bit targets
    };
    enum Style {
        kFill_Style,
        kStroke_Style,
        kStrokeAndFill_Style,
    };
    enum Cap {
        kButt_Cap,
        kRound_Cap,
        kSquare_Cap,
    };
    enum Join {
        kMiter_Join,
        kRound_Join,
        kBevel_Join,
    };
    enum TextEncoding {
        kUTF8_TextEncoding,   // 8-bit text
        kUTF16_TextEncoding,  // UCS-2 / UTF-16 code units
        kGlyphID_TextEncoding,
    };
    enum Align {
        kLeft_Align,
        kCenter_Align,
        kRight_Align,
    };
    // How far glyph outlines are fitted to the pixel grid before they are rasterized. A fixed
    // underlying type, so any stored number is a valid value.
    enum Hinting : INT32 {
        kNo_Hinting,      // the outlines as designed; fractional advances
        kSlight_Hinting,  // vertically only, keeping the spacing of horizontal text
        kNormal_Hinting,  // the font's own hinting for anti-aliased text
        kFull_Hinting,    // the font's hinting at full strength, in both directions
    };

    // Defaults: black, opaque, fill, no anti-aliasing, stroke width 0 (hairline), miter limit
    // 4, butt caps, miter joins, text size 12, no typeface (the font host's default), 8-bit
    // text, left aligned, normal hinting, no shader or filters.
    SkPaint();
    SkPaint(const SkPaint& other);
    SkPaint& operator=(const SkPaint& other);
    ~SkPaint();
    void reset();

    UINT32 getFlags() const { return mFlags; }
    void setFlags(UINT32 flags) { mFlags = flags; }
    bool isAntiAlias() const { return (mFlags & kAntiAlias_Flag) != 0; }
    void setAntiAlias(bool on) { SetFlag(kAntiAlias_Flag, on); }
    bool isFilterBitmap() const { return (mFlags & kFilterBitmap_Flag) != 0; }
    void setFilterBitmap(bool on) { SetFlag(kFilterBitmap_Flag, on); }
    bool isDither() const { return (mFlags & kDither_Flag) != 0; }
    void setDither(bool on) { SetFlag(kDither_Flag, on); }

    Style getStyle() const { return mStyle; }
    void setStyle(Style style) { mStyle = style; }

    // Straight (unpremultiplied) ARGB.
    SkColor getColor() const { return mColor; }
    void setColor(SkColor color) { mColor = color; }
    unsigned getAlpha() const { return SkColorGetA(mColor); }
    void setAlpha(unsigned alpha) { mColor = SkColorSetA(mColor, alpha); }
    void setARGB(unsigned a, unsigned r, unsigned g, unsigned b) { mColor = SkColorSetARGB(a, r, g, b); }

    // Width 0 strokes a one-pixel hairline whatever the matrix. Negative widths are ignored.
    SkScalar getStrokeWidth() const { return mStrokeWidth; }
    void setStrokeWidth(SkScalar width);
    SkScalar getStrokeMiter() const { return mStrokeMiter; }
    void setStrokeMiter(SkScalar limit);
    Cap getStrokeCap() const { return mCap; }
    void setStrokeCap(Cap cap) { mCap = cap; }
    Join getStrokeJoin() const { return mJoin; }
    void setStrokeJoin(Join join) { mJoin = join; }

    // Each setter adds a reference to the new object, drops the old one, and returns its
    // argument, so `paint.setShader(shader)->unref()`-style hand-over works. Null clears.
    SkShader* getShader() const { return mShader; }
    SkShader* setShader(SkShader* shader);
    SkMaskFilter* getMaskFilter() const { return mMaskFilter; }
    SkMaskFilter* setMaskFilter(SkMaskFilter* filter);
    SkColorFilter* getColorFilter() const { return mColorFilter; }
    SkColorFilter* setColorFilter(SkColorFilter* filter);

    // Text. The typeface is borrowed: it must outlive every paint that holds it (the font
    // table keeps its typefaces for the whole session). Sizes of 0 or less are ignored.
    SkScalar getTextSize() const { return mTextSize; }
    void setTextSize(SkScalar size);
    SkScalar getTextScaleX() const { return mTextScaleX; }
    void setTextScaleX(SkScalar scale) { mTextScaleX = scale; }
    SkTypeface* getTypeface() const { return mTypeface; }
    SkTypeface* setTypeface(SkTypeface* typeface) {
        mTypeface = typeface;
        return typeface;
    }
    TextEncoding getTextEncoding() const { return mTextEncoding; }
    void setTextEncoding(TextEncoding encoding) { mTextEncoding = encoding; }
    Align getTextAlign() const { return mTextAlign; }
    void setTextAlign(Align align) { mTextAlign = align; }
    // Picks the glyph cache's FreeType load target. Text drawn under a rotation or skew is
    // never hinted, whatever the setting; a value outside the enumeration acts as normal.
    Hinting getHinting() const { return mHinting; }
    void setHinting(Hinting hinting) { mHinting = hinting; }

    // Text metrics, implemented by the font host over the glyph cache.
    struct FontMetrics {
        SkScalar fTop;      // greatest extent above the baseline (negative)
        SkScalar fAscent;   // distance above the baseline to reserve (negative)
        SkScalar fDescent;  // distance below the baseline to reserve (positive)
        SkScalar fBottom;   // greatest extent below the baseline (positive)
        SkScalar fLeading;  // extra space between lines (positive)
    };
    // Returns the recommended line spacing; scale 0 means the paint's own text size.
    SkScalar getFontMetrics(FontMetrics* out, SkScalar scale = 0) const;
    // Advance width of byteLength bytes of text in the paint's encoding; bounds optional.
    SkScalar measureText(const void* text, size_t byteLength, SkRect* bounds = nullptr) const;
    // Builds the glyph-cache key of this paint under deviceMatrix (null: identity) and calls
    // proc with it and context (for example SkGlyphCache::DetachCache).
    void descriptorProc(const SkMatrix* deviceMatrix, void (*proc)(const SkDescriptor*, void*), void* context) const;

private:
    void SetFlag(UINT32 flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    SkShader* mShader;
    SkMaskFilter* mMaskFilter;
    SkColorFilter* mColorFilter;
    SkTypeface* mTypeface;
    SkColor mColor;
    SkScalar mStrokeWidth;
    SkScalar mStrokeMiter;
    SkScalar mTextSize;
    SkScalar mTextScaleX;
    UINT32 mFlags;
    Style mStyle;
    Cap mCap;
    Join mJoin;
    TextEncoding mTextEncoding;
    Align mTextAlign;
    Hinting mHinting;
};
