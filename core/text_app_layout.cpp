// The frame layouts of the text application's pages and the mouse regions of its hot
// clicks, for the two text screens it knows (100 x 31 and 80 x 24).
#include "core/text_app_layout.h"

#include "core/text_ui_object.h"

namespace {

// Spelled out element by element in Row, since an array member cannot be initialized from another
// array.
constexpr UINT8 kFilled[6] = {1, 112, 1, 112, 1, 112};

constexpr FRAME_LAYOUT_ROW Row(UINT32 type, UINT8 width, UINT8 height, UINT8 top, UINT8 left, UINT8 foreground,
                               UINT8 background) {
    return {type, 1, 0, {0, 0}, width, height, top, left, foreground, background,
            {kFilled[0], kFilled[1], kFilled[2], kFilled[3], kFilled[4], kFilled[5]}};
}

}  // namespace

// Arguments are width, height, top, left, then the colours: the main frame here covers columns 1
// to 64 and rows 3 to 28.
const FRAME_LAYOUT_ROW gFrameLayout100x31[kFramesPerPage] = {
    Row(kFrameTitle, 100, 1, 0, 0, 0x0F, 0x10),  Row(kFrameMenuBar, 100, 1, 1, 0, 0x07, 0x10),
    Row(kFrameMain, 64, 26, 3, 1, 0x01, 0x70),   Row(kFrameHelp, 32, 11, 3, 67, 0x01, 0x70),
    Row(kFrameLegend, 32, 13, 16, 67, 0x01, 0x70), Row(kFrameBottom, 100, 1, 30, 0, 0x07, 0x10),
};
const FRAME_LAYOUT_ROW gFrameLayout80x24[kFramesPerPage] = {
    Row(kFrameTitle, 80, 1, 0, 0, 0x0F, 0x10),  Row(kFrameMenuBar, 80, 1, 1, 0, 0x07, 0x10),
    Row(kFrameMain, 51, 20, 3, 1, 0x01, 0x70),  Row(kFrameHelp, 25, 9, 3, 54, 0x01, 0x70),
    Row(kFrameLegend, 25, 9, 13, 54, 0x01, 0x70), Row(kFrameBottom, 80, 1, 23, 0, 0x07, 0x10),
};
const FRAME_LAYOUT_ROW* gFrameLayout = gFrameLayout80x24;

const HOT_CLICK_ROW gHotClickRows[kHotClickRowCount] = {
    {1, 3, 65, 29, kHotClickMainFrame, 0},  {67, 3, 99, 14, kHotClickNothing, 1}, {67, 16, 99, 29, kHotClickLegend, 1},
    {1, 3, 52, 21, kHotClickMainFrame, 0},  {54, 3, 78, 11, kHotClickNothing, 1}, {54, 13, 78, 21, kHotClickLegend, 1},
    {0, 0, 0, 0, kHotClickNone, 0},
};

TEXT_APP_LAYOUT gTextAppLayout = {2, 24, 27, 2};

// Table and value column must change together: 37 + 27 fills the 64-column main frame, 24 + 27 the
// 51-column one.
VOID SelectPopupTextLayout() {
    const bool wide = TextUiColumns() >= 100;
    gFrameLayout = wide ? gFrameLayout100x31 : gFrameLayout80x24;
    // The cast is needed because braces refuse narrowing the int result.
    gTextAppLayout = {2, UINT16(wide ? 37 : 24), 27, 2};
}

// Sizes must match exactly, unlike the layout choice: a 120 x 40 screen gets the wide frames but
// no regions, and outFirst stays unwritten.
BOOLEAN GetHotClickRowsOfScreen(UINTN* outFirst) {
    const UINTN columns = TextUiColumns(), rows = TextUiRows();
    if (columns == 100 && rows == 31)
        *outFirst = 0;
    else if (columns == 80 && rows == 24)
        *outFirst = 3;
    else
        return FALSE;
    return TRUE;
}
