/*
 * Turns the firmware mouse service into pointer reports for the GUI. The constructor takes a first
 * position and button state, and ReadPointer compares each fresh reading with the remembered one,
 * so a resting mouse outside the on-screen keyboard gives EFI_NOT_READY. Whatever is reported
 * becomes the state the next call compares with.
 */
#include "gsetup/pointer_adapter.h"

#include "toolkit/on_screen_keyboard.h"

CSetupPointerAdapter::CSetupPointerAdapter(FIRMWARE_MOUSE_PROTOCOL* mouse, UINT32 screenWidth, UINT32 screenHeight) {
    mMouseService = mouse;
    if (!mouse)
        return;
    mScreenWidth = screenWidth;
    mScreenHeight = screenHeight;
    if (mouse->Update)
        (void)mouse->Update(mouse);
    INT32 z = 0;
    if (mouse->GetPosition)
        (void)mouse->GetPosition(mouse, &mLastX, &mLastY, &z);
    if (mouse->GetButtonEvent)
        (void)mouse->GetButtonEvent(mouse, &mLastButtonState);
}

EFI_STATUS CSetupPointerAdapter::ReadPointer(POINTER_STATE* out) {
    FIRMWARE_MOUSE_PROTOCOL* mouse = mMouseService;
    if (!mouse || !out)
        return EFI_STATUS(-1);
    if (mouse->Update)
        (void)mouse->Update(mouse);
    INT32 x = mLastX, y = mLastY, z = 0;
    // A failed GetPosition counts as no movement: both coordinates go back to the remembered ones,
    // whatever the call left in them.
    if (!mouse->GetPosition || IsError(mouse->GetPosition(mouse, &x, &y, &z))) {
        x = mLastX;
        y = mLastY;
    }
    POINTER_STATE state = {};
    state.X = x;
    state.Y = y;
    // Over the on-screen keyboard's window the buttons are the keyboard's (it reads them
    // through the pointer the routing lends it): the GUI sees the position alone, and a
    // press there never reaches the page below.
    if (x >= 0 && y >= 0 && RoutePointerToOnScreenKeyboard(static_cast<UINT32>(x), static_cast<UINT32>(y))) {
        mLastX = x;
        mLastY = y;
        mLastButtonState = kMouseButtonNone;
        *out = state;
        return EFI_SUCCESS;
    }
    UINT32 buttons = kMouseButtonNone;
    if (!mouse->GetButtonEvent || IsError(mouse->GetButtonEvent(mouse, &buttons)))
        buttons = kMouseButtonNone;
    // A left press at (100, 50) gives one report with Left set, holding it still gives none, and
    // the release gives another with no flag set.
    if (x == mLastX && y == mLastY && buttons == mLastButtonState)
        return EFI_NOT_READY;
    mLastX = x;
    mLastY = y;
    mLastButtonState = buttons;
    state.Left = buttons == kMouseButtonLeft;
    state.Right = buttons == kMouseButtonRight;
    state.Middle = buttons == kMouseButtonMiddle;
    state.WheelUp = buttons == kMouseWheelUp;
    state.WheelDown = buttons == kMouseWheelDown;
    *out = state;
    return EFI_SUCCESS;
}
