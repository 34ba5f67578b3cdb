// The advanced-mode frame over the demo board's setup pages: its tabs, the keys through the
// tabs into a sub-page and back, the help line, golden frames of every tab at 1024 x 768 and
// 1920 x 1080; the setup questions as items; the frame's builders (its table and roles, the
// monitor groups, formatted strings, the row rules, the default favourites).
// SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/defaults_images.h"
#include "core/form_set_entries.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/exit_actions.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/frame_panels.h"
#include "gsetup/setup_pages.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"
#include <functional>
#include <cstdio>
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_screens.h"
#include "platform/host/debug_output.h"
#include "platform/host/hii_host.h"
#include "support/golden_frame.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "support/file_bytes.h"
#include "support/frame_session_fixture.h"
#include "support/setup_session_rig.h"
#include "support/subsystem_reset.h"
#include "system/driver_file_guids.h"
#include "toolkit/draw_node.h"
#include "uefi/hii_ifr.h"
#include "strings/string_ids.h"
#include "gsetup/widget_factory.h"
#include "core/ifr_question.h"
#include "core/condition_state.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/row_container.h"
#include "toolkit/widgets/typed_value.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"

namespace {

using frame_test::FrameSession;

constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanRight = 3, kScanLeft = 4, kScanEsc = 0x17;

std::u16string Text(const VOID* value) { return value ? std::u16string(static_cast<const char16_t*>(value)) : u""; }

// The title of the page the frame shows, and what the help line says.
std::u16string ShownPageTitle() {
    const SETUP_PAGE_RECORD* record = PageRecordOf(gCurrentPageNode);
    if (!record)
        return u"";
    const SETUP_PAGE* page = GetSetupPage(record->PageIndex);
    const PoolPtr<CHAR16> title = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId);
    return title ? std::u16string(title.Get()) : u"";
}
std::u16string HelpLine() {
    CWidget* widget = ItemWidget(FindItemById(gAdvancedFrame, kHelpLineObjectId));
    return widget ? Text(widget->mValue) : u"?";
}
// The prompt of the question row that holds the focus ("" when none does).
std::u16string FocusedPrompt() {
    CDrawNode* focused = nullptr;
    FindFocusTarget(GetGuiState(), 7, &focused);
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling)
        for (CDrawNode* node = focused; node; node = node->GetParent())
            if (node == ItemDrawNode(row)) {
                for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling)
                    if (IsItemRecord(child->Record) && (child->Record->Role == ITEM_ROLE_PROMPT ||
                                                        child->Record->Role == ITEM_ROLE_BACK_BUTTON)) {
                        VOID* value = nullptr;
                        UINT32 size = 0;
                        GetItemValue(child->Record, &value, &size);
                        std::u16string prompt = Text(value);
                        FreeBuffer(value);
                        return prompt;
                    }
            }
    return u"";
}
std::vector<std::u16string> TabTitles() {
    std::vector<std::u16string> titles;
    for (ITEM_NODE* tab = gPageTabBar ? gPageTabBar->FirstChild : nullptr; tab; tab = tab->NextSibling) {
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(tab->Record, &value, &size);
        titles.push_back(Text(value));
        FreeBuffer(value);
    }
    return titles;
}

struct SEEN {
    std::u16string page, focused, help;
};

TEST_F(FrameSession, KeysGoThroughTheTabsIntoASubPageAndBack) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<SEEN> seen;
    std::vector<std::u16string> tabs;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        // A tab switch slides the pages by the clock: each key comes once the slide is over.
        StopPageAnimations();
        seen.push_back({ShownPageTitle(), FocusedPrompt(), HelpLine()});
        if (tabs.empty())
            tabs = TabTitles();
    };
    // Main; Right to Advanced, down to its reference, into USB Configuration, Esc back to
    // Advanced; Right to Boot, Left twice to Main; Right past Exit wraps round to Main.
    const UINT16 keys[] = {0, kScanRight, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanUp,
                           kScanDown};
    for (UINT16 scan : keys)
        rig.Push(scan, scan == 0 ? u'x' : 0);
    rig.Push(0, u'\r');
    rig.Push(0, u'x');
    rig.Push(kScanEsc);
    rig.Push(0, u'x');
    for (UINT16 scan : {kScanRight, kScanLeft, kScanLeft, kScanRight, kScanRight, kScanRight, kScanRight, kScanRight})
        rig.Push(scan);
    rig.Push(0, u'x');
    rig.Push(kScanLeft);
    rig.Push(kScanLeft);
    rig.Push(kScanLeft);
    rig.Push(kScanLeft);
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Main", u"Advanced", u"Boot", u"Security", u"Exit"}));
    const std::vector<SEEN> expected = {
        {u"Main", u"", u""},
        {u"Main", u"", u""},
        {u"Advanced", u"SATA Mode", u"Mode of the onboard SATA controller"},
        {u"Advanced", u"SVM Mode", u"Processor virtualization"},
        {u"Advanced", u"Core Performance Boost", u""},
        {u"Advanced", u"PCIe x16 Link Speed", u""},
        {u"Advanced", u"Onboard LAN", u""},
        {u"Advanced", u"HD Audio Controller", u""},
        {u"Advanced", u"USB Configuration", u"USB controllers and legacy support"},
        {u"Advanced", u"HD Audio Controller", u""},
        {u"Advanced", u"USB Configuration", u"USB controllers and legacy support"},
        {u"USB Configuration", u"Advanced\\USB Configuration", u""},
        {u"USB Configuration", u"Advanced\\USB Configuration", u""},
        // Back on Advanced, the reference that led into the sub-page has the focus again.
        {u"Advanced", u"USB Configuration", u"USB controllers and legacy support"},
    };
    ASSERT_GE(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(seen[i].page, expected[i].page) << i;
        EXPECT_EQ(seen[i].focused, expected[i].focused) << i;
        EXPECT_EQ(seen[i].help, expected[i].help) << i;
    }
    const std::vector<std::u16string> pages = {u"Advanced", u"Boot", u"Advanced", u"Main", u"Advanced",
                                               u"Boot",     u"Security", u"Exit", u"Main"};
    ASSERT_GE(seen.size(), expected.size() + pages.size());
    for (size_t i = 0; i < pages.size(); i++)
        EXPECT_EQ(seen[expected.size() + i].page, pages[i]) << i;
}

// Esc on a top-level page asks "Exit Without Saving" once, whether the focus is on the tab
// (Main has no questions) or on a row, and leaves nothing: Esc on the dialog returns to the
// page. Below the top level Esc goes to the parent page without asking. Ok then leaves.
TEST_F(FrameSession, EscOnATopPageAsksOnceAndBelowItGoesToTheParent) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct SEEN_ESC {
        std::u16string page;
        bool asking;
        CONFIRM_ACTION code;
        size_t openings;  // confirm dialogs opened so far
    };
    std::vector<SEEN_ESC> seen;
    host::ClearDebugLog();
    auto openings = [] {
        const std::string& log = host::CapturedDebugLog();
        size_t count = 0;
        for (size_t at = log.find("setup confirm dialog: "); at != std::string::npos;
             at = log.find("setup confirm dialog: ", at + 1))
            count++;
        return count;
    };
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        const bool asking = gConfirmDialog && gCurrentScreen == gConfirmDialog;
        seen.push_back({ShownPageTitle(), asking, asking ? GetConfirmDialogAction() : 0, openings()});
        EXPECT_EQ(gSetupQuitRequested, 0) << "nothing leaves before the last Ok";
    };
    rig.Push(0, u'x');
    rig.Push(kScanEsc);  // on Main, the tab focused
    rig.Push(kScanEsc);  // on the dialog: back to the page
    rig.Push(kScanRight);
    rig.Push(kScanEsc);  // on Advanced, its first row focused
    rig.Push(kScanEsc);
    for (int i = 0; i < 6; i++)
        rig.Push(kScanDown);
    rig.Push(0, u'\r');  // into USB Configuration
    rig.Push(0, u'x');
    rig.Push(kScanEsc);  // back to Advanced
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    // What each key found, from the key after the first Esc on.
    const SEEN_ESC expected[] = {
        {u"Main", true, CONFIRM_EXIT_WITHOUT_SAVING, 1},      // Esc on Main
        {u"Main", false, 0, 1},                               // Esc on the dialog
        {u"Advanced", false, 0, 1},                           // Right
        {u"Advanced", true, CONFIRM_EXIT_WITHOUT_SAVING, 2},  // Esc on Advanced
        {u"Advanced", false, 0, 2},
    };
    ASSERT_EQ(seen.size(), 18u);
    for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i + 2].page, expected[i].page);
        EXPECT_EQ(seen[i + 2].asking, expected[i].asking);
        EXPECT_EQ(seen[i + 2].code, expected[i].code);
        EXPECT_EQ(seen[i + 2].openings, expected[i].openings);
    }
    EXPECT_EQ(seen[14].page, u"USB Configuration");
    EXPECT_EQ(seen[15].page, u"Advanced") << "Esc on the sub-page goes to its parent";
    EXPECT_FALSE(seen[15].asking);
    EXPECT_EQ(seen[15].openings, 2u);
    EXPECT_TRUE(seen[17].asking);
    EXPECT_EQ(seen[17].openings, 3u);
    EXPECT_EQ(gSetupQuitRequested, 1) << "Ok of Exit Without Saving leaves";
    EXPECT_EQ(gResetRequired, 0);
}

// The value text the row's value widget shows (through the item's value) on the shown page.
std::u16string RowValue(int rowIndex) {
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    ITEM_NODE* row = list ? list->FirstChild : nullptr;
    for (int i = 0; row && i < rowIndex; i++)
        row = row->NextSibling;
    ITEM_NODE* value = nullptr;
    for (ITEM_NODE* child = row ? row->FirstChild : nullptr; child; child = child->NextSibling)
        if (IsItemRecord(child->Record) && child->Record->Role == ITEM_ROLE_VALUE)
            value = child;
    if (!value)
        return u"";
    VOID* bytes = nullptr;
    UINT32 size = 0;
    GetItemValue(value->Record, &bytes, &size);
    std::u16string text;
    if (bytes && value->ValueType == 107 && size)
        text = *static_cast<UINT8*>(bytes) ? u"on" : u"off";
    else if (bytes && size && IsNumericValueType(value->ValueType))
        text = Text(ValueToText(bytes, value->ValueType, 0, size).Get());
    else if (bytes && size)
        text = u"?";
    FreeBuffer(bytes);
    return text;
}

// A store that holds nothing yet (the password record "VXAKVLSetup", whose byte 80 is the
// Boot page's "Quiet Boot", before the road's first boot writes it) shows its default.
TEST_F(FrameSession, AQuestionOfAStoreNotWrittenYetShowsItsDefault) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::u16string quietBoot = u"<not read>", page;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (reads++ == 2) {
            quietBoot = RowValue(4);
            page = ShownPageTitle();
        }
    };
    rig.Push(kScanRight);
    rig.Push(kScanRight);
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(page, u"Boot");
    EXPECT_EQ(quietBoot, u"on");
}

// A number out of the question's range (Boot Timeout takes 0 to 65535): Enter shows the
// message box "Invalid Input Range", whose Ok shows the page again with the focus on the
// box's row, and nothing is written.
TEST_F(FrameSession, ANumberOutOfRangeShowsTheRangeErrorAndKeepsTheFocus) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct READ {
        UINT8 dialogOpen;
        std::u16string focused;
        UINT16 timeout;  // the question's cached value
    };
    std::vector<READ> reads;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        UINT16 timeout = 0xEEEE;
        (void)ReadCachedValue(kVariableIndexPostTimeout, 0, 2, &timeout, FALSE);
        reads.push_back({gDialogOpen, FocusedPrompt(), timeout});
    };
    rig.Push(kScanRight);
    rig.Push(kScanRight);
    rig.Push(0, u'\b');  // the box's "5" goes
    for (CHAR16 digit : std::u16string(u"99999"))
        rig.Push(0, digit);
    rig.Push(0, u'\r');
    rig.Push(0, u'\r');  // the message box's Ok
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(reads.size(), 13u);
    EXPECT_EQ(reads[2].focused, u"Boot Timeout");
    EXPECT_EQ(reads[8].dialogOpen, 0);
    EXPECT_EQ(reads[9].dialogOpen, 1) << "the range error is up";
    EXPECT_EQ(reads[10].dialogOpen, 0);
    EXPECT_EQ(reads[10].focused, u"Boot Timeout") << "the focus is back on the box's row";
    EXPECT_EQ(reads[10].timeout, reads[2].timeout);
}

// Boot Timeout takes 0 to 65535 (65535 waits for a key): the top of the range is typed in,
// written and shown as the unsigned number it is, with no range error.
TEST_F(FrameSession, BootTimeoutTakesItsWholeRange) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct READ {
        UINT8 dialogOpen;
        UINT16 timeout;
        std::u16string shown;
    };
    std::vector<READ> reads;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        UINT16 timeout = 0xEEEE;
        (void)ReadCachedValue(kVariableIndexPostTimeout, 0, 2, &timeout, FALSE);
        reads.push_back({gDialogOpen, timeout, RowValue(0)});
    };
    rig.Push(kScanRight);
    rig.Push(kScanRight);
    rig.Push(0, u'\b');  // the box's "5" goes
    for (CHAR16 digit : std::u16string(u"65535"))
        rig.Push(0, digit);
    rig.Push(0, u'\r');
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_GE(reads.size(), 10u);
    EXPECT_EQ(reads[9].dialogOpen, 0) << "no range error";
    EXPECT_EQ(reads[9].timeout, 65535);
    EXPECT_EQ(reads[9].shown, u"65535");
}

// The frame with each tab's page, as the session draws it once Right has reached the tab
// (the focus on the page's first question, or on the tab where the page has none).
void CheckEveryTab(UINT32 width, UINT32 height) {
    SetupSessionRig rig({{width, height}}, /*leaveEverySession=*/false);
    std::vector<std::pair<std::u16string, std::vector<uint32_t>>> frames;
    // Before each tab's second idle key its slide is ended; before the third the frame is kept.
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        const int step = reads++ % 3;
        if (step == 1)
            StopPageAnimations();
        else if (step == 2)
            frames.push_back({ShownPageTitle(), rig.display->Pixels()});
    };
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            rig.Push(kScanRight);
        else
            rig.Push(0, u'x');
        rig.Push(0, u'x');
        rig.Push(0, u'x');
    }
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    const char* names[] = {"main", "advanced", "boot", "security", "exit"};
    const std::u16string titles[] = {u"Main", u"Advanced", u"Boot", u"Security", u"Exit"};
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].first, titles[i]);
        FrameSession::CheckGolden(width, height, frames[i].second,
                    "advanced_frame_" + std::string(names[i]) + "_" + std::to_string(width) + "x" + std::to_string(height));
    }
}

TEST_F(FrameSession, EveryTabAt1024x768MatchesItsGoldenFrame) { CheckEveryTab(1024, 768); }

// At 1920 x 1080, where no 1024-wide mode exists, the design is scaled.
TEST_F(FrameSession, EveryTabAt1920x1080MatchesItsGoldenFrame) { CheckEveryTab(1920, 1080); }

// The Exit tab's rows are its actions: each is its prompt's button alone, one line high like
// a question row, so that the five stand one under the other without a gap.
TEST_F(FrameSession, TheExitTabsActionRowsAreOneLineEach) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct ROW {
        size_t items;
        INT32 height, promptHeight;
        UINT16 type;
    };
    std::vector<ROW> rows;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (reads++ != 5)
            return;
        ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
        for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling) {
            size_t items = 0;
            for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling)
                items++;
            CDrawNode* drawn = ItemDrawNode(row);
            CDrawNode* prompt = row->FirstChild ? ItemDrawNode(row->FirstChild) : nullptr;
            const auto* control = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
            rows.push_back({items, drawn ? drawn->GetHeight() : -1, prompt ? prompt->GetHeight() : -1,
                            control ? control->ControlType : UINT16(0)});
        }
    };
    rig.Push(0, u'x');
    for (int i = 0; i < 4; i++)
        rig.Push(kScanRight);
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].type, kControlAction) << i;
        EXPECT_EQ(rows[i].items, 1u) << i << ": the prompt's button alone";
        EXPECT_GT(rows[i].promptHeight, 0) << i;
        EXPECT_LT(rows[i].height, 2 * rows[i].promptHeight) << i << ": one line";
    }
}

// A row's focus bar: lit, and the colour it is lit with (0 when dark), by the prompt the row
// shows, for the rows of the page shown.
struct ROW_BAR {
    std::u16string prompt;
    UINT8 focused;
    UINT32 colour;
};
std::vector<ROW_BAR> RowBars() {
    std::vector<ROW_BAR> bars;
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling) {
        auto* widget = dynamic_cast<CRowContainer*>(ItemWidget(row));
        if (widget == nullptr || widget->mHighlightBar == nullptr)
            continue;
        std::u16string prompt;
        for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling)
            if (IsItemRecord(child->Record) && child->Record->Role == ITEM_ROLE_PROMPT) {
                VOID* value = nullptr;
                UINT32 size = 0;
                GetItemValue(child->Record, &value, &size);
                prompt = Text(value);
                FreeBuffer(value);
            }
        bars.push_back({prompt, widget->mRowFocused, widget->mHighlightBar->GetBackgroundColor()});
    }
    return bars;
}

// A drop-down opened by Enter: its row keeps the focus bar while the list is open, and only
// its row is lit.
TEST_F(FrameSession, TheRowOfAnOpenDropDownKeepsItsFocusBar) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<std::vector<ROW_BAR>> seen;
    std::vector<UINT8> settled;
    std::vector<std::function<void()>>* script = nullptr;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        seen.push_back(RowBars());
        settled.push_back(gGuiSettled);
        if (script && seen.size() - 1 < script->size() && (*script)[seen.size() - 1])
            (*script)[seen.size() - 1]();
    };
    // Main; Right to Advanced (SATA Mode focused); Enter opens its list; Esc closes it.
    rig.Push(0, u'x');
    rig.Push(kScanRight);
    rig.Push(0, u'x');
    rig.Push(0, u'\r');
    rig.Push(0, u'x');
    rig.Push(kScanEsc);
    rig.Push(0, u'x');
    // By the pointer: a click on SVM Mode's row moves the bar there; a click on SATA Mode's
    // box opens its list; the pointer over the list's second option.
    CDropDown* sata = nullptr;
    const auto centre = [](CDrawNode* node, INT32* x, INT32* y) {
        *x = node->GetAbsoluteX() + node->GetWidth() / 2;
        *y = node->GetAbsoluteY() + node->GetHeight() / 2;
    };
    std::vector<std::function<void()>> steps(20);
    script = &steps;
    steps[7] = [&] {
        sata = nullptr;
        std::function<void(ITEM_NODE*)> find = [&](ITEM_NODE* node) {
            for (; node; node = node->NextSibling) {
                if (auto* dropDown = dynamic_cast<CDropDown*>(ItemWidget(node)); dropDown && !sata)
                    sata = dropDown;
                find(node->FirstChild);
            }
        };
        find(FindControlListNode(gCurrentPageNode));
        ASSERT_NE(sata, nullptr);
        centre(sata->GetNode(), &rig.mouse.x, &rig.mouse.y);
        rig.mouse.y += 40;  // the row below: SVM Mode
    };
    steps[8] = [&] { rig.mouse.button = kMouseButtonLeft; };
    steps[9] = [&] { rig.mouse.button = kMouseButtonNone; };
    steps[10] = [&] { centre(sata->GetNode(), &rig.mouse.x, &rig.mouse.y); };
    steps[11] = [&] { rig.mouse.button = kMouseButtonLeft; };
    steps[12] = [&] { rig.mouse.button = kMouseButtonNone; };
    steps[13] = [&] {
        ASSERT_TRUE(sata->mOpen);
        CDrawNode* second = sata->mList->mItemCount > 1 ? sata->mList->mItems[1]->GetNode() : nullptr;
        ASSERT_NE(second, nullptr);
        centre(second, &rig.mouse.x, &rig.mouse.y);
    };
    for (int i = 7; i < 15; i++)
        rig.Push(0, u'x');
    rig.Push(kScanEsc);
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_GE(seen.size(), 7u);
    // Each read sees what the keys before it did: the list opens with Enter (read 4) and is
    // closed again by Esc (read 6).
    for (size_t at : {size_t(3), size_t(4), size_t(5), size_t(6)}) {
        SCOPED_TRACE(at);
        ASSERT_FALSE(seen[at].empty());
        EXPECT_EQ(settled[at], at == 4 || at == 5 ? 0 : 1) << "the list open";
        for (const ROW_BAR& bar : seen[at]) {
            const bool sata = bar.prompt == u"SATA Mode";
            EXPECT_EQ(bar.focused, sata ? 1 : 0) << std::string(bar.prompt.begin(), bar.prompt.end());
            EXPECT_EQ(bar.colour != 0, sata) << std::string(bar.prompt.begin(), bar.prompt.end());
        }
    }
    ASSERT_GE(seen.size(), 17u);
    for (size_t at : {size_t(10), size_t(13), size_t(14), size_t(15), size_t(16)}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(settled[at], at >= 13 && at <= 15 ? 0 : 1) << "the list open";
        for (const ROW_BAR& bar : seen[at]) {
            const bool lit = bar.prompt == (at == 10 ? u"SVM Mode" : u"SATA Mode");
            EXPECT_EQ(bar.focused, lit ? 1 : 0) << std::string(bar.prompt.begin(), bar.prompt.end());
            EXPECT_EQ(bar.colour != 0, lit) << std::string(bar.prompt.begin(), bar.prompt.end());
        }
    }
}

// An on/off switch with the focus, before and after Enter flips it: the mark moves to the
// side now set, in the focused look (cyan outline and labels).
TEST_F(FrameSession, AFocusedSwitchShowsTheSideSetBeforeAndAfterEnter) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<std::pair<std::u16string, std::vector<uint32_t>>> frames;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        const int read = reads++;
        if (read == 4 || read == 6)
            frames.push_back({FocusedPrompt(), rig.display->Pixels()});
    };
    // Main; Right to Advanced; Down to SVM Mode (on); Enter turns it off.
    const UINT16 keys[] = {0, kScanRight, 0, kScanDown, 0, 0, 0};
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); i++)
        rig.Push(keys[i], keys[i] != 0 ? 0 : (i == 5 ? u'\r' : u'x'));
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ(frames.size(), 2u);
    const char* names[] = {"advanced_frame_switch_on_focused_1024x768", "advanced_frame_switch_off_focused_1024x768"};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(frames[i].first, u"SVM Mode");
        FrameSession::CheckGolden(1024, 768, frames[i].second, names[i]);
    }
}

// The tab bar over OVMF's form sets (tests/fixtures/formsets) besides the board's: every
// tab's title stays inside its own 120-pixel tab, on one line ("Secure Boot Configuration"
// drawn smaller and ended with an ellipsis, never broken into two lines the tab cuts or run
// into the next tab), on the first frame and with that tab focused.
// OVMF's form sets of one form each (tests/fixtures/formsets), each under a driver handle of
// its own, as its drivers install them.
void InstallOvmfFormSets(host::HostHii* hii, const std::function<EFI_HANDLE()>& newDriverHandle) {
    std::ifstream manifest("tests/fixtures/formsets/manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#' || line.find("forms=1") == std::string::npos)
            continue;
        std::vector<uint8_t> list = file_test::ReadFile("tests/fixtures/formsets/" + line.substr(0, line.find(' ')));
        EFI_HII_HANDLE handle = nullptr;
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  newDriverHandle(), &handle),
                  EFI_SUCCESS);
    }
}

TEST_F(FrameSession, TabsOverOvmfsFormSetsKeepEveryTitleInsideItsTab) {
    InstallOvmfFormSets(hii.get(), [this] { return NewDriverHandle(); });
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<std::vector<uint32_t>> frames;
    std::vector<std::u16string> tabs, shown;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (tabs.empty())
            tabs = TabTitles();
        if (reads++ % 2 == 1) {
            frames.push_back(rig.display->Pixels());
            shown.push_back(ShownPageTitle());
        }
    };
    // Main's frame, then Right to the sixth tab; each frame once its slide has ended.
    for (int i = 0; i < 6; i++) {
        rig.Push(i == 0 ? 0 : kScanRight, i == 0 ? u'x' : 0);
        rig.Push(0, u'x');
    }
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    // The board's pages (bound from its build-time image) are the first tabs and the frame
    // opens on Main; OVMF's form sets follow.
    ASSERT_GE(tabs.size(), 7u);
    EXPECT_EQ(std::vector<std::u16string>(tabs.begin(), tabs.begin() + 5),
              (std::vector<std::u16string>{u"Main", u"Advanced", u"Boot", u"Security", u"Exit"}));
    EXPECT_EQ(tabs[5], u"Secure Boot Configuration");
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(shown[0], u"Main");
    EXPECT_EQ(shown[5], u"Secure Boot Configuration");
    EXPECT_EQ(gDynamicPageCount, 6u) << "OVMF's form sets are parsed, the board's is not";
    // The bar starts at x 44 of the page area (y 81) and is 29 high; the text is white or
    // cyan over the dark frame: the last column of every tab shows none of it.
    for (size_t f : {size_t(0), size_t(5)}) {
        for (UINT32 tab = 0; tab < 6; tab++) {
            const UINT32 x = 44 + 120 * (tab + 1) - 1;
            int brightest = 0;
            for (UINT32 y = 81; y < 110; y++)
                for (UINT32 shift = 0; shift < 24; shift += 8)
                    brightest = std::max(brightest, int(frames[f][y * 1024 + x] >> shift & 0xFF));
            EXPECT_LT(brightest, 0x60) << "frame " << f << ": tab " << tab << "'s text reaches its last column";
        }
    }
    // What a person sees: the bar to its end with the Secure Boot tab focused.
    std::vector<uint32_t> bar;
    for (UINT32 y = 78; y < 113; y++)
        for (UINT32 x = 0; x < 840; x++)
            bar.push_back(frames[5][y * 1024 + x]);
    FrameSession::CheckGolden(840, 35, bar, "advanced_frame_ovmf_tab_bar_1024x768");
}

// Over OVMF's form sets the tabs are wider together than the 749-pixel bar: Right to the last
// tab scrolls each tab that would end past the bar into it, Right once more wraps round to the
// first and scrolls the bar back to its start, Left from there wraps to the last and scrolls
// to the end again, Left back to the first scrolls them back; the tab of the page shown is the
// one marked while its page's first question holds the focus.
TEST_F(FrameSession, TheTabBarScrollsTheCurrentTabIntoViewBothWays) {
    InstallOvmfFormSets(hii.get(), [this] { return NewDriverHandle(); });
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct SHOWN {
        std::u16string page, marked;
        INT32 left, right;
        int markedCount;
        std::vector<uint32_t> bar;
    };
    std::vector<SHOWN> shown;
    std::vector<std::u16string> tabs;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (tabs.empty())
            tabs = TabTitles();
        // Per move: the move's key; a filler after which the clock has run past the scroll;
        // a filler in whose turn the scroll ends; a filler that looks at the frame drawn
        // since.
        const int phase = reads++ % 4;
        if (phase == 1)
            firmware.AdvanceClock(1000 * 1000);
        if (phase != 3)
            return;
        SHOWN now{ShownPageTitle(), u"", 0, 0, 0, {}};
        std::vector<std::u16string> titles = TabTitles();
        size_t i = 0;
        for (ITEM_NODE* tab = gPageTabBar ? gPageTabBar->FirstChild : nullptr; tab; tab = tab->NextSibling, i++) {
            CDrawNode* node = ItemDrawNode(tab);
            if (node == nullptr || !node->GetHighlighted())
                continue;
            now.markedCount++;
            now.marked = titles[i];
            now.left = node->GetAbsoluteX();
            now.right = now.left + node->GetWidth();
        }
        for (UINT32 y = 78; y < 113; y++)
            for (UINT32 x = 0; x < 840; x++)
                now.bar.push_back(rig.display->Pixels()[y * 1024 + x]);
        shown.push_back(now);
    };
    // Main's frame; Right to the last tab and once more round to the first; Left round to the
    // last and on to the first. Each bar once the scroll has ended.
    constexpr int kTabs = 11;
    constexpr int kMoves = 2 * kTabs;
    for (int i = 0; i <= kMoves; i++) {
        rig.Push(i == 0 ? 0 : i <= kTabs ? kScanRight : kScanLeft, i == 0 ? u'x' : 0);
        for (int filler = 0; filler < 3; filler++)
            rig.Push(0, u'x');
    }
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ(tabs.size(), size_t(kTabs)) << "the form sets should need more room than the bar has";
    ASSERT_GE(shown.size(), size_t(kMoves + 1));
    shown.resize(kMoves + 1);  // the leave keys read once more
    // The bar's box: x 44 to 793 of the screen.
    for (size_t k = 0; k < shown.size(); k++) {
        SCOPED_TRACE(k);
        const SHOWN& s = shown[k];
        EXPECT_EQ(s.markedCount, 1);
        EXPECT_EQ(s.marked, s.page);
        EXPECT_GE(s.left, 44);
        EXPECT_LE(s.right, 44 + 749);
    }
    const size_t last = kTabs - 1, wrappedRight = kTabs, wrappedLeft = kTabs + 1;
    EXPECT_EQ(shown[last].marked, tabs.back());
    EXPECT_EQ(shown[wrappedRight].marked, tabs.front());
    EXPECT_EQ(shown[wrappedRight].left, 44) << "scrolled back to the start";
    EXPECT_EQ(shown[wrappedLeft].marked, tabs.back());
    EXPECT_TRUE(shown[wrappedLeft].bar == shown[last].bar) << "scrolled to the end again";
    EXPECT_EQ(shown[kMoves].marked, tabs.front());
    EXPECT_EQ(shown[kMoves].left, 44);
    // What a person sees: the bar scrolled to its last tab, marked.
    FrameSession::CheckGolden(840, 35, shown[last].bar, "advanced_frame_ovmf_tab_bar_last_1024x768");
}

}  // namespace

namespace {

// Setup questions as items, on the board's form set as the session takes it in.
class QuestionItems : public FrameSession {
protected:
    void SetUp() override {
        FrameSession::SetUp();
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    }
    // The page of the board's form set with that title, and its control at a position.
    SETUP_PAGE* Page(const std::u16string& title) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            if (page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
                continue;
            const PoolPtr<CHAR16> text =
                GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId);
            const bool match = text && title == text.Get();
            if (match)
                return page;
        }
        ADD_FAILURE() << "no page";
        return nullptr;
    }
    SETUP_CONTROL* Control(const std::u16string& title, UINT32 position) { return GetPageControl(Page(title), position); }
    static UINT8 Cached(const SETUP_CONTROL* control) {
        UINT8 byte = 0xEE;
        EXPECT_EQ(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), 1, &byte, FALSE), EFI_SUCCESS);
        return byte;
    }
    static void Store(const SETUP_CONTROL* control, UINT8 byte) {
        ASSERT_EQ(StoreCachedValue(control->VariableIndex, GetControlStorageOffset(control), 1, &byte), EFI_SUCCESS);
    }
    // The index a one-of's value item shows; -1 for none.
    static INT64 ShownIndex(SETUP_CONTROL* control) {
        ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, control, 0, nullptr, 0, 0, 0, nullptr};
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(&record, &value, &size);
        FreeOneOfOptionList(record.OptionList);
        const INT64 index = value && size == 8 ? INT64(*static_cast<UINT64*>(value)) : -1;
        FreeBuffer(value);
        return index;
    }
};

TEST_F(QuestionItems, AOneOfValueThatIsNoOptionIsRepairedToTheDefaultElseTheSmallest) {
    SETUP_CONTROL* sata = Control(u"Advanced", 1);  // IDE 0, AHCI 1 (default), RAID 2
    ASSERT_EQ(sata->ControlType, kControlOneOf);
    Store(sata, 1);
    EXPECT_EQ(ShownIndex(sata), 1);
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(sata), 1);  // the default, written into the cache
    EXPECT_EQ(Cached(sata), 1);
    // Without a default the smallest option is written and shown.
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(sata), reinterpret_cast<UINT8*>(sata) + sizeof(SETUP_CONTROL));
    auto* noDefault = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    noDefault->DefaultWidth = 0;
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(noDefault), 0);
    EXPECT_EQ(Cached(sata), 0);
    // The boot order's question shows index 0 and writes nothing.
    noDefault->VariableIndex = kVariableIndexBootOrder;
    EXPECT_NE(ShownIndex(noDefault), 1);
}

TEST_F(QuestionItems, AOneOfWithoutOptionsChoosesNothingAndWritesNothing) {
    SETUP_CONTROL* sata = Control(u"Advanced", 1);
    // The same question over an opcode with no options in its scope.
    std::vector<UINT8> ifr(reinterpret_cast<const UINT8*>(sata->Opcode),
                           reinterpret_cast<const UINT8*>(sata->Opcode) + IfrLength(reinterpret_cast<VOID*>(sata->Opcode)));
    ifr.insert(ifr.end(), {EFI_IFR_END_OP, 2});
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(sata), reinterpret_cast<UINT8*>(sata) + sizeof(SETUP_CONTROL));
    auto* empty = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    empty->Opcode = reinterpret_cast<UINT64>(ifr.data());
    empty->ConditionScope = 0;
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(empty), -1);
    EXPECT_EQ(Cached(sata), 5);
}

TEST_F(QuestionItems, NumericFlagsGiveTheValueTypeOptionTypeAndDisplayMode) {
    SETUP_CONTROL* timeout = Control(u"Boot", 0);  // a 2-byte NUMERIC
    ASSERT_EQ(timeout->ControlType, kControlNumeric);
    auto* opcode = reinterpret_cast<UINT8*>(timeout->Opcode);
    struct Case {
        UINT8 flags;
        INT32 valueType, optionType;
        UINT8 mode;
    } cases[] = {{0x21, 102, 209, 32}, {0x01, 111, 205, 0}, {0x11, 102, 209, 16}};
    const UINT8 kept = opcode[13];
    for (const Case& c : cases) {
        opcode[13] = c.flags;
        ITEM_NODE node = {};
        ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, timeout, 0, nullptr, 0, 0, 0, nullptr};
        node.Record = &record;
        SetQuestionValueNode(&node, timeout);
        EXPECT_EQ(node.ValueType, c.valueType) << int(c.flags);
        EXPECT_EQ(node.OptionType, c.optionType) << int(c.flags);
        EXPECT_EQ(node.WidgetKind, WIDGET_KIND_EDIT_BOX);
        auto* range = static_cast<UINT8*>(BuildItemOptionData(&node));
        ASSERT_NE(range, nullptr);
        // The 2-byte layout: type, minimum at 4, maximum at 6, step at 8, the mode at 9.
        EXPECT_EQ(*reinterpret_cast<UINT32*>(range), UINT32(c.optionType));
        EXPECT_EQ(range[6] | range[7] << 8, 65535);
        EXPECT_EQ(range[8], 1);
        EXPECT_EQ(range[9], c.mode) << int(c.flags);
        FreeBuffer(range);
    }
    opcode[13] = kept;
}

TEST_F(QuestionItems, AccessStatesFollowTheConditionsAndTheReadOnlyFlag) {
    SETUP_CONTROL* svm = Control(u"Advanced", 2);
    ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, svm, 0, nullptr, 0, 0, 0, nullptr};
    UINT8 state = 7;
    GetItemAccessState(&state, &record);
    EXPECT_EQ(state, ITEM_ACCESS_NORMAL);
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(svm), reinterpret_cast<UINT8*>(svm) + sizeof(SETUP_CONTROL));
    auto* readOnly = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    readOnly->Flags |= kControlReadOnly;
    record.Payload = readOnly;
    GetItemAccessState(&state, &record);
    EXPECT_EQ(state, ITEM_ACCESS_GREYED);  // a read-only question without conditions
    // A page record has no condition to evaluate: the state stays as the caller set it.
    ITEM_RECORD page = {ITEM_CLASS_CONTROL, ITEM_ROLE_PAGE, nullptr, Page(u"Advanced"), 0, nullptr, 0, 0, 0, nullptr};
    state = 7;
    GetItemAccessState(&state, &page);
    EXPECT_EQ(state, 7);
}

TEST_F(QuestionItems, GuiItemsShowWhatTheirRoleSays) {
    ITEM_GUI_PAYLOAD payload = {STR_ENTER_SETUP, 0x2A, nullptr};
    auto value = [&](ITEM_ROLE role, const VOID* what = nullptr) {
        ITEM_RECORD record = {ITEM_CLASS_GUI, role, nullptr, what ? const_cast<VOID*>(what) : &payload, 0,
                              nullptr, 0, 0, 0, nullptr};
        VOID* bytes = nullptr;
        UINT32 size = 0;
        GetItemValue(&record, &bytes, &size);
        std::vector<UINT8> out(static_cast<UINT8*>(bytes), static_cast<UINT8*>(bytes) + size);
        FreeBuffer(bytes);
        return out;
    };
    auto text = [](const std::u16string& s) {
        std::vector<UINT8> out(reinterpret_cast<const UINT8*>(s.c_str()),
                               reinterpret_cast<const UINT8*>(s.c_str()) + 2 * (s.size() + 1));
        return out;
    };
    EXPECT_EQ(value(0x10013), text(u"Enter Setup"));
    EXPECT_EQ(value(0x12345), text(u"Enter Setup"));  // any other role: its own string
    EXPECT_EQ(value(0x10017), std::vector<UINT8>{});
    EXPECT_EQ(value(0x1001E), text(u""));
    EXPECT_EQ(value(0x10080), text(u"Setup"));
    EXPECT_EQ(value(0x10081), text(u"Boot "));
    EXPECT_EQ(value(0x10082), text(u"Boot Order"));
    EXPECT_EQ(value(0x10083), text(u"BBS Priorities"));
    const UINT8 firstByte = 9;
    EXPECT_EQ(value(0x41003, &firstByte), std::vector<UINT8>{9});
    // A back button shows its page's path of titles (below the tab root, when there is one,
    // and never of page 1, the board's first page, Main); a tab its page's title.
    PARENT_PAGE_LINK back = {};
    back.PageIndex = Page(u"USB Configuration")->PageIndex;
    ASSERT_EQ(Page(u"Main")->PageIndex, 1);
    EXPECT_EQ(value(0x10018, &back), text(u"Advanced\\USB Configuration"));
    gTabRootPageIndex = Page(u"Advanced")->PageIndex;
    EXPECT_EQ(value(0x10018, &back), text(u"USB Configuration"));
    gTabRootPageIndex = Page(u"Main")->PageIndex;
    EXPECT_EQ(value(0x10018, &back), text(u"Advanced\\USB Configuration"));
    PAGE_TAB_LINK tab = {};
    tab.PageIndex = Page(u"Boot")->PageIndex;
    EXPECT_EQ(value(0x10004, &tab), text(u"Boot"));
}

// The date, time and network address fields (option type 111) get a 16-bit range record:
// the year over the range the clock is set within (1998 to 2097, the clamp's), the day to
// the length of the edited record's month, the first field of the address, gateway and DNS
// server to 223.
TEST_F(QuestionItems, DateTimeAndAddressFieldsGetTheirRanges) {
    EFI_TIME leap = {2024, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    EFI_TIME plain = {2023, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        ITEM_ROLE role;
        EFI_TIME* record;
        int minimum, maximum;  // -1: no record
    } const cases[] = {
        {0x10020, nullptr, 1998, 2097}, {0x10021, nullptr, 1, 12}, {0x10022, &leap, 1, 29},
        {0x10022, &plain, 1, 28},       {0x10022, nullptr, 1, 31}, {0x10023, nullptr, 0, 23},
        {0x10024, nullptr, 0, 59},      {0x10025, nullptr, 0, 59}, {0x1003B, nullptr, 0, 223},
        {0x1003C, nullptr, 0, 255},     {0x1003F, nullptr, 0, 255}, {0x10043, nullptr, 0, 223},
        {0x10047, nullptr, 0, 223},     {0x1004A, nullptr, 0, 255}, {0x10026, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.role);
        ITEM_GUI_PAYLOAD payload = {0, 0, nullptr};
        ITEM_RECORD record = {ITEM_CLASS_GUI, c.role, nullptr, &payload, 0, nullptr, 0, 0, 0, nullptr};
        ITEM_NODE node = {};
        node.Record = &record;
        node.OptionType = 111;
        gDateTimeFieldRecord = c.record;
        auto* range = static_cast<UINT8*>(BuildItemOptionData(&node));
        gDateTimeFieldRecord = nullptr;
        if (c.minimum < 0) {
            EXPECT_EQ(range, nullptr);
            continue;
        }
        ASSERT_NE(range, nullptr);
        UINT32 type = 0;
        INT16 minimum = 0, maximum = 0, step = 0;
        std::memcpy(&type, range, 4);
        std::memcpy(&minimum, range + 4, 2);
        std::memcpy(&maximum, range + 6, 2);
        std::memcpy(&step, range + 8, 1);
        EXPECT_EQ(type, 205u);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(step, 1);
        FreeBuffer(range);
    }
}

TEST_F(QuestionItems, ABootOrderOfMoreThan255OptionsKeepsEveryOption) {
    std::vector<UINT8> order(2 * 300);
    for (UINTN i = 0; i < 300; i++)
        order[2 * i] = UINT8(i), order[2 * i + 1] = UINT8(i >> 8);
    FreePoolAndClear(&gVariableCache[kVariableIndexBootOrder].Buffer);
    gVariableCache[kVariableIndexBootOrder] = {static_cast<UINT8*>(AllocateCopyBuffer(order.size(), order.data())),
                                               order.size()};
    ITEM_RECORD record = {ITEM_CLASS_GUI, ITEM_ROLE_BOOT_ORDER_LIST, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr};
    VOID* bytes = nullptr;
    UINT32 size = 0;
    GetItemValue(&record, &bytes, &size);
    ASSERT_NE(bytes, nullptr);
    auto* list = static_cast<OPTION_LIST_RECORD*>(bytes);
    EXPECT_EQ(list->Count, 255);  // the record's byte
    EXPECT_EQ(size, 600u);        // and the whole order behind it
    EXPECT_EQ(std::memcmp(list->Entries, order.data(), order.size()), 0);
    FreeBuffer(list->Entries);
    FreeBuffer(list);
}

TEST_F(QuestionItems, ATitlePathStopsOnAParentCycle) {
    SETUP_PAGE* advanced = Page(u"Advanced");
    SETUP_PAGE* usb = Page(u"USB Configuration");
    const UINT16 kept = advanced->ParentPageIndex;
    advanced->ParentPageIndex = usb->PageIndex;  // Advanced <-> USB Configuration
    CHAR16* path = BuildPageTitlePath(usb->PageIndex);
    ASSERT_NE(path, nullptr);
    const std::u16string text(path);
    FreeBuffer(path);
    EXPECT_LT(text.size(), 40u * 34);
    EXPECT_EQ(text.substr(text.size() - std::u16string(u"\\USB Configuration").size()), u"\\USB Configuration");
    advanced->ParentPageIndex = kept;
    EXPECT_EQ(BuildPageTitlePath(0), nullptr);
}

}  // namespace

namespace {

// The frame's builders over the board's forms, without a session.
class FrameBuilders : public QuestionItems {
protected:
    void TearDown() override {
        FreeAdvancedScreens();
        FreeFavourites();
        QuestionItems::TearDown();
    }
    static std::vector<INT32> ObjectIds(const ITEM_NODE* root) {
        std::vector<INT32> ids;
        std::function<void(const ITEM_NODE*)> walk = [&](const ITEM_NODE* node) {
            for (; node; node = node->NextSibling) {
                ids.push_back(node->ObjectId);
                walk(node->FirstChild);
            }
        };
        ids.push_back(root->ObjectId);
        walk(root->FirstChild);
        return ids;
    }
};

TEST_F(FrameBuilders, TheFrameHasItsThirtySixRowsWithTheRoleOfTheirLayoutIds) {
    ASSERT_EQ(BuildAdvancedFrame(), EFI_SUCCESS);
    EXPECT_EQ(ObjectIds(gAdvancedFrame).size(), 36u);
    struct Case {
        INT32 objectId;
        ITEM_ROLE role;
        bool handler;
    } cases[] = {
        {30720, ITEM_ROLE_FRAME_ROOT, true},  {30743, ITEM_ROLE_PAGE, true},   {30747, ITEM_ROLE_PAGE, false},
        {30744, ITEM_ROLE_TAB_BAR, false},    {30754, ITEM_ROLE_MONITOR_PANEL, true},
        {30729, ITEM_ROLE_HANDLER_BUTTON, true}, {30770, ITEM_ROLE_HANDLER_BUTTON, true},
        {30772, ITEM_ROLE_HANDLER_BUTTON, true}, {30733, ITEM_ROLE_HOVER_BUTTON, true},
        {30734, ITEM_ROLE_HOVER_BUTTON, true}, {30735, ITEM_ROLE_HOVER_BUTTON, true},
        {30738, ITEM_ROLE_HOVER_BUTTON, true}, {30739, ITEM_ROLE_HOVER_BUTTON, true},
        {30742, ITEM_ROLE_HOVER_BUTTON, true}, {30773, ITEM_ROLE_HOVER_BUTTON, true},
        {30726, ITEM_ROLE_OWN_TEXT, false},   {30758, ITEM_ROLE_OWN_TEXT, false}, {30722, 0, false},
    };
    const EFI_GUID none = {};
    for (const Case& c : cases) {
        ITEM_NODE* node = c.objectId == 30720 ? gAdvancedFrame : FindItemById(gAdvancedFrame, c.objectId);
        ASSERT_NE(node, nullptr) << c.objectId;
        EXPECT_EQ(node->Record->Role, c.role) << c.objectId;
        EXPECT_EQ(node->HasHandler != 0, c.handler) << c.objectId;
        // Every payload names the main form set but the FAQ button's; hover buttons have their
        // callback in the fourth word, where the item event handler finds it.
        const auto* payload = static_cast<const FRAME_ITEM_PAYLOAD*>(node->Record->Payload);
        EXPECT_EQ(payload->FormSetGuid == none, c.objectId == 30773) << c.objectId;
        if (c.role == ITEM_ROLE_HOVER_BUTTON)
            EXPECT_NE(payload->Handler, nullptr) << c.objectId;
    }
    EXPECT_EQ(FindItemById(gAdvancedFrame, 30724)->Parent, gAdvancedFrame);
    // The board's item flag leaves the maker's logo out.
    FreeAdvancedScreens();
    gBoardItemFlag = 1;
    ASSERT_EQ(BuildAdvancedFrame(), EFI_SUCCESS);
    EXPECT_EQ(ObjectIds(gAdvancedFrame).size(), 35u);
    EXPECT_EQ(FindItemById(gAdvancedFrame, 30724), nullptr);
}

TEST_F(FrameBuilders, OnlyTheLastItemOfAnOddGroupTakesTheWideCellAndSeparatorsStandBetweenGroups) {
    struct Case {
        UINT8 sizes[3];
        std::vector<INT32> cells;  // the monitor list's children after the frame's title row
    } cases[] = {
        {{5, 3, 3},
         {30756, 30760, 30760, 30760, 30760, 30761, 30766, 30756, 30760, 30760, 30761, 30766, 30756, 30760, 30760,
          30761}},
        {{4, 0, 2}, {30756, 30760, 30760, 30760, 30760, 30766, 30756, 30760, 30760}},
        {{0, 0, 1}, {30756, 30761}},
        {{0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(BuildAdvancedFrame(), EFI_SUCCESS);
        ASSERT_EQ(BuildHardwareMonitorGroups(c.sizes), EFI_SUCCESS);
        ITEM_NODE* list = FindItemById(gAdvancedFrame, kMonitorListObjectId);
        std::vector<INT32> cells;
        for (ITEM_NODE* child = list->FirstChild->NextSibling; child; child = child->NextSibling) {
            cells.push_back(child->ObjectId);
            // A wide cell holds the wide label and value.
            if (child->ObjectId == 30761) {
                EXPECT_EQ(child->FirstChild->ObjectId, 30763);
                EXPECT_EQ(child->FirstChild->NextSibling->ObjectId, 30765);
            }
        }
        EXPECT_EQ(cells, c.cells) << int(c.sizes[0]) << int(c.sizes[1]) << int(c.sizes[2]);
        FreeAdvancedScreens();
    }
}

TEST_F(FrameBuilders, AFormattedStringIsCutAt1023CharactersAndStoredInEveryLanguage) {
    const std::u16string long_(2000, u'7');
    EXPECT_EQ(SetHiiStringFormatted(HII_HANDLE_SYSTEM, STR_MONITOR_CPU_FREQUENCY_VALUE, u"%s GHz", long_.c_str()),
              EFI_SUCCESS);
    for (const CHAR16* language : {u"en-US", u"fr-FR", u"ja-JP"}) {
        const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, STR_MONITOR_CPU_FREQUENCY_VALUE, language);
        ASSERT_NE(text.Get(), nullptr);
        EXPECT_EQ(std::u16string(text.Get()), std::u16string(1023, u'7'));
    }
    EXPECT_EQ(SetHiiStringFormatted(HII_HANDLE_SYSTEM, STR_MONITOR_CPU_FREQUENCY_VALUE, u"%d MHz", 3600), EFI_SUCCESS);
    const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, STR_MONITOR_CPU_FREQUENCY_VALUE, u"de-DE");
    EXPECT_EQ(std::u16string(text.Get()), u"3600 MHz");
}

TEST_F(FrameBuilders, RowsTakeTheirObjectIdsDigitsAndBadgeTagsFromTheControl) {
    struct Case {
        UINT16 type;
        UINT16 formId;
        UINT8 width;
        INT32 row, prompt;
        BOOLEAN button;
        UINT8 digits;
    } cases[] = {
        {kControlRef, 2, 0, 0x10022, 0x10002, TRUE, 0},       {kControlPassword, 2, 0, 0x10000, 0x10002, TRUE, 0},
        {kControlAction, 2, 23, 0x10000, 0x10002, TRUE, 23},  {kControlSubtitle, 2, 0, 0x10020, 0x1000D, FALSE, 0},
        {kControlSubtitle, 10076, 0, 0x10020, 0x1001D, FALSE, 0}, {kControlText, 2, 0, 0x10020, 0x10006, FALSE, 0},
        {kControlText, 10076, 0, 0x10020, 0x1001E, FALSE, 0}, {kControlDate, 2, 23, 0x10021, 0x10001, FALSE, 4},
        {kControlTime, 2, 0, 0x10021, 0x10001, FALSE, 0},     {kControlCheckbox, 2, 0, 0x10000, 0x10009, FALSE, 0},
        {kControlOneOf, 2, 0, 0x10000, 0x1000B, FALSE, 0},    {kControlNumeric, 2, 23, 0x10000, 0x10001, FALSE, 2},
    };
    for (const Case& c : cases) {
        SETUP_CONTROL control = {};
        control.ControlType = c.type;
        control.Flags = UINT32(c.width) << 8;
        BOOLEAN button = FALSE;
        EXPECT_EQ(RowObjectIdOf(&control), c.row) << c.type;
        EXPECT_EQ(PromptObjectIdOf(&control, c.formId, &button), c.prompt) << c.type << " " << c.formId;
        EXPECT_EQ(button, c.button) << c.type;
        EXPECT_EQ(ValueDigitsOf(&control), c.digits) << c.type;
    }
    // Badges: a one-of prompt gives up 50 pixels per badge, up to four; more, or a measured
    // voltage (255), take the last width.
    struct Tag {
        INT32 before;
        UINT8 answer;
        INT32 after;
    } tags[] = {{0x1000B, 0, 0x10018}, {0x1000B, 1, 0x10019}, {0x1000B, 3, 0x1001B}, {0x1000B, 4, 0x1001C},
                {0x1000B, 255, 0x1001C}, {0x10001, 0, 0x10013}, {0x10001, 255, 0x10017}, {0x10009, 1, 0x10009}};
    for (const Tag& t : tags) {
        ITEM_NODE prompt = {};
        prompt.ObjectId = t.before;
        TagOptionCountPrompt(&prompt, t.answer);
        EXPECT_EQ(prompt.ObjectId, t.after) << t.before << " " << int(t.answer);
    }
}

// Buttons that show no value (an action, a reset button) are their row's prompt alone, as a
// reference and a password are; a question with a value gets its value node after the prompt.
TEST_F(FrameBuilders, ButtonRowsHoldTheirPromptAloneAndQuestionsTheirValue) {
    const SETUP_CONTROL* action = Control(u"Exit", 0);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->ControlType, kControlAction);
    struct Case {
        UINT16 type;
        std::vector<ITEM_ROLE> roles;
    } cases[] = {
        {kControlAction, {ITEM_ROLE_PROMPT}},
        {kControlResetButton, {ITEM_ROLE_PROMPT}},
        {kControlPassword, {ITEM_ROLE_PROMPT}},
        {kControlCheckbox, {ITEM_ROLE_PROMPT, ITEM_ROLE_VALUE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SETUP_CONTROL control = *action;
        control.ControlType = c.type;
        ITEM_NODE list = {};
        ASSERT_EQ(BuildQuestionRow(&list, &control), EFI_SUCCESS);
        ASSERT_NE(list.FirstChild, nullptr);
        std::vector<ITEM_ROLE> roles;
        for (ITEM_NODE* child = list.FirstChild->FirstChild; child; child = child->NextSibling)
            roles.push_back(child->Record->Role);
        EXPECT_EQ(roles, c.roles);
        FreeQuestionRows(&list);
    }
}

TEST_F(FrameBuilders, DefaultFavouritesAreSeededOnlyWithoutMyFav) {
    // Advanced as the overclocking page, its SATA Mode and SVM Mode under the prompt ids the
    // default table lists there.
    SETUP_PAGE* advanced = Page(u"Advanced");
    SETUP_CONTROL* sata = Control(u"Advanced", 1);
    SETUP_CONTROL* svm = Control(u"Advanced", 2);
    advanced->FormId = kOverclockingFormId;
    auto setPrompt = [](SETUP_CONTROL* control, UINT16 id) {
        auto* opcode = reinterpret_cast<UINT8*>(control->Opcode);
        opcode[2] = UINT8(id);
        opcode[3] = UINT8(id >> 8);
    };
    setPrompt(sata, 2017);
    setPrompt(svm, 1971);
    SeedDefaultFavourites();
    ASSERT_EQ(gDefaultFavouritesState, 1);
    ASSERT_EQ(gFavouriteCount, 2);
    // In page and control order.
    EXPECT_EQ(gFavourites[0].QuestionKey, sata->QuestionId);
    EXPECT_EQ(gFavourites[0].FormId, kOverclockingFormId);
    EXPECT_EQ(gFavourites[1].QuestionKey, svm->QuestionId);
    FreeAdvancedScreens();
    FreeFavourites();

    firmware.SeedVariable(u"MyFav", kGuiSetupVariableGuid, 7, {1, 0, 2, 0, 0x19, 0x27});
    SeedDefaultFavourites();
    EXPECT_EQ(gDefaultFavouritesState, 2);
    EXPECT_EQ(gFavouriteCount, 0);
}

}  // namespace
