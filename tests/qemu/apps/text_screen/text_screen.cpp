// The text screen on OVMF's real console: a flush writes the drawn cells to ConOut, a flush
// of unchanged content writes nothing, a changed tail goes out alone, and the screen's last
// cell is never written. Then it draws a scene, says "screen drawn" and waits for a key, so
// the harness can take a screendump of it.
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

const char kApp[] = "text_screen";

// Counts what the flush sends, passing every call on to the console.
struct ConsoleCounter {
    static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL saved;
    static inline UINTN outputs = 0;
    static inline UINTN cursorMoves = 0;
    static inline UINTN characters = 0;
    static inline CHAR16 last[128];

    static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
        outputs++;
        UINTN n = 0;
        for (; text[n]; n++)
            if (n < 127)
                last[n] = text[n];
        last[n < 127 ? n : 127] = 0;
        characters += n;
        return saved.OutputString(self, text);
    }
    static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
        cursorMoves++;
        return saved.SetCursorPosition(self, column, row);
    }
    static void Start() {
        saved = *gST->ConOut;
        gST->ConOut->OutputString = OutputString;
        gST->ConOut->SetCursorPosition = SetCursorPosition;
        outputs = cursorMoves = characters = 0;
    }
    static void Stop() {
        gST->ConOut->OutputString = saved.OutputString;
        gST->ConOut->SetCursorPosition = saved.SetCursorPosition;
    }
};

void FlushRows(UINT64 first, UINT64 last) {
    MarkTextRowsDirty(first, last);
    FlushTextScreen();
}

void DrawScene() {
    ClearTextScreen();
    DrawTextWindow(10, 3, 44, 9, 0x1F, /*frame=*/TRUE, /*shadow=*/TRUE);
    DrawTextJustified(10, 54, 4, 0, u"\x1b[1;33;44mTEXT SCREEN ON FIRMWARE\x1b[m", 0x1F);
    DrawTextAt(13, 6, u"Drawn into the cell model, then flushed.", 0x1F);
    DrawTextAt(13, 8, u"\x1b[0;30;47m black on grey \x1b[m and back", 0x1F);
    DrawTextLines(13, 9, 38, 2, u"A longer line that the wrapper breaks at its blanks into two.", 0x1E);
    FlushRows(0, gTextScreenRows - 1);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = gST->ConOut;
    UINTN columns = 0, rows = 0;
    bool ok = AppCheck(kApp, !IsError(console->QueryMode(console, UINTN(console->Mode->Mode), &columns, &rows)),
                       "console mode queried");
    gTextScreenColumns = columns < kTextScreenMaxColumns ? columns : kTextScreenMaxColumns;
    gTextScreenRows = rows < kTextScreenMaxRows ? rows : kTextScreenMaxRows;
    ok &= AppCheck(kApp, !IsError(AllocateTextScreenBuffers()), "buffers allocated");
    ok &= AppCheck(kApp, GetTextCellWidth(u"Setup") == 5, "five narrow glyphs measure five cells in the HII font");
    if (!ok)
        return EFI_ABORTED;

    ClearTextScreen();
    CHAR16 row[kTextScreenMaxColumns + 1];
    for (UINTN i = 0; i < gTextScreenColumns - 1; i++)
        row[i] = CHAR16(u'a' + i % 26);
    row[gTextScreenColumns - 1] = 0;
    DrawTextAt(0, 2, row, 0x07);
    ConsoleCounter::Start();
    FlushRows(0, gTextScreenRows - 1);
    UINTN firstOutputs = ConsoleCounter::outputs;
    ConsoleCounter::Stop();

    // The same content again: nothing to send.
    DrawTextAt(0, 2, row, 0x07);
    ConsoleCounter::Start();
    FlushRows(0, gTextScreenRows - 1);
    UINTN idleOutputs = ConsoleCounter::outputs, idleMoves = ConsoleCounter::cursorMoves;
    ConsoleCounter::Stop();

    // Two cells changed near the row's end: they go out alone.
    DrawTextAt(gTextScreenColumns - 6, 2, u"ZZ", 0x07);
    ConsoleCounter::Start();
    FlushRows(2, 2);
    UINTN tailOutputs = ConsoleCounter::outputs, tailCharacters = ConsoleCounter::characters;
    bool tailIsZz = ConsoleCounter::last[0] == u'Z' && ConsoleCounter::last[1] == u'Z';
    ConsoleCounter::Stop();

    // A full last row stops one cell short: the cursor is left on that row, not scrolled.
    for (UINTN i = 0; i < gTextScreenColumns; i++)
        row[i] = u'#';
    row[gTextScreenColumns] = 0;
    DrawTextAt(0, gTextScreenRows - 1, row, 0x07);
    FlushRows(gTextScreenRows - 1, gTextScreenRows - 1);
    INT32 cursorRow = console->Mode->CursorRow, cursorColumn = console->Mode->CursorColumn;

    (void)console->SetCursorPosition(console, 0, 5);
    ok &= AppCheck(kApp, firstOutputs > 0, "first flush writes the screen");
    ok &= AppCheck(kApp, idleOutputs == 0 && idleMoves == 0, "a flush of unchanged content sends nothing");
    ok &= AppCheck(kApp, tailOutputs == 1 && tailIsZz && tailCharacters < 12, "a changed tail is sent alone");
    ok &= AppCheck(kApp, UINT64(cursorRow) == gTextScreenRows - 1 && UINT64(cursorColumn) == gTextScreenColumns - 1,
                   "the last cell is never written");
    char line[96];
    FormatString(line, sizeof(line), "console %lux%lu, first flush %lu strings, cursor %d,%d", UINT64(columns),
                 UINT64(rows), UINT64(firstOutputs), cursorColumn, cursorRow);
    AppLog(kApp, line);

    DrawScene();
    (void)console->SetCursorPosition(console, 0, gTextScreenRows - 3);
    (void)console->SetAttribute(console, kBlankAttribute);
    AppLog(kApp, "screen drawn");
    if (gST->ConIn) {
        UINTN index = 0;
        (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
        EFI_INPUT_KEY key;
        (void)gST->ConIn->ReadKeyStroke(gST->ConIn, &key);
    }
    ReleaseTextScreenBuffers();
    FreeGlyphWidthCache();
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
