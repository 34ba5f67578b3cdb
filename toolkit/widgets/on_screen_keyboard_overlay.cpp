// The on-screen keyboard's window: the drag strip, the picture area and the sync with the
// keyboard service's place, size and picture.
#include "toolkit/widgets/on_screen_keyboard_overlay.h"

#include "platform/lib/memory.h"
#include "toolkit/screen_manager.h"

namespace {

// Keeps a window wrapped around the picture of a keyboard that another driver draws, with the
// position travelling both ways. SyncWithKeyboard reads the service's position and size and lays
// the window out so that the picture lands exactly there; OnLeftUp ends a drag by pulling the
// window back onto the screen and telling the service where the picture now is. A drag depends on
// an earlier hover report, which leaves in mOnTitle whether the pointer is on the strip.
// mTitleHeight enters both conversions and the picture's layout, so they must agree on it.
constexpr UINT32 kStripColour = 0xFFF08040;
constexpr UINT32 kPictureBackground = 0xFFEFEFEF;
constexpr INT32 kPictureInset = 2;  // the picture's distance from the inner node's left edge
// Keyboard positions are taken up to this; the window's node geometry is 32-bit.
constexpr UINT32 kMostOnScreenKeyboardPosition = 1u << 20;

COnScreenKeyboardOverlay* gOverlay = nullptr;

}  // namespace

COnScreenKeyboardOverlay* GetOnScreenKeyboardOverlay() { return gOverlay; }

BOOLEAN OnScreenKeyboardOverlayIsPressed() { return gOverlay != nullptr && gOverlay->mDragging != 0; }

COnScreenKeyboardOverlay::COnScreenKeyboardOverlay(CDrawNode* parent) : CWidget(parent) {
    gOverlay = this;
    mMoveDragMode = 0;
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mNode->SetBackgroundColor(kStripColour);
    mNode->SetSelectable(1);
    mNode->SetAcceptsPointer(1);
    mPictureNode = new CDrawNode(mInnerNode);
    if (mPictureNode == nullptr)
        return;
    mPictureNode->SetBackgroundColor(kPictureBackground);
    mPictureNode->SetSelectable(1);
    mPictureNode->SetAcceptsPointer(1);
    // The handlers are called by hand to give the new picture node its first position, which
    // depends on the inner node and the strip height.
    OnXChanged();
    OnYChanged();
}

COnScreenKeyboardOverlay::~COnScreenKeyboardOverlay() {
    // An older overlay destroyed after a newer one was built must not clear the newer one's entry.
    if (gOverlay == this)
        gOverlay = nullptr;
}

VOID COnScreenKeyboardOverlay::OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // Only a press on the strip drags the window.
    mMoveDragMode = mOnTitle;
    CElement::OnLeftDown(x, y, flags, hit);
    // Set for a press on the picture as well as on the strip, so OnScreenKeyboardOverlayIsPressed
    // answers for the whole window.
    mDragging = 1;
}

VOID COnScreenKeyboardOverlay::OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    CElement::OnLeftUp(x, y, flags, hit);
    mDragging = 0;
    if (mNode == nullptr)
        return;
    const DISPLAY_SURFACE* surface = GetDisplaySurface();
    if (surface != nullptr && surface->ScreenWidth != 0 && surface->ScreenHeight != 0) {
        // Back inside the screen; a window wider (higher) than the screen keeps its left
        // (top) edge on it.
        const INT64 absoluteX = mNode->GetAbsoluteX();
        const INT64 absoluteY = mNode->GetAbsoluteY();
        INT64 placedX = absoluteX;
        INT64 placedY = absoluteY;
        // On a screen 1024 wide, a window 300 wide may start at 724 at most, so one dropped at 800
        // moves left by 76. A window 1200 wide gives -176, and the later test against 0 wins.
        const INT64 rightmost = static_cast<INT64>(surface->ScreenWidth) - mNode->GetWidth();
        const INT64 lowest = static_cast<INT64>(surface->ScreenHeight) - mNode->GetHeight();
        if (placedX > rightmost)
            placedX = rightmost;
        if (placedX < 0)
            placedX = 0;
        if (placedY > lowest)
            placedY = lowest;
        if (placedY < 0)
            placedY = 0;
        // The clamping works in absolute coordinates while SetX takes a position relative to the
        // parent, so the difference is added instead of setting placedX itself.
        if (placedX != absoluteX)
            mNode->SetX(static_cast<INT32>(mNode->GetX() + (placedX - absoluteX)));
        if (placedY != absoluteY)
            mNode->SetY(static_cast<INT32>(mNode->GetY() + (placedY - absoluteY)));
    }
    if (mKeyboard != nullptr && mKeyboard->SetPosition != nullptr && mInnerNode != nullptr) {
        // The service is told the position of the picture, not of the window, so the strip height
        // and the inset are added here; SyncWithKeyboard subtracts the same amounts.
        const INT64 top = static_cast<INT64>(mInnerNode->GetAbsoluteY()) + mTitleHeight;
        const INT64 left = static_cast<INT64>(mInnerNode->GetAbsoluteX()) + kPictureInset;
        // A negative coordinate would become a huge number in the unsigned cast, so the service is
        // not told of such a position.
        if (top >= 0 && left >= 0)
            (void)mKeyboard->SetPosition(mKeyboard, 0, static_cast<UINT32>(top), static_cast<UINT32>(left));  // a keyboard that stays put is drawn where it says
    }
    mOnTitle = 0;
    mMoveDragMode = 0;
}

VOID COnScreenKeyboardOverlay::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags;
    mOnTitle = hit != nullptr && hit == mNode ? 1 : 0;
}

VOID COnScreenKeyboardOverlay::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags;
    // The reverse of the test in OnHover: a leave reported for the window's own node clears the
    // flag, and one for another node, such as the picture, sets it.
    mOnTitle = hit != mNode ? 1 : 0;
}

VOID COnScreenKeyboardOverlay::OnXChanged() {
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetX(mInnerNode->GetX() + kPictureInset);
}

VOID COnScreenKeyboardOverlay::OnYChanged() {
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetY(mInnerNode->GetY() + mTitleHeight);
}

VOID COnScreenKeyboardOverlay::OnWidthChanged() {
    CWidget::OnWidthChanged();
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetWidth(mInnerNode->GetWidth() - 2 * kPictureInset);
}

VOID COnScreenKeyboardOverlay::OnHeightChanged() {
    CWidget::OnHeightChanged();
    // The strip takes its height off the top and one inset stays free at the bottom: an inner
    // height of 242 with a strip of 40 leaves a picture 200 high.
    if (mPictureNode != nullptr && mInnerNode != nullptr)
        mPictureNode->SetHeight(mInnerNode->GetHeight() - mTitleHeight - kPictureInset);
}

VOID COnScreenKeyboardOverlay::SyncWithKeyboard(UINT8 copyPixels, const UINT32* pixels, UINTN size) {
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = mKeyboard;
    if (keyboard == nullptr || mNode == nullptr || keyboard->GetPosition == nullptr || keyboard->GetSize == nullptr)
        return;
    UINT32 top = 0, left = 0, width = 0, height = 0;
    if (EFI_ERROR(keyboard->GetPosition(keyboard, 0, &top, &left)) ||
        EFI_ERROR(keyboard->GetSize(keyboard, &width, &height)))
        return;
    // The other driver's numbers: a window that cannot be real shows nothing.
    if (width > kMostOnScreenKeyboardSide || height > kMostOnScreenKeyboardSide ||
        top > kMostOnScreenKeyboardPosition || left > kMostOnScreenKeyboardPosition)
        return;
    // The strip is a fifth of the keyboard's height, 40 for a height of 200, and must be known
    // before y and nodeHeight are worked out below. A height of 0 keeps the earlier strip.
    if (height != 0)
        mTitleHeight = static_cast<INT32>(height / 5);

    CDrawNode* parent = mNode->GetParent();
    const INT32 parentX = parent != nullptr ? parent->GetAbsoluteX() : 0;
    const INT32 parentY = parent != nullptr ? parent->GetAbsoluteY() : 0;
    // Works back from the picture's absolute position to the window's position inside its parent,
    // taking off what lies between the two edges.
    const INT32 x = static_cast<INT32>(left) - mInsetX - kPictureInset - parentX;
    const INT32 y = static_cast<INT32>(top) - mInsetY - mTitleHeight - parentY;
    const INT32 nodeWidth = static_cast<INT32>(width) + 2 * mInsetX + 2 * kPictureInset;
    const INT32 nodeHeight = mTitleHeight + 2 * mInsetY + static_cast<INT32>(height) + kPictureInset;
    if (mNode->GetX() != x)
        mNode->SetX(x);
    if (mNode->GetY() != y)
        mNode->SetY(y);
    if (mNode->GetWidth() != nodeWidth)
        mNode->SetWidth(nodeWidth);
    if (mNode->GetHeight() != nodeHeight)
        mNode->SetHeight(nodeHeight);
    // The title height may have changed with the same node height.
    OnYChanged();
    OnHeightChanged();

    // Both sides were limited to 4096 above, so the product is at most 67,108,864 bytes and does
    // not overflow.
    const UINTN pictureBytes = static_cast<UINTN>(width) * height * sizeof(UINT32);
    UINT32* copy = nullptr;
    if (copyPixels) {
        if (pictureBytes == 0 || keyboard->GetImage == nullptr)
            return;
        copy = static_cast<UINT32*>(AllocateZeroedBuffer(pictureBytes));
        if (copy == nullptr)
            return;
        if (EFI_ERROR(keyboard->GetImage(keyboard, copy))) {
            FreeBuffer(copy);
            return;
        }
        pixels = copy;
        size = pictureBytes;
    }
    // The window has already been placed and sized by now; a missing or too short picture only
    // leaves the picture node's image as it was.
    if (mPictureNode != nullptr && pixels != nullptr && pictureBytes != 0 && size >= pictureBytes) {
        mPictureNode->SetShowImage(1);
        mPictureNode->SetImagePixels(pixels, pictureBytes, &kOnScreenKeyboardProtocolGuid);
    }
    // Only the buffer fetched here is released; pixels passed in by the caller stay the caller's.
    FreeBuffer(copy);
}
