// Paint defaults and reference handling of the paint's effects.
#include "platform/gfx/paint.h"

#include "platform/gfx/gfx_math.h"

namespace {

// Keeps a paint's settings and the reference counts of its shader, mask filter and colour filter.
// Construction, copying, reset and the effect setters all go through Exchange, so each non-null
// effect slot owns one reference, which the destructor drops.
template <typename T>
T* Exchange(T** slot, T* value) {
    // The new reference is taken before the old one is dropped: setting the same object again
    // could otherwise destroy it when the slot holds its last reference.
    SkSafeRef(value);
    SkSafeUnref(*slot);
    *slot = value;
    return value;
}

}  // namespace

// The effect slots must be null before reset, because Exchange releases whatever they hold.
SkPaint::SkPaint() : mShader(nullptr), mMaskFilter(nullptr), mColorFilter(nullptr), mTypeface(nullptr) { reset(); }

SkPaint::SkPaint(const SkPaint& other) : mShader(nullptr), mMaskFilter(nullptr), mColorFilter(nullptr) {
    *this = other;
}

SkPaint& SkPaint::operator=(const SkPaint& other) {
    if (this == &other)
        return *this;
    Exchange(&mShader, other.mShader);
    Exchange(&mMaskFilter, other.mMaskFilter);
    Exchange(&mColorFilter, other.mColorFilter);
    // Copied without a reference, as the typeface is borrowed; the destructor leaves it alone too.
    mTypeface = other.mTypeface;
    mColor = other.mColor;
    mStrokeWidth = other.mStrokeWidth;
    mStrokeMiter = other.mStrokeMiter;
    mTextSize = other.mTextSize;
    mTextScaleX = other.mTextScaleX;
    mFlags = other.mFlags;
    mStyle = other.mStyle;
    mCap = other.mCap;
    mJoin = other.mJoin;
    mTextEncoding = other.mTextEncoding;
    mTextAlign = other.mTextAlign;
    mHinting = other.mHinting;
    return *this;
}

SkPaint::~SkPaint() {
    SkSafeUnref(mShader);
    SkSafeUnref(mMaskFilter);
    SkSafeUnref(mColorFilter);
}

void SkPaint::reset() {
    // The type is spelled out because it cannot be deduced from nullptr.
    Exchange<SkShader>(&mShader, nullptr);
    Exchange<SkMaskFilter>(&mMaskFilter, nullptr);
    Exchange<SkColorFilter>(&mColorFilter, nullptr);
    mTypeface = nullptr;
    mColor = SK_ColorBLACK;
    mStrokeWidth = 0;
    mStrokeMiter = 4;
    mTextSize = 12;
    mTextScaleX = 1;
    mFlags = 0;
    mStyle = kFill_Style;
    mCap = kButt_Cap;
    mJoin = kMiter_Join;
    mTextEncoding = kUTF8_TextEncoding;
    mTextAlign = kLeft_Align;
    mHinting = kNormal_Hinting;
}

void SkPaint::setStrokeWidth(SkScalar width) {
    // NaN fails the comparison and infinity the finite check; a refused value leaves the previous
    // width in place.
    if (width >= 0 && GfxIsFinite(width))
        mStrokeWidth = width;
}

void SkPaint::setStrokeMiter(SkScalar limit) {
    if (limit >= 0 && GfxIsFinite(limit))
        mStrokeMiter = limit;
}

void SkPaint::setTextSize(SkScalar size) {
    // Unlike the stroke setters, this one refuses 0 as well.
    if (size > 0 && GfxIsFinite(size))
        mTextSize = size;
}

SkShader* SkPaint::setShader(SkShader* shader) { return Exchange(&mShader, shader); }
SkMaskFilter* SkPaint::setMaskFilter(SkMaskFilter* filter) { return Exchange(&mMaskFilter, filter); }
SkColorFilter* SkPaint::setColorFilter(SkColorFilter* filter) { return Exchange(&mColorFilter, filter); }
