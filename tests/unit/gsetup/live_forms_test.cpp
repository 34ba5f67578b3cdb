// A form that its driver updates while the graphical setup shows it (a label's opcodes
// replaced through the HII database, as a driver's form update does): the open page is
// rebuilt with exactly the new form's rows, the focus stays on its question while that is
// still there, and an update under an open drop-down, right after another one or from the
// driver's callback of a row that goes with it leaves nothing dangling (the address sanitizer
// watches the rows and widgets that go).
#include <algorithm>
#include <string>
#include <vector>

#include "core/hii_access.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "gsetup/setup_screens.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/memory.h"
#include "support/frame_session_fixture.h"
#include "support/hii_package_builder.h"
#include "support/setup_rows.h"
#include "support/setup_session_rig.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/drop_down.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using Bytes = std::vector<uint8_t>;
using frame_test::FrameSession;

constexpr UINT16 kScanDown = 2, kScanUp = 1, kScanRight = 3, kScanEsc = 0x17;

// What the shown page lists: each row's prompt, "?" for a row without a widget on the screen;
// "!" first when the page is not the one visible page of the frame.
std::vector<std::u16string> ShownRows() {
    std::vector<std::u16string> rows;
    ITEM_NODE* container = FindItemById(gAdvancedFrame, kPagesContainerObjectId);
    for (ITEM_NODE* page = container ? container->FirstChild : nullptr; page; page = page->NextSibling)
        if (CDrawNode* node = ItemDrawNode(page); node && node->IsVisible() != (page == gCurrentPageNode))
            rows.push_back(u"!");
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling) {
        CDrawNode* node = ItemDrawNode(row);
        const bool onScreen = node && ItemDrawNode(gCurrentPageNode) &&
                              ItemDrawNode(gCurrentPageNode)->IsAncestorOf(node);
        rows.push_back(onScreen ? PromptOf(row) : u"?");
    }
    return rows;
}

// The prompt of the row holding the focus ("" when none does).
std::u16string FocusedPrompt() {
    CDrawNode* focused = nullptr;
    FindFocusTarget(GetGuiState(), 7, &focused);
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling)
        for (CDrawNode* node = focused; node; node = node->GetParent())
            if (node == ItemDrawNode(row))
                return PromptOf(row);
    return u"";
}

using Rows = std::vector<std::u16string>;

// The drawing nodes of the rows of the built page with that title.
std::vector<CDrawNode*> RowNodesOf(const std::u16string& title) {
    std::vector<CDrawNode*> nodes;
    ITEM_NODE* container = FindItemById(gAdvancedFrame, kPagesContainerObjectId);
    for (ITEM_NODE* page = container ? container->FirstChild : nullptr; page; page = page->NextSibling) {
        const SETUP_PAGE_RECORD* record = PageRecordOf(page);
        const SETUP_PAGE* setupPage = record ? GetSetupPage(record->PageIndex) : nullptr;
        if (!setupPage)
            continue;
        const PoolPtr<CHAR16> name =
            GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(setupPage->HiiHandle), setupPage->TitleStringId);
        if (!name || title != name.Get())
            continue;
        ITEM_NODE* list = FindControlListNode(page);
        for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling)
            nodes.push_back(ItemDrawNode(row));
    }
    return nodes;
}

// Whether the drop-down of the shown page's first row is open.
bool FirstDropDownOpen() {
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* child = list && list->FirstChild ? list->FirstChild->FirstChild : nullptr; child;
         child = child->NextSibling)
        if (child->WidgetKind == WIDGET_KIND_DROP_DOWN && ItemWidget(child))
            return static_cast<CDropDown*>(ItemWidget(child))->mOpen != 0;
    return false;
}

class LiveForms;
LiveForms* gLive = nullptr;
// The first new row's question: ticking it makes the driver take its rows away again from
// inside its CHANGED callback, while the row's value event is still being handled.
constexpr UINT16 kSelfRemovingQuestion = 0x500 + 9;
std::vector<UINT16> gChanged;

class LiveForms : public FrameSession {
public:
    Bytes forms;  // the compiled forms package
    EFI_HII_HANDLE handle = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {nullptr, nullptr, Callback};

    static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                      EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*,
                                      EFI_BROWSER_ACTION_REQUEST*) {
        if (action != EFI_BROWSER_ACTION_CHANGED)
            return EFI_UNSUPPORTED;
        gChanged.push_back(question);
        if (question == kSelfRemovingQuestion)
            gLive->Update({});
        return EFI_SUCCESS;
    }

protected:

    void SetUp() override {
        FrameSession::SetUp();
        // The driver's composition: what the form engine calls of the pages.
        gCoreUpcalls.RenderSetupPages = RenderSetupPages;
        gCoreUpcalls.ShowSetupPage = ShowSetupPage;
        gCoreUpcalls.RebindGuiPages = RebindGuiPagesToForms;
        forms = file_test::ReadFile(std::string(VFR_FORMS_DIR) + "/live_forms.hpk");
        ASSERT_FALSE(forms.empty());
        gLive = this;
        gChanged.clear();
        EFI_HANDLE driver = NewDriverHandle();
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        Bytes list = ListWith({});
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(), hii_test::AsList(list), driver, &handle),
                  EFI_SUCCESS);
    }
    // The package list with one storage-less checkbox per prompt id between the labels, as
    // the driver's form update puts them there; English strings "s1" to "s12".
    Bytes ListWith(const std::vector<uint16_t>& prompts) {
        const uint8_t labelStart[] = {EFI_IFR_GUID_OP, 0x15, 0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2,
                                      0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE, 0x00, 0x00, 0x10};
        Bytes package = forms;
        auto at = std::search(package.begin(), package.end(), std::begin(labelStart), std::end(labelStart));
        EXPECT_NE(at, package.end()) << "the form's label";
        Bytes rows;
        for (uint16_t prompt : prompts) {
            const uint16_t question = 0x500 + prompt;
            const Bytes checkbox = {EFI_IFR_CHECKBOX_OP, 14, uint8_t(prompt), 0, 2, 0, uint8_t(question),
                                    uint8_t(question >> 8), 0, 0, 0, 0, EFI_IFR_FLAG_CALLBACK, 0};
            rows.insert(rows.end(), checkbox.begin(), checkbox.end());
        }
        package.insert(at + sizeof(labelStart), rows.begin(), rows.end());
        const uint32_t length = uint32_t(package.size());
        package[0] = uint8_t(length);
        package[1] = uint8_t(length >> 8);
        package[2] = uint8_t(length >> 16);
        Bytes blocks;
        for (int i = 1; i <= 12; i++) {
            const std::string text = "s" + std::to_string(i);
            blocks = hii_test::Cat({blocks, hii_test::Ucs2Block(std::u16string(text.begin(), text.end()))});
        }
        const EFI_GUID guid = {0x2468ACE0, 0x1357, 0x9BDF, {1, 2, 3, 4, 5, 6, 7, 8}};
        return hii_test::PackageList({package, hii_test::StringPackage("en-US", hii_test::Cat({blocks, hii_test::End()}))},
                                     guid);
    }
    void TearDown() override {
        gCoreUpcalls = {};
        gLive = nullptr;
        FrameSession::TearDown();
    }
    void Update(const std::vector<uint16_t>& prompts) {
        const Bytes list = ListWith(prompts);
        EXPECT_EQ(hii->Database()->UpdatePackageList(hii->Database(), handle, hii_test::AsList(list)), EFI_SUCCESS);
    }
};

TEST_F(LiveForms, TheOpenPageShowsExactlyTheRowsOfEachUpdateOfItsForm) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    constexpr UINT16 kEnter = 0xFFFF;
    struct STEP {
        UINT16 scan;  // the key handed out after the step (0: a filler)
        bool look;    // the rows and the focus seen before it
        std::vector<std::vector<uint16_t>> updates;  // what the driver then puts between its labels
    };
    // An update is drained at the end of its turn and drawn on the next: a filler stands
    // between it and the look at it.
    const std::vector<STEP> steps = {
        {0, false, {}},
        {kScanRight, false, {}}, {kScanRight, false, {}}, {kScanRight, false, {}},
        {kScanRight, false, {}}, {kScanRight, false, {}},
        {kScanDown, false, {}},     // into the page: the drop-down
        {kScanDown, false, {}},     // on to the text below the label
        {0, true, {{9, 10}}},       // rows come: the focus stays on the text
        {0, false, {}},
        {kScanUp, true, {}},        // up to the second new row
        {0, true, {{}}},            // the rows go, the focused one with them
        {0, false, {}},
        {0, true, {{9}, {11}}},     // two updates before one drain: the second holds
        {0, false, {}},
        {kEnter, true, {}},         // the drop-down opens
        {0, false, {}},
        {0, false, {{9, 10}}},      // an update under the open drop-down
        {0, false, {}},
        {kScanDown, true, {}},      // the drop-down went with its row: down to the first new row
        {kEnter, false, {}},        // ticked: the driver's update takes the rows away
        {0, false, {}},
        {kScanEsc, true, {}},       // Esc asks "Exit Without Saving"
        {0, false, {}},
        {0, false, {{9}}},          // an update under the dialog
        {0, false, {}},
        {kScanEsc, false, {}},      // back to the page
        {0, false, {}},
        {0, true, {}},
    };
    std::vector<std::pair<Rows, std::u16string>> looks;
    constexpr size_t kFirstUpdate = 8, kUnderTheDropDown = 17;
    std::vector<CDrawNode*> advancedRows, advancedRowsAtTheEnd;
    bool openWhenUpdated = false;
    size_t read = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (read < steps.size()) {
            if (steps[read].look)
                looks.push_back({ShownRows(), FocusedPrompt()});
            if (read == kFirstUpdate)
                advancedRows = RowNodesOf(u"Advanced");
            if (read + 1 == steps.size())
                advancedRowsAtTheEnd = RowNodesOf(u"Advanced");
            if (read == kUnderTheDropDown)
                openWhenUpdated = FirstDropDownOpen();
            for (const std::vector<uint16_t>& update : steps[read].updates)
                Update(update);
        }
        read++;
    };
    for (const STEP& step : steps) {
        if (step.scan == kEnter)
            rig.Push(0, u'\r');
        else
            rig.Push(step.scan, step.scan == 0 ? u'x' : 0);
    }
    rig.PushLeave();
    (void)RunGraphicalSetupSession(gImageHandle, gST);
    const Rows none = {u"s4", u"s7", u"s8"}, two = {u"s4", u"s7", u"s9", u"s10", u"s8"};
    const std::vector<std::pair<Rows, std::u16string>> expected = {
        {none, u"s8"}, {two, u"s8"}, {two, u"s10"}, {none, u"s4"}, {{u"s4", u"s7", u"s11", u"s8"}, u"s4"},
        {two, u"s4"}, {none, u"s4"}, {{u"s4", u"s7", u"s9", u"s8"}, u"s4"},
    };
    ASSERT_EQ(looks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(looks[i].first, expected[i].first) << "look " << i;
        EXPECT_EQ(looks[i].second, expected[i].second) << "look " << i;
    }
    EXPECT_TRUE(openWhenUpdated);
    // Pages of forms no update changed keep their rows and widgets.
    EXPECT_FALSE(advancedRows.empty());
    EXPECT_EQ(advancedRowsAtTheEnd, advancedRows);
    EXPECT_EQ(gChanged, std::vector<UINT16>{kSelfRemovingQuestion});
}

}  // namespace
