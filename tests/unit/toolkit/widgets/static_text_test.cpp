// Static text: sizing by its text, colours by case, clicks and hover by state, the text the
// label shows.
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/widgets/static_text.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Drives a static text through intake, binding, painting and pointer input, and compares the
// widget's node with that of its inner label. NewText creates the widget under the root and Bind
// gives it a string; the tests then read sizes, colours, pointers or recorded events. The label
// points at the widget's own text and font GUID instead of holding copies, so several tests
// replace or drop those buffers and draw afterwards to catch a stale pointer.
class StaticTextTest : public WidgetTest {
protected:
    // Without a list the attribute intake is skipped altogether, which differs from calling
    // InitFromAttributes with null. The value type is set before a text can be bound.
    CStaticText* NewText(PROPERTY_ENTRY* list = nullptr) {
        auto* text = new CStaticText(root);
        text->Release();
        text->SetEventContext(&events);
        text->SetEventHandler(RecordWidgetEvent);
        text->SetValueType(VALUE_TYPE_STRING);
        if (list != nullptr)
            text->InitFromAttributes(list);
        return text;
    }
    // The widget is given a heap copy that the test does not free again. The size is in bytes and
    // includes the terminator, so u"Boot" is passed as 10.
    VOID Bind(CStaticText* text, const CHAR16* string) {
        text->BindData(DuplicateWideString(string), StringSize(string));
    }
};

TEST_F(StaticTextTest, TheWidgetTakesItsSizeFromTheText) {
    struct Case {
        const char* what;
        BOOLEAN fitHeight;
        BOOLEAN fitWidth;
        UINT16 minimumHeight;
        const CHAR16* text;
        INT32 height;  // -1: the label's height
        INT32 width;   // -1: the label's width
    };
    // The node starts at 300 by 30, and a side that is not fitted keeps that value. A single line
    // is shorter than the minimum of 40, so the minimum wins; three lines exceed it, so the
    // label's height wins.
    const Case cases[] = {
        {"empty, fitting", TRUE, TRUE, 0, u"", 0, 0},
        {"one line under the minimum", TRUE, FALSE, 40, u"Boot", 40, 300},
        {"three lines over the minimum", TRUE, FALSE, 40, u"First line\nSecond line\nThird line", -1, 300},
        {"fit width", FALSE, TRUE, 0, u"Boot", 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 300);
        Add(list, 304, 30);
        AddByte(list, 330, c.fitHeight);
        AddByte(list, 331, c.fitWidth);
        AddBytes(list, 402, &c.minimumHeight, 2);
        CStaticText* text = NewText(*list);
        Bind(text, c.text);
        CDrawNode* label = text->mLabel->GetNode();
        EXPECT_EQ(text->GetNode()->GetHeight(), c.height < 0 ? label->GetHeight() : c.height);
        EXPECT_EQ(text->GetNode()->GetWidth(), c.width < 0 ? label->GetWidth() : c.width);
        // Equal heights alone would also pass if node and label both stopped at the minimum. More
        // than 54 pixels shows that three lines were really measured.
        if (c.height < 0)
            EXPECT_GT(label->GetHeight(), 3 * 18);
    }
}

TEST_F(StaticTextTest, TheLabelNeverShowsAFreedText) {
    // Under ASan: each replaced or emptied text is freed only after the label let go of it.
    CStaticText* text = NewText();
    Bind(text, u"Enabled");
    // Compares pointers, not characters: the label must follow to the new buffer each time the
    // widget replaces its text.
    EXPECT_EQ(text->mLabel->mText, text->mDisplayText);
    Bind(text, u"");
    EXPECT_EQ(text->mLabel->mText, text->mDisplayText);
    root->UpdateLayer();
    Bind(text, u"Disabled");
    root->UpdateLayer();
    // Counts characters without the terminator, unlike the byte size handed to Bind.
    EXPECT_EQ(text->mTextLength, 8);
    root->RemoveChild(text->GetNode());
}

TEST_F(StaticTextTest, ANewIntakeWithoutAFontLeavesTheLabelOnTheDefault) {
    PROPERTY_ENTRY** list = NewList();
    AddBytes(list, 309, &kTestFontGuid, 16);
    Add(list, 310, 24);
    CStaticText* text = NewText(*list);
    EXPECT_EQ(text->mLabel->mFontGuid, text->mFontGuid);
    EXPECT_EQ(text->mLabel->mFontSize, 24);
    text->InitFromAttributes(nullptr);  // frees the GUID the label pointed at
    EXPECT_EQ(text->mLabel->mFontGuid, nullptr);
    Bind(text, u"Still drawn");
    root->UpdateLayer();
}

TEST_F(StaticTextTest, ColoursFollowTheCase) {
    struct Case {
        INT32 state;
        INT32 hover;
        UINT8 focused;
        UINT32 text;
        UINT32 background;
    };
    // 305 text 1, 314..317 text 2..5, 306 background 0 (normal applies it), 336..339.
    const Case cases[] = {
        {1, 1, 1, 3, 0xB9}, {0, 1, 1, 5, 0xB8}, {0, 1, 0, 4, 0xB7}, {0, 0, 1, 2, 0xB6}, {0, 0, 0, 1, 0},
    };
    // Greyed wins over everything, so hover and focus do not matter in the first row, which takes
    // 315 and 339. Then come hover with focus (317, 338), hover alone (316, 337), focus alone
    // (314, 336) and last normal (305, 306).
    for (const Case& c : cases) {
        PROPERTY_ENTRY** list = NewList();
        Add(list, 305, 1);
        Add(list, 314, 2);
        Add(list, 315, 3);
        Add(list, 316, 4);
        Add(list, 317, 5);
        Add(list, 336, 0xB6);
        Add(list, 337, 0xB7);
        Add(list, 338, 0xB8);
        Add(list, 339, 0xB9);
        CStaticText* text = NewText(*list);
        // A starting colour found in no row, so a background that was not repainted shows up. In
        // the normal row even the 0 has to replace it.
        text->GetNode()->SetBackgroundColor(0x77);
        // The fields are set directly because a greyed text ignores hover, so events could not
        // produce the first row.
        text->mState = c.state;
        text->mHover = c.hover;
        text->mFocused = c.focused;
        text->RepaintByState();
        EXPECT_EQ(text->mLabel->GetNode()->GetForegroundColor(), c.text) << c.state << c.hover << int(c.focused);
        EXPECT_EQ(text->GetNode()->GetBackgroundColor(), c.background) << c.state << c.hover << int(c.focused);
    }
    // A case colour of 0 keeps what is there.
    CStaticText* plain = NewText();
    plain->GetNode()->SetBackgroundColor(0x77);
    plain->mFocused = 1;
    plain->RepaintByState();
    EXPECT_EQ(plain->GetNode()->GetBackgroundColor(), 0x77u);
}

// A see-through background (black at alpha 70) over a white screen, composed: white shows
// through it once (about 73 % of its brightness), over the label's area as around it, with
// or without a text; a background of the label's own (306 given while the widget's node
// took another colour) is still painted on the label.
TEST_F(StaticTextTest, ASeeThroughBackgroundBlendsOnce) {
    root->SetBackgroundColor(0xFFFFFFFF);
    for (const CHAR16* string : {u"", u"B"}) {
        PROPERTY_ENTRY** list = NewList();
        Add(list, 301, 100);
        Add(list, 302, 100);
        Add(list, 303, 200);
        Add(list, 304, 30);
        Add(list, 306, 0x46000000);
        CStaticText* text = NewText(*list);
        Bind(text, string);
        root->UpdateLayer();
        SkBitmap frame;
        ASSERT_TRUE(frame.setConfig(SkBitmap::kARGB_8888_Config, 1024, 768));
        ASSERT_TRUE(frame.allocPixels());
        frame.eraseColor(0xFF000000);
        SkCanvas canvas(frame);
        const SkRect screen = SkRect::MakeWH(1024, 768);
        root->Compose(&canvas, 1, &screen, &screen, 0, 0);
        // Both columns lie inside the widget, which spans 100 to 300, and row 110 lies inside its
        // 100 to 130.
        for (INT32 x : {150, 290}) {
            const UINT32 pixel = *frame.getAddr32(x, 110);
            // Alpha 70 lets 255 - 70 = 185 of the white through. Painted by both node and label,
            // it would drop to about 185 * 185 / 255 = 134, far outside the tolerance of 2.
            EXPECT_NEAR(int(pixel & 0xFF), 255 * 185 / 255, 2) << "x " << x << " text " << StringLength(string);
        }
        EXPECT_EQ(*frame.getAddr32(50, 50) & 0xFFFFFF, 0xFFFFFFu);
        // The next round uses the same place, so a widget left behind would darken the pixels a
        // second time.
        root->RemoveChild(text->GetNode());
    }
    CStaticText* text = NewText();
    text->GetNode()->SetBackgroundColor(0xFF405060);
    CDrawNode* label = text->mLabel->GetNode();
    text->mKeptWords[5] = 0xFF102030;  // 306 kept from an earlier intake
    text->InitFromAttributes(nullptr);
    EXPECT_EQ(label->GetBackgroundColor(), 0xFF102030u);
    root->RemoveChild(text->GetNode());
}

TEST_F(StaticTextTest, GreyedAndHiddenTextsIgnoreClicksAndHover) {
    for (INT32 state : {0, 1, 2}) {
        events.events.clear();
        PROPERTY_ENTRY** list = NewList();
        Add(list, 316, 0xFFAA0000);
        CStaticText* text = NewText(*list);
        text->SetState(state);
        EXPECT_EQ(text->GetNode()->GetVisible(), state != 2);
        CDrawNode* node = text->GetNode();
        // Input goes through the node, as the pointer's would, so the route from node to widget is
        // covered too.
        node->OnHover(1, 1, 0, node);
        node->OnClick(1, 1, 0, node);
        EXPECT_EQ(text->mHover, state == 0 ? 1 : 0);
        EXPECT_EQ(text->mLabel->GetNode()->GetForegroundColor() == 0xFFAA0000u, state == 0);
        EXPECT_EQ(events.events, state == 0 ? std::vector<std::string>{"32"} : std::vector<std::string>{});
    }
}

}  // namespace
