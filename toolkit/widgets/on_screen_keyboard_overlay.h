// COnScreenKeyboardOverlay: the window that shows the on-screen keyboard's picture. An
// orange strip across its top drags the window; the picture area below shows the pixels the
// keyboard service draws. The keyboard bridge creates one, gives it the connected service
// and asks it to follow the keyboard's place and size whenever the keyboard moves or draws
// (SyncWithKeyboard, also reachable as SyncOnScreenKeyboardFrame).
#pragma once

#include "board/on_screen_keyboard.h"
#include "toolkit/widgets/widget.h"

// The keyboard's window is never taken larger than this on either side: its size comes from
// another driver.
constexpr UINT32 kMostOnScreenKeyboardSide = 4096;

class COnScreenKeyboardOverlay : public CWidget {
public:
    explicit COnScreenKeyboardOverlay(CDrawNode* parent);
    ~COnScreenKeyboardOverlay() override;

    VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 4
    VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;      // 5
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    VOID OnXChanged() override;                                                   // 24
    VOID OnYChanged() override;                                                   // 25
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    CDrawNode* GetContentNode() override { return mPictureNode; }                 // 53

    // Places and sizes the window around the keyboard's and shows its picture: with
    // `copyPixels` the service's own picture (GetImage), else `pixels` (`size` bytes, at
    // least width x height x 4). A size beyond kMostOnScreenKeyboardSide, a position whose
    // window would not fit the node geometry, or too few pixels changes nothing.
    VOID SyncWithKeyboard(UINT8 copyPixels, const UINT32* pixels, UINTN size);

    // The bridge's: the connected service (null while there is none).
    ON_SCREEN_KEYBOARD_PROTOCOL* mKeyboard = nullptr;
    CDrawNode* mPictureNode = nullptr;  // the node tree holds it
    INT32 mTitleHeight = 15;
    UINT8 mDragging = 0;  // between left down and left up
    UINT8 mOnTitle = 0;   // the pointer is over the strip rather than the picture
};

// The names the keyboard bridge uses.
typedef COnScreenKeyboardOverlay COnScreenKeyboardFrame;
inline VOID SyncOnScreenKeyboardFrame(COnScreenKeyboardOverlay* frame, UINT8 fetch, const UINT32* pixels,
                                      UINTN size) {
    if (frame != nullptr)
        frame->SyncWithKeyboard(fetch, pixels, size);
}

// The overlay that exists now (the last one built and not yet destroyed), or null; and
// whether the user is pressing it (a press on the keyboard is not a click elsewhere for an
// edit box).
COnScreenKeyboardOverlay* GetOnScreenKeyboardOverlay();
BOOLEAN OnScreenKeyboardOverlayIsPressed();
