// DHCPv4 protocol and its service binding.
#pragma once

#include "uefi/protocol/network.h"

// Describes the calls and records for obtaining an IPv4 lease through the firmware. A caller
// creates a child through the service binding, opens the DHCP protocol on it, passes a config
// record to Configure and then calls Start. GetModeData afterwards reports the state, the
// addresses and a copy of the configuration in one record.
#define EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID \
    { 0x9d9a39d8, 0xbd42, 0x4a73, { 0xa4, 0xd5, 0x8e, 0xe9, 0x4b, 0xe1, 0x13, 0x80 } }
inline constexpr EFI_GUID kDhcp4ServiceBindingProtocolGuid = EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID;
#define EFI_DHCP4_PROTOCOL_GUID \
    { 0x8a219718, 0x4ef5, 0x4761, { 0x91, 0xc8, 0xc0, 0xf0, 0x4b, 0xda, 0x9e, 0x56 } }
inline constexpr EFI_GUID kDhcp4ProtocolGuid = EFI_DHCP4_PROTOCOL_GUID;

// The numbers are not a progress scale: 7 and 8 belong to a reboot attempt, so a test for "at
// least Bound" would accept them without a confirmed lease.
enum EFI_DHCP4_STATE : UINT32 {
    Dhcp4Stopped = 0,
    Dhcp4Init = 1,
    Dhcp4Selecting = 2,
    Dhcp4Requesting = 3,
    Dhcp4Bound = 4,
    Dhcp4Renewing = 5,
    Dhcp4Rebinding = 6,
    Dhcp4InitReboot = 7,
    Dhcp4Rebooting = 8,
};

#pragma pack(push, 1)
// Variable length: Data[1] marks where Length bytes begin. An option with Length 4 takes 2 + 4 = 6
// bytes, although sizeof gives 3.
struct EFI_DHCP4_PACKET_OPTION {
    UINT8 OpCode;
    UINT8 Length;
    UINT8 Data[1];
};
#pragma pack(pop)
static_assert(sizeof(EFI_DHCP4_PACKET_OPTION) == 3);

struct EFI_DHCP4_PROTOCOL;
struct EFI_DHCP4_PACKET;
// EFIAPI is part of the type because the firmware makes this call; a handler built with another
// calling convention would read wrong arguments.
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_CALLBACK)(EFI_DHCP4_PROTOCOL* This, VOID* Context, UINT32 CurrentState,
                                               UINT32 Dhcp4Event, EFI_DHCP4_PACKET* Packet,
                                               EFI_DHCP4_PACKET** NewPacket);

struct EFI_DHCP4_CONFIG_DATA {
    UINT32 DiscoverTryCount;
    // Array of DiscoverTryCount waits in seconds: a count of 3 with 4, 8 and 16 waits up to 28
    // seconds in all.
    UINT32* DiscoverTimeout;
    UINT32 RequestTryCount;
    UINT32* RequestTimeout;
    EFI_IPv4_ADDRESS ClientAddress;
    EFI_DHCP4_CALLBACK Dhcp4Callback;
    VOID* CallbackContext;
    UINT32 OptionCount;
    // An array of OptionCount pointers, since options differ in length and cannot be indexed as a
    // plain array.
    EFI_DHCP4_PACKET_OPTION** OptionList;
};
static_assert(sizeof(EFI_DHCP4_CONFIG_DATA) == 72 && offsetof(EFI_DHCP4_CONFIG_DATA, ClientAddress) == 32 &&
              offsetof(EFI_DHCP4_CONFIG_DATA, OptionCount) == 56 && offsetof(EFI_DHCP4_CONFIG_DATA, OptionList) == 64);

struct EFI_DHCP4_MODE_DATA {
    EFI_DHCP4_STATE State;
    EFI_DHCP4_CONFIG_DATA ConfigData;
    EFI_IPv4_ADDRESS ClientAddress;
    EFI_MAC_ADDRESS ClientMacAddress;
    EFI_IPv4_ADDRESS ServerAddress;
    EFI_IPv4_ADDRESS RouterAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    UINT32 LeaseTime;
    EFI_DHCP4_PACKET* ReplyPacket;
};
static_assert(sizeof(EFI_DHCP4_MODE_DATA) == 144 && offsetof(EFI_DHCP4_MODE_DATA, ClientAddress) == 80 &&
              offsetof(EFI_DHCP4_MODE_DATA, RouterAddress) == 120 && offsetof(EFI_DHCP4_MODE_DATA, SubnetMask) == 124 &&
              offsetof(EFI_DHCP4_MODE_DATA, ReplyPacket) == 136);

struct EFI_DHCP4_PROTOCOL {
    EFI_STATUS(EFIAPI* GetModeData)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_MODE_DATA* Dhcp4ModeData);
    EFI_STATUS(EFIAPI* Configure)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_CONFIG_DATA* Dhcp4CfgData);
    // A null CompletionEvent makes the call wait for the outcome; otherwise it returns early and
    // the event is signalled.
    EFI_STATUS(EFIAPI* Start)(EFI_DHCP4_PROTOCOL* This, EFI_EVENT CompletionEvent);
    EFI_STATUS(EFIAPI* RenewRebind)(EFI_DHCP4_PROTOCOL* This, BOOLEAN RebindRequest, EFI_EVENT CompletionEvent);
    EFI_STATUS(EFIAPI* Release)(EFI_DHCP4_PROTOCOL* This);
    EFI_STATUS(EFIAPI* Stop)(EFI_DHCP4_PROTOCOL* This);
    // Build, TransmitReceive and Parse: unused.
    VOID* Build;
    VOID* TransmitReceive;
    VOID* Parse;
};
static_assert(sizeof(EFI_DHCP4_PROTOCOL) == 72 && offsetof(EFI_DHCP4_PROTOCOL, Start) == 16);
