// The board's on-screen keyboard service: another driver's keyboard that draws its keys
// into a picture and reads the pointer through a mouse interface it is lent. Its members
// are 8-byte slots in a fixed order (slot 12 holds a byte); the graphical setup reaches them
// by place, so the order must never change. Positions and sizes are screen pixels, and
// every one of them comes from the other driver: callers check them before use.
#pragma once

#include "board/firmware_mouse.h"
#include "uefi/protocol/graphics_output.h"

#define ON_SCREEN_KEYBOARD_PROTOCOL_GUID \
    { 0x96fd60f3, 0x0bc8, 0x4a11, { 0x84, 0xf1, 0x2e, 0xb1, 0xcb, 0x5b, 0xa5, 0xa3 } }
// Also the key under which the keyboard's picture is cached.
inline constexpr EFI_GUID kOnScreenKeyboardProtocolGuid = ON_SCREEN_KEYBOARD_PROTOCOL_GUID;

// SetLayout codes.
enum OSK_LAYOUT : UINT8 {
    kOskLayoutReset = 0,
    kOskLayoutNumeric = 1,
    kOskLayoutText = 3,
};

struct ON_SCREEN_KEYBOARD_PROTOCOL;
typedef EFI_STATUS(EFIAPI* ON_SCREEN_KEYBOARD_CALL)(ON_SCREEN_KEYBOARD_PROTOCOL* This);

struct ON_SCREEN_KEYBOARD_PROTOCOL {
    // 0: starts the keyboard once its output and pointer are set.
    ON_SCREEN_KEYBOARD_CALL StartKeyboard;
    VOID* Slot1;
    VOID* Slot2;
    // 3 and 4: shows / hides the keyboard window (Visible follows).
    ON_SCREEN_KEYBOARD_CALL Show;
    ON_SCREEN_KEYBOARD_CALL Hide;
    VOID* Slot5;
    VOID* Slot6;
    // 7: chooses the keys (OSK_LAYOUT).
    EFI_STATUS(EFIAPI* SetLayout)(ON_SCREEN_KEYBOARD_PROTOCOL* This, UINT8 Layout);
    // 8: the window's size.
    EFI_STATUS(EFIAPI* GetSize)(ON_SCREEN_KEYBOARD_PROTOCOL* This, UINT32* Width, UINT32* Height);
    // 9: moves the window's origin (window 0; note the order: top first).
    EFI_STATUS(EFIAPI* SetPosition)(ON_SCREEN_KEYBOARD_PROTOCOL* This, UINTN Window, UINT32 Top, UINT32 Left);
    // 10: the window's origin (window 0; top first).
    EFI_STATUS(EFIAPI* GetPosition)(ON_SCREEN_KEYBOARD_PROTOCOL* This, UINTN Window, UINT32* Top, UINT32* Left);
    // 11: the pointer the keyboard reads; null withdraws it.
    EFI_STATUS(EFIAPI* SetPointer)(ON_SCREEN_KEYBOARD_PROTOCOL* This, FIRMWARE_MOUSE_PROTOCOL* Mouse);
    // 12: non-zero while the window is shown.
    UINT8 Visible;
    UINT8 Reserved12[7];
    // 13: releases the keyboard.
    ON_SCREEN_KEYBOARD_CALL Shutdown;
    // 14: the keyboard draws through the given output (null: none).
    EFI_STATUS(EFIAPI* SetGraphicsOutput)(ON_SCREEN_KEYBOARD_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_PROTOCOL* Output,
                                          BOOLEAN Enable);
    VOID* Slot15;
    // 16: copies the whole window picture, Width x Height 32-bit pixels of GetSize, into the
    // caller's buffer.
    EFI_STATUS(EFIAPI* GetImage)(ON_SCREEN_KEYBOARD_PROTOCOL* This, UINT32* Pixels);
};
static_assert(offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, Show) == 0x18 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, SetLayout) == 0x38 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, GetSize) == 0x40 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, GetPosition) == 0x50 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, Visible) == 0x60 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, SetGraphicsOutput) == 0x70 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, GetImage) == 0x80,
              "the keyboard's members are reached by place");
