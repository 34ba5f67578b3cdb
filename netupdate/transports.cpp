// UDP and TCP transports over the firmware's UDP4 and TCP4 protocols.
#include "netupdate/transports.h"

#include "netupdate/dns_resolver.h"
#include "netupdate/net_log.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

// Opens, configures and tears down the UDP child used for DNS and the TCP child used for HTTP, and
// moves data through them with completion tokens. Init allocates a session, Connect creates and
// configures its child, and the transmit and receive functions then work on it. Each token has an
// event whose notify sets a flag in the transport; the waiting loops poll the driver until that
// flag is set or a timer fires. This module owns the one current session of each kind, so a new
// Init or ResetTransports frees the earlier one and the pointers handed out for it.
constexpr UINT16 kDnsPort = 53;
constexpr UINT16 kHttpPort = 80;
constexpr UINT32 kFirstEphemeralPort = 49152;

// The sessions are owned here. The transport pointers beside them only alias the transport inside
// the current session and must be changed together with it.
DNS_SESSION* gDnsSession = nullptr;
UDP4_TRANSPORT* gUdpTransport = nullptr;
HTTP_SESSION* gHttpSession = nullptr;
TCP4_TRANSPORT* gTcpTransport = nullptr;
// Set by both DNS_Connect and HTTP_Connect. ReconnectHttpSession opens its new child on this
// device, and refuses to run while it is null.
EFI_HANDLE gLastDevice = nullptr;
// The TCP control options live as long as the configuration that points at them.
EFI_TCP4_OPTION gTcpOptions;

// Each notify sets a flag of the transport it was armed for (its context), never of
// whichever transport is current: a late completion of an old child cannot touch a new one.
VOID EFIAPI UdpTxNotify(EFI_EVENT, VOID* context) { static_cast<UDP4_TRANSPORT*>(context)->TxFlag = 1; }
VOID EFIAPI UdpRxNotify(EFI_EVENT, VOID* context) { static_cast<UDP4_TRANSPORT*>(context)->RxFlag = 1; }
VOID EFIAPI TcpConnectNotify(EFI_EVENT, VOID* context) { static_cast<TCP4_TRANSPORT*>(context)->ConnectDone = 1; }
VOID EFIAPI TcpTxNotify(EFI_EVENT, VOID* context) { static_cast<TCP4_TRANSPORT*>(context)->TxFlag = 1; }
VOID EFIAPI TcpRxNotify(EFI_EVENT, VOID* context) { static_cast<TCP4_TRANSPORT*>(context)->RxFlag = 1; }
VOID EFIAPI TcpCloseNotify(EFI_EVENT, VOID* context) { static_cast<TCP4_TRANSPORT*>(context)->CloseDone = 1; }

// A one-shot timer for a bounded wait; CheckEvent tells when it has fired.
struct WaitTimer {
    EFI_EVENT event = nullptr;
    // The timeout is in units of 100 ns, as SetTimer takes it. If arming fails the event stays
    // set, and the destructor closes it.
    EFI_STATUS Start(UINT64 timeout) {
        EFI_STATUS status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &event);
        if (IsError(status)) {
            event = nullptr;
            NET_LOG("Create Time Event fail = %r\n", status);
            return status;
        }
        status = gBS->SetTimer(event, TimerRelative, timeout);
        if (IsError(status))
            NET_LOG("Create Time Event fail = %r\n", status);
        return status;
    }
    // CheckEvent clears the signal it reports, so this gives true once per firing; callers must
    // leave their loop on the first true. Without an event it counts as expired, so a loop cannot
    // spin for ever.
    bool Expired() const { return !event || gBS->CheckEvent(event) == EFI_SUCCESS; }
    // Closes the event on every way out of the waiting function, early returns included.
    ~WaitTimer() {
        if (event) {
            (void)gBS->SetTimer(event, TimerCancel, 0);  // closing cancels it anyway
            gBS->CloseEvent(event);
        }
    }
};

// The notify runs at TPL_CALLBACK, so it can interrupt a loop that waits at application level and
// set the flag the loop is looking at. On failure the event is nulled, which lets the close
// functions run on a half-initialized transport.
EFI_STATUS CreateNotifyEvent(EFI_EVENT_NOTIFY notify, VOID* context, EFI_EVENT* outEvent) {
    EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify, context, outEvent);
    if (IsError(status))
        *outEvent = nullptr;
    return status;
}

VOID CloseEventIfAny(EFI_EVENT* event) {
    if (*event)
        gBS->CloseEvent(*event);
    *event = nullptr;
}

// ---- UDP ----

VOID CloseUdpChild(UDP4_TRANSPORT* transport, EFI_HANDLE imageHandle) {
    if (transport->Udp4) {
        // Reset the instance first: every token still queued completes with EFI_ABORTED now,
        // while its event and buffers are still ours.
        (void)transport->Udp4->Configure(transport->Udp4, nullptr);
        NET_LOG("Debug: Close UDP4 Protocol\n");
        // Must name the same agent and controller handles as the OpenProtocol call in
        // OpenUdpChild, or the firmware finds no such open to close.
        EFI_STATUS status = gBS->CloseProtocol(transport->UdpInstanceHandle, &kUdp4ProtocolGuid, imageHandle,
                                               transport->UdpInstanceHandle);
        if (IsError(status))
            NET_LOG("gBS->CloseProtocol(Udp4) = %r\n", status);
        transport->Udp4 = nullptr;
    }
    CloseEventIfAny(&transport->TransmitToken.Event);
    CloseEventIfAny(&transport->ReceiveToken.Event);
    FreePoolAndClear(&transport->RxPlaceholder.FragmentTable[0].FragmentBuffer);
    if (transport->UdpInstanceHandle && transport->ServiceBinding) {
        NET_LOG("Debug: Destroy child\n");
        EFI_STATUS status = transport->ServiceBinding->DestroyChild(transport->ServiceBinding, transport->UdpInstanceHandle);
        if (IsError(status))
            NET_LOG("UdpSb->DestroyChild() = %r\n", status);
        else
            NET_LOG("Debug: Destroy child success\n");
    }
    // A null handle is how DNS_Connect knows that there is no earlier child to close.
    transport->UdpInstanceHandle = nullptr;
    transport->TxFlag = 0;
    transport->RxFlag = 0;
}

// Frees the session with everything it holds, closing the child first because the child still uses
// the transport's events and buffers. DNS_Init also calls it for a session whose allocations only
// partly succeeded. The globals are not touched, so a caller that frees the current session must
// clear them.
VOID FreeDnsSession(DNS_SESSION* session) {
    if (!session)
        return;
    if (session->Transport) {
        CloseUdpChild(session->Transport, session->ImageHandle);
        FreeBuffer(session->Transport->SessionData);
        FreeBuffer(session->Transport);
    }
    FreeBuffer(session->ConfigData);
    FreeBuffer(session);
}

// Gets the service binding from the device, creates a child and opens UDP4 on it. A failure part
// of the way leaves what was already made in the transport; the caller then runs CloseUdpChild to
// release it.
EFI_STATUS OpenUdpChild(UDP4_TRANSPORT* transport, EFI_HANDLE device, EFI_HANDLE imageHandle) {
    NET_LOG("Locate Udp4 Binding Protocol\n");
    EFI_STATUS status = gBS->HandleProtocol(device, &kUdp4ServiceBindingProtocolGuid,
                                            reinterpret_cast<VOID**>(&transport->ServiceBinding));
    if (IsError(status)) {
        NET_LOG("Locate Udp4 Binding Protocol Fail\n");
        return status;
    }
    NET_LOG("Create Udp Instance\n");
    // CreateChild makes a new handle only when it is given a null one; a handle left from before
    // would get the protocol installed on it instead.
    transport->UdpInstanceHandle = nullptr;
    status = transport->ServiceBinding->CreateChild(transport->ServiceBinding, &transport->UdpInstanceHandle);
    if (IsError(status)) {
        NET_LOG("Create Udp Instance Fail\n");
        return status;
    }
    NET_LOG("Udp4pack->UdpInstanceHandle=%x\n", transport->UdpInstanceHandle);
    NET_LOG("Open Udp Protocol\n");
    status = gBS->OpenProtocol(transport->UdpInstanceHandle, &kUdp4ProtocolGuid, reinterpret_cast<VOID**>(&transport->Udp4),
                               imageHandle, transport->UdpInstanceHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (IsError(status)) {
        transport->Udp4 = nullptr;
        NET_LOG("Open Udp Protocol Fail Status = %r\n", status);
    }
    return status;
}

// Creates the two token events and the placeholder that the receive token points at until the
// driver delivers a datagram. On failure the events made so far remain for CloseUdpChild. The
// child must already be open, and nothing may be queued yet.
EFI_STATUS InitializeUdpInstanceData(UDP4_TRANSPORT* transport) {
    EFI_STATUS status = CreateNotifyEvent(transport->TxNotify, transport, &transport->TransmitToken.Event);
    if (IsError(status)) {
        NET_LOG("CreateEvent TransmitCallback error, Status = %r\n", status);
        return status;
    }
    status = CreateNotifyEvent(transport->RxNotify, transport, &transport->ReceiveToken.Event);
    if (IsError(status)) {
        NET_LOG("CreateEvent ReceiveCallback error, Status = %r\n", status);
        return status;
    }
    VOID* buffer = AllocateZeroedBuffer(kUdpReceivePlaceholderSize);
    if (!buffer) {
        NET_LOG("CreateEvent FragmentBuffer error, Status = %r\n", EFI_OUT_OF_RESOURCES);
        return EFI_OUT_OF_RESOURCES;
    }
    transport->RxPlaceholder.DataLength = kUdpReceivePlaceholderSize;
    transport->RxPlaceholder.FragmentCount = 1;
    transport->RxPlaceholder.FragmentTable[0].FragmentLength = kUdpReceivePlaceholderSize;
    transport->RxPlaceholder.FragmentTable[0].FragmentBuffer = buffer;
    // On completion the driver replaces this pointer with its own receive data. RecycleUdpReceive
    // puts the placeholder back.
    transport->ReceiveToken.Packet.RxData = &transport->RxPlaceholder;
    transport->ReceiveToken.Status = EFI_NOT_READY;
    return EFI_SUCCESS;
}

// Fills the configuration from the transport's addresses and configures the child. The same
// addresses go into the session data that UDPTransmit attaches to each datagram. The source port
// is missing there until DNS_Connect has read back the one in use.
EFI_STATUS ConfigureUdp(DNS_SESSION* session) {
    UDP4_TRANSPORT* transport = session->Transport;
    EFI_UDP4_CONFIG_DATA* config = session->ConfigData;
    ZeroBytes(config, sizeof(*config));
    config->AcceptBroadcast = TRUE;
    config->AllowDuplicatePort = TRUE;
    config->TimeToLive = 64;
    config->StationAddress = transport->StationAddress;
    config->SubnetMask = transport->SubnetMask;
    // A random source port (with the random id) makes a forged reply a guess of 32 bits.
    UINT16 port = 0;
    GetRandomBytes(&port, sizeof(port));
    // Gives 49152 to 65535, the dynamic port range. There are 16384 such ports, which divides
    // 65536 evenly, so each is equally likely. A random 20000 leaves 3616 and becomes port 52768.
    config->StationPort = UINT16(kFirstEphemeralPort + port % (0x10000 - kFirstEphemeralPort));
    config->RemoteAddress = transport->RemoteAddress;
    config->RemotePort = transport->RemotePort;
    const UINT8* mask = transport->SubnetMask.Addr;
    NET_LOG("SubnetMask = %d.%d.%d.%d \n", mask[0], mask[1], mask[2], mask[3]);
    if (!transport->SessionData) {
        NET_LOG("KAVO NetHTTPFun warning:Udp4SessionData=NULL!!\n");
        return EFI_INVALID_PARAMETER;
    }
    transport->SessionData->SourceAddress = transport->StationAddress;
    transport->SessionData->DestinationAddress = transport->RemoteAddress;
    transport->SessionData->DestinationPort = transport->RemotePort;
    // Any failure, not just a taken port, leads to the second try; if the cause is something else,
    // that try's status is what the caller sees.
    EFI_STATUS status = transport->Udp4->Configure(transport->Udp4, config);
    if (IsError(status)) {
        // The port may be taken: the driver then picks one.
        config->StationPort = 0;
        status = transport->Udp4->Configure(transport->Udp4, config);
    }
    return status;
}

// ---- TCP ----

VOID CloseTcpChild(TCP4_TRANSPORT* transport, EFI_HANDLE imageHandle) {
    if (transport->Tcp4) {
        // An abort: every token still queued completes now, while its event is ours.
        (void)transport->Tcp4->Configure(transport->Tcp4, nullptr);
        NET_LOG("Debug: Close TCP4 Protocol\n");
        EFI_STATUS status = gBS->CloseProtocol(transport->ChildHandle, &kTcp4ProtocolGuid, imageHandle, transport->ChildHandle);
        if (IsError(status))
            NET_LOG("gBS->CloseProtocol(Tcp4) = %r\n", status);
        // Fetch in the HTTP client takes a null Tcp4 as a sign that it must reconnect.
        transport->Tcp4 = nullptr;
    }
    CloseEventIfAny(&transport->ConnectToken.CompletionToken.Event);
    CloseEventIfAny(&transport->TransmitToken.CompletionToken.Event);
    CloseEventIfAny(&transport->ReceiveToken.CompletionToken.Event);
    CloseEventIfAny(&transport->CloseToken.CompletionToken.Event);
    if (transport->ChildHandle && transport->ServiceBinding) {
        NET_LOG("Debug: Destroy child\n");
        EFI_STATUS status = transport->ServiceBinding->DestroyChild(transport->ServiceBinding, transport->ChildHandle);
        if (IsError(status))
            NET_LOG("TcpSb->DestroyChild() = %r\n", status);
        else
            NET_LOG("Debug: Destroy child success\n");
    }
    transport->ChildHandle = nullptr;
    transport->ConnectDone = 0;
    transport->TxFlag = 0;
    transport->RxFlag = 0;
    transport->CloseDone = 0;
    // The reset above has completed a queued transmit, so there is nothing left to wait for.
    transport->TransmitPending = FALSE;
    // Cleared because the flag describes the connection that has just gone; left set, it would
    // make Fetch drop the next good connection.
    transport->PeerClosed = FALSE;
}

// Closes the child before freeing the receive buffer, since a queued receive would still point
// into that buffer.
VOID FreeTcpTransport(TCP4_TRANSPORT* transport, EFI_HANDLE imageHandle) {
    if (!transport)
        return;
    CloseTcpChild(transport, imageHandle);
    FreeBuffer(transport->ReceiveBuffer);
    FreeBuffer(transport);
}

// Frees both transports and the downloaded data. Pointers to the archive or the image obtained
// from this session, such as the one Download_File returns, are dead afterwards. HTTP_Init also
// uses it to drop a session that was only partly allocated.
VOID FreeHttpSession(HTTP_SESSION* session) {
    if (!session)
        return;
    FreeTcpTransport(session->Transport, session->ImageHandle);
    FreeTcpTransport(session->SpareTransport, session->ImageHandle);
    FreeBuffer(session->ConfigData);
    FreeBuffer(session->zip);
    FreeBuffer(session->RomImage);
    FreeBuffer(session);
}

// Prepares the addresses and notify functions only. The child, its events and the receive buffer
// come with HTTP_Connect. Returns null when memory is short.
TCP4_TRANSPORT* NewTcpTransport(const EFI_IPv4_ADDRESS* station, const EFI_IPv4_ADDRESS* mask) {
    auto* transport = static_cast<TCP4_TRANSPORT*>(AllocateZeroedBuffer(sizeof(TCP4_TRANSPORT)));
    if (!transport)
        return nullptr;
    transport->ConnectNotify = TcpConnectNotify;
    transport->TxNotify = TcpTxNotify;
    transport->RxNotify = TcpRxNotify;
    transport->CloseNotify = TcpCloseNotify;
    transport->RemotePort = kHttpPort;
    transport->StationAddress = *station;
    transport->SubnetMask = *mask;
    return transport;
}

// Follows the same steps as OpenUdpChild, for TCP4. After a failure HTTP_Connect calls
// CloseTcpChild, which destroys a child that was created but could not be opened.
EFI_STATUS OpenTcpChild(TCP4_TRANSPORT* transport, EFI_HANDLE device, EFI_HANDLE imageHandle) {
    NET_LOG("Locate Tcp4 Binding Protocol\n");
    EFI_STATUS status = gBS->HandleProtocol(device, &kTcp4ServiceBindingProtocolGuid,
                                            reinterpret_cast<VOID**>(&transport->ServiceBinding));
    if (IsError(status)) {
        NET_LOG("Locate Tcp4 Binding Protocol Fail\n");
        return status;
    }
    NET_LOG("Create Tcp Instance\n");
    transport->ChildHandle = nullptr;
    status = transport->ServiceBinding->CreateChild(transport->ServiceBinding, &transport->ChildHandle);
    if (IsError(status)) {
        NET_LOG("Create Tcp Instance Fail\n");
        return status;
    }
    NET_LOG("Open Tcp Protocol\n");
    status = gBS->OpenProtocol(transport->ChildHandle, &kTcp4ProtocolGuid, reinterpret_cast<VOID**>(&transport->Tcp4),
                               imageHandle, transport->ChildHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (IsError(status)) {
        transport->Tcp4 = nullptr;
        NET_LOG("Open Tcp Protocol Fail\n");
    }
    return status;
}

// Creates the four token events and points the tokens at their data. The events are made anew for
// every child, because CloseTcpChild closes them. A failure stops the chain and leaves the earlier
// events for CloseTcpChild.
EFI_STATUS InitializeTcpInstanceData(TCP4_TRANSPORT* transport) {
    EFI_STATUS status = CreateNotifyEvent(transport->ConnectNotify, transport, &transport->ConnectToken.CompletionToken.Event);
    if (!IsError(status))
        status = CreateNotifyEvent(transport->TxNotify, transport, &transport->TransmitToken.CompletionToken.Event);
    if (!IsError(status))
        status = CreateNotifyEvent(transport->RxNotify, transport, &transport->ReceiveToken.CompletionToken.Event);
    if (!IsError(status))
        status = CreateNotifyEvent(transport->CloseNotify, transport, &transport->CloseToken.CompletionToken.Event);
    if (IsError(status))
        return status;
    // Allocated on the first connection and reused by later ones. The extra byte is room for the
    // terminator that HTTP_RecieveFile writes after a full segment.
    if (!transport->ReceiveBuffer) {
        transport->ReceiveBuffer = static_cast<UINT8*>(AllocateZeroedBuffer(kTcpReceiveBufferSize + 1));
        if (!transport->ReceiveBuffer)
            return EFI_OUT_OF_RESOURCES;
    }
    transport->RxData.DataLength = kTcpReceiveBufferSize;
    transport->RxData.FragmentCount = 1;
    transport->RxData.FragmentTable[0].FragmentLength = kTcpReceiveBufferSize;
    transport->RxData.FragmentTable[0].FragmentBuffer = transport->ReceiveBuffer;
    transport->ReceiveToken.Packet.RxData = &transport->RxData;
    transport->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
    transport->TransmitToken.Packet.TxData = &transport->TxData;
    transport->CloseToken.AbortOnClose = FALSE;
    return EFI_SUCCESS;
}

// Describes an outgoing connection from the transport's station address to the update server.
// Configure does not connect yet; HTTP_Connect adds the routes first and then starts the
// handshake.
EFI_STATUS ConfigureTcp(HTTP_SESSION* session) {
    TCP4_TRANSPORT* transport = session->Transport;
    EFI_TCP4_CONFIG_DATA* config = session->ConfigData;
    ZeroBytes(config, sizeof(*config));
    config->TypeOfService = 0;
    config->TimeToLive = 128;
    config->AccessPoint.UseDefaultAddress = FALSE;
    config->AccessPoint.StationAddress = transport->StationAddress;
    config->AccessPoint.SubnetMask = transport->SubnetMask;
    // Port 0 lets the driver choose a local port, so a reconnect does not depend on the old port
    // being free.
    config->AccessPoint.StationPort = 0;
    // Read from the global at connect time and not stored in the transport. The server's address
    // must be there before HTTP_Connect, and a reconnect uses whatever it holds by then.
    config->AccessPoint.RemoteAddress = gUpdateClientAddresses.UpdateServerAddress;
    config->AccessPoint.RemotePort = transport->RemotePort;
    config->AccessPoint.ActiveFlag = TRUE;
    const UINT8* remote = config->AccessPoint.RemoteAddress.Addr;
    NET_LOG("RemoteAddr = %d.%d.%d.%d \n", remote[0], remote[1], remote[2], remote[3]);
    NET_LOG("RemotePort = %d\n", config->AccessPoint.RemotePort);
    gTcpOptions = {};
    gTcpOptions.ReceiveBufferSize = 0xFFFF;
    gTcpOptions.SendBufferSize = 0xFFFF;
    gTcpOptions.MaxSynBackLog = 5;
    gTcpOptions.ConnectionTimeout = 15;
    gTcpOptions.DataRetries = 12;
    gTcpOptions.FinTimeout = 2;
    gTcpOptions.TimeWaitTimeout = 1;
    gTcpOptions.KeepAliveProbes = 6;
    gTcpOptions.KeepAliveTime = 7200;
    gTcpOptions.KeepAliveInterval = 30;
    gTcpOptions.EnableNagle = TRUE;
    config->ControlOption = &gTcpOptions;
    return transport->Tcp4->Configure(transport->Tcp4, config);
}

// Copies the routes of an IP configuration into a child through the given function, which lets UDP
// and TCP share the loop. The fail text is a format string that must take exactly one status. The
// first refusal ends the loop, and routes added before it stay in the child. An empty table
// succeeds without a call.
template <typename RouteFunction>
EFI_STATUS AddRoutes(const EFI_IP4_IPCONFIG_DATA* ipConfig, const CHAR8* failText, RouteFunction addRoute) {
    NET_LOG("RouteTableSize=%x\n", ipConfig->RouteTableSize);
    if (ipConfig->RouteTableSize && !ipConfig->RouteTable)
        return EFI_INVALID_PARAMETER;
    for (UINT32 i = 0; i < ipConfig->RouteTableSize; i++) {
        // A local copy, because the Routes calls take pointers to non-const addresses and the
        // configuration is const here.
        EFI_IP4_ROUTE_TABLE route = ipConfig->RouteTable[i];
        const UINT8* gateway = route.GatewayAddress.Addr;
        if ((gateway[0] | gateway[1] | gateway[2] | gateway[3]) == 0)
            continue;
        NET_LOG("SubnetAddress[%x]=%x\n", i, *reinterpret_cast<const UINT32*>(route.SubnetAddress.Addr));
        NET_LOG("SubnetMask[%x]=%x\n", i, *reinterpret_cast<const UINT32*>(route.SubnetMask.Addr));
        NET_LOG("GatewayAddress[%x]=%x\n", i, *reinterpret_cast<const UINT32*>(route.GatewayAddress.Addr));
        EFI_STATUS status = addRoute(&route);
        if (IsError(status)) {
            NET_LOG(failText, status);
            return status;
        }
    }
    return EFI_SUCCESS;
}

}  // namespace

// ---- DNS session over UDP ----

EFI_STATUS EFIAPI DNS_Init(KAVO_DNS_PROTOCOL* This, DNS_SESSION** outSession, const EFI_IPv4_ADDRESS* SubnetMask) {
    if (!This || !outSession || !SubnetMask)
        return EFI_INVALID_PARAMETER;
    NET_LOG("DNS Init Start\n");
    // A retried lookup starts a new session: the old child goes first, so that a late
    // reply to the old query can never complete into the new session.
    FreeDnsSession(gDnsSession);
    gDnsSession = nullptr;
    gUdpTransport = nullptr;
    auto* session = static_cast<DNS_SESSION*>(AllocateZeroedBuffer(sizeof(DNS_SESSION)));
    if (!session) {
        NET_LOG("Allocate memory fail\n");
        return EFI_OUT_OF_RESOURCES;
    }
    session->Transport = static_cast<UDP4_TRANSPORT*>(AllocateZeroedBuffer(sizeof(UDP4_TRANSPORT)));
    session->ConfigData = static_cast<EFI_UDP4_CONFIG_DATA*>(AllocateZeroedBuffer(sizeof(EFI_UDP4_CONFIG_DATA)));
    if (session->Transport)
        session->Transport->SessionData =
            static_cast<EFI_UDP4_SESSION_DATA*>(AllocateZeroedBuffer(sizeof(EFI_UDP4_SESSION_DATA)));
    if (!session->Transport || !session->ConfigData || !session->Transport->SessionData) {
        FreeDnsSession(session);
        return EFI_OUT_OF_RESOURCES;
    }
    UDP4_TRANSPORT* transport = session->Transport;
    transport->TxNotify = UdpTxNotify;
    transport->RxNotify = UdpRxNotify;
    transport->RemotePort = kDnsPort;
    transport->StationAddress = gUpdateClientAddresses.DnsStation;
    transport->SubnetMask = *SubnetMask;
    transport->RemoteAddress = gUpdateClientAddresses.DnsServer;
    session->ImageHandle = This->ImageHandle;
    session->ClientHandle = This->ClientHandle;
    // The globals are set only once all allocations have succeeded, so they never point at a
    // half-built session.
    gDnsSession = session;
    gUdpTransport = transport;
    *outSession = session;
    return EFI_SUCCESS;
}

// Opens a child on the device, prepares its tokens, configures it and adds the routes, in that
// order, since each step needs the one before. A failure in the first two steps closes the child
// here. After a later failure it stays open until the next DNS_Connect or until the session is
// freed.
EFI_STATUS EFIAPI DNS_Connect(KAVO_DNS_PROTOCOL*, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                              DNS_SESSION* Session) {
    if (!Device || !Session || !Session->Transport)
        return EFI_INVALID_PARAMETER;
    NET_LOG("DNS Connect start\n");
    // Only the pointer is kept, not a copy.
    Session->IpConfig = IpConfig;
    NET_LOG("Open UDP4 Protocol\n");
    gLastDevice = Device;
    NET_LOG("DeviceHandle=%x\n", Device);
    UDP4_TRANSPORT* transport = Session->Transport;
    if (transport->UdpInstanceHandle)
        CloseUdpChild(transport, Session->ImageHandle);  // connected before: start afresh
    EFI_STATUS status = OpenUdpChild(transport, Device, Session->ImageHandle);
    if (IsError(status)) {
        NET_LOG("Open Udp4 Protocol Fail\n");
        CloseUdpChild(transport, Session->ImageHandle);
        return status;
    }
    NET_LOG("Initialize UDP4 Instance Data\n");
    status = InitializeUdpInstanceData(transport);
    if (IsError(status)) {
        NET_LOG("InitializeInstanceData() error, close events\n");
        NET_LOG("Initialize UDP4 Instance Data Fail\n");
        CloseUdpChild(transport, Session->ImageHandle);
        return status;
    }
    NET_LOG("Configure UDP4 Instance\n");
    status = ConfigureUdp(Session);
    if (IsError(status)) {
        NET_LOG("Configure UDP4 Instance Fail\n");
        return status;
    }
    if (IpConfig) {
        status = DNS_Route(transport, IpConfig);
        if (IsError(status)) {
            NET_LOG("DNS add route table fail\n");
            return status;
        }
    }
    // Reads the configuration back because the driver may have chosen the port. The session data
    // then names the port in use as the source of each datagram.
    status = transport->Udp4->GetModeData(transport->Udp4, Session->ConfigData, nullptr, nullptr, nullptr);
    if (IsError(status))
        return status;
    transport->SessionData->SourcePort = Session->ConfigData->StationPort;
    NET_LOG("DNSptr->Udp4CfgData->StationPort=%d\n", Session->ConfigData->StationPort);
    return EFI_SUCCESS;
}

EFI_STATUS DNS_Route(UDP4_TRANSPORT* transport, const EFI_IP4_IPCONFIG_DATA* ipConfig) {
    if (!transport || !transport->Udp4 || !ipConfig)
        return EFI_INVALID_PARAMETER;
    NET_LOG("DNS Route\n");
    // FALSE in the Routes call means that the route is added, not deleted.
    return AddRoutes(ipConfig, "Udp Add Route Fail, Status = %r\n", [&](EFI_IP4_ROUTE_TABLE* route) {
        return transport->Udp4->Routes(transport->Udp4, FALSE, &route->SubnetAddress, &route->SubnetMask,
                                       &route->GatewayAddress);
    });
}

// Sends one datagram and waits until the driver has finished with it, so the caller may reuse the
// data after a normal return or a timeout. The status returned is the one of the completed token,
// not just that of queuing it.
EFI_STATUS UDPTransmit(const UINT8* data, UDP4_TRANSPORT* transport, UINT32 length) {
    if (!data || !transport || !transport->Udp4)
        return EFI_INVALID_PARAMETER;
    NET_LOG("DNS TransferData = ");
    for (UINT32 i = 0; i < length; i++)
        NET_LOG("%x ", data[i]);
    NET_LOG("\n");
    NET_LOG("Udp4Pack->TxData.DataLength = %d\n", length);
    transport->TxData.UdpSessionData = transport->SessionData;
    transport->TxData.GatewayAddress = nullptr;
    transport->TxData.DataLength = length;
    transport->TxData.FragmentCount = 1;
    transport->TxData.FragmentTable[0].FragmentLength = length;
    transport->TxData.FragmentTable[0].FragmentBuffer = const_cast<UINT8*>(data);
    transport->TransmitToken.Packet.TxData = &transport->TxData;
    // The status and the flag are reset before Transmit because completion can come during that
    // call. Resetting them afterwards could wipe it out, and the loop would wait until its
    // timeout.
    transport->TransmitToken.Status = EFI_NOT_READY;
    transport->TxFlag = 0;
    EFI_STATUS status = transport->Udp4->Transmit(transport->Udp4, &transport->TransmitToken);
    if (IsError(status))
        return status;
    WaitTimer timer;
    status = timer.Start(kUdpWaitTimeout);
    // Either sign of completion ends the wait: the status written into the token or the flag set
    // by its notify. Polling lets the driver make progress without waiting for its own timer.
    while (!IsError(status) && transport->TransmitToken.Status == EFI_NOT_READY && !transport->TxFlag) {
        if (timer.Expired()) {
            // The data is the caller's: take the token back before returning.
            (void)transport->Udp4->Cancel(transport->Udp4, &transport->TransmitToken);
            status = EFI_TIMEOUT;
            break;
        }
        (void)transport->Udp4->Poll(transport->Udp4);  // a poll that finds nothing is not an error
    }
    if (IsError(status))
        return status;
    NET_LOG("Udp4Pack->TxFlag set\n");
    transport->TxFlag = 0;
    status = transport->TransmitToken.Status;
    NET_LOG("Udp4Pack->TransmitToken.Status = %r\n", status);
    return status;
}

// Queues one receive and waits for it. Success means only that the token completed: the caller
// must still look at its status before using the data. After a datagram has been read,
// RecycleUdpReceive has to run.
EFI_STATUS UDPReceive(UDP4_TRANSPORT* transport) {
    if (!transport || !transport->Udp4)
        return EFI_INVALID_PARAMETER;
    NET_LOG("UDPReceive()\n");
    transport->ReceiveToken.Status = EFI_NOT_READY;
    transport->RxFlag = 0;
    EFI_STATUS status = transport->Udp4->Receive(transport->Udp4, &transport->ReceiveToken);
    if (IsError(status)) {
        NET_LOG("DNSReceive failed: %r\n", status);
        return status;
    }
    WaitTimer timer;
    status = timer.Start(kUdpWaitTimeout);
    while (!IsError(status) && !transport->RxFlag && transport->ReceiveToken.Status == EFI_NOT_READY) {
        if (timer.Expired()) {
            (void)transport->Udp4->Cancel(transport->Udp4, &transport->ReceiveToken);
            // Cancelling completes the token and signals its event, so the notify may have set the
            // flag. Clearing it keeps the cancelled receive from looking like an arrival.
            transport->RxFlag = 0;
            return EFI_TIMEOUT;
        }
        (void)transport->Udp4->Poll(transport->Udp4);  // a poll that finds nothing is not an error
    }
    return status;
}

// May be called when nothing was received, or twice in a row. The placeholder is recognized and
// skipped, so one datagram is not handed back more than once. Its contents must not be read after
// this call.
VOID RecycleUdpReceive(UDP4_TRANSPORT* transport) {
    EFI_UDP4_RECEIVE_DATA* rx = transport->ReceiveToken.Packet.RxData;
    if (rx && rx != &transport->RxPlaceholder && rx->RecycleSignal)
        (void)gBS->SignalEvent(rx->RecycleSignal);  // hands the driver's buffer back
    transport->ReceiveToken.Packet.RxData = &transport->RxPlaceholder;
}

// Null before the first DNS_Init and after ResetTransports; the TCP one likewise follows
// HTTP_Init.
UDP4_TRANSPORT* CurrentUdpTransport() { return gUdpTransport; }
TCP4_TRANSPORT* CurrentTcpTransport() { return gTcpTransport; }

// ---- HTTP session over TCP ----

EFI_STATUS EFIAPI HTTP_Init(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION** outSession, const EFI_IPv4_ADDRESS* Station,
                            const EFI_IPv4_ADDRESS* SubnetMask) {
    if (!This || !outSession || !Station || !SubnetMask)
        return EFI_INVALID_PARAMETER;
    NET_LOG("HTTP Init Start\n");
    auto* session = static_cast<HTTP_SESSION*>(AllocateZeroedBuffer(sizeof(HTTP_SESSION)));
    if (!session) {
        NET_LOG("Allocate memory fail\n");
        return EFI_OUT_OF_RESOURCES;
    }
    session->ImageHandle = This->ImageHandle;
    session->ClientHandle = This->ClientHandle;
    session->Transport = NewTcpTransport(Station, SubnetMask);
    session->SpareTransport = NewTcpTransport(Station, SubnetMask);
    session->ConfigData = static_cast<EFI_TCP4_CONFIG_DATA*>(AllocateZeroedBuffer(sizeof(EFI_TCP4_CONFIG_DATA)));
    if (!session->Transport || !session->SpareTransport || !session->ConfigData) {
        FreeHttpSession(session);
        return EFI_OUT_OF_RESOURCES;
    }
    // One HTTP session at a time: the one before goes with its connection, and the
    // interfaces' session words no longer point at it.
    if (gKavoHttp.Session == gHttpSession)
        gKavoHttp.Session = nullptr;
    // Both interface words must be compared before gHttpSession is overwritten and while the old
    // session still exists. The result pointer is written after that, so it survives even if it is
    // one of these two words.
    if (gKavoDownload.Session == gHttpSession)
        gKavoDownload.Session = nullptr;
    FreeHttpSession(gHttpSession);
    gHttpSession = session;
    gTcpTransport = session->Transport;
    *outSession = session;
    return EFI_SUCCESS;
}

// Opens, prepares and configures a child, adds the routes, then starts the handshake and waits for
// it. A connection still open in this transport is aborted first. Success means that the server
// has answered and requests can be sent. On a timeout or a failed handshake the child is closed,
// so the null Tcp4 makes a later Fetch reconnect.
EFI_STATUS EFIAPI HTTP_Connect(KAVO_HTTP_PROTOCOL*, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                               HTTP_SESSION* Session) {
    if (!Device || !Session || !Session->Transport)
        return EFI_INVALID_PARAMETER;
    NET_LOG("HTTP Connect\n");
    // Kept by pointer for ReconnectHttpSession, so the caller's configuration must stay valid as
    // long as this session may reconnect.
    Session->IpConfig = IpConfig;
    NET_LOG("Open Protocol\n");
    gLastDevice = Device;
    NET_LOG("DeviceHandle=%x\n", Device);
    TCP4_TRANSPORT* transport = Session->Transport;
    if (transport->ChildHandle)
        CloseTcpChild(transport, Session->ImageHandle);
    EFI_STATUS status = OpenTcpChild(transport, Device, Session->ImageHandle);
    if (IsError(status)) {
        NET_LOG("Open Tcp4 Protocol Fail\n");
        CloseTcpChild(transport, Session->ImageHandle);
        return status;
    }
    NET_LOG("Initialize Instance Data\n");
    status = InitializeTcpInstanceData(transport);
    if (IsError(status)) {
        NET_LOG("InitializeInstanceData() error, close events\n");
        NET_LOG("Initialize Instance Data Fail\n");
        CloseTcpChild(transport, Session->ImageHandle);
        return status;
    }
    NET_LOG("Configure Instance\n");
    status = ConfigureTcp(Session);
    if (IsError(status)) {
        NET_LOG("TCP Configure Fail\n");
        NET_LOG("Configure Instance Fail\n");
        return status;
    }
    if (IpConfig) {
        status = HTTP_Route(transport, IpConfig);
        if (IsError(status)) {
            NET_LOG("HTTP add route table fail\n");
            return status;
        }
    }
    NET_LOG("TCP Connect\n");
    // Reset before Connect, since the handshake may complete before that call returns.
    transport->ConnectDone = 0;
    transport->ConnectToken.CompletionToken.Status = EFI_NOT_READY;
    status = transport->Tcp4->Connect(transport->Tcp4, &transport->ConnectToken);
    if (IsError(status)) {
        NET_LOG("Connect to Server Fail\n");
        return status;
    }
    NET_LOG("Tcp4->Connect success\n");
    WaitTimer timer;
    status = timer.Start(kTcpConnectTimeout);
    while (!IsError(status) && !transport->ConnectDone) {
        if (timer.Expired()) {
            status = EFI_TIMEOUT;
            break;
        }
        (void)transport->Tcp4->Poll(transport->Tcp4);  // a poll that finds nothing is not an error
    }
    // The flag says only that the attempt is over; whether it worked, or was refused by the
    // server, is in the token.
    if (!IsError(status))
        status = transport->ConnectToken.CompletionToken.Status;
    transport->ConnectDone = 0;
    if (IsError(status)) {
        NET_LOG("Connect to Flag Fail=%r\n", status);
        // The token may still be queued: abort the instance before its event goes.
        CloseTcpChild(transport, Session->ImageHandle);
        return status;
    }
    NET_LOG("HTTP Start\n");
    return EFI_SUCCESS;
}

EFI_STATUS HTTP_Route(TCP4_TRANSPORT* transport, const EFI_IP4_IPCONFIG_DATA* ipConfig) {
    if (!transport || !transport->Tcp4 || !ipConfig)
        return EFI_INVALID_PARAMETER;
    NET_LOG("HTTP Route\n");
    return AddRoutes(ipConfig, "TCP Add Route Fail, Status = %r\n", [&](EFI_IP4_ROUTE_TABLE* route) {
        return transport->Tcp4->Routes(transport->Tcp4, FALSE, &route->SubnetAddress, &route->SubnetMask,
                                       &route->GatewayAddress);
    });
}

// Ends the connection in an orderly way: Close sends what is still queued and a FIN, and the loop
// waits for its completion. Afterwards the transport has no child, so a second call returns
// EFI_NOT_STARTED. The session stays allocated and can be connected again.
EFI_STATUS EFIAPI HTTP_Disconnect(KAVO_HTTP_PROTOCOL*, HTTP_SESSION* Session) {
    if (!Session || !Session->Transport)
        return EFI_INVALID_PARAMETER;
    TCP4_TRANSPORT* transport = Session->Transport;
    NET_LOG("HTTP Disconnect start\n");
    if (!transport->Tcp4)
        return EFI_NOT_STARTED;
    transport->CloseToken.AbortOnClose = FALSE;
    transport->CloseDone = 0;
    transport->CloseToken.CompletionToken.Status = EFI_NOT_READY;
    EFI_STATUS status = transport->Tcp4->Close(transport->Tcp4, &transport->CloseToken);
    if (IsError(status)) {
        NET_LOG("HTTP Disconnect: Close fail %r\n", status);
        return status;
    }
    WaitTimer timer;
    status = timer.Start(kTcpCloseTimeout);
    while (!IsError(status) && !transport->CloseDone) {
        if (timer.Expired()) {
            status = EFI_TIMEOUT;
            break;
        }
        (void)transport->Tcp4->Poll(transport->Tcp4);  // a poll that finds nothing is not an error
    }
    if (!IsError(status))
        status = transport->CloseToken.CompletionToken.Status;
    if (IsError(status))
        NET_LOG("HTTP Disconnect: close fail %r\n", status);
    // Either way the child goes: on a failed close the abort inside ends the connection.
    CloseTcpChild(transport, Session->ImageHandle);
    return status;
}

// Makes a new connection in the same session and transport, with the device and routes of the last
// connect. It returns only after the handshake. Data still unread on the old connection is lost,
// so callers use it between responses.
EFI_STATUS ReconnectHttpSession(HTTP_SESSION* session) {
    if (!session || !session->Transport || !gLastDevice)
        return EFI_NOT_STARTED;
    NET_LOG("HTTP reconnect\n");
    CloseTcpChild(session->Transport, session->ImageHandle);
    return HTTP_Connect(&gKavoHttp, gLastDevice, session->IpConfig, session);
}

// Waits until an earlier request has left its buffer, and returns how that transmit ended. An
// error of the previous request can therefore show up here, when the next one is about to be sent.
// A pending transmit implies an open child, because CloseTcpChild clears both, so Tcp4 can be used
// without a test.
EFI_STATUS WaitForPendingTransmit(TCP4_TRANSPORT* transport) {
    if (!transport->TransmitPending)
        return EFI_SUCCESS;
    WaitTimer timer;
    EFI_STATUS status = timer.Start(kTcpTransmitTimeout);
    while (!IsError(status) && !transport->TxFlag) {
        if (timer.Expired()) {
            NET_LOG("Tcp4pack transmit still pending\n");
            // The pending mark stays set, so a later call waits again and the buffer is not
            // written while the driver may still read it.
            return EFI_TIMEOUT;
        }
        (void)transport->Tcp4->Poll(transport->Tcp4);  // a poll that finds nothing is not an error
    }
    if (IsError(status))
        return status;
    transport->TxFlag = 0;
    transport->TransmitPending = FALSE;
    return transport->TransmitToken.CompletionToken.Status;
}

// Queues the request and returns without waiting for it to be sent. The text must stay unchanged
// until WaitForPendingTransmit has reported completion, which is why HTTP_GET builds it in a
// static buffer.
EFI_STATUS HttpTransmit(const CHAR8* request, TCP4_TRANSPORT* transport) {
    if (!request || !transport || !transport->Tcp4)
        return EFI_INVALID_PARAMETER;
    // The transport has just one transmit token and one data descriptor; filling them while they
    // are queued would change a transmit in progress.
    RETURN_IF_ERROR(WaitForPendingTransmit(transport));
    NET_LOG("TransferData = %a\n", request);
    const UINTN length = StringLength(request);
    NET_LOG("Tcp4pack->TxData.DataLength = %d\n", length);
    transport->TxData.Push = TRUE;
    transport->TxData.Urgent = FALSE;
    transport->TxData.DataLength = UINT32(length);
    transport->TxData.FragmentCount = 1;
    transport->TxData.FragmentTable[0].FragmentLength = UINT32(length);
    transport->TxData.FragmentTable[0].FragmentBuffer = const_cast<CHAR8*>(request);
    transport->TransmitToken.Packet.TxData = &transport->TxData;
    transport->TransmitToken.CompletionToken.Status = EFI_NOT_READY;
    transport->TxFlag = 0;
    EFI_STATUS status = transport->Tcp4->Transmit(transport->Tcp4, &transport->TransmitToken);
    NET_LOG("HttpTransmit Status = %r\n", status);
    if (IsError(status))
        return status;
    transport->TransmitPending = TRUE;
    // If the transmit finished inside the call, its result is taken now and the next request has
    // nothing to wait for. Otherwise the pending mark stays for WaitForPendingTransmit.
    if (transport->TxFlag) {
        NET_LOG("Tcp4pack->TxFlag set\n");
        transport->TxFlag = 0;
        transport->TransmitPending = FALSE;
        status = transport->TransmitToken.CompletionToken.Status;
        NET_LOG("Tcp4pack->TransmitToken.CompletionToken.Status = %X\n", status);
    }
    return status;
}

// Queues a receive of one segment into the transport's buffer, overwriting the previous one. The
// caller must have copied out what it needs first. Only one receive may be queued at a time, since
// there is one token.
EFI_STATUS ArmTcpReceive(TCP4_TRANSPORT* transport) {
    if (!transport || !transport->Tcp4)
        return EFI_NOT_STARTED;
    // Set again each time because the driver overwrites the length with the number of bytes it
    // delivered. After a segment of 100 bytes the next receive would otherwise be offered only
    // 100.
    transport->RxData.DataLength = kTcpReceiveBufferSize;
    transport->RxData.FragmentCount = 1;
    transport->RxData.FragmentTable[0].FragmentLength = kTcpReceiveBufferSize;
    transport->RxData.FragmentTable[0].FragmentBuffer = transport->ReceiveBuffer;
    transport->ReceiveToken.Packet.RxData = &transport->RxData;
    transport->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
    transport->RxFlag = 0;
    return transport->Tcp4->Receive(transport->Tcp4, &transport->ReceiveToken);
}

// Waits for the receive queued by ArmTcpReceive. The timer starts afresh on each call, so the
// limit applies to the silence between segments and not to the whole body: a slow but steady
// download goes on. Success means only that the token completed, and the caller checks its status.
EFI_STATUS WaitForTcpReceive(TCP4_TRANSPORT* transport) {
    WaitTimer timer;
    RETURN_IF_ERROR(timer.Start(kTcpReceiveIdleTimeout));
    while (!transport->RxFlag) {
        if (timer.Expired()) {
            // The timeout is in units of 100 ns, so dividing by 10000000 gives seconds for the
            // log.
            NET_LOG("HTTP receive: no data for %d s\n", UINTN(kTcpReceiveIdleTimeout / 10000000));
            // Abort, so that the queued token cannot complete into our buffer later; the
            // next request makes a new connection.
            (void)transport->Tcp4->Configure(transport->Tcp4, nullptr);
            transport->RxFlag = 0;
            // The instance is reset but Tcp4 is still set, so this flag is what tells Fetch to
            // reconnect.
            transport->PeerClosed = TRUE;
            return EFI_TIMEOUT;
        }
        (void)transport->Tcp4->Poll(transport->Tcp4);  // a poll that finds nothing is not an error
    }
    return EFI_SUCCESS;
}

// Frees both sessions and closes their children, then returns the globals to their starting state.
// With the device forgotten, ReconnectHttpSession refuses to run until a new connect has set it.
VOID ResetTransports() {
    FreeDnsSession(gDnsSession);
    FreeHttpSession(gHttpSession);
    gDnsSession = nullptr;
    gUdpTransport = nullptr;
    gHttpSession = nullptr;
    gTcpTransport = nullptr;
    gLastDevice = nullptr;
}
