// The on-screen keyboard bridge: connection, visibility, pointer routing, the clipped mouse
// and the substitute graphics output.
#include "toolkit/on_screen_keyboard.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/gui_state.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"

// Joins a located keyboard service to the toolkit in both directions: the service draws and reads
// the mouse through two substitute protocol structures kept here, and the GUI shows, hides and
// feeds it through the public functions. ConnectOnScreenKeyboard is the first step of showing and
// toggling; it sets up the service and its overlay, and what follows relies on both being present.
// Drawing arrives at OskGopBlt, is clipped to the window the service reports, and ends in
// SyncOnScreenKeyboardFrame. The pointer is checked against that same window, both when the GUI
// routes it and when the keyboard reads it. The globals are shared by all these paths, and the
// overlay pointer is checked against the live overlay before it is followed, because the scene can
// destroy the widget.
ON_SCREEN_KEYBOARD_PROTOCOL* gOnScreenKeyboard = nullptr;
// The addresses of this structure and of gOskMouse are handed to the service, which may call
// through them until ReleaseService takes them back, so both need static storage.
EFI_GRAPHICS_OUTPUT_PROTOCOL gOskGraphicsOutput = {};
FIRMWARE_MOUSE_PROTOCOL gOskMouse = {};
COnScreenKeyboardOverlay* gOskFrame = nullptr;
// Cached from gOskFrame->GetNode() and cleared together with gOskFrame; a node left behind after
// its frame has gone would dangle.
CDrawNode* gOskFrameNode = nullptr;
UINT8 gOskPinned = 0;
UINT8 gOskShownForEdit = 0;
VOID (*gOskRedrawBehindKeyboard)() = nullptr;

namespace {

// The real services the substitutes stand for.
FIRMWARE_MOUSE_PROTOCOL* RealMouse() {
    // Looked up on each call instead of being stored, so a pointer adapter that appears, changes
    // or goes away is noticed at the next read.
    GUI_STATE* state = GetGuiState();
    return state != nullptr && state->PointerAdapter != nullptr ? state->PointerAdapter->mMouseService : nullptr;
}

EFI_GRAPHICS_OUTPUT_PROTOCOL* RealOutput() {
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    return surface != nullptr ? surface->GraphicsOutput : nullptr;
}

// The keyboard's window in screen pixels, as the service gives it; FALSE when it cannot say.
struct OSK_WINDOW {
    UINT32 Top;
    UINT32 Left;
    UINT32 Width;
    UINT32 Height;
};

// Clears the result first, then asks for position and size. A side above kMostOnScreenKeyboardSide
// counts as failure, which bounds the width times height products that size buffers later. A
// window of zero width or height still passes, so a caller that allocates has to test for it.
BOOLEAN ReadWindow(OSK_WINDOW* window) {
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    *window = {};
    if (keyboard == nullptr || keyboard->GetPosition == nullptr || keyboard->GetSize == nullptr)
        return FALSE;
    if (EFI_ERROR(keyboard->GetPosition(keyboard, 0, &window->Top, &window->Left)) ||
        EFI_ERROR(keyboard->GetSize(keyboard, &window->Width, &window->Height)))
        return FALSE;
    return window->Width <= kMostOnScreenKeyboardSide && window->Height <= kMostOnScreenKeyboardSide;
}

// Strictly inside on all four sides: a point on the left or top edge is outside.
BOOLEAN InsideWindow(const OSK_WINDOW& window, UINT64 x, UINT64 y) {
    // The sums are made in 64 bits so that a large Left plus Width cannot wrap. With Left 100 and
    // Width 50, x from 101 to 149 is inside, while 100 and 150 are outside.
    return window.Left < x && x < static_cast<UINT64>(window.Left) + window.Width && window.Top < y &&
           y < static_cast<UINT64>(window.Top) + window.Height;
}

// The window goes with its scene: one that is no longer the live overlay is forgotten.
VOID ForgetGoneFrame() {
    // Only the pointer values are compared; the remembered frame is not followed, since it may
    // already be destroyed. Call this before any use of gOskFrame.
    if (gOskFrame != nullptr && GetOnScreenKeyboardOverlay() != gOskFrame) {
        gOskFrame = nullptr;
        gOskFrameNode = nullptr;
    }
}

// True while the user drags the overlay. The pointer is then withheld from the keyboard even over
// its window, so that moving the window does not press keys.
BOOLEAN FrameMoving() {
    ForgetGoneFrame();
    return gOskFrame != nullptr && gOskFrame->mDragging != 0;
}

CDrawNode* FramePictureNode() {
    ForgetGoneFrame();
    return gOskFrame != nullptr ? gOskFrame->GetContentNode() : nullptr;
}

// The redraw behind the keyboard runs from the deferred updates of the main loop.
class COskRedrawBehind final : public CDeferredUpdate {
public:
    // The callback is tested when the update runs, not when it is requested, because
    // ResetOnScreenKeyboardBridge or a setup that never registered one can leave it null.
    VOID Update() override {
        if (gOskRedrawBehindKeyboard != nullptr)
            gOskRedrawBehindKeyboard();
    }
};
// Made by the first RequestRedrawBehind and deleted by the reset, after which the next request
// makes a new one.
COskRedrawBehind* gRedrawBehind = nullptr;

VOID RequestRedrawBehind() {
    if (gRedrawBehind == nullptr)
        gRedrawBehind = new COskRedrawBehind();
    if (gRedrawBehind != nullptr)
        gRedrawBehind->Request();
}

// Lets the service go: as after a failed connection and at the session's end.
VOID ReleaseService() {
    // Must come first: the write to gOskFrame->mKeyboard below would otherwise reach a widget that
    // its scene has already destroyed.
    ForgetGoneFrame();
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    // Cleared before the service is called. If Hide or Shutdown draws through the substitute
    // output, ReadWindow then fails and no pixels are copied.
    gOnScreenKeyboard = nullptr;
    if (gOskFrame != nullptr)
        gOskFrame->mKeyboard = nullptr;
    if (keyboard == nullptr)
        return;
    if (keyboard->Hide != nullptr)
        (void)keyboard->Hide(keyboard);
    if (keyboard->SetPointer != nullptr)
        (void)keyboard->SetPointer(keyboard, nullptr);
    // Hide and the withdrawal of the pointer come before Shutdown, and the substitute output is
    // taken back last, so the service still has an output to call while it shuts down.
    if (keyboard->Shutdown != nullptr)
        (void)keyboard->Shutdown(keyboard);
    if (keyboard->SetGraphicsOutput != nullptr)
        (void)keyboard->SetGraphicsOutput(keyboard, nullptr, FALSE);
}

// Shared by the toggle and the edit box path. It neither raises the node nor touches the pinned
// and edit flags; each caller does that afterwards according to who asked.
VOID ShowWindow() {
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    if (gOskFrame == nullptr || gOskFrameNode == nullptr || keyboard == nullptr)
        return;
    if (keyboard->Show != nullptr)
        (void)keyboard->Show(keyboard);
    gOskFrameNode->SetVisible(1);
    SyncOnScreenKeyboardFrame(gOskFrame, 1, nullptr, 0);
}

// Relies on the service's own Visible field, not on a copy kept here, so a keyboard that hides
// itself is seen as hidden at once.
BOOLEAN KeyboardVisible() { return gOnScreenKeyboard != nullptr && gOnScreenKeyboard->Visible != 0; }

}  // namespace

// Service and window are set up separately, and whichever is already there is kept, so repeated
// calls are cheap. On EFI_SUCCESS the service, gOskFrame and gOskFrameNode are all non-null;
// ToggleOnScreenKeyboard and ShowOnScreenKeyboard depend on that and use them without testing.
EFI_STATUS ConnectOnScreenKeyboard() {
    // A window torn down with its scene is made again.
    ForgetGoneFrame();
    if (gOnScreenKeyboard == nullptr) {
        ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = nullptr;
        EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID*>(&kOnScreenKeyboardProtocolGuid), nullptr,
                                                reinterpret_cast<VOID**>(&keyboard));
        // Nothing has been changed at this point, so a later call simply tries to locate the
        // service again.
        if (EFI_ERROR(status))
            return status;
        if (keyboard == nullptr)
            return EFI_NOT_FOUND;
        EFI_GRAPHICS_OUTPUT_PROTOCOL* output = RealOutput();
        FIRMWARE_MOUSE_PROTOCOL* mouse = RealMouse();
        gOskGraphicsOutput.QueryMode = OskGopQueryMode;
        gOskGraphicsOutput.SetMode = OskGopSetMode;
        gOskGraphicsOutput.Blt = OskGopBlt;
        // Shares the real output's mode structure, so the keyboard sees the true resolution,
        // including after a mode change made through OskGopSetMode.
        gOskGraphicsOutput.Mode = output != nullptr ? output->Mode : nullptr;
        // The whole structure is copied so that the members not replaced below keep the real
        // mouse's values.
        if (mouse != nullptr)
            gOskMouse = *mouse;
        else
            ZeroBytes(&gOskMouse, sizeof(gOskMouse));
        gOskMouse.GetPosition = OskClippedGetPosition;
        gOskMouse.GetButtonEvent = OskClippedGetButtonEvent;
        // Published before the service is given anything, because SetPointer, SetGraphicsOutput
        // and StartKeyboard may call straight back into the substitutes, which look at this
        // global.
        gOnScreenKeyboard = keyboard;
        if (keyboard->SetPointer != nullptr)
            (void)keyboard->SetPointer(keyboard, &gOskMouse);
        if (keyboard->SetGraphicsOutput != nullptr)
            (void)keyboard->SetGraphicsOutput(keyboard, &gOskGraphicsOutput, TRUE);
        // On a first connection the overlay does not exist yet, so anything drawn from inside this
        // call gets EFI_NOT_FOUND from OskGopBlt.
        if (keyboard->StartKeyboard != nullptr)
            (void)keyboard->StartKeyboard(keyboard);
    }
    // The usual exit when all is connected, and also the path after a disconnect that left the
    // overlay alive: the widget is given the service again and its visibility stays as it was.
    if (gOskFrame != nullptr && gOskFrameNode != nullptr) {
        gOskFrame->mKeyboard = gOnScreenKeyboard;
        return EFI_SUCCESS;
    }
    CRootComponent* root = GetRootComponent();
    CDrawNode* parent = root != nullptr ? root->GetNode() : nullptr;
    if (gOskFrame == nullptr && parent != nullptr) {
        auto* frame = new COnScreenKeyboardOverlay(parent);
        if (frame != nullptr) {
            if (frame->GetNode() == nullptr) {
                // Half built: nothing of it stays.
                frame->Release();
                frame->Release();
            } else {
                // Drops the creator's reference, which leaves gOskFrame as a pointer that owns
                // nothing. That is why ForgetGoneFrame has to check it against the live overlay.
                frame->Release();  // the node holds it
                gOskFrame = frame;
            }
        }
    }
    // Done after the overlay is created, since a newly added node could otherwise be drawn over
    // the cursor.
    if (root != nullptr && root->mCursor != nullptr && root->mCursor->GetNode() != nullptr)
        root->mCursor->GetNode()->BringToFront();
    gOskFrameNode = gOskFrame != nullptr ? gOskFrame->GetNode() : nullptr;
    if (gOskFrame != nullptr && gOskFrameNode != nullptr) {
        gOskFrame->mKeyboard = gOnScreenKeyboard;
        // A new window starts hidden; ShowWindow or the keyboard's first drawing makes it visible.
        gOskFrameNode->SetVisible(0);
        return EFI_SUCCESS;
    }
    // Without a window the keyboard would run with nowhere to draw, so it is released and a later
    // call starts again from LocateProtocol.
    ReleaseService();
    gOskFrame = nullptr;
    gOskFrameNode = nullptr;
    return EFI_NOT_FOUND;
}

// The direction comes from the service's Visible field, not from gOskPinned, so a keyboard opened
// by an edit box is closed by the first toggle, and the next one opens it pinned.
EFI_STATUS ToggleOnScreenKeyboard() {
    EFI_STATUS status = ConnectOnScreenKeyboard();
    if (EFI_ERROR(status))
        return status;
    if (KeyboardVisible()) {
        if (gOnScreenKeyboard->Hide != nullptr)
            (void)gOnScreenKeyboard->Hide(gOnScreenKeyboard);
        gOskFrameNode->SendToBack();
        gOskFrameNode->SetVisible(0);
        gOskPinned = 0;
    } else {
        ShowWindow();
        gOskFrameNode->BringToFront();
        gOskPinned = 1;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ShowOnScreenKeyboard(UINT32 kind) {
    EFI_STATUS status = ConnectOnScreenKeyboard();
    if (EFI_ERROR(status))
        return status;
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    // Only the low byte of kind selects the layout: 1 is numeric, 2 and 3 are text, and any other
    // value leaves the current layout alone.
    const UINT8 code = static_cast<UINT8>(kind);
    if (keyboard->SetLayout != nullptr) {
        if (code == 1)
            (void)keyboard->SetLayout(keyboard, kOskLayoutNumeric);
        else if (code == 2 || code == 3)
            (void)keyboard->SetLayout(keyboard, kOskLayoutText);
    }
    if (gOskPinned) {
        // The user's keyboard: an edit box does not hide it.
        gOskFrameNode->BringToFront();
        // Cleared so that the HideOnScreenKeyboard call made when the edit box is left does not
        // close the keyboard the user opened.
        gOskShownForEdit = 0;
        return EFI_SUCCESS;
    }
    // A keyboard that is already visible is neither shown again nor raised, so moving from one
    // edit box to another changes only the layout and the flag.
    if (!KeyboardVisible()) {
        ShowWindow();
        gOskFrameNode->BringToFront();
    }
    gOskShownForEdit = 1;
    return EFI_SUCCESS;
}

VOID HideOnScreenKeyboard() {
    ForgetGoneFrame();
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    if (gOskShownForEdit) {
        gOskShownForEdit = 0;
        if (keyboard != nullptr && keyboard->Hide != nullptr)
            (void)keyboard->Hide(keyboard);
        if (gOskFrameNode != nullptr) {
            gOskFrameNode->SendToBack();
            gOskFrameNode->SetVisible(0);
        }
    }
    // Runs even when nothing was hidden, so a pinned keyboard also loses the layout that an edit
    // box had selected.
    if (keyboard != nullptr && keyboard->SetLayout != nullptr)
        (void)keyboard->SetLayout(keyboard, kOskLayoutReset);
}

BOOLEAN RoutePointerToOnScreenKeyboard(UINT32 x, UINT32 y) {
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = gOnScreenKeyboard;
    if (keyboard == nullptr)
        return FALSE;
    OSK_WINDOW window;
    // The drag test matters as much as the position: while the overlay is being moved the answer
    // is FALSE and the GUI keeps the pointer with its buttons.
    if (keyboard->Visible && ReadWindow(&window) && InsideWindow(window, x, y) && !FrameMoving()) {
        if (keyboard->SetPointer != nullptr)
            (void)keyboard->SetPointer(keyboard, &gOskMouse);
        return TRUE;
    }
    // Outside the window the mouse is withdrawn from the service, and it is lent again on the
    // first poll that finds the pointer inside.
    if (keyboard->SetPointer != nullptr)
        (void)keyboard->SetPointer(keyboard, nullptr);
    return FALSE;
}

VOID DisconnectOnScreenKeyboard() {
    ReleaseService();
    ForgetGoneFrame();
    gOskPinned = 0;
    gOskShownForEdit = 0;
    // The overlay is only hidden and stays remembered, so a later ConnectOnScreenKeyboard can
    // reuse it if its scene is still alive.
    if (gOskFrameNode != nullptr)
        gOskFrameNode->SetVisible(0);
}

// Disconnects first, because that step still needs the frame and node pointers to detach and hide
// the widget. The widget itself is not released here, since its node holds it.
VOID ResetOnScreenKeyboardBridge() {
    DisconnectOnScreenKeyboard();
    gOskFrame = nullptr;
    gOskFrameNode = nullptr;
    delete gRedrawBehind;
    gRedrawBehind = nullptr;
    gOskRedrawBehindKeyboard = nullptr;
}

// ---- The clipped mouse ----

EFI_STATUS EFIAPI OskClippedGetPosition(FIRMWARE_MOUSE_PROTOCOL* This, INT32* X, INT32* Y, INT32* Z) {
    (void)This;
    if (gOnScreenKeyboard == nullptr)
        return EFI_SUCCESS;
    if (!gOnScreenKeyboard->Visible)
        return EFI_UNSUPPORTED;
    if (X == nullptr || Y == nullptr || Z == nullptr)
        return EFI_INVALID_PARAMETER;
    FIRMWARE_MOUSE_PROTOCOL* mouse = RealMouse();
    OSK_WINDOW window;
    INT32 x = 0, y = 0, z = 0;
    if (mouse == nullptr || mouse->GetPosition == nullptr)
        return EFI_NOT_READY;
    // A failed read of the real pointer is the keyboard's to know.
    EFI_STATUS status = mouse->GetPosition(mouse, &x, &y, &z);
    if (EFI_ERROR(status))
        return status;
    // Negative coordinates are refused before the casts, as -1 would become 4294967295 as a
    // UINT32.
    if (ReadWindow(&window) && x >= 0 && y >= 0 && InsideWindow(window, static_cast<UINT32>(x), static_cast<UINT32>(y)) &&
        !FrameMoving()) {
        *X = x;
        *Y = y;
        *Z = z;
        return EFI_SUCCESS;
    }
    *X = *Y = *Z = 0;
    // Outside the window or during a drag the keyboard is told there is no news, with zeroed
    // coordinates, so it never learns where the pointer is in the rest of the GUI.
    return EFI_NOT_READY;
}

EFI_STATUS EFIAPI OskClippedGetButtonEvent(FIRMWARE_MOUSE_PROTOCOL* This, UINT32* Event) {
    (void)This;
    if (gOnScreenKeyboard == nullptr)
        return EFI_SUCCESS;
    if (!gOnScreenKeyboard->Visible)
        return EFI_UNSUPPORTED;
    if (Event == nullptr)
        return EFI_INVALID_PARAMETER;
    FIRMWARE_MOUSE_PROTOCOL* mouse = RealMouse();
    // GetPosition is required as well as GetButtonEvent, because the position decides whether the
    // keyboard may see the button at all.
    if (mouse == nullptr || mouse->GetPosition == nullptr || mouse->GetButtonEvent == nullptr) {
        *Event = kMouseButtonNone;
        return EFI_NOT_READY;
    }
    INT32 x = 0, y = 0, z = 0;
    OSK_WINDOW window;
    // The position is read before the button. When it lies outside the window, the real
    // GetButtonEvent is not called on the keyboard's behalf.
    EFI_STATUS status = mouse->GetPosition(mouse, &x, &y, &z);
    if (EFI_ERROR(status)) {
        *Event = kMouseButtonNone;
        return status;
    }
    if (ReadWindow(&window) && x >= 0 && y >= 0 && InsideWindow(window, static_cast<UINT32>(x), static_cast<UINT32>(y)) &&
        !FrameMoving()) {
        // Inside, the keyboard always gets an answer: a read that fails leaves "no button",
        // never a value the mouse did not write, so it cannot type a key. The GUI's own
        // pointer reads the real mouse, which reports its failures there.
        *Event = kMouseButtonNone;
        (void)mouse->GetButtonEvent(mouse, Event);
        return EFI_SUCCESS;
    }
    *Event = kMouseButtonNone;
    return EFI_NOT_READY;
}

// ---- The substitute output ----

EFI_STATUS EFIAPI OskGopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
                                  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
    (void)This;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* output = RealOutput();
    if (output == nullptr || output->QueryMode == nullptr)
        return EFI_UNSUPPORTED;
    // The real output is passed as This, because a UEFI driver commonly finds its private data
    // from that pointer and the substitute structure has none behind it.
    return output->QueryMode(output, ModeNumber, SizeOfInfo, Info);
}

EFI_STATUS EFIAPI OskGopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber) {
    (void)This;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* output = RealOutput();
    if (output == nullptr || output->SetMode == nullptr)
        return EFI_UNSUPPORTED;
    return output->SetMode(output, ModeNumber);
}

namespace {

// A rectangle of w x h pixels at (x, y) of a w0 x h0 picture, cut to the picture; FALSE when
// nothing of it lies inside. Coordinates of another driver: 64-bit and unsigned.
BOOLEAN ClipRectangle(UINT64 pictureWidth, UINT64 pictureHeight, INT64* x, INT64* y, UINT64* w, UINT64* h, UINT64* skipX,
                      UINT64* skipY) {
    *skipX = *skipY = 0;
    // Cuts what sticks out on the left. With x = -10 and w = 30, skipX becomes 10, w becomes 20
    // and x becomes 0, so the caller starts 10 pixels into each source row. The test against w
    // comes before the subtraction because the unsigned width would otherwise wrap.
    if (*x < 0) {
        *skipX = static_cast<UINT64>(-*x);
        if (*skipX >= *w)
            return FALSE;
        *w -= *skipX;
        *x = 0;
    }
    if (*y < 0) {
        *skipY = static_cast<UINT64>(-*y);
        if (*skipY >= *h)
            return FALSE;
        *h -= *skipY;
        *y = 0;
    }
    // Has to precede the width and height cuts: it guarantees that the subtractions below cannot
    // go under zero.
    if (static_cast<UINT64>(*x) >= pictureWidth || static_cast<UINT64>(*y) >= pictureHeight)
        return FALSE;
    // Compares with the room left instead of computing x + w, which could overflow. In a picture
    // 100 wide, x = 90 and w = 30 give w = 10.
    if (*w > pictureWidth - static_cast<UINT64>(*x))
        *w = pictureWidth - static_cast<UINT64>(*x);
    if (*h > pictureHeight - static_cast<UINT64>(*y))
        *h = pictureHeight - static_cast<UINT64>(*y);
    return *w != 0 && *h != 0;
}

// The keyboard draws a rectangle of its window: the caller's pixels (rows `stride` pixels
// apart) at screen position (x, y), into the window's picture.
VOID OskBltToFrame(const UINT32* buffer, UINT64 stride, UINT64 x, UINT64 y, UINT64 w, UINT64 h) {
    // The window is read anew for each drawing call, so a keyboard that has moved or resized
    // itself is drawn by its current rectangle.
    OSK_WINDOW window;
    if (!ReadWindow(&window) || window.Width == 0 || window.Height == 0 || buffer == nullptr)
        return;
    const UINT64 pictureBytes = static_cast<UINT64>(window.Width) * window.Height * sizeof(UINT32);
    // A drawing that covers exactly the whole window with tightly packed rows already is the
    // complete picture, so it is passed on without a scratch buffer.
    if (x == window.Left && y == window.Top && w == window.Width && h == window.Height && stride == w) {
        SyncOnScreenKeyboardFrame(gOskFrame, 0, buffer, static_cast<UINTN>(pictureBytes));
        return;
    }
    CDrawNode* picture = FramePictureNode();
    if (picture == nullptr)
        return;
    SkBitmap* bitmap = picture->GetImage();
    // A partial drawing is turned into a full picture: the old pixels are copied into this buffer,
    // the new rectangle is laid over them, and the whole is synced.
    auto* pixels = static_cast<UINT32*>(AllocateZeroedBuffer(static_cast<UINTN>(pictureBytes)));
    if (pixels == nullptr)
        return;  // out of pool: this drawing step is dropped
    // The old picture is reused only when its size matches the window. After a resize its rows
    // would land in the wrong places, so the zeroed buffer is kept instead.
    if (bitmap != nullptr && bitmap->getPixels() != nullptr && static_cast<UINT64>(bitmap->width()) == window.Width &&
        static_cast<UINT64>(bitmap->height()) == window.Height && static_cast<UINT64>(bitmap->rowBytes()) >= static_cast<UINT64>(window.Width) * sizeof(UINT32)) {
        for (UINT32 row = 0; row < window.Height; row++)
            MoveBytes(pixels + static_cast<UINT64>(row) * window.Width,
                    static_cast<const UINT8*>(bitmap->getPixels()) + static_cast<UINT64>(row) * bitmap->rowBytes(),
                    window.Width * sizeof(UINT32));
    } else {
        // The rest of the picture starts from black: what lies behind it is drawn again.
        RequestRedrawBehind();
    }
    // Signed, since the keyboard may draw to the left of or above its window: with window.Left 200
    // and x 190, left is -10 and the first 10 pixels of each row are skipped.
    INT64 left = static_cast<INT64>(x) - window.Left;
    INT64 top = static_cast<INT64>(y) - window.Top;
    UINT64 skipX = 0, skipY = 0;
    if (ClipRectangle(window.Width, window.Height, &left, &top, &w, &h, &skipX, &skipY)) {
        for (UINT64 row = 0; row < h; row++)
            MoveBytes(pixels + (static_cast<UINT64>(top) + row) * window.Width + static_cast<UINT64>(left),
                    buffer + (skipY + row) * stride + skipX, static_cast<UINTN>(w * sizeof(UINT32)));
    }
    SyncOnScreenKeyboardFrame(gOskFrame, 0, pixels, static_cast<UINTN>(pictureBytes));
    FreeBuffer(pixels);
}

// The keyboard reads back a rectangle of its window's picture at screen position (x, y)
// into its buffer (rows `stride` pixels apart).
VOID OskBltFromFrame(UINT32* buffer, UINT64 stride, UINT64 x, UINT64 y, UINT64 w, UINT64 h) {
    CDrawNode* picture = FramePictureNode();
    SkBitmap* bitmap = picture != nullptr ? picture->GetImage() : nullptr;
    OSK_WINDOW window;
    if (bitmap == nullptr || bitmap->getPixels() == nullptr || buffer == nullptr || !ReadWindow(&window))
        return;
    INT64 left = static_cast<INT64>(x) - window.Left;
    INT64 top = static_cast<INT64>(y) - window.Top;
    UINT64 skipX = 0, skipY = 0;
    // Clipped to the bitmap's own size instead of the reported window's, because the bitmap is
    // what gets read and the two can differ after a resize.
    if (!ClipRectangle(static_cast<UINT64>(bitmap->width()), static_cast<UINT64>(bitmap->height()), &left, &top, &w, &h,
                       &skipX, &skipY))
        return;
    for (UINT64 row = 0; row < h; row++)
        MoveBytes(buffer + (skipY + row) * stride + skipX,
                static_cast<const UINT8*>(bitmap->getPixels()) + (static_cast<UINT64>(top) + row) * bitmap->rowBytes() +
                    static_cast<UINT64>(left) * sizeof(UINT32),
                static_cast<UINTN>(w * sizeof(UINT32)));
}

}  // namespace

EFI_STATUS EFIAPI OskGopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                            UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
    (void)This;
    if (FramePictureNode() == nullptr || gOskFrameNode == nullptr)
        return EFI_NOT_FOUND;
    // Bounding both sides keeps the rectangle arithmetic in the copy helpers far from overflow.
    if (Width == 0 || Height == 0 || Width > kMostOnScreenKeyboardSide || Height > kMostOnScreenKeyboardSide)
        return EFI_INVALID_PARAMETER;
    // The buffer's rows are Delta bytes apart (0: Width pixels); a sub-rectangle starts at
    // the buffer-side origin.
    if (Delta % sizeof(UINT32) != 0)
        return EFI_INVALID_PARAMETER;
    // Converts bytes to pixels: a Delta of 3200 gives a stride of 800, and a Delta of 0 with Width
    // 100 gives 100.
    const UINT64 stride = Delta != 0 ? Delta / sizeof(UINT32) : Width;
    switch (Operation) {
    case EfiBltVideoToBltBuffer: {
        if (BltBuffer == nullptr || stride < Width)
            return EFI_INVALID_PARAMETER;
        // With Delta 0 the buffer is exactly the rectangle, so there is no larger picture in which
        // an offset could have a meaning.
        if (Delta == 0 && (DestinationX != 0 || DestinationY != 0))
            return EFI_INVALID_PARAMETER;
        // Moves to the rectangle's first pixel in the caller's buffer: with a stride of 800,
        // DestinationY 2 and DestinationX 5 start at pixel 1605.
        UINT32* out = reinterpret_cast<UINT32*>(BltBuffer) + static_cast<UINT64>(DestinationY) * stride + DestinationX;
        OskBltFromFrame(out, stride, SourceX, SourceY, Width, Height);
        break;
    }
    case EfiBltBufferToVideo:
        // A null buffer is taken as a request to hide the window and succeeds, unlike in the read
        // direction, where it is an invalid parameter.
        if (BltBuffer == nullptr) {
            gOskFrameNode->SetVisible(0);
            break;
        }
        if (stride < Width || (Delta == 0 && (SourceX != 0 || SourceY != 0)))
            return EFI_INVALID_PARAMETER;
        // Drawing makes a hidden overlay visible again, so the keyboard can bring its window back
        // without ShowWindow.
        if (!gOskFrameNode->GetVisible())
            gOskFrameNode->SetVisible(1);
        OskBltToFrame(reinterpret_cast<const UINT32*>(BltBuffer) + static_cast<UINT64>(SourceY) * stride + SourceX,
                      stride, DestinationX, DestinationY, Width, Height);
        break;
    default:
        break;  // fills and screen-to-screen copies do not reach the window
    }
    return EFI_SUCCESS;
}
