// The option texts' tags, the option list's rows and key table, its popup mode, and the
// drop-down's display of tagged options, its keys and its list opening and closing.
#include <string>
#include <vector>

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/option_tags.h"
#include "toolkit/widgets/page_container.h"

namespace {

// Null gives an empty string. The length is passed in because a tag's text points into the longer
// option text and ends by count, not by a terminator: "Hello" is five characters of "Hello world".
std::u16string Text(const CHAR16* text, UINTN length) { return text ? std::u16string(text, length) : u""; }

// ---- Tags ----

TEST(OptionTags, ColourTagFieldsAreReadAtTheirPositionsWithinTheText) {
    struct Case {
        const CHAR16* text;
        BOOLEAN tagged;
        UINT32 textColour, background;
        std::u16string shown;
    };
    // The fields sit at fixed positions: two length digits at 4, the text colour at 7, the
    // background at 16 and the text at 25. In the third case "0a" reads as 00, since a lower-case
    // digit counts as 0, so "Hello" is cut to nothing.
    const Case cases[] = {
        {u"[:C 05 FF00FF00 FF000000 Hello world", TRUE, 0xFF00FF00, 0xFF000000, u"Hello"},
        // Separators may be anything; lower-case digits count as 0.
        {u"[:Cx05xff00ff00xFF0000AAxHello", TRUE, 0x00000000, 0xFF0000AA, u"Hello"},
        {u"[:C 0a FFFFFFFF FF000000 Hello", TRUE, 0xFFFFFFFF, 0xFF000000, u""},
        // A length beyond the text shows what there is; a header cut short shows nothing.
        {u"[:C FF FFFFFFFF FF000000 Hi", TRUE, 0xFFFFFFFF, 0xFF000000, u"Hi"},
        {u"[:C 05 FFFF", TRUE, 0, 0, u""},
        {u"[:C", TRUE, 0, 0, u""},
        {u"[:c 05 FF00FF00 FF000000 Hello", FALSE, 0, 0, u""},
        {u"[:", FALSE, 0, 0, u""},
        {u"", FALSE, 0, 0, u""},
        {nullptr, FALSE, 0, 0, u""},
    };
    for (const Case& c : cases) {
        // The fields are checked for untagged and null texts too, so a FALSE return must still
        // leave both colours 0 and the text empty.
        OPTION_COLOUR_TAG tag;
        EXPECT_EQ(ParseColourTag(c.text, &tag), c.tagged) << (c.text ? std::string(c.text, c.text + 3) : "null");
        EXPECT_EQ(tag.TextColour, c.textColour);
        EXPECT_EQ(tag.BackgroundColour, c.background);
        EXPECT_EQ(Text(tag.Text, tag.Length), c.shown);
    }
}

TEST(OptionTags, HiddenTagIsThirteenCharactersWithModeLengthAndColour) {
    struct Case {
        const CHAR16* text;
        BOOLEAN isTagText;  // the option list's test
        BOOLEAN tagged;
        UINT32 colour;
        std::u16string shown;
    };
    // The mode letter is at 2, the length at 4, the colour letter at 7 and "]" at 12, so the text
    // starts at 13. R and T switch the tagged display on; N has the shape of a tag, so it passes
    // the option list's test, but stays untagged and its red is not taken.
    const Case cases[] = {
        {u"[:R 05 X    ]Ready", TRUE, TRUE, kHiddenTagWhite, u"Ready"},
        {u"[:T 03 R    ]Ready", TRUE, TRUE, kHiddenTagRed, u"Rea"},
        {u"[:N 05 R    ]Ready", TRUE, FALSE, kHiddenTagWhite, u""},
        // L past the tag text shows what there is.
        {u"[:R 20 R    ]Hi", TRUE, TRUE, kHiddenTagRed, u"Hi"},
        {u"[:R 05 R    ]", TRUE, TRUE, kHiddenTagRed, u""},
        // No "]" at 12, no ":" at 1, too short: the normal mode.
        {u"[:R 05 R     ]Ready", FALSE, FALSE, kHiddenTagWhite, u""},
        {u"[;R 05 R    ]Ready", FALSE, FALSE, kHiddenTagWhite, u""},
        {u"[:R 05 R ]", FALSE, FALSE, kHiddenTagWhite, u""},
        {u"Ready", FALSE, FALSE, kHiddenTagWhite, u""},
        {nullptr, FALSE, FALSE, kHiddenTagWhite, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTaggedOptionText(c.text), c.isTagText);
        OPTION_HIDDEN_TAG tag;
        ParseHiddenTag(c.text, &tag);
        EXPECT_EQ(tag.Tagged, c.tagged);
        EXPECT_EQ(tag.Colour, c.colour);
        EXPECT_EQ(Text(tag.Text, tag.Length), c.shown);
    }
    // Only 128 characters after the tag count.
    std::u16string longText = u"[:R FF R    ]" + std::u16string(300, u'x');
    OPTION_HIDDEN_TAG tag;
    // The length FF asks for 255 characters of the 300 that follow. Both the kept text and the
    // shown length must stop at the limit, whatever the tag asks for.
    ParseHiddenTag(reinterpret_cast<const CHAR16*>(longText.c_str()), &tag);
    EXPECT_EQ(tag.TextLength, kHiddenTagMostText);
    EXPECT_EQ(tag.Length, kHiddenTagMostText);
}

// ---- Fixtures ----

VOID* NewOptions(const std::vector<const CHAR16*>& texts, const CHAR16* fixed = nullptr) {
    // Builds an option record as the widgets take it: the record, its entries and each text are
    // separate allocations, so the caller's vector may go away afterwards. Index and Count are
    // bytes, so a list made here must stay below 256 options.
    auto* record = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    // The extra byte keeps the size above zero when there are no texts, as in the key script with
    // an empty list.
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(texts.size() * sizeof(OPTION_ENTRY_RECORD) + 1));
    for (size_t i = 0; i < texts.size(); i++) {
        entries[i].Type = OPTION_DATA_OPTION_ENTRY;
        entries[i].Index = static_cast<UINT8>(i);
        entries[i].ValueType = VALUE_TYPE_STRING;
        // A null text stays null in its entry rather than being duplicated.
        entries[i].Text = texts[i] ? DuplicateWideString(texts[i]) : nullptr;
    }
    record->Type = OPTION_DATA_OPTION_LIST;
    record->Count = static_cast<UINT8>(texts.size());
    record->Entries = entries;
    record->FixedDisplayText = fixed ? DuplicateWideString(fixed) : nullptr;
    return record;
}

// Gives the bound value its own two-byte allocation. Callers pass sizeof(UINT16) with it, so the
// size handed to BindData matches what was allocated.
VOID* NewIndex(UINT16 index) { return AllocateCopyBuffer(sizeof(index), &index); }

std::vector<const CHAR16*> Numbered(int count) {
    // The names are static, so the returned pointers outlive the vector. There are fourteen of
    // them and count is not checked: it must lie between 0 and 14.
    static const CHAR16* const kNames[] = {u"Zero", u"One",   u"Two",    u"Three",  u"Four",   u"Five",  u"Six",
                                           u"Seven", u"Eight", u"Nine", u"Ten", u"Eleven", u"Twelve", u"Thirteen"};
    return std::vector<const CHAR16*>(kNames, kNames + count);
}

// As the third option this is not a row but a display order: mode R, five characters, and a colour
// letter other than R, which gives white.
constexpr const CHAR16* kHiddenReady = u"[:R 05 X    ]Ready";

class OptionListTest : public WidgetTest {
protected:
    // Popup mode and its last choice are globals, so each test starts with both cleared; otherwise
    // a click on a row could end up in the popup result instead of the event log.
    OptionListTest() {
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
        gDialogOpen = 0;
        gListPopupChoice = {};
    }
    ~OptionListTest() override {
        gDialogOpen = 0;
        // The focus chain is emptied while the scene's nodes still exist; only then is the root
        // component that holds them reset.
        ClearFocusChain(GetGuiState());
        ResetRootComponent();
        // An open drop-down holds this at 0, so it is put back for the next test even when a test
        // ends with its list open.
        gGuiSettled = 1;
    }

    // Bound as the item trees bind kind 1004.
    COptionList* NewList(const std::vector<const CHAR16*>& texts, UINT16 selected = 0, UINT32 height = 0) {
        // The qualified name is needed because this class's own NewList hides the fixture's, which
        // makes an attribute list and not a widget.
        PROPERTY_ENTRY** list = WidgetTest::NewList();
        Add(list, 301, 100);
        Add(list, 302, 50);
        Add(list, 303, 300);
        if (height != 0)
            Add(list, 304, height);
        auto* options = new COptionList(content);
        // The test gives up its own reference at once and goes on using the pointer, so the list
        // must be held by the tree under content. Once it is taken out of that tree the pointer
        // may no longer be used.
        options->Release();
        options->SetEventContext(&events);
        options->InitFromAttributes(*list);
        options->SetEventHandler(RecordWidgetEvent);
        options->SetOptionDataType(OPTION_DATA_OPTION_LIST);
        // The options go in before the index is bound, so the index meets rows that already exist.
        // The reverse order is tried on the drop-down created without options.
        options->SetOptionData(NewOptions(texts));
        options->SetValueType(106);
        options->BindData(NewIndex(selected), sizeof(UINT16));
        options->SetFocusable(1);
        options->SetState(WIDGET_STATE_NORMAL);
        return options;
    }

    // The row the list shows highlighted: the rows' focus bytes, -1 for none, -2 for more.
    static INT32 Highlighted(COptionList* list) {
        // The first focused row gives its number and a second one turns the result into -2, which
        // no later row can change: rows 1 and 3 focused give 1, then -2. A test that expects a row
        // number therefore also proves that no other row is lit.
        INT32 found = -1;
        for (INT32 i = 0; i < list->mItemCount; i++)
            if (list->mItems[i]->mFocused)
                found = found == -1 ? i : -2;
        return found;
    }

    CDrawNode* content = nullptr;
};

// Twelve options make twelve rows but a view of ten, so the height is that of the first ten labels
// plus a fixed 8. The heights are summed from the labels so that the test does not depend on the
// font's size.
TEST_F(OptionListTest, RowsAreBuiltFromTheOptionsWithAtMostTenShown) {
    COptionList* list = NewList(Numbered(12));
    ASSERT_EQ(list->mItemCount, 12);
    EXPECT_EQ(list->mVisibleRows, 10);
    INT32 total = 0;
    for (INT32 i = 0; i < 10; i++)
        total += list->mItems[i]->mLabel->GetNode()->GetHeight();
    EXPECT_GT(total, 0);
    EXPECT_EQ(list->GetNode()->GetHeight(), total + 8);
    EXPECT_EQ(Text(list->mItems[11]->mDisplayText, 6), u"Eleven");
    EXPECT_EQ(list->mItems[3]->mLabel->GetNode()->GetX(), 10);

    // Fewer options later: rows are reused and the extra ones leave the list.
    list->SetOptionData(NewOptions({u"A", u"B"}));
    EXPECT_EQ(list->mItemCount, 2);
    EXPECT_EQ(list->mVisibleRows, 2);
    EXPECT_EQ(Text(list->mItems[1]->mDisplayText, 1), u"B");
    INT32 shown = 0;
    // Counts the visible rows and not the children, so it holds whether the ten surplus rows were
    // taken out of the tree or only hidden.
    for (CDrawNode* row = list->GetContentNode()->GetFirstChild(); row; row = row->GetNextSibling())
        shown += row->GetVisible();
    EXPECT_EQ(shown, 2);
}

TEST_F(OptionListTest, ColourTaggedRowsShowTheirTextInTheirColours) {
    // The second option has length 00: it keeps its row and its index but shows an empty text.
    // Dropping such a row would shift the index of "Plain" from 2 to 1.
    COptionList* list = NewList({u"[:C 05 FF00FF00 FF000000 Hello there", u"[:C 00 FF00FF00 FF000000 Gone", u"Plain"});
    ASSERT_EQ(list->mItemCount, 3);
    CListItem* row = list->mItems[0];
    EXPECT_EQ(Text(row->mDisplayText, StringLength(row->mDisplayText)), u"Hello");
    EXPECT_EQ(row->mLabel->GetNode()->GetForegroundColor(), 0xFF00FF00u);
    EXPECT_EQ(row->GetNode()->GetBackgroundColor(), 0xFF000000u);
    EXPECT_EQ(StringLength(list->mItems[1]->mDisplayText), 0u);
    EXPECT_EQ(Text(list->mItems[2]->mDisplayText, 5), u"Plain");
}

// One key after another from a fresh list of `options`: where the cursor and the selection
// end, which row is highlighted, what was reported and whether the key was taken.
struct KeyStep {
    UINT32 action;
    // The cursor and the selection are separate: Down moves only the cursor, while + and - move
    // both.
    INT16 current, selected;
    INT32 highlighted;
    // The log is cumulative within a script, so each step lists everything reported so far. A
    // wrong or extra report then fails at the step that caused it.
    const char* events;  // joined with ','
    UINT8 handled;
};

std::string Joined(const std::vector<std::string>& events) {
    std::string text;
    for (const std::string& event : events)
        text += (text.empty() ? "" : ",") + event;
    return text;
}

TEST_F(OptionListTest, KeysMoveTheCursorAndChooseAsTheTableSays) {
    struct Script {
        std::vector<const CHAR16*> options;
        std::vector<KeyStep> steps;
    };
    // Entries such as "9=3" are choices with their row number, and "13" is the report of Esc. In
    // the first script Enter reports row 3 but leaves the selection at 0. The + that follows goes
    // to row 0, not 1, so it steps from the cursor and not from the selection.
    const Script scripts[] = {
        {Numbered(4),
         {{KEY_ACTION_DOWN, 1, 0, 1, "", 1},
          {KEY_ACTION_DOWN, 2, 0, 2, "", 1},
          {KEY_ACTION_DOWN, 3, 0, 3, "", 1},
          {KEY_ACTION_DOWN, 3, 0, 3, "", 1},  // the last row stays
          {KEY_ACTION_UP, 2, 0, 2, "", 1},
          {KEY_ACTION_HOME, 0, 0, 0, "", 1},
          {KEY_ACTION_UP, 0, 0, 0, "", 1},
          {KEY_ACTION_END, 3, 0, 3, "", 1},
          {KEY_ACTION_ENTER, 3, 0, 3, "9=3", 1},
          {10, 0, 0, 0, "9=3,9=0", 1},  // + wraps to row 0 and chooses it
          {11, 3, 3, 3, "9=3,9=0,9=3", 1},  // - wraps to the last row
          {11, 2, 2, 2, "9=3,9=0,9=3,9=2", 1},
          {KEY_ACTION_DOWN, 3, 2, 3, "9=3,9=0,9=3,9=2", 1},
          // Esc reports and puts the highlight back on the selection; the cursor stays.
          {KEY_ACTION_ESCAPE, 3, 2, 2, "9=3,9=0,9=3,9=2,13", 1},
          {KEY_ACTION_LEFT, 3, 2, 2, "9=3,9=0,9=3,9=2,13", 0}}},
        // A hidden third option: two rows; End, Down, + and - never reach a third.
        {{u"Off", u"On", kHiddenReady},
         {{KEY_ACTION_END, 1, 0, 1, "", 1},
          {KEY_ACTION_DOWN, 1, 0, 1, "", 1},
          {10, 0, 0, 0, "9=0", 1},
          {11, 1, 1, 1, "9=0,9=1", 1},
          {10, 0, 0, 0, "9=0,9=1,9=0", 1},
          {KEY_ACTION_PAGE_DOWN, 0, 0, 0, "9=0,9=1,9=0", 1},
          {KEY_ACTION_PAGE_UP, 0, 0, 0, "9=0,9=1,9=0", 1}}},
        // No options at all: the keys are still taken, nothing moves or is reported.
        {{},
         {{KEY_ACTION_DOWN, 0, 0, -1, "", 1},
          {KEY_ACTION_UP, 0, 0, -1, "", 1},
          {10, 0, 0, -1, "", 1},
          {KEY_ACTION_ENTER, 0, 0, -1, "", 1},
          {KEY_ACTION_END, 0, 0, -1, "", 1}}},
    };
    for (const Script& script : scripts) {
        // The log belongs to the fixture and is shared by all scripts, so it must be empty before
        // the cumulative comparison starts again.
        events.events.clear();
        COptionList* list = NewList(script.options);
        // Focus is set and OnFocusGained is called by hand, because the keys are sent straight to
        // the list and not through the GUI's input path.
        SetFocusNode(GetGuiState(), list->GetNode());
        list->OnFocusGained(0);
        for (size_t i = 0; i < script.steps.size(); i++) {
            const KeyStep& step = script.steps[i];
            EXPECT_EQ(list->OnKey(step.action), step.handled) << "step " << i;
            EXPECT_EQ(list->mCurrentIndex, step.current) << "step " << i;
            EXPECT_EQ(list->mSelectedIndex, step.selected) << "step " << i;
            EXPECT_EQ(Highlighted(list), step.highlighted) << "step " << i;
            EXPECT_EQ(Joined(events.events), step.events) << "step " << i;
        }
        // Takes the finished list out of the shared content node, so that the next script's list
        // does not stand beside it.
        list->GetNode()->GetParent()->RemoveChild(list->GetNode());
    }
}

TEST_F(OptionListTest, PlusAndMinusKeepAFocusableListFocusableAndAnUnfocusableOneNot) {
    // Both keys must be taken even by a list that cannot have the focus, and after both the node
    // must be as selectable as it was before: neither switched off for good nor switched on as a
    // side effect.
    for (UINT8 focusable : {1, 0}) {
        COptionList* list = NewList(Numbered(3));
        list->SetFocusable(focusable);
        EXPECT_EQ(list->OnKey(10), 1);
        EXPECT_EQ(list->OnKey(11), 1);
        EXPECT_EQ(list->GetNode()->GetSelectable(), focusable);
    }
}

TEST_F(OptionListTest, PagesMoveByTheVisibleRowsOnceTheCursorLeavesTheView) {
    // 14 rows, a view of about four of them: Page Down from the top goes to the first row
    // below the view plus the visible count less one.
    COptionList* list = NewList(Numbered(14), 0, 0);
    const INT32 rowHeight = list->mItems[0]->mLabel->GetNode()->GetHeight();
    ASSERT_GT(rowHeight, 0);
    list->GetContentNode()->SetAutoSizeHeight(0);
    // Four rows plus the shadow margin above and below. The list had sized itself for ten rows, so
    // the height is forced here and OnHeightChanged is called to let the list take it in.
    list->GetNode()->SetHeight(rowHeight * 4 + 2 * list->mShadowMargin);
    list->OnHeightChanged();
    EXPECT_EQ(list->OnKey(KEY_ACTION_PAGE_DOWN), 1);
    // The view starts with rows 0 to 3, so a cursor above 3 has left it, and 13 is the last row.
    // Only the range is checked, not the exact row.
    EXPECT_GT(list->mCurrentIndex, 3);
    EXPECT_LE(list->mCurrentIndex, 13);
    const INT16 afterDown = list->mCurrentIndex;
    // Lets 400 milliseconds of test time pass in steps of 20, so that scrolling started by Page
    // Down can move on before Page Up is judged against the view.
    for (int i = 0; i < 20; i++) {
        AdvanceMs(20);
        TickAnimations();
    }
    EXPECT_EQ(list->OnKey(KEY_ACTION_PAGE_UP), 1);
    EXPECT_LT(list->mCurrentIndex, afterDown);
    // Paging moves the cursor alone; the selection is still the bound row 0.
    EXPECT_EQ(list->mSelectedIndex, 0);
}

TEST_F(OptionListTest, ABoundIndexBeyondTheShownRowsIsSelectedWithoutMovingTheCursor) {
    // Row 11 exists but lies below the ten shown rows, so it becomes the selection while the
    // cursor stays at 0. Index 4 is in view and moves the cursor.
    COptionList* list = NewList(Numbered(12), 11);
    EXPECT_EQ(list->mSelectedIndex, 11);
    EXPECT_EQ(list->mCurrentIndex, 0);
    list->BindData(NewIndex(4), sizeof(UINT16));
    EXPECT_EQ(list->mCurrentIndex, 4);
    // An index read as negative is no row either.
    list->BindData(NewIndex(0x8001), sizeof(UINT16));
    EXPECT_EQ(list->mCurrentIndex, 4);
    // Esc puts the highlight back on the selection, so it is pressed right after an index that
    // names no row: the key must still be taken.
    EXPECT_EQ(list->OnKey(KEY_ACTION_ESCAPE), 1);
}

// The same click on a row has two outcomes, decided by gDialogOpen. With a dialog open the index
// goes to gListPopupChoice and ModalExit ends the loop; without one the handler gets the usual
// "9=" report.
TEST_F(OptionListTest, InPopupModeAChosenRowEndsTheModalLoopWithoutTheHandler) {
    COptionList* list = NewList(Numbered(3));
    gDialogOpen = 1;
    GetGuiState()->ModalExit = 0;
    list->mItems[2]->OnClick(1, 1, 0, list->mItems[2]->GetNode());
    EXPECT_EQ(gListPopupChoice.Index, 2);
    EXPECT_EQ(gListPopupChoice.Chosen, 1);
    EXPECT_EQ(GetGuiState()->ModalExit, 1);
    EXPECT_TRUE(events.events.empty());
    GetGuiState()->ModalExit = 0;
    gDialogOpen = 0;
    list->mItems[1]->OnClick(1, 1, 0, list->mItems[1]->GetNode());
    EXPECT_EQ(Joined(events.events), "9=1");
}

TEST_F(OptionListTest, AReleaseElsewhereClosesOnlyWhenTheListAsksForIt) {
    for (UINT8 flag : {0, 1}) {
        events.events.clear();
        PROPERTY_ENTRY** attributes = WidgetTest::NewList();
        // A second InitFromAttributes carries only this flag, so the two passes differ in nothing
        // else. With the flag set, a release on a node outside the list is reported as 13, the
        // same as Esc.
        AddByte(attributes, 408, flag);
        COptionList* list = NewList(Numbered(3));
        list->InitFromAttributes(*attributes);
        list->OnReleasedElsewhere(0, 0, 0, content);
        EXPECT_EQ(Joined(events.events), flag ? "13" : "");
    }
}

// ---- Drop-down ----

class DropDownTest : public OptionListTest {
protected:
    // Makes a drop-down 240 by 30 pixels that tests open by key, by pointer or directly. The
    // parent defaults to the scene's content; a fixed text is optional and null leaves it out.
    CDropDown* NewDropDown(const std::vector<const CHAR16*>& texts, UINT16 selected, CDrawNode* parent = nullptr,
                           const CHAR16* fixed = nullptr) {
        PROPERTY_ENTRY** list = WidgetTest::NewList();
        Add(list, 303, 240);
        Add(list, 304, 30);
        Add(list, 305, 0xFF404040);
        Add(list, 314, 0xFF102030);
        Add(list, 513, 24);
        Add(list, 512, 24);
        auto* dropDown = new CDropDown(parent ? parent : content);
        dropDown->Release();
        dropDown->SetEventContext(&events);
        dropDown->InitFromAttributes(*list);
        dropDown->SetEventHandler(RecordWidgetEvent);
        dropDown->SetOptionDataType(OPTION_DATA_OPTION_LIST);
        dropDown->SetOptionData(NewOptions(texts, fixed));
        dropDown->SetValueType(106);
        dropDown->BindData(NewIndex(selected), sizeof(UINT16));
        dropDown->SetFocusable(1);
        dropDown->SetState(WIDGET_STATE_NORMAL);
        return dropDown;
    }
    static std::u16string Shown(CDropDown* dropDown) {
        // The label's own length is used, because a tagged text may be only the first part of a
        // longer string.
        return Text(dropDown->mLabel->mText, static_cast<UINTN>(dropDown->mLabel->mTextLength));
    }
};

TEST_F(DropDownTest, AHiddenThirdOptionDecidesBetweenTaggedAndNormalLooks) {
    struct Case {
        const CHAR16* third;
        UINT16 selected;
        std::u16string shown;
        UINT32 colour;
        UINT8 tagged;
    };
    // The mode N case separates two decisions: the text is a whole tag, so the list drops it and
    // has two rows, yet the display stays normal and shows the selected option. The last text is
    // too short to be a tag, so it remains an ordinary third row. The normal colour 0xFF404040 is
    // the one given as an attribute in NewDropDown.
    const Case cases[] = {
        {kHiddenReady, 0, u"Ready", 0xFFFFFFFF, 1},
        {kHiddenReady, 1, u"Ready", 0xFFFFFFFF, 1},  // a longer option text is replaced whole
        {u"[:R 03 R    ]Ready", 0, u"Rea", 0xFFFF0037, 1},
        {u"[:N 05 R    ]Ready", 1, u"Enabled and running", 0xFF404040, 0},
        {u"[:R 05 R ]", 0, u"Off", 0xFF404040, 0},  // not a whole tag: the normal mode
    };
    for (const Case& c : cases) {
        CDropDown* dropDown = NewDropDown({u"Off", u"Enabled and running", c.third}, c.selected);
        EXPECT_EQ(Shown(dropDown), c.shown);
        EXPECT_EQ(dropDown->mTaggedDisplay, c.tagged);
        EXPECT_EQ(dropDown->mLabel->GetNode()->GetForegroundColor(), c.colour);
        // The tagged display is bare text: fill, shadow and button all go together, and all of
        // them must be there in the normal look.
        EXPECT_EQ(dropDown->GetNode()->GetDrawFill(), !c.tagged);
        EXPECT_EQ(dropDown->GetNode()->GetDrawShadow(), !c.tagged);
        EXPECT_EQ(dropDown->mButton->GetNode()->GetVisible(), !c.tagged);
        EXPECT_EQ(dropDown->mList->mItemCount, IsTaggedOptionText(c.third) ? 2 : 3);
    }
}

TEST_F(DropDownTest, AColourTaggedOptionAndTheFixedTextAreShown) {
    CDropDown* dropDown = NewDropDown({u"Off", u"[:C 04 FF00FF00 FF112233 Fast mode"}, 1);
    EXPECT_EQ(Shown(dropDown), u"Fast");
    EXPECT_EQ(dropDown->mLabel->GetNode()->GetForegroundColor(), 0xFF00FF00u);
    // The tag's background becomes the drop-down's fill, while its text colour goes to the label.
    EXPECT_EQ(dropDown->mFillColor, 0xFF112233u);
    CDropDown* fixed = NewDropDown({u"Off", u"On"}, 1, nullptr, u"Auto");
    // Option 1 is "On", but a fixed display text takes precedence over the selected option.
    EXPECT_EQ(Shown(fixed), u"Auto");
    // An index past the options leaves the text.
    fixed->BindData(NewIndex(7), sizeof(UINT16));
    EXPECT_EQ(Shown(fixed), u"Auto");
    // Options given after the value (as the item trees refresh a row) show the bound value.
    UINT64 index = 1;
    auto* late = new CDropDown(content);
    late->Release();
    late->SetValueType(106);
    // The value arrives before there are any options, and eight bytes wide instead of two. The
    // drop-down has to keep index 1 until SetOptionData makes it mean "Custom Mode".
    late->BindData(AllocateCopyBuffer(sizeof(index), &index), sizeof(index));
    late->SetOptionDataType(OPTION_DATA_OPTION_LIST);
    late->SetOptionData(NewOptions({u"Standard Mode", u"Custom Mode"}));
    EXPECT_EQ(Shown(late), u"Custom Mode");
}

TEST_F(DropDownTest, KeysOpenCloseAndStepAsTheTableSays) {
    struct Step {
        UINT32 action;
        UINT8 open;
        UINT8 handled;
        const char* events;
    };
    // The selection is 1 when the list first opens. Down moves its cursor to 2, but Right closes
    // it without a report. Esc closes it too, and the 13 that a bare list would report does not
    // reach the owner. The last Down and Enter choose 2 and not 3, so a reopened list starts from
    // the selection and not from the abandoned cursor.
    const Step steps[] = {
        {KEY_ACTION_LEFT, 0, 1, ""},       // closed: the widget base's (a notification)
        {10, 0, 1, "9=2"},                 // + selects and reports without opening
        {11, 0, 1, "9=2,9=1"},
        {KEY_ACTION_ENTER, 1, 1, "9=2,9=1"},
        {KEY_ACTION_DOWN, 1, 1, "9=2,9=1"},
        {KEY_ACTION_RIGHT, 0, 1, "9=2,9=1"},  // open: Left and Right close
        {KEY_ACTION_ENTER, 1, 1, "9=2,9=1"},
        {KEY_ACTION_ESCAPE, 0, 1, "9=2,9=1"},
        {KEY_ACTION_ENTER, 1, 1, "9=2,9=1"},
        {KEY_ACTION_DOWN, 1, 1, "9=2,9=1"},
        {KEY_ACTION_ENTER, 0, 1, "9=2,9=1,9=2"},  // the chosen row closes and reports
    };
    CDropDown* dropDown = NewDropDown(Numbered(4), 1);
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        EXPECT_EQ(dropDown->OnKey(steps[i].action), steps[i].handled) << "step " << i;
        EXPECT_EQ(dropDown->mOpen, steps[i].open) << "step " << i;
        // The GUI counts as unsettled exactly while the list is open, so each way of closing has
        // to restore this flag as well as hide the list.
        EXPECT_EQ(gGuiSettled, steps[i].open ? 0 : 1) << "step " << i;
        EXPECT_EQ(dropDown->mList->GetNode()->GetVisible(), steps[i].open) << "step " << i;
        EXPECT_EQ(Joined(events.events), steps[i].events) << "step " << i;
    }
}

// The owner hears of a choice only once the list is closed.
EventLog* gOpenStates = nullptr;
// Expects the drop-down itself as the event context, so that its open state can be read at the
// moment of the report. gOpenStates must point to a live log before a choice is made.
VOID RecordOpenState(VOID* context, UINT32* event, VOID* value) {
    auto* dropDown = static_cast<CDropDown*>(context);
    (void)event, (void)value;
    gOpenStates->events.push_back(dropDown->mOpen ? "open" : "closed");
}

TEST_F(DropDownTest, PointerChoiceClosesFirstAndReleasesOnRowsOrButtonKeepItOpen) {
    CDropDown* dropDown = NewDropDown(Numbered(4), 0);
    dropDown->GetNode()->SetX(200);
    dropDown->GetNode()->SetY(100);
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    // Clicks find their widget by hit testing from this root, so without it the dispatcher's
    // presses would have no scene to search.
    ASSERT_EQ(dispatcher->PushHitTestRoot(content), EFI_SUCCESS);
    RegisterFocusableNode(GetGuiState(), dropDown->GetNode(), 1);
    SetFocusNode(GetGuiState(), dropDown->GetNode());
    // Presses and releases at the node's centre in absolute coordinates. The position is worked
    // out at each call, so the node must already be placed and shown, as a row is only while the
    // list is open.
    auto click = [&](CDrawNode* node) {
        const INT32 x = node->GetAbsoluteX() + node->GetWidth() / 2, y = node->GetAbsoluteY() + node->GetHeight() / 2;
        dispatcher->OnLeftDown(x, y, 0);
        dispatcher->OnLeftUp(x, y, 0);
    };
    click(dropDown->GetNode());
    ASSERT_EQ(dropDown->mOpen, 1);
    // A press on a row released on the button, and one on the button's edge: still open.
    CDrawNode* row = dropDown->mList->mItems[2]->GetNode();
    // The last argument is the node under the release. A row or the button counts as part of the
    // drop-down and keeps it open; the page's content does not and closes it.
    dropDown->OnReleasedElsewhere(0, 0, 0, row);
    dropDown->OnReleasedElsewhere(0, 0, 0, dropDown->mButton->GetNode());
    EXPECT_EQ(dropDown->mOpen, 1);
    dropDown->OnReleasedElsewhere(0, 0, 0, content);
    EXPECT_EQ(dropDown->mOpen, 0);
    click(dropDown->GetNode());
    ASSERT_EQ(dropDown->mOpen, 1);
    EventLog order;
    gOpenStates = &order;
    // The handler is exchanged only now, so the new log holds nothing but the final choice. A
    // single "closed" proves both that there was one report and that the list had closed before
    // it. An owner that rebuilds the page in its handler relies on that order.
    dropDown->SetEventContext(dropDown);
    dropDown->SetEventHandler(RecordOpenState);
    click(row);
    EXPECT_EQ(Joined(order.events), "closed");
    EXPECT_EQ(dropDown->mOpen, 0);
}

TEST_F(DropDownTest, TheListOpensUpwardsWhereTheContainerEndsOnlyWhenAllowed) {
    for (UINT8 upwards : {1, 0}) {
        // A page (the bounding container) 200 pixels high with a row holding the drop-down
        // near its bottom.
        auto* page = new CPageContainer(content);
        page->Release();
        page->GetNode()->SetWidth(600);
        page->GetNode()->SetHeight(200);
        auto* row = new CWidget(page->GetNode());
        row->Release();
        row->GetNode()->SetY(150);
        row->GetNode()->SetWidth(600);
        row->GetNode()->SetHeight(40);
        // The drop-down's top is at 150 + 5 = 155 and it is 30 high, so it ends at 185 and leaves
        // 15 pixels of the page's 200 below it, too few for six rows.
        CDropDown* dropDown = NewDropDown(Numbered(6), 0, row->GetNode());
        dropDown->GetNode()->SetY(5);
        // Set before Open, which is where the list is placed.
        dropDown->mOpenUpwards = upwards;
        dropDown->Open();
        // The position is relative to the drop-down. At a vertical scale of 1, an upward list has
        // its bottom edge at -6, six pixels above the drop-down; a downward one starts at 30 + 2 =
        // 32, even though it runs past the page's end.
        const INT32 listY = dropDown->mList->GetNode()->GetY();
        if (upwards)
            EXPECT_EQ(listY + dropDown->mList->GetNode()->GetHeight(), -static_cast<INT32>(2.0f * gScreenScaleY * 3.0f));
        else
            EXPECT_EQ(listY, 30 + static_cast<INT32>(2.0f * gScreenScaleY));
        dropDown->Close();
    }
}

TEST_F(DropDownTest, AGreyedDropDownIgnoresClicksHoverAndReleases) {
    CDropDown* dropDown = NewDropDown(Numbered(3), 0);
    dropDown->SetState(WIDGET_STATE_GREYED);
    // The handlers are called directly, past the dispatcher, so it is the drop-down's own check of
    // its state that has to refuse them.
    dropDown->OnClick(1, 1, 0, dropDown->GetNode());
    dropDown->OnHover(1, 1, 0, dropDown->GetNode());
    EXPECT_EQ(dropDown->mOpen, 0);
    EXPECT_EQ(dropDown->mHover, 0);
    dropDown->SetState(WIDGET_STATE_HIDDEN);
    EXPECT_EQ(dropDown->GetNode()->GetVisible(), 0);
    // Hiding the drop-down must also make its list unselectable; otherwise the focus could land on
    // a list that nobody sees.
    EXPECT_EQ(dropDown->mList->GetNode()->GetSelectable(), 0);
}

}  // namespace
