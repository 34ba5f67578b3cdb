// The board's mouse service on OVMF with QEMU's USB tablet. The app first prints the
// tablet's descriptors as the device gives them (the host tests keep them as fixtures),
// then follows the pointer that the test moves over QMP, through FIRMWARE_MOUSE_PROTOCOL
// and EFI_ABSOLUTE_POINTER_PROTOCOL.
#include "board/firmware_mouse.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "print_ascii.h"
#include "qemu_app.h"
#include "uefi/protocol/absolute_pointer.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/usb_io.h"

namespace {

// The test moves the pointer within this long; the app gives up after it.
constexpr UINTN kFollowMilliseconds = 90 * 1000;

// Fills the buffer from its end, since the digits come out lowest first: -305 stores 5, 0, 3 and
// then the sign. The do loop runs at least once, so zero prints as "0". 24 characters hold any
// 64-bit value with sign and terminator.
void PrintDecimal(INT64 value) {
    char digits[24];
    UINTN n = sizeof(digits);
    digits[--n] = 0;
    bool negative = value < 0;
    UINT64 magnitude = negative ? UINT64(-value) : UINT64(value);
    do {
        digits[--n] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        digits[--n] = '-';
    PrintAscii(digits + n);
}

// "APP firmware_mouse: <label> <a> <b>"
void PrintPair(const char* label, INT64 a, INT64 b) {
    PrintAscii("APP firmware_mouse: ");
    PrintAscii(label);
    PrintAscii(" ");
    PrintDecimal(a);
    PrintAscii(" ");
    PrintDecimal(b);
    PrintAscii("\r\n");
}

// Prints two lower-case digits per byte with nothing between them, so the bytes 05 and AC appear
// as "05ac".
void PrintHexBytes(const char* label, const UINT8* bytes, UINTN size) {
    PrintAscii("APP firmware_mouse: ");
    PrintAscii(label);
    PrintAscii(" ");
    char pair[3] = {0, 0, 0};
    for (UINTN i = 0; i < size; i++) {
        pair[0] = "0123456789abcdef"[bytes[i] >> 4];
        pair[1] = "0123456789abcdef"[bytes[i] & 15];
        PrintAscii(pair);
    }
    PrintAscii("\r\n");
}

// Prints the descriptors of every HID interface; returns the last one's handle.
EFI_HANDLE DumpHidDescriptors() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EFI_HANDLE found = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kUsbIoProtocolGuid, nullptr, &count, &handles))) {
        AppLog("firmware_mouse", "no USB IO handles");
        return nullptr;
    }
    for (UINTN i = 0; i < count; i++) {
        EFI_USB_IO_PROTOCOL* usbIo = nullptr;
        // GET_PROTOCOL only borrows the interface, which leaves a USB driver already bound to this
        // handle in place.
        if (IsError(gBS->OpenProtocol(handles[i], &kUsbIoProtocolGuid, reinterpret_cast<VOID**>(&usbIo), gImageHandle,
                                      nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
            continue;
        EFI_USB_INTERFACE_DESCRIPTOR interface;
        EFI_USB_CONFIG_DESCRIPTOR config;
        EFI_USB_DEVICE_DESCRIPTOR device;
        // The checks run left to right, so the interface class is looked at only after its
        // descriptor was read. Class 3 is HID; other interfaces, and devices that fail a read, are
        // passed over.
        if (IsError(usbIo->UsbGetInterfaceDescriptor(usbIo, &interface)) || interface.InterfaceClass != 3 ||
            IsError(usbIo->UsbGetConfigDescriptor(usbIo, &config)) ||
            IsError(usbIo->UsbGetDeviceDescriptor(usbIo, &device)))
            continue;
        found = handles[i];
        PrintHexBytes("device descriptor", reinterpret_cast<UINT8*>(&device), sizeof(device));
        static UINT8 buffer[1024];
        UINT32 result = 0;
        // The configuration's full length covers the interface, HID and endpoint descriptors that
        // follow it. It is cut to the buffer, so of a 1500-byte set only the first 1024 bytes are
        // requested and printed.
        UINTN total = config.TotalLength < sizeof(buffer) ? config.TotalLength : sizeof(buffer);
        EFI_USB_DEVICE_REQUEST request = {0x80, 6, 0x0200, 0, UINT16(total)};
        if (!IsError(usbIo->UsbControlTransfer(usbIo, &request, EfiUsbDataIn, 1000, buffer, total, &result)))
            PrintHexBytes("configuration descriptor", buffer, total);
        // Walks the descriptors by their leading length byte. Nine bytes must remain because the
        // HID fields up to index 8 are read, and a length under 2 ends the walk, as zero would
        // never advance.
        for (UINTN at = 0; at + 9 <= total && buffer[at] >= 2;) {
            if (buffer[at + 1] == USB_DESC_TYPE_HID && buffer[at] >= 9 && buffer[at + 6] == USB_DESC_TYPE_REPORT) {
                // The report descriptor's length is stored low byte first: 4A 00 gives 74. A
                // length beyond the report buffer is not requested at all.
                UINTN length = UINTN(buffer[at + 7]) | UINTN(buffer[at + 8]) << 8;
                static UINT8 report[1024];
                if (length <= sizeof(report)) {
                    // Unlike the configuration request, this one is addressed to the interface, so
                    // its number goes into the index field.
                    EFI_USB_DEVICE_REQUEST get = {0x81, 6, 0x2200, interface.InterfaceNumber, UINT16(length)};
                    if (!IsError(usbIo->UsbControlTransfer(usbIo, &get, EfiUsbDataIn, 1000, report, length, &result)))
                        PrintHexBytes("report descriptor", report, length);
                }
                break;
            }
            at += buffer[at];
        }
    }
    (void)gBS->FreePool(handles);
    return found;
}

// Prints every change of position and button code until the right button has been
// pressed and released, as the test's script ends.
bool FollowPointer(FIRMWARE_MOUSE_PROTOCOL* mouse) {
    // No position in a range that starts at 0 equals -1, so the first pass prints where the
    // pointer stands even before it moves.
    INT32 lastX = -1, lastY = -1;
    UINT32 lastCode = 0xFFFFFFFF;
    bool rightSeen = false;
    // Counts only the 5 ms stalls, at most 18000 passes. Time spent in the calls and in printing
    // comes on top, so the real limit is somewhat longer.
    for (UINTN elapsed = 0; elapsed < kFollowMilliseconds; elapsed += 5) {
        (void)mouse->Poll(mouse);
        (void)mouse->Update(mouse);
        INT32 x = 0, y = 0, z = 0;
        UINT32 code = 0;
        // A failed read ends the following at once with a failed check, instead of using up the
        // remaining time.
        if (IsError(mouse->GetPosition(mouse, &x, &y, &z)) || IsError(mouse->GetButtonEvent(mouse, &code)))
            return AppCheck("firmware_mouse", false, "position and button reads");
        if (x != lastX || y != lastY)
            PrintPair("at", x, y);
        if (code != lastCode)
            PrintPair("button", code, mouse->IsButtonHeld(mouse));
        lastX = x;
        lastY = y;
        lastCode = code;
        // An idle pointer also reports no button, so that code ends the loop only after the right
        // button has been seen. The flag is never cleared, and other codes may come between press
        // and release.
        if (code == kMouseButtonRight)
            rightSeen = true;
        else if (rightSeen && code == kMouseButtonNone)
            return true;
        (void)gBS->Stall(5000);
    }
    return AppCheck("firmware_mouse", false, "the test's pointer script ended in time");
}

}  // namespace

// Dumps the descriptors first, because that also yields the handle on which the absolute pointer
// is looked up. The three lookups then all run and log their results even if one fails, and only
// afterwards does the app give up, before any of the pointers is used.
EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_HANDLE tablet = DumpHidDescriptors();
    FIRMWARE_MOUSE_PROTOCOL* mouse = nullptr;
    bool ok = AppCheck("firmware_mouse",
                       !IsError(gBS->LocateProtocol(&kFirmwareMouseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&mouse))),
                       "mouse service installed");
    EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = nullptr;
    // On the tablet's own handle: the console splitter publishes one of its own.
    ok &= AppCheck("firmware_mouse",
                   tablet && !IsError(gBS->HandleProtocol(tablet, &kAbsolutePointerProtocolGuid, reinterpret_cast<VOID**>(&pointer))),
                   "absolute pointer on the tablet's handle");
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
    ok &= AppCheck("firmware_mouse",
                   !IsError(gBS->LocateProtocol(&kGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gop))),
                   "graphics output");
    if (!ok)
        return EFI_NOT_FOUND;
    // The pointer range is set to the screen in pixels, so a 1280 by 800 mode gives the range 0, 0
    // to 1280, 800 and the "at" lines are in that scale.
    INT32 width = INT32(gop->Mode->Info->HorizontalResolution);
    INT32 height = INT32(gop->Mode->Info->VerticalResolution);
    // As a setup session starts.
    ok &= AppCheck("firmware_mouse", !IsError(mouse->SetRange(mouse, 0, 0, width, height)), "range set");
    ok &= AppCheck("firmware_mouse", !IsError(mouse->SetMode(mouse, 3)) && !IsError(mouse->SetCursorStyle(mouse, 2)),
                   "mode and cursor style set");
    // Printed after range, mode and cursor style have been requested, so pointer changes logged
    // below this line come from the configured service.
    PrintPair("ready", width, height);
    ok &= FollowPointer(mouse);

    EFI_ABSOLUTE_POINTER_STATE state;
    EFI_STATUS status = pointer->GetState(pointer, &state);
    // "Not ready" passes too: the protocol answers so when the state has not changed since it was
    // last read.
    ok &= AppCheck("firmware_mouse", !IsError(status) || status == EFI_NOT_READY, "absolute pointer state read");
    PrintPair("absolute", INT64(state.CurrentX), INT64(state.CurrentY));
    // The device's own coordinate range, which need not match the screen size, is logged so that
    // the absolute position above can be scaled.
    PrintPair("absolute range", INT64(pointer->Mode->AbsoluteMaxX), INT64(pointer->Mode->AbsoluteMaxY));
    (void)mouse->Stop(mouse);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
