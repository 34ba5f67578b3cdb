// The on-screen keyboard bridge: connects another driver's keyboard service
// (board/on_screen_keyboard.h) to the toolkit. The keyboard draws through a substitute
// graphics output whose Blt fills the picture of its window widget (the overlay of
// widgets/on_screen_keyboard_overlay.h), so it is composed with the rest of the scene; it
// reads the pointer through a copy of the mouse service whose two reading members report
// the pointer only inside its window; and the pointer adapter routes clicks over the window
// to the keyboard alone.
//
// Everything the service hands back (rectangles, sizes, positions) comes from another
// driver: it is clipped to the buffers it names before any pixel is copied.
#pragma once

#include "board/firmware_mouse.h"
#include "board/on_screen_keyboard.h"
#include "uefi/protocol/graphics_output.h"

class COnScreenKeyboardOverlay;
class CDrawNode;

// Connects once: locates the service, lends it the substitute output and the clipped
// pointer, starts it, and creates the window widget under the root component's node. The
// LocateProtocol status when there is no service; EFI_NOT_FOUND (and the service let go
// again) when the window cannot be made.
EFI_STATUS ConnectOnScreenKeyboard();
// Connects when not yet connected (its failure is returned and nothing is shown); kind 1
// selects the numeric keypad, 2 and 3 the full keyboard, any other kind keeps the layout;
// shows the keyboard and its window for the edit box that asked.
EFI_STATUS ShowOnScreenKeyboard(UINT32 kind);
// Hides a keyboard shown for an edit box (never one the user pinned) and resets the layout.
VOID HideOnScreenKeyboard();
// The user's switch: shows the keyboard when hidden (and pins it), hides it when shown.
EFI_STATUS ToggleOnScreenKeyboard();
// Called on every pointer poll with the pointer's screen position: TRUE when it lies
// strictly inside the shown keyboard's window and the window is not being dragged; the
// keyboard then has the pointer and the caller passes the position on without buttons.
BOOLEAN RoutePointerToOnScreenKeyboard(UINT32 x, UINT32 y);
// The session's end: the keyboard is hidden, let go of its output and pointer, shut down
// and forgotten; its window is hidden.
VOID DisconnectOnScreenKeyboard();
// Disconnects and forgets the window and the deferred redraw (the toolkit's reset).
VOID ResetOnScreenKeyboardBridge();

// The clipped mouse members lent to the keyboard and the substitute output's members.
EFI_STATUS EFIAPI OskClippedGetPosition(FIRMWARE_MOUSE_PROTOCOL* This, INT32* X, INT32* Y, INT32* Z);
EFI_STATUS EFIAPI OskClippedGetButtonEvent(FIRMWARE_MOUSE_PROTOCOL* This, UINT32* Event);
EFI_STATUS EFIAPI OskGopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
                                  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
EFI_STATUS EFIAPI OskGopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
EFI_STATUS EFIAPI OskGopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                            UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

// The bridge's state, one instance for the driver's lifetime.
extern ON_SCREEN_KEYBOARD_PROTOCOL* gOnScreenKeyboard;  // null until connected
extern EFI_GRAPHICS_OUTPUT_PROTOCOL gOskGraphicsOutput;
extern FIRMWARE_MOUSE_PROTOCOL gOskMouse;
extern COnScreenKeyboardOverlay* gOskFrame;  // the window widget; made once
extern CDrawNode* gOskFrameNode;
extern UINT8 gOskPinned;       // the user turned the keyboard on
extern UINT8 gOskShownForEdit;  // an edit box showed it

// What a partial picture starting from black asks of the screens: the graphical setup
// repaints the picture behind the keyboard (its main screen's first picture item). It runs
// from the main loop's deferred updates, never inside the keyboard's own Blt call. Null
// until the graphical setup sets it.
extern VOID (*gOskRedrawBehindKeyboard)();
