// An ordered list (control type 15) in the graphical setup, over the VFR test forms (IFR from
// the edk2 compiler) published by a form driver of the test's own beside the demo board's:
// its row has no value editor yet, and the keys and the pointer on it change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "platform/host/debug_output.h"
#include "platform/lib/memory.h"
#include "support/frame_session_fixture.h"
#include "support/hii_package_builder.h"
#include "support/setup_rows.h"
#include "support/setup_session_rig.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/widget.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using frame_test::FrameSession;

constexpr UINT16 kScanDown = 2, kScanRight = 3;
constexpr UINT16 kOrderQuestion = 0x105;  // EngineData.Order of engine_forms.vfr, 4 bytes at offset 8

// The VFR forms' driver: it answers no store (the cache keeps the forms' defaults) and
// records the questions it hears a callback for.
struct EngineFormsDriver {
    static inline std::vector<UINT16> heard;
    static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                     EFI_STRING* progress, EFI_STRING*) {
        *progress = request;
        return EFI_NOT_FOUND;
    }
    static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
        *progress = config;
        return EFI_NOT_FOUND;
    }
    static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION, EFI_QUESTION_ID question,
                                      UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
        heard.push_back(question);
        return EFI_UNSUPPORTED;
    }
};

std::u16string Text(const VOID* value) { return value ? std::u16string(static_cast<const char16_t*>(value)) : u""; }

std::u16string ShownPageTitle() {
    const SETUP_PAGE_RECORD* record = PageRecordOf(gCurrentPageNode);
    const SETUP_PAGE* page = record ? GetSetupPage(record->PageIndex) : nullptr;
    if (!page)
        return u"";
    const PoolPtr<CHAR16> title = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId);
    return title ? std::u16string(title.Get()) : u"";
}

std::u16string HelpLine() {
    CWidget* widget = ItemWidget(FindItemById(gAdvancedFrame, kHelpLineObjectId));
    return widget ? Text(widget->mValue) : u"?";
}

// The question row that holds the focus, or null.
ITEM_NODE* FocusedRow() {
    CDrawNode* focused = nullptr;
    FindFocusTarget(GetGuiState(), 7, &focused);
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling)
        for (CDrawNode* node = focused; node; node = node->GetParent())
            if (node == ItemDrawNode(row))
                return row;
    return nullptr;
}

std::vector<UINT8> OrderBytes(const SETUP_CONTROL* control) {
    std::vector<UINT8> bytes(4);
    if (control)
        (void)CopyCacheEntryBytes(false, gVariableCache, control->VariableIndex, GetControlStorageOffset(control), 4,
                                  bytes.data());
    return bytes;
}

const SETUP_CONTROL* FindQuestion(UINT16 id) {
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++)
            if (GetPageControl(page, c)->Opcode && GetPageControl(page, c)->QuestionId == id &&
                GetPageControl(page, c)->ControlType == kControlOrderedList)
                return GetPageControl(page, c);
    }
    return nullptr;
}

// The keys walk to the VFR forms' tab and down to "s18", the ordered list; Enter on it, then a
// left click on its value column and one on its prompt. After each the page, the focused row
// and the help line are as before, the list's cached order is the default and its driver hears
// nothing of it; the session then goes on and is left as usual (under ASan). The Enter that
// no widget takes goes up to the frame's root, whose activation has no handler: it once
// called the first word of the root's form-set GUID instead.
TEST_F(FrameSession, AnOrderedListsRowShowsItsHelpAndEnterOrAClickChangesNothing) {
    hii_test::Bytes blocks;
    for (int i = 1; i <= 45; i++) {
        const std::string text = "s" + std::to_string(i);
        blocks = hii_test::Cat({blocks, hii_test::Ucs2Block(std::u16string(text.begin(), text.end()))});
    }
    const EFI_GUID listGuid = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 1}};
    std::vector<uint8_t> list = hii_test::PackageList(
        {file_test::ReadFile(std::string(VFR_FORMS_DIR) + "/engine_forms.hpk"),
         hii_test::StringPackage("en-US", hii_test::Cat({blocks, hii_test::End()}))},
        listGuid);
    ASSERT_GT(list.size(), 100u) << "the VFR test forms are compiled by the build";
    static EFI_HII_CONFIG_ACCESS_PROTOCOL access = {EngineFormsDriver::Extract, EngineFormsDriver::Route,
                                                    EngineFormsDriver::Callback};
    EngineFormsDriver::heard.clear();
    EFI_HANDLE driver = NewDriverHandle();
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &access),
              EFI_SUCCESS);
    EFI_HII_HANDLE engine = nullptr;
    ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                              reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver,
                                              &engine),
              EFI_SUCCESS);

    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct SEEN {
        std::u16string page, focused, help;
        std::vector<UINT8> order;
    };
    std::vector<SEEN> seen;  // on the row, then after Enter, after each click
    enum { kToTab, kToRow, kEntered, kClickedValue, kClickedPrompt, kDone } phase = kToTab;
    int moves = 0;
    host::ClearDebugLog();
    // Each step's keys end with an idle key: the state is looked at when that key is handed
    // out, once everything before it has been handled.
    auto step = [&](std::initializer_list<std::pair<UINT16, CHAR16>> keys) {
        for (const auto& [scan, character] : keys)
            rig.Push(scan, character);
        rig.Push(0, u'x');
    };
    ITEM_NODE* orderRow = nullptr;
    step({});
    rig.beforeKey = [&](const EFI_KEY_DATA& key) {
        if (key.Key.UnicodeChar != u'x' || !rig.keys.empty() || phase == kDone)
            return;
        StopPageAnimations();
        if (++moves > 40) {
            ADD_FAILURE() << "the walk did not reach the ordered list, phase " << phase;
            phase = kDone;
            rig.PushLeave();
            return;
        }
        const SETUP_CONTROL* order = FindQuestion(kOrderQuestion);
        auto look = [&] { seen.push_back({ShownPageTitle(), PromptOf(FocusedRow()), HelpLine(), OrderBytes(order)}); };
        auto clickAt = [&](INT32 x, INT32 y) {
            rig.mouse.x = x;
            rig.mouse.y = y;
            rig.mouse.buttons = {kMouseButtonLeft, kMouseButtonLeft, kMouseButtonNone};
            step({{0, u'x'}, {0, u'x'}, {0, u'x'}});
        };
        CDrawNode* node = orderRow ? ItemDrawNode(orderRow) : nullptr;
        switch (phase) {
        case kToTab:
            if (ShownPageTitle() == u"s1")
                phase = kToRow;
            else
                step({{kScanRight, 0}});
            if (phase == kToTab)
                return;
            [[fallthrough]];
        case kToRow:
            if (PromptOf(FocusedRow()) == u"s18") {
                orderRow = FocusedRow();
                look();
                phase = kEntered;
                step({{0, u'\r'}});
            } else {
                step({{kScanDown, 0}});
            }
            return;
        case kEntered:
            look();
            phase = kClickedValue;
            if (node)
                clickAt(node->GetAbsoluteX() + node->mWidth * 3 / 4, node->GetAbsoluteY() + node->mHeight / 2);
            return;
        case kClickedValue:
            look();
            phase = kClickedPrompt;
            if (node)
                clickAt(node->GetAbsoluteX() + 20, node->GetAbsoluteY() + node->mHeight / 2);
            return;
        case kClickedPrompt:
            look();
            phase = kDone;
            rig.mouse.x = 1000;
            rig.mouse.y = 600;
            rig.PushLeave();
            return;
        case kDone:
            return;
        }
    };
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(phase, kDone);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(testing::Message() << "look " << i);
        EXPECT_EQ(seen[i].page, u"s1");
        EXPECT_EQ(seen[i].focused, u"s18");
        EXPECT_EQ(seen[i].help, u"s2");  // the list's help
        EXPECT_EQ(seen[i].order, (std::vector<UINT8>{4, 3, 2, 1}));  // its default, untouched
    }
    for (UINT16 question : EngineFormsDriver::heard)
        EXPECT_NE(question, kOrderQuestion);
    // What the row shows: its prompt and an empty value.
    EXPECT_NE(host::CapturedDebugLog().find("setup row: s18 = \n"), std::string::npos);
}

}  // namespace
