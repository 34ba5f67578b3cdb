// The text screen: an in-memory model of ConOut that all POST and popup text is drawn into,
// and a shadow of what the console already shows. Drawing writes cells of the active buffer
// only; the caller marks the rows it changed with MarkTextRowsDirty and calls
// FlushTextScreen, which sends the console only the runs that differ from the shadow.
//
// Text may carry colour sequences ESC '[' intensity ';' foreground ';' background 'm' with
// ANSI colour codes; they take no cell. A wide glyph takes two cells; its character is kept
// in the first and the second cell keeps what it held.
#pragma once

#include "platform/lib/events.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/base.h"
#include "uefi/protocol/simple_text.h"
#include "uefi/system_table.h"

constexpr UINTN kTextScreenCells = 3100;  // 100 columns x 31 rows, the largest screen held
constexpr UINTN kTextScreenMaxColumns = 100;
constexpr UINTN kTextScreenMaxRows = 31;
constexpr UINT64 kNoDirtyRow = 0xFFFF;
constexpr UINT8 kBlankAttribute = 0x07;  // light grey on black

struct TEXT_SCREEN_BUFFER {
    CHAR8 Signature[4];  // "SACT" active, "SSAV" a saved copy
    UINT8 Attributes[kTextScreenCells];
    CHAR16 Characters[kTextScreenCells];
};
static_assert(sizeof(TEXT_SCREEN_BUFFER) == 9304 && offsetof(TEXT_SCREEN_BUFFER, Attributes) == 4 &&
              offsetof(TEXT_SCREEN_BUFFER, Characters) == 3104);

extern TEXT_SCREEN_BUFFER* gActiveTextScreen;
extern TEXT_SCREEN_BUFFER* gShadowTextScreen;
// Cell (c, r) is r * gTextScreenColumns + c; never more than 100 x 31.
extern UINT64 gTextScreenColumns;
extern UINT64 gTextScreenRows;
// Rows to compare at the next flush; kNoDirtyRow when none.
extern UINT64 gDirtyRowFirst;
extern UINT64 gDirtyRowLast;

// ANSI colour codes by UEFI colour number.
extern const UINT8 ANSI_FOREGROUND_CODES[8];
extern const UINT8 ANSI_BACKGROUND_CODES[8];

// ---- Buffers ----
// Allocating the buffers binds the core's text classes to them (BindTextUiScreen); releasing
// them unbinds.
EFI_STATUS AllocateTextScreenBuffers();
// Frees both buffers and returns every global above to its start state.
VOID ReleaseTextScreenBuffers();
VOID ResetTextScreenBuffer();
VOID BindTextUiScreen();
VOID UnbindTextUiScreen();
VOID ClearTextScreen();
// A pool copy stamped "SSAV" that the caller owns; null when out of memory.
TEXT_SCREEN_BUFFER* SaveTextScreen();
// Consumes (frees) a copy made by SaveTextScreen and rewrites every row; anything not
// stamped "SSAV" is ignored.
VOID RestoreTextScreen(TEXT_SCREEN_BUFFER* copy);
// The same copy back into the active buffer only, every row marked dirty: the console keeps
// what it shows until the next flush (a halted machine keeps its last message).
VOID RestoreTextScreenUnflushed(TEXT_SCREEN_BUFFER* copy);
VOID MarkTextRowsDirty(UINT64 first, UINT64 last);
VOID FlushTextScreen();
// The fallback without memory: every cell of the rows, one OutputString each.
VOID FlushTextScreenByCell(UINT64 first, UINT64 last);

// ---- Drawing (active buffer only; text is borrowed) ----
VOID DrawTextAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute);
// alignment: 0 centre, 2 right, anything else left.
VOID DrawTextJustified(UINTN startColumn, UINTN endColumn, UINTN row, UINTN alignment, const CHAR16* text,
                       UINT8 attribute);
VOID DrawTextLines(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16* text, UINT8 attribute);
VOID FillTextRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);
VOID DrawBoxFrame(UINTN column, UINTN row, UINTN width, UINTN height);
VOID DrawTextWindow(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN frame,
                    BOOLEAN shadow);
VOID PutHighlightedChar(CHAR16 character, UINTN cellIndex);

// ---- Measuring and wrapping ----
// Index of the closing 'm' counted from ESC, or 0 when `position` holds no sequence this
// model accepts (at most 8 characters between '[' and 'm'). Outputs are 0xFF when not given.
UINT64 ParseColorEscape(const CHAR16* position, UINT8* outIntensity, UINT8* outForeground, UINT8* outBackground);
// Width of a text in cells, escape sequences measured too.
UINTN GetTextCellWidth(const CHAR16* text);
UINT16 GetCharsFittingWidth(const CHAR16* text, UINTN columns);
BOOLEAN IsWideGlyph(CHAR16 character);
// A new pool string of lines, each ending in LF, none wider than `width` cells; the last
// colour sequence of a line is repeated at the start of the next. Null when out of memory.
CHAR16* WrapTextToWidth(const CHAR16* text, UINTN width, UINTN* outLineCount);
// Keeps the last accepted colour sequence of `line` in `carry` (12 characters).
VOID CarryLastColorEscape(const CHAR16* line, CHAR16* carry);

// ---- Small shared functions ----
// ParseWideNumber, FormatTwoDigits, DuplicateAsciiString, AsciiToWideString,
// WideToAsciiString, FormatWideString, CreateTimerEvent and CloseEventAndClear live in
// platform/lib (strings.h, print.h, events.h), included above.
// Trigger in 100 ns units; with a notify function the event signals it at `tpl`.
EFI_STATUS CreateTimerEvent(EFI_EVENT* outEvent, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 trigger, EFI_TPL tpl);
VOID CloseEventAndClear(EFI_EVENT* event);
