// The on-screen keyboard bridge over the board's keyboard service: who shows and hides it,
// the strict window edges of the routing and the clipped mouse, typing a key, the rectangles
// the service hands to the substitute output, and a window that cannot be made.
#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"
#include "platform/lib/globals.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/picture_loader.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"

namespace {

// The real pointer as the mouse service reports it.
struct FakeMouse {
    static FakeMouse* sThis;
    FIRMWARE_MOUSE_PROTOCOL protocol = {};
    INT32 x = 0, y = 0;
    UINT32 event = kMouseButtonNone;
    EFI_STATUS positionStatus = EFI_SUCCESS;
    EFI_STATUS buttonStatus = EFI_SUCCESS;  // a failing read writes no code
    static EFI_STATUS EFIAPI GetPosition(FIRMWARE_MOUSE_PROTOCOL*, INT32* x, INT32* y, INT32* z) {
        if (EFI_ERROR(sThis->positionStatus))
            return sThis->positionStatus;
        *x = sThis->x, *y = sThis->y, *z = 0;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI GetButtonEvent(FIRMWARE_MOUSE_PROTOCOL*, UINT32* event) {
        if (EFI_ERROR(sThis->buttonStatus))
            return sThis->buttonStatus;
        *event = sThis->event;
        sThis->event = kMouseButtonNone;  // a press is reported once
        return EFI_SUCCESS;
    }
};
FakeMouse* FakeMouse::sThis = nullptr;

struct FakeAdapter final : CPointerAdapter {
    EFI_STATUS ReadPointer(POINTER_STATE*) override { return EFI_NOT_READY; }
};

int gRedrawsBehind = 0;
VOID CountRedrawBehind() { gRedrawsBehind++; }

class KeyboardBridgeTest : public WidgetTest {
protected:
    KeyboardBridgeTest() {
        FakeMouse::sThis = &mouse;
        mouse.protocol.GetPosition = FakeMouse::GetPosition;
        mouse.protocol.GetButtonEvent = FakeMouse::GetButtonEvent;
        adapter.mMouseService = &mouse.protocol;
        GetGuiState()->PointerAdapter = &adapter;
        EXPECT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
        keyboard = BoardOnScreenKeyboard();
        gRedrawsBehind = 0;
        // The window's picture is kept by the picture caches, as in a session.
        gNodePictureSource = &kPictureLoaderNodeSource;
    }
    ~KeyboardBridgeTest() override {
        ResetOnScreenKeyboardBridge();
        ResetBoardOnScreenKeyboard();
        GetGuiState()->PointerAdapter = nullptr;
        ResetRootComponent();
    }
    VOID BuildScene() { ASSERT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS); }
    UINT32 PixelAt(UINT32 x, UINT32 y) {
        SkBitmap* bitmap = gOskFrame->GetContentNode()->GetImage();
        return bitmap != nullptr ? *bitmap->getAddr32(x, y) : 0;
    }
    FakeMouse mouse;
    FakeAdapter adapter;
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = nullptr;
};

TEST_F(KeyboardBridgeTest, EditBoxesShowAndHideItButNeverAKeyboardTheUserPinned) {
    BuildScene();
    ASSERT_EQ(ShowOnScreenKeyboard(1), EFI_SUCCESS);
    EXPECT_TRUE(keyboard->Visible);
    ASSERT_NE(gOskFrameNode, nullptr);
    EXPECT_TRUE(gOskFrameNode->GetVisible());
    EXPECT_EQ(gOskShownForEdit, 1);
    // The window's picture is the keyboard's: a key's colour inside the first key.
    EXPECT_EQ(PixelAt(10, 10), kBoardKeyColour);
    HideOnScreenKeyboard();
    EXPECT_FALSE(keyboard->Visible);
    EXPECT_EQ(gOskShownForEdit, 0);
    // Pinned by the user: an edit box changes the layout and leaves it shown.
    ASSERT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
    EXPECT_TRUE(keyboard->Visible);
    EXPECT_EQ(gOskPinned, 1);
    ASSERT_EQ(ShowOnScreenKeyboard(2), EFI_SUCCESS);
    EXPECT_EQ(gOskShownForEdit, 0);
    HideOnScreenKeyboard();
    EXPECT_TRUE(keyboard->Visible);
    ASSERT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
    EXPECT_FALSE(keyboard->Visible);
    EXPECT_EQ(gOskPinned, 0);
}

TEST_F(KeyboardBridgeTest, TheWindowsEdgesAreOutsideAndADraggedWindowGetsNoPointer) {
    BuildScene();
    ASSERT_EQ(ShowOnScreenKeyboard(3), EFI_SUCCESS);
    const UINT32 left = kBoardKeyboardLeft, top = kBoardKeyboardTop;
    struct Case {
        UINT32 x, y;
        BOOLEAN inside;
    };
    const Case cases[] = {{left, top + 10, FALSE},       {left + 10, top, FALSE},
                          {left + 1, top + 1, TRUE},     {left + kBoardKeyboardWidth - 1, top + 5, TRUE},
                          {left + kBoardKeyboardWidth, top + 5, FALSE}, {left + 5, top + kBoardKeyboardHeight, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(RoutePointerToOnScreenKeyboard(c.x, c.y), c.inside);
        mouse.x = static_cast<INT32>(c.x);
        mouse.y = static_cast<INT32>(c.y);
        INT32 x = -1, y = -1, z = -1;
        EXPECT_EQ(OskClippedGetPosition(&gOskMouse, &x, &y, &z), c.inside ? EFI_SUCCESS : EFI_NOT_READY);
        EXPECT_EQ(x, c.inside ? mouse.x : 0);
    }
    gOskFrame->mDragging = 1;
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(left + 5, top + 5));
    mouse.x = static_cast<INT32>(left + 5);
    mouse.y = static_cast<INT32>(top + 5);
    UINT32 event = 99;
    mouse.event = kMouseButtonLeft;
    EXPECT_EQ(OskClippedGetButtonEvent(&gOskMouse, &event), EFI_NOT_READY);
    EXPECT_EQ(event, kMouseButtonNone);
    gOskFrame->mDragging = 0;
    // Inside, the keyboard gets its button and success, also when the real read fails: then
    // "no button", never what the caller's buffer held.
    mouse.event = kMouseButtonLeft;
    EXPECT_EQ(OskClippedGetButtonEvent(&gOskMouse, &event), EFI_SUCCESS);
    EXPECT_EQ(event, kMouseButtonLeft);
    for (EFI_STATUS failure : {EFI_DEVICE_ERROR, EFI_NOT_READY, EFI_NOT_STARTED}) {
        mouse.buttonStatus = failure;
        mouse.event = kMouseButtonLeft;
        event = kMouseButtonLeft;
        EXPECT_EQ(OskClippedGetButtonEvent(&gOskMouse, &event), EFI_SUCCESS) << failure;
        EXPECT_EQ(event, kMouseButtonNone) << failure;
    }
    mouse.buttonStatus = EFI_SUCCESS;
    // A failed read of the real pointer's position is reported, not passed off as no pointer.
    mouse.positionStatus = EFI_DEVICE_ERROR;
    INT32 x = 0, y = 0, z = 0;
    EXPECT_EQ(OskClippedGetPosition(&gOskMouse, &x, &y, &z), EFI_DEVICE_ERROR);
    EXPECT_EQ(OskClippedGetButtonEvent(&gOskMouse, &event), EFI_DEVICE_ERROR);
    mouse.positionStatus = EFI_SUCCESS;
    // Hidden: the clipped members say so.
    HideOnScreenKeyboard();
    EXPECT_EQ(OskClippedGetPosition(&gOskMouse, &x, &y, &z), EFI_UNSUPPORTED);
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(left + 5, top + 5));
}

TEST_F(KeyboardBridgeTest, AWindowDroppedElsewhereTakesThePointerAtItsNewPlaceOnly) {
    BuildScene();
    ASSERT_EQ(ShowOnScreenKeyboard(1), EFI_SUCCESS);
    const UINT32 left = kBoardKeyboardLeft, top = kBoardKeyboardTop;
    // Dragged by its strip 300 pixels left and 200 up: while it moves nothing is the keyboard's.
    gOskFrame->mDragging = 1;
    gOskFrameNode->SetX(gOskFrameNode->GetX() - 300);
    gOskFrameNode->SetY(gOskFrameNode->GetY() - 200);
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(left - 300 + 20, top - 200 + 20));
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(left + 20, top + 20));
    gOskFrame->OnLeftUp(0, 0, 0, nullptr);
    struct Case {
        UINT32 x, y;
        BOOLEAN inside;
    };
    const UINT32 movedLeft = left - 300, movedTop = top - 200;
    const Case cases[] = {{movedLeft + 20, movedTop + 20, TRUE},
                          {movedLeft, movedTop + 20, FALSE},
                          {movedLeft + 20, movedTop, FALSE},
                          {movedLeft + kBoardKeyboardWidth - 1, movedTop + kBoardKeyboardHeight - 1, TRUE},
                          {left + kBoardKeyboardWidth - 20, top + 20, FALSE}};  // the old place
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(RoutePointerToOnScreenKeyboard(c.x, c.y), c.inside);
    }
    // The window's picture is drawn at the new place and a press there types the key under it.
    mouse.x = static_cast<INT32>(movedLeft + 2 * kBoardKeyWidth + 10);
    mouse.y = static_cast<INT32>(movedTop + 10);
    mouse.event = kMouseButtonLeft;
    EXPECT_TRUE(RoutePointerToOnScreenKeyboard(static_cast<UINT32>(mouse.x), static_cast<UINT32>(mouse.y)));
    EXPECT_EQ(BoardOnScreenKeyboardPending(), 1u);
    EXPECT_EQ(PixelAt(2 * kBoardKeyWidth + 10, 10), kBoardKeyPressedColour);
}

TEST_F(KeyboardBridgeTest, APressOnAKeyTypesItsCharacterAndShowsTheKeyPressed) {
    BuildScene();
    ASSERT_EQ(ShowOnScreenKeyboard(3), EFI_SUCCESS);
    // The second row's third key: 'e'.
    mouse.x = static_cast<INT32>(kBoardKeyboardLeft + 2 * kBoardKeyWidth + 10);
    mouse.y = static_cast<INT32>(kBoardKeyboardTop + kBoardKeyHeight + 10);
    mouse.event = kMouseButtonLeft;
    EXPECT_TRUE(RoutePointerToOnScreenKeyboard(static_cast<UINT32>(mouse.x), static_cast<UINT32>(mouse.y)));
    EXPECT_EQ(BoardOnScreenKeyboardPending(), 1u);
    EXPECT_EQ(PixelAt(2 * kBoardKeyWidth + 10, kBoardKeyHeight + 10), kBoardKeyPressedColour);
    EXPECT_EQ(PixelAt(10, 10), kBoardKeyColour);  // the rest of the picture is kept
    // Outside the window the press is the GUI's.
    mouse.x = 10;
    mouse.event = kMouseButtonLeft;
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(10, static_cast<UINT32>(mouse.y)));
    EXPECT_EQ(BoardOnScreenKeyboardPending(), 1u);
}

TEST_F(KeyboardBridgeTest, RectanglesFromTheServiceAreClippedAndKeepTheirStrideAndOrigin) {
    BuildScene();
    ASSERT_EQ(ShowOnScreenKeyboard(3), EFI_SUCCESS);
    const UINT32 left = kBoardKeyboardLeft, top = kBoardKeyboardTop;
    // A 4 x 2 rectangle taken from (2, 1) of a buffer 8 pixels wide (Delta 32 bytes).
    UINT32 buffer[8 * 3];
    for (UINT32 i = 0; i < 24; i++)
        buffer[i] = 0xFF000000u | i;
    auto* blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer);
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, blt, EfiBltBufferToVideo, 2, 1, left + 20, top + 30, 4, 2, 32), EFI_SUCCESS);
    EXPECT_EQ(PixelAt(20, 30), 0xFF000000u | 10u);
    EXPECT_EQ(PixelAt(23, 31), 0xFF000000u | 21u);
    EXPECT_EQ(PixelAt(10, 10), kBoardKeyColour);
    EXPECT_EQ(gRedrawsBehind, 0);
    // Rectangles reaching past the window, or lying before it, are cut to it (ASan).
    struct Case {
        UINTN x, y, w, h;
    };
    const Case hostile[] = {{left + kBoardKeyboardWidth - 2, top, 4, 2},
                            {left - 3, top - 1, 4, 2},
                            {0xFFFFFFFFu, 0xFFFFFFFFu, 4, 2},
                            {0, 0, 4, 2}};
    for (const Case& c : hostile) {
        EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, blt, EfiBltBufferToVideo, 0, 0, c.x, c.y, c.w, c.h, 32), EFI_SUCCESS);
        UINT32 out[8 * 3] = {};
        EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(out),
                            EfiBltVideoToBltBuffer, c.x, c.y, 0, 0, c.w, c.h, 32),
                  EFI_SUCCESS);
    }
    // The read-back honours the stride and the buffer-side origin.
    UINT32 out[8 * 3] = {};
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(out),
                        EfiBltVideoToBltBuffer, left + 20, top + 30, 1, 1, 4, 2, 32),
              EFI_SUCCESS);
    EXPECT_EQ(out[8 + 1], 0xFF000000u | 10u);
    EXPECT_EQ(out[0], 0u);
    // Sizes no window has, and a stride shorter than a row, are refused.
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, blt, EfiBltBufferToVideo, 0, 0, left, top, 100000, 2, 0),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, blt, EfiBltBufferToVideo, 0, 0, left, top, 8, 2, 16), EFI_INVALID_PARAMETER);
    // A null buffer takes the window away.
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, nullptr, EfiBltBufferToVideo, 0, 0, left, top, 4, 2, 0), EFI_SUCCESS);
    EXPECT_FALSE(gOskFrameNode->GetVisible());
}

TEST_F(KeyboardBridgeTest, APartialPictureFromBlackAsksForTheRedrawBehindFromTheMainLoop) {
    BuildScene();
    gOskRedrawBehindKeyboard = CountRedrawBehind;
    ASSERT_EQ(ConnectOnScreenKeyboard(), EFI_SUCCESS);
    UINT32 buffer[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer), EfiBltBufferToVideo,
                        0, 0, kBoardKeyboardLeft + 5, kBoardKeyboardTop + 5, 2, 2, 0),
              EFI_SUCCESS);
    EXPECT_EQ(gRedrawsBehind, 0) << "ran inside the other driver's call";
    FlushDeferredUpdates();
    EXPECT_EQ(gRedrawsBehind, 1);
    EXPECT_EQ(PixelAt(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(0, 0), 0u);  // black elsewhere
}

TEST_F(KeyboardBridgeTest, AWindowThatCannotBeMadeLeavesTheServiceFreeAndTheNextCallTriesAgain) {
    // No scene: the window has no node to live under.
    EXPECT_EQ(ShowOnScreenKeyboard(1), EFI_NOT_FOUND);
    EXPECT_EQ(gOnScreenKeyboard, nullptr);
    EXPECT_EQ(gOskFrame, nullptr);
    EXPECT_FALSE(keyboard->Visible);
    EXPECT_FALSE(RoutePointerToOnScreenKeyboard(kBoardKeyboardLeft + 5, kBoardKeyboardTop + 5));
    BuildScene();
    EXPECT_EQ(ShowOnScreenKeyboard(1), EFI_SUCCESS);
    EXPECT_TRUE(keyboard->Visible);
    // The session's end lets it go.
    DisconnectOnScreenKeyboard();
    EXPECT_EQ(gOnScreenKeyboard, nullptr);
    EXPECT_FALSE(keyboard->Visible);
}

}  // namespace
