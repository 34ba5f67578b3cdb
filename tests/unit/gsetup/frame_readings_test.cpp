// The frame's panels and live readings, from the demo board's own sensor driver and register
// layer: the hardware monitor renewing one reading per timer event of its panel and showing
// the eleven once all are in, the readings moving from one round to the next, no renewal
// while a mouse button is held; the live-value badges beside an overclocking page's DRAM
// timing and voltage questions, with the texts the board's answers give; and the FAQ panel
// that the "Search on FAQ" button shows over the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/setup_service.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/frame_panels.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "platform/board/board_sensors/board_sensors.h"
#include "platform/board/demo_board_registers.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "support/frame_session_fixture.h"
#include "support/setup_session_rig.h"
#include "strings/string_ids.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/widget.h"

namespace {

using frame_test::FrameSession;

// The readings come from the board's drivers, found through the setup service as on the board,
// whose live stores ("Setup" and "Aerix" of the board's overclocking settings) the start-up
// has written with their defaults.
class FrameReadings : public FrameSession {
public:
    void SetUp() override {
        const EFI_GUID boardStores = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
        firmware.SeedVariable(u"Setup", boardStores, 7, std::vector<uint8_t>(451, 0));
        firmware.SeedVariable(u"Aerix", boardStores, 7, std::vector<uint8_t>(54, 0));
        FrameSession::SetUp();
        InstallDemoBoardRegisters();
        ASSERT_EQ(InstallBoardSensors(), EFI_SUCCESS);
        ASSERT_EQ(InstallSetupServiceHook(), EFI_SUCCESS);
    }
    void TearDown() override {
        UseHookTable(nullptr);
        ReleaseBoardSensors();
        FrameSession::TearDown();
    }
};

// Operation 19 of the firmware mouse: whether a button is down now.
bool sHeld = false;
BOOLEAN EFIAPI ButtonHeld(FIRMWARE_MOUSE_PROTOCOL*) { return sHeld ? TRUE : FALSE; }

std::u16string Text(const VOID* value) { return value ? std::u16string(static_cast<const char16_t*>(value)) : u""; }

// The monitor's value strings in the order the panel renews them (CPU frequency,
// temperature, APU clock, core voltage, ratio; memory frequency, voltage, capacity; +12 V,
// +5 V, +3.3 V).
constexpr UINT16 kRenewalOrder[] = {209, 211, 213, 215, 217, 220, 223, 226, 229, 231, 233};
constexpr size_t kReadings = sizeof(kRenewalOrder) / sizeof(kRenewalOrder[0]);

// What the panel holds and what it shows, both in renewal order.
struct MONITOR_SEEN {
    UINT8 position;
    std::vector<std::u16string> stored, shown;
};

MONITOR_SEEN SeeMonitor() {
    MONITOR_SEEN seen{gMonitorRefreshPosition, {}, {}};
    std::vector<std::pair<UINT16, std::u16string>> shownByString;
    ITEM_NODE* list = FindItemById(gAdvancedFrame, kMonitorListObjectId);
    for (ITEM_NODE* cell = list ? list->FirstChild : nullptr; cell; cell = cell->NextSibling)
        for (ITEM_NODE* text = cell->FirstChild; text; text = text->NextSibling)
            if (text->ObjectId == 30764 || text->ObjectId == 30765) {
                const CWidget* widget = ItemWidget(text);
                shownByString.push_back({static_cast<ITEM_GUI_PAYLOAD*>(text->Record->Payload)->StringId,
                                         widget ? Text(widget->mValue) : u"?"});
            }
    for (UINT16 id : kRenewalOrder) {
        PoolPtr<CHAR16> stored = GetHiiString(HII_HANDLE_SYSTEM, id);
        seen.stored.push_back(Text(stored.Get()));
        std::u16string shown = u"(no cell)";
        for (const auto& [string, text] : shownByString)
            if (string == id)
                shown = text;
        seen.shown.push_back(shown);
    }
    return seen;
}

// The panel's page container ticks every 200 ms: the session runs a turn per key, and the
// clock moves on by one tick between two keys. For three keys in the second round a mouse
// button is held.
TEST_F(FrameReadings, TheMonitorRenewsOneReadingPerTickAndShowsTheElevenOnceAllAreIn) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<MONITOR_SEEN> seen;
    std::vector<bool> held;  // during the tick after each look
    rig.mouse.Protocol()->IsButtonHeld = ButtonHeld;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        seen.push_back(SeeMonitor());
        sHeld = seen.size() > 15 && seen.size() <= 18;
        held.push_back(sHeld);
        firmware.AdvanceClock(200 * 1000);
    };
    const size_t keys = 30;
    for (size_t i = 0; i < keys; i++)
        rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    sHeld = false;
    ASSERT_EQ(seen.size(), keys + 2);
    seen.pop_back();  // taken under the exit question, where the panel is not shown

    // Before the first tick every reading says "N/A".
    EXPECT_EQ(seen[0].stored, std::vector<std::u16string>(kReadings, u"N/A"));
    EXPECT_EQ(seen[0].shown, std::vector<std::u16string>(kReadings, u"N/A"));
    std::vector<std::vector<std::u16string>> redisplays;
    for (size_t k = 1; k < seen.size(); k++) {
        SCOPED_TRACE(testing::Message() << "tick " << k);
        const MONITOR_SEEN& before = seen[k - 1];
        const MONITOR_SEEN& after = seen[k];
        if (held[k - 1]) {
            EXPECT_EQ(after.position, before.position) << "a held button stops the renewal";
            EXPECT_EQ(after.stored, before.stored);
            continue;
        }
        // One tick: the entry at the position is renewed; at the end of the list the panel
        // first shows what it gathered and starts again.
        const bool wraps = before.position == kReadings;
        const size_t renewed = wraps ? 0 : before.position;
        EXPECT_EQ(after.position, renewed + 1);
        for (size_t r = 0; r < kReadings; r++)
            if (r != renewed)
                EXPECT_EQ(after.stored[r], before.stored[r]) << r;
        EXPECT_NE(after.stored[renewed], u"N/A") << renewed;
        if (wraps) {
            EXPECT_EQ(after.shown, before.stored);
            redisplays.push_back(after.shown);
        } else {
            EXPECT_EQ(after.shown, before.shown);
        }
    }
    ASSERT_GE(redisplays.size(), 2u);
    EXPECT_EQ(redisplays[0][0], u"3600 MHz");
    EXPECT_EQ(redisplays[0][7], u"16384 MB");
    // The board's sensors move: the core voltage and +12 V read otherwise a round later.
    EXPECT_NE(redisplays[1][3], redisplays[0][3]);
    EXPECT_NE(redisplays[1][8], redisplays[0][8]);
}

// ---- Live-value badges ----

// The board's Advanced page made its overclocking page, as a board's screens hook may shape
// its pages before they are built: SATA Mode asks the prompt of the DRAM CAS latency (2003),
// PCIe x16 Link Speed that of the memory voltage (1934), questions the live-value tables know.
UINTN MakeAdvancedTheOverclockingPage() {
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        PoolPtr<CHAR16> title = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId);
        const bool advanced = title && Text(title.Get()) == u"Advanced";
        if (!advanced)
            continue;
        page->FormId = kOverclockingFormId;
        const std::pair<UINT32, UINT16> prompts[] = {{1, 2003}, {4, 1934}};
        for (const auto& [position, prompt] : prompts) {
            auto* opcode = reinterpret_cast<UINT8*>(GetPageControl(page, position)->Opcode);
            opcode[2] = UINT8(prompt);
            opcode[3] = UINT8(prompt >> 8);
        }
    }
    return 0;
}
constexpr HOOK_MEMBER kScreensMembers[] = {HOOK_MEMBER(), MakeAdvancedTheOverclockingPage};
constexpr HOOK_ENTRY kScreensEntries[] = {
    {HOOK_SETUP_SCREENS_INIT, HOOK_KIND::NoArgs, 1, 1},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 2, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};
constexpr HOOK_TABLE kScreensTable = {kScreensEntries, kScreensMembers};

struct ROW_SEEN {
    INT32 prompt;  // the prompt's object id
    std::vector<std::pair<INT32, std::u16string>> badges;  // object id and the text shown
};

// The rows of the page shown, from the first question on.
std::vector<ROW_SEEN> SeeRows() {
    std::vector<ROW_SEEN> rows;
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling) {
        ROW_SEEN seen{0, {}};
        for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
            if (!IsItemRecord(child->Record))
                continue;
            if (child->Record->Role == ITEM_ROLE_PROMPT)
                seen.prompt = child->ObjectId;
            if (child->Record->Role == ITEM_ROLE_LIVE_VALUE) {
                const CWidget* widget = ItemWidget(child);
                seen.badges.push_back({child->ObjectId, widget ? Text(widget->mValue) : u"?"});
            }
        }
        rows.push_back(seen);
    }
    return rows;
}

// The badges show what the board answers: the DRAM timing of each memory channel from the
// memory controller's registers (CAS latency 11 and 12), the memory voltage from its service.
TEST_F(FrameReadings, TheBadgesOfAnOverclockingPageShowTheBoardsLiveValues) {
    UseHookTable(&kScreensTable);
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<ROW_SEEN> rows;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (reads++ == 2)
            rows = SeeRows();
    };
    rig.Push(0, u'x');
    rig.Push(3);  // Right: the Advanced tab
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_GE(rows.size(), 5u);
    // SATA Mode with a badge per channel (its prompt 50 pixels shorter per badge), PCIe x16
    // Link Speed with the measured voltage; no other row has one.
    using BADGES = std::vector<std::pair<INT32, std::u16string>>;
    EXPECT_EQ(rows[1].prompt, 0x10019);
    EXPECT_EQ(rows[1].badges, (BADGES{{30783, u"   11"}, {30784, u"   12"}}));
    EXPECT_EQ(rows[4].prompt, 0x1001C);
    EXPECT_EQ(rows[4].badges, (BADGES{{30788, u"1.200V"}}));
    for (size_t r = 0; r < rows.size(); r++)
        if (r != 1 && r != 4)
            EXPECT_TRUE(rows[r].badges.empty()) << r;
}

// ---- FAQ panel ----

// The "Search on FAQ" button's activation shows the panel over the frame, which stays the
// screen with the button focused; leaving the button sends the panel back, entering brings it
// to the front again.
TEST_F(FrameReadings, TheFaqPanelShowsOverTheFrameAndFollowsTheHover) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    constexpr INT32 kFaqButton = 30773;
    const size_t kInPanel = size_t(700) * 1024 + 705;  // (705, 700): the panel's fill alone
    struct LOOK {
        uint32_t pixel;
        bool frameShown, buttonFocused;
    };
    std::vector<LOOK> looks;
    std::u16string text;
    const UINT16 leave = 1, enter = 0;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        CDrawNode* focused = nullptr;
        FindFocusTarget(GetGuiState(), 7, &focused);
        ITEM_NODE* button = FindItemById(gAdvancedFrame, kFaqButton);
        looks.push_back({rig.display->Pixels()[kInPanel] & 0xFFFFFF, gCurrentScreen == gAdvancedFrame,
                         focused != nullptr && focused == ItemDrawNode(button)});
        switch (reads++) {
        case 0: ShowFaqPanel(button->Record, nullptr); break;
        case 1: {
            const CWidget* widget = ItemWidget(FindItemById(gFaqPanel, 30778));
            text = widget ? Text(widget->mValue) : u"";
            ShowFaqPanel(button->Record, const_cast<UINT16*>(&leave));
            break;
        }
        case 2: ShowFaqPanel(button->Record, const_cast<UINT16*>(&enter)); break;
        default: break;
        }
    };
    for (int i = 0; i < 4; i++)
        rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ(looks.size(), 6u);
    EXPECT_EQ(text, u"Search for more answers in the FAQ page.");
    const uint32_t frame = looks[0].pixel;
    EXPECT_NE(looks[1].pixel, frame) << "the panel is over the frame";
    EXPECT_TRUE(looks[1].frameShown);
    EXPECT_TRUE(looks[1].buttonFocused);
    EXPECT_EQ(looks[2].pixel, frame) << "sent to the back";
    EXPECT_EQ(looks[3].pixel, looks[1].pixel) << "in front again";
    EXPECT_TRUE(looks[3].frameShown);
}

}  // namespace
