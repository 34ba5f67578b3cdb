// UDPv4 protocol and its service binding.
#pragma once

#include "uefi/protocol/network.h"

// Lays out the firmware's UDP over IPv4 interface. A child made through the service binding is set
// up with Configure and then sends and receives datagrams with Transmit and Receive. Both take an
// EFI_UDP4_COMPLETION_TOKEN, whose Event is signalled when Status and Packet are final, so the
// token must outlive the request. Received data lies in buffers of the driver, which the caller
// hands back through RecycleSignal.
#define EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID \
    { 0x83f01464, 0x99bd, 0x45e5, { 0xb3, 0x83, 0xaf, 0x63, 0x05, 0xd8, 0xe9, 0xe6 } }
inline constexpr EFI_GUID kUdp4ServiceBindingProtocolGuid = EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID;
#define EFI_UDP4_PROTOCOL_GUID \
    { 0x3ad9df29, 0x4501, 0x478d, { 0xb1, 0xf8, 0x7f, 0x7f, 0xe7, 0x0e, 0x50, 0xf3 } }
inline constexpr EFI_GUID kUdp4ProtocolGuid = EFI_UDP4_PROTOCOL_GUID;

// Seven one-byte fields are padded to 8 before ReceiveTimeout. The byte-aligned addresses start
// right after UseDefaultAddress, at 17 and 21, and end at 25, so one more padding byte puts
// StationPort at 26.
struct EFI_UDP4_CONFIG_DATA {
    BOOLEAN AcceptBroadcast;
    BOOLEAN AcceptPromiscuous;
    BOOLEAN AcceptAnyPort;
    BOOLEAN AllowDuplicatePort;
    UINT8 TypeOfService;
    UINT8 TimeToLive;
    BOOLEAN DoNotFragment;
    // Both timeouts are in microseconds, and zero means no timeout.
    UINT32 ReceiveTimeout;
    UINT32 TransmitTimeout;
    BOOLEAN UseDefaultAddress;
    EFI_IPv4_ADDRESS StationAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    UINT16 StationPort;
    EFI_IPv4_ADDRESS RemoteAddress;
    UINT16 RemotePort;
};
static_assert(sizeof(EFI_UDP4_CONFIG_DATA) == 36 && offsetof(EFI_UDP4_CONFIG_DATA, ReceiveTimeout) == 8 &&
              offsetof(EFI_UDP4_CONFIG_DATA, StationAddress) == 17 && offsetof(EFI_UDP4_CONFIG_DATA, StationPort) == 26 &&
              offsetof(EFI_UDP4_CONFIG_DATA, RemoteAddress) == 28 && offsetof(EFI_UDP4_CONFIG_DATA, RemotePort) == 32);

// Packs to 12 bytes without padding, since the addresses need no alignment: DestinationAddress
// starts at 6, straight after SourcePort.
struct EFI_UDP4_SESSION_DATA {
    EFI_IPv4_ADDRESS SourceAddress;
    UINT16 SourcePort;
    EFI_IPv4_ADDRESS DestinationAddress;
    UINT16 DestinationPort;
};
static_assert(sizeof(EFI_UDP4_SESSION_DATA) == 12 && offsetof(EFI_UDP4_SESSION_DATA, DestinationPort) == 10);

struct EFI_UDP4_FRAGMENT_DATA {
    UINT32 FragmentLength;
    VOID* FragmentBuffer;
};
static_assert(sizeof(EFI_UDP4_FRAGMENT_DATA) == 16);

struct EFI_UDP4_TRANSMIT_DATA {
    // May be null, and then the datagram goes to the remote address and port given to Configure.
    // GatewayAddress may be null as well, which leaves the choice to the routing table.
    EFI_UDP4_SESSION_DATA* UdpSessionData;
    EFI_IPv4_ADDRESS* GatewayAddress;
    UINT32 DataLength;
    UINT32 FragmentCount;
    // The header takes 24 bytes, so n fragments need 24 + 16 * n; two take 56.
    EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP4_TRANSMIT_DATA) == 40 && offsetof(EFI_UDP4_TRANSMIT_DATA, FragmentTable) == 24);

struct EFI_UDP4_RECEIVE_DATA {
    EFI_TIME TimeStamp;
    // The caller must signal this event when it has finished with the data. Until then the driver
    // cannot reuse the buffers, and afterwards the record and its fragments must not be touched.
    EFI_EVENT RecycleSignal;
    EFI_UDP4_SESSION_DATA UdpSession;
    UINT32 DataLength;
    UINT32 FragmentCount;
    EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP4_RECEIVE_DATA) == 64 && offsetof(EFI_UDP4_RECEIVE_DATA, RecycleSignal) == 16 &&
              offsetof(EFI_UDP4_RECEIVE_DATA, DataLength) == 36 && offsetof(EFI_UDP4_RECEIVE_DATA, FragmentTable) == 48);

struct EFI_UDP4_COMPLETION_TOKEN {
    EFI_EVENT Event;
    EFI_STATUS Status;
    union {
        // Filled in by the driver on completion, unlike the TCP receive record, which the caller
        // provides.
        EFI_UDP4_RECEIVE_DATA* RxData;
        EFI_UDP4_TRANSMIT_DATA* TxData;
    } Packet;
};
static_assert(sizeof(EFI_UDP4_COMPLETION_TOKEN) == 24);

struct EFI_UDP4_PROTOCOL {
    // The IP4, MNP and SNP mode records are not read here.
    EFI_STATUS(EFIAPI* GetModeData)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* Udp4ConfigData, VOID* Ip4ModeData,
                                    VOID* MnpConfigData, VOID* SnpModeData);
    // A null UdpConfigData resets the instance.
    EFI_STATUS(EFIAPI* Configure)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* UdpConfigData);
    EFI_STATUS(EFIAPI* Groups)(EFI_UDP4_PROTOCOL* This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS* MulticastAddress);
    EFI_STATUS(EFIAPI* Routes)(EFI_UDP4_PROTOCOL* This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS* SubnetAddress,
                               EFI_IPv4_ADDRESS* SubnetMask, EFI_IPv4_ADDRESS* GatewayAddress);
    EFI_STATUS(EFIAPI* Transmit)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
    EFI_STATUS(EFIAPI* Receive)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
    // A null Token cancels all pending requests of this instance.
    EFI_STATUS(EFIAPI* Cancel)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
    EFI_STATUS(EFIAPI* Poll)(EFI_UDP4_PROTOCOL* This);
};
static_assert(sizeof(EFI_UDP4_PROTOCOL) == 64);
