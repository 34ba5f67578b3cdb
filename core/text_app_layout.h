// The frame layouts of the text application's pages, the columns its controls lay
// themselves out with, and the mouse regions of its hot clicks, for the two text screens it
// knows (100 x 31 and 80 x 24).
#pragma once

#include "uefi/base.h"

// One row of a frame layout table.
struct FRAME_LAYOUT_ROW {
    UINT32 FrameType;
    UINT8 Visible;
    UINT8 Border;
    UINT8 Reserved6[2];
    UINT8 Width;
    UINT8 Height;
    UINT8 Top;
    UINT8 Left;
    UINT8 Foreground;
    UINT8 Background;
    UINT8 Attributes[6];  // 1, 112, 1, 112, 1, 112 when the frame is filled
};
static_assert(sizeof(FRAME_LAYOUT_ROW) == 20 && offsetof(FRAME_LAYOUT_ROW, Width) == 8 &&
              offsetof(FRAME_LAYOUT_ROW, Attributes) == 14);

enum FRAME_TYPE : UINT32 {
    kFrameMain = 0,
    kFrameTitle = 1,
    kFrameHelp = 2,
    kFrameLegend = 3,
    kFrameMenuBar = 4,
    kFrameBottom = 5,
    kFrameEmpty = 7,
};
constexpr UINT32 kFramesPerPage = 6;

// The frame layout of the pages: the 80 x 24 table until SelectPopupTextLayout finds a
// 100-column screen.
extern const FRAME_LAYOUT_ROW gFrameLayout100x31[kFramesPerPage];
extern const FRAME_LAYOUT_ROW gFrameLayout80x24[kFramesPerPage];
extern const FRAME_LAYOUT_ROW* gFrameLayout;

// The columns a control lays itself out with. ValueColumn + ValueWidth is the main frame's
// width on either screen: a value runs from the value column to the frame's right edge.
// RightGap is what a control leaves free at the frame's right edge (the scroll bar column
// and the blank before it).
struct TEXT_APP_LAYOUT {
    UINT16 ControlMargin;  // 2
    UINT16 ValueColumn;    // 24, or 37 on a 100-column screen
    UINT16 ValueWidth;     // 27
    UINT16 RightGap;       // 2
};
extern TEXT_APP_LAYOUT gTextAppLayout;
// Picks the frame table and the value column for the text screen in use.
VOID SelectPopupTextLayout();

// What a mouse region does; the application binds each role to its handler.
enum HOT_CLICK_ROLE : UINT32 {
    kHotClickNone = 0,       // the end row: never tried
    kHotClickMainFrame = 1,  // a click mapped to Esc asks to leave without saving
    kHotClickNothing = 2,    // the help text: the click is taken and nothing happens
    kHotClickLegend = 3,     // the key legend's lines
};
// Inclusive rectangles: rows 0 to 2 for the 100 x 31 screen, 3 to 5 for 80 x 24.
struct HOT_CLICK_ROW {
    INT32 Left;
    INT32 Top;
    INT32 Right;
    INT32 Bottom;
    UINT32 Role;
    UINT64 Data;
};
constexpr UINTN kHotClickRowCount = 7;
constexpr UINTN kHotClickRowsPerScreen = 3;
extern const HOT_CLICK_ROW gHotClickRows[kHotClickRowCount];
// The first of the three rows of the screen in use; FALSE on a screen of another size (no
// region is tried there).
BOOLEAN GetHotClickRowsOfScreen(UINTN* outFirst);
