// The on-screen keyboard's window: following the keyboard's place, size and picture,
// refusing sizes no keyboard has, dragging by the strip alone, and dropping back inside the
// screen with the keyboard told where it now is.
#include <vector>

#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"

namespace {

// A keyboard service whose window the test sets.
struct FakeKeyboard {
    ON_SCREEN_KEYBOARD_PROTOCOL protocol = {};
    UINT32 top = 0, left = 0, width = 0, height = 0;
    int imageCalls = 0;
    std::vector<std::pair<UINT32, UINT32>> moves;  // (top, left)
};
FakeKeyboard* gKeyboard = nullptr;

EFI_STATUS EFIAPI GetPosition(ON_SCREEN_KEYBOARD_PROTOCOL*, UINTN, UINT32* top, UINT32* left) {
    *top = gKeyboard->top;
    *left = gKeyboard->left;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetSize(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT32* width, UINT32* height) {
    *width = gKeyboard->width;
    *height = gKeyboard->height;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetPosition(ON_SCREEN_KEYBOARD_PROTOCOL*, UINTN, UINT32 top, UINT32 left) {
    gKeyboard->moves.push_back({top, left});
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetImage(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT32* pixels) {
    gKeyboard->imageCalls++;
    for (UINT32 i = 0; i < gKeyboard->width * gKeyboard->height; i++)
        pixels[i] = 0xFF000000 | i;
    return EFI_SUCCESS;
}

// What the picture node was given from raw pixels.
struct PixelPicture {
    UINTN length = 0;
    INT32 width = 0, height = 0;
    UINT32 lastPixel = 0;
    SkBitmap bitmap;
};
PixelPicture* gPixels = nullptr;

SkBitmap* RecordPixels(const UINT32* pixels, UINTN length, INT32 width, INT32 height, const VOID* key) {
    EXPECT_EQ(*static_cast<const EFI_GUID*>(key), kOnScreenKeyboardProtocolGuid);
    gPixels->length = length;
    gPixels->width = width;
    gPixels->height = height;
    gPixels->lastPixel = pixels[length / 4 - 1];
    return &gPixels->bitmap;
}

class OverlayTest : public WidgetTest {
protected:
    OverlayTest() {
        gKeyboard = &keyboard;
        keyboard.protocol.GetPosition = GetPosition;
        keyboard.protocol.GetSize = GetSize;
        keyboard.protocol.SetPosition = SetPosition;
        keyboard.protocol.GetImage = GetImage;
        gPixels = &pixels;
        pixels.bitmap.setConfig(SkBitmap::kARGB_8888_Config, 2, 2);
        pixels.bitmap.allocPixels();
        source = {nullptr, nullptr, RecordPixels};
        gNodePictureSource = &source;
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->ScreenWidth = 1024;
        surface->ScreenHeight = 768;
        overlay = new COnScreenKeyboardOverlay(root);
        overlay->Release();
        overlay->mKeyboard = &keyboard.protocol;
        GetPointerDispatcher()->PushHitTestRoot(root);
    }
    ~OverlayTest() override {
        gKeyboard = nullptr;
        gPixels = nullptr;
    }
    VOID Window(UINT32 left, UINT32 top, UINT32 width, UINT32 height) {
        keyboard.left = left, keyboard.top = top, keyboard.width = width, keyboard.height = height;
    }
    // The pointer as the GUI's poll reports it to every pointer handler.
    template <typename F>
    VOID ToHandlers(F call) {
        for (CPointerHandler* handler : GetGuiState()->PointerHandlers)
            if (handler != nullptr)
                call(handler);
    }
    VOID Move(INT32 x, INT32 y) {
        AdvanceMs(10);
        GetGuiState()->PointerX = x;
        GetGuiState()->PointerY = y;
        ToHandlers([&](CPointerHandler* h) { h->OnMove(x, y, 0); });
    }
    VOID Down() {
        INT32 x = GetGuiState()->PointerX, y = GetGuiState()->PointerY;
        ToHandlers([&](CPointerHandler* h) { h->OnLeftDown(x, y, 0); });
    }
    VOID Up() {
        INT32 x = GetGuiState()->PointerX, y = GetGuiState()->PointerY;
        ToHandlers([&](CPointerHandler* h) { h->OnLeftUp(x, y, 0); });
    }

    FakeKeyboard keyboard;
    PixelPicture pixels;
    NODE_PICTURE_SOURCE source;
    COnScreenKeyboardOverlay* overlay;
};

TEST_F(OverlayTest, TheWindowFollowsTheKeyboardAndShowsItsPicture) {
    Window(100, 300, 600, 200);
    overlay->SyncWithKeyboard(1, nullptr, 0);
    CDrawNode* node = overlay->GetNode();
    EXPECT_EQ(overlay->mTitleHeight, 40);
    EXPECT_EQ(node->GetWidth(), 604);
    EXPECT_EQ(node->GetHeight(), 242);
    EXPECT_EQ(node->GetX(), 98);
    EXPECT_EQ(node->GetY(), 260);
    CDrawNode* picture = overlay->GetContentNode();
    EXPECT_EQ(picture->GetAbsoluteX(), 100);  // the picture lies exactly on the keyboard
    EXPECT_EQ(picture->GetAbsoluteY(), 300);
    EXPECT_EQ(picture->GetWidth(), 600);
    EXPECT_EQ(picture->GetHeight(), 200);
    EXPECT_EQ(keyboard.imageCalls, 1);
    EXPECT_EQ(pixels.length, 600u * 200 * 4);
    EXPECT_EQ(pixels.width, 600);
    EXPECT_EQ(pixels.lastPixel, 0xFF000000u | (600 * 200 - 1));
    EXPECT_TRUE(picture->GetShowImage());

    // Pixels the bridge hands over: too few for the window are not taken.
    std::vector<UINT32> given(600 * 200, 0xFF123456);
    pixels.length = 0;
    overlay->SyncWithKeyboard(0, given.data(), given.size() * 4 - 1);
    EXPECT_EQ(pixels.length, 0u);
    overlay->SyncWithKeyboard(0, given.data(), given.size() * 4);
    EXPECT_EQ(pixels.lastPixel, 0xFF123456u);
}

TEST_F(OverlayTest, SizesNoKeyboardHasChangeNothing) {
    Window(100, 300, 600, 200);
    overlay->SyncWithKeyboard(1, nullptr, 0);
    const struct {
        UINT32 left, top, width, height;
    } cases[] = {
        {0, 0, 0xFFFFFFFF, 200},  // a width whose picture size would wrap
        {0, 0, 600, 70000},
        {0xFFFFFFF0, 0, 600, 200},  // a place beyond the node geometry
        {0, 0x80000000, 600, 200},
    };
    for (const auto& c : cases) {
        Window(c.left, c.top, c.width, c.height);
        overlay->SyncWithKeyboard(1, nullptr, 0);
        EXPECT_EQ(overlay->GetNode()->GetWidth(), 604);
        EXPECT_EQ(overlay->GetNode()->GetX(), 98);
        EXPECT_EQ(keyboard.imageCalls, 1);
    }
    // A window of no height keeps the strip; one of no size shows no picture.
    Window(10, 50, 0, 0);
    overlay->SyncWithKeyboard(1, nullptr, 0);
    EXPECT_EQ(overlay->mTitleHeight, 40);
    EXPECT_EQ(keyboard.imageCalls, 1);
    overlay->mKeyboard = nullptr;
    overlay->SyncWithKeyboard(1, nullptr, 0);  // no service: nothing
}

TEST_F(OverlayTest, OnlyTheStripDragsAndTheWindowIsDroppedInsideTheScreen) {
    Window(100, 300, 600, 200);
    overlay->SyncWithKeyboard(1, nullptr, 0);
    CDrawNode* node = overlay->GetNode();
    // On the picture: a press is no drag.
    GetPointerDispatcher()->OnMove(300, 400, 0);
    EXPECT_EQ(overlay->mOnTitle, 0);
    Move(300, 400);
    GetPointerDispatcher()->OnLeftDown(300, 400, 0);
    EXPECT_EQ(overlay->mDragging, 1);
    EXPECT_TRUE(OnScreenKeyboardOverlayIsPressed());
    Move(350, 420);
    EXPECT_EQ(node->GetX(), 98);
    GetPointerDispatcher()->OnLeftUp(350, 420, 0);
    EXPECT_EQ(overlay->mDragging, 0);

    // On the strip: it drags, and past the right edge it is dropped against it.
    GetPointerDispatcher()->OnMove(200, 270, 0);
    EXPECT_EQ(overlay->mOnTitle, 1);
    Move(200, 270);
    GetPointerDispatcher()->OnLeftDown(200, 270, 0);
    Move(700, 280);
    EXPECT_EQ(node->GetX(), 598);
    keyboard.moves.clear();
    GetPointerDispatcher()->OnLeftUp(700, 280, 0);
    EXPECT_EQ(node->GetX(), 1024 - 604);
    EXPECT_EQ(node->GetY(), 270);
    ASSERT_EQ(keyboard.moves.size(), 1u);
    EXPECT_EQ(keyboard.moves[0], std::make_pair(270u + 40, 1024u - 604 + 2));
    EXPECT_EQ(overlay->mOnTitle, 0);
    EXPECT_EQ(overlay->mMoveDragMode, 0);
    EXPECT_EQ(GetOnScreenKeyboardOverlay(), overlay);
}

}  // namespace
