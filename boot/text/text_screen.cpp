// The text screen's buffers and the primitives that draw into the active buffer.
#include "boot/text/text_screen.h"

#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

// Keeps a cell model of the text console, one character and one attribute per cell, and draws into
// the active buffer instead of the console. FlushTextScreen later brings the console up to date by
// comparing the active buffer with the shadow, which records what the console shows.
// AllocateTextScreenBuffers must have succeeded first; without an active buffer the drawing
// functions return without effect. The drawing primitives do not mark the rows they touch: only
// the clear and the two restores call MarkTextRowsDirty here. Windows, frames and wrapped lines
// are all built from FillTextRect and DrawTextAt.
TEXT_SCREEN_BUFFER* gActiveTextScreen = nullptr;
TEXT_SCREEN_BUFFER* gShadowTextScreen = nullptr;
UINT64 gTextScreenColumns = kTextScreenMaxColumns;
UINT64 gTextScreenRows = kTextScreenMaxRows;
// An inclusive row range; both ends hold kNoDirtyRow while nothing is marked.
UINT64 gDirtyRowFirst = kNoDirtyRow;
UINT64 gDirtyRowLast = kNoDirtyRow;

// The position in each table is the UEFI colour number and the entry is its ANSI code, so the
// order must stay: blue is UEFI colour 1 and ANSI 34 or 44.
const UINT8 ANSI_FOREGROUND_CODES[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const UINT8 ANSI_BACKGROUND_CODES[8] = {40, 44, 42, 46, 41, 45, 43, 47};

namespace {

constexpr CHAR16 kEscape = 0x1B;
constexpr CHAR16 kNarrowMarker = 0xFFF0;
constexpr CHAR16 kWideMarker = 0xFFF1;

// The four characters have no terminator. "SACT" marks the active buffer and "SSAV" a saved copy,
// which is how the restore functions refuse any other buffer.
VOID Stamp(TEXT_SCREEN_BUFFER* buffer, const CHAR8* signature) {
    for (int i = 0; i < 4; i++)
        buffer->Signature[i] = signature[i];
}

bool HasStamp(const TEXT_SCREEN_BUFFER* buffer, const CHAR8* signature) {
    for (int i = 0; i < 4; i++)
        if (buffer->Signature[i] != signature[i])
            return false;
    return true;
}

// Cells in use by the current screen size; the model never holds more than 3100.
UINTN ScreenCells() {
    UINT64 cells = gTextScreenColumns * gTextScreenRows;
    return cells > kTextScreenCells ? kTextScreenCells : UINTN(cells);
}

// A code that is not in the table counts as colour 0, black.
UINT8 IndexOfCode(const UINT8 table[8], UINT8 code) {
    for (UINT8 i = 0; i < 8; i++)
        if (table[i] == code)
            return i;
    return 0;
}

// The attribute a colour sequence gives, starting from the caller's attribute.
UINT8 ApplyColorEscape(UINT8 attribute, UINT8 intensity, UINT8 foreground, UINT8 background) {
    UINT8 result = attribute;
    if (background != 0xFF)
        result = UINT8((result & 0x0F) | (IndexOfCode(ANSI_BACKGROUND_CODES, background) << 4));
    if (foreground != 0xFF)
        result = UINT8((result & 0xF0) | IndexOfCode(ANSI_FOREGROUND_CODES, foreground));
    if (intensity != 0xFF)
        result = UINT8((result & ~0x08) | (intensity << 3));
    return result;
}

}  // namespace

// ---- Buffers ----------------------------------------------------------------------------

EFI_STATUS AllocateTextScreenBuffers() {
    // Freeing first lets the function be called again without losing the earlier pair.
    FreePoolAndClear(&gShadowTextScreen);
    FreePoolAndClear(&gActiveTextScreen);
    gShadowTextScreen = static_cast<TEXT_SCREEN_BUFFER*>(AllocateZeroedBuffer(sizeof(TEXT_SCREEN_BUFFER)));
    gActiveTextScreen = static_cast<TEXT_SCREEN_BUFFER*>(AllocateZeroedBuffer(sizeof(TEXT_SCREEN_BUFFER)));
    if (!gShadowTextScreen || !gActiveTextScreen) {
        FreePoolAndClear(&gShadowTextScreen);
        FreePoolAndClear(&gActiveTextScreen);
        return EFI_OUT_OF_RESOURCES;
    }
    // Only the active buffer is blanked with spaces. The shadow stays zeroed, so it matches no
    // blank row.
    ResetTextScreenBuffer();
    BindTextUiScreen();
    return EFI_SUCCESS;
}

VOID ReleaseTextScreenBuffers() {
    // The reverse of the set-up order, where the screen is bound only once both buffers exist.
    UnbindTextUiScreen();
    FreePoolAndClear(&gShadowTextScreen);
    FreePoolAndClear(&gActiveTextScreen);
    gTextScreenColumns = kTextScreenMaxColumns;
    gTextScreenRows = kTextScreenMaxRows;
    gDirtyRowFirst = kNoDirtyRow;
    gDirtyRowLast = kNoDirtyRow;
}

// Blanks the whole model, not just the current screen size, and leaves the console, the shadow and
// the dirty range alone.
VOID ResetTextScreenBuffer() {
    if (!gActiveTextScreen)
        return;
    Stamp(gActiveTextScreen, "SACT");
    SetBytes(gActiveTextScreen->Attributes, kTextScreenCells, kBlankAttribute);
    for (UINTN i = 0; i < kTextScreenCells; i++)
        gActiveTextScreen->Characters[i] = u' ';
}

VOID ClearTextScreen() {
    ResetTextScreenBuffer();
    // Without a console nothing was cleared, so the shadow is left as it was.
    if (gST && gST->ConOut) {
        gST->ConOut->EnableCursor(gST->ConOut, FALSE);
        gST->ConOut->SetAttribute(gST->ConOut, kBlankAttribute);
        gST->ConOut->ClearScreen(gST->ConOut);
        // The shadow must show what the console now shows, or a row drawn again as it was
        // before the clear would be skipped by the flush and stay blank.
        if (gShadowTextScreen) {
            SetBytes(gShadowTextScreen->Attributes, kTextScreenCells, kBlankAttribute);
            for (UINTN i = 0; i < kTextScreenCells; i++)
                gShadowTextScreen->Characters[i] = u' ';
        }
    }
    MarkTextRowsDirty(0, gTextScreenRows - 1);
}

// The caller owns the copy and either frees it or hands it to one of the restore functions. Null
// means there was no active buffer or no memory.
TEXT_SCREEN_BUFFER* SaveTextScreen() {
    if (!gActiveTextScreen)
        return nullptr;
    auto* copy = static_cast<TEXT_SCREEN_BUFFER*>(AllocateCopyBuffer(sizeof(TEXT_SCREEN_BUFFER), gActiveTextScreen));
    if (copy)
        Stamp(copy, "SSAV");
    return copy;
}

// A completed restore frees the copy, but it clears only this function's own pointer: the caller
// must forget its pointer afterwards.
VOID RestoreTextScreen(TEXT_SCREEN_BUFFER* copy) {
    if (!copy || !HasStamp(copy, "SSAV") || !gActiveTextScreen || !gShadowTextScreen)
        return;
    ZeroBytes(gActiveTextScreen, sizeof(TEXT_SCREEN_BUFFER));
    ZeroBytes(gShadowTextScreen, sizeof(TEXT_SCREEN_BUFFER));
    MoveBytes(gActiveTextScreen, copy, sizeof(TEXT_SCREEN_BUFFER));
    // The move brought the "SSAV" stamp along, so the buffer is marked as the active one again.
    Stamp(gActiveTextScreen, "SACT");
    MarkTextRowsDirty(0, gTextScreenRows - 1);
    // The zeroed shadow differs from every row, so the whole screen is rewritten.
    FlushTextScreen();
    FreePoolAndClear(&copy);
}

VOID RestoreTextScreenUnflushed(TEXT_SCREEN_BUFFER* copy) {
    if (!copy || !HasStamp(copy, "SSAV") || !gActiveTextScreen)
        return;
    // The shadow still shows what the console shows, so a later flush rewrites what differs.
    MoveBytes(gActiveTextScreen, copy, sizeof(TEXT_SCREEN_BUFFER));
    Stamp(gActiveTextScreen, "SACT");
    MarkTextRowsDirty(0, gTextScreenRows - 1);
    FreePoolAndClear(&copy);
}

// Widens the one range to cover the new rows, including any between the two: with 5 to 7 marked,
// adding 2 to 3 gives 2 to 7.
VOID MarkTextRowsDirty(UINT64 first, UINT64 last) {
    gDirtyRowFirst = (gDirtyRowFirst == kNoDirtyRow || first < gDirtyRowFirst) ? first : gDirtyRowFirst;
    gDirtyRowLast = (gDirtyRowLast == kNoDirtyRow || last > gDirtyRowLast) ? last : gDirtyRowLast;
}

// ---- Measuring ------------------------------------------------------------------------

UINTN GetTextCellWidth(const CHAR16* text) { return UINTN(GetStringDisplayWidth(text)) / 19; }

BOOLEAN IsWideGlyph(CHAR16 character) {
    const CHAR16 text[2] = {character, 0};
    return GetTextCellWidth(text) == 2;
}

// Counts characters, not columns. Three wide glyphs in 5 columns use 2, 4, then 6, so the result
// is 2.
UINT16 GetCharsFittingWidth(const CHAR16* text, UINTN columns) {
    if (!text)
        return 0;
    UINTN used = 0;
    UINT16 count = 0;
    for (; text[count] && count < 0xFFFF; count++) {
        const CHAR16 one[2] = {text[count], 0};
        used += GetTextCellWidth(one);
        if (used > columns)
            break;
    }
    return count;
}

// Reads ESC [ intensity ; foreground ; background m and returns the index of the 'm', or 0 when
// there is no sequence. For ESC[1;33;44m it gives 1, 33, 44 and returns 9, so the caller goes on
// at index 10. A part left empty stays 0xFF, which means no change.
UINT64 ParseColorEscape(const CHAR16* position, UINT8* outIntensity, UINT8* outForeground, UINT8* outBackground) {
    *outIntensity = *outForeground = *outBackground = 0xFF;
    if (!position || position[0] != kEscape || position[1] != u'[')
        return 0;
    // The empty sequence leaves all three at 0xFF, which puts the text back to the caller's
    // attribute.
    if (position[2] == u'm')
        return 2;
    // 0xFF stands for no digit yet, so an empty field can be told from the number 0.
    UINT8 accumulator = 0xFF;
    UINTN separators = 0;
    // At most 8 characters between '[' and 'm'.
    for (UINTN i = 2; i < 10; i++) {
        CHAR16 c = position[i];
        if (c == 0)
            return 0;
        if (c == u';') {
            if (separators == 0)
                *outIntensity = accumulator;
            else if (separators == 1)
                *outForeground = accumulator;
            separators++;
            accumulator = 0xFF;
        } else {
            UINT8 digit = UINT8(c - u'0');
            accumulator = accumulator == 0xFF ? digit : UINT8(accumulator * 10 + digit);
        }
        if (position[i + 1] == u'm') {
            *outBackground = accumulator;
            return i + 1;
        }
    }
    return 0;
}

// ---- Drawing --------------------------------------------------------------------------

VOID DrawTextAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute) {
    if (!gActiveTextScreen || row >= gTextScreenRows || !text || !text[0])
        return;
    UINTN cells = GetTextCellWidth(text);
    if (cells == 0)
        return;
    const UINTN end = ScreenCells();  // one past the last cell that may be written
    UINT64 start = UINT64(row) * gTextScreenColumns + column;
    if (start >= end)
        return;
    UINTN cell = UINTN(start);
    // Colours the full width up front, because the loop below writes only the left cell of a wide
    // glyph.
    if (attribute != 0)
        for (UINTN i = cell; i < cell + cells && i < end; i++)
            gActiveTextScreen->Attributes[i] = attribute;

    UINT8 current = attribute;
    for (const CHAR16* p = text; *p && cell < end;) {
        // The HII narrow and wide markers are not glyphs and take no cell.
        if (*p == kNarrowMarker || *p == kWideMarker) {
            p++;
            continue;
        }
        UINT8 intensity, foreground, background;
        UINT64 close = ParseColorEscape(p, &intensity, &foreground, &background);
        if (close != 0) {
            // Starts from the caller's attribute, not from the current one, so colour sequences do
            // not add up.
            current = ApplyColorEscape(attribute, intensity, foreground, background);
            p += close + 1;
            continue;
        }
        gActiveTextScreen->Characters[cell] = *p;
        if (current != 0)
            gActiveTextScreen->Attributes[cell] = current;
        cell += IsWideGlyph(*p) ? 2 : 1;
        p++;
    }
}

// Alignment 2 is right, 0 is centred and any other value is left. With columns 10 to 30 and a text
// 6 wide, right starts at 24 and centred at 10 + (30 - 6 - 10) / 2 = 17. Neither starts left of
// startColumn.
VOID DrawTextJustified(UINTN startColumn, UINTN endColumn, UINTN row, UINTN alignment, const CHAR16* text,
                       UINT8 attribute) {
    CHAR16* copy = DuplicateWideString(text);
    if (!copy)
        return;
    // Signed, because the differences below go negative when the text is wider than its space.
    INT64 width = INT64(GetTextCellWidth(copy));
    INT64 start = INT64(startColumn);
    INT64 end = INT64(endColumn);
    if (width != 0) {
        if (alignment == 2) {
            if (width < end)
                start = end - width > start ? end - width : start;
        } else if (alignment == 0) {
            if (width < end - start) {
                INT64 centred = start + (end - width - start) / 2;
                start = centred > start ? centred : start;
            } else {
                // Only centred text is shortened, and by characters rather than columns. This
                // write is why the function works on a copy.
                INT64 keep = end > start ? end - start : 0;
                if (UINT64(keep) < StringLength(copy))
                    copy[keep] = 0;
            }
        }
        DrawTextAt(UINTN(start), row, copy, attribute);
    }
    FreePoolAndClear(&copy);
}

VOID DrawTextLines(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16* text, UINT8 attribute) {
    if (!text)
        return;
    UINTN lineCount = 0;
    CHAR16* wrapped = WrapTextToWidth(text, width, &lineCount);
    if (!wrapped)
        return;
    UINTN lines = maxLines < lineCount ? maxLines : lineCount;
    CHAR16* p = wrapped;
    for (UINTN i = 0; i < lines && *p; i++) {
        CHAR16* lineEnd = p;
        while (*lineEnd && *lineEnd != u'\n' && *lineEnd != u'\r')
            lineEnd++;
        // Kept before the terminator overwrites it: a zero here means the text ended, and stepping
        // past it would leave the string.
        CHAR16 breakChar = *lineEnd;
        *lineEnd = 0;
        DrawTextAt(column, row + i, p, attribute);
        if (!breakChar)
            break;
        p = lineEnd + 1;
        // A CR LF pair, and also two breaks in a row, count as one.
        if (*p == u'\r' || *p == u'\n')
            p++;
    }
    FreePoolAndClear(&wrapped);
}

// The last row and the last column are not filled. On a screen of 100 by 31, column 90 with width
// 10 fills columns 90 to 98, and a fill at row 30 does nothing. Attribute 0 is written as it is
// here, unlike in DrawTextAt.
VOID FillTextRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute) {
    // With zero rows, the subtraction below would wrap to a huge limit.
    if (!gActiveTextScreen || gTextScreenRows == 0 || column >= gTextScreenColumns)
        return;
    UINT64 rowEnd = UINT64(row) + height;
    if (rowEnd > gTextScreenRows - 1)
        rowEnd = gTextScreenRows - 1;
    // Reaching the last column stops one short of it, as reaching the last row does.
    if (UINT64(column) + width >= gTextScreenColumns)
        width = UINTN(gTextScreenColumns - column - 1);
    for (UINT64 r = row; r < rowEnd; r++) {
        UINTN first = UINTN(r * gTextScreenColumns + column);
        // A wide glyph just left of the rectangle would leave its right half inside it.
        if (column > 0 && gShadowTextScreen && IsWideGlyph(gShadowTextScreen->Characters[first - 1]))
            gActiveTextScreen->Characters[first - 1] = u' ';
        for (UINTN i = first; i < first + width; i++) {
            gActiveTextScreen->Characters[i] = u' ';
            gActiveTextScreen->Attributes[i] = attribute;
        }
    }
}

// Draws with attribute 0, so the lines take the colours already in the cells; DrawTextWindow
// therefore fills before it frames.
VOID DrawBoxFrame(UINTN column, UINTN row, UINTN width, UINTN height) {
    if (height == 0 || width > kTextScreenCells)
        return;
    // At least two characters, so that both corners have a place of their own in the line.
    UINTN length = width < 2 ? 2 : width;
    CHAR16* line = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (!line)
        return;
    for (UINTN i = 1; i + 1 < length; i++)
        line[i] = 0x2500;
    line[0] = 0x250C;
    line[length - 1] = 0x2510;
    DrawTextAt(column, row, line, 0);
    // Only the corners change; the horizontal line between them is used again.
    line[0] = 0x2514;
    line[length - 1] = 0x2518;
    DrawTextAt(column, row + height - 1, line, 0);
    const CHAR16 side[2] = {0x2502, 0};
    // The sides leave out both corner rows: a box at row 3 with height 5 has corners in rows 3 and
    // 7 and sides in 4 to 6.
    for (UINTN r = row + 1; r + 1 < row + height; r++) {
        DrawTextAt(column, r, side, 0);
        DrawTextAt(column + width - 1, r, side, 0);
    }
    FreePoolAndClear(&line);
}

VOID DrawTextWindow(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN frame,
                    BOOLEAN shadow) {
    // Drawn first so that the window covers most of it. A 20 by 6 window at column 10, row 5
    // leaves the shadow visible in columns 30 and 31 and in row 11.
    if (shadow)
        FillTextRect(column + 2, row + 1, width, height, 0);
    FillTextRect(column, row, width, height, attribute);
    if (frame && width > 0)
        DrawBoxFrame(column, row, width, height);
}

// Takes a cell index (row times columns plus column) and checks it against the whole model, not
// the current screen size. The attribute is bright white on black.
VOID PutHighlightedChar(CHAR16 character, UINTN cellIndex) {
    if (!gActiveTextScreen || cellIndex >= kTextScreenCells)
        return;
    gActiveTextScreen->Characters[cellIndex] = character;
    gActiveTextScreen->Attributes[cellIndex] = 0x0F;
}
