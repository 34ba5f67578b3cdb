// Text walking and measuring, and the paint's text queries.
#include "platform/gfx/text_measure.h"

#include "platform/lib/little_endian.h"

namespace {

// Decodes one UTF-8 sequence; the caller guarantees at least one byte. The lead byte sets how many
// bytes follow and the smallest value that length may encode. Any error consumes the lead byte
// alone, so decoding resumes at the very next byte and a valid character after a broken one is
// kept.
SkUnichar NextUtf8(const UINT8** cursor, const UINT8* end) {
    const UINT8* p = *cursor;
    UINT32 lead = *p++;
    int extra = 0;
    UINT32 value = 0;
    UINT32 minimum = 0;
    if (lead < 0x80) {
        *cursor = p;
        return static_cast<SkUnichar>(lead);
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        *cursor = p;
        return 0xFFFD;
    }
    if (end - p < extra) {
        *cursor = p;
        return 0xFFFD;
    }
    for (int i = 0; i < extra; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            *cursor = p;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
        value = value << 6 | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values beyond Unicode
    // and encoded surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *cursor = p;
        return 0xFFFD;
    }
    *cursor = p + extra;
    return static_cast<SkUnichar>(value);
}


}  // namespace

SkUnichar SkNextUnichar(const UINT8** cursor, const UINT8* end, SkPaint::TextEncoding encoding) {
    const UINT8* p = *cursor;
    if (p >= end)
        return -1;
    switch (encoding) {
    case SkPaint::kUTF8_TextEncoding:
        return NextUtf8(cursor, end);
    case SkPaint::kUTF16_TextEncoding:
    case SkPaint::kGlyphID_TextEncoding: {
        // A single leftover byte is consumed as well, so loops that run until cursor reaches end
        // still finish.
        if (end - p < 2) {
            *cursor = end;
            return -1;
        }
        UINT16 unit = ReadLittleEndian16(p);
        *cursor = p + 2;
        // Glyph ids skip this step, as an id in the surrogate range is an ordinary id. A high
        // surrogate without a low one after it falls through and is returned alone.
        if (encoding == SkPaint::kUTF16_TextEncoding && unit >= 0xD800 && unit <= 0xDBFF && end - p >= 4) {
            UINT16 low = ReadLittleEndian16(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                *cursor = p + 4;
                // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                return 0x10000 + ((static_cast<SkUnichar>(unit) - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return unit;
    }
    }
    *cursor = end;
    return -1;
}

// Rounds an odd length up for the 16-bit encodings: 1 becomes 2 and 3 becomes 4. The run functions
// below do not round, so callers do it first, as measureText does.
size_t SkWholeUnitLength(size_t byteLength, SkPaint::TextEncoding encoding) {
    if (encoding == SkPaint::kUTF8_TextEncoding || (byteLength & 1) == 0)
        return byteLength;
    return byteLength + 1;
}

const SkGlyph& SkNextGlyph(SkGlyphCache* cache, const UINT8** cursor, const UINT8* end,
                           SkPaint::TextEncoding encoding) {
    // All zero, so it has no advance and no image; static because a reference to it is returned.
    static const SkGlyph kNoGlyph = {};
    SkUnichar character = SkNextUnichar(cursor, end, encoding);
    if (character < 0)
        return kNoGlyph;  // a partial unit at the end draws nothing
    if (encoding == SkPaint::kGlyphID_TextEncoding)
        return cache->getGlyphIDMetrics(static_cast<SkGlyphID>(character));
    return cache->getUnicharMetrics(character);
}

SkFixed SkMeasureTextRun(SkGlyphCache* cache, const void* text, size_t byteLength, SkPaint::TextEncoding encoding,
                         SkRect* bounds) {
    if (bounds != nullptr)
        *bounds = SkRect::MakeEmpty();
    if (cache == nullptr || text == nullptr)
        return 0;
    const UINT8* cursor = static_cast<const UINT8*>(text);
    const UINT8* end = cursor + byteLength;
    // The pen is 16.16 in 64 bits, so a long run cannot overflow while it is summed; the result is
    // clamped once at the end.
    INT64 pen = 0;
    INT32 previousRsb = 0;
    bool haveBounds = false;
    while (cursor < end) {
        const SkGlyph& glyph = SkNextGlyph(cache, &cursor, end, encoding);
        // The correction comes before the box is placed, so bounds show the glyph where the
        // adjusted pen puts it.
        pen += SkAutoKernAdjust(previousRsb, glyph);
        previousRsb = glyph.fRsbDelta;
        // Glyphs without an image, such as a space, move the pen but leave the bounds alone.
        if (bounds != nullptr && glyph.fWidth != 0) {
            SkScalar left = static_cast<SkScalar>(pen) / 65536.0f + glyph.fLeft;
            SkRect box = SkRect::MakeLTRB(left, glyph.fTop, left + glyph.fWidth, glyph.fTop + glyph.fHeight);
            // The first image replaces the empty rectangle outright; joining would depend on how
            // an empty rectangle at the origin is treated.
            if (!haveBounds) {
                *bounds = box;
                haveBounds = true;
            } else {
                bounds->join(box);
            }
        }
        pen += glyph.fAdvanceX;
    }
    if (pen > 0x7FFFFFFF)
        pen = 0x7FFFFFFF;
    if (pen < -0x7FFFFFFF)
        pen = -0x7FFFFFFF;
    return static_cast<SkFixed>(pen);
}

// Adds glyphs while their total advance stays within the limit. With a limit of 25 pixels and
// uncorrected advances of 10, it stops before the third glyph and reports 20. The result is 0 when
// not even the first character fits, so a caller that loops over lines must make progress itself.
size_t SkBreakTextRun(SkGlyphCache* cache, const void* text, size_t byteLength, SkPaint::TextEncoding encoding,
                      SkScalar maxWidth, SkScalar* measured) {
    if (measured != nullptr)
        *measured = 0;
    // Written as a negation so that a NaN width is turned away too.
    if (cache == nullptr || text == nullptr || !(maxWidth > 0))
        return 0;
    const UINT8* start = static_cast<const UINT8*>(text);
    const UINT8* cursor = start;
    const UINT8* end = start + byteLength;
    // Converts to 16.16, so 10.5 becomes 688128. Widths from 32767 up take the largest 16.16
    // value, which also keeps huge or infinite floats out of the integer conversion.
    INT64 limit = maxWidth >= 32767 ? INT64(0x7FFFFFFF) : static_cast<INT64>(maxWidth * 65536.0f);
    INT64 pen = 0;
    INT32 previousRsb = 0;
    while (cursor < end) {
        const UINT8* before = cursor;
        const SkGlyph& glyph = SkNextGlyph(cache, &cursor, end, encoding);
        INT64 next = pen + SkAutoKernAdjust(previousRsb, glyph) + glyph.fAdvanceX;
        if (next > limit) {
            // Steps back over the character that did not fit, so the returned length ends on a
            // character boundary.
            cursor = before;
            break;
        }
        pen = next;
        previousRsb = glyph.fRsbDelta;
    }
    if (measured != nullptr)
        *measured = static_cast<SkScalar>(pen) / 65536.0f;
    return static_cast<size_t>(cursor - start);
}

// Entries count characters, not code units: a UTF-16 surrogate pair adds one entry, so an index
// into the text is not always an index into outPositions.
size_t SkGetTextCaretPositions(SkGlyphCache* cache, const void* text, size_t byteLength,
                               SkPaint::TextEncoding encoding, SkScalar outPositions[], size_t capacity) {
    if (outPositions == nullptr || capacity == 0)
        return 0;
    size_t written = 0;
    outPositions[written++] = 0;
    if (cache == nullptr || text == nullptr)
        return written;
    const UINT8* cursor = static_cast<const UINT8*>(text);
    const UINT8* end = cursor + byteLength;
    INT64 pen = 0;
    INT32 previousRsb = 0;
    while (cursor < end && written < capacity) {
        const SkGlyph& glyph = SkNextGlyph(cache, &cursor, end, encoding);
        pen += SkAutoKernAdjust(previousRsb, glyph) + glyph.fAdvanceX;
        previousRsb = glyph.fRsbDelta;
        outPositions[written++] = static_cast<SkScalar>(pen) / 65536.0f;
    }
    return written;
}

// Builds the descriptor that identifies this paint's glyphs and lends it to proc. It lives on the
// stack, so proc must copy what it wants to keep.
void SkPaint::descriptorProc(const SkMatrix* deviceMatrix, void (*proc)(const SkDescriptor*, void*),
                             void* context) const {
    if (proc == nullptr)
        return;
    Hinting hinting = getHinting();
    // Without a typeface of its own the paint uses the font host's default.
    SkTypeface* typeface = getTypeface() != nullptr ? getTypeface() : GetDefaultTypeface();
    SkDescriptor descriptor =
        SkDescriptor::Make(typeface, getTextSize(), deviceMatrix, hinting != kNo_Hinting, getTextScaleX());
    // The strength flags are added only when the descriptor itself has hinting on. A hinting level
    // other than slight or full leaves both clear.
    if ((descriptor.fFlags & SkDescriptor::kHinting_Flag) != 0) {
        if (hinting == kSlight_Hinting)
            descriptor.fFlags |= SkDescriptor::kSlightHinting_Flag;
        else if (hinting == kFull_Hinting)
            descriptor.fFlags |= SkDescriptor::kFullHinting_Flag;
    }
    proc(&descriptor, context);
}

SkScalar SkPaint::getFontMetrics(FontMetrics* out, SkScalar scale) const {
    FontMetrics metrics = {};
    SkScalar size = getTextSize();
    SkMatrix matrix;
    // A zoom other than the text size measures the same face at that size.
    if (scale > 0 && size > 0)
        matrix.setScale(scale / size, scale / size);
    SkAutoGlyphCache cache(*this, scale > 0 ? &matrix : nullptr);
    if (cache.getCache() != nullptr) {
        const SkFontMetrics& source = cache->getFontMetrics();
        metrics.fTop = source.fTop;
        metrics.fAscent = source.fAscent;
        metrics.fDescent = source.fDescent;
        metrics.fBottom = source.fBottom;
        metrics.fLeading = source.fLeading;
    }
    if (out != nullptr)
        *out = metrics;
    // Line spacing. The ascent is subtracted because it is negative above the baseline: ascent -9,
    // descent 3 and leading 1 give 13. Without a cache all metrics, and so the result, are 0.
    return metrics.fDescent - metrics.fAscent + metrics.fLeading;
}

SkScalar SkPaint::measureText(const void* text, size_t byteLength, SkRect* bounds) const {
    SkAutoGlyphCache cache(*this, nullptr);
    byteLength = SkWholeUnitLength(byteLength, getTextEncoding());
    return SkFixedToScalar(SkMeasureTextRun(cache.getCache(), text, byteLength, getTextEncoding(), bounds));
}
