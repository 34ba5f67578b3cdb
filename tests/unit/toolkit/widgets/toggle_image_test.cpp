// The toggle switch's ten pictures by case and position, its clicks, keys and labels, and the
// image box's hover overlay, the labeled image's label and the check box's looks.
#include <string>
#include <vector>

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/widgets/image_box.h"
#include "toolkit/widgets/toggle_switch.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// A picture-file GUID that names its attribute code.
EFI_GUID FileGuid(UINT32 code) { return {code, 0x5a5a, 0xa5a5, {1, 2, 3, 4, 5, 6, 7, 8}}; }

class PictureWidgetTest : public WidgetTest {
protected:
    // What the last picture request named: "file:<code>" or "id:<id>".
    std::string LastPicture() const {
        if (pictures.asked.empty())
            return "none";
        if (pictures.asked.back() == "file")
            return "file:" + std::to_string(pictures.guids.back().Data1);
        return "id:" + pictures.asked.back();
    }
    VOID AddFile(PROPERTY_ENTRY** list, UINT32 code) {
        const EFI_GUID guid = FileGuid(code);
        AddBytes(list, code, &guid, sizeof(guid));
    }
    CToggleSwitch* NewSwitch(PROPERTY_ENTRY** list, UINT8 on) {
        Add(list, 303, 120);
        Add(list, 304, 40);
        auto* toggle = new CToggleSwitch(root);
        toggle->Release();
        toggle->SetEventContext(&events);
        toggle->InitFromAttributes(*list);
        toggle->SetEventHandler(RecordWidgetEvent);
        toggle->SetValueType(VALUE_TYPE_U8);
        toggle->BindData(AllocateCopyBuffer(1, &on), 1);
        toggle->SetFocusable(1);
        toggle->SetState(WIDGET_STATE_NORMAL);
        return toggle;
    }
    VOID Look(CWidget* widget, INT32 state, INT32 hover, UINT8 focused) {
        widget->mHover = hover;
        widget->mFocused = focused;
        widget->SetState(state);
        widget->RepaintByState();
    }
};

TEST_F(PictureWidgetTest, TheToggleShowsTheCasesPictureForItsPosition) {
    struct Case {
        INT32 state, hover;
        UINT8 focused, on;
        const char* files;    // with all ten files given
        const char* sources;  // with only the ten sources and ids given: "<source code> id:<id>"
    };
    // The three ranges follow different orders of the cases.
    const Case cases[] = {
        {WIDGET_STATE_NORMAL, 0, 0, 1, "file:501", "539 id:549"},
        {WIDGET_STATE_NORMAL, 0, 0, 0, "file:502", "540 id:550"},
        {WIDGET_STATE_NORMAL, 0, 1, 1, "file:507", "547 id:557"},
        {WIDGET_STATE_NORMAL, 0, 1, 0, "file:508", "548 id:558"},
        {WIDGET_STATE_GREYED, 0, 0, 1, "file:503", "541 id:551"},
        {WIDGET_STATE_GREYED, 1, 1, 0, "file:504", "542 id:552"},
        {WIDGET_STATE_NORMAL, 1, 0, 1, "file:505", "543 id:555"},
        {WIDGET_STATE_NORMAL, 1, 0, 0, "file:506", "544 id:556"},
        {WIDGET_STATE_NORMAL, 1, 1, 1, "file:509", "545 id:553"},
        {WIDGET_STATE_NORMAL, 1, 1, 0, "file:510", "546 id:554"},
    };
    for (BOOLEAN files : {TRUE, FALSE}) {
        for (const Case& c : cases) {
            PROPERTY_ENTRY** list = NewList();
            for (UINT32 code = 501; code <= 510; code++)
                if (files)
                    AddFile(list, code);
            for (UINT32 code = 539; code <= 548; code++)
                if (!files)
                    AddFile(list, code);  // a source GUID that names its code
            for (UINT32 code = 549; code <= 558; code++)
                if (!files)
                    Add(list, code, code);
            CToggleSwitch* toggle = NewSwitch(list, c.on);
            Look(toggle, c.state, c.hover, c.focused);
            const std::string shown =
                files ? LastPicture() : std::to_string(pictures.guids.back().Data1) + " " + LastPicture();
            EXPECT_EQ(shown, files ? c.files : c.sources)
                << "state " << c.state << " hover " << c.hover << " focused " << int(c.focused) << " on "
                << int(c.on);
        }
    }
}

TEST_F(PictureWidgetTest, TheToggleFallsBackAsTheOrderOfChoiceSays) {
    // Only the off file: the on position shows it too.
    PROPERTY_ENTRY** offOnly = NewList();
    AddFile(offOnly, 502);
    CToggleSwitch* toggle = NewSwitch(offOnly, 1);
    EXPECT_EQ(LastPicture(), "file:502");
    // Without greyed pictures a greyed switch keeps what it showed; a focused one without
    // focus pictures does too.
    pictures.asked.clear();
    Look(toggle, WIDGET_STATE_GREYED, 0, 0);
    Look(toggle, WIDGET_STATE_NORMAL, 0, 1);
    EXPECT_EQ(LastPicture(), "none");
    // Hover-and-focused without its own pictures takes the hover ones.
    PROPERTY_ENTRY** hover = NewList();
    AddFile(hover, 505);
    AddFile(hover, 506);
    CToggleSwitch* hovered = NewSwitch(hover, 0);
    Look(hovered, WIDGET_STATE_NORMAL, 1, 1);
    EXPECT_EQ(LastPicture(), "file:506");
    EXPECT_EQ(hovered->mHasHoverImage, 1);
    EXPECT_EQ(hovered->mHasGreyedImage, 0);
}

TEST_F(PictureWidgetTest, TheToggleAsksTheOwnerToFlipAndChangesOnlyWhenBound) {
    PROPERTY_ENTRY** list = NewList();
    CToggleSwitch* toggle = NewSwitch(list, 0);
    CDrawNode* node = toggle->GetNode();
    node->OnClick(20, 10, 0, node);   // the left half, while off
    node->OnClick(100, 10, 0, node);  // the right half: nothing
    EXPECT_EQ(toggle->mOn, 0);
    UINT8 on = 1;
    toggle->BindData(AllocateCopyBuffer(1, &on), 1);
    node->OnClick(20, 10, 0, node);
    node->OnClick(100, 10, 0, node);
    EXPECT_EQ(toggle->OnKey(KEY_ACTION_ENTER), 1);
    toggle->OnHover(1, 1, 0, node);
    toggle->OnHoverLeave(1, 1, 0, node);
    EXPECT_EQ(events.events, (std::vector<std::string>{"9=1", "9=0", "9=0", "28=0", "29=1"}));
    // Labels: "On"/"Off" from the attributes, "ON"/"OFF" made by a bind only when missing.
    EXPECT_EQ(std::u16string(toggle->mLeftText), u"On");
    EXPECT_EQ(std::u16string(toggle->mRightText), u"Off");
    // Greyed: clicks and hover do nothing.
    events.events.clear();
    toggle->SetState(WIDGET_STATE_GREYED);
    node->OnClick(100, 10, 0, node);
    toggle->OnHover(1, 1, 0, node);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(toggle->mHover, 0);
}

TEST_F(PictureWidgetTest, LabelStylesGiveTheirWordsOrNone) {
    struct Case {
        UINT32 style;
        const char16_t* left;
        const char16_t* right;
    };
    const Case cases[] = {{0, nullptr, nullptr}, {1, u"On", u"Off"}, {2, u"PWM", u"DC"}, {7, u"PWM", u"DC"}};
    for (const Case& c : cases) {
        PROPERTY_ENTRY** list = NewList();
        Add(list, 398, c.style);
        CToggleSwitch* toggle = NewSwitch(list, 1);
        EXPECT_EQ(toggle->mOn, 1);
        if (c.left == nullptr) {
            EXPECT_EQ(toggle->mLeftText, nullptr);
            EXPECT_EQ(toggle->mLeftLabel->GetNode()->GetVisible(), 0);
            continue;
        }
        EXPECT_EQ(std::u16string(toggle->mLeftText), c.left);
        EXPECT_EQ(std::u16string(toggle->mRightText), c.right);
        // The labels sit over the two halves.
        CDrawNode* left = toggle->mLeftLabel->GetNode();
        CDrawNode* right = toggle->mRightLabel->GetNode();
        EXPECT_EQ(left->GetX() + left->GetWidth() / 2, 120 / 4);
        EXPECT_EQ(right->GetX() + right->GetWidth() / 2, 3 * 120 / 4);
    }
}

// ---- Image box, labeled image, check box ----

TEST_F(PictureWidgetTest, TheImageBoxHoverPictureGoesWhenThePointerLeaves) {
    std::vector<UINT32> notices;
    CDrawNode* holder = Recorder(root, &notices);
    PROPERTY_ENTRY** list = NewList();
    Add(list, 303, 64);
    Add(list, 304, 64);
    AddFile(list, 313);
    AddFile(list, 326);
    auto* box = new CImageBox(holder);
    box->Release();
    box->InitFromAttributes(*list);
    box->SetState(WIDGET_STATE_NORMAL);
    EXPECT_EQ(LastPicture(), "file:313");
    EXPECT_EQ(box->mOverlayNode->GetAlpha(), 255);
    for (int round = 0; round < 2; round++) {
        box->OnHover(1, 1, 0, box->GetNode());
        EXPECT_EQ(LastPicture(), "file:326");
        EXPECT_EQ(box->mOverlayNode->GetShowImage(), 1);
        box->OnHoverLeave(1, 1, 0, box->GetNode());
        EXPECT_EQ(box->mOverlayNode->GetShowImage(), 0) << "round " << round;
        EXPECT_EQ(LastPicture(), "file:313");
    }
    EXPECT_EQ(notices, (std::vector<UINT32>{NOTIFY_HOVER_ENTER, NOTIFY_HOVER_LEAVE, NOTIFY_HOVER_ENTER,
                                            NOTIFY_HOVER_LEAVE}));

    // Without hover pictures the overlay stays transparent over the picture.
    PROPERTY_ENTRY** plain = NewList();
    AddFile(plain, 313);
    auto* other = new CImageBox(root);
    other->Release();
    other->InitFromAttributes(*plain);
    other->OnHover(1, 1, 0, other->GetNode());
    EXPECT_EQ(other->mOverlayNode->GetAlpha(), 0);
    EXPECT_EQ(other->mOverlayNode->GetShowImage(), 0);
}

TEST_F(PictureWidgetTest, TheLabeledImageCentresItsLabelOrPutsItAtTheOffsets) {
    for (INT32 offset : {-1, 7}) {
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 200);
        Add(list, 304, 80);
        if (offset != -1) {
            Add(list, 403, static_cast<UINT32>(offset));
            Add(list, 404, static_cast<UINT32>(offset));
        }
        auto* image = new CLabeledImage(root);
        image->Release();
        image->InitFromAttributes(*list);
        image->SetValueType(VALUE_TYPE_STRING);
        image->SetState(WIDGET_STATE_NORMAL);
        CHAR16* first = DuplicateWideString(u"Fan");
        image->BindData(first, StringSize(first));
        CHAR16* second = DuplicateWideString(u"Fan off");
        image->BindData(second, StringSize(second));
        // The label shows the new text, never the freed one.
        EXPECT_EQ(image->mLabel->mText, second);
        CDrawNode* label = image->mLabel->GetNode();
        EXPECT_EQ(label->GetForegroundColor(), 0xFFFFFFFFu);
        if (offset == -1) {
            EXPECT_EQ(label->GetX(), (200 - 3) / 2 - label->GetWidth() / 2);
            EXPECT_EQ(label->GetY(), 80 / 2 - label->GetHeight() / 2);
        } else {
            EXPECT_EQ(label->GetX(), 7);
            EXPECT_EQ(label->GetY(), 7);
        }
        // A text that does not end inside its size is not shown.
        CHAR16* unterminated = static_cast<CHAR16*>(AllocateCopyBuffer(6, u"abc"));
        image->BindData(unterminated, 6);
        EXPECT_EQ(image->mLabel->mText, nullptr);
        image->SetState(WIDGET_STATE_HIDDEN);
        EXPECT_EQ(label->GetVisible(), 0);
    }
}

TEST_F(PictureWidgetTest, TheCheckBoxReportsAClickAndLooksAsItsTickedByteSays) {
    PROPERTY_ENTRY** list = NewList();
    Add(list, 303, 32);
    Add(list, 304, 32);
    AddBytes(list, 367, &kTestPictureGuid, sizeof(kTestPictureGuid));
    Add(list, 372, 700);  // slot 0: not ticked
    Add(list, 373, 701);  // slot 1: focused, and the focus mark
    Add(list, 375, 703);  // slot 3: ticked
    Add(list, 376, 704);  // slot 4: hovered and ticked
    auto* box = new CCheckBox(root);
    box->Release();
    box->SetEventContext(&events);
    box->InitFromAttributes(*list);
    box->SetEventHandler(RecordWidgetEvent);
    box->SetFocusable(1);
    box->SetState(WIDGET_STATE_NORMAL);
    EXPECT_EQ(LastPicture(), "id:700");
    box->GetNode()->OnClick(1, 1, 0, box->GetNode());
    EXPECT_EQ(events.events, (std::vector<std::string>{"9"}));
    EXPECT_EQ(LastPicture(), "id:700");  // the owner has not ticked it yet
    struct Case {
        INT32 state, hover;
        UINT8 focused, ticked, latched;
        const char* picture;
        UINT8 mark;
    };
    const Case cases[] = {
        {WIDGET_STATE_NORMAL, 0, 0, 1, 0, "id:703", 0}, {WIDGET_STATE_NORMAL, 0, 1, 1, 0, "id:701", 1},
        {WIDGET_STATE_NORMAL, 0, 1, 0, 0, "id:701", 0}, {WIDGET_STATE_NORMAL, 1, 0, 1, 0, "id:704", 0},
        {WIDGET_STATE_NORMAL, 1, 0, 0, 0, "id:701", 0}, {WIDGET_STATE_GREYED, 0, 1, 1, 0, "id:703", 0},
        {WIDGET_STATE_NORMAL, 1, 1, 0, 1, "id:700", 0},
    };
    for (const Case& c : cases) {
        box->mTicked = c.ticked;
        box->mLatched = c.latched;
        Look(box, c.state, c.hover, c.focused);
        // The focused, ticked look asks for the ticked picture, then the mark over it.
        if (c.mark) {
            ASSERT_GE(pictures.asked.size(), 2u);
            EXPECT_EQ(pictures.asked[pictures.asked.size() - 2], "703");
        }
        EXPECT_EQ(LastPicture(), c.picture);
        EXPECT_EQ(box->mMarkNode->GetVisible(), c.mark);
        EXPECT_EQ(box->mPictureNode->GetVisible(), 1);
    }
    EXPECT_EQ(box->OnKey(KEY_ACTION_ENTER), 1);
    EXPECT_EQ(events.events.size(), 2u);
}

}  // namespace
