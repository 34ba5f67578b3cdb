/*
 * Turns the interrupt reports of a USB HID interface into absolute pointer state for protocol
 * clients and a callback for the owner. CreateUsbTablet reads the descriptors and publishes the
 * pointer, StartUsbTablet turns on the transfer, and OnInterruptComplete then stores each usable
 * report where PointerGetState picks it up. After a transfer error, a one-shot timer and
 * OnRecoveryTimer bring the transfer back while the owner still wants it. Running and Wanted tie
 * these paths together. The protocol calls raise to TPL_NOTIFY because reports arrive
 * asynchronously and write the same State.
 */
#include "platform/board/firmware_mouse/usb_tablet.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {


constexpr UINT8 kClassHid = 3;
constexpr UINT8 kSubClassBoot = 1;
// HID class requests (HID 1.11, section 7.2).
constexpr UINT8 kHidSetIdle = 0x0A;
constexpr UINT8 kHidSetProtocol = 0x0B;
constexpr UINT16 kHidReportProtocol = 1;

// Passed with every control transfer, including the endpoint clear that OnRecoveryTimer makes
// inside a timer callback.
constexpr UINT32 kControlTimeoutMs = 1000;
// Sanity limits on what the device says of itself: a HID interface's configuration is well
// under a hundred bytes, a pointer's report descriptor a few hundred.
constexpr UINT16 kMaxConfigurationSize = 1024;
// Checked before the buffer is allocated, since the 16-bit length field could otherwise ask for up
// to 65535 bytes.
constexpr UINT16 kMaxReportDescriptorSize = 4096;
// A failed transfer is restarted after this long (100-ns units): a device that keeps
// failing is not hammered.
constexpr UINT64 kRecoveryDelay = 100 * 10000;

// Reads a descriptor: value carries the descriptor type in its high byte and the index in its low
// byte. The caller learns only the status, not how many bytes came, so callers pass zeroed buffers
// to make a short answer harmless to parse.
EFI_STATUS ControlIn(EFI_USB_IO_PROTOCOL* usbIo, UINT8 requestType, UINT16 value, UINT16 index, VOID* data,
                     UINT16 length) {
    EFI_USB_DEVICE_REQUEST request = {requestType, USB_REQ_GET_DESCRIPTOR, value, index, length};
    UINT32 result = 0;
    return usbIo->UsbControlTransfer(usbIo, &request, EfiUsbDataIn, kControlTimeoutMs, data, length, &result);
}

// A request without a data stage: the setup packet's length is 0 and everything the device needs
// is in value and index.
EFI_STATUS ControlOut(EFI_USB_IO_PROTOCOL* usbIo, UINT8 requestType, UINT8 request, UINT16 value, UINT16 index) {
    EFI_USB_DEVICE_REQUEST setup = {requestType, request, value, index, 0};
    UINT32 result = 0;
    return usbIo->UsbControlTransfer(usbIo, &setup, EfiUsbNoData, kControlTimeoutMs, nullptr, 0, &result);
}

// The first interrupt-in endpoint of the interface.
EFI_STATUS FindInterruptIn(EFI_USB_IO_PROTOCOL* usbIo, const EFI_USB_INTERFACE_DESCRIPTOR& interface,
                           EFI_USB_ENDPOINT_DESCRIPTOR* outEndpoint) {
    // The index counts the interface's endpoint descriptors from 0; it is not an endpoint address.
    for (UINT8 i = 0; i < interface.NumEndpoints; i++) {
        EFI_USB_ENDPOINT_DESCRIPTOR endpoint;
        // An unreadable endpoint descriptor is passed over, so a later endpoint can still serve.
        if (IsError(usbIo->UsbGetEndpointDescriptor(usbIo, i, &endpoint)))
            continue;
        // The low attribute bits give the transfer type and the top address bit the direction:
        // address 0x81 with attributes 3 is accepted, address 0x01 is not. A zero packet size is
        // refused because CreateUsbTablet sizes the transfer from it.
        if ((endpoint.Attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_INTERRUPT &&
            (endpoint.EndpointAddress & USB_ENDPOINT_DIR_IN) && endpoint.MaxPacketSize) {
            *outEndpoint = endpoint;
            return EFI_SUCCESS;
        }
    }
    return EFI_UNSUPPORTED;
}

// The length of the interface's report descriptor, from the HID descriptor that follows its
// interface descriptor in the configuration.
EFI_STATUS FindReportDescriptorLength(EFI_USB_IO_PROTOCOL* usbIo, const EFI_USB_INTERFACE_DESCRIPTOR& interface,
                                      UINT16* outLength) {
    // The fixed-size header is fetched first for its TotalLength, which then sizes the read of the
    // whole configuration with its interface, HID and endpoint descriptors.
    EFI_USB_CONFIG_DESCRIPTOR header;
    RETURN_IF_ERROR(usbIo->UsbGetConfigDescriptor(usbIo, &header));
    if (header.TotalLength < sizeof(header) || header.TotalLength > kMaxConfigurationSize)
        return EFI_UNSUPPORTED;
    UINT8* configuration = static_cast<UINT8*>(AllocateZeroedBuffer(header.TotalLength));
    if (!configuration)
        return EFI_OUT_OF_RESOURCES;
    // The active configuration is read by index 0: the devices this drives have one.
    EFI_STATUS status = ControlIn(usbIo, USB_ENDPOINT_DIR_IN | USB_REQ_TYPE_STANDARD | USB_TARGET_DEVICE,
                                  UINT16(USB_DESC_TYPE_CONFIG << 8), 0, configuration, header.TotalLength);
    // True while the walk is among the descriptors of the wanted interface and alternate setting.
    // Each interface descriptor sets it anew, so the HID descriptor of another interface on a
    // composite device is ignored.
    bool inInterface = false;
    bool found = false;
    // A short answer leaves zeros, and a zero length ends the walk.
    for (UINTN at = 0; !IsError(status) && !found && header.TotalLength - at >= 2;) {
        UINT8 length = configuration[at];
        UINT8 type = configuration[at + 1];
        // A length below 2 would not get past the descriptor's own header, and one beyond the
        // remaining bytes would read outside the buffer. As at never passes TotalLength, the
        // subtraction cannot wrap. With descriptors of 9, 9, 9 and 7 bytes, at goes 0, 9, 18, 27,
        // 34 and the walk ends at a TotalLength of 34.
        if (length < 2 || length > header.TotalLength - at)
            break;
        if (type == USB_DESC_TYPE_INTERFACE && length >= sizeof(EFI_USB_INTERFACE_DESCRIPTOR)) {
            inInterface = configuration[at + 2] == interface.InterfaceNumber &&
                          configuration[at + 3] == interface.AlternateSetting;
        } else if (type == USB_DESC_TYPE_HID && inInterface && length >= 6) {
            // bLength, bDescriptorType, bcdHID, bCountryCode, bNumDescriptors, then
            // {bDescriptorType, wDescriptorLength} per class descriptor.
            UINTN count = configuration[at + 5];
            // The count is the device's claim, so each entry must also fit in the descriptor's
            // length. With length 9, entry 0 ends at byte 9 and is read; entry 1 would end at 12
            // and is not, whatever the count says.
            for (UINTN i = 0; i < count && 6 + 3 * i + 3 <= length; i++) {
                const UINT8* entry = configuration + at + 6 + 3 * i;
                if (entry[0] == USB_DESC_TYPE_REPORT) {
                    *outLength = UINT16(entry[1] | entry[2] << 8);
                    // The break leaves only the entry loop; found is what ends the outer walk.
                    found = true;
                    break;
                }
            }
        }
        at += length;
    }
    // Freed before the status is returned, so a failed read does not leak the buffer.
    FreeBuffer(configuration);
    RETURN_IF_ERROR(status);
    return found ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Fetches the report descriptor in two steps, its length from the configuration and then its
// bytes, and has ParseHidPointerLayout fill the layout. The descriptor is needed only for parsing
// and is freed whatever the result.
EFI_STATUS ReadLayout(EFI_USB_IO_PROTOCOL* usbIo, const EFI_USB_INTERFACE_DESCRIPTOR& interface,
                      HID_POINTER_LAYOUT* outLayout) {
    UINT16 length = 0;
    RETURN_IF_ERROR(FindReportDescriptorLength(usbIo, interface, &length));
    if (length == 0 || length > kMaxReportDescriptorSize)
        return EFI_UNSUPPORTED;
    UINT8* descriptor = static_cast<UINT8*>(AllocateZeroedBuffer(length));
    if (!descriptor)
        return EFI_OUT_OF_RESOURCES;
    // Unlike the configuration, a report descriptor is asked of the interface, so the index
    // carries the interface number.
    EFI_STATUS status = ControlIn(usbIo, USB_ENDPOINT_DIR_IN | USB_REQ_TYPE_STANDARD | USB_TARGET_INTERFACE,
                                  UINT16(USB_DESC_TYPE_REPORT << 8), interface.InterfaceNumber, descriptor, length);
    if (!IsError(status))
        status = ParseHidPointerLayout(descriptor, length, outLayout);
    FreeBuffer(descriptor);
    return status;
}

// Widened to 64 bits before subtracting: the limits -2147483648 and 2147483647 give 4294967295,
// which an INT32 could not hold.
UINT64 AxisRange(const HID_REPORT_FIELD& axis) { return UINT64(INT64(axis.LogicalMaximum) - axis.LogicalMinimum); }

// Shifts a raw value so that the axis starts at 0, and clamps values outside the logical range to
// its ends. For an axis of -100 to 100, 25 becomes 125, 150 becomes 200 and -120 becomes 0.
UINT64 AxisPosition(const HID_REPORT_FIELD& axis, INT32 value) {
    if (value < axis.LogicalMinimum)
        return 0;
    if (value > axis.LogicalMaximum)
        return AxisRange(axis);
    return UINT64(INT64(value) - axis.LogicalMinimum);
}

// Called by the bus driver for each completed transfer; context is the tablet that SubmitTransfer
// passed, so the tablet must outlive the transfer.
EFI_STATUS EFIAPI OnInterruptComplete(VOID* data, UINTN length, VOID* context, UINT32 result) {
    USB_TABLET* tablet = static_cast<USB_TABLET*>(context);
    if (result != EFI_USB_NOERROR) {
        // The bus driver keeps failing a broken transfer: stop it and restart it later from
        // a timer, after clearing a stalled endpoint.
        (void)tablet->UsbIo->UsbAsyncInterruptTransfer(tablet->UsbIo, tablet->Endpoint, FALSE, 0, 0, nullptr, nullptr);
        // Lets OnRecoveryTimer submit again and keeps StopUsbTablet from cancelling a transfer
        // that is already off.
        tablet->Running = false;
        (void)gBS->SetTimer(tablet->RecoveryTimer, TimerRelative, kRecoveryDelay);
        return EFI_DEVICE_ERROR;
    }
    HID_POINTER_REPORT report;
    // A report of another id or one too short leaves the previous state in place and does not
    // reach the handler. The transfer goes on.
    if (!data || !ReadHidPointerReport(tablet->Layout, static_cast<const UINT8*>(data), length, &report))
        return EFI_SUCCESS;
    // State holds positions counted from 0, while the handler below gets the report with the
    // device's own logical values.
    tablet->State.CurrentX = AxisPosition(tablet->Layout.X, report.X);
    tablet->State.CurrentY = AxisPosition(tablet->Layout.Y, report.Y);
    // Left maps to touch and right to the alternate button, so Buttons 3 sets both flags. The
    // middle button and the wheel have no place here and reach only the handler.
    tablet->State.ActiveButtons = (report.Buttons & 1 ? EFI_ABSP_TouchActive : 0) |
                                  (report.Buttons & 2 ? EFI_ABS_AltActive : 0);
    tablet->StateChanged = true;
    if (tablet->Handler)
        tablet->Handler(tablet, report);
    return EFI_SUCCESS;
}

// Both callers check Running first, so a tablet has at most one transfer on. Running is set only
// once the bus driver has accepted the request.
EFI_STATUS SubmitTransfer(USB_TABLET* tablet) {
    RETURN_IF_ERROR(tablet->UsbIo->UsbAsyncInterruptTransfer(tablet->UsbIo, tablet->Endpoint, TRUE,
                                                             tablet->PollingInterval, tablet->TransferLength,
                                                             OnInterruptComplete, tablet));
    tablet->Running = true;
    return EFI_SUCCESS;
}

// Clears the endpoint's halt before submitting, since a stalled endpoint would fail the new
// transfer as well. The result of the clear is ignored: the submit decides whether to try again.
VOID EFIAPI OnRecoveryTimer(EFI_EVENT, VOID* context) {
    USB_TABLET* tablet = static_cast<USB_TABLET*>(context);
    // StartUsbTablet may have submitted during the delay, or the owner may have stopped the
    // tablet. Either way the timer is not armed again.
    if (tablet->Running || !tablet->Wanted)
        return;
    (void)ControlOut(tablet->UsbIo, USB_REQ_TYPE_STANDARD | USB_TARGET_ENDPOINT, USB_REQ_CLEAR_FEATURE,
                     USB_FEATURE_ENDPOINT_HALT, tablet->Endpoint);
    // The timer fires once per arming, so a refused submit must set it again; the retries then
    // come about 100 ms apart.
    if (IsError(SubmitTransfer(tablet)))
        (void)gBS->SetTimer(tablet->RecoveryTimer, TimerRelative, kRecoveryDelay);
}

// ---- EFI_ABSOLUTE_POINTER_PROTOCOL ----

EFI_STATUS EFIAPI PointerReset(EFI_ABSOLUTE_POINTER_PROTOCOL* This, BOOLEAN) {
    USB_TABLET* tablet = reinterpret_cast<USB_TABLET*>(This);
    // Holds off report delivery while the two fields change together.
    EFI_TPL tpl = gBS->RaiseTPL(TPL_NOTIFY);
    // Releases the buttons and drops an unread change, but keeps the last position and leaves the
    // transfer running. PointerGetState then answers EFI_NOT_READY until the next report.
    tablet->State.ActiveButtons = 0;
    tablet->StateChanged = false;
    gBS->RestoreTPL(tpl);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetState(EFI_ABSOLUTE_POINTER_PROTOCOL* This, EFI_ABSOLUTE_POINTER_STATE* state) {
    if (!This || !state)
        return EFI_INVALID_PARAMETER;
    USB_TABLET* tablet = reinterpret_cast<USB_TABLET*>(This);
    EFI_TPL tpl = gBS->RaiseTPL(TPL_NOTIFY);
    // The flag is taken, the state copied and the flag cleared in one raised section, so a report
    // cannot slip in between and be lost. Two reports between calls are seen as one change with
    // the later values. The state is copied out even when the answer is EFI_NOT_READY.
    bool changed = tablet->StateChanged;
    *state = tablet->State;
    tablet->StateChanged = false;
    gBS->RestoreTPL(tpl);
    return changed ? EFI_SUCCESS : EFI_NOT_READY;
}

// Runs when someone checks or waits on the event. It leaves StateChanged set, so the event keeps
// reporting input until PointerGetState or PointerReset clears the flag.
VOID EFIAPI PointerWaitForInput(EFI_EVENT event, VOID* context) {
    if (static_cast<USB_TABLET*>(context)->StateChanged)
        (void)gBS->SignalEvent(event);
}

// Serves both a failed CreateUsbTablet and DestroyUsbTablet. The tablet was allocated zeroed, so a
// null event is one that was not created yet. It does not stop the transfer, which must already be
// off because its callback uses this memory.
void FreeTablet(USB_TABLET* tablet) {
    if (tablet->Pointer.WaitForInput)
        (void)gBS->CloseEvent(tablet->Pointer.WaitForInput);
    if (tablet->RecoveryTimer)
        (void)gBS->CloseEvent(tablet->RecoveryTimer);
    (void)gBS->CloseProtocol(tablet->Controller, &kUsbIoProtocolGuid, tablet->Agent, tablet->Controller);
    FreeBuffer(tablet);
}

}  // namespace

// Decides from the interface and endpoint descriptors alone, so a keyboard passes here too and is
// turned away by CreateUsbTablet.
EFI_STATUS ProbeUsbTablet(EFI_USB_IO_PROTOCOL* usbIo) {
    EFI_USB_INTERFACE_DESCRIPTOR interface;
    RETURN_IF_ERROR(usbIo->UsbGetInterfaceDescriptor(usbIo, &interface));
    if (interface.InterfaceClass != kClassHid)
        return EFI_UNSUPPORTED;
    EFI_USB_ENDPOINT_DESCRIPTOR endpoint;
    return FindInterruptIn(usbIo, interface, &endpoint);
}

EFI_STATUS CreateUsbTablet(EFI_HANDLE agent, EFI_HANDLE controller, USB_TABLET_REPORT_HANDLER handler,
                           USB_TABLET** outTablet) {
    EFI_USB_IO_PROTOCOL* usbIo = nullptr;
    RETURN_IF_ERROR(gBS->OpenProtocol(controller, &kUsbIoProtocolGuid, reinterpret_cast<VOID**>(&usbIo), agent, controller,
                                      EFI_OPEN_PROTOCOL_BY_DRIVER));
    USB_TABLET* tablet = static_cast<USB_TABLET*>(AllocateZeroedBuffer(sizeof(USB_TABLET)));
    // Closed by hand because FreeTablet needs a tablet to take the handles from.
    if (!tablet) {
        (void)gBS->CloseProtocol(controller, &kUsbIoProtocolGuid, agent, controller);
        return EFI_OUT_OF_RESOURCES;
    }
    // Set before any step that can fail, since FreeTablet closes the protocol with Controller and
    // Agent.
    tablet->Controller = controller;
    tablet->Agent = agent;
    tablet->UsbIo = usbIo;
    tablet->Handler = handler;

    EFI_USB_INTERFACE_DESCRIPTOR interface;
    EFI_USB_ENDPOINT_DESCRIPTOR endpoint;
    // From here each step runs only if the ones before it succeeded, and a failure of any falls
    // through to the single cleanup below.
    EFI_STATUS status = usbIo->UsbGetInterfaceDescriptor(usbIo, &interface);
    if (!IsError(status) && interface.InterfaceClass != kClassHid)
        status = EFI_UNSUPPORTED;
    if (!IsError(status))
        status = FindInterruptIn(usbIo, interface, &endpoint);
    if (!IsError(status))
        status = ReadLayout(usbIo, interface, &tablet->Layout);
    if (!IsError(status)) {
        tablet->InterfaceNumber = interface.InterfaceNumber;
        tablet->Endpoint = endpoint.EndpointAddress;
        // The transfer must take a whole report, and at least one packet.
        UINT64 reportBytes = (tablet->Layout.ReportBits + 7) / 8 + (tablet->Layout.ReportId ? 1 : 0);
        // A report of 44 bits with an id takes 6 + 1 = 7 bytes, so an 8-byte packet size wins; one
        // of 80 bits without an id takes 10 bytes and wins itself.
        UINT64 length = reportBytes > endpoint.MaxPacketSize ? reportBytes : endpoint.MaxPacketSize;
        tablet->TransferLength = UINT16(length);
        // The asynchronous transfer takes an interval of 1 to 255, so a device that states 0 is
        // polled at 1.
        tablet->PollingInterval = endpoint.Interval ? endpoint.Interval : 1;
        // A boot-interface device may start in the boot protocol, whose reports do not
        // follow the report descriptor. Idle 0: report only on change. Both are advisory;
        // a device that refuses them still reports.
        if (interface.InterfaceSubClass == kSubClassBoot)
            (void)ControlOut(usbIo, USB_REQ_TYPE_CLASS | USB_TARGET_INTERFACE, kHidSetProtocol, kHidReportProtocol,
                             interface.InterfaceNumber);
        (void)ControlOut(usbIo, USB_REQ_TYPE_CLASS | USB_TARGET_INTERFACE, kHidSetIdle, 0, interface.InterfaceNumber);

        // The minimums stay 0 from the zeroed allocation, matching the positions AxisPosition
        // produces.
        tablet->Mode.AbsoluteMaxX = AxisRange(tablet->Layout.X);
        tablet->Mode.AbsoluteMaxY = AxisRange(tablet->Layout.Y);
        tablet->Mode.Attributes = tablet->Layout.Buttons[1].Present ? EFI_ABSP_SupportsAltActive : 0;
        tablet->Pointer.Reset = PointerReset;
        tablet->Pointer.GetState = PointerGetState;
        // Points into the tablet itself, so it is valid exactly as long as the protocol's own
        // memory.
        tablet->Pointer.Mode = &tablet->Mode;
        status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, PointerWaitForInput, tablet,
                                  &tablet->Pointer.WaitForInput);
    }
    if (!IsError(status))
        status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRecoveryTimer, tablet,
                                  &tablet->RecoveryTimer);
    // Installed last, because clients may call the pointer as soon as it is published. It also
    // means that cleanup after a failure has nothing to uninstall.
    if (!IsError(status))
        status = gBS->InstallProtocolInterface(&tablet->Controller, &kAbsolutePointerProtocolGuid, EFI_NATIVE_INTERFACE,
                                               &tablet->Pointer);
    if (IsError(status)) {
        FreeTablet(tablet);
        return status;
    }
    *outTablet = tablet;
    return EFI_SUCCESS;
}

EFI_STATUS StartUsbTablet(USB_TABLET* tablet) {
    // Set before the submit, so that a transfer failing right away is picked up by the recovery
    // timer. During a recovery delay this call submits at once and the later tick finds Running
    // set.
    tablet->Wanted = true;
    if (tablet->Running)
        return EFI_SUCCESS;
    return SubmitTransfer(tablet);
}

void StopUsbTablet(USB_TABLET* tablet) {
    // Cleared first, so a recovery tick arriving before the timer is cancelled does not submit
    // again. Calling this on a stopped tablet is harmless.
    tablet->Wanted = false;
    (void)gBS->SetTimer(tablet->RecoveryTimer, TimerCancel, 0);
    if (tablet->Running)
        (void)tablet->UsbIo->UsbAsyncInterruptTransfer(tablet->UsbIo, tablet->Endpoint, FALSE, 0, 0, nullptr, nullptr);
    tablet->Running = false;
}

EFI_STATUS DestroyUsbTablet(USB_TABLET* tablet) {
    // Remembered because StopUsbTablet clears it, and a refused uninstall has to restore it.
    bool wanted = tablet->Wanted;
    StopUsbTablet(tablet);
    // Refused while another driver holds the absolute pointer: the tablet then stays as it was.
    EFI_STATUS status = gBS->UninstallProtocolInterface(tablet->Controller, &kAbsolutePointerProtocolGuid, &tablet->Pointer);
    if (IsError(status)) {
        // The caller still owns the tablet here and gets the uninstall's error, whatever the
        // restart returns.
        if (wanted)
            (void)StartUsbTablet(tablet);
        return status;
    }
    FreeTablet(tablet);
    return EFI_SUCCESS;
}
