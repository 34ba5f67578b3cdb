// The widget base: defaults, attribute intake, state colours, hover, focus, keys, notices,
// values, the focus-chain calls and the built-in node animation.
#include "platform/lib/memory.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/layer_surface.h"

namespace {

class WidgetBaseTest : public WidgetTest {
protected:
    // The creating reference is dropped at once and the node tree keeps the widget alive. The
    // pointer is good only while the widget's node stays in the tree.
    CWidget* NewWidget(CDrawNode* parent) {
        auto* widget = new CWidget(parent);
        widget->Release();
        return widget;
    }
};

TEST_F(WidgetBaseTest, ABareWidgetPaintsNothing) {
    CWidget* widget = NewWidget(root);
    CDrawNode* node = widget->GetNode();
    node->SetWidth(100);
    node->SetHeight(40);
    EXPECT_FALSE(node->GetDrawFill());
    EXPECT_FALSE(node->GetDrawOutline());
    EXPECT_FALSE(node->GetDrawShadow());
    EXPECT_EQ(widget->mFillColor, 0u);
    EXPECT_EQ(widget->mBorderColor, 0u);
    EXPECT_TRUE(node->GetAcceptsPointer());
    EXPECT_EQ(widget->mInnerNode->GetX(), 0);
    EXPECT_EQ(widget->mInnerNode->GetWidth(), 100);  // no insets
    EXPECT_EQ(widget->mKeptWords[0], 0xFF404040u);
    // -1 is what a list word reads as when no attribute has set it.
    EXPECT_EQ(widget->GetListWord(340), -1);
    EXPECT_EQ(widget->mAnimation->mRecord.Duration, 100u);
    // Every slot starts with the built-in resource GUID, which is why a picture id alone is enough
    // to show a picture.
    for (const WIDGET_IMAGE_SLOT& slot : widget->mImageSlots)
        EXPECT_TRUE(slot.Guid != nullptr && *slot.Guid == kGuiResourceGuid);
    // It paints, and every pixel stays transparent: it keeps no layer to compose.
    root->UpdateLayer();
    EXPECT_EQ(node->GetLayer(), nullptr);
    // A clean node shows that the update did reach it, so the missing layer is a result of
    // painting and not of a skipped paint.
    EXPECT_FALSE(node->IsDirty());
}

TEST_F(WidgetBaseTest, RepaintByStateTakesTheCaseColoursAndKeepsOnZero) {
    struct Case {
        INT32 state;
        INT32 hover;
        UINT8 focused;
        UINT32 border;
        UINT32 fill;
    };
    // From a normal repaint: the greyed case has no border colour and keeps the normal one.
    const Case cases[] = {
        {0, 0, 0, 0xFFFFFFFF, 0x33FFFFFF}, {0, 0, 1, 0xFF1CECFE, 0x33FFFFFF}, {1, 0, 0, 0xFFFFFFFF, 0x0CFFFFFF},
        {1, 1, 1, 0xFFFFFFFF, 0x0CFFFFFF}, {0, 1, 0, 0xFF1CECFE, 0x33FFFFFF}, {0, 1, 1, 0xFFFFFFFF, 0x33FFFFFF},
    };
    for (const Case& c : cases) {
        // A new widget for each case, because a colour that a case does not set stays from the
        // repaint before it.
        CWidget* widget = NewWidget(root);
        PROPERTY_ENTRY** list = NewList();
        AddByte(list, 393, 1);
        widget->InitFromAttributes(*list);
        EXPECT_TRUE(widget->GetNode()->GetDrawFill());
        // This first repaint sets the normal colours, so the greyed cases have a white border to
        // keep.
        widget->RepaintByState();
        widget->mState = c.state;
        widget->mHover = c.hover;
        widget->mFocused = c.focused;
        widget->RepaintByState();
        EXPECT_EQ(widget->mBorderColor, c.border) << c.state << c.hover << int(c.focused);
        EXPECT_EQ(widget->mFillColor, c.fill) << c.state << c.hover << int(c.focused);
    }
    // A repaint that changes nothing leaves the layer alone.
    CWidget* widget = NewWidget(root);
    widget->GetNode()->SetWidth(10);
    widget->GetNode()->SetHeight(10);
    widget->RepaintByState();
    // The update clears the dirty flag that the first repaint left, so the next checks see only
    // what later repaints do.
    root->UpdateLayer();
    EXPECT_FALSE(widget->GetNode()->IsDirty());
    widget->RepaintByState();
    EXPECT_FALSE(widget->GetNode()->IsDirty());
    // Focus changes the border from white to 0xFF1CECFE, so this repaint has something new to
    // draw.
    widget->mFocused = 1;
    widget->RepaintByState();
    EXPECT_TRUE(widget->GetNode()->IsDirty());
}

TEST_F(WidgetBaseTest, AttributeIntakeAppliesEntriesInOrder) {
    CWidget* widget = NewWidget(root);
    CDrawNode* node = widget->GetNode();
    PROPERTY_ENTRY** list = NewList();
    Add(list, 301, 10);
    Add(list, 301, 20);  // a later entry wins
    Add(list, 302, 30);
    Add(list, 303, 300);
    Add(list, 304, 50);
    Add(list, 305, 0xFF112233);
    Add(list, 306, 0xFF445566);
    Add(list, 314, 1);
    Add(list, 339, 2);
    Add(list, 337, 3);
    Add(list, 322, 7);
    Add(list, 323, 9);
    AddByte(list, 329, 128);
    AddByte(list, 330, 1);
    AddByte(list, 332, 2);
    AddByte(list, 335, 1);
    AddByte(list, 409, 1);
    // List words are signed: -5 travels as its 32-bit pattern and reads back as -5.
    Add(list, 342, static_cast<UINT32>(-5));
    Add(list, 347, 12);
    Add(list, 1002, 0xFF00FF00);
    Add(list, 1008, 0xFFFF0000);
    Add(list, 1024, 77);
    AddByte(list, 394, 1);
    Add(list, 310, 14);
    const UINT8 bufferA[3] = {1, 2, 3};
    AddBytes(list, 308, bufferA, sizeof(bufferA));
    AddBytes(list, 309, &kTestPictureGuid, 15);  // one byte short: refused
    Add(list, 999, 1);  // not the base's: ignored
    widget->InitFromAttributes(*list);
    // The widget holds the list's head itself, not a copy, so the list has to live as long as the
    // widget uses it.
    EXPECT_EQ(widget->mAttributes, *list);
    EXPECT_EQ(node->GetX(), 20);
    EXPECT_EQ(node->GetY(), 30);
    EXPECT_EQ(node->GetWidth(), 300);
    EXPECT_EQ(node->GetHeight(), 50);
    EXPECT_EQ(node->GetForegroundColor(), 0xFF112233u);
    EXPECT_EQ(node->GetBackgroundColor(), 0xFF445566u);
    // The two colours are stored twice, in the node for drawing and among the kept words.
    EXPECT_EQ(widget->KeptWord(305), 0xFF112233u);
    EXPECT_EQ(widget->KeptWord(306), 0xFF445566u);
    EXPECT_EQ(widget->KeptWord(314), 1u);
    EXPECT_EQ(widget->KeptWord(339), 2u);
    EXPECT_EQ(widget->KeptWord(337), 3u);
    EXPECT_EQ(widget->mKeptWords[7], 2u);  // 339 is the eighth kept word
    EXPECT_EQ(node->GetHorizontalMargin(), 7);
    // One margin attribute sets two things: 322 is both the node's horizontal margin and the inner
    // node's X, and 323 both the inner node's vertical margin and its Y.
    EXPECT_EQ(widget->mInnerNode->GetX(), 7);
    EXPECT_EQ(widget->mInnerNode->GetVerticalMargin(), 9);
    EXPECT_EQ(widget->mInnerNode->GetY(), 9);
    EXPECT_EQ(node->GetAlpha(), 128);
    EXPECT_TRUE(node->GetAutoSizeHeight());
    EXPECT_FALSE(node->GetAutoSizeWidth());
    EXPECT_EQ(node->GetAutoSize(), 1);
    EXPECT_TRUE(node->GetSelectable());
    EXPECT_TRUE(node->GetForwardKeys());
    EXPECT_EQ(widget->GetListWord(342), -5);
    EXPECT_EQ(widget->GetListWord(347), 12);
    EXPECT_EQ(widget->mStateBorderColors[kCaseGreyed], 0xFF00FF00u);
    EXPECT_EQ(widget->mStateFillColors[kCaseHover], 0xFFFF0000u);
    EXPECT_EQ(widget->mExtraWord, 77u);
    EXPECT_TRUE(node->GetDrawOutline());
    EXPECT_EQ(widget->mFontSize, 14);
    // An ASSERT, since the next line reads the third byte and needs all three to be there.
    ASSERT_EQ(widget->mBufferASize, 3u);
    EXPECT_EQ(static_cast<UINT8*>(widget->mBufferA)[2], 3);
    // The 15-byte GUID was dropped whole, leaving no partly filled one behind.
    EXPECT_EQ(widget->mFontGuid, nullptr);
    // A second intake frees the buffers of the first.
    PROPERTY_ENTRY** second = NewList();
    AddBytes(second, 309, &kTestPictureGuid, 16);
    widget->InitFromAttributes(*second);
    // The second list has no entry 308, so the old buffer is released and nothing takes its place.
    EXPECT_EQ(widget->mBufferA, nullptr);
    ASSERT_NE(widget->mFontGuid, nullptr);
    EXPECT_TRUE(*widget->mFontGuid == kTestPictureGuid);
}

TEST_F(WidgetBaseTest, APictureShowsOnceItsSlotHasBothGuidAndId) {
    CWidget* widget = NewWidget(root);
    PROPERTY_ENTRY** list = NewList();
    // Ids are two bytes, low byte first, so this is 5.
    AddBytes(list, 372, "\x05\x00", 2);   // id first: shown with the default source
    AddBytes(list, 367, &kTestPictureGuid, 16);
    AddBytes(list, 368, &kTestPictureGuid, 8);  // a short GUID leaves slot 1 as it was
    AddBytes(list, 382, "\x09\x00", 2);  // slot 5: kept for subclasses, not shown
    widget->InitFromAttributes(*list);
    // Slot 0 asks twice, once when its id arrives and again when its GUID does. The requests
    // differ only in the GUID, checked below.
    EXPECT_EQ(pictures.asked, (std::vector<std::string>{"5", "5"}));
    EXPECT_TRUE(pictures.guids[0] == kGuiResourceGuid);
    EXPECT_TRUE(pictures.guids[1] == kTestPictureGuid);
    EXPECT_TRUE(*widget->mImageSlots[1].Guid == kGuiResourceGuid);
    EXPECT_EQ(widget->mImageSlots[5].Id, 9);
    // A picture-file GUID shows its file at once.
    pictures.asked.clear();
    PROPERTY_ENTRY** files = NewList();
    AddBytes(files, 313, &kTestPictureGuid, 16);
    AddBytes(files, 324, &kTestPictureGuid, 4);  // refused
    widget->InitFromAttributes(*files);
    // A file picture is asked for with id 0, which the recorder writes as "file". The 4-byte GUID
    // causes no request.
    EXPECT_EQ(pictures.asked, (std::vector<std::string>{"file"}));
    EXPECT_NE(widget->mPictureFileGuids[0], nullptr);
    EXPECT_EQ(widget->mPictureFileGuids[1], nullptr);
    // The setters copy 16 bytes at most and refuse fewer.
    widget->SetHoverImageData(8, &kTestPictureGuid, 7);
    // A refused GUID takes its id with it: the slot stays at 0, not 7.
    EXPECT_EQ(widget->mImageSlots[kCaseHover].Id, 0);
    // The size says 32 but the GUID has only 16 bytes, so a copy that trusted the size would read
    // past its end.
    widget->SetHoverImageData(32, &kTestPictureGuid, 7);
    EXPECT_EQ(widget->mImageSlots[kCaseHover].Id, 7);
    // With id 0 the GUID names a picture file, so it goes to the file GUIDs and not to the image
    // slot.
    widget->SetFocusImageData(16, &kTestPictureGuid, 0);
    EXPECT_NE(widget->mPictureFileGuids[kCaseFocused], nullptr);
}

TEST_F(WidgetBaseTest, KeysBecomeNotificationsToTheContainer) {
    std::vector<UINT32> log;
    CDrawNode* container = Recorder(root, &log);
    CWidget* widget = NewWidget(new CDrawNode(container));  // the walk skips a plain node
    struct Case {
        UINT32 action;
        UINT8 handled;
        UINT32 notice;
    };
    // The codes do not follow the action numbers (4 gives 0x9009, 5 gives 0x9010, 7 gives 0x900D),
    // so each pair is spelled out. The last four actions are not the base widget's: it returns 0
    // and sends nothing.
    const Case cases[] = {{1, 1, 0x9006}, {2, 1, 0x9007}, {3, 1, 0x9008}, {4, 1, 0x9009}, {5, 1, 0x9010},
                          {6, 1, 0x9011}, {7, 1, 0x900D}, {18, 1, 0x9012}, {19, 1, 0x9013}, {9, 0, 0},
                          {8, 0, 0},      {13, 0, 0},     {24, 0, 0}};
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(widget->OnKey(c.action), c.handled) << c.action;
        EXPECT_EQ(log, c.handled ? std::vector<UINT32>{c.notice} : std::vector<UINT32>{}) << c.action;
    }
}

TEST_F(WidgetBaseTest, HoverNotifiesOnceAndTheCursorChangesOnlyOverAnActiveWidget) {
    std::vector<UINT32> log;
    CDrawNode* container = Recorder(root, &log);
    struct Case {
        BOOLEAN handler;
        VOID* context;
        UINT8 focusable;
        BOOLEAN cursorChanges;
    };
    // The cursor changes only when a handler, a usable context and the focusable flag are all
    // present. A context of all ones counts as none, like null.
    const Case cases[] = {
        {TRUE, &events, 1, TRUE},
        {TRUE, reinterpret_cast<VOID*>(~static_cast<UINTN>(0)), 1, FALSE},
        {TRUE, nullptr, 1, FALSE},
        {TRUE, &events, 0, FALSE},
        {FALSE, &events, 1, FALSE},
    };
    for (const Case& c : cases) {
        log.clear();
        pictures.asked.clear();
        CWidget* widget = NewWidget(container);
        widget->SetEventContext(c.context);
        if (c.handler)
            widget->SetEventHandler(RecordWidgetEvent);
        widget->SetFocusable(c.focusable);
        CDrawNode* node = widget->GetNode();
        node->OnHover(1, 1, 0, node);
        node->OnHover(2, 2, 0, node);
        node->OnHoverLeave(2, 2, 0, node);
        node->OnHoverLeave(2, 2, 0, node);
        // The second hover is silent because the widget already knows it is hovered, but each
        // leave is reported, even a repeated one.
        EXPECT_EQ(log, (std::vector<UINT32>{NOTIFY_HOVER_ENTER, NOTIFY_HOVER_LEAVE, NOTIFY_HOVER_LEAVE}));
        // Picture 2561 is asked for on entering and 2560 on each leave, so the repeated leave asks
        // for it again.
        EXPECT_EQ(pictures.asked, c.cursorChanges ? (std::vector<std::string>{"2561", "2560", "2560"})
                                                  : std::vector<std::string>{});
        // Hover goes to the container as a notification and does not use the event handler, even
        // when one is set.
        EXPECT_TRUE(events.events.empty());
    }
}

TEST_F(WidgetBaseTest, FocusNoticesTravelUpThroughWidgets) {
    std::vector<UINT32> log;
    CDrawNode* container = Recorder(root, &log);
    CWidget* outer = NewWidget(container);
    // Nested in the outer widget, so the inner one's notices reach the recorder only if the outer
    // one passes them on.
    CWidget* inner = NewWidget(outer->mInnerNode);
    inner->OnFocusGained(0);
    EXPECT_EQ(gFocusNode, inner->GetNode());
    EXPECT_TRUE(inner->mFocused);
    inner->OnFocusLost(0);
    EXPECT_FALSE(inner->mFocused);
    // The outer widget's base passes the focus codes and 0x900C on; hover and others stop.
    for (UINT32 code : {NOTIFY_HOVER_ENTER, NOTIFY_CONTENT_CHANGED, NOTIFY_SHOW_FOCUSED, 7u})
        outer->OnNotify(code);
    // The first two entries come from the inner widget through the outer one. Of the four codes
    // sent straight to the outer widget, only NOTIFY_SHOW_FOCUSED gets through.
    EXPECT_EQ(log, (std::vector<UINT32>{NOTIFY_FOCUS_GAINED, NOTIFY_FOCUS_LOST, NOTIFY_SHOW_FOCUSED}));
    // The marked byte follows the node's flag.
    inner->GetNode()->SetHighlighted(1);
    // Setting the node's flag is not enough for this test: the widget copies it into mMarked when
    // it is told of the change.
    inner->OnMarkChanged();
    EXPECT_TRUE(inner->mMarked);
}

TEST_F(WidgetBaseTest, StatesShowHideAndDisable) {
    struct Case {
        INT32 state;
        UINT8 visible;
        UINT8 enabled;
    };
    // States 1 and 3 stay on screen but are disabled; state 2 is hidden as well.
    const Case cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    GUI_STATE* state = GetGuiState();
    for (const Case& c : cases) {
        CWidget* widget = NewWidget(root);
        widget->SetFocusable(1);
        widget->SetState(c.state);
        EXPECT_EQ(widget->GetState(), c.state);
        EXPECT_EQ(widget->GetNode()->GetVisible(), c.visible) << c.state;
        EXPECT_EQ(widget->GetNode()->GetEnabled(), c.enabled) << c.state;
        widget->UpdateFocusRegistration();
        CDrawNode* target = nullptr;
        FindFocusTarget(state, FOCUS_MOVE_LAST, &target);
        // Being visible is not enough to take the focus: only the enabled widget, in state 0, is
        // found.
        EXPECT_EQ(target != nullptr && target == widget->GetNode(), c.enabled == 1) << c.state;
        // Emptied for each case, so the next lookup cannot land on a widget from an earlier one.
        ClearFocusChain(state);
    }
}

TEST_F(WidgetBaseTest, MoveFocusUsesTheChainsKinds) {
    GUI_STATE* state = GetGuiState();
    CWidget* widgets[3];
    for (CWidget*& widget : widgets) {
        widget = NewWidget(root);
        widget->SetFocusable(1);
        widget->UpdateFocusRegistration();
    }
    SetFocusNode(state, widgets[1]->GetNode());
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_PREVIOUS), widgets[0]->GetNode());
    // The previous call returned widget 0, yet next still gives widget 2. MoveFocus therefore only
    // finds the target; moving the focus there is up to the caller.
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_NEXT), widgets[2]->GetNode());
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_FIRST), widgets[0]->GetNode());
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_LAST), widgets[2]->GetNode());
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_CURRENT), widgets[1]->GetNode());
    SetFocusNode(state, widgets[2]->GetNode());
    // The search starts from the focused node, not from the widget it is called on: after widget 2
    // there is nothing, though widget 1 has a neighbour. There is no wrap to the first.
    EXPECT_EQ(widgets[1]->MoveFocus(FOCUS_MOVE_NEXT), nullptr);
}

TEST_F(WidgetBaseTest, BoundValuesAndOptionDataAreOwned) {
    // Under ASan: every value is freed exactly once, the same buffer bound twice included.
    CWidget* widget = NewWidget(root);
    VOID* first = AllocateZeroedBuffer(4);
    widget->BindData(first, 4);
    // Binding the buffer it already holds must not free it, or the widget would be left with a
    // dangling value.
    widget->BindData(first, 4);
    // Binding another buffer frees the first one. The test frees none of them itself, as ownership
    // passes with the call.
    widget->BindData(AllocateZeroedBuffer(8), 8);
    EXPECT_EQ(widget->mValueSize, 8u);
    widget->SetOptionDataType(202);
    auto* options = static_cast<UINT32*>(AllocateZeroedBuffer(24));
    options[0] = 202;
    widget->SetOptionData(options);
    widget->SetOptionData(options);
    widget->SetOptionData(AllocateZeroedBuffer(24));
    root->RemoveChild(widget->GetNode());  // frees the last value and option record
}

TEST_F(WidgetBaseTest, ScrollToNodeBringsTheItemEdgeToTheMargin) {
    // A viewport at y 100 (200 high) holding content at 0 whose item lies at 300..340.
    CDrawNode* viewport = new CDrawNode(root);
    // The viewport's own position does not enter the results: content and item are placed relative
    // to their parents. The offsets of 50 and 100 would show up in the ends if it did.
    viewport->SetX(50);
    viewport->SetY(100);
    viewport->SetWidth(400);
    viewport->SetHeight(200);
    CDrawNode* content = new CDrawNode(viewport);
    content->SetWidth(1000);
    content->SetHeight(1000);
    CDrawNode* item = new CDrawNode(content);
    item->SetX(600);
    item->SetY(300);
    item->SetWidth(100);
    item->SetHeight(40);
    CWidget* widget = NewWidget(root);
    struct Case {
        INT32 axis;
        INT32 alignment;
        INT32 endX;
        INT32 endY;
    };
    // Axis 0 is vertical and 1 horizontal; alignment 1 lines up the near edge and 2 the far one.
    // The last two rows expect the ends left by the row before them, so the order of the table
    // matters.
    const Case cases[] = {
        {0, 1, 0, -300 + 10},            // the item's top 10 below the viewport's top
        {0, 2, 0, -(340 - 200) - 10},    // its bottom 10 above the viewport's bottom
        {1, 1, -600 + 10, 0},
        {1, 2, -(700 - 400) - 10, 0},
        {0, 0, -(700 - 400) - 10, 0},    // another alignment keeps the previous end
        {2, 1, -(700 - 400) - 10, 0},
    };
    for (const Case& c : cases) {
        // The content goes back to 0,0 each time, but the widget is shared, so its stored ends
        // carry over between cases.
        content->SetX(0);
        content->SetY(0);
        widget->ScrollToNode(content, viewport, item, 10, c.axis, c.alignment);
        EXPECT_EQ(widget->mMoveEndX, c.endX) << c.axis << c.alignment;
        EXPECT_EQ(widget->mMoveEndY, c.endY) << c.axis << c.alignment;
        EXPECT_TRUE(widget->mAnimation->IsRunning());
        TickAnimations();
        // 100 ms is the animation's default duration, so the second tick lands exactly on the end
        // position.
        AdvanceMs(100);
        TickAnimations();
        EXPECT_EQ(content->GetX(), c.endX);
        EXPECT_EQ(content->GetY(), c.endY);
    }
    // Placed at once.
    content->SetY(0);
    widget->PlaceNodeVertically(content, viewport, item, 10, 2);
    // The same target as the second table row, -(340 - 200) - 10, but reached without a tick.
    EXPECT_EQ(content->GetY(), -150);
    widget->PlaceNodeVertically(content, viewport, item, 10, 0);
    // An unknown alignment leaves the content where it is.
    EXPECT_EQ(content->GetY(), -150);
}

TEST_F(WidgetBaseTest, AnimationStepsTruncateTowardZero) {
    CWidget* widget = NewWidget(root);
    CDrawNode* node = new CDrawNode(root);
    widget->mMovedNode = node;
    widget->mMoveStartX = 0;
    widget->mMoveEndX = -3;
    widget->mMoveStartY = 10;
    widget->mMoveEndY = 13;
    widget->OnAnimationStep(0, 0.5);
    // Halfway from 0 to -3 is -1.5, which becomes -1; rounding down would give -2. The Y value,
    // 11.5 to 11, could not tell the two apart.
    EXPECT_EQ(node->GetX(), -1);
    EXPECT_EQ(node->GetY(), 11);
}

TEST_F(WidgetBaseTest, EventsNeedAHandlerAndARealContext) {
    CWidget* widget = NewWidget(root);
    UINT32 value = 5;
    widget->SendEvent(9, &value);  // no handler
    widget->SetEventHandler(RecordWidgetEvent);
    widget->SendEvent(9, &value);  // no context
    // All ones marks a missing context just as null does. The handler casts its context and writes
    // through it, so the widget has to stop the event before the call.
    widget->SetEventContext(reinterpret_cast<VOID*>(~static_cast<UINTN>(0)));
    widget->SendEvent(9, &value);
    widget->SetEventContext(&events);
    widget->SendEvent(9, &value);
    widget->SendEvent(32, nullptr);
    // Only the last two sends arrive. A null value is passed on as null, so the recorder writes
    // the code alone.
    EXPECT_EQ(events.events, (std::vector<std::string>{"9=5", "32"}));
}

}  // namespace
