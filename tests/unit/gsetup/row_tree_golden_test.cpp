// A golden frame of a screen of question-like rows, built the way every static screen is: a
// layout table and a property table become an item tree, ShowItemTree creates and binds its
// widgets (a page, a vertical list, rows of a prompt and a value: a text, a button, a greyed
// row and a kind whose class is not built, shown by its text stand-in), the focus goes to the
// second row's button and the screen manager composes the frame into the host framebuffer.
// SETUP_UPDATE_GOLDEN=1 rewrites the frame.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gsetup/widget_factory.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_graphics.h"
#include "tests/unit/support/golden_frame.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "tests/unit/gsetup/item_tree_fixture.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;
constexpr EFI_GUID kBoardFont = {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};

// These are the ids that tie a layout row to its properties. All six rows use kRowId and all six
// prompts kPromptId, so changing one property changes each row alike.
enum : INT32 {
    kPageId = 0x100,
    kListId = 0x101,
    kRowId = 0x110,
    kPromptId = 0x120,
    kTextValueId = 0x121,
    kButtonValueId = 0x122,
};

// The braces zero the whole Value first, so the bytes behind the four copied ones are 0 and not
// stack contents.
PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    PROPERTY_ROW row = {objectId, code, {}};
    std::memcpy(row.Value, &value, sizeof(value));
    return row;
}

// A font property carries the whole 16-byte GUID in Value, where the other properties carry a
// four-byte number.
PROPERTY_ROW Font(UINT32 objectId) {
    PROPERTY_ROW row = {objectId, 309, {}};
    std::memcpy(row.Value, &kBoardFont, sizeof(kBoardFont));
    return row;
}

// The builder calls this for the role of an item from its layout id alone, so the numbering of the
// layout table and this function must change together.
ITEM_ROLE RoleOf(INT32 layoutId) {
    if (layoutId == 1)
        return ITEM_ROLE_PAGE;
    // Multiples of ten from 10 up are rows: 20 gives a question row, while 22 leaves 2 and is its
    // own text. The lower bound keeps 0 out, since 0 % 10 is 0 too; the list, id 2, also ends as
    // own text.
    return layoutId >= 10 && layoutId % 10 == 0 ? ITEM_ROLE_QUESTION_ROW : ITEM_ROLE_OWN_TEXT;
}

class RowTreeGoldenTest : public ItemTreeTest {
protected:
    // The surface is global state that drawing goes through, so it must point at this framebuffer,
    // with matching sizes, before a test shows a tree.
    RowTreeGoldenTest() : gop(kWidth, kHeight) {
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = kWidth;
        surface->ScreenHeight = kHeight;
    }
    ~RowTreeGoldenTest() override {
        // The tree stays null when a test stops before it is built. Otherwise the order matters:
        // the widgets are detached while their nodes still exist, then what the nodes hold is
        // freed, and the array itself goes last.
        if (tree != nullptr) {
            DetachItemWidgets(&tree[0]);
            FreeItemTree(&tree[0]);
            FreeBuffer(tree);
        }
    }
    // Runs the modal loop the given number of times. The flag is raised around these calls alone
    // and put back to 0, so it does not reach code that runs later.
    void Turn(int count) {
        gGuiPumpOnce = 1;
        for (int i = 0; i < count; i++)
            RunGuiModalLoop(GetGuiState());
        gGuiPumpOnce = 0;
    }
    void CheckGolden(const std::string& name) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup", name, kWidth, kHeight, gop.Pixels());
    }

    // Members are destroyed after the destructor's body has run, so the framebuffer still exists
    // while the widgets are detached.
    host::FramebufferGop gop;
    ITEM_NODE* tree = nullptr;
};

TEST_F(RowTreeGoldenTest, ARowScreenFromItsTablesMatchesTheGoldenFrame) {
    // Six rows: a prompt and a value each (layout ids 10k, 10k + 1, 10k + 2).
    const UINT16 prompts[6] = {STR_LOAD_PREVIOUS_VALUES, STR_LOAD_FAIL_SAFE_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS,
                               STR_SAVE_SETUP_VALUES,    STR_EXIT_WITHOUT_SAVING,     STR_SAVE_USER_DEFAULTS};
    // Read by the same index as the prompts: entries 1 and 4 make rows 2 and 5 the button rows,
    // and entry 3 gives row 4 the gauge.
    const INT32 valueKinds[6] = {WIDGET_KIND_STATIC_TEXT, WIDGET_KIND_BUTTON, WIDGET_KIND_STATIC_TEXT,
                                 WIDGET_KIND_DIAL_GAUGE,  WIDGET_KIND_BUTTON, WIDGET_KIND_STATIC_TEXT};
    // The three numbers at the end of an entry are the parent's layout id, the item's own layout
    // id and its property id: the list is item 2 under page 1.
    std::vector<SCREEN_LAYOUT_ROW> layout = {
        {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, 0, 1, kPageId},
        {nullptr, 0, 0, 0, WIDGET_KIND_VERTICAL_LIST, 1, 2, kListId},
    };
    // The handler does nothing, as no button is pressed here. The lambda captures nothing, which
    // is what lets it become a plain function pointer.
    VOID (*press)(ITEM_RECORD*, VOID*) = [](ITEM_RECORD*, VOID*) {};
    for (INT32 i = 0; i < 6; i++) {
        // For i = 1 the row is 20, its prompt 21 and its value 22; the lookups further down rely
        // on these numbers.
        const INT32 id = 10 * (i + 1);
        const BOOLEAN button = valueKinds[i] == WIDGET_KIND_BUTTON;
        layout.push_back({nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, 2, id, kRowId});
        layout.push_back({nullptr, prompts[i], 0, 105, WIDGET_KIND_STATIC_TEXT, id, id + 1, kPromptId});
        // Odd indexes show the disabled text and even ones the enabled text. A button also gets
        // the handler and its own property id, so it is sized and coloured apart from the text
        // values.
        layout.push_back({button ? press : nullptr, static_cast<UINT16>(i % 2 ? STR_DISABLED : STR_ENABLED), 0, 105,
                          valueKinds[i], id, id + 2, button ? kButtonValueId : kTextValueId});
    }
    // The builder is given a pointer and no length, so this zeroed row has to stay the last one.
    layout.push_back({});
    // Properties stand in one run for each object, closed by a row of code 0. The row whose object
    // id is also 0 ends the table, which is passed without a length as well.
    const std::vector<PROPERTY_ROW> properties = {
        Property(kPageId, 301, 0), Property(kPageId, 302, 0), Property(kPageId, 303, kWidth), Property(kPageId, 304, kHeight),
        Property(kPageId, 306, 0xFF10243E), Property(kPageId, 393, 0), Property(kPageId, 394, 0), Property(kPageId, 0, 0),
        Property(kListId, 301, 80), Property(kListId, 302, 90), Property(kListId, 303, 700), Property(kListId, 304, 560),
        Property(kListId, 393, 0), Property(kListId, 394, 0), Property(kListId, 0, 0),
        Property(kRowId, 303, 680), Property(kRowId, 330, 1), Property(kRowId, 322, 0), Property(kRowId, 323, 0),
        Property(kRowId, 336, 0xFF2F6FB0), Property(kRowId, 337, 0xFF24486E), Property(kRowId, 342, 12),
        Property(kRowId, 343, 6), Property(kRowId, 344, 24), Property(kRowId, 345, 4), Property(kRowId, 1000, 0xFF5A7896),
        Property(kRowId, 0, 0),
        Property(kPromptId, 303, 300), Property(kPromptId, 304, 32), Property(kPromptId, 305, 0xFFFFFFFF),
        Font(kPromptId), Property(kPromptId, 310, 18), Property(kPromptId, 393, 0), Property(kPromptId, 394, 0),
        Property(kPromptId, 0, 0),
        Property(kTextValueId, 303, 240), Property(kTextValueId, 304, 32), Property(kTextValueId, 305, 0xFFFFD060),
        Font(kTextValueId), Property(kTextValueId, 310, 18), Property(kTextValueId, 393, 0),
        Property(kTextValueId, 394, 0), Property(kTextValueId, 0, 0),
        Property(kButtonValueId, 303, 200), Property(kButtonValueId, 304, 32), Property(kButtonValueId, 305, 0xFFFFFFFF),
        Font(kButtonValueId), Property(kButtonValueId, 310, 18), Property(kButtonValueId, 0, 0),
        Property(0, 0, 0),
    };
    UINTN count = 0;
    ASSERT_EQ(BuildItemTreeFromLayout(layout.data(), properties.data(), RoleOf, &tree, &count), EFI_SUCCESS);
    // The fifth row's question is greyed out.
    for (UINTN i = 0; i < count; i++)
        if (tree[i].LayoutId >= 50 && tree[i].LayoutId <= 52)
            tree[i].Record->AccessState = ITEM_ACCESS_GREYED;
    // Found by layout id 22, that is 10 * (1 + 1) + 2. The pointer leads into the array that the
    // builder allocated, so it is good until the fixture frees the tree.
    ITEM_NODE* secondButton = nullptr;
    for (UINTN i = 0; i < count; i++)
        if (tree[i].LayoutId == 22)
            secondButton = &tree[i];
    ASSERT_NE(secondButton, nullptr);

    // The greyed state was set on the records before this call, so the widgets are created from
    // items that already have it.
    ShowItemTree(&tree[0], secondButton->Record);
    Turn(3);
    CheckGolden("row_tree");
}

}  // namespace
