// Walking and measuring text over a glyph cache: characters from 8-bit (UTF-8) and UTF-16
// runs, advance sums with the hinting correction, line fitting and caret positions.
#pragma once

#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/paint.h"

// Reads one character at *cursor (not past end) and moves the cursor past it. UTF-16 joins
// a high and a low surrogate; a lone surrogate is returned as it is. Malformed UTF-8 gives
// U+FFFD for one byte. Glyph-id text gives the glyph id. -1 at the end (or a partial unit).
SkUnichar SkNextUnichar(const UINT8** cursor, const UINT8* end, SkPaint::TextEncoding encoding);

// The byte length a drawing or measuring call really covers. For 16-bit encodings a length
// that ends inside a unit covers that whole unit: the toolkit draws and measures text one
// UTF-16 unit at a time and passes a byte length of 1 for it. The pointer must then hold
// the whole unit, as a pointer into the caller's text does.
size_t SkWholeUnitLength(size_t byteLength, SkPaint::TextEncoding encoding);

// The glyph of the next character (or glyph id) of the run.
const SkGlyph& SkNextGlyph(SkGlyphCache* cache, const UINT8** cursor, const UINT8* end,
                           SkPaint::TextEncoding encoding);

// Sum of the advances of the run with the hinting correction before each glyph (see
// SkAutoKernAdjust), 16.16. bounds, when given, receives the union of the glyph images
// relative to the start of the baseline (empty for a blank run).
SkFixed SkMeasureTextRun(SkGlyphCache* cache, const void* text, size_t byteLength, SkPaint::TextEncoding encoding,
                         SkRect* bounds = nullptr);

// How many bytes of the run fit in maxWidth pixels, whole characters only; measured, when
// given, receives their width. Line breaking starts here.
size_t SkBreakTextRun(SkGlyphCache* cache, const void* text, size_t byteLength, SkPaint::TextEncoding encoding,
                      SkScalar maxWidth, SkScalar* measured = nullptr);

// Caret positions of the run: outPositions[i] is the pen x after i characters, so a run of
// n characters fills n + 1 entries (capacity bounds it). Returns the entries written.
size_t SkGetTextCaretPositions(SkGlyphCache* cache, const void* text, size_t byteLength,
                               SkPaint::TextEncoding encoding, SkScalar outPositions[], size_t capacity);
