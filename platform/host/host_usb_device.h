// A USB interface for host tests: EFI_USB_IO_PROTOCOL on a handle of its own, answering from
// the descriptors a test gives (real ones kept as fixtures), as the USB bus driver answers
// for one interface of a device. Interrupt-in reports the test queues are delivered by the
// asynchronous transfer, one per polling interval of the virtual clock, from a timer at
// TPL_NOTIFY as a host controller driver delivers them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "uefi/protocol/usb_io.h"

namespace host {

class HostUsbDevice {
public:
    struct Descriptors {
        std::vector<uint8_t> device;  // 18 bytes
        // The whole configuration; the interface this device stands for is its first
        // interface descriptor, with the endpoint descriptors that follow it.
        std::vector<uint8_t> configuration;
        std::vector<uint8_t> report;  // the HID report descriptor, empty for none
    };
    struct ControlRequest {
        EFI_USB_DEVICE_REQUEST setup;
        EFI_USB_DATA_DIRECTION direction;
    };

    // Installs the protocol on a new handle; needs a live HostFirmware.
    explicit HostUsbDevice(Descriptors descriptors);
    // Uninstalls the protocol (a driver must have let go of it) and stops any transfer.
    ~HostUsbDevice();
    HostUsbDevice(const HostUsbDevice&) = delete;
    HostUsbDevice& operator=(const HostUsbDevice&) = delete;

    EFI_HANDLE Handle() const { return mHandle; }
    EFI_USB_IO_PROTOCOL* UsbIo();

    // Queues one interrupt-in report.
    void SendReport(std::vector<uint8_t> report);
    // The next `count` completions of the interrupt transfer report `usbStatus` with no data.
    void FailTransfers(UINT32 usbStatus, unsigned count = 1);
    // Control requests with this request code fail with a stall.
    void StallRequest(UINT8 request);

    bool TransferActive() const;
    UINTN TransferInterval() const;
    UINTN TransferLength() const;
    UINT8 TransferEndpoint() const;
    // Every control transfer so far, in order.
    const std::vector<ControlRequest>& ControlRequests() const;

    struct Instance;

private:
    Instance* mInstance;
    EFI_HANDLE mHandle = nullptr;
};

}  // namespace host
