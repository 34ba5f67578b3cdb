// Item trees with widgets: the factory, focusability, the dirty levels and showing trees.
#include <string>
#include <vector>

#include "gsetup/widget_factory.h"
#include "strings/string_ids.h"
#include "tests/unit/gsetup/item_tree_fixture.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/static_text.h"

namespace {

// The chain is fetched from the dispatcher on each call, so a check reads the entries as they
// stand after the latest show or rebuild.
CFocusChain* Chain() { return GetPointerDispatcher()->mFocusChain; }

// A null value reads as an empty string, so this helper cannot tell an unset text from an empty
// one. The result is a copy and stays valid when the widget is bound to another value.
std::u16string TextOf(CWidget* widget) {
    auto* value = static_cast<const CHAR16*>(widget->mValue);
    return value != nullptr ? std::u16string(value) : u"";
}

// The tests build small item trees with the base fixture's node helpers, let the tree code create
// and show their widgets, and compare nodes, widgets and the focus chain.
class ItemBindingTest : public ItemTreeTest {
protected:
    // A page with a text that shows an own-package string and a button.
    ITEM_NODE* Page(INT32 objectId, UINT16 textId = STR_ENABLED) {
        // A page uses three consecutive ids: Page(0x100) takes 0x100 for itself, 0x101 for the
        // text and 0x102 for the button. Tests that add nodes or show two pages must keep clear of
        // these, which is why the extra nodes start at 0x110 or 0x210.
        ITEM_NODE* page = GuiNode(nullptr, 0, WIDGET_KIND_PAGE_CONTAINER, objectId);
        ITEM_NODE* text = GuiNode(page, ITEM_ROLE_OWN_TEXT, WIDGET_KIND_STATIC_TEXT, objectId + 1);
        // Value type 105 makes the refresh take the text from the payload's string id: STR_ENABLED
        // gives "Enabled", while id 0 gives no value at all.
        text->ValueType = 105;
        static_cast<ITEM_GUI_PAYLOAD*>(text->Record->Payload)->StringId = textId;
        GuiNode(page, ITEM_ROLE_HANDLER_BUTTON, WIDGET_KIND_BUTTON, objectId + 2);
        return page;
    }
    // Text and Button go by position, so they rely on Page adding the text first and the button
    // second. Nodes that a test adds afterwards come behind these two and do not disturb them.
    static ITEM_NODE* Text(ITEM_NODE* page) { return page->FirstChild; }
    static ITEM_NODE* Button(ITEM_NODE* page) { return page->FirstChild->NextSibling; }
};

// Each case is one node on the stack, passed to IsItemFocusable without any widget being created,
// so the answer must come from the node, its record and the control alone.
TEST_F(ItemBindingTest, FocusabilityFollowsClassRoleKindAndQuestion) {
    struct Case {
        const char* name;
        UINT32 itemClass;  // 0: no record
        ITEM_ROLE role;
        INT32 kind;
        UINT16 controlType;
        UINT32 flags;
        bool focusable;
    };
    // Neighbouring rows often differ in a single factor. A static text prompt can take the focus
    // for a password or an action but not for a numeric question, and a reference prompt loses it
    // once kControlReadOnly is set. The bound prompt is the exception that keeps it when
    // read-only.
    const Case cases[] = {
        {"no record", 0, 0, WIDGET_KIND_BUTTON, 0, 0, false},
        {"GUI button", ITEM_CLASS_GUI, 0, WIDGET_KIND_BUTTON, 0, 0, true},
        {"GUI toggle", ITEM_CLASS_GUI, 0, WIDGET_KIND_TOGGLE_SWITCH, 0, 0, true},
        {"GUI option list", ITEM_CLASS_GUI, 0, WIDGET_KIND_OPTION_LIST, 0, 0, true},
        {"GUI edit box", ITEM_CLASS_GUI, 0, WIDGET_KIND_EDIT_BOX, 0, 0, true},
        {"GUI drop-down", ITEM_CLASS_GUI, 0, WIDGET_KIND_DROP_DOWN, 0, 0, true},
        {"GUI list item", ITEM_CLASS_GUI, 0, WIDGET_KIND_OPTION_LIST_ITEM, 0, 0, true},
        {"GUI clock", ITEM_CLASS_GUI, 0, WIDGET_KIND_LIVE_CLOCK, 0, 0, true},
        {"GUI check box", ITEM_CLASS_GUI, 0, WIDGET_KIND_CHECK_BOX, 0, 0, true},
        {"GUI trailing field", ITEM_CLASS_GUI, 0, WIDGET_KIND_TRAILING_BUTTON_FIELD, 0, 0, true},
        {"GUI tree node", ITEM_CLASS_GUI, 0, WIDGET_KIND_TREE_NODE, 0, 0, true},
        {"GUI text", ITEM_CLASS_GUI, 0, WIDGET_KIND_STATIC_TEXT, 0, 0, false},
        {"GUI row", ITEM_CLASS_GUI, 0, WIDGET_KIND_ROW_CONTAINER, 0, 0, false},
        {"GUI page", ITEM_CLASS_GUI, 0, WIDGET_KIND_PAGE_CONTAINER, 0, 0, false},
        {"fan-curve point", ITEM_CLASS_GUI, ITEM_ROLE_FAN_POINT, WIDGET_KIND_BUTTON, 0, 0, false},
        {"tuning arrows", ITEM_CLASS_GUI, ITEM_ROLE_TUNING_ARROWS, WIDGET_KIND_BUTTON, 0, 0, false},
        {"reference prompt", ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, WIDGET_KIND_BUTTON, kControlRef, 0, true},
        {"password prompt", ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, WIDGET_KIND_STATIC_TEXT, kControlPassword, 0, true},
        {"action prompt", ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, WIDGET_KIND_STATIC_TEXT, kControlAction, 0, true},
        {"numeric prompt", ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, WIDGET_KIND_STATIC_TEXT, kControlNumeric, 0, false},
        {"read-only reference prompt", ITEM_CLASS_CONTROL, ITEM_ROLE_PROMPT, WIDGET_KIND_BUTTON, kControlRef,
         kControlReadOnly, false},
        {"one-of value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_DROP_DOWN, kControlOneOf, 0, true},
        {"numeric value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_EDIT_BOX, kControlNumeric, 0, true},
        {"check box value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_TOGGLE_SWITCH, kControlCheckbox, 0, true},
        {"text value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_STATIC_TEXT, kControlText, 0, false},
        {"date value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_DATE_EDITOR, kControlDate, 0, true},
        {"time value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_TIME_EDITOR, kControlTime, 0, true},
        {"read-only time value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_TIME_EDITOR, kControlTime,
         kControlReadOnly, false},
        {"subtitle value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_STATIC_TEXT, kControlSubtitle, 0, false},
        {"action value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_STATIC_TEXT, kControlAction, 0, false},
        {"read-only one-of value", ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, WIDGET_KIND_DROP_DOWN, kControlOneOf,
         kControlReadOnly, false},
        {"help text", ITEM_CLASS_CONTROL, ITEM_ROLE_HELP, WIDGET_KIND_STATIC_TEXT, kControlOneOf, 0, false},
        {"bound prompt, even read-only", ITEM_CLASS_CONTROL, ITEM_ROLE_BOUND_PROMPT, WIDGET_KIND_STATIC_TEXT,
         kControlText, kControlReadOnly, true},
        {"question row", ITEM_CLASS_CONTROL, ITEM_ROLE_QUESTION_ROW, WIDGET_KIND_ROW_CONTAINER, kControlOneOf, 0, false},
        {"message", ITEM_CLASS_MESSAGE, 0, WIDGET_KIND_BUTTON, 0, 0, false},
    };
    // One zeroed control serves all rows. Only its type and flags are rewritten per row, so
    // nothing else in it can differ between two cases.
    SETUP_CONTROL control = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.ControlType = c.controlType;
        control.Flags = c.flags;
        ITEM_RECORD record = {};
        record.Class = c.itemClass;
        record.Role = c.role;
        record.Payload = &control;
        ITEM_NODE node = {};
        // Class 0 in the table selects the marker that NoItemRecord returns, and the local record
        // filled above then plays no part in the case.
        node.Record = c.itemClass == 0 ? NoItemRecord() : &record;
        node.WidgetKind = c.kind;
        EXPECT_EQ(IsItemFocusable(&node), c.focusable);
    }
}

TEST_F(ItemBindingTest, TheFactoryBuildsEveryKindOfItsTable) {
    // The page only supplies a real parent: widgets made below hang from its content node, and
    // each is taken out again before the next is made.
    ITEM_NODE* page = GuiNode(nullptr, 0, WIDGET_KIND_PAGE_CONTAINER, 0x900);
    CreateItemWidgets(page);
    CDrawNode* parent = page->Widget->GetContentNode();
    ASSERT_NE(parent, nullptr);
    std::vector<INT32> kinds;
    // The kinds form two separate ranges, 1001 to 1022 and 2001 to 2011, which makes 33 in all. A
    // kind added to the factory's table needs these bounds moved, and the out-of-range list
    // further down with them.
    for (INT32 kind = 1001; kind <= 1022; kind++)
        kinds.push_back(kind);
    for (INT32 kind = 2001; kind <= 2011; kind++)
        kinds.push_back(kind);
    for (INT32 kind : kinds) {
        SCOPED_TRACE(kind);
        ASSERT_NE(WidgetKindClassName(kind), nullptr);
        ITEM_NODE node = {};
        node.Record = NoItemRecord();
        node.WidgetKind = kind;
        // The result is untyped because the bare kind yields a CDrawNode and the others a CWidget.
        // The cast must therefore follow the kind, and the bare case has to be sorted out first.
        VOID* made = CreateItemWidget(&node, parent);
        ASSERT_NE(made, nullptr);
        // A bare node comes back at the full 1024 by 768 size and without a parent, although one
        // was passed in. Nothing else holds it, so the caller must release it.
        if (kind == WIDGET_KIND_BARE_NODE) {
            auto* bare = static_cast<CDrawNode*>(made);
            EXPECT_EQ(bare->GetParent(), nullptr);
            EXPECT_EQ(bare->GetWidth(), 1024);
            EXPECT_EQ(bare->GetHeight(), 768);
            bare->Release();
            continue;
        }
        auto* widget = static_cast<CWidget*>(made);
        // The one reference left belongs to the tree under the parent. Removing the node from
        // there is enough, and a further Release here would be one too many.
        EXPECT_EQ(widget->GetNode()->GetParent(), parent);
        EXPECT_EQ(widget->mReferenceCount, 1) << "the creation reference is dropped";
        parent->RemoveChild(widget->GetNode());
    }
    EXPECT_STREQ(WidgetKindClassName(WIDGET_KIND_SETUP_PAGE_CONTAINER), "CKavoSetupPageContainer");
    EXPECT_STREQ(WidgetKindClassName(WIDGET_KIND_ROW_CONTAINER), "CRowContainer");
    EXPECT_TRUE(WidgetKindIsBuilt(WIDGET_KIND_ROW_CONTAINER));
    EXPECT_FALSE(WidgetKindIsBuilt(WIDGET_KIND_DIAL_GAUGE));

    // Outside the table: no widget, except for a question's value, which is shown as text.
    static SETUP_CONTROL control = {};
    // The values sit directly beside the ends of both ranges: 1000 and 1023 around the first, 2000
    // and 2012 around the second. Zero and a negative number are added to them.
    for (INT32 kind : {0, 1000, 1023, 2000, 2012, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(WidgetKindClassName(kind), nullptr);
        // Both nodes have the same unknown kind and differ in record and role, so the different
        // outcome comes from the item being a question's value and not from the kind.
        ITEM_NODE* gui = GuiNode(page, 0, kind);
        ITEM_NODE* value = ControlNode(page, ITEM_ROLE_VALUE, kind, &control);
        EXPECT_EQ(CreateItemWidget(gui, parent), nullptr);
        auto* text = static_cast<CWidget*>(CreateItemWidget(value, parent));
        ASSERT_NE(text, nullptr);
        parent->RemoveChild(text->GetNode());
    }
}

TEST_F(ItemBindingTest, ChildrenOfANodeWithoutAWidgetGetNone) {
    // The parent's kind has no widget: its children would otherwise be nodes that nothing
    // holds.
    ITEM_NODE* root = GuiNode(nullptr, 0, WIDGET_KIND_PAGE_CONTAINER, 1);
    // Kind 0 is outside the factory's table, so this node stays without a widget and its button
    // has nothing to hang from. The bare node beside it has no CWidget either, but it does have a
    // draw node that can carry children.
    ITEM_NODE* empty = GuiNode(root, 0, 0, 2);
    ITEM_NODE* child = GuiNode(empty, 0, WIDGET_KIND_BUTTON, 3);
    ITEM_NODE* bare = GuiNode(root, 0, WIDGET_KIND_BARE_NODE, 4);
    ITEM_NODE* underBare = GuiNode(bare, 0, WIDGET_KIND_STATIC_TEXT, 5);
    CreateItemWidgets(root);
    EXPECT_EQ(empty->Widget, nullptr);
    EXPECT_EQ(child->Widget, nullptr);
    ASSERT_NE(bare->BareNode, nullptr);
    ASSERT_NE(underBare->Widget, nullptr);
    EXPECT_EQ(underBare->Widget->GetNode()->GetParent(), bare->BareNode);
    // A bare node that nothing adopted is the tree's to release.
    DetachItemWidgets(bare);
    // Detaching clears the pointers of the whole subtree, the child's widget as well as the bare
    // node itself, so no item is left pointing at a released node.
    EXPECT_EQ(bare->BareNode, nullptr);
    EXPECT_EQ(underBare->Widget, nullptr);
}

TEST_F(ItemBindingTest, BindingGivesHandlersContextsAndAttributes) {
    // The question node is given this control's address, and the tree is not freed within the test
    // body. Static storage keeps the address valid after the body ends.
    static SETUP_CONTROL control = {};
    ITEM_NODE* page = GuiNode(nullptr, 0, WIDGET_KIND_PAGE_CONTAINER, 1);
    ITEM_NODE* plainText = GuiNode(page, 0, WIDGET_KIND_STATIC_TEXT, 2);
    ITEM_NODE* questionText = ControlNode(page, ITEM_ROLE_PROMPT, WIDGET_KIND_STATIC_TEXT, &control);
    ITEM_NODE* button = GuiNode(page, 0, WIDGET_KIND_BUTTON, 3);
    // A button reports only because this flag is set. The plain text leaves it unset and gets no
    // handler, while the question's text gets one without the test setting it.
    button->HasHandler = 1;
    ITEM_NODE* marker = BareItem(page, WIDGET_KIND_STATIC_TEXT);
    // The property has to be in the node's list before the bind, which turns the 123 into the
    // width checked at the end.
    ASSERT_EQ(AppendPropertyU32(&button->Properties, 303, 123), EFI_SUCCESS);
    // Creation comes first, since the bind works on widgets that exist: it gives them their
    // handlers, contexts and attributes.
    CreateItemWidgets(page);
    BindItemTree(page, ITEM_BIND_WIDGETS);
    EXPECT_EQ(plainText->Widget->mEventHandler, nullptr);
    EXPECT_NE(questionText->Widget->mEventHandler, nullptr) << "a question's text always reports";
    EXPECT_NE(button->Widget->mEventHandler, nullptr);
    EXPECT_EQ(button->Widget->GetEventContext(), button->Record);
    EXPECT_EQ(button->Widget->GetNode()->GetWidth(), 123);
    // An item without a record still gets a context, the marker itself. HasEventTarget must treat
    // that marker as no target, or events would be sent for an item that has no data.
    EXPECT_EQ(marker->Widget->GetEventContext(), NoItemRecord());
    EXPECT_FALSE(marker->Widget->HasEventTarget());
}

TEST_F(ItemBindingTest, DirtyLevelsRiseOnRefreshAndAreWorkedOffOnce) {
    ITEM_NODE* page = Page(0x100);
    ITEM_NODE* noText = GuiNode(page, ITEM_ROLE_OWN_TEXT, WIDGET_KIND_STATIC_TEXT, 0x110);
    noText->ValueType = 105;  // string id 0: no value
    // This text differs from the page's own by its option type, and that lifts it to DIRTY_REBUILD
    // on a refresh where the other only reaches DIRTY_TEXT.
    ITEM_NODE* withOptions = GuiNode(page, 0, WIDGET_KIND_STATIC_TEXT, 0x111);
    withOptions->OptionType = 202;
    ITEM_NODE* row = GuiNode(page, 0, WIDGET_KIND_ROW_CONTAINER, 0x112);
    ITEM_NODE* setupPage = GuiNode(page, 0, WIDGET_KIND_SETUP_PAGE_CONTAINER, 0x113);
    // Showing the tree also works off its first levels. Starting from DIRTY_NONE everywhere, the
    // levels seen after the refresh can only come from the refresh.
    ShowItemTree(page, nullptr);
    for (ITEM_NODE* node : {page, Text(page), Button(page), noText, withOptions, row, setupPage})
        EXPECT_EQ(node->DirtyLevel, DIRTY_NONE);
    CWidget* text = Text(page)->Widget;
    EXPECT_EQ(TextOf(text), u"Enabled") << "level 4 bound the value";
    // The text reads "Enabled" before and after, so only a changed address shows that a new value
    // was bound. The old pointer is compared and not read through.
    const VOID* firstValue = text->mValue;

    // A refresh puts the new value in the record and raises the level. Bringing that value to the
    // widget is the separate step of ApplyDirtyLevels.
    RefreshItemTreeValues(page);
    EXPECT_EQ(Text(page)->DirtyLevel, DIRTY_TEXT);
    EXPECT_EQ(std::u16string(static_cast<CHAR16*>(Text(page)->Record->Value)), u"Enabled");
    // The size counts bytes and includes the terminator: seven letters and the null make 8
    // characters of 2 bytes, so 16.
    EXPECT_EQ(Text(page)->Record->ValueSize, sizeof(u"Enabled"));
    EXPECT_EQ(noText->DirtyLevel, DIRTY_NONE) << "no value: level and record stay";
    EXPECT_EQ(noText->Record->Value, nullptr);
    EXPECT_EQ(withOptions->DirtyLevel, DIRTY_REBUILD);
    EXPECT_EQ(row->DirtyLevel, DIRTY_REBUILD);
    EXPECT_EQ(setupPage->DirtyLevel, DIRTY_REPAINT);
    EXPECT_EQ(Button(page)->DirtyLevel, DIRTY_NONE);

    // Raising never lowers.
    RaiseDirtyLevel(row, DIRTY_REPAINT);
    EXPECT_EQ(row->DirtyLevel, DIRTY_REBUILD);

    ApplyDirtyLevels(page);
    for (ITEM_NODE* node : {page, Text(page), noText, withOptions, row, setupPage})
        EXPECT_EQ(node->DirtyLevel, DIRTY_NONE);
    EXPECT_NE(text->mValue, firstValue) << "level 2 bound a new value";
    EXPECT_EQ(TextOf(text), u"Enabled");

    // A level the table does not know is cleared without work.
    const VOID* kept = text->mValue;
    // The level is written straight into the node, past RaiseDirtyLevel, to get a number between
    // the known ones. The unchanged value address then proves that nothing was bound again.
    Text(page)->DirtyLevel = 3;
    ApplyDirtyLevels(page);
    EXPECT_EQ(Text(page)->DirtyLevel, DIRTY_NONE);
    EXPECT_EQ(text->mValue, kept);

    // The page container of a setup page renews its state on every refresh.
    RefreshItemTreeValues(page);
    EXPECT_EQ(setupPage->DirtyLevel, DIRTY_REPAINT);
}

TEST_F(ItemBindingTest, Level8RecreatesASubtreeAndTheRestOfTheScreenKeepsTakingKeys) {
    ITEM_NODE* page = Page(0x200);
    ITEM_NODE* second = GuiNode(page, 0, WIDGET_KIND_BUTTON, 0x210);
    ShowItemTree(page, nullptr);
    CDrawNode* firstButton = ItemDrawNode(Button(page));
    ASSERT_NE(Chain()->FindEntry(firstButton), nullptr);
    SetFocusNode(GetGuiState(), firstButton);
    CWidget* old = second->Widget;
    // Only the child is marked, while the call is made on the page. The walk must therefore go on
    // below a node whose own level is DIRTY_NONE.
    second->DirtyLevel = DIRTY_RECREATE;
    ApplyDirtyLevels(page);
    EXPECT_NE(second->Widget, nullptr);
    EXPECT_NE(second->Widget, old);
    EXPECT_EQ(second->DirtyLevel, DIRTY_NONE);
    // The rebuild emptied the focus chain: every widget of the screen is in it again, in
    // tree order.
    FOCUS_ENTRY* firstEntry = Chain()->FindEntry(firstButton);
    FOCUS_ENTRY* secondEntry = Chain()->FindEntry(ItemDrawNode(second));
    ASSERT_NE(firstEntry, nullptr);
    ASSERT_NE(secondEntry, nullptr);
    // The page's text takes no focus and has no place between the two buttons, so they must be
    // direct neighbours in the chain.
    EXPECT_EQ(firstEntry->Next, secondEntry);
    EXPECT_EQ(Chain()->GetFocusedNode(), firstButton) << "the focus stays on a widget that was kept";

    // The focused widget itself rebuilt: the focus goes to the first that can take it.
    SetFocusNode(GetGuiState(), ItemDrawNode(second));
    second->DirtyLevel = DIRTY_RECREATE;
    ApplyDirtyLevels(page);
    EXPECT_EQ(Chain()->GetFocusedNode(), firstButton);
}

TEST_F(ItemBindingTest, ShowItemTreeAttachesOnceAndKeepsTheCurrentScreensFocus) {
    ITEM_NODE* first = Page(0x300);
    ITEM_NODE* second = Page(0x400, STR_DISABLED);
    CDrawNode* screens = GetRootComponent()->GetNode();

    ShowItemTree(first, nullptr);
    CDrawNode* firstNode = ItemDrawNode(first);
    ASSERT_NE(firstNode, nullptr);
    EXPECT_EQ(firstNode->GetParent(), screens);
    EXPECT_EQ(firstNode->GetTreeTag(), first->Record) << "tagged with the whole record address";
    EXPECT_EQ(gCurrentScreen, first);
    // Despite its name, this variable already holds the record of the tree just shown, not that of
    // the one before it.
    EXPECT_EQ(gPreviousScreenRecord, first->Record);
    EXPECT_EQ(GetScreenManager()->mKeyTargetNode, firstNode);
    ASSERT_TRUE(gScreenTimerRegistered);
    // The same timer pointer is read again after each later show, so the checks follow one timer
    // as it moves from screen to screen.
    const NODE_TIMER* timer = GetTimerManager()->GetNodeTimer(gScreenTimerIndex);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Node, firstNode);
    EXPECT_EQ(timer->Reload, 10);
    EXPECT_EQ(Chain()->GetFocusedNode(), ItemDrawNode(Button(first))) << "something is focused";

    // The current screen again: the focus chain is not cleared, the timer not re-pointed.
    CWidget* textWidget = Text(first)->Widget;
    // Timer ids count from 1 and the array from 0, hence the subtraction. The 3 differs from the
    // reload value of 10, so a restarted count would show in the check below.
    GetTimerManager()->mNodeTimers[gScreenTimerIndex - 1].Remaining = 3;
    ShowItemTree(first, nullptr);
    EXPECT_EQ(Text(first)->Widget, textWidget) << "widgets are kept";
    EXPECT_EQ(Chain()->GetFocusedNode(), ItemDrawNode(Button(first)));
    EXPECT_EQ(timer->Remaining, 3);

    // Another tree: attached in front, the chain holds its widgets only, the timer follows.
    ShowItemTree(second, nullptr);
    CDrawNode* secondNode = ItemDrawNode(second);
    EXPECT_EQ(screens->GetLastChild(), secondNode);
    EXPECT_EQ(timer->Node, secondNode);
    // The first page leaves the focus chain but stays attached behind the second, which is why it
    // can come back later with the same widgets.
    EXPECT_EQ(Chain()->FindEntry(ItemDrawNode(Button(first))), nullptr);
    EXPECT_EQ(Chain()->GetFocusedNode(), ItemDrawNode(Button(second)));
    EXPECT_EQ(gCurrentScreen, second);

    // Back to the first, which is attached: brought to the front with its own widgets, and
    // the focus goes to the record asked for.
    ShowItemTree(first, Button(first)->Record);
    EXPECT_EQ(screens->GetLastChild(), firstNode);
    EXPECT_EQ(Text(first)->Widget, textWidget);
    EXPECT_EQ(timer->Node, firstNode);
    EXPECT_EQ(Chain()->GetFocusedNode(), ItemDrawNode(Button(first)));
    EXPECT_EQ(Chain()->FindEntry(ItemDrawNode(Button(second))), nullptr);

    // A null tree is ignored and the current screen stays as it was.
    ShowItemTree(nullptr, nullptr);
    EXPECT_EQ(gCurrentScreen, first);
}

TEST_F(ItemBindingTest, AScreenTimerWhoseScreenWasDestroyedIsTakenAgain) {
    ITEM_NODE* first = Page(0x500);
    ITEM_NODE* second = Page(0x600);
    ShowItemTree(first, nullptr);
    // The index is remembered because the next steps give the same number to another owner.
    const UINT32 firstTimer = gScreenTimerIndex;
    // The first screen's widgets go (its timer stops with its node), and a tool takes the
    // free timer for a node of its own.
    DetachItemWidgets(first);
    CDrawNode* toolNode = new CDrawNode(GetRootComponent()->GetNode());
    const TIMER_ID toolTimer = GetTimerManager()->AddNodeTimer(toolNode, 5, 7);
    // This equality sets up the case: the screen's old index now names a timer that belongs to the
    // tool. Trusting the index alone, the next show would re-point that timer, so it has to check
    // whose node the timer serves.
    EXPECT_EQ(toolTimer, firstTimer);
    ShowItemTree(second, nullptr);
    EXPECT_EQ(GetTimerManager()->GetNodeTimer(toolTimer)->Node, toolNode) << "another owner's timer is left alone";
    ASSERT_TRUE(gScreenTimerRegistered);
    EXPECT_NE(gScreenTimerIndex, toolTimer);
    EXPECT_EQ(GetTimerManager()->GetNodeTimer(gScreenTimerIndex)->Node, ItemDrawNode(second));
}

TEST_F(ItemBindingTest, DetachedTreesCanBeShownAgainAndFreedWithoutLeaks) {
    ITEM_NODE* page = Page(0x700);
    ShowItemTree(page, nullptr);
    // The baseline is taken with the page on screen and compared with a second showing, so like is
    // set against like. Anything the detach failed to free would make the second count higher.
    const size_t shown = firmware.OutstandingAllocations();
    DetachItemWidgets(page);
    for (ITEM_NODE* node : {page, Text(page), Button(page)})
        EXPECT_EQ(node->Widget, nullptr);
    ApplyPropertyTable(page, nullptr);
    ShowItemTree(page, nullptr);
    EXPECT_EQ(TextOf(Text(page)->Widget), u"Enabled");
    EXPECT_EQ(firmware.OutstandingAllocations(), shown);
}

TEST_F(ItemBindingTest, FreeingAShownTreeTakesItsWidgetsAndItsPlaceAsTheScreen) {
    ITEM_NODE* page = Page(0x800);
    ShowItemTree(page, nullptr);
    CDrawNode* screens = GetRootComponent()->GetNode();
    ASSERT_EQ(screens->GetLastChild(), ItemDrawNode(page));
    // The nodes can still be read after this call: the checks walk from the page to its button and
    // find the widget and record pointers cleared. Both screen globals must be cleared too, or
    // they would keep pointing into the freed tree.
    FreeItemTree(page);
    EXPECT_EQ(Button(page)->Widget, nullptr);
    EXPECT_EQ(page->Record, nullptr);
    EXPECT_EQ(gCurrentScreen, nullptr);
    EXPECT_EQ(gPreviousScreenRecord, nullptr);
    EXPECT_EQ(screens->GetFirstChild(), nullptr) << "the page's widgets went with it";
}

}  // namespace
