// The online update client's five protocols, its session and transport records and the
// module state they share. The interface records are laid out as their callers read them
// (data words, then operation pointers), so each layer is reachable by GUID like a
// firmware driver's protocol.
#pragma once

#include "uefi/protocol/dhcp4.h"
#include "uefi/system_table.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/udp4.h"

#define KAVO_CABLE_PROTOCOL_GUID \
    { 0xad5308bb, 0x8507, 0x4a42, { 0xa9, 0x17, 0x45, 0x37, 0x0e, 0xdb, 0xcf, 0xfb } }
inline constexpr EFI_GUID kKavoCableProtocolGuid = KAVO_CABLE_PROTOCOL_GUID;
#define KAVO_PPPOE_PROTOCOL_GUID \
    { 0x22f737c9, 0xf55b, 0x4daf, { 0xac, 0x4e, 0xd7, 0x5e, 0xb6, 0x0f, 0xe6, 0x5a } }
inline constexpr EFI_GUID kKavoPppoeProtocolGuid = KAVO_PPPOE_PROTOCOL_GUID;
#define KAVO_DNS_PROTOCOL_GUID \
    { 0x523e5d4f, 0x0eea, 0x44e3, { 0x95, 0x13, 0xd1, 0x5b, 0x92, 0xd2, 0x0f, 0x96 } }
inline constexpr EFI_GUID kKavoDnsProtocolGuid = KAVO_DNS_PROTOCOL_GUID;
#define KAVO_HTTP_PROTOCOL_GUID \
    { 0x91b026b9, 0x6411, 0x4e82, { 0x84, 0x26, 0x3a, 0xb1, 0x7c, 0x27, 0xfc, 0x56 } }
inline constexpr EFI_GUID kKavoHttpProtocolGuid = KAVO_HTTP_PROTOCOL_GUID;
#define KAVO_DOWNLOAD_PROTOCOL_GUID \
    { 0xf43b7ac1, 0xf230, 0x4037, { 0xb2, 0x08, 0x09, 0x5d, 0x64, 0x85, 0x8c, 0xb6 } }
inline constexpr EFI_GUID kKavoDownloadProtocolGuid = KAVO_DOWNLOAD_PROTOCOL_GUID;
#define KAVO_PPPOE_DATA_GUID \
    { 0xa9ed37bf, 0x4a20, 0x469b, { 0x86, 0xc2, 0xb9, 0x0f, 0xb6, 0xf3, 0xf7, 0xf4 } }
inline constexpr EFI_GUID kKavoPppoeDataGuid = KAVO_PPPOE_DATA_GUID;

// ---- Session and transport records ------------------------------------------------------

constexpr UINT32 kUdpReceivePlaceholderSize = 512;
constexpr UINT32 kTcpReceiveBufferSize = 4096;
constexpr UINTN kOutFileNameLength = 128;

struct UPDATE_INDEX_ENTRY;

// "Udp4pack" in the logs.
struct UDP4_TRANSPORT {
    EFI_EVENT_NOTIFY TxNotify;
    EFI_EVENT_NOTIFY RxNotify;
    EFI_UDP4_PROTOCOL* Udp4;
    EFI_HANDLE UdpInstanceHandle;
    EFI_SERVICE_BINDING_PROTOCOL* ServiceBinding;
    EFI_UDP4_COMPLETION_TOKEN TransmitToken;
    EFI_UDP4_COMPLETION_TOKEN ReceiveToken;
    EFI_UDP4_SESSION_DATA* SessionData;
    EFI_UDP4_TRANSMIT_DATA TxData;
    EFI_UDP4_RECEIVE_DATA RxPlaceholder;
    EFI_IPv4_ADDRESS StationAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    EFI_IPv4_ADDRESS RemoteAddress;
    volatile UINT8 TxFlag;
    volatile UINT8 RxFlag;
    UINT16 RemotePort;
};

struct DNS_SESSION {
    EFI_IP4_IPCONFIG_DATA* IpConfig;
    UDP4_TRANSPORT* Transport;
    EFI_HANDLE ImageHandle;
    EFI_HANDLE ClientHandle;
    EFI_UDP4_CONFIG_DATA* ConfigData;
    UINT16 TransactionId;
};

// "Tcp4pack" in the logs.
struct TCP4_TRANSPORT {
    EFI_EVENT_NOTIFY ConnectNotify;
    EFI_EVENT_NOTIFY TxNotify;
    EFI_EVENT_NOTIFY RxNotify;
    EFI_EVENT_NOTIFY CloseNotify;
    EFI_TCP4_PROTOCOL* Tcp4;
    EFI_HANDLE ChildHandle;
    EFI_SERVICE_BINDING_PROTOCOL* ServiceBinding;
    EFI_TCP4_CONNECTION_TOKEN ConnectToken;
    EFI_TCP4_IO_TOKEN TransmitToken;
    EFI_TCP4_IO_TOKEN ReceiveToken;
    EFI_TCP4_CLOSE_TOKEN CloseToken;
    EFI_TCP4_TRANSMIT_DATA TxData;
    EFI_TCP4_RECEIVE_DATA RxData;
    // kTcpReceiveBufferSize data bytes and one for the terminator the parser writes.
    UINT8* ReceiveBuffer;
    EFI_IPv4_ADDRESS StationAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    volatile UINT8 ConnectDone;
    volatile UINT8 TxFlag;
    volatile UINT8 RxFlag;
    volatile UINT8 CloseDone;
    UINT16 RemotePort;
    // Set while a transmit is queued: the request buffer and the token stay untouched
    // until it completes.
    BOOLEAN TransmitPending;
    // Set once the peer has closed its side (a FIN, or "Connection: close"): the next
    // request needs a new connection.
    BOOLEAN PeerClosed;
};

// "HTTPptr" in the logs.
struct HTTP_SESSION {
    EFI_IP4_IPCONFIG_DATA* IpConfig;
    UINT8* RomImage;
    UINTN RomSize;
    UINT8* zip;
    UINTN zipRomSize;
    CHAR16 outFileName[kOutFileNameLength];
    TCP4_TRANSPORT* Transport;
    TCP4_TRANSPORT* SpareTransport;
    EFI_HANDLE ImageHandle;
    EFI_HANDLE ClientHandle;
    UINTN IndexEntryCount;
    UPDATE_INDEX_ENTRY* IdexDataptr;
    EFI_TCP4_CONFIG_DATA* ConfigData;
};

// ---- The five interfaces ----------------------------------------------------------------

struct KAVO_CABLE_PROTOCOL;
struct KAVO_PPPOE_PROTOCOL;
struct KAVO_DNS_PROTOCOL;
struct KAVO_HTTP_PROTOCOL;
struct KAVO_DOWNLOAD_PROTOCOL;

struct KAVO_CABLE_PROTOCOL {
    EFI_HANDLE ImageHandle;
    EFI_STATUS(EFIAPI* Cable_LocateHandles)(KAVO_CABLE_PROTOCOL* This, UINTN* outCount, EFI_HANDLE** outHandles);
    EFI_STATUS(EFIAPI* Cable_Init)(KAVO_CABLE_PROTOCOL* This, EFI_HANDLE Controller, EFI_IP4_IPCONFIG_DATA* IpConfig);
    EFI_STATUS(EFIAPI* Cable_Stop)(KAVO_CABLE_PROTOCOL* This);
};
static_assert(sizeof(KAVO_CABLE_PROTOCOL) == 32 && offsetof(KAVO_CABLE_PROTOCOL, Cable_Init) == 16);

struct KAVO_PPPOE_PROTOCOL {
    EFI_HANDLE ImageHandle;
    EFI_HANDLE ClientHandle;
    EFI_STATUS(EFIAPI* PPPOE_LocateHandles)(KAVO_PPPOE_PROTOCOL* This, UINTN* outCount, EFI_HANDLE** outHandles);
    EFI_STATUS(EFIAPI* PPPOE_Start)(KAVO_PPPOE_PROTOCOL* This, EFI_HANDLE Controller, VOID** outContext, VOID* Config);
    EFI_STATUS(EFIAPI* PPPOE_Discovery)(KAVO_PPPOE_PROTOCOL* This, VOID* Context);
    EFI_STATUS(EFIAPI* PPPOE_Session)(KAVO_PPPOE_PROTOCOL* This, VOID* Context, EFI_IPv4_ADDRESS* outAddress,
                                      EFI_IPv4_ADDRESS* outDns);
    EFI_STATUS(EFIAPI* PPPOE_Stop)(KAVO_PPPOE_PROTOCOL* This, VOID* Context);
};
static_assert(sizeof(KAVO_PPPOE_PROTOCOL) == 56 && offsetof(KAVO_PPPOE_PROTOCOL, PPPOE_Stop) == 48);

struct KAVO_DNS_PROTOCOL {
    EFI_HANDLE ImageHandle;
    EFI_HANDLE ClientHandle;
    EFI_STATUS(EFIAPI* DNS_LocateHandles)(KAVO_DNS_PROTOCOL* This, UINTN* outCount, EFI_HANDLE** outHandles);
    EFI_STATUS(EFIAPI* DNS_Init)(KAVO_DNS_PROTOCOL* This, DNS_SESSION** outSession, const EFI_IPv4_ADDRESS* SubnetMask);
    EFI_STATUS(EFIAPI* DNS_Connect)(KAVO_DNS_PROTOCOL* This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                                    DNS_SESSION* Session);
    EFI_STATUS(EFIAPI* DNS_GetIPbyName)(KAVO_DNS_PROTOCOL* This, DNS_SESSION* Session, const CHAR8* Name);
    EFI_STATUS(EFIAPI* DNS_GetIdxIPbyName)(KAVO_DNS_PROTOCOL* This, DNS_SESSION* Session);
};
static_assert(sizeof(KAVO_DNS_PROTOCOL) == 56 && offsetof(KAVO_DNS_PROTOCOL, DNS_GetIPbyName) == 40);

struct KAVO_HTTP_PROTOCOL {
    EFI_HANDLE ImageHandle;
    EFI_HANDLE ClientHandle;
    HTTP_SESSION* Session;
    EFI_STATUS(EFIAPI* HTTP_LocateHandles)(KAVO_HTTP_PROTOCOL* This, UINTN* outCount, EFI_HANDLE** outHandles);
    // Takes no This: the text and the 4 output bytes only.
    EFI_STATUS(EFIAPI* ParseDottedQuad)(const CHAR16* Text, UINT8* outAddress);
    EFI_STATUS(EFIAPI* HTTP_Init)(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION** outSession, const EFI_IPv4_ADDRESS* Station,
                                  const EFI_IPv4_ADDRESS* SubnetMask);
    EFI_STATUS(EFIAPI* HTTP_Connect)(KAVO_HTTP_PROTOCOL* This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                                     HTTP_SESSION* Session);
    EFI_STATUS(EFIAPI* GET_Idx)(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION* Session, const CHAR8* Host, const CHAR8* Path);
    VOID* EmptySlot;
    EFI_STATUS(EFIAPI* HTTP_Disconnect)(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION* Session);
    // The output file name buffer of the last unzip.
    CHAR16* OutFileName;
};
static_assert(sizeof(KAVO_HTTP_PROTOCOL) == 88 && offsetof(KAVO_HTTP_PROTOCOL, GET_Idx) == 56 &&
              offsetof(KAVO_HTTP_PROTOCOL, EmptySlot) == 64 && offsetof(KAVO_HTTP_PROTOCOL, OutFileName) == 80);

struct KAVO_DOWNLOAD_PROTOCOL {
    HTTP_SESSION* Session;
    EFI_STATUS(EFIAPI* Download_File)(KAVO_DOWNLOAD_PROTOCOL* This, const CHAR8* Host, const CHAR8* Path,
                                      BOOLEAN Unzip, BOOLEAN CopyToUsb, UINT8** outImage, UINTN* outSize);
    EFI_STATUS(EFIAPI* Download_GetProgress)(KAVO_DOWNLOAD_PROTOCOL* This, INT64* outTotal, UINT64* outReceived);
};
static_assert(sizeof(KAVO_DOWNLOAD_PROTOCOL) == 24);

// Published on the image handle once a PPPoE session is up.
#pragma pack(push, 1)
struct KAVO_PPPOE_DATA {
    UINT8 Valid;
    UINT8 ClientAddress[6];
    UINT8 ServerAddress[6];
    UINT8 Reserved;
    UINT16 EtherType;
    UINT8 VersionType;
    UINT8 Code;
    UINT8 SessionId[2];
    UINT16 Protocol;
};
#pragma pack(pop)
static_assert(sizeof(KAVO_PPPOE_DATA) == 22 && offsetof(KAVO_PPPOE_DATA, EtherType) == 14 &&
              offsetof(KAVO_PPPOE_DATA, SessionId) == 18 && offsetof(KAVO_PPPOE_DATA, Protocol) == 20);

// ---- Module state -----------------------------------------------------------------------

// The addresses the flow hands the transports: the DNS server and the station address of
// the lookup, and the update server's address the lookup writes and TCP connects to.
struct UPDATE_CLIENT_ADDRESSES {
    EFI_IPv4_ADDRESS DnsServer;
    EFI_IPv4_ADDRESS DnsStation;
    EFI_IPv4_ADDRESS UpdateServerAddress;
};
extern UPDATE_CLIENT_ADDRESSES gUpdateClientAddresses;

extern KAVO_CABLE_PROTOCOL gKavoCable;
extern KAVO_PPPOE_PROTOCOL gKavoPppoe;
extern KAVO_DNS_PROTOCOL gKavoDns;
extern KAVO_HTTP_PROTOCOL gKavoHttp;
extern KAVO_DOWNLOAD_PROTOCOL gKavoDownload;

// The five interfaces as InstallUpdateClientProtocols opened them.
struct UPDATE_CLIENT_INTERFACES {
    EFI_HANDLE ClientHandle;
    KAVO_CABLE_PROTOCOL* Cable;
    KAVO_PPPOE_PROTOCOL* Pppoe;
    KAVO_DNS_PROTOCOL* Dns;
    KAVO_HTTP_PROTOCOL* Http;
    KAVO_DOWNLOAD_PROTOCOL* Download;
};

// Installs the five protocols on one handle (a new one the first time), fills their data
// words and opens each by driver; the status of the last open.
EFI_STATUS InstallUpdateClientProtocols(EFI_HANDLE imageHandle, UPDATE_CLIENT_INTERFACES* outInterfaces);

// Publishes (or rewrites) KAVO_PPPOE_DATA on the image handle for an open PPPoE session.
EFI_STATUS Init_MnpConfig(const UINT8 clientMac[6], const UINT8 serverMac[6], const UINT8 sessionId[2]);

// The wired link and the dotted-quad parser (also reachable through the interfaces).
EFI_STATUS EFIAPI Cable_Init(KAVO_CABLE_PROTOCOL* This, EFI_HANDLE Controller, EFI_IP4_IPCONFIG_DATA* IpConfig);
EFI_STATUS EFIAPI ParseDottedQuad(const CHAR16* Text, UINT8* outAddress);

// Returns the client's globals to their start state, freeing what they hold.
VOID ResetUpdateClient();
