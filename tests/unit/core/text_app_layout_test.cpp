// The page layouts of the text application on its two screens: the frames fit the screen
// and do not overlap, values end at the main frame's edge, and the mouse regions of each
// screen start at its frames.
#include <gtest/gtest.h>

#include "core/core_reset.h"
#include "core/text_app_layout.h"
#include "core/text_ui_object.h"
#include "platform/host/host_firmware.h"

namespace {

class TextAppLayout : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    UINT64 columns = 0, rows = 0;
    // Copied when the fixture is constructed, before a test can redirect the global.
    TEXT_UI_SCREEN saved = gTextUiScreen;
    void UseScreen(UINT64 c, UINT64 r) {
        columns = c;
        rows = r;
        // The global keeps the addresses, not the values, so the sizes have to live in the fixture
        // and not in this call's parameters.
        gTextUiScreen.Columns = &columns;
        gTextUiScreen.Rows = &rows;
    }
    void TearDown() override {
        // Restored first: otherwise the global would go on pointing at members of a destroyed
        // fixture.
        gTextUiScreen = saved;
        ResetCore();
    }
    // Searches the table currently selected, so the result depends on the last
    // SelectPopupTextLayout; a type without a row gives null.
    static const FRAME_LAYOUT_ROW* Frame(UINT32 type) {
        for (UINTN i = 0; i < kFramesPerPage; i++) {
            if (gFrameLayout[i].FrameType == type)
                return &gFrameLayout[i];
        }
        return nullptr;
    }
    // Right and bottom edges are one past the frame, so frames that merely touch do not overlap:
    // one covering columns 0 to 9 and one starting at 10 give 10 < 10, which is false.
    static bool Overlap(const FRAME_LAYOUT_ROW* a, const FRAME_LAYOUT_ROW* b) {
        return a->Left < b->Left + b->Width && b->Left < a->Left + a->Width && a->Top < b->Top + b->Height &&
               b->Top < a->Top + a->Height;
    }
};

TEST_F(TextAppLayout, EachScreenGetsFramesThatFitItAndRegionsAtItsFrames) {
    struct Case {
        UINT64 columns, rows;
        const FRAME_LAYOUT_ROW* table;
        UINT16 valueColumn;
        UINTN firstClickRow;
    } const cases[] = {{100, 31, gFrameLayout100x31, 37, 0}, {80, 24, gFrameLayout80x24, 24, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        UseScreen(c.columns, c.rows);
        // The layout is chosen from the screen size, so UseScreen has to come first.
        SelectPopupTextLayout();
        ASSERT_EQ(gFrameLayout, c.table);
        EXPECT_EQ(gTextAppLayout.ValueColumn, c.valueColumn);
        EXPECT_EQ(gTextAppLayout.ControlMargin, 2);
        for (UINTN i = 0; i < kFramesPerPage; i++) {
            const FRAME_LAYOUT_ROW& frame = gFrameLayout[i];
            EXPECT_EQ(frame.Visible, 1);
            EXPECT_EQ(frame.Border, 0);
            EXPECT_LE(UINT64(frame.Left) + frame.Width, c.columns) << i;
            EXPECT_LE(UINT64(frame.Top) + frame.Height, c.rows) << i;
        }
        const FRAME_LAYOUT_ROW *main = Frame(kFrameMain), *help = Frame(kFrameHelp), *legend = Frame(kFrameLegend);
        ASSERT_TRUE(main && help && legend && Frame(kFrameTitle) && Frame(kFrameMenuBar) && Frame(kFrameBottom));
        EXPECT_FALSE(Overlap(main, help));
        EXPECT_FALSE(Overlap(main, legend));
        EXPECT_FALSE(Overlap(help, legend));
        // The main frame's scroll bar column stays clear of the help and legend frames.
        EXPECT_LT(main->Left + main->Width, help->Left);
        // The value column is counted from the main frame's left edge, not the screen's.
        EXPECT_EQ(gTextAppLayout.ValueColumn + gTextAppLayout.ValueWidth, main->Width);

        // 99 is neither expected row, so a match shows that the call wrote the result.
        UINTN first = 99;
        ASSERT_TRUE(GetHotClickRowsOfScreen(&first));
        EXPECT_EQ(first, c.firstClickRow);
        const FRAME_LAYOUT_ROW* regions[kHotClickRowsPerScreen] = {main, help, legend};
        const UINT32 roles[kHotClickRowsPerScreen] = {kHotClickMainFrame, kHotClickNothing, kHotClickLegend};
        for (UINTN i = 0; i < kHotClickRowsPerScreen; i++) {
            // A screen's regions are consecutive rows: 0 to 2 for 100x31, 3 to 5 for 80x24.
            const HOT_CLICK_ROW& row = gHotClickRows[first + i];
            EXPECT_EQ(row.Left, regions[i]->Left) << i;
            EXPECT_EQ(row.Top, regions[i]->Top) << i;
            // Right and Bottom are the last cells inside the region, hence the strict comparison:
            // at most 79 on 80 columns, where a frame's Left + Width may reach 80.
            EXPECT_LT(UINT64(row.Right), c.columns) << i;
            EXPECT_LT(UINT64(row.Bottom), c.rows) << i;
            EXPECT_EQ(row.Role, roles[i]);
        }
    }
    // Another screen size: no region is tried; the end row never is.
    UseScreen(90, 30);
    UINTN first = 99;
    EXPECT_FALSE(GetHotClickRowsOfScreen(&first));
    EXPECT_EQ(gHotClickRows[kHotClickRowCount - 1].Role, kHotClickNone);
}

}  // namespace
