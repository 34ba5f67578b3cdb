// Date and time editors: the step rules with leap years, the fields' texts, the keys of the
// open pop-up, Set with an impossible date, one close per Enter, the buttons, a click
// elsewhere, and an owner that destroys the editor from its Set (run under ASan).
#include <string>
#include <vector>

#include "platform/lib/memory.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/date_time_editor.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Shared record of one test: every editor that NewEditor makes gets the fixture's single instance
// as its handler context, so entries pile up across editors until the log is cleared.
struct EditorEvents {
    std::vector<std::string> log;
    EFI_TIME written = {};
    CWidget* destroyOnSet = nullptr;
};

// "23=<word>", "9" with the value written, "9:null" for Cancel.
VOID RecordEditorEvent(VOID* context, UINT32* event, VOID* value) {
    auto* events = static_cast<EditorEvents*>(context);
    // The refresh event must be sorted out first: its value points to a UINT32, such as 3001 for
    // the logged "23=3001", while the code below reads value as an EFI_TIME.
    if (event[0] == DATE_TIME_EVENT_REFRESH) {
        events->log.push_back("23=" + std::to_string(*static_cast<UINT32*>(value)));
        return;
    }
    if (value == nullptr) {
        events->log.push_back(std::to_string(event[0]) + ":null");
        return;
    }
    events->log.push_back(std::to_string(event[0]));
    events->written = *static_cast<EFI_TIME*>(value);
    if (events->destroyOnSet != nullptr) {
        // The node is fetched and the pointer cleared before the removal, because RemoveChild
        // destroys the editor while its own call is still on the stack. Clearing it also makes the
        // removal happen once.
        CDrawNode* node = events->destroyOnSet->GetNode();
        events->destroyOnSet = nullptr;
        node->GetParent()->RemoveChild(node);
    }
}

std::string Text(CLabel* label) {
    std::string out;
    for (const CHAR16* p = label->mText; p != nullptr && *p != 0; p++)
        out += static_cast<char>(*p);
    return out;
}

class DateTimeEditorTest : public WidgetTest {
protected:
    // Builds an editor ready for keys: handler first, then attributes, value type, state, focus
    // registration and the focus itself. No value is bound yet, so until Bind is called Enter
    // opens nothing.
    CDateTimeEditor* NewEditor(BOOLEAN time) {
        CDateTimeEditor* editor = time ? static_cast<CDateTimeEditor*>(new CTimeEditor(root))
                                       : static_cast<CDateTimeEditor*>(new CDateEditor(root));
        // Gives up the reference from construction; the node under root keeps the editor alive
        // from here, so removing that node is what destroys it.
        editor->Release();
        editor->SetEventContext(&events);
        editor->SetEventHandler(RecordEditorEvent);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 300);
        Add(list, 304, 40);
        // Each colour ends in its attribute code, so an expectation such as 0xFF000314 shows which
        // attribute was used: 305 for a field at rest, 314 for the focused one.
        Add(list, 305, 0xFF000305);
        Add(list, 314, 0xFF000314);
        AddByte(list, 335, 1);
        editor->InitFromAttributes(*list);
        editor->SetValueType(time ? VALUE_TYPE_TIME : VALUE_TYPE_DATE);
        editor->SetState(WIDGET_STATE_NORMAL);
        editor->UpdateFocusRegistration();
        SetFocusNode(GetGuiState(), editor->GetNode());
        return editor;
    }
    VOID Bind(CDateTimeEditor* editor, UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0,
              UINT8 second = 0) {
        EFI_TIME time = {};
        time.Year = year, time.Month = month, time.Day = day;
        time.Hour = hour, time.Minute = minute, time.Second = second;
        editor->BindData(AllocateCopyBuffer(sizeof(time), &time), sizeof(time));
    }
    CDrawNode* Focused() {
        CDrawNode* node = nullptr;
        FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &node);
        return node;
    }

    EditorEvents events;
};

TEST_F(DateTimeEditorTest, StepRulesWithLeapYearsAndWraps) {
    struct Case {
        const char* what;
        BOOLEAN time;
        UINT16 year;
        UINT8 month, day, hour, minute, second;
        // Index into mWorking and the labels: day, month, year in a date; hour, minute, second in
        // a time.
        UINT32 field;
        BOOLEAN up;
        INT32 result;
        const char* text;
    };
    // The days wrap within the month shown: one down from 1 March gives 31, March's own last day,
    // not February's. 2000 is a leap year and 2100 is not, by the rule for centuries. The year
    // wraps at 2100 itself, yet 2150 counts on to 2151. Texts of the first two fields are padded
    // with spaces; the third is bare.
    const Case cases[] = {
        {"day up, 28 Feb 2023", FALSE, 2023, 2, 28, 0, 0, 0, 0, TRUE, 1, " 01 "},
        {"day up, 28 Feb 2024", FALSE, 2024, 2, 28, 0, 0, 0, 0, TRUE, 29, " 29 "},
        {"day up, 28 Feb 2000", FALSE, 2000, 2, 28, 0, 0, 0, 0, TRUE, 29, " 29 "},
        {"day up, 28 Feb 2100", FALSE, 2100, 2, 28, 0, 0, 0, 0, TRUE, 1, " 01 "},
        {"day up, 30 Apr", FALSE, 2024, 4, 30, 0, 0, 0, 0, TRUE, 1, " 01 "},
        {"day down, 1 Mar", FALSE, 2023, 3, 1, 0, 0, 0, 0, FALSE, 31, " 31 "},
        {"day down, 1 Feb 2000", FALSE, 2000, 2, 1, 0, 0, 0, 0, FALSE, 29, " 29 "},
        {"month up, 12", FALSE, 2024, 12, 5, 0, 0, 0, 1, TRUE, 1, " 01 "},
        {"month down, 1", FALSE, 2024, 1, 5, 0, 0, 0, 1, FALSE, 12, " 12 "},
        {"year down, 1990", FALSE, 1990, 6, 5, 0, 0, 0, 2, FALSE, 2100, "2100"},
        {"year up, 2100", FALSE, 2100, 6, 5, 0, 0, 0, 2, TRUE, 1990, "1990"},
        {"year up out of range counts on", FALSE, 2150, 6, 5, 0, 0, 0, 2, TRUE, 2151, "2151"},
        {"hour down, 00", TRUE, 2024, 1, 1, 0, 0, 0, 0, FALSE, 23, " 23 "},
        {"hour up, 23", TRUE, 2024, 1, 1, 23, 0, 0, 0, TRUE, 0, " 00 "},
        {"minute up, 59", TRUE, 2024, 1, 1, 0, 59, 0, 1, TRUE, 0, " 00 "},
        {"second up, 59", TRUE, 2024, 1, 1, 0, 0, 59, 2, TRUE, 0, "00"},
        {"second down, 00", TRUE, 2024, 1, 1, 0, 0, 0, 2, FALSE, 59, "59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDateTimeEditor* editor = NewEditor(c.time);
        Bind(editor, c.year, c.month, c.day, c.hour, c.minute, c.second);
        // Opening the pop-up fills mWorking from the bound value, so the step below needs it; the
        // assertion ends the test if it does not open.
        ASSERT_EQ(editor->OnKey(KEY_ACTION_ENTER), 1);
        editor->StepField(c.field, c.up);
        EXPECT_EQ(editor->mWorking[c.field], c.result);
        EXPECT_EQ(Text(editor->mFieldLabels[c.field]), c.text);
        // Removes the editor with its pop-up still open, so teardown in that state is exercised
        // too, and the next case starts without it.
        root->RemoveChild(editor->GetNode());
    }
}

// The clamp belongs to Set, not to the steps: 31 January stepped to February stays 31 on screen
// and becomes 29 in the value written, as 2024 is a leap year.
TEST_F(DateTimeEditorTest, SetClampsAnImpossibleDateAndEnterClosesOnce) {
    CDateTimeEditor* editor = NewEditor(FALSE);
    Bind(editor, 2024, 1, 31);
    // The summary puts the month first, while the fields run day, month, year, so field 0 is 31
    // and not 01.
    EXPECT_EQ(Text(editor->mSummaryLabel), "01/31/2024");
    ASSERT_EQ(editor->OnKey(KEY_ACTION_ENTER), 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"23=3001"}));
    EXPECT_EQ(Text(editor->mFieldLabels[0]), " 31 ");
    EXPECT_EQ(Text(editor->mFieldLabels[2]), "2024");
    editor->StepField(1, TRUE);  // February: the day is left as it is
    EXPECT_EQ(Text(editor->mFieldLabels[0]), " 31 ");
    EXPECT_EQ(Text(editor->mFieldLabels[1]), " 02 ");
    EXPECT_EQ(editor->OnKey(KEY_ACTION_ENTER), 1);
    // One Enter gives one write and one close, in that order: 9 with the value, then the refresh
    // 3002. A second close would add another 3002.
    EXPECT_EQ(events.log, (std::vector<std::string>{"23=3001", "9", "23=3002"}));
    EXPECT_EQ(events.written.Day, 29);
    EXPECT_EQ(events.written.Month, 2);
    EXPECT_FALSE(editor->mPopupOpen);
    EXPECT_EQ(Focused(), editor->GetNode());

    // 29 February, then a year on: 28 February.
    Bind(editor, 2024, 2, 29);
    editor->OnKey(KEY_ACTION_ENTER);
    editor->StepField(2, TRUE);
    editor->OnKey(KEY_ACTION_ENTER);
    EXPECT_EQ(events.written.Year, 2025);
    EXPECT_EQ(events.written.Day, 28);
    // The fields left the focus chain with the close.
    CDrawNode* next = nullptr;
    // The editor is the only node left to focus, so a field still registered would turn up here as
    // the next target.
    FindFocusTarget(GetGuiState(), FOCUS_MOVE_NEXT, &next);
    EXPECT_EQ(next, nullptr);
}

TEST_F(DateTimeEditorTest, KeysOfTheOpenPopup) {
    CDateTimeEditor* editor = NewEditor(TRUE);
    Bind(editor, 2024, 1, 1, 10, 20, 30);
    editor->OnKey(KEY_ACTION_ENTER);
    EXPECT_EQ(Focused(), editor->mFocusNodes[0]);
    EXPECT_TRUE(editor->mFocusNodes[0]->GetDrawShadow());
    // Left from the first field: the third, highlighted in the focused colour.
    EXPECT_EQ(editor->OnKey(KEY_ACTION_LEFT), 1);
    EXPECT_EQ(Focused(), editor->mFocusNodes[2]);
    EXPECT_TRUE(editor->mFocusNodes[2]->GetDrawShadow());
    EXPECT_EQ(editor->mFocusNodes[2]->GetForegroundColor(), 0xFF000314u);
    EXPECT_FALSE(editor->mFocusNodes[0]->GetDrawShadow());
    EXPECT_EQ(editor->mFocusNodes[0]->GetForegroundColor(), 0xFF000305u);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_RIGHT), 1);
    EXPECT_EQ(Focused(), editor->mFocusNodes[0]);
    // Hour 10 goes to 11, then two steps down bring it to 9, all in mWorking. The bound value
    // stays at 10 until a Set.
    EXPECT_EQ(editor->OnKey(KEY_ACTION_UP), 1);
    EXPECT_EQ(editor->mWorking[0], 11);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_DOWN), 1);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_DOWN), 1);
    EXPECT_EQ(editor->mWorking[0], 9);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_TAB), 0);
    // Escape closes and writes nothing.
    EXPECT_EQ(editor->OnKey(KEY_ACTION_ESCAPE), 1);
    EXPECT_FALSE(editor->mPopupOpen);
    EXPECT_EQ(static_cast<EFI_TIME*>(editor->mValue)->Hour, 10);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_ESCAPE), 0);  // closed: not handled
    EXPECT_EQ(events.log, (std::vector<std::string>{"23=3001", "23=3002"}));
    // Greyed, or without a value, Enter opens nothing.
    editor->SetState(WIDGET_STATE_GREYED);
    EXPECT_EQ(editor->OnKey(KEY_ACTION_ENTER), 0);
    CDateTimeEditor* unbound = NewEditor(FALSE);
    EXPECT_EQ(unbound->OnKey(KEY_ACTION_ENTER), 0);
    EXPECT_FALSE(unbound->mPopupOpen);
}

TEST_F(DateTimeEditorTest, ButtonsAndClicksElsewhere) {
    CDateTimeEditor* editor = NewEditor(FALSE);
    Bind(editor, 2024, 5, 10);
    editor->OnKey(KEY_ACTION_ENTER);
    // The arrows step on their activation only.
    editor->mUpButtons[0]->SendEvent(WIDGET_EVENT_FOCUS_GAINED, nullptr);
    editor->mUpButtons[0]->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    editor->mDownButtons[1]->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    EXPECT_EQ(editor->mWorking[0], 11);
    EXPECT_EQ(editor->mWorking[1], 4);
    // A release on an arrow is inside; one on another node closes without writing.
    editor->OnReleasedElsewhere(0, 0, 0, editor->mUpButtons[2]->GetNode());
    EXPECT_TRUE(editor->mPopupOpen);
    CDrawNode* other = new CDrawNode(root);
    editor->OnReleasedElsewhere(0, 0, 0, other);
    EXPECT_FALSE(editor->mPopupOpen);
    EXPECT_EQ(static_cast<EFI_TIME*>(editor->mValue)->Day, 10);
    // Cancel tells the owner with no value; Set writes and reports.
    editor->OnKey(KEY_ACTION_ENTER);
    editor->mCancelButton->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    EXPECT_FALSE(editor->mPopupOpen);
    // Reopening loads the fields from the value again: the steps dropped earlier are gone, and the
    // year goes from the bound 2024 to 2025.
    editor->OnKey(KEY_ACTION_ENTER);
    editor->mUpButtons[2]->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    editor->mSetButton->SendEvent(WIDGET_EVENT_ACTIVATED, nullptr);
    EXPECT_EQ(events.written.Year, 2025);
    // Three openings, three ways out: the click elsewhere gives no 9 at all, Cancel a 9 without a
    // value, Set a 9 with one. The 9, where there is one, comes before the close.
    EXPECT_EQ(events.log, (std::vector<std::string>{"23=3001", "23=3002", "23=3001", "9:null", "23=3002", "23=3001",
                                                    "9", "23=3002"}));
}

TEST_F(DateTimeEditorTest, AnOwnerThatDestroysTheEditorFromItsSet) {
    // By Enter, and by a click on "Set": the button that was clicked goes with the editor.
    for (bool click : {false, true}) {
        SCOPED_TRACE(click);
        events.log.clear();
        CDateTimeEditor* editor = NewEditor(TRUE);
        Bind(editor, 2024, 1, 1, 8, 0, 0);
        editor->OnKey(KEY_ACTION_ENTER);
        events.destroyOnSet = editor;
        // The click goes through the button's node rather than SendEvent, so node, button and
        // editor are all in the middle of a call when the handler removes them.
        if (click)
            editor->mSetButton->GetNode()->OnClick(0, 0, 0, editor->mSetButton->GetNode());
        else
            editor->OnKey(KEY_ACTION_ENTER);
        // No 3002 follows the 9: once the handler has removed the editor, it must not go on to
        // report the close of its pop-up.
        EXPECT_EQ(events.log, (std::vector<std::string>{"23=3001", "9"}));
        EXPECT_EQ(root->GetFirstChild()->GetNextSibling(), nullptr);
    }
}

TEST_F(DateTimeEditorTest, FieldsKeepAVisibleColourWhenTheScreenGivesNone) {
    // Built by hand because NewEditor always adds colours 305 and 314, the very attributes that
    // must be absent here.
    auto* editor = new CDateEditor(root);
    editor->Release();
    PROPERTY_ENTRY** list = NewList();
    Add(list, 303, 300);
    Add(list, 304, 40);
    AddByte(list, 335, 1);
    editor->InitFromAttributes(*list);
    editor->SetValueType(VALUE_TYPE_DATE);
    editor->SetState(WIDGET_STATE_NORMAL);
    editor->UpdateFocusRegistration();
    SetFocusNode(GetGuiState(), editor->GetNode());
    Bind(editor, 2024, 5, 10);
    editor->OnKey(KEY_ACTION_ENTER);
    // After this the loop sees one focused and two unfocused fields; all get the same fallback
    // grey, and only the shadow tells the focus.
    editor->OnKey(KEY_ACTION_RIGHT);
    for (CDrawNode* field : editor->mFocusNodes)
        EXPECT_EQ(field->GetForegroundColor(), 0xFF404040u);
    EXPECT_TRUE(editor->mFocusNodes[1]->GetDrawShadow());
}

TEST_F(DateTimeEditorTest, PictureAndButtonAttributesReachTheirButtons) {
    // The first GUID word, 1 to 4, tells the groups apart: up arrows, down arrows, Set, Cancel, in
    // the order of the rows of fileCodes.
    const EFI_GUID files[4] = {{1, 0, 0, {}}, {2, 0, 0, {}}, {3, 0, 0, {}}, {4, 0, 0, {}}};
    const EFI_GUID source = {0x50, 0, 0, {9}};
    PROPERTY_ENTRY** list = NewList();
    // Normal, hover and focus picture files of the arrows, Set and Cancel.
    const UINT32 fileCodes[4][3] = {{519, 521, 522}, {523, 525, 526}, {529, 531, 532}, {533, 535, 536}};
    for (UINT32 group = 0; group < 4; group++)
        for (UINT32 code : fileCodes[group])
            AddBytes(list, code, &files[group], sizeof(EFI_GUID));
    // Slot 0 (up arrows, normal) and slot 11 (Cancel, focus): a source GUID and an id each.
    AddBytes(list, 565, &source, sizeof(source));
    Add(list, 582, 77);
    AddBytes(list, 581, &source, sizeof(source));
    Add(list, 597, 78);
    AddBytes(list, 567, &source, 8);  // short: refused, slot 1 keeps the resource GUID
    Add(list, 527, 44);
    Add(list, 528, 22);
    Add(list, 305, 0xFF123456);
    Add(list, 310, 26);
    auto* editor = new CDateEditor(root);
    editor->Release();
    editor->InitFromAttributes(*list);
    for (UINT32 i = 0; i < 3; i++) {
        EXPECT_EQ(*editor->mUpButtons[i]->mPictureFileGuids[kCaseNormal], files[0]);
        EXPECT_EQ(*editor->mUpButtons[i]->mPictureFileGuids[kCaseHover], files[0]);
        EXPECT_EQ(*editor->mDownButtons[i]->mPictureFileGuids[kCaseFocused], files[1]);
        EXPECT_EQ(editor->mUpButtons[i]->mImageSlots[kCaseNormal].Id, 77);
        EXPECT_EQ(*editor->mUpButtons[i]->mImageSlots[kCaseNormal].Guid, source);
        EXPECT_EQ(editor->mFocusNodes[i]->GetWidth(), 44);
        EXPECT_EQ(editor->mFocusNodes[i]->GetHeight(), 22);
    }
    EXPECT_EQ(*editor->mSetButton->mPictureFileGuids[kCaseHover], files[2]);
    EXPECT_EQ(*editor->mCancelButton->mPictureFileGuids[kCaseNormal], files[3]);
    EXPECT_EQ(editor->mCancelButton->mImageSlots[kCaseFocused].Id, 78);
    EXPECT_EQ(editor->mSetButton->mImageSlots[kCaseFocused].Id, 0);
    EXPECT_EQ(*editor->mPictureGuids[1], kGuiResourceGuid);
    EXPECT_EQ(editor->mSetButton->mKeptWords[0], 0xFF123456u);
    EXPECT_EQ(editor->mCancelButton->mLabel->GetNode()->GetForegroundColor(), 0xFF123456u);
    EXPECT_EQ(editor->mSetButton->mLabel->mFontSize, 26);
    // Nothing sized the arrows and buttons: they take their sizes from the fields.
    EXPECT_EQ(editor->mUpButtons[1]->GetNode()->GetWidth(), 44);
    EXPECT_EQ(editor->mDownButtons[2]->GetNode()->GetHeight(), 13);
    EXPECT_EQ(editor->mSetButton->GetNode()->GetWidth(), 66);
    EXPECT_EQ(editor->mCancelButton->GetNode()->GetHeight(), 22);
}

}  // namespace

