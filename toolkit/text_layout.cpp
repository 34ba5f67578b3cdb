// Text measuring, line fitting and the text layout record.
#include "toolkit/text_layout.h"

#include "platform/gfx/glyph_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

// Measures and wraps UTF-16 text, draws it with colour escapes and a caret, and maps positions
// back to characters. Measuring and fitting share one walk over glyph advances in 16.16 fixed
// point, and line counting and drawing share one line fitter, so both break lines alike.
// TextLayoutSetText keeps the source and a copy without escapes; drawing steps through both
// together to find the colours. In the word modes TextLayoutDraw also records the start, end and
// baseline of each line. The hit and line-move functions read those line records, so a draw has to
// come before them.
const ESCAPE_COLOUR gEscapeColours[16] = {
    {30, 0xff000000}, {31, 0xffff0037}, {32, 0xff178918}, {33, 0xfffff100}, {34, 0xff5bebe5}, {35, 0xfff421cc},
    {36, 0xff08e0e0}, {37, 0xff9e9e9e}, {38, 0xff101010}, {39, 0xff1010ff}, {40, 0xff10ff10}, {41, 0xff10ffff},
    {42, 0xffff1010}, {43, 0xffff10f0}, {44, 0xffffff10}, {45, 0xffffffff},
};

namespace {

constexpr CHAR16 kEscapeCharacter = 27;
// The longest escape accepted, counting the 'm': ESC[1;31;40m is exactly 10 units. The spelled-out
// form has three more units in its opening, hence 13.
constexpr UINT64 kEscapeReach = 10;      // ESC '[' ... 'm'
constexpr UINT64 kTextEscapeReach = 13;  // "\x1b[" ... 'm'
// Fixed, whatever the text size: the caret rises this far from the baseline.
constexpr float kCaretHeight = 16;

// Control characters count as white, line ends and tabs among them, but 0 does not.
bool IsWhite(UINT32 c) { return c >= 1 && c <= 32; }

// One code point at `at` (a high surrogate joins the next unit); its unit count in outUnits.
UINT32 CodePointAt(const CHAR16* at, const CHAR16* end, UINT64* outUnits) {
    UINT32 c = at[0];
    // A pair such as D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without
    // its partner is returned as it stands, as one unit, so the walk still moves on.
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < end && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
        *outUnits = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (at[1] - 0xDC00);
    }
    *outUnits = 1;
    return c;
}

// Walks code points of [start, end) with the running 16.16 width, calling step(offset,
// units, code point, sum after it) until it returns false.
template <typename Step>
VOID WalkWidths(const CHAR16* start, const CHAR16* end, const SkPaint* paint, Step&& step) {
    if (start == nullptr || end <= start || paint == nullptr)
        return;
    // One cache serves the whole walk. If it has no glyph data the sum stays 0, but step is still
    // called for each code point.
    SkAutoGlyphCache cache(*paint, nullptr);
    INT64 sum = 0;
    INT32 previousRsb = 0;
    for (const CHAR16* at = start; at < end;) {
        UINT64 units = 1;
        UINT32 c = CodePointAt(at, end, &units);
        if (cache.getCache() != nullptr) {
            const SkGlyph& glyph = cache->getUnicharMetrics(static_cast<SkUnichar>(c));
            // The kerning adjustment depends on the glyph before, so the width of a run is not
            // simply the sum of its characters measured one by one.
            sum += SkAutoKernAdjust(previousRsb, glyph) + glyph.fAdvanceX;
            previousRsb = glyph.fRsbDelta;
        }
        if (!step(static_cast<UINT64>(at - start), units, c, sum))
            return;
        at += units;
    }
}

// The escape that starts at `at` (at most `available` units): its length with the 'm', and
// the colour it chooses (outHasColour false when it chooses none). 0 when none starts there.
UINT64 EscapeAt(const CHAR16* at, UINT64 available, UINT32* outColour, bool* outHasColour) {
    UINT64 open = 0;
    UINT64 reach = 0;
    if (available >= 2 && at[0] == kEscapeCharacter && at[1] == '[') {
        open = 2;
        reach = kEscapeReach;
    } else if (available >= 5 && at[0] == '\\' && at[1] == 'x' && at[2] == '1' && at[3] == 'b' && at[4] == '[') {
        open = 5;
        reach = kTextEscapeReach;
    } else {
        return 0;
    }
    // The search for 'm' stays within both the reach and the text left, so a stray ESC[ does not
    // swallow the words after it.
    UINT64 limit = reach < available ? reach : available;
    UINT64 m = open;
    while (m < limit && at[m] != 'm')
        m++;
    if (m >= limit)
        return 0;  // no 'm' in reach: not an escape
    *outHasColour = false;
    UINT64 firstSemicolon = 0;
    UINT64 secondSemicolon = 0;
    for (UINT64 i = open; i < m; i++) {
        if (at[i] != ';')
            continue;
        if (firstSemicolon == 0)
            firstSemicolon = i;
        else if (secondSemicolon == 0)
            secondSemicolon = i;
    }
    // The colour code stands between the first two semicolons: ESC[1;31;40m has them at 3 and 6,
    // which gives code 31 and a length of 10. With fewer than two semicolons, or nothing between
    // them, the escape is skipped without choosing a colour.
    if (firstSemicolon != 0 && secondSemicolon > firstSemicolon + 1) {
        UINT32 code = 0;
        bool digits = true;
        for (UINT64 i = firstSemicolon + 1; i < secondSemicolon; i++) {
            if (at[i] < '0' || at[i] > '9') {
                digits = false;
                break;
            }
            code = code * 10 + static_cast<UINT32>(at[i] - '0');
        }
        // An all-digit code that is not in the table falls back to the first entry's colour.
        if (digits) {
            *outColour = gEscapeColours[0].Colour;
            for (const ESCAPE_COLOUR& entry : gEscapeColours)
                if (entry.Code == code)
                    *outColour = entry.Colour;
            *outHasColour = true;
        }
    }
    return m + 1;
}

// Size 16 with a factor of 1.5 and 2 added gives 16 * 1.5 + 2 = 26.
float LineHeightOf(const TEXT_LAYOUT* layout, const SkPaint* paint) {
    return paint->getTextSize() * layout->SpacingFactor + layout->SpacingAdd;
}

UINT64 FitLine(const CHAR16* at, const CHAR16* end, const SkPaint* paint, float width, bool characters) {
    UINT64 count = characters ? FitTextChars(at, end, paint, width) : FitTextWords(at, end, paint, width);
    // Every line takes at least one unit, so that fitting always ends.
    return count == 0 && at < end ? 1 : count;
}

}  // namespace

// ---- Measuring ----

INT32 MeasureTextWidth(const CHAR16* start, const CHAR16* end, const SkPaint* paint) {
    INT64 total = 0;
    WalkWidths(start, end, paint, [&](UINT64, UINT64, UINT32, INT64 sum) {
        total = sum;
        return true;
    });
    // Drops the fraction: a sum of 10.75 pixels returns 10. Null or empty text returns 0, since
    // the walk never calls the step.
    return static_cast<INT32>(total / 65536);
}

// The character that reaches or passes the width is counted too: with glyphs 8 pixels wide and a
// width of 20, the sums 8, 16 and 24 give 3. Line ends are not treated specially.
UINT64 FitTextChars(const CHAR16* start, const CHAR16* end, const SkPaint* paint, float width) {
    const INT64 limit = static_cast<INT64>(width * 65536.0f);
    UINT64 consumed = 0;
    WalkWidths(start, end, paint, [&](UINT64 offset, UINT64 units, UINT32, INT64 sum) {
        consumed = offset + units;
        return sum < limit;
    });
    return consumed;
}

UINT64 FitTextWords(const CHAR16* start, const CHAR16* end, const SkPaint* paint, float width) {
    if (start == nullptr || end <= start)
        return 0;
    UINT64 total = static_cast<UINT64>(end - start);
    // A line takes in its first newline or 0 character and goes no further; the minimum at the end
    // applies this bound to every result.
    UINT64 newlineBound = total;
    for (UINT64 i = 0; i < total; i++) {
        if (start[i] == '\n' || start[i] == 0) {
            newlineBound = i + 1;
            break;
        }
    }
    const float limit = width * 65536.0f;
    UINT64 count = total;
    UINT64 wordStart = 0;
    bool previousWhite = false;
    WalkWidths(start, end, paint, [&](UINT64 offset, UINT64 units, UINT32 c, INT64 sum) {
        bool white = IsWhite(c);
        if (!white && previousWhite)
            wordStart = offset;
        previousWhite = white;
        if (static_cast<float>(sum) <= limit)
            return true;
        // What passes the limit decides the break. White space is taken whole with the white run
        // after it, so the next line starts at a word. Within a word the break goes before that
        // word: "ab cd" at 8 pixels each in width 30 overflows at 'c' and gives 3. A first word
        // that is too long is cut before the overflowing character, yet at least one code point is
        // taken.
        if (white) {
            UINT64 q = offset + units;
            while (q < total && IsWhite(start[q]))
                q++;
            count = q;
        } else if (wordStart > 0) {
            count = wordStart;
        } else if (offset == 0) {
            count = units;
        } else {
            count = offset;
        }
        return false;
    });
    return count < newlineBound ? count : newlineBound;
}

// ---- Layout ----

VOID TextLayoutInit(TEXT_LAYOUT* layout) {
    ZeroBytes(layout, sizeof(*layout));
    layout->SpacingFactor = 1.0f;
    layout->WrapMode = kWrapLinesAtWords;
}

VOID TextLayoutRelease(TEXT_LAYOUT* layout) {
    FreeBuffer(layout->Plain);
    layout->Plain = nullptr;
    layout->PlainLength = 0;
}

// Source and Paint are borrowed and must stay valid while the layout is used; only Plain is owned.
// As the old Plain is freed before text is read, text must not point into it.
VOID TextLayoutSetText(TEXT_LAYOUT* layout, const CHAR16* text, UINT64 length, const SkPaint* paint) {
    layout->Source = text;
    layout->SourceLength = length;
    TextLayoutRelease(layout);
    layout->Plain = text != nullptr ? StripEscapeSequences(text) : nullptr;
    layout->PlainLength = layout->Plain != nullptr ? StringLength(layout->Plain) : 0;
    layout->Paint = paint;
}

UINT32 TextLayoutCountLines(const TEXT_LAYOUT* layout) {
    float width = layout->Right - layout->Left;
    // Written as a negation so that a NaN width is refused as well. No width gives 0 lines, while
    // empty text in a valid width still counts as one.
    if (!(width > 0))
        return 0;
    if (layout->Plain == nullptr || layout->PlainLength == 0 || layout->Paint == nullptr)
        return 1;
    const CHAR16* at = layout->Plain;
    const CHAR16* end = at + layout->PlainLength;
    UINT32 lines = 0;
    while (at < end) {
        at += FitLine(at, end, layout->Paint, width, layout->WrapMode == kWrapLinesAtCharacters);
        lines++;
    }
    return lines;
}

// Counts all lines that wrapping gives, even in the one-line modes; TextLayoutDrawnHeight is the
// one that caps them to what is drawn.
float TextLayoutHeight(const TEXT_LAYOUT* layout) {
    if (layout->Paint == nullptr)
        return 0;
    return static_cast<float>(TextLayoutCountLines(layout)) * LineHeightOf(layout, layout->Paint);
}

float TextLayoutDrawnHeight(const TEXT_LAYOUT* layout) {
    if (layout->Paint == nullptr)
        return 0;
    UINT32 lines = TextLayoutCountLines(layout);
    const bool oneLine = layout->WrapMode == kWrapOneLineAtWords || layout->WrapMode == kWrapOneLineAtCharacters;
    if (oneLine && lines > 1)
        lines = 1;
    if (lines > kTextLayoutMaxLines)
        lines = kTextLayoutMaxLines;
    return static_cast<float>(lines) * LineHeightOf(layout, layout->Paint);
}

VOID TextLayoutDrawCaret(const TEXT_LAYOUT* layout, SkCanvas* canvas, const CHAR16* lineStart, UINT64 index,
                         float lineX, float baseline, float lineHeight, const SkPaint* paint) {
    if (!layout->CaretShown || canvas == nullptr || paint == nullptr)
        return;
    float w = static_cast<float>(MeasureTextWidth(lineStart, lineStart + index, paint));
    float x = lineX + w;
    float y = baseline;
    const UINT64 caret = layout->CaretPosition;
    bool atRecordedEnd = false;
    // In the word modes LineEnd leaves out the newline or space a line broke at, so a caret one
    // past it stands just behind the break. In "ab\ncd" LineEnd[0] is 2, and caret 3 matches.
    for (UINT32 i = 0; i <= layout->LastLine && i < kTextLayoutMaxLines; i++)
        if (layout->LineEnd[i] + 1 == caret)
            atRecordedEnd = true;
    if (atRecordedEnd && caret > 0 && layout->Plain != nullptr && caret <= layout->PlainLength) {
        CHAR16 before = layout->Plain[caret - 1];
        // The caret then belongs at the start of the next line, one line height down, not after
        // the break character.
        if (before == '\n' || before == ' ') {
            x = lineX;
            y = baseline + lineHeight;
        }
    }
    canvas->drawLine(x, y, x, y - kCaretHeight, *paint);
}

VOID TextLayoutDraw(TEXT_LAYOUT* layout, SkCanvas* canvas, CHAR16* text, UINT64 length, const SkPaint* paint) {
    if (canvas == nullptr || paint == nullptr)
        return;
    SkPaint copy(*paint);
    const float width = layout->Right - layout->Left;
    if (!(width > 0) || length == 0 || text == nullptr)
        return;
    // Tabs and line ends are replaced in place below; the saved copy is put back.
    auto* saved = static_cast<CHAR16*>(AllocateCopyBuffer(length * sizeof(CHAR16), text));
    if (saved == nullptr)
        return;
    float lineX = layout->Left;
    if (copy.getTextAlign() == SkPaint::kCenter_Align)
        lineX += width * 0.5f;
    else if (copy.getTextAlign() == SkPaint::kRight_Align)
        lineX += width;
    SkPaint::FontMetrics metrics;
    copy.getFontMetrics(&metrics, 0);
    const float h = LineHeightOf(layout, &copy);
    const UINT8 mode = layout->WrapMode;
    const bool characters = mode == kWrapOneLineAtCharacters || mode == kWrapLinesAtCharacters;
    // The block that is aligned: every line in both wrapping modes (at words or at
    // characters), one line otherwise.
    float blockHeight = h;
    // The extra fitting pass is made only when the alignment needs the block's height. It stops at
    // kTextLayoutMaxLines, as the drawing loop does.
    if ((mode == kWrapLinesAtWords || mode == kWrapLinesAtCharacters) && layout->VerticalAlign != 0) {
        UINT32 lines = 0;
        for (const CHAR16* at = text; at < text + length && lines < kTextLayoutMaxLines; lines++)
            at += FitLine(at, text + length, &copy, width, mode == kWrapLinesAtCharacters);
        blockHeight = static_cast<float>(lines) * h;
    }
    float offset = 0;
    // In a rectangle 100 high, three lines of 20 start 40 down when aligned to the bottom (2) and
    // 20 down in the middle (1).
    if (layout->VerticalAlign == 2)
        offset = layout->Bottom - layout->Top - blockHeight;
    else if (layout->VerticalAlign == 1)
        offset = (layout->Bottom - layout->Top - blockHeight) * 0.5f;
    // Skia's ascent is negative above the baseline, so subtracting it moves y down from the top of
    // the block to the first baseline.
    float y = offset + layout->Top - metrics.fAscent;
    layout->LastLine = 0;
    layout->LineStart[0] = 0;

    const CHAR16* source = layout->Source;
    const CHAR16* sourceEnd = source != nullptr ? source + layout->SourceLength : nullptr;
    bool caretDrawn = false;
    UINT64 s = 0;
    while (s < length) {
        const UINT32 line = layout->LastLine;
        UINT64 count = FitLine(text + s, text + length, &copy, width, characters);
        if (s + count > length)
            count = length - s;
        if (mode == kWrapOneLineAtWords || mode == kWrapLinesAtWords) {
            layout->LineBaseline[line] = static_cast<float>(static_cast<INT64>(y));
            layout->LineStart[line] = s;
            UINT64 end = s + count;
            CHAR16 last = text[s + count - 1];
            // The break character stays outside the recorded line. A space that ends the whole
            // text is kept inside, so the caret can stand after it.
            if (last == '\n' || (last == ' ' && s + count < length))
                end--;
            layout->LineEnd[line] = end;
            for (UINT64 i = s; i < s + count; i++) {
                if (text[i] == '\n') {
                    if (i == s + count - 1)
                        text[i] = ' ';
                    break;
                }
                if (text[i] == '\t' || text[i] == '\r')
                    text[i] = ' ';
            }
        }
        float x = lineX;
        const bool visible = y + metrics.fDescent + metrics.fLeading > 0;
        for (UINT64 i = s; i < s + count; i++) {
            // Several escapes in a row may stand before one character; the copy lost them all.
            while (source != nullptr && source < sourceEnd) {
                UINT32 colour = 0;
                bool hasColour = false;
                UINT64 skip = EscapeAt(source, static_cast<UINT64>(sourceEnd - source), &colour, &hasColour);
                if (skip == 0)
                    break;
                if (hasColour)
                    copy.setColor(colour);
                source += skip;
            }
            // Only the drawing is skipped for a line above the canvas. The source still advances,
            // so colours chosen there reach the visible lines.
            if (visible)
                canvas->drawText(&text[i], 1, x, y, copy);
            x += static_cast<float>(MeasureTextWidth(&text[i], &text[i] + 1, &copy));
            if (source != nullptr && source < sourceEnd)
                source++;
        }
        // The first line that reaches the caret draws it. Earlier lines ended before it, so
        // CaretPosition - s cannot go below zero.
        if (layout->CaretShown && !caretDrawn && s + count >= layout->CaretPosition) {
            TextLayoutDrawCaret(layout, canvas, text + s, layout->CaretPosition - s, lineX, y, h, &copy);
            caretDrawn = true;
        }
        if (mode == kWrapOneLineAtWords || mode == kWrapOneLineAtCharacters)
            break;
        s += count;
        if (s >= length)
            break;
        y += h;
        // A line whose top reaches the rectangle's bottom is not drawn (both in the
        // canvas's coordinates: a rectangle that starts lower keeps all its lines).
        if (y + metrics.fAscent >= layout->Bottom)
            break;
        // LastLine indexes the line records, so it must stay below kTextLayoutMaxLines.
        if (layout->LastLine + 1 >= kTextLayoutMaxLines)
            break;
        layout->LastLine++;
    }
    // Must come before the test below, because the loop may have turned the final newline into a
    // space.
    MoveBytes(text, saved, length * sizeof(CHAR16));
    FreeBuffer(saved);
    if (text[length - 1] == '\n' && layout->LastLine + 1 < kTextLayoutMaxLines &&
        (mode == kWrapOneLineAtWords || mode == kWrapLinesAtWords)) {
        UINT32 line = ++layout->LastLine;
        layout->LineBaseline[line] = static_cast<float>(static_cast<INT64>(layout->LineBaseline[line - 1] + h));
        layout->LineStart[line] = layout->LineEnd[line] = length;
    }
}

namespace {

// The walk along one line from its start until the width of the characters taken reaches
// `x` or the line ends. FALSE for a layout or line that has no text to walk.
struct LINE_WALK {
    UINT64 Start;     // the line's first character
    UINT64 Taken;     // characters taken
    INT32 Width;      // their width
    INT32 Previous;   // the width of one character fewer
};
BOOLEAN WalkLineToX(const TEXT_LAYOUT* layout, UINT16 line, INT32 x, LINE_WALK* walk) {
    if (layout->Plain == nullptr || layout->PlainLength == 0 || layout->Paint == nullptr || line > layout->LastLine ||
        line >= kTextLayoutMaxLines)
        return FALSE;
    walk->Start = layout->LineStart[line];
    // The recorded end may come from a draw of longer text, so it is cut to the present length.
    const UINT64 end = layout->LineEnd[line] < layout->PlainLength ? layout->LineEnd[line] : layout->PlainLength;
    const CHAR16* base = layout->Plain + walk->Start;
    walk->Taken = 0;
    walk->Width = 0;
    walk->Previous = 0;
    for (;; walk->Taken++) {
        walk->Previous = walk->Width;
        // Measures again from the line's start each time, so kerning is included as in drawing;
        // the cost grows with the square of the line length. An x of 0 or less stops at once with
        // nothing taken.
        walk->Width = MeasureTextWidth(base, base + walk->Taken, layout->Paint);
        if (walk->Width >= x || walk->Start + walk->Taken >= end)
            return TRUE;
    }
}

}  // namespace

UINT16 TextLayoutHitColumn(const TEXT_LAYOUT* layout, UINT16 line, INT32 x) {
    LINE_WALK walk;
    if (!WalkLineToX(layout, line, x, &walk))
        return 0;
    UINT64 result = walk.Start + walk.Taken;
    // Picks the nearer edge of the character under x. With 8-pixel glyphs and x = 18, the widths
    // are 16 and 24; 2 is less than 6, so the column before is chosen. At x = 20 the distances are
    // equal and the later column stays. Past the line's end the difference is negative, so the end
    // is kept.
    if (walk.Taken > 0 && (x - walk.Previous) < (walk.Width - x))
        result--;
    return static_cast<UINT16>(result);
}

UINT16 TextLayoutColumnForLineMove(const TEXT_LAYOUT* layout, UINT32 kind, UINT16 line, INT32 x) {
    LINE_WALK walk;
    if (!WalkLineToX(layout, line, x, &walk))
        return 0;
    const INT32 width = walk.Width;
    UINT64 index = walk.Start + walk.Taken;
    if (width == x)
        return static_cast<UINT16>(index);
    // The length test comes first so that Plain is not read past its end. At the text's end or at
    // a newline the index is returned whatever the kind.
    if (index >= layout->PlainLength || layout->Plain[index] == '\n' || kind == 3)
        return static_cast<UINT16>(index);
    // Between two characters, kind 3 takes the later column and kind 4 the earlier: with a line
    // start of 10 and 3 characters taken, that is 13 or 12. Other kinds get 0.
    if (kind == 4)
        return static_cast<UINT16>(index > 0 ? index - 1 : 0);
    return 0;
}
