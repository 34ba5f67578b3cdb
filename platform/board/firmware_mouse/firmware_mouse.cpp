/*
 * Drives USB tablets through a driver binding and presents them to callers as one mouse. The
 * binding creates a tablet for each matching controller; the tablet's reports arrive in a handler
 * that stores position, buttons and wheel in the single shared state, and the service's members
 * read that state on request. Scaling happens at the read, so a new range applies at once to the
 * last report. Code that reads or changes what the handler writes raises the TPL first. The state
 * must exist before a controller is connected and must outlive every tablet.
 */
#include "platform/board/firmware_mouse/firmware_mouse.h"

#include "platform/board/firmware_mouse/usb_tablet.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/driver_binding.h"

namespace {


constexpr UINTN kMaxTablets = 4;
constexpr UINT32 kDriverVersion = 0x10;
// Wheel notches kept for the reader; a wheel spun while nobody reads is not replayed forever.
constexpr INT32 kMaxPendingNotches = 16;
// The range before a caller sets one: the setup's design resolution.
constexpr INT32 kDefaultWidth = 1024;
constexpr INT32 kDefaultHeight = 768;

struct Axis {
    INT32 value;  // last report, device units
    // The limits are stored with the value because tablets can differ in range; each report
    // replaces all three together.
    INT32 logicalMinimum;  // of the tablet that reported it
    INT32 logicalMaximum;
    INT32 minimum;  // the caller's range, [minimum, maximum)
    INT32 maximum;
};

struct FirmwareMouse {
    FIRMWARE_MOUSE_PROTOCOL protocol;
    EFI_DRIVER_BINDING_PROTOCOL binding;
    EFI_HANDLE imageHandle;
    EFI_HANDLE serviceHandle;
    USB_TABLET* tablets[kMaxTablets];
    // Written by the tablets' report handler at TPL_NOTIFY; read with the TPL raised.
    Axis x;
    Axis y;
    bool havePosition;
    UINT8 buttons;  // down in the last report
    UINT8 pressedSinceRead;  // every button seen down since the last GetButtonEvent
    INT32 pendingNotches;  // positive: up
    UINT32 lastEvent;
    UINT32 mode;
    UINT32 cursorStyle;
    // While suspended, the tablets keep running but their reports are dropped; while stopped, the
    // tablets are stopped as well. Resume ends both states, setting the mode ends only the stop.
    bool suspended;
    bool stopped;
};

FirmwareMouse* gFirmwareMouse;

// Keeps the report handler out for the length of a scope, so a reader never sees half of a report.
// The caller must not already be above TPL_NOTIFY, since RaiseTPL cannot lower the level.
class TplGuard {
public:
    TplGuard() : mTpl(gBS->RaiseTPL(TPL_NOTIFY)) {}
    ~TplGuard() { gBS->RestoreTPL(mTpl); }

private:
    EFI_TPL mTpl;
};

// The last report's value scaled into the range and rounded; the middle of the range
// before any report.
INT32 ScaleAxis(const Axis& axis, bool havePosition) {
    // The maximum is exclusive, so the span is the distance to the last valid coordinate: 1023 for
    // the range 0 to 1024. A range of one unit gives 0 and returns its minimum.
    INT64 span = INT64(axis.maximum) - 1 - axis.minimum;
    if (span <= 0)
        return axis.minimum;
    if (!havePosition)
        return INT32(axis.minimum + span / 2);
    INT64 logical = INT64(axis.logicalMaximum) - axis.logicalMinimum;
    INT64 value = axis.value < axis.logicalMinimum ? axis.logicalMinimum
                  : axis.value > axis.logicalMaximum ? axis.logicalMaximum
                                                     : axis.value;
    // Doubling both sides and adding `logical` rounds to nearest in integers. With device limits 0
    // to 32767 and a span of 1023, the value 16384 gives (16384 * 2046 + 32767) / 65534 = 512, and
    // 32767 gives 1023, still inside the range. The divisor is not 0, because the layout parser
    // refuses a maximum that is not above its minimum.
    return INT32(axis.minimum + ((value - axis.logicalMinimum) * span * 2 + logical) / (2 * logical));
}

// The position is kept, so the pointer does not jump when reports resume. Callers hold the raised
// TPL.
void ClearButtons(FirmwareMouse* mouse) {
    mouse->buttons = 0;
    mouse->pressedSinceRead = 0;
    mouse->pendingNotches = 0;
}

void OnTabletReport(USB_TABLET* tablet, const HID_POINTER_REPORT& report) {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse || mouse->suspended || mouse->stopped)
        return;
    mouse->x.value = report.X;
    mouse->x.logicalMinimum = tablet->Layout.X.LogicalMinimum;
    mouse->x.logicalMaximum = tablet->Layout.X.LogicalMaximum;
    mouse->y.value = report.Y;
    mouse->y.logicalMinimum = tablet->Layout.Y.LogicalMinimum;
    mouse->y.logicalMaximum = tablet->Layout.Y.LogicalMaximum;
    mouse->havePosition = true;
    mouse->buttons = report.Buttons;
    // Buttons are collected here until the next read, because a press and its release may both
    // arrive between two calls of the reader.
    mouse->pressedSinceRead |= report.Buttons;
    // The sum is formed in 64 bits so that a large wheel value cannot overflow before the limit is
    // applied: 14 pending and 5 new notches leave 16.
    INT64 notches = INT64(mouse->pendingNotches) + report.Wheel;
    mouse->pendingNotches = INT32(notches > kMaxPendingNotches    ? kMaxPendingNotches
                                  : notches < -kMaxPendingNotches ? -kMaxPendingNotches
                                                                  : notches);
}

void StartTablets(FirmwareMouse* mouse) {
    for (USB_TABLET* tablet : mouse->tablets)
        if (tablet)
            (void)StartUsbTablet(tablet);
}

// ---- FIRMWARE_MOUSE_PROTOCOL ----
// The members work on the one service instance, whatever This is: callers lend copies of
// the interface (the on-screen keyboard's) and reach the real members through them.

EFI_STATUS EFIAPI MouseUpdate(FIRMWARE_MOUSE_PROTOCOL*) {
    // The tablets report by themselves and restart a failed transfer from their own timer.
    return gFirmwareMouse ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MouseSetRange(FIRMWARE_MOUSE_PROTOCOL*, INT32 minX, INT32 minY, INT32 maxX, INT32 maxY) {
    if (!gFirmwareMouse)
        return EFI_NOT_STARTED;
    if (maxX <= minX || maxY <= minY)
        return EFI_INVALID_PARAMETER;
    // The four limits change under one guard, and the stored report is left alone; the next
    // position read scales it into the new range.
    TplGuard guard;
    gFirmwareMouse->x.minimum = minX;
    gFirmwareMouse->x.maximum = maxX;
    gFirmwareMouse->y.minimum = minY;
    gFirmwareMouse->y.maximum = maxY;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseResume(FIRMWARE_MOUSE_PROTOCOL*) {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse)
        return EFI_NOT_STARTED;
    mouse->suspended = false;
    if (mouse->stopped) {
        mouse->stopped = false;
        StartTablets(mouse);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseSuspend(FIRMWARE_MOUSE_PROTOCOL*) {
    if (!gFirmwareMouse)
        return EFI_NOT_STARTED;
    TplGuard guard;
    gFirmwareMouse->suspended = true;
    // A button held at this moment would otherwise stay down, as its release report is going to be
    // dropped.
    ClearButtons(gFirmwareMouse);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseGetPosition(FIRMWARE_MOUSE_PROTOCOL*, INT32* x, INT32* y, INT32* z) {
    if (!gFirmwareMouse)
        return EFI_NOT_STARTED;
    if (!x || !y)
        return EFI_INVALID_PARAMETER;
    TplGuard guard;
    *x = ScaleAxis(gFirmwareMouse->x, gFirmwareMouse->havePosition);
    *y = ScaleAxis(gFirmwareMouse->y, gFirmwareMouse->havePosition);
    // The wheel is not reported as a third axis; its notches come out of MouseGetButtonEvent.
    if (z)
        *z = 0;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseSetMode(FIRMWARE_MOUSE_PROTOCOL*, UINT32 mode) {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse)
        return EFI_NOT_STARTED;
    mouse->mode = mode;
    if (mouse->stopped) {
        mouse->stopped = false;
        StartTablets(mouse);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseGetButtonEvent(FIRMWARE_MOUSE_PROTOCOL*, UINT32* event) {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse)
        return EFI_NOT_STARTED;
    if (!event)
        return EFI_INVALID_PARAMETER;
    TplGuard guard;
    UINT32 code = kMouseButtonNone;
    // With two notches up pending and the left button held, successive calls return wheel up,
    // left, wheel up, left.
    bool lastWasWheel = mouse->lastEvent == kMouseWheelUp || mouse->lastEvent == kMouseWheelDown;
    if (mouse->pendingNotches && !lastWasWheel) {
        // One notch per call, with the button state between two notches, so that a reader
        // that acts on changes sees each one.
        code = mouse->pendingNotches > 0 ? kMouseWheelUp : kMouseWheelDown;
        mouse->pendingNotches += mouse->pendingNotches > 0 ? -1 : 1;
    } else {
        // A press that was released again before this call is still reported once.
        UINT8 down = mouse->buttons | mouse->pressedSinceRead;
        mouse->pressedSinceRead = 0;
        // Only one button fits in an event: left goes before right, and right before middle.
        code = down & 1 ? kMouseButtonLeft : down & 2 ? kMouseButtonRight : down & 4 ? kMouseButtonMiddle : kMouseButtonNone;
    }
    mouse->lastEvent = code;
    *event = code;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseStop(FIRMWARE_MOUSE_PROTOCOL*) {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse)
        return EFI_NOT_STARTED;
    // Set before the tablets are stopped, so that a report still arriving meanwhile is dropped and
    // a tablet connected later is not started.
    mouse->stopped = true;
    for (USB_TABLET* tablet : mouse->tablets)
        if (tablet)
            StopUsbTablet(tablet);
    TplGuard guard;
    ClearButtons(mouse);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseSetCursorStyle(FIRMWARE_MOUSE_PROTOCOL*, UINT32 style) {
    if (!gFirmwareMouse)
        return EFI_NOT_STARTED;
    gFirmwareMouse->cursorStyle = style;
    return EFI_SUCCESS;
}

BOOLEAN EFIAPI MouseIsButtonHeld(FIRMWARE_MOUSE_PROTOCOL*) {
    if (!gFirmwareMouse)
        return FALSE;
    TplGuard guard;
    // Looks at the last report only; a press already released does not count here, though
    // MouseGetButtonEvent still reports it.
    return gFirmwareMouse->buttons != 0;
}

// The slots no caller uses answer that they do nothing; called with the interface first,
// whatever else a caller passes.
EFI_STATUS EFIAPI MouseUnusedSlot(FIRMWARE_MOUSE_PROTOCOL*) { return EFI_UNSUPPORTED; }

// ---- EFI_DRIVER_BINDING_PROTOCOL ----

EFI_STATUS EFIAPI BindingSupported(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller,
                                   EFI_DEVICE_PATH_PROTOCOL*) {
    EFI_USB_IO_PROTOCOL* usbIo = nullptr;
    // Opening BY_DRIVER fails when another driver already holds the interface, so such a
    // controller is refused. The probe needs the interface only briefly, and it is closed again so
    // that the start can open it.
    RETURN_IF_ERROR(gBS->OpenProtocol(controller, &kUsbIoProtocolGuid, reinterpret_cast<VOID**>(&usbIo),
                                      This->DriverBindingHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    EFI_STATUS status = ProbeUsbTablet(usbIo);
    (void)gBS->CloseProtocol(controller, &kUsbIoProtocolGuid, This->DriverBindingHandle, controller);
    return status;
}

EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
    FirmwareMouse* mouse = gFirmwareMouse;
    // The slot is sought first, so that a full table is refused before anything is created that
    // would have to be undone.
    USB_TABLET** slot = nullptr;
    for (USB_TABLET*& tablet : mouse->tablets)
        if (!tablet) {
            slot = &tablet;
            break;
        }
    if (!slot)
        return EFI_OUT_OF_RESOURCES;
    USB_TABLET* tablet = nullptr;
    RETURN_IF_ERROR(CreateUsbTablet(This->DriverBindingHandle, controller, OnTabletReport, &tablet));
    *slot = tablet;
    // A tablet that arrives while the service is stopped is only entered in the table;
    // StartTablets starts it when the service resumes.
    if (!mouse->stopped)
        (void)StartUsbTablet(tablet);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL*, EFI_HANDLE controller, UINTN, EFI_HANDLE*) {
    for (USB_TABLET*& tablet : gFirmwareMouse->tablets) {
        if (tablet && tablet->Controller == controller) {
            // The slot is cleared only after the tablet is destroyed; on failure it stays in the
            // table and the stop can be tried again.
            RETURN_IF_ERROR(DestroyUsbTablet(tablet));
            tablet = nullptr;
            return EFI_SUCCESS;
        }
    }
    return EFI_DEVICE_ERROR;
}

}  // namespace

EFI_STATUS InitializeFirmwareMouse(EFI_HANDLE imageHandle) {
    if (gFirmwareMouse)
        return EFI_ALREADY_STARTED;
    FirmwareMouse* mouse = static_cast<FirmwareMouse*>(AllocateZeroedBuffer(sizeof(FirmwareMouse)));
    if (!mouse)
        return EFI_OUT_OF_RESOURCES;
    auto unused = reinterpret_cast<VOID*>(MouseUnusedSlot);
    // The members are filled in by position, so their order must match the interface's slots
    // exactly.
    mouse->protocol = {1, {},
                       MouseUpdate, MouseSetRange, MouseResume, MouseSuspend, unused, MouseGetPosition, unused,
                       MouseSetMode, MouseGetButtonEvent, unused, unused, MouseStop, unused, unused, unused,
                       MouseSetCursorStyle, unused, unused, MouseIsButtonHeld, MouseUpdate};
    mouse->binding = {BindingSupported, BindingStart, BindingStop, kDriverVersion, imageHandle, imageHandle};
    mouse->imageHandle = imageHandle;
    mouse->x = {0, 0, 1, 0, kDefaultWidth};
    mouse->y = {0, 0, 1, 0, kDefaultHeight};

    EFI_STATUS status = gBS->InstallProtocolInterface(&mouse->imageHandle, &kDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                                      &mouse->binding);
    if (IsError(status)) {
        FreeBuffer(mouse);
        return status;
    }
    // The service handle is still null from the zeroed allocation, which makes the firmware create
    // a new handle for it.
    status = gBS->InstallProtocolInterface(&mouse->serviceHandle, &kFirmwareMouseProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mouse->protocol);
    if (IsError(status)) {
        (void)gBS->UninstallProtocolInterface(mouse->imageHandle, &kDriverBindingProtocolGuid, &mouse->binding);
        FreeBuffer(mouse);
        return status;
    }
    // Must be set before the connecting below, because BindingStart takes the tablet table from
    // this pointer.
    gFirmwareMouse = mouse;

    // The bus driver connected its interfaces before this driver existed.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (!IsError(gBS->LocateHandleBuffer(ByProtocol, &kUsbIoProtocolGuid, nullptr, &count, &handles))) {
        // The list ends with null and puts this driver first for each interface. Most interfaces
        // will not be tablets, so a failed connection is ignored.
        EFI_HANDLE drivers[2] = {imageHandle, nullptr};
        for (UINTN i = 0; i < count; i++)
            (void)gBS->ConnectController(handles[i], drivers, nullptr, FALSE);
        (void)gBS->FreePool(handles);
    }
    return EFI_SUCCESS;
}

EFI_STATUS UnloadFirmwareMouse() {
    FirmwareMouse* mouse = gFirmwareMouse;
    if (!mouse)
        return EFI_SUCCESS;
    // The tablets go first, as their reports reach the state freed below. A failure returns with
    // the service still installed and the slots already released set to null, so the unload can be
    // repeated.
    for (USB_TABLET*& tablet : mouse->tablets) {
        if (tablet) {
            RETURN_IF_ERROR(DestroyUsbTablet(tablet));
            tablet = nullptr;
        }
    }
    RETURN_IF_ERROR(gBS->UninstallProtocolInterface(mouse->serviceHandle, &kFirmwareMouseProtocolGuid, &mouse->protocol));
    (void)gBS->UninstallProtocolInterface(mouse->imageHandle, &kDriverBindingProtocolGuid, &mouse->binding);
    gFirmwareMouse = nullptr;
    FreeBuffer(mouse);
    return EFI_SUCCESS;
}

FIRMWARE_MOUSE_PROTOCOL* GetFirmwareMouse() { return gFirmwareMouse ? &gFirmwareMouse->protocol : nullptr; }
