// The date and time editors in the graphical setup: another driver's form set with a date
// and a time kept in the real-time clock (tests/fixtures/vfr/date_time_forms.vfr) is a tab
// of the frame; its rows open their pop-ups by Enter, are stepped by keys and by the pointer
// on the arrows, set or cancelled by the buttons, closed by a click elsewhere; golden frames
// of both pop-ups open at 1024 x 768 and 1920 x 1080, their rows keeping the focus bar.
// SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "support/frame_session_fixture.h"
#include "support/hii_package_builder.h"
#include "support/setup_session_rig.h"
#include "toolkit/gui_input.h"
#include "toolkit/widgets/date_time_editor.h"
#include "toolkit/widgets/row_container.h"

namespace {

using frame_test::FrameSession;

constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanRight = 3;

class DateTimeSession : public FrameSession {
public:
    void SetUp() override {
        FrameSession::SetUp();
        if (HasFatalFailure())
            return;
        using hii_test::Ucs2Block;
        const std::vector<uint8_t> forms = file_test::ReadFile(std::string(VFR_FORMS_DIR) + "/date_time_forms.hpk");
        const EFI_GUID listGuid = {0x6b0d7e29, 0x41c3, 0x4f5a, {0x8d, 0x12, 0x3e, 0x9a, 0x55, 0x70, 0xd1, 0x2d}};
        const std::vector<uint8_t> list = hii_test::PackageList(
            {forms, hii_test::StringPackage(
                        "en-US", hii_test::Cat({Ucs2Block(u"Clock"), Ucs2Block(u"The board's clock"),
                                                Ucs2Block(u"Clock"), Ucs2Block(u"System Date"),
                                                Ucs2Block(u"System Time"), hii_test::End()}))},
            listGuid);
        EFI_HII_HANDLE handle = nullptr;
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(), hii_test::AsList(list), NewDriverHandle(), &handle),
                  EFI_SUCCESS);
        // A fixed clock: 28 February 2024, 10:20:30.
        EFI_TIME start = {};
        start.Year = 2024, start.Month = 2, start.Day = 28, start.Hour = 10, start.Minute = 20, start.Second = 30;
        start.TimeZone = 2047;
        ASSERT_EQ(gRT->SetTime(&start), EFI_SUCCESS);
    }
};

// The date and time editors on the page shown now, in row order.
std::vector<CDateTimeEditor*> ShownEditors() {
    std::vector<CDateTimeEditor*> editors;
    ITEM_NODE* list = FindControlListNode(gCurrentPageNode);
    std::function<void(ITEM_NODE*)> walk = [&](ITEM_NODE* node) {
        for (; node != nullptr; node = node->NextSibling) {
            if (auto* editor = dynamic_cast<CDateTimeEditor*>(ItemWidget(node)))
                editors.push_back(editor);
            walk(node->FirstChild);
        }
    };
    if (list != nullptr)
        walk(list->FirstChild);
    return editors;
}

// A scripted session: each step runs before one idle key is read, once the turn before it
// has composed its frame.
class Script {
public:
    explicit Script(SetupSessionRig& rig) : mRig(rig) {
        rig.beforeKey = [this](const EFI_KEY_DATA&) {
            StopPageAnimations();
            if (mRead < mSteps.size() && mSteps[mRead])
                mSteps[mRead]();
            mRead++;
        };
    }
    void Key(UINT16 scan, CHAR16 character = 0) {
        mSteps.push_back(nullptr);
        mRig.Push(scan, character);
    }
    void Then(std::function<void()> step) {
        mSteps.push_back(std::move(step));
        mRig.Push(0, u'x');
    }
    // The pointer moved over the middle of the node `where` names when the click comes, then
    // a press and a release of its left button there.
    void Click(std::function<CDrawNode*()> where) {
        Then([this, where] {
            CDrawNode* node = where();
            ASSERT_NE(node, nullptr);
            mRig.mouse.x = node->GetAbsoluteX() + node->GetWidth() / 2;
            mRig.mouse.y = node->GetAbsoluteY() + node->GetHeight() / 2;
        });
        Then([this] { mRig.mouse.button = kMouseButtonLeft; });
        Then([this] { mRig.mouse.button = kMouseButtonNone; });
    }
    size_t Read() const { return mRead; }
    size_t Steps() const { return mSteps.size(); }

private:
    SetupSessionRig& mRig;
    std::vector<std::function<void()>> mSteps;
    size_t mRead = 0;
};

EFI_TIME Clock() {
    EFI_TIME now = {};
    EXPECT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
    return now;
}

CDrawNode* FocusedNode() {
    CDrawNode* focused = nullptr;
    FindFocusTarget(GetGuiState(), FOCUS_MOVE_CURRENT, &focused);
    return focused;
}

// The pointer on the clock tab: a click focuses the date row but does not open it; once Enter
// opened it, clicks on the arrows step the day up and the month down and "Set" writes the
// clock (its handler closes the pop-up that holds the pressed button); a click outside closes
// it with nothing written, and so does "Cancel"; the time's hour and minute the same way.
TEST_F(DateTimeSession, ThePointerStepsTheFieldsAndSetsOrLeavesTheClock) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    Script script(rig);
    CDateTimeEditor* date = nullptr;
    CDateTimeEditor* time = nullptr;
    auto find = [&] {
        const std::vector<CDateTimeEditor*> editors = ShownEditors();
        ASSERT_EQ(editors.size(), 2u);
        date = editors[0], time = editors[1];
    };
    script.Key(0, u'x');
    for (int i = 0; i < 5; i++)
        script.Key(kScanRight);
    script.Key(0, u'x');
    script.Key(kScanDown);  // the time row
    script.Then(find);
    script.Click([&] { return date->GetNode(); });
    script.Then([&] {
        EXPECT_EQ(FocusedNode(), date->GetNode()) << "the click focused the date";
        EXPECT_FALSE(date->mPopupOpen) << "a click does not open the editor";
    });
    script.Key(0, u'\r');
    script.Click([&] { return date->mUpButtons[0]->GetNode(); });
    script.Click([&] { return date->mDownButtons[1]->GetNode(); });
    script.Then([&] {
        EXPECT_TRUE(date->mPopupOpen) << "the arrows leave it open";
        EXPECT_EQ(date->mWorking[0], 29);
        EXPECT_EQ(date->mWorking[1], 1);
    });
    script.Click([&] { return date->mSetButton->GetNode(); });
    script.Then([&] {
        EXPECT_FALSE(date->mPopupOpen);
        const EFI_TIME now = Clock();
        EXPECT_EQ(now.Year, 2024);
        EXPECT_EQ(now.Month, 1);
        EXPECT_EQ(now.Day, 29);
    });
    // After a click on an arrow the keys go on with its field: Up steps the month, Enter sets.
    // "Set" was hidden under the pointer: shown again, it is not in the hover look.
    script.Key(0, u'\r');
    script.Then([&] { EXPECT_EQ(date->mSetButton->mHover, 0); });
    script.Click([&] { return date->mDownButtons[1]->GetNode(); });
    script.Key(kScanUp);
    script.Key(kScanUp);
    script.Then([&] {
        EXPECT_EQ(date->mWorking[1], 2);
        EXPECT_EQ(FocusedNode(), date->mFocusNodes[1]);
        EXPECT_TRUE(date->mFocusNodes[1]->GetDrawShadow()) << "the clicked arrow's field is highlighted";
        EXPECT_FALSE(date->mFocusNodes[0]->GetDrawShadow());
    });
    script.Key(0, u'\r');
    script.Then([&] {
        EXPECT_FALSE(date->mPopupOpen);
        EXPECT_EQ(Clock().Month, 2);
        EXPECT_EQ(Clock().Day, 29);
    });
    // A click on the page outside the editor, then "Cancel": neither writes.
    script.Key(0, u'\r');
    script.Click([&] { return date->mUpButtons[2]->GetNode(); });
    script.Click([&] { return ItemDrawNode(FindControlListNode(gCurrentPageNode)); });
    script.Then([&] {
        EXPECT_FALSE(date->mPopupOpen) << "a click elsewhere closes it";
        EXPECT_EQ(Clock().Year, 2024);
    });
    script.Then(find);  // the page may have bound its rows again
    script.Click([&] { return date->GetNode(); });
    script.Key(0, u'\r');
    script.Click([&] { return date->mUpButtons[2]->GetNode(); });
    script.Click([&] { return date->mCancelButton->GetNode(); });
    script.Then([&] {
        EXPECT_FALSE(date->mPopupOpen);
        const EFI_TIME now = Clock();
        EXPECT_EQ(now.Year, 2024);
        EXPECT_EQ(now.Month, 2);
        EXPECT_EQ(now.Day, 29);
    });
    // The time: the hour up, the minute down, "Set".
    script.Then(find);
    script.Click([&] { return time->GetNode(); });
    script.Key(0, u'\r');
    script.Click([&] { return time->mUpButtons[0]->GetNode(); });
    script.Click([&] { return time->mDownButtons[1]->GetNode(); });
    script.Click([&] { return time->mSetButton->GetNode(); });
    script.Then([&] {
        EXPECT_FALSE(time->mPopupOpen);
        const EFI_TIME now = Clock();
        EXPECT_EQ(now.Hour, 11);
        EXPECT_EQ(now.Minute, 19);
        EXPECT_EQ(now.Day, 29) << "the time's Set leaves the date";
    });
    script.Key(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    EXPECT_EQ(script.Read(), script.Steps() + 2);
}

// The open date's grid at both sizes (the design scaled at 1920 x 1080): each arrow over and
// under its field, three to a row inside the editor, "Set" and "Cancel" side by side below,
// and the next row moved below the pop-up.
TEST_F(DateTimeSession, TheGridHoldsThreeToARowAtBothSizes) {
    for (const auto& size : std::vector<std::pair<UINT32, UINT32>>{{1024, 768}, {1920, 1080}}) {
        SCOPED_TRACE(size.first);
        SetupSessionRig rig({size}, /*leaveEverySession=*/false);
        Script script(rig);
        script.Key(0, u'x');
        for (int i = 0; i < 5; i++)
            script.Key(kScanRight);
        script.Key(0, u'x');
        script.Key(0, u'\r');
        script.Then([&] {
            const std::vector<CDateTimeEditor*> editors = ShownEditors();
            ASSERT_EQ(editors.size(), 2u);
            CDateTimeEditor* date = editors[0];
            ASSERT_TRUE(date->mPopupOpen);
            auto top = [](CComponent* c) { return c->GetNode()->GetAbsoluteY(); };
            auto left = [](CComponent* c) { return c->GetNode()->GetAbsoluteX(); };
            auto bottom = [](CComponent* c) { return c->GetNode()->GetAbsoluteY() + c->GetNode()->GetHeight(); };
            auto right = [](CComponent* c) { return c->GetNode()->GetAbsoluteX() + c->GetNode()->GetWidth(); };
            const INT32 editorRight = date->GetNode()->GetAbsoluteX() + date->GetNode()->GetWidth();
            for (UINT32 i = 0; i < 3; i++) {
                SCOPED_TRACE(i);
                CComponent* field = date->mFieldLabels[i];
                EXPECT_EQ(left(date->mUpButtons[i]), left(field));
                EXPECT_EQ(left(date->mDownButtons[i]), left(field));
                EXPECT_EQ(top(date->mUpButtons[i]), top(date->mUpButtons[0]));
                EXPECT_LE(bottom(date->mUpButtons[i]), top(field));
                EXPECT_LE(bottom(field), top(date->mDownButtons[i]));
                EXPECT_LE(bottom(date->mDownButtons[i]), top(date->mSetButton));
                EXPECT_LE(right(date->mDownButtons[i]), editorRight);
                EXPECT_GT(date->mFocusNodes[i]->GetWidth(), 0);
            }
            EXPECT_LT(right(date->mFieldLabels[0]), left(date->mFieldLabels[1]));
            EXPECT_LT(right(date->mFieldLabels[1]), left(date->mFieldLabels[2]));
            EXPECT_EQ(top(date->mCancelButton), top(date->mSetButton));
            EXPECT_LT(right(date->mSetButton), left(date->mCancelButton));
            EXPECT_LE(right(date->mCancelButton), editorRight);
            EXPECT_GE(top(editors[1]), bottom(date->mCancelButton)) << "the time's row moved below the pop-up";
        });
        script.Key(0x17);
        script.Key(0, u'x');
        rig.PushLeave();
        EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
        EXPECT_EQ(script.Read(), script.Steps() + 2);
    }
}

// The row that holds an editor, and whether its focus bar is lit.
CRowContainer* RowOf(CDateTimeEditor* editor) {
    for (CDrawNode* node = editor->GetNode(); node != nullptr; node = node->GetParent())
        if (auto* row = dynamic_cast<CRowContainer*>(node->GetComponent()))
            return row;
    return nullptr;
}
bool BarLit(CDateTimeEditor* editor) {
    CRowContainer* row = RowOf(editor);
    return row != nullptr && row->mRowFocused && row->mHighlightBar != nullptr &&
           row->mHighlightBar->GetBackgroundColor() != 0;
}

// While a pop-up is open its fields hold the focus; the row that owns it keeps its bar (and
// no other row is lit) as the focus moves between the fields, and after Esc closed it the bar
// is still there.
TEST_F(DateTimeSession, TheRowOfAnOpenEditorKeepsItsFocusBar) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    Script script(rig);
    auto lit = [](bool date, bool time) {
        const std::vector<CDateTimeEditor*> editors = ShownEditors();
        ASSERT_EQ(editors.size(), 2u);
        EXPECT_EQ(BarLit(editors[0]), date);
        EXPECT_EQ(BarLit(editors[1]), time);
    };
    script.Key(0, u'x');
    for (int i = 0; i < 5; i++)
        script.Key(kScanRight);
    script.Key(0, u'x');
    script.Then([&] { lit(true, false); });
    script.Key(0, u'\r');
    script.Then([&] {
        ASSERT_TRUE(ShownEditors()[0]->mPopupOpen);
        EXPECT_EQ(FocusedNode(), ShownEditors()[0]->mFocusNodes[0]) << "the day field holds the focus";
        lit(true, false);
    });
    script.Key(kScanRight);  // the month field
    script.Then([&] { lit(true, false); });
    script.Key(0x17);
    script.Then([&] {
        ASSERT_FALSE(ShownEditors()[0]->mPopupOpen);
        lit(true, false);
    });
    script.Key(kScanDown);
    script.Key(0, u'\r');
    script.Then([&] {
        ASSERT_TRUE(ShownEditors()[1]->mPopupOpen);
        lit(false, true);
    });
    script.Key(0x17);
    script.Then([&] { lit(false, true); });
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    EXPECT_EQ(script.Read(), script.Steps() + 2);
}

// Enter on the clock tab's date row, then on its time row: the frames with each pop-up open
// (its grid: arrows up, the fields, arrows down, "Set" and "Cancel"; the row grows to hold it,
// keeps its focus bar and the help line, and the rows below move down), and with it closed
// again (the row back to its height).
void CheckOpenEditors(UINT32 width, UINT32 height) {
    SetupSessionRig rig({{width, height}}, /*leaveEverySession=*/false);
    Script script(rig);
    const std::string size = "_" + std::to_string(width) + "x" + std::to_string(height);
    script.Key(0, u'x');
    for (int i = 0; i < 5; i++)
        script.Key(kScanRight);
    script.Key(0, u'x');
    script.Key(0, u'\r');
    script.Then([&] {
        const std::vector<CDateTimeEditor*> editors = ShownEditors();
        ASSERT_EQ(editors.size(), 2u);
        EXPECT_TRUE(editors[0]->mPopupOpen);
        FrameSession::CheckGolden(width, height, rig.display->Pixels(), "date_editor_open" + size);
    });
    script.Key(0x17);
    script.Then([&] {
        const std::vector<CDateTimeEditor*> editors = ShownEditors();
        ASSERT_EQ(editors.size(), 2u);
        EXPECT_FALSE(editors[0]->mPopupOpen);
        EXPECT_EQ(editors[0]->GetNode()->GetHeight(), editors[1]->GetNode()->GetHeight())
            << "the closed date is as high as the closed time";
    });
    script.Key(kScanDown);
    script.Key(0, u'\r');
    script.Then([&] { FrameSession::CheckGolden(width, height, rig.display->Pixels(), "time_editor_open" + size); });
    script.Key(0x17);
    script.Key(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    EXPECT_EQ(script.Read(), script.Steps() + 2);
}

TEST_F(DateTimeSession, TheOpenEditorsMatchTheirGoldenFramesAt1024x768) { CheckOpenEditors(1024, 768); }

// At 1920 x 1080 the design is scaled.
TEST_F(DateTimeSession, TheOpenEditorsMatchTheirGoldenFramesAt1920x1080) { CheckOpenEditors(1920, 1080); }

}  // namespace
