// TCPv4 protocol and its service binding.
#pragma once

#include "uefi/protocol/network.h"

// Lays out the firmware's TCP over IPv4 interface. The service binding creates a child that
// carries EFI_TCP4_PROTOCOL; the child is given its addresses and options with Configure, then
// connected, and after that moves data with Transmit and Receive. Connect, Transmit, Receive and
// Close are asynchronous: each takes a token, returns at once, and later stores the result in the
// token's Status and signals its Event. Tokens and the buffers they point to must therefore stay
// alive until that signal.
#define EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID \
    { 0x00720665, 0x67eb, 0x4a99, { 0xba, 0xf7, 0xd3, 0xc3, 0x3a, 0x1c, 0x7c, 0xc9 } }
inline constexpr EFI_GUID kTcp4ServiceBindingProtocolGuid = EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID;
#define EFI_TCP4_PROTOCOL_GUID \
    { 0x65530bc7, 0xa359, 0x410f, { 0xb0, 0x10, 0x5a, 0xad, 0xc7, 0xec, 0x2b, 0x62 } }
inline constexpr EFI_GUID kTcp4ProtocolGuid = EFI_TCP4_PROTOCOL_GUID;

// EFI_IPv4_ADDRESS has byte alignment, so the addresses sit unaligned at offsets 1 and 5. They end
// at 9, and one padding byte puts StationPort at 10.
struct EFI_TCP4_ACCESS_POINT {
    BOOLEAN UseDefaultAddress;
    EFI_IPv4_ADDRESS StationAddress;
    EFI_IPv4_ADDRESS SubnetMask;
    UINT16 StationPort;
    EFI_IPv4_ADDRESS RemoteAddress;
    UINT16 RemotePort;
    // TRUE opens the connection actively through Connect; FALSE makes the instance listen.
    BOOLEAN ActiveFlag;
};
static_assert(sizeof(EFI_TCP4_ACCESS_POINT) == 20 && offsetof(EFI_TCP4_ACCESS_POINT, StationPort) == 10 &&
              offsetof(EFI_TCP4_ACCESS_POINT, RemoteAddress) == 12 && offsetof(EFI_TCP4_ACCESS_POINT, ActiveFlag) == 18);

struct EFI_TCP4_OPTION {
    UINT32 ReceiveBufferSize;
    UINT32 SendBufferSize;
    UINT32 MaxSynBackLog;
    UINT32 ConnectionTimeout;
    UINT32 DataRetries;
    UINT32 FinTimeout;
    UINT32 TimeWaitTimeout;
    UINT32 KeepAliveProbes;
    UINT32 KeepAliveTime;
    UINT32 KeepAliveInterval;
    // The ten UINT32 fields end at 40; these five flags reach 45, and padding rounds the size up
    // to 48.
    BOOLEAN EnableNagle;
    BOOLEAN EnableTimeStamp;
    BOOLEAN EnableWindowScaling;
    BOOLEAN EnableSelectiveAck;
    BOOLEAN EnablePathMtuDiscovery;
};
static_assert(sizeof(EFI_TCP4_OPTION) == 48 && offsetof(EFI_TCP4_OPTION, EnableNagle) == 40);

struct EFI_TCP4_CONFIG_DATA {
    UINT8 TypeOfService;
    UINT8 TimeToLive;
    EFI_TCP4_ACCESS_POINT AccessPoint;
    // May be null, in which case the driver uses its default options. AccessPoint ends at 22, so
    // two padding bytes precede this pointer.
    EFI_TCP4_OPTION* ControlOption;
};
static_assert(sizeof(EFI_TCP4_CONFIG_DATA) == 32 && offsetof(EFI_TCP4_CONFIG_DATA, AccessPoint) == 2 &&
              offsetof(EFI_TCP4_CONFIG_DATA, ControlOption) == 24);

enum EFI_TCP4_CONNECTION_STATE : UINT32 {
    Tcp4StateClosed = 0,
    Tcp4StateListen = 1,
    Tcp4StateSynSent = 2,
    Tcp4StateSynReceived = 3,
    Tcp4StateEstablished = 4,
    Tcp4StateFinWait1 = 5,
    Tcp4StateFinWait2 = 6,
    Tcp4StateClosing = 7,
    Tcp4StateTimeWait = 8,
    Tcp4StateCloseWait = 9,
    Tcp4StateLastAck = 10,
};

// Status is meaningful only once Event has been signalled; the return value of the call itself
// only tells whether the request was accepted.
struct EFI_TCP4_COMPLETION_TOKEN {
    EFI_EVENT Event;
    EFI_STATUS Status;
};
static_assert(sizeof(EFI_TCP4_COMPLETION_TOKEN) == 16);

struct EFI_TCP4_CONNECTION_TOKEN {
    EFI_TCP4_COMPLETION_TOKEN CompletionToken;
};

struct EFI_TCP4_FRAGMENT_DATA {
    UINT32 FragmentLength;
    VOID* FragmentBuffer;
};
static_assert(sizeof(EFI_TCP4_FRAGMENT_DATA) == 16);

// A header with a variable table: n fragments need 16 + 16 * n bytes, so three take 64, and sizeof
// covers just one. The caller supplies the buffers and their total in DataLength, which the driver
// replaces with the number of bytes received.
struct EFI_TCP4_RECEIVE_DATA {
    BOOLEAN UrgentFlag;
    UINT32 DataLength;
    UINT32 FragmentCount;
    EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_TCP4_RECEIVE_DATA) == 32 && offsetof(EFI_TCP4_RECEIVE_DATA, DataLength) == 4 &&
              offsetof(EFI_TCP4_RECEIVE_DATA, FragmentTable) == 16);

// DataLength must equal the sum of the fragment lengths. The table starts at 16 as in the receive
// record, although two flags come first here.
struct EFI_TCP4_TRANSMIT_DATA {
    BOOLEAN Push;
    BOOLEAN Urgent;
    UINT32 DataLength;
    UINT32 FragmentCount;
    EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_TCP4_TRANSMIT_DATA) == 32 && offsetof(EFI_TCP4_TRANSMIT_DATA, DataLength) == 4 &&
              offsetof(EFI_TCP4_TRANSMIT_DATA, FragmentTable) == 16);

struct EFI_TCP4_IO_TOKEN {
    EFI_TCP4_COMPLETION_TOKEN CompletionToken;
    // Receive reads RxData and Transmit reads TxData from the same 8 bytes, so the member set must
    // match the call.
    union {
        EFI_TCP4_RECEIVE_DATA* RxData;
        EFI_TCP4_TRANSMIT_DATA* TxData;
    } Packet;
};
static_assert(sizeof(EFI_TCP4_IO_TOKEN) == 24);

struct EFI_TCP4_CLOSE_TOKEN {
    EFI_TCP4_COMPLETION_TOKEN CompletionToken;
    // TRUE resets the connection at once; FALSE closes it in an orderly way, after pending data is
    // sent.
    BOOLEAN AbortOnClose;
};
static_assert(sizeof(EFI_TCP4_CLOSE_TOKEN) == 24 && offsetof(EFI_TCP4_CLOSE_TOKEN, AbortOnClose) == 16);

struct EFI_TCP4_PROTOCOL {
    // The IP4, MNP and SNP mode records are not read here.
    EFI_STATUS(EFIAPI* GetModeData)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_STATE* Tcp4State,
                                    EFI_TCP4_CONFIG_DATA* Tcp4ConfigData, VOID* Ip4ModeData, VOID* MnpConfigData,
                                    VOID* SnpModeData);
    // A null TcpConfigData resets the instance and drops its configuration.
    EFI_STATUS(EFIAPI* Configure)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONFIG_DATA* TcpConfigData);
    EFI_STATUS(EFIAPI* Routes)(EFI_TCP4_PROTOCOL* This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS* SubnetAddress,
                               EFI_IPv4_ADDRESS* SubnetMask, EFI_IPv4_ADDRESS* GatewayAddress);
    EFI_STATUS(EFIAPI* Connect)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_TOKEN* ConnectionToken);
    // An untyped slot that keeps Transmit at offset 40.
    VOID* Accept;
    EFI_STATUS(EFIAPI* Transmit)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* Token);
    EFI_STATUS(EFIAPI* Receive)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* Token);
    EFI_STATUS(EFIAPI* Close)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CLOSE_TOKEN* CloseToken);
    EFI_STATUS(EFIAPI* Cancel)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_COMPLETION_TOKEN* Token);
    // Lets the driver process packets now, which speeds up a loop that waits for a token.
    EFI_STATUS(EFIAPI* Poll)(EFI_TCP4_PROTOCOL* This);
};
static_assert(sizeof(EFI_TCP4_PROTOCOL) == 80 && offsetof(EFI_TCP4_PROTOCOL, Transmit) == 40);
