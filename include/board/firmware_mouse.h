// The board's firmware mouse service: the pointer as the graphical setup reads it. Another
// driver's interface on a real board; on the demo board our own pointer driver publishes it.
// Its operations are numbered from 0 in the interface, one 8-byte slot each (slot 0 holds a
// byte); callers reach them by number, so the slot order must never change.
#pragma once

#include "uefi/base.h"

#define FIRMWARE_MOUSE_PROTOCOL_GUID \
    { 0xc7a7030c, 0xc3d8, 0x45ee, { 0xbe, 0xd9, 0x5d, 0x9e, 0x76, 0x76, 0x29, 0x53 } }
inline constexpr EFI_GUID kFirmwareMouseProtocolGuid = FIRMWARE_MOUSE_PROTOCOL_GUID;

// GetButtonEvent codes: one button (left before right before middle when several are
// down) or one wheel notch; every other value means no button.
enum FIRMWARE_MOUSE_BUTTON_EVENT : UINT32 {
    kMouseButtonNone = 0,
    kMouseButtonRight = 1,
    kMouseButtonMiddle = 4,
    kMouseButtonLeft = 6,
    kMouseWheelUp = 7,
    kMouseWheelDown = 10,
};

struct FIRMWARE_MOUSE_PROTOCOL;
typedef EFI_STATUS(EFIAPI* FIRMWARE_MOUSE_CALL)(FIRMWARE_MOUSE_PROTOCOL* This);

struct FIRMWARE_MOUSE_PROTOCOL {
    UINT8 Revision;  // slot 0
    UINT8 Reserved0[7];
    // 1: keeps the device running (restarts a transfer that failed).
    FIRMWARE_MOUSE_CALL Update;
    // 2: the rectangle positions are scaled to: [MinX, MaxX) x [MinY, MaxY), screen pixels.
    EFI_STATUS(EFIAPI* SetRange)(FIRMWARE_MOUSE_PROTOCOL* This, INT32 MinX, INT32 MinY, INT32 MaxX, INT32 MaxY);
    // 3 and 4: input is taken again / ignored (buttons read as up while suspended).
    FIRMWARE_MOUSE_CALL Resume;
    FIRMWARE_MOUSE_CALL Suspend;
    VOID* Slot5;
    // 6: the pointer in the range; Z is always 0.
    EFI_STATUS(EFIAPI* GetPosition)(FIRMWARE_MOUSE_PROTOCOL* This, INT32* X, INT32* Y, INT32* Z);
    VOID* Slot7;
    // 8: sets the mode and takes the device again after Stop.
    EFI_STATUS(EFIAPI* SetMode)(FIRMWARE_MOUSE_PROTOCOL* This, UINT32 Mode);
    // 9: a FIRMWARE_MOUSE_BUTTON_EVENT code. A press is reported at least once even when
    // the button was released again before the call; each wheel notch is reported once.
    EFI_STATUS(EFIAPI* GetButtonEvent)(FIRMWARE_MOUSE_PROTOCOL* This, UINT32* Event);
    VOID* Slot10;
    VOID* Slot11;
    // 12: releases the device (its transfers stop) until SetMode or Resume.
    FIRMWARE_MOUSE_CALL Stop;
    VOID* Slot13;
    VOID* Slot14;
    VOID* Slot15;
    // 16: the cursor style or display state (0 hidden); kept, the GUI draws its own cursor.
    EFI_STATUS(EFIAPI* SetCursorStyle)(FIRMWARE_MOUSE_PROTOCOL* This, UINT32 Style);
    VOID* Slot17;
    VOID* Slot18;
    // 19: whether a button is down now.
    BOOLEAN(EFIAPI* IsButtonHeld)(FIRMWARE_MOUSE_PROTOCOL* This);
    // 20: called once per turn of the GUI main loop; its result is ignored.
    FIRMWARE_MOUSE_CALL Poll;
};
static_assert(sizeof(FIRMWARE_MOUSE_PROTOCOL) == 21 * 8);
static_assert(offsetof(FIRMWARE_MOUSE_PROTOCOL, Update) == 1 * 8 && offsetof(FIRMWARE_MOUSE_PROTOCOL, SetRange) == 2 * 8 &&
              offsetof(FIRMWARE_MOUSE_PROTOCOL, Resume) == 3 * 8 && offsetof(FIRMWARE_MOUSE_PROTOCOL, Suspend) == 4 * 8 &&
              offsetof(FIRMWARE_MOUSE_PROTOCOL, GetPosition) == 0x30 && offsetof(FIRMWARE_MOUSE_PROTOCOL, SetMode) == 0x40 &&
              offsetof(FIRMWARE_MOUSE_PROTOCOL, GetButtonEvent) == 0x48 && offsetof(FIRMWARE_MOUSE_PROTOCOL, Stop) == 12 * 8 &&
              offsetof(FIRMWARE_MOUSE_PROTOCOL, SetCursorStyle) == 16 * 8 &&
              offsetof(FIRMWARE_MOUSE_PROTOCOL, IsButtonHeld) == 19 * 8 && offsetof(FIRMWARE_MOUSE_PROTOCOL, Poll) == 160);
