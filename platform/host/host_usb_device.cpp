/*
 * Answers USB I/O protocol calls from stored descriptor bytes and plays queued interrupt reports
 * through a periodic timer event. The constructor finds the interface to describe, fills the
 * protocol table and installs it on a new handle; the static functions then get back to the
 * instance from the protocol pointer, or in Deliver from the event context. Control transfers are
 * recorded and answered at once, while AsyncInterruptTransfer stores the transfer and starts the
 * timer, and Deliver hands the callback at most one failure or report per tick. A callback may
 * cancel its own transfer, so closing the timer is shared between the canceller and Deliver.
 */
#include "platform/host/host_usb_device.h"

#include <algorithm>
#include <cstring>

#include "platform/lib/globals.h"

namespace host {

namespace {
}  // namespace

struct HostUsbDevice::Instance {
    EFI_USB_IO_PROTOCOL protocol;  // first: `This` is the instance
    Descriptors descriptors;
    // At or past the end of the configuration when the constructor's walk runs out of descriptors;
    // readers check the bounds for that.
    size_t interfaceAt = 0;  // offset of the first interface descriptor in the configuration
    std::vector<ControlRequest> requests;
    std::vector<UINT8> stalled;
    std::deque<std::vector<uint8_t>> reports;
    UINT32 failStatus = 0;
    // Goes down by one per tick; while it is above zero the queued reports wait behind the
    // failures.
    unsigned failCount = 0;
    // The asynchronous interrupt transfer.
    EFI_EVENT timer = nullptr;
    bool active = false;
    // True only around the callback in Deliver, so that a cancel made from inside it knows the
    // timer event is still in use.
    bool delivering = false;
    UINT8 endpoint = 0;
    // In milliseconds. Like the endpoint and length it keeps its value after a cancel, so a test
    // can still read it then.
    UINTN interval = 0;
    UINTN length = 0;
    EFI_ASYNC_USB_TRANSFER_CALLBACK callback = nullptr;
    VOID* context = nullptr;

    static Instance* From(EFI_USB_IO_PROTOCOL* self) { return reinterpret_cast<Instance*>(self); }

    // The descriptors of `type` after the interface descriptor, up to the next interface.
    const uint8_t* Following(UINT8 type, UINTN index) const {
        const std::vector<uint8_t>& config = descriptors.configuration;
        size_t at = interfaceAt;
        if (at + 2 > config.size())
            return nullptr;
        // Step over the interface descriptor itself, or the loop would stop on it at once. With a
        // 9-byte configuration header, a 9-byte interface and a 9-byte HID descriptor, the search
        // starts at 18 and meets the first endpoint at 27.
        at += config[at];
        // A length of 0 would loop for ever and 1 would not cover the type byte. A descriptor that
        // runs past the end also stops the walk, so a returned pointer has its whole stated length
        // in range.
        while (at + 2 <= config.size() && config[at] >= 2 && at + config[at] <= config.size()) {
            if (config[at + 1] == USB_DESC_TYPE_INTERFACE)
                break;
            // `index` goes down only on a type match, because && stops early: index 1 passes over
            // one match and returns the second.
            if (config[at + 1] == type && index-- == 0)
                return &config[at];
            at += config[at];
        }
        return nullptr;
    }

    void CloseTimer() {
        if (timer) {
            (void)gBS->CloseEvent(timer);
            timer = nullptr;
        }
    }

    static VOID EFIAPI Deliver(EFI_EVENT, VOID* context) {
        Instance* self = static_cast<Instance*>(context);
        if (!self->active)
            return;
        self->delivering = true;
        if (self->failCount) {
            self->failCount--;
            (void)self->callback(nullptr, 0, self->context, self->failStatus);
        } else if (!self->reports.empty()) {
            // Taken off the queue before the callback runs, since the callback may itself queue
            // reports or cancel the transfer.
            std::vector<uint8_t> report = std::move(self->reports.front());
            self->reports.pop_front();
            // The bus hands over at most the transfer's length; the callback gets its own copy.
            std::vector<uint8_t> buffer(report.begin(), report.begin() + std::min(report.size(), self->length));
            (void)self->callback(buffer.data(), buffer.size(), self->context, EFI_USB_NOERROR);
        }
        self->delivering = false;
        // The callback cancelled, and AsyncInterruptTransfer left the timer for this point. If it
        // cancelled and then started a new transfer, `active` is true again and the same event
        // carries on.
        if (!self->active)
            self->CloseTimer();
    }

    static EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_REQUEST* request,
                                             EFI_USB_DATA_DIRECTION direction, UINT32, VOID* data, UINTN dataLength,
                                             UINT32* status) {
        Instance* device = From(self);
        if (!request || !status)
            return EFI_INVALID_PARAMETER;
        // Recorded before any answer is chosen, so stalled and refused requests show up in
        // ControlRequests too.
        device->requests.push_back({*request, direction});
        *status = EFI_USB_NOERROR;
        if (std::find(device->stalled.begin(), device->stalled.end(), request->Request) != device->stalled.end()) {
            *status = EFI_USB_ERR_STALL;
            return EFI_DEVICE_ERROR;
        }
        if (request->Request != USB_REQ_GET_DESCRIPTOR)
            return EFI_SUCCESS;
        const std::vector<uint8_t>* source = nullptr;
        // The high byte of Value is the descriptor type. The low byte, the index, is not looked
        // at: 0x0200 and 0x0201 both give the configuration.
        UINT8 type = UINT8(request->Value >> 8);
        // 0x80 is a standard read addressed to the device and 0x81 one addressed to an interface;
        // the report descriptor belongs to the interface, so it is answered only under 0x81.
        if (request->RequestType == 0x80 && type == USB_DESC_TYPE_DEVICE)
            source = &device->descriptors.device;
        else if (request->RequestType == 0x80 && type == USB_DESC_TYPE_CONFIG)
            source = &device->descriptors.configuration;
        else if (request->RequestType == 0x81 && type == USB_DESC_TYPE_REPORT && !device->descriptors.report.empty())
            source = &device->descriptors.report;
        if (!source || direction != EfiUsbDataIn || (!data && dataLength)) {
            *status = EFI_USB_ERR_STALL;
            return EFI_DEVICE_ERROR;
        }
        // A device answers with at most what was asked and at most what it has.
        size_t length = std::min<size_t>({dataLength, request->Length, source->size()});
        // With dataLength 64, Length 9 and a 34-byte configuration this copies 9 bytes. The count
        // is not passed back, so a short answer looks like a full one.
        memcpy(data, source->data(), length);
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL* self, UINT8 endpoint, BOOLEAN isNewTransfer,
                                                    UINTN pollingInterval, UINTN dataLength,
                                                    EFI_ASYNC_USB_TRANSFER_CALLBACK callback, VOID* context) {
        Instance* device = From(self);
        if (!(endpoint & USB_ENDPOINT_DIR_IN))
            return EFI_INVALID_PARAMETER;
        if (!isNewTransfer) {
            if (!device->active || device->endpoint != endpoint)
                return EFI_INVALID_PARAMETER;
            device->active = false;
            // Inside the callback the event's own notify function is still running; Deliver closes
            // the timer once the callback returns.
            if (!device->delivering)
                device->CloseTimer();
            return EFI_SUCCESS;
        }
        if (pollingInterval < 1 || pollingInterval > 255 || dataLength == 0 || !callback)
            return EFI_INVALID_PARAMETER;
        // The limit holds for the whole device: a second transfer is refused even when it names
        // another endpoint.
        if (device->active)
            return EFI_INVALID_PARAMETER;  // one transfer per endpoint
        if (!device->timer &&
            IsError(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Deliver, device, &device->timer)))
            return EFI_OUT_OF_RESOURCES;
        // The transfer is stored in full before the timer is armed, because Deliver reads these
        // fields on the first tick.
        device->active = true;
        device->endpoint = endpoint;
        device->interval = pollingInterval;
        device->length = dataLength;
        device->callback = callback;
        device->context = context;
        // Timer periods count 100 ns units, so an interval of 8 ms becomes 80000.
        return gBS->SetTimer(device->timer, TimerPeriodic, pollingInterval * 10000);
    }

    static EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

    static EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_DESCRIPTOR* out) {
        const std::vector<uint8_t>& bytes = From(self)->descriptors.device;
        if (!out || bytes.size() < sizeof(*out))
            return EFI_INVALID_PARAMETER;
        memcpy(out, bytes.data(), sizeof(*out));
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetConfigDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_CONFIG_DESCRIPTOR* out) {
        const std::vector<uint8_t>& bytes = From(self)->descriptors.configuration;
        if (!out || bytes.size() < sizeof(*out))
            return EFI_INVALID_PARAMETER;
        memcpy(out, bytes.data(), sizeof(*out));
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_INTERFACE_DESCRIPTOR* out) {
        Instance* device = From(self);
        const std::vector<uint8_t>& config = device->descriptors.configuration;
        if (!out || device->interfaceAt + sizeof(*out) > config.size())
            return EFI_INVALID_PARAMETER;
        memcpy(out, &config[device->interfaceAt], sizeof(*out));
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL* self, UINT8 index,
                                                   EFI_USB_ENDPOINT_DESCRIPTOR* out) {
        const uint8_t* endpoint = From(self)->Following(USB_DESC_TYPE_ENDPOINT, index);
        // Running out of endpoints gives EFI_NOT_FOUND, which ends a caller's count upwards from
        // index 0. A descriptor shorter than the structure is refused, as the copy would read on
        // into the next one.
        if (!out || !endpoint || endpoint[0] < sizeof(*out))
            return EFI_NOT_FOUND;
        memcpy(out, endpoint, sizeof(*out));
        return EFI_SUCCESS;
    }
};

HostUsbDevice::HostUsbDevice(Descriptors descriptors) : mInstance(new Instance{}) {
    mInstance->descriptors = std::move(descriptors);
    const std::vector<uint8_t>& config = mInstance->descriptors.configuration;
    size_t at = 0;
    // Starts at the configuration descriptor itself; when the interface follows a 9-byte header
    // directly, the walk stops at 9.
    while (at + 2 <= config.size() && config[at] >= 2 && config[at + 1] != USB_DESC_TYPE_INTERFACE)
        at += config[at];
    mInstance->interfaceAt = at;
    EFI_USB_IO_PROTOCOL& usbIo = mInstance->protocol;
    auto unsupported = reinterpret_cast<decltype(usbIo.UsbBulkTransfer)>(Instance::Unsupported);
    usbIo.UsbControlTransfer = Instance::ControlTransfer;
    usbIo.UsbBulkTransfer = unsupported;
    usbIo.UsbAsyncInterruptTransfer = Instance::AsyncInterruptTransfer;
    usbIo.UsbSyncInterruptTransfer = reinterpret_cast<decltype(usbIo.UsbSyncInterruptTransfer)>(Instance::Unsupported);
    usbIo.UsbIsochronousTransfer = reinterpret_cast<decltype(usbIo.UsbIsochronousTransfer)>(Instance::Unsupported);
    usbIo.UsbAsyncIsochronousTransfer =
        reinterpret_cast<decltype(usbIo.UsbAsyncIsochronousTransfer)>(Instance::Unsupported);
    usbIo.UsbGetDeviceDescriptor = Instance::GetDeviceDescriptor;
    usbIo.UsbGetConfigDescriptor = Instance::GetConfigDescriptor;
    usbIo.UsbGetInterfaceDescriptor = Instance::GetInterfaceDescriptor;
    usbIo.UsbGetEndpointDescriptor = Instance::GetEndpointDescriptor;
    usbIo.UsbGetStringDescriptor = reinterpret_cast<decltype(usbIo.UsbGetStringDescriptor)>(Instance::Unsupported);
    usbIo.UsbGetSupportedLanguages = reinterpret_cast<decltype(usbIo.UsbGetSupportedLanguages)>(Instance::Unsupported);
    usbIo.UsbPortReset = reinterpret_cast<decltype(usbIo.UsbPortReset)>(Instance::Unsupported);
    (void)gBS->InstallProtocolInterface(&mHandle, &kUsbIoProtocolGuid, EFI_NATIVE_INTERFACE, &mInstance->protocol);
}

HostUsbDevice::~HostUsbDevice() {
    mInstance->active = false;
    if (gBS) {
        // The timer must go before the instance is freed, because Deliver holds a bare pointer to
        // it; the installed protocol lies inside the instance as well.
        mInstance->CloseTimer();
        if (mHandle)
            (void)gBS->UninstallProtocolInterface(mHandle, &kUsbIoProtocolGuid, &mInstance->protocol);
    }
    delete mInstance;
}

EFI_USB_IO_PROTOCOL* HostUsbDevice::UsbIo() { return &mInstance->protocol; }
void HostUsbDevice::SendReport(std::vector<uint8_t> report) { mInstance->reports.push_back(std::move(report)); }
// Replaces a count still running instead of adding to it, so a count of 0 ends the failures.
void HostUsbDevice::FailTransfers(UINT32 usbStatus, unsigned count) {
    mInstance->failStatus = usbStatus;
    mInstance->failCount = count;
}
void HostUsbDevice::StallRequest(UINT8 request) { mInstance->stalled.push_back(request); }
bool HostUsbDevice::TransferActive() const { return mInstance->active; }
UINTN HostUsbDevice::TransferInterval() const { return mInstance->interval; }
UINTN HostUsbDevice::TransferLength() const { return mInstance->length; }
UINT8 HostUsbDevice::TransferEndpoint() const { return mInstance->endpoint; }
// This is the live list: later control transfers append to it and may move its elements.
const std::vector<HostUsbDevice::ControlRequest>& HostUsbDevice::ControlRequests() const {
    return mInstance->requests;
}

}  // namespace host
