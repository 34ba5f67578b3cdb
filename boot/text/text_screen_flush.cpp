// The flush of the text screen: dirty rows are compared with the shadow of what ConOut shows
// and only the runs that changed are sent, so console output stays small.
#include "boot/text/text_screen.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

// Unchanged heads and tails longer than this inside a changed run are not sent again.
constexpr UINTN kSkipRunCells = 10;

UINTN ScreenCells() {
    UINT64 cells = gTextScreenColumns * gTextScreenRows;
    return cells > kTextScreenCells ? kTextScreenCells : UINTN(cells);
}

UINTN CellStep(CHAR16 character) { return IsWideGlyph(character) ? 2 : 1; }

struct FlushState {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console;
    CHAR16* line;
    UINT8 attribute = 0;  // the console attribute last set
    UINT64 cursorColumn = 0;  // where the console cursor stands after the last output
    UINT64 cursorRow = 0;
};

// Sends cells [first, end) of one row as one string.
VOID OutputRun(FlushState& state, UINT64 row, UINTN rowStart, UINTN first, UINTN end) {
    const TEXT_SCREEN_BUFFER* active = gActiveTextScreen;
    UINTN length = 0;
    for (UINTN cell = first; cell < end; cell += CellStep(active->Characters[cell]))
        state.line[length++] = active->Characters[cell];
    state.line[length] = 0;

    UINT8 attribute = active->Attributes[first];
    if (attribute != state.attribute) {
        state.console->SetAttribute(state.console, attribute);
        state.attribute = attribute;
    }
    UINT64 column = first - rowStart;
    if (state.cursorRow != row || state.cursorColumn != column || (column == 0 && row == 0))
        state.console->SetCursorPosition(state.console, column, row);
    state.console->OutputString(state.console, state.line);
    state.cursorColumn = column + (end - first);
    state.cursorRow = row;
    if (state.cursorColumn >= gTextScreenColumns) {
        state.cursorColumn = 0;
        state.cursorRow = row + 1;
    }
}

// Where the output of a segment whose characters alone changed may stop: after the last
// changed character, and one character further when a wide glyph on either side of the
// change would otherwise leave half of itself on the console.
UINTN CutAfterLastChange(UINTN lastChanged, UINTN segmentEnd) {
    const TEXT_SCREEN_BUFFER* active = gActiveTextScreen;
    const TEXT_SCREEN_BUFFER* shadow = gShadowTextScreen;
    bool newWide = IsWideGlyph(active->Characters[lastChanged]);
    UINTN cut = lastChanged + (newWide ? 2 : 1);
    bool oldWideUnder = IsWideGlyph(shadow->Characters[lastChanged]);
    bool oldWideAfter = newWide && lastChanged + 1 < segmentEnd && IsWideGlyph(shadow->Characters[lastChanged + 1]);
    if ((oldWideUnder || oldWideAfter) && cut < segmentEnd)
        cut += CellStep(active->Characters[cut]);
    return cut < segmentEnd ? cut : segmentEnd;
}

VOID FlushRow(FlushState& state, UINT64 row, UINTN lastCell) {
    const TEXT_SCREEN_BUFFER* active = gActiveTextScreen;
    const TEXT_SCREEN_BUFFER* shadow = gShadowTextScreen;
    UINTN rowStart = UINTN(row * gTextScreenColumns);
    UINTN rowEnd = rowStart + UINTN(gTextScreenColumns);
    UINTN compareEnd = rowEnd > ScreenCells() ? ScreenCells() : rowEnd;
    if (CompareBytes(active->Attributes + rowStart, shadow->Attributes + rowStart, compareEnd - rowStart) == 0 &&
        CompareBytes(active->Characters + rowStart, shadow->Characters + rowStart,
                     (compareEnd - rowStart) * sizeof(CHAR16)) == 0)
        return;
    // Writing the screen's very last cell would scroll the console.
    if (rowEnd > lastCell)
        rowEnd = lastCell;

    state.console->EnableCursor(state.console, FALSE);
    state.console->SetCursorPosition(state.console, 0, row);

    UINTN cell = rowStart;
    while (cell < rowEnd) {
        UINT8 attribute = active->Attributes[cell];
        UINTN segmentEnd = cell;
        while (segmentEnd < rowEnd && active->Attributes[segmentEnd] == attribute)
            segmentEnd += CellStep(active->Characters[segmentEnd]);
        if (segmentEnd > rowEnd)
            segmentEnd = rowEnd;

        UINTN outputEnd = segmentEnd;
        bool send = true;
        if (segmentEnd - cell > kSkipRunCells &&
            CompareBytes(active->Attributes + cell, shadow->Attributes + cell, segmentEnd - cell) == 0) {
            UINTN firstChanged = segmentEnd, lastChanged = segmentEnd;
            for (UINTN i = cell; i < segmentEnd; i++) {
                if (active->Characters[i] != shadow->Characters[i]) {
                    if (firstChanged == segmentEnd)
                        firstChanged = i;
                    lastChanged = i;
                }
            }
            if (firstChanged == segmentEnd) {
                send = false;
            } else if (firstChanged - cell > kSkipRunCells) {
                cell = firstChanged;  // skip the unchanged head; the rest is a segment again
                continue;
            } else if (segmentEnd - (lastChanged + 1) >= kSkipRunCells) {
                outputEnd = CutAfterLastChange(lastChanged, segmentEnd);
            }
        }
        if (send)
            OutputRun(state, row, rowStart, cell, outputEnd);
        cell = outputEnd;
    }
}

}  // namespace

VOID FlushTextScreen() {
    if (gDirtyRowFirst == kNoDirtyRow || gDirtyRowLast == kNoDirtyRow || !gST || !gST->ConOut ||
        !gActiveTextScreen || !gShadowTextScreen || gDirtyRowFirst >= gTextScreenRows)
        return;
    UINT64 first = gDirtyRowFirst, last = gDirtyRowLast;
    if (first > last) {
        UINT64 swap = first;
        first = last;
        last = swap;
    }
    if (last > gTextScreenRows - 1)
        last = gTextScreenRows - 1;
    UINTN cells = ScreenCells();
    if (cells == 0 || first * gTextScreenColumns >= cells)
        return;

    FlushState state;
    state.console = gST->ConOut;
    state.line = static_cast<CHAR16*>(AllocateBuffer(UINTN(gTextScreenColumns + 1) * sizeof(CHAR16)));
    if (!state.line) {
        FlushTextScreenByCell(first, last);
        return;
    }
    for (UINT64 row = first; row <= last && row * gTextScreenColumns < cells; row++)
        FlushRow(state, row, cells - 1);

    UINTN copyStart = UINTN(first * gTextScreenColumns);
    UINTN copyEnd = UINTN((last + 1) * gTextScreenColumns);
    if (copyEnd > cells)
        copyEnd = cells;
    MoveBytes(gShadowTextScreen->Attributes + copyStart, gActiveTextScreen->Attributes + copyStart,
              copyEnd - copyStart);
    MoveBytes(gShadowTextScreen->Characters + copyStart, gActiveTextScreen->Characters + copyStart,
              (copyEnd - copyStart) * sizeof(CHAR16));
    gDirtyRowFirst = kNoDirtyRow;
    gDirtyRowLast = kNoDirtyRow;
    FreePoolAndClear(&state.line);
}

VOID FlushTextScreenByCell(UINT64 first, UINT64 last) {
    if (!gST || !gST->ConOut || !gActiveTextScreen || gTextScreenRows == 0)
        return;
    if (last > gTextScreenRows - 1)
        last = gTextScreenRows - 1;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = gST->ConOut;
    UINTN start = UINTN(first * gTextScreenColumns);
    UINTN end = UINTN((last + 1) * gTextScreenColumns);
    // Never the screen's last cell: writing it would scroll the console.
    if (end > ScreenCells() - 1)
        end = ScreenCells() - 1;
    if (start >= end)
        return;
    console->SetCursorPosition(console, 0, first);
    for (UINTN cell = start; cell < end; cell++) {
        if (cell == start || gActiveTextScreen->Attributes[cell] != gActiveTextScreen->Attributes[cell - 1])
            console->SetAttribute(console, gActiveTextScreen->Attributes[cell]);
        const CHAR16 one[2] = {gActiveTextScreen->Characters[cell], 0};
        console->OutputString(console, one);
    }
}
