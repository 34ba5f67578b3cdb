// USB I/O protocol: one USB interface of a device, as the USB bus driver publishes it on a
// handle of its own. Layouts as the UEFI standard gives them (section 17.2); the descriptors
// are the USB standard's and are byte-packed.
#pragma once

#include "uefi/base.h"

#define EFI_USB_IO_PROTOCOL_GUID \
    { 0x2b2f68d6, 0x0cd2, 0x44cf, { 0x8e, 0x8b, 0xbb, 0xa2, 0x0b, 0x1b, 0x5b, 0x75 } }
inline constexpr EFI_GUID kUsbIoProtocolGuid = EFI_USB_IO_PROTOCOL_GUID;

// ---- Standard descriptors ----

#define USB_DESC_TYPE_DEVICE 0x01
#define USB_DESC_TYPE_CONFIG 0x02
#define USB_DESC_TYPE_STRING 0x03
#define USB_DESC_TYPE_INTERFACE 0x04
#define USB_DESC_TYPE_ENDPOINT 0x05
#define USB_DESC_TYPE_HID 0x21
#define USB_DESC_TYPE_REPORT 0x22

#pragma pack(push, 1)
struct EFI_USB_DEVICE_DESCRIPTOR {
    UINT8 Length;
    UINT8 DescriptorType;
    UINT16 BcdUSB;
    UINT8 DeviceClass;
    UINT8 DeviceSubClass;
    UINT8 DeviceProtocol;
    UINT8 MaxPacketSize0;
    UINT16 IdVendor;
    UINT16 IdProduct;
    UINT16 BcdDevice;
    UINT8 StrManufacturer;
    UINT8 StrProduct;
    UINT8 StrSerialNumber;
    UINT8 NumConfigurations;
};

struct EFI_USB_CONFIG_DESCRIPTOR {
    UINT8 Length;
    UINT8 DescriptorType;
    UINT16 TotalLength;
    UINT8 NumInterfaces;
    UINT8 ConfigurationValue;
    UINT8 Configuration;
    UINT8 Attributes;
    UINT8 MaxPower;
};

struct EFI_USB_INTERFACE_DESCRIPTOR {
    UINT8 Length;
    UINT8 DescriptorType;
    UINT8 InterfaceNumber;
    UINT8 AlternateSetting;
    UINT8 NumEndpoints;
    UINT8 InterfaceClass;
    UINT8 InterfaceSubClass;
    UINT8 InterfaceProtocol;
    UINT8 Interface;
};

struct EFI_USB_ENDPOINT_DESCRIPTOR {
    UINT8 Length;
    UINT8 DescriptorType;
    UINT8 EndpointAddress;
    UINT8 Attributes;
    UINT16 MaxPacketSize;
    UINT8 Interval;
};

// The setup packet of a control transfer.
struct EFI_USB_DEVICE_REQUEST {
    UINT8 RequestType;
    UINT8 Request;
    UINT16 Value;
    UINT16 Index;
    UINT16 Length;
};
#pragma pack(pop)
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18 && offsetof(EFI_USB_DEVICE_DESCRIPTOR, IdVendor) == 8 &&
              offsetof(EFI_USB_DEVICE_DESCRIPTOR, NumConfigurations) == 17);
static_assert(sizeof(EFI_USB_CONFIG_DESCRIPTOR) == 9 && offsetof(EFI_USB_CONFIG_DESCRIPTOR, TotalLength) == 2 &&
              offsetof(EFI_USB_CONFIG_DESCRIPTOR, MaxPower) == 8);
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9 &&
              offsetof(EFI_USB_INTERFACE_DESCRIPTOR, InterfaceClass) == 5);
static_assert(sizeof(EFI_USB_ENDPOINT_DESCRIPTOR) == 7 && offsetof(EFI_USB_ENDPOINT_DESCRIPTOR, MaxPacketSize) == 4 &&
              offsetof(EFI_USB_ENDPOINT_DESCRIPTOR, Interval) == 6);
static_assert(sizeof(EFI_USB_DEVICE_REQUEST) == 8 && offsetof(EFI_USB_DEVICE_REQUEST, Length) == 6);

// Request type bits: direction, type and recipient.
#define USB_ENDPOINT_DIR_IN 0x80
#define USB_REQ_TYPE_STANDARD 0x00
#define USB_REQ_TYPE_CLASS 0x20
#define USB_TARGET_DEVICE 0x00
#define USB_TARGET_INTERFACE 0x01
#define USB_TARGET_ENDPOINT 0x02

// Standard requests.
#define USB_REQ_CLEAR_FEATURE 0x01
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_FEATURE_ENDPOINT_HALT 0

// Endpoint attributes: the transfer type in the low two bits.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_INTERRUPT 0x03

// ---- Transfer results (the Status word of a transfer) ----
#define EFI_USB_NOERROR 0x0000
#define EFI_USB_ERR_NOTEXECUTE 0x0001
#define EFI_USB_ERR_STALL 0x0002
#define EFI_USB_ERR_BUFFER 0x0004
#define EFI_USB_ERR_BABBLE 0x0008
#define EFI_USB_ERR_NAK 0x0010
#define EFI_USB_ERR_CRC 0x0020
#define EFI_USB_ERR_TIMEOUT 0x0040
#define EFI_USB_ERR_BITSTUFF 0x0080
#define EFI_USB_ERR_SYSTEM 0x0100

enum EFI_USB_DATA_DIRECTION : UINT32 { EfiUsbDataIn, EfiUsbDataOut, EfiUsbNoData };

// Called by the bus driver when an asynchronous transfer completes (at TPL_NOTIFY or lower);
// `Data` is the bus driver's buffer, valid only during the call, and null on an error.
typedef EFI_STATUS(EFIAPI* EFI_ASYNC_USB_TRANSFER_CALLBACK)(VOID* Data, UINTN DataLength, VOID* Context,
                                                            UINT32 Status);

struct EFI_USB_IO_PROTOCOL;

struct EFI_USB_IO_PROTOCOL {
    EFI_STATUS(EFIAPI* UsbControlTransfer)
    (EFI_USB_IO_PROTOCOL* This, EFI_USB_DEVICE_REQUEST* Request, EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout,
     VOID* Data, UINTN DataLength, UINT32* Status);
    EFI_STATUS(EFIAPI* UsbBulkTransfer)
    (EFI_USB_IO_PROTOCOL* This, UINT8 DeviceEndpoint, VOID* Data, UINTN* DataLength, UINTN Timeout, UINT32* Status);
    // IsNewTransfer TRUE starts polling the endpoint every PollingInterval milliseconds
    // (1 to 255); FALSE cancels the transfer on that endpoint.
    EFI_STATUS(EFIAPI* UsbAsyncInterruptTransfer)
    (EFI_USB_IO_PROTOCOL* This, UINT8 DeviceEndpoint, BOOLEAN IsNewTransfer, UINTN PollingInterval,
     UINTN DataLength, EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack, VOID* Context);
    EFI_STATUS(EFIAPI* UsbSyncInterruptTransfer)
    (EFI_USB_IO_PROTOCOL* This, UINT8 DeviceEndpoint, VOID* Data, UINTN* DataLength, UINTN Timeout, UINT32* Status);
    EFI_STATUS(EFIAPI* UsbIsochronousTransfer)
    (EFI_USB_IO_PROTOCOL* This, UINT8 DeviceEndpoint, VOID* Data, UINTN DataLength, UINT32* Status);
    EFI_STATUS(EFIAPI* UsbAsyncIsochronousTransfer)
    (EFI_USB_IO_PROTOCOL* This, UINT8 DeviceEndpoint, VOID* Data, UINTN DataLength,
     EFI_ASYNC_USB_TRANSFER_CALLBACK IsochronousCallBack, VOID* Context);
    EFI_STATUS(EFIAPI* UsbGetDeviceDescriptor)(EFI_USB_IO_PROTOCOL* This, EFI_USB_DEVICE_DESCRIPTOR* DeviceDescriptor);
    // Only the 9-byte header of the active configuration; the whole descriptor set is read
    // with a GET_DESCRIPTOR control transfer of its TotalLength.
    EFI_STATUS(EFIAPI* UsbGetConfigDescriptor)
    (EFI_USB_IO_PROTOCOL* This, EFI_USB_CONFIG_DESCRIPTOR* ConfigurationDescriptor);
    EFI_STATUS(EFIAPI* UsbGetInterfaceDescriptor)
    (EFI_USB_IO_PROTOCOL* This, EFI_USB_INTERFACE_DESCRIPTOR* InterfaceDescriptor);
    EFI_STATUS(EFIAPI* UsbGetEndpointDescriptor)
    (EFI_USB_IO_PROTOCOL* This, UINT8 EndpointIndex, EFI_USB_ENDPOINT_DESCRIPTOR* EndpointDescriptor);
    EFI_STATUS(EFIAPI* UsbGetStringDescriptor)
    (EFI_USB_IO_PROTOCOL* This, UINT16 LangID, UINT8 StringID, CHAR16** String);
    EFI_STATUS(EFIAPI* UsbGetSupportedLanguages)(EFI_USB_IO_PROTOCOL* This, UINT16** LangIDTable, UINT16* TableSize);
    EFI_STATUS(EFIAPI* UsbPortReset)(EFI_USB_IO_PROTOCOL* This);
};
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 13 * 8 && offsetof(EFI_USB_IO_PROTOCOL, UsbAsyncInterruptTransfer) == 16 &&
              offsetof(EFI_USB_IO_PROTOCOL, UsbGetConfigDescriptor) == 56 &&
              offsetof(EFI_USB_IO_PROTOCOL, UsbGetEndpointDescriptor) == 72 &&
              offsetof(EFI_USB_IO_PROTOCOL, UsbPortReset) == 96);
