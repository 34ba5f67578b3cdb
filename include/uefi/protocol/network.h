// Shared network declarations: addresses, the service-binding protocol, the IPv4
// configuration record and the connection status codes.
#pragma once

#include "uefi/base.h"

// Holds the address types and records the network protocols share. Addresses are plain byte arrays
// in network order, so they have alignment 1 and can sit at any offset inside larger records.
struct EFI_IPv4_ADDRESS {
    UINT8 Addr[4];
};
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4);

struct EFI_MAC_ADDRESS {
    // Room for the longest hardware address; Ethernet uses the first 6 bytes.
    UINT8 Addr[32];
};
static_assert(sizeof(EFI_MAC_ADDRESS) == 32);

// Statuses of the TCP and UDP protocols.
#define EFI_CONNECTION_FIN EfiError(104)
#define EFI_CONNECTION_RESET EfiError(105)
#define EFI_CONNECTION_REFUSED EfiError(106)

// One layout serves several protocols, and the GUID used to find it decides what kind of child
// CreateChild makes. Each child should go back to DestroyChild on the same binding.
struct EFI_SERVICE_BINDING_PROTOCOL {
    EFI_STATUS(EFIAPI* CreateChild)(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE* ChildHandle);
    EFI_STATUS(EFIAPI* DestroyChild)(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE ChildHandle);
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16);

struct EFI_IP4_ROUTE_TABLE {
    EFI_IPv4_ADDRESS SubnetAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    EFI_IPv4_ADDRESS GatewayAddress;
};
static_assert(sizeof(EFI_IP4_ROUTE_TABLE) == 12);

// The IP4 Config protocol's configuration record.
struct EFI_IP4_IPCONFIG_DATA {
    EFI_IPv4_ADDRESS StationAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    // Number of entries in RouteTable, not bytes: 2 routes occupy 24 bytes.
    UINT32 RouteTableSize;
    EFI_IP4_ROUTE_TABLE* RouteTable;
};
static_assert(sizeof(EFI_IP4_IPCONFIG_DATA) == 24 && offsetof(EFI_IP4_IPCONFIG_DATA, RouteTableSize) == 8 &&
              offsetof(EFI_IP4_IPCONFIG_DATA, RouteTable) == 16);

#define EFI_IP4_CONFIG_PROTOCOL_GUID \
    { 0x3b95aa31, 0x3793, 0x434b, { 0x86, 0x67, 0xc8, 0x07, 0x08, 0x92, 0xe0, 0x5e } }
inline constexpr EFI_GUID kIp4ConfigProtocolGuid = EFI_IP4_CONFIG_PROTOCOL_GUID;
#define EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID \
    { 0xf36ff770, 0xa7e1, 0x42cf, { 0x9e, 0xd2, 0x56, 0xf0, 0xf2, 0x71, 0xf4, 0x4c } }
inline constexpr EFI_GUID kManagedNetworkServiceBindingProtocolGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
