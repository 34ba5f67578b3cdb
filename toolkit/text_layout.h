// Text measuring and line fitting over the kit's glyph cache, and TEXT_LAYOUT: the record
// with which a label lays out and draws its text (one UTF-16 unit at a time, with colour
// escapes and a caret), and which edit boxes query to map pixel columns to characters.
#pragma once

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"

enum TEXT_WRAP_MODE : UINT8 {
    kWrapOneLineAtWords = 0,
    kWrapLinesAtWords = 1,
    kWrapOneLineAtCharacters = 2,
    kWrapLinesAtCharacters = 3,
};

// The line tables' bound: a text that needs more lines is laid out and drawn up to here.
constexpr UINT32 kTextLayoutMaxLines = 50;

struct TEXT_LAYOUT {
    float Left, Top, Right, Bottom;
    float SpacingFactor;
    float SpacingAdd;
    UINT8 WrapMode;       // TEXT_WRAP_MODE
    UINT8 VerticalAlign;  // 0 top, 1 centre, 2 bottom
    CHAR16* Plain;        // escape-free pool copy, owned; null when there is no text
    UINT64 PlainLength;
    const CHAR16* Source;  // the text with its escapes; borrowed
    UINT64 SourceLength;
    const SkPaint* Paint;  // borrowed
    UINT8 CaretShown;
    UINT16 CaretPosition;  // in the escape-free text
    UINT16 LastLine;
    UINT64 LineEnd[kTextLayoutMaxLines];
    UINT64 LineStart[kTextLayoutMaxLines];
    float LineBaseline[kTextLayoutMaxLines];
};

// The colour escape table: codes 30 to 45.
struct ESCAPE_COLOUR {
    UINT32 Code;
    UINT32 Colour;
};
extern const ESCAPE_COLOUR gEscapeColours[16];

// Rectangle 0, factor 1, add 0, wrap mode 1, alignment 0, no text, caret off.
VOID TextLayoutInit(TEXT_LAYOUT* layout);
// Frees the escape-free copy.
VOID TextLayoutRelease(TEXT_LAYOUT* layout);
VOID TextLayoutSetText(TEXT_LAYOUT* layout, const CHAR16* text, UINT64 length, const SkPaint* paint);
// Draws `text` (the escape-free copy, `length` units) in the rectangle; the source text is
// walked in parallel for its colour escapes.
VOID TextLayoutDraw(TEXT_LAYOUT* layout, SkCanvas* canvas, CHAR16* text, UINT64 length, const SkPaint* paint);
UINT32 TextLayoutCountLines(const TEXT_LAYOUT* layout);
float TextLayoutHeight(const TEXT_LAYOUT* layout);
// The height of what TextLayoutDraw lays out: one line in the one-line modes, at most
// kTextLayoutMaxLines otherwise. What a label aligns.
float TextLayoutDrawnHeight(const TEXT_LAYOUT* layout);
VOID TextLayoutDrawCaret(const TEXT_LAYOUT* layout, SkCanvas* canvas, const CHAR16* lineStart, UINT64 index,
                         float lineX, float baseline, float lineHeight, const SkPaint* paint);
UINT16 TextLayoutHitColumn(const TEXT_LAYOUT* layout, UINT16 line, INT32 x);
UINT16 TextLayoutColumnForLineMove(const TEXT_LAYOUT* layout, UINT32 kind, UINT16 line, INT32 x);

// Width of [start, end) in whole pixels (truncated), with the hinting correction.
INT32 MeasureTextWidth(const CHAR16* start, const CHAR16* end, const SkPaint* paint);
// Units of [start, end) that fill `width` at character breaks; the unit that reaches the
// width is counted.
UINT64 FitTextChars(const CHAR16* start, const CHAR16* end, const SkPaint* paint, float width);
// Units of one line broken at words; never past the first newline, which it includes.
UINT64 FitTextWords(const CHAR16* start, const CHAR16* end, const SkPaint* paint, float width);
