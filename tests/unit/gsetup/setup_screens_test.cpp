// The setup screens' page helpers on hand-built tables: repeated controls expanded over a
// list (numbering, hidden entries, counts bounded by the variables, IFR copied only from
// inside its package), built pages re-pointed after the core's tables were replaced, a form
// driver's request to leave its form, the refresh countdowns and the function-key table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "boot/options/load_options.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/question_items.h"
#include "gsetup/refresh_countdown.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_hot_keys.h"
#include "gsetup/setup_pages.h"
#include "gsetup/setup_screens.h"
#include "gsetup/widget_factory.h"
#include "tests/unit/gsetup/item_tree_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/screen_manager.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/simple_text_input_ex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tables_test::TableBuilder;

constexpr uint16_t kCounterQuestion = 0x20;
constexpr uint32_t kCountVariable = 11;
constexpr uint32_t kOwnVariable = 13;

// SUPPRESS_IF (EQ_ID_VAL counter == value) { ONE_OF of a u16 at offset 0 { one option } }.
Bytes TemplateIfr(uint16_t value, uint8_t controlOp = EFI_IFR_ONE_OF_OP) {
    Bytes ifr = {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, kCounterQuestion, 0, uint8_t(value),
                 uint8_t(value >> 8)};
    const Bytes question = {controlOp, 0x80 | 20, 5, 0, 6, 0, 0x30, 0, 1, 0, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 1, 0};
    const Bytes option = {EFI_IFR_ONE_OF_OPTION_OP, 8, 7, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 0};
    const Bytes end = {EFI_IFR_END_OP, 2};
    ifr.insert(ifr.end(), question.begin(), question.end());
    ifr.insert(ifr.end(), option.begin(), option.end());
    ifr.insert(ifr.end(), end.begin(), end.end());
    ifr.insert(ifr.end(), end.begin(), end.end());
    return ifr;
}

// The condition GUID list with one action record for the variables' (zero) GUID.
struct ConditionList {
    std::vector<uint32_t> words;
    explicit ConditionList(uint8_t kind, uint8_t flags = 1) {
        words.assign(2 + sizeof(SETUP_ACTION_RECORD) / 4 + 1, 0);
        words[0] = 1;
        words[1] = 8;
        auto* action = reinterpret_cast<SETUP_ACTION_RECORD*>(&words[2]);
        action->Flags = flags;
        action->Kind = kind;
        gConditionGuidList = words.data();
    }
    ~ConditionList() { gConditionGuidList = nullptr; }
};

Bytes U16s(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

class RepeatedControls : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<TableBuilder> tables = std::make_unique<TableBuilder>();
    Bytes ifr;
    uint16_t page = 0;

    // Variables 0..14; the count variable and the template's own variable get the bytes.
    void Build(const Bytes& count, const Bytes& own, uint8_t controlType = kControlOneOf,
               const char16_t* countName = nullptr) {
        for (uint32_t v = 0; v < 15; v++)
            tables->Variable(v == kCountVariable ? count : v == kOwnVariable ? own : Bytes{0, 0});
        page = tables->Page();
        SETUP_CONTROL counter = {};
        counter.QuestionId = kCounterQuestion;
        counter.VariableIndex = kCountVariable;
        counter.ControlType = kControlNumeric;
        tables->Control(page, counter);
        SETUP_CONTROL templ = {};
        templ.VariableIndex = kOwnVariable;
        templ.ControlType = controlType;
        templ.Opcode = reinterpret_cast<uint64_t>(ifr.data() + 8);
        templ.ConditionScope = reinterpret_cast<uint64_t>(ifr.data());
        tables->Control(page, templ);
        tables->Install();
        if (countName)
            std::memcpy(GetSetupVariable(kCountVariable)->Name, countName,
                        2 * (std::char_traits<char16_t>::length(countName) + 1));
    }
    void TearDown() override {
        ReleaseRepeatedControls();
        FreeBootOptionsForTest();
        tables->Uninstall();
        ResetSubsystems();
    }
    SETUP_CONTROL* Template() { return GetPageControl(GetSetupPage(page), 1); }

    // The boot options, hidden where asked.
    std::vector<BOOT_OPTION_ENTRY> options;
    void BootOptions(std::initializer_list<bool> hidden) {
        for (bool h : hidden) {
            BOOT_OPTION_ENTRY entry = {};
            entry.Number = uint16_t(options.size());
            entry.Attributes = LOAD_OPTION_ACTIVE | (h ? LOAD_OPTION_HIDDEN : 0);
            options.push_back(entry);
        }
        gBootOptions = options.data();
        gBootOptionCount = options.size();
    }
    void FreeBootOptionsForTest() {
        gBootOptions = nullptr;
        gBootOptionCount = 0;
    }

    // Expands into a fresh list; the compared value and storage offset of each row.
    struct Row {
        uint32_t compared;
        uint16_t offset;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Expand(ITEM_NODE* list) {
        SETUP_CONTROL* templ = Template();
        const SETUP_ACTION_RECORD* action = GetRepeatedControlAction(templ);
        EXPECT_NE(action, nullptr);
        ITEM_NODE* cursor = list;
        EXPECT_FALSE(IsError(ExpandRepeatedControl(&cursor, templ, action, kExpandBuildRows)));
        std::vector<Row> rows;
        for (ITEM_NODE* row = list->FirstChild; row; row = row->NextSibling) {
            const auto* copy = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
            EXPECT_EQ(GetRepeatedControlTemplate(copy), templ);
            rows.push_back({GetConditionCompareValue(copy, nullptr) & 0xFFFF,
                            GetQuestionStorageOffset(reinterpret_cast<const VOID*>(copy->Opcode))});
        }
        return rows;
    }
};

TEST_F(RepeatedControls, CopiesFollowTheListSkippingHiddenEntriesWithinTheVariables) {
    struct Case {
        const char* name;
        Bytes count;
        Bytes own;
        std::vector<bool> hidden;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        // A boot order of three whose second is hidden: two rows, compared values 0 and 1.
        {"hidden second", U16s({3}), U16s({0, 0, 0}), {false, true, false}, {{0, 0}, {1, 2}}},
        // A count far beyond the variable the copies edit: only what the variable holds.
        {"count beyond variable", U16s({200}), U16s({0, 0, 0}), {}, {{0, 0}, {1, 2}, {2, 4}}},
        // A count variable too short to hold a count: no copies.
        {"short count", Bytes{3}, U16s({0, 0, 0}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ifr = TemplateIfr(kRepeatedControlTemplateValue);
        tables = std::make_unique<TableBuilder>();
        tables->Ifr(ifr);
        ConditionList list(kRepeatBootNowEntries);
        Build(c.count, c.own);
        options.clear();
        if (!c.hidden.empty()) {
            std::vector<bool> hidden = c.hidden;
            for (bool h : hidden)
                BootOptions({h});
        }
        ITEM_NODE node = {};
        node.Record = NoItemRecord();
        EXPECT_EQ(Expand(&node), c.rows);
        FreeQuestionRows(&node);
        ReleaseRepeatedControls();
        FreeBootOptionsForTest();
        tables->Uninstall();
    }
}

TEST_F(RepeatedControls, PlatformLangCodesGivesExactlyOneCopy) {
    ifr = TemplateIfr(kRepeatedControlTemplateValue);
    tables->Ifr(ifr);
    ConditionList list(kRepeatLanguages);
    Build(U16s({7}), U16s({0, 0, 0, 0, 0, 0, 0, 0}), kControlOneOf, u"PlatformLangCodes");
    ITEM_NODE node = {};
    node.Record = NoItemRecord();
    EXPECT_EQ(Expand(&node).size(), 1u);
    FreeQuestionRows(&node);
}

// The template's question sits at the very end of its package: the copy takes what the
// package holds, never 256 bytes past it (ASan sees any read beyond the buffer).
TEST_F(RepeatedControls, TheIfrCopyStaysInsideItsPackage) {
    ifr = TemplateIfr(kRepeatedControlTemplateValue);
    ifr.shrink_to_fit();
    auto exact = std::make_unique<uint8_t[]>(ifr.size());
    std::memcpy(exact.get(), ifr.data(), ifr.size());
    ifr.assign(exact.get(), exact.get() + ifr.size());
    ifr.shrink_to_fit();
    tables->Ifr(ifr);
    ConditionList list(kRepeatBootNowEntries);
    Build(U16s({2}), U16s({0, 0}));
    ITEM_NODE node = {};
    node.Record = NoItemRecord();
    EXPECT_EQ(Expand(&node), (std::vector<Row>{{0, 0}, {1, 2}}));
    FreeQuestionRows(&node);
}

// A reference template names list entries: a count beyond the list gives no rows past its end.
TEST_F(RepeatedControls, ReferenceCopiesStopWhereTheirListEnds) {
    ifr = TemplateIfr(kRepeatedControlTemplateValue, EFI_IFR_REF_OP);
    tables->Ifr(ifr);
    ConditionList list(kRepeatLegacyGroups);
    Build(U16s({0xFFFF}), U16s({0, 0}), kControlRef);  // no boot option is a legacy group
    ITEM_NODE node = {};
    node.Record = NoItemRecord();
    EXPECT_TRUE(Expand(&node).empty());
    FreeQuestionRows(&node);
}

// Another driver's prompt is text: "%s" and "%n" stay as they are, the first "%d" is the
// copy's number.
TEST(RepeatedControlPrompt, TheTemplatePromptIsNeverAFormat) {
    host::HostFirmware firmware;
    struct Case {
        const char16_t* prompt;
        UINTN number;
        const char16_t* expected;
    } cases[] = {
        {u"Boot Option #%d", 2, u"Boot Option #2"},
        {u"%s%n%x %d", 1, u"%s%n%x 1"},
        {u"Plain", 3, u"Plain"},
        {u"", 1, u" "},
        {nullptr, 1, u" "},
    };
    for (const Case& c : cases) {
        CHAR16* text = NumberRepeatedControlPrompt(c.prompt, c.number);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), std::u16string(c.expected));
        FreeBuffer(text);
    }
}

TEST(LegacyGroupTitle, EachBbsTypeHasItsTitleAndAUsbHardDriveIsAUsbDevice) {
    struct Case {
        UINT16 type;
        const char16_t* description;
        const char16_t* title;
    } cases[] = {
        {1, nullptr, u"Floppy Drive BBS Priorities"},     {2, u"SATA", u"Hard Drive BBS Priorities"},
        {2, u"USB", u"USB Device BBS Priorities"},        {2, u"USB stick", u"Hard Drive BBS Priorities"},
        {3, nullptr, u"CD/DVD ROM Drive BBS Priorities"}, {4, nullptr, u"PCMCIA Device BBS Priorities"},
        {5, nullptr, u"USB Device BBS Priorities"},       {6, nullptr, u"Network Device BBS Priorities"},
        {0x80, nullptr, u"BEV Device BBS Priorities"},    {7, nullptr, u"Unknown Device BBS Priorities"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(GetLegacyGroupTitle(c.type, c.description)), std::u16string(c.title));
}

// ---- Repeated rows made again on a page on the screen ----

// The advanced-mode frame over one top-level page: a check box holding the count (the
// template's condition tests it), a one-of template repeated over it, and a check box after.
class RebuiltRows : public ItemTreeTest {
protected:
    std::unique_ptr<TableBuilder> tables;
    Bytes ifr = TemplateIfr(kRepeatedControlTemplateValue);
    Bytes checkbox = {EFI_IFR_CHECKBOX_OP, 14, 5, 0, 6, 0, 0x41, 0, 1, 0, 0, 0, 0, 0};
    ConditionList conditions{kRepeatBootNowEntries};
    uint16_t page = 0;

    void Install(uint16_t count) {
        tables = std::make_unique<TableBuilder>();
        tables->Ifr(ifr);
        tables->Ifr(checkbox);
        for (uint32_t v = 0; v < 15; v++)
            tables->Variable(v == kCountVariable ? U16s({count}) : v == kOwnVariable ? Bytes(16, 0) : Bytes{0, 0});
        page = tables->Page(TableBuilder::kHandle, 10);
        SETUP_CONTROL counter = {};
        counter.QuestionId = kCounterQuestion;
        counter.VariableIndex = kCountVariable;
        counter.ControlType = kControlCheckbox;
        counter.Opcode = reinterpret_cast<uint64_t>(checkbox.data());
        tables->Control(page, counter);
        SETUP_CONTROL templ = {};
        templ.VariableIndex = kOwnVariable;
        templ.ControlType = kControlOneOf;
        templ.Opcode = reinterpret_cast<uint64_t>(ifr.data() + 8);
        templ.ConditionScope = reinterpret_cast<uint64_t>(ifr.data());
        tables->Control(page, templ);
        SETUP_CONTROL after = counter;
        after.QuestionId = 0x41;
        after.VariableIndex = 0;
        tables->Control(page, after);
        tables->Install();
        gConditionGuidList = conditions.words.data();  // the core's reset let go of it
    }
    ~RebuiltRows() override {
        FreeAdvancedScreens();
        ReleaseRepeatedControls();
        tables->Uninstall();
        ResetSubsystems();
    }
    // The shown page's rows: 'c' the counter, 't' a template copy (with a widget), 'a' the
    // check box after it.
    std::string Rows() {
        std::string rows;
        ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
        for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling) {
            const auto* control = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
            const SETUP_CONTROL* made = GetRepeatedControlTemplate(control);
            rows += made == GetPageControl(GetSetupPage(page), 1) ? (ItemWidget(row) ? 't' : '?')
                    : control->QuestionId == kCounterQuestion ? 'c'
                                                              : 'a';
        }
        return rows;
    }
    // Focus on the last copy's row, then the two drawing phases.
    static void FocusLastCopy() {
        ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
        ITEM_NODE* last = nullptr;
        for (ITEM_NODE* row = list->FirstChild; row; row = row->NextSibling)
            if (GetRepeatedControlTemplate(static_cast<const SETUP_CONTROL*>(row->Record->Payload)))
                last = row;
        ASSERT_NE(last, nullptr);
        CDrawNode* node = ItemDrawNode(last);
        ASSERT_NE(node, nullptr);
        SetFocusNode(GetGuiState(), node->FindNextCandidate(node->GetFirstChild()));
    }
    static void Draw() {
        FlushDeferredUpdates();
        GetScreenManager()->AddDirtyArea(GetScreenManager()->mScreenRect);
        GetScreenManager()->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
        GetScreenManager()->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    }
};

// The count's variable written while the page is shown, then the form set taken in again
// with another count: the page shows the new count each time, in place; the rows replaced
// (the focused one among them) are freed with their widgets, which ASan watches. A page
// whose list did not change keeps its rows.
TEST_F(RebuiltRows, APageOnTheScreenShowsTheNewCountOfItsRepeatedRows) {
    Install(2);
    ASSERT_EQ(BuildAdvancedScreens(), EFI_SUCCESS);
    OpenAdvancedFrame();
    ASSERT_NE(gCurrentPageNode, nullptr);
    EXPECT_EQ(Rows(), "ctta");
    FocusLastCopy();
    Draw();

    const UINT16 three = 3;
    ASSERT_EQ(WriteCachedValue(kCountVariable, 0, sizeof(three), &three), EFI_SUCCESS);
    ShowSetupPage(page);
    EXPECT_EQ(Rows(), "cttta");
    CDrawNode* focused = nullptr;
    FindFocusTarget(GetGuiState(), kFocusCurrent, &focused);
    EXPECT_NE(focused, nullptr);  // the focus lives on in the page made again
    Draw();

    // Opened again unchanged: the same rows.
    ITEM_NODE* first = FindControlListNode(gCurrentPageNode)->FirstChild->NextSibling;
    ShowSetupPage(page);
    EXPECT_EQ(FindControlListNode(gCurrentPageNode)->FirstChild->NextSibling, first);

    // The form driver's form set taken in again, now listing one entry; the old tables are
    // freed first, so the page's rows must not read them.
    FocusLastCopy();
    tables->Uninstall();
    Install(1);
    RebindGuiPagesToForms();
    EXPECT_EQ(Rows(), "cta");
    Draw();
    // And back to four: the rows re-pointed stop at the check box after them.
    tables->Uninstall();
    Install(4);
    RebindGuiPagesToForms();
    EXPECT_EQ(Rows(), "ctttta");
    Draw();
}

// ---- Built pages re-pointed after the core's tables were replaced ----

class BuiltPages : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<TableBuilder> tables;
    Bytes ifr = {EFI_IFR_CHECKBOX_OP, 14, 5, 0, 6, 0, 0x30, 0, 1, 0, 0, 0, 0, 0};

    // Pages: 2 (top, form 10) and 3 (a sub-page of 2, form 11), each with two checkboxes;
    // page 1 is a page without controls (a parent index of 0 or 1 means none).
    void Install() {
        tables = std::make_unique<TableBuilder>();
        tables->Ifr(ifr);
        tables->Variable({0, 0});
        tables->Page(TableBuilder::kHandle, 9);
        const uint16_t top = tables->Page(TableBuilder::kHandle, 10);
        const uint16_t sub = tables->Page(TableBuilder::kHandle, 11, top);
        for (uint16_t p : {top, sub})
            for (uint16_t q = 0; q < 2; q++) {
                SETUP_CONTROL control = {};
                control.QuestionId = uint16_t(0x40 + q);
                control.ControlType = kControlCheckbox;
                control.Opcode = reinterpret_cast<uint64_t>(ifr.data());
                tables->Control(p, control);
            }
        tables->Install();
    }
    // Frees a tree built here: every node a pool block of its own.
    static void FreeTree(ITEM_NODE* node) {
        for (ITEM_NODE* child = node->FirstChild; child;) {
            ITEM_NODE* next = child->NextSibling;
            FreeTree(child);
            child = next;
        }
        node->FirstChild = nullptr;
        FreeItemTree(node);
        FreeBuffer(node);
    }
    // The frame's pages container, which the page look-ups search.
    ITEM_NODE frame = {};
    ITEM_NODE container = {};
    void SetUp() override {
        frame.Record = NoItemRecord();
        container.Record = NoItemRecord();
        container.ObjectId = kPagesContainerObjectId;
        AppendChildItem(&frame, &container);
        gAdvancedFrame = &frame;
    }
    void TearDown() override {
        for (UINTN i = 0; i < gPageTreeCount; i++)
            FreeTree(gPageTrees[i]);
        gPageTreeCount = 0;
        container.FirstChild = nullptr;
        gAdvancedFrame = nullptr;
        tables->Uninstall();
        ResetSubsystems();
    }
    static ITEM_NODE* Node(ITEM_NODE* parent, UINT32 recordClass, ITEM_ROLE role, VOID* payload, INT32 objectId = 0,
                           UINTN recordSize = sizeof(ITEM_RECORD)) {
        auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
        auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(recordSize));
        record->Class = recordClass;
        record->Role = role;
        record->Payload = payload;
        node->Record = record;
        node->ObjectId = objectId;
        if (parent)
            AppendChildItem(parent, node);
        return node;
    }
    // A page tree in the frame's shape (every node a pool block of its own here): background, control list, back row, then one row per
    // control with an arrow, a prompt, a badge and a value.
    ITEM_NODE* BuildTree(uint16_t pageIndex, bool backRow) {
        SETUP_PAGE* page = GetSetupPage(pageIndex);
        auto* root = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
        auto* pageRecord = static_cast<SETUP_PAGE_RECORD*>(AllocateZeroedBuffer(sizeof(SETUP_PAGE_RECORD)));
        pageRecord->Record = {ITEM_CLASS_CONTROL, ITEM_ROLE_PAGE, nullptr, page, 0, nullptr, 0, 0, 0, nullptr};
        pageRecord->PageIndex = page->PageIndex;
        pageRecord->FormId = page->FormId;
        pageRecord->FormPrint = PageFormPrint(page);  // the form its rows show, as the renderer notes it
        root->Record = &pageRecord->Record;
        root->ObjectId = kPageObjectId;
        Node(root, ITEM_CLASS_GUI, 0, AllocateZeroedBuffer(sizeof(ITEM_GUI_PAYLOAD)));
        ITEM_NODE* list = Node(root, ITEM_CLASS_CONTROL, ITEM_ROLE_CONTROL_LIST, page, kControlListObjectId,
                               sizeof(SETUP_PAGE_RECORD));
        if (backRow) {
            ITEM_NODE* back = Node(list, ITEM_CLASS_GUI, ITEM_ROLE_QUESTION_ROW,
                                   AllocateZeroedBuffer(sizeof(ITEM_GUI_PAYLOAD)), 0x10011);
            auto* link = static_cast<PARENT_PAGE_LINK*>(AllocateZeroedBuffer(sizeof(PARENT_PAGE_LINK)));
            link->Page = page;
            Node(back, ITEM_CLASS_GUI, ITEM_ROLE_BACK_BUTTON, link);
        }
        for (uint32_t i = 0; i < page->ControlCount; i++) {
            SETUP_CONTROL* control = GetPageControl(page, i);
            ITEM_NODE* row = Node(list, ITEM_CLASS_CONTROL, ITEM_ROLE_QUESTION_ROW, control, kQuestionRowObjectId);
            Node(row, ITEM_CLASS_CONTROL, 0, control, 30790);
            Node(row, ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, control);
            auto* badge = static_cast<LIVE_VALUE_BADGE*>(AllocateZeroedBuffer(sizeof(LIVE_VALUE_BADGE)));
            badge->PromptStringId = 77;
            badge->Control = control;
            Node(row, ITEM_CLASS_CONTROL, ITEM_ROLE_LIVE_VALUE, badge);
            Node(row, ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, control);
        }
        AppendChildItem(&container, root);
        gPageTrees[gPageTreeCount++] = root;
        return root;
    }
};

TEST_F(BuiltPages, EachNodeOfAPageIsRepointedByItsRoleAfterTheTablesWereReplaced) {
    Install();
    ITEM_NODE* tree = BuildTree(3, true);
    ITEM_NODE* list = tree->FirstChild->NextSibling;
    ITEM_NODE* firstRow = list->FirstChild->NextSibling;
    auto* badge = static_cast<LIVE_VALUE_BADGE*>(firstRow->FirstChild->NextSibling->NextSibling->Record->Payload);
    // The core takes the form set in again: new page and control records elsewhere.
    // The old records are freed first: the rebind must not read them (ASan would see it).
    tables->Uninstall();
    tables.reset();
    Install();
    RebindGuiPagesToForms();
    SETUP_PAGE* page = GetSetupPage(3);
    EXPECT_EQ(tree->Record->Payload, page);
    EXPECT_EQ(list->Record->Payload, page);
    EXPECT_EQ(static_cast<PARENT_PAGE_LINK*>(list->FirstChild->FirstChild->Record->Payload)->Page, page);
    uint32_t position = 0;
    for (ITEM_NODE* row = firstRow; row; row = row->NextSibling, position++) {
        SETUP_CONTROL* control = GetPageControl(page, position);
        EXPECT_EQ(row->Record->Payload, control);
        ITEM_NODE* arrow = row->FirstChild;
        ITEM_NODE* prompt = arrow->NextSibling;
        ITEM_NODE* badgeNode = prompt->NextSibling;
        ITEM_NODE* value = badgeNode->NextSibling;
        EXPECT_EQ(arrow->Record->Payload, control);
        EXPECT_EQ(prompt->Record->Payload, control);
        EXPECT_EQ(value->Record->Payload, control);  // the fourth child: left on the old control before
        auto* own = static_cast<LIVE_VALUE_BADGE*>(badgeNode->Record->Payload);
        EXPECT_EQ(own->Control, control);  // the badge keeps its own record, re-pointed
        EXPECT_EQ(own->PromptStringId, 77);
    }
    EXPECT_EQ(badge->Control, GetPageControl(page, 0));
}

TEST_F(BuiltPages, AFormDriversExitRequestLeavesASubPageForItsParentAndAsksOnATopPage) {
    Install();
    BuildTree(2, false);
    BuildTree(3, true);
    gCurrentPage = 3;
    EXPECT_EQ(HandleBrowserExitRequest(0), EFI_UNSUPPORTED);
    EXPECT_EQ(gCurrentPage, 2u);  // the parent is shown; the core keeps the form open
    EXPECT_EQ(HandleBrowserExitRequest(0), EFI_SUCCESS);  // a top page asks to leave setup
    EXPECT_EQ(gCurrentPage, 2u);
    gCurrentPage = 7;             // no built page
    EXPECT_EQ(HandleBrowserExitRequest(0), EFI_UNSUPPORTED);
}

TEST_F(BuiltPages, PageLookupsByFormIdAndFormSet) {
    const EFI_GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    tables = std::make_unique<TableBuilder>();
    tables->FormSet(other);
    tables->FormSet(kMainSetupFormSetGuid);
    tables->FormSet({});
    tables->Page(TableBuilder::kHandle, 10004, 0, 0);  // 1: another form set's form 10004
    tables->Page(TableBuilder::kHandle, 10004, 0, 1);  // 2: the main form set's
    tables->Page(TableBuilder::kHandle, 10009, 0, 2);  // 3: a form set without a GUID
    tables->Page(0, 10010, 0, 1);                      // 4: no HII handle
    tables->Install();
    struct Case {
        UINT64 formId;
        const EFI_GUID* guid;
        UINTN byKey;
        UINTN byFormId;
    } cases[] = {
        {10004, &other, 1, 2},
        {10009, &other, 3, 3},
        {10010, &kMainSetupFormSetGuid, 0, 0},
        {10005, &other, 0, 0},
    };
    for (const Case& c : cases) {
        SETUP_PAGE* page = reinterpret_cast<SETUP_PAGE*>(1);
        FindPageByKey(c.formId, c.guid, &page);
        EXPECT_EQ(page ? page->PageIndex : 0u, c.byKey) << c.formId;
        FindPageByFormId(c.formId, &page);
        EXPECT_EQ(page ? page->PageIndex : 0u, c.byFormId) << c.formId;
    }
}

// ---- Refresh countdowns ----

TEST(RefreshCountdown, SecondsFollowEachStoresUnitAndNeverFallBelowOne) {
    struct Case {
        UINT16 type;
        UINT32 flags;
        UINT8 byte;
        UINT8 seconds;
    } cases[] = {
        {kControlDate, 0, 25, 5},                    // the image's date: fifths of a second
        {kControlOneOf, 0, 25, 2},                   // the image's others: tenths
        {kControlOneOf, 0, 0, 0},                    // no refresh
        {kControlNumeric, 0, 5, 1},                  // under ten: once a second, not never
        {kControlDate, 0, 3, 1},                     // under five: once a second
        {kControlOneOf, kControlMadeByWalk, 5, 1},   // another driver's REFRESH of 1 s
        {kControlNumeric, kControlMadeByWalk, 15, 3},
    };
    for (const Case& c : cases) {
        SETUP_CONTROL control = {};
        control.ControlType = c.type;
        control.Flags = c.flags | UINT32(c.byte) << 8;
        EXPECT_EQ(GetControlRefreshSeconds(&control), c.seconds) << int(c.type) << " " << int(c.byte);
    }
}

TEST(RefreshCountdown, AQuestionIsReadAgainWhenItsCountdownEnds) {
    host::HostFirmware firmware;
    SETUP_CONTROL control = {};
    control.ControlType = kControlNumeric;
    control.Flags = 20u << 8;  // every two seconds
    ITEM_RECORD rowRecord = {ITEM_CLASS_CONTROL, ITEM_ROLE_QUESTION_ROW, nullptr, &control, 0, nullptr, 0, 0, 0, nullptr};
    ITEM_RECORD valueRecord = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, &control, 0, nullptr, 0, 0, 0, nullptr};
    ITEM_NODE row = {};
    row.Record = &rowRecord;
    ITEM_NODE value = {};
    value.Record = &valueRecord;
    AppendChildItem(&row, &value);
    std::vector<UINT8> countdowns;
    for (int tick = 0; tick < 5; tick++) {
        BOOLEAN changed = FALSE;
        TickRefreshCountdowns(&row, &changed);
        countdowns.push_back(valueRecord.RefreshCountdown);
    }
    // The first tick starts the countdown; it reloads and starts again at 0.
    EXPECT_EQ(countdowns, (std::vector<UINT8>{2, 1, 2, 1, 2}));
    EXPECT_EQ(rowRecord.RefreshCountdown, 0);  // only the value node counts
    ResetSubsystems();
}

// ---- Function keys ----

TEST(SetupHotKeys, ThirteenRowsInOrderWithTheTextFramesFlags) {
    const UINT16 scans[kSetupHotKeyCount] = {0x0D, 0x0E, 0x11, 0x12, 0x13, 0x16, 0x10, 0x14, 0x0C, 0x0F, 0x0B, 0x17, 0x15};
    for (UINTN i = 0; i < kSetupHotKeyCount; i++) {
        EXPECT_EQ(gGraphicalSetupHotKeys[i].ScanCode, scans[i]) << i;
        EXPECT_EQ(gGraphicalSetupHotKeys[i].UnicodeChar, 0);
        EXPECT_EQ(gGraphicalSetupHotKeys[i].ShiftPattern, 0u);
        EXPECT_NE(gGraphicalSetupHotKeys[i].Handler, nullptr);
        EXPECT_EQ(gGraphicalSetupHotKeys[i].Flags, i >= 8 && i <= 10 ? 1u : 0u) << i;
    }
}

TEST(SetupHotKeys, AKeyMatchesByScanCodeCharacterAndNoModifier) {
    struct Case {
        UINT16 scan;
        CHAR16 character;
        UINT32 shift;
        INTN row;  // -1: no row
    } cases[] = {
        {0x14, 0, 0, 7},                                           // F10
        {0x14, 0, EFI_SHIFT_STATE_VALID, 7},                       // F10, only the valid bit
        {0x14, 0, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED, -1},  // Shift+F10
        {0x15, 0, 0, 12},                                          // F11: its row, which does nothing
        {0, u'a', 0, -1},                                          // a letter
        {0x16, u'x', 0, -1},                                       // F12 with a character
    };
    for (const Case& c : cases) {
        GUI_KEY_DATA key = {};
        key.ScanCode = c.scan;
        key.UnicodeChar = c.character;
        key.KeyShiftState = c.shift;
        INTN matched = -1;
        for (UINTN i = 0; i < kSetupHotKeyCount; i++)
            if (SetupHotKeyRowMatches(gGraphicalSetupHotKeys[i], &key))
                matched = INTN(i);
        EXPECT_EQ(matched, c.row) << c.scan;
        EXPECT_FALSE(HandleSetupHotKey(&key));  // never consumes the key
    }
}

}  // namespace
