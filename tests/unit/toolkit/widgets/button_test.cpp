// The button: its events, its look in each case, its layouts, and a handler that closes it.
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/typed_value.h"

namespace {

class ButtonTest : public WidgetTest {
protected:
    // Creates a button under root, or under the given parent, which keeps it alive after Release.
    // The handler, its context and the value type are in place before the attributes are read.
    // Without a list the attributes are not applied at all.
    CButton* NewButton(PROPERTY_ENTRY* list = nullptr, CDrawNode* parent = nullptr) {
        auto* button = new CButton(parent != nullptr ? parent : root);
        button->Release();
        button->SetEventContext(&events);
        button->SetEventHandler(RecordWidgetEvent);
        button->SetValueType(VALUE_TYPE_STRING);
        if (list != nullptr)
            button->InitFromAttributes(list);
        return button;
    }
    // Hands the button its own copy of the string, so literals can be passed and the test frees
    // nothing.
    VOID Bind(CButton* button, const CHAR16* string) {
        button->BindData(DuplicateWideString(string), StringSize(string));
    }
};

TEST_F(ButtonTest, EventsByWhatHappensAndHowTheButtonIsSetUp) {
    struct Case {
        const char* what;
        UINT8 reportPointer;
        UINT8 activateOnFocus;
        UINT8 focusable;
        UINT8 reportWhenNotFocusable;
        INT32 state;
        const char* expected;  // events of: hover, click, leave, Enter, focus, blur
    };
    // The strings follow the recorder: 9 is an activation, 26=1 focus gained, 27=0 focus lost. In
    // the plain row the click and Enter give a 9 each. With activateOnFocus 26=1 disappears, and
    // the 28 and 29 events show up only when code 401 is set on a focusable button.
    const Case cases[] = {
        {"plain", 0, 0, 1, 0, 0, "9 9 26=1 27=0"},
        {"reporting the pointer", 1, 0, 1, 0, 0, "28=0 29=1 9 29=1 29=1 9 26=1 29=1 27=0"},
        {"activated by focus", 0, 1, 1, 0, 0, "9 9 27=0"},
        {"not focusable", 1, 0, 0, 0, 0, ""},
        {"not focusable but reporting", 0, 0, 0, 1, 0, "9 9"},
        {"greyed", 0, 0, 1, 0, 1, "26=1 27=0"},  // nor does Enter act; focus events stay
        {"greyed, activated by focus", 0, 1, 1, 0, 1, "27=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the whole test, so events of the previous row must go before
        // the next one is driven.
        events.events.clear();
        PROPERTY_ENTRY** list = NewList();
        AddByte(list, 401, c.reportPointer);
        AddByte(list, 392, c.activateOnFocus);
        AddByte(list, 399, c.reportWhenNotFocusable);
        CButton* button = NewButton(*list);
        // Comes after the attributes have been read, so the table's value is the one that holds.
        button->SetFocusable(c.focusable);
        button->SetState(c.state);
        CDrawNode* node = button->GetNode();
        node->OnHover(1, 1, 0, node);
        node->OnClick(1, 1, 0, node);
        node->OnHoverLeave(1, 1, 0, node);
        button->OnKey(KEY_ACTION_ENTER);
        button->OnFocusGained(0);
        button->OnFocusLost(0);
        std::string joined;
        for (const std::string& e : events.events)
            joined += (joined.empty() ? "" : " ") + e;
        EXPECT_EQ(joined, c.expected);
    }
    // With an all-ones context the button still repaints but tells nobody.
    events.events.clear();
    CButton* button = NewButton();
    button->SetEventContext(reinterpret_cast<VOID*>(~static_cast<UINTN>(0)));
    button->Activate();
    EXPECT_TRUE(events.events.empty());
}

TEST_F(ButtonTest, EachCaseShowsItsPictureColoursAndIcon) {
    PROPERTY_ENTRY** list = NewList();
    AddByte(list, 352, 1);  // an icon before the text
    // Gives code 372 + k the picture 10 + k, so a number in the expected results leads back to its
    // attribute: 13 can only come from code 375.
    for (UINT32 code = 372; code <= 376; code++) {  // main pictures 10..14 (374 is not the base's)
        UINT16 id = static_cast<UINT16>(10 + code - 372);
        AddBytes(list, code, &id, 2);
    }
    // The icons have no gap in their series: hover uses 384 (icon 22) while its main picture is
    // 375 (picture 13), and greyed has icon 24 but no main picture.
    for (UINT32 code = 382; code <= 386; code++) {  // icons 20..24
        UINT16 id = static_cast<UINT16>(20 + code - 382);
        AddBytes(list, code, &id, 2);
    }
    Add(list, 305, 0xF0);
    Add(list, 314, 0xF1);
    Add(list, 315, 0xF2);
    Add(list, 316, 0xF3);
    Add(list, 317, 0xF4);
    Add(list, 396, 0xA0);
    Add(list, 397, 0xA1);
    CButton* button = NewButton(*list);
    EXPECT_TRUE(button->mHasFocusImage);
    EXPECT_FALSE(button->mHasGreyedImage);  // no attribute gives slot 2 a picture
    EXPECT_TRUE(button->mHasHoverImage);
    struct Case {
        INT32 state;
        INT32 hover;
        UINT8 focused;
        UINT8 latched;
        const char* picture;  // the last picture asked for the picture node
        const char* icon;
        UINT32 text;
        UINT32 labelBackground;
    };
    // The rows depend on their order, because a picture already shown is not asked for again. The
    // latched row looks greyed like the one before it, so icon 24 is in place and nothing is
    // loaded. Label background 0xA1 serves the focused and greyed cases, 0xA0 the rest.
    const Case cases[] = {
        {0, 0, 0, 0, "10", "20", 0xF0, 0xA0}, {0, 0, 1, 0, "11", "21", 0xF1, 0xA1},
        {0, 1, 0, 0, "13", "22", 0xF3, 0xA0}, {0, 1, 1, 0, "14", "23", 0xF4, 0xA1},
        {1, 0, 0, 0, "", "24", 0xF2, 0xA1},   {0, 1, 1, 1, "", "", 0xF2, 0xA1},  // latched: greyed, icon already shown
    };
    for (const Case& c : cases) {
        pictures.asked.clear();
        // Sets the fields directly instead of sending events, so that each combination can be
        // reached without the repaints and reports the events would cause.
        button->mState = c.state;
        button->mHover = c.hover;
        button->mFocused = c.focused;
        button->mLatched = c.latched;
        button->RepaintByState();
        std::string joined;
        for (const std::string& id : pictures.asked)
            joined += id + " ";
        // Mirrors how joined is built, with a space after each id and the main picture before the
        // icon: the hover row gives "13 22 ".
        std::string expected = std::string(c.picture) + (c.picture[0] ? " " : "") + c.icon + (c.icon[0] ? " " : "");
        EXPECT_EQ(joined, expected) << c.state << c.hover << int(c.focused) << int(c.latched);
        EXPECT_EQ(button->mLabel->GetNode()->GetForegroundColor(), c.text);
        EXPECT_EQ(button->mLabel->GetNode()->GetBackgroundColor(), c.labelBackground);
    }
    // The same case again loads nothing and repaints nothing.
    button->RepaintByState();
    // Clears the dirty marks left by the earlier repaints; otherwise the checks below could not
    // show that the next repaint changed nothing.
    root->UpdateLayer();
    pictures.asked.clear();
    button->RepaintByState();
    EXPECT_TRUE(pictures.asked.empty());
    EXPECT_FALSE(button->GetNode()->IsDirty());
    EXPECT_FALSE(button->mPictureNode->IsDirty());
}

TEST_F(ButtonTest, WithoutPicturesTheBackgroundsChangeAndMarkedIsFaint) {
    PROPERTY_ENTRY** list = NewList();
    Add(list, 306, 0xFF000010);
    Add(list, 336, 0xFF000020);
    Add(list, 337, 0xFF000030);
    Add(list, 1024, 0xFF0000EE);
    CButton* button = NewButton(*list);
    struct Case {
        INT32 hover;
        UINT8 focused;
        UINT8 marked;
        UINT32 background;
        UINT32 text;
    };
    // The marked row takes the focused background 0xFF000020 and swaps its alpha for 0x14, 20 of
    // 255. The last row repeats the first to show that unmarking restores both colours. Code 305
    // is not set, so the text falls back to 0xFF404040.
    const Case cases[] = {
        {0, 0, 0, 0xFF000010, 0xFF404040}, {1, 0, 0, 0xFF000030, 0xFF404040}, {0, 1, 0, 0xFF000020, 0xFF404040},
        {0, 0, 1, 0x14000020, 0xFF0000EE}, {0, 0, 0, 0xFF000010, 0xFF404040},
    };
    for (const Case& c : cases) {
        button->mHover = c.hover;
        button->mFocused = c.focused;
        button->mMarked = c.marked;
        button->RepaintByState();
        EXPECT_EQ(button->GetNode()->GetBackgroundColor(), c.background) << c.hover << int(c.focused) << int(c.marked);
        EXPECT_EQ(button->mLabel->GetNode()->GetForegroundColor(), c.text) << c.hover << int(c.focused) << int(c.marked);
        EXPECT_FALSE(button->mPictureNode->GetShowImage());
    }
}

TEST_F(ButtonTest, LayoutsByStyle) {
    UINT16 iconId = 3;
    struct Case {
        const char* what;
        UINT8 style;
        BOOLEAN icons;
        BOOLEAN pictureTakesLabelWidth;
    };
    const Case cases[] = {
        {"text only", 0, FALSE, TRUE}, {"icon before", 1, TRUE, TRUE}, {"icon after", 2, TRUE, TRUE},
        {"icon above", 3, TRUE, FALSE}, {"above, no icon", 3, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 304, 40);
        Add(list, 351, 160);
        AddByte(list, 352, c.style);
        Add(list, 350, 24);
        // Here 304 gives the height, 351 the width used when the icon stands above, and 350 the
        // side of the square icon.
        AddByte(list, 349, c.pictureTakesLabelWidth);
        if (c.icons)
            AddBytes(list, 382, &iconId, 2);
        CButton* button = NewButton(*list);
        Bind(button, u"Exit");
        CDrawNode* node = button->GetNode();
        CDrawNode* label = button->mLabel->GetNode();
        CDrawNode* picture = button->mPictureNode;
        CDrawNode* icon = button->mIconNode;
        // Compares pointers, not characters: the label shows the button's own buffer, so the two
        // must never point to different strings.
        EXPECT_EQ(button->mLabel->mText, button->mDisplayText);
        switch (c.style) {
        case 0:
            EXPECT_EQ(node->GetWidth(), label->GetWidth());
            EXPECT_EQ(picture->GetWidth(), label->GetWidth());
            break;
        case 1:
        case 2:
            // The 9 extra pixels are margins. In style 1 the icon covers 2 to 26, the label starts
            // at 29 after a gap of 3, and 4 remain on the right. Style 2 mirrors this with the
            // picture at 2 and the icon 3 pixels after its end.
            EXPECT_EQ(node->GetWidth(), 24 + label->GetWidth() + 9);
            EXPECT_EQ(picture->GetWidth(), label->GetWidth());
            EXPECT_EQ(c.style == 1 ? icon->GetX() : picture->GetX(), 2);
            EXPECT_EQ(c.style == 1 ? picture->GetX() : icon->GetX(), c.style == 1 ? 24 + 5 : picture->GetWidth() + 5);
            EXPECT_EQ(icon->GetY(), 40 / 2 - 24 / 2);
            break;
        default:
            // The label fits itself to its text (it breaks at its parent's width).
            EXPECT_LT(label->GetWidth(), 160);
            // Both parts are centred on 80, half of 160: the icon starts at 80 - 12 = 68. The
            // height is the icon's 24 plus the label's, which replaces the 40 from code 304.
            if (c.icons) {
                EXPECT_EQ(label->GetX(), 80 - label->GetWidth() / 2);
                EXPECT_EQ(node->GetWidth(), 160);
                EXPECT_EQ(node->GetHeight(), 24 + label->GetHeight());
                EXPECT_EQ(icon->GetX(), 80 - 12);
                EXPECT_EQ(picture->GetY(), 24);
            } else {
                EXPECT_EQ(node->GetWidth(), 160);  // from 351 alone
                EXPECT_EQ(node->GetHeight(), 40);
            }
        }
    }
    // An empty text in style 0 keeps the button's size.
    PROPERTY_ENTRY** list = NewList();
    // In style 0 the button normally takes the width of its label, so an empty text could shrink
    // it to nothing; the size from the attributes has to stay.
    Add(list, 303, 120);
    Add(list, 304, 40);
    CButton* button = NewButton(*list);
    Bind(button, u"");
    EXPECT_EQ(button->GetNode()->GetWidth(), 120);
    EXPECT_EQ(button->GetNode()->GetHeight(), 40);
    // SetText copies; a second text replaces the first after the label took it.
    button->SetText(u"One");
    // The first text's buffer is replaced here, so the label must be moved to the new one; the
    // pointer check below would catch it still holding the old.
    button->SetText(u"Two");
    EXPECT_EQ(button->mLabel->mText, button->mDisplayText);
    EXPECT_EQ(button->mDisplayText[0], u'T');
}

// A dialog button whose handler closes the dialog: the button goes away inside its own
// activation, from a click or from Enter, and after a focus event.
struct Closer {
    // Null once the dialog has been closed, which is also how the test sees that the handler did
    // it.
    CDrawNode* dialog = nullptr;
    int events = 0;
};

// Closes the dialog on an activation or a gain of focus and merely counts other events. Removing
// the dialog from its parent destroys the button whose call is still running.
VOID CloseOnEvent(VOID* context, UINT32* event, VOID*) {
    auto* closer = static_cast<Closer*>(context);
    closer->events++;
    if ((event[0] == WIDGET_EVENT_ACTIVATED || event[0] == WIDGET_EVENT_FOCUS_GAINED) && closer->dialog != nullptr) {
        CDrawNode* dialog = closer->dialog;
        // Cleared before the removal, so that an event sent while the dialog is being destroyed
        // cannot remove it a second time.
        closer->dialog = nullptr;
        dialog->GetParent()->RemoveChild(dialog);
    }
}

// The three rounds enter by click, by Enter and by focus. After the call neither node nor button
// may be touched, so the checks read only closer, which lives on the test's stack.
TEST_F(ButtonTest, AHandlerMayDestroyTheButtonItActivates) {
    for (int how = 0; how < 3; how++) {
        SCOPED_TRACE(how);
        Closer closer;
        closer.dialog = new CDrawNode(root);
        CButton* button = NewButton(nullptr, closer.dialog);
        PROPERTY_ENTRY** list = NewList();
        AddByte(list, 401, 1);
        button->InitFromAttributes(*list);
        button->SetEventContext(&closer);
        button->SetEventHandler(CloseOnEvent);
        CDrawNode* node = button->GetNode();
        if (how == 0)
            node->OnClick(1, 1, 0, node);
        else if (how == 1)
            node->OnKey(KEY_ACTION_ENTER);
        else
            node->OnFocusGained(0);
        EXPECT_EQ(closer.dialog, nullptr);
        // With code 401 set, a click or Enter first sends a pointer event and then the activation
        // that closes the dialog, which makes two. Gaining focus sends one. A higher count would
        // mean the button went on reporting after its destruction.
        EXPECT_EQ(closer.events, how == 2 ? 1 : 2);
    }
}

}  // namespace
