// One USB HID pointing device with absolute X and Y (QEMU's usb-tablet, a touch screen)
// driven over EFI_USB_IO_PROTOCOL: its interrupt-in endpoint found from its descriptors, its
// report layout read from its report descriptor, its reports taken by an asynchronous
// interrupt transfer. Each tablet publishes EFI_ABSOLUTE_POINTER_PROTOCOL on its handle and
// hands every report to its owner.
#pragma once

#include "platform/board/firmware_mouse/hid_report.h"
#include "uefi/protocol/absolute_pointer.h"
#include "uefi/protocol/usb_io.h"
#include "uefi/system_table.h"

struct USB_TABLET;

// Called with each report, at the USB bus driver's TPL (up to TPL_NOTIFY): it must be short.
typedef void (*USB_TABLET_REPORT_HANDLER)(USB_TABLET* tablet, const HID_POINTER_REPORT& report);

struct USB_TABLET {
    EFI_ABSOLUTE_POINTER_PROTOCOL Pointer;  // first: the protocol's This is the tablet
    EFI_ABSOLUTE_POINTER_MODE Mode;
    EFI_ABSOLUTE_POINTER_STATE State;
    bool StateChanged;
    EFI_HANDLE Controller;
    EFI_HANDLE Agent;
    EFI_USB_IO_PROTOCOL* UsbIo;
    UINT8 InterfaceNumber;
    UINT8 Endpoint;
    UINT8 PollingInterval;  // milliseconds
    UINT16 TransferLength;
    HID_POINTER_LAYOUT Layout;
    USB_TABLET_REPORT_HANDLER Handler;
    bool Running;  // the interrupt transfer is on
    bool Wanted;  // the owner wants it on; a failed transfer is restarted only then
    EFI_EVENT RecoveryTimer;
};

// Whether the interface is one this driver may take: HID class with an interrupt-in
// endpoint. The report descriptor is read only by Create.
EFI_STATUS ProbeUsbTablet(EFI_USB_IO_PROTOCOL* usbIo);

// Opens the controller's USB IO for `agent` (BY_DRIVER), reads its descriptors, installs the
// absolute pointer on the controller. The transfer is not started. EFI_UNSUPPORTED for an
// interface that is not an absolute pointer.
EFI_STATUS CreateUsbTablet(EFI_HANDLE agent, EFI_HANDLE controller, USB_TABLET_REPORT_HANDLER handler,
                           USB_TABLET** outTablet);
EFI_STATUS StartUsbTablet(USB_TABLET* tablet);
void StopUsbTablet(USB_TABLET* tablet);
// Stops, withdraws the absolute pointer, closes the USB IO and frees the tablet.
EFI_STATUS DestroyUsbTablet(USB_TABLET* tablet);
