// The pointer of a setup session: the GUI reads the firmware mouse service through this
// adapter once per loop turn.
#pragma once

#include "toolkit/gui_state.h"

class CSetupPointerAdapter final : public CPointerAdapter {
public:
    TOOLKIT_HEAP_OBJECT
    // Takes the service's position and button state as the remembered ones (the first poll
    // reports only a change from them). A null service makes an adapter that never reports.
    CSetupPointerAdapter(FIRMWARE_MOUSE_PROTOCOL* mouse, UINT32 screenWidth, UINT32 screenHeight);

    // The pointer now: EFI_NOT_READY when neither position nor button state changed since
    // the last report, all ones (-1) without a mouse service. The button state code gives at
    // most one button: 6 left, 1 right, 4 middle, 7 wheel up, 10 wheel down, others none.
    EFI_STATUS ReadPointer(POINTER_STATE* out) override;
    EFI_STATUS Poll(POINTER_STATE* out) { return ReadPointer(out); }

    UINT32 mLastButtonState = kMouseButtonNone;
    INT32 mLastX = 0;
    INT32 mLastY = 0;
    UINT32 mScreenWidth = 0;
    UINT32 mScreenHeight = 0;
};
