// The host network: DHCP4 as a model, UDP4 and TCP4 over Linux sockets on loopback.
#include "platform/host/host_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/lib/globals.h"

namespace host {

namespace {


// Tells the shared CreateChild and DestroyChild which protocol a binding stands for.
enum class Kind { Dhcp4, Udp4, Tcp4 };

// The protocol must stay the first member: the callbacks receive its address and cast it back to
// the Binding. The child structs below depend on the same layout.
struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL protocol;
    Kind kind;
    HostNetwork::State* state;
};

// Holds no lease data of its own; DHCP state lives in State and is shared by all DHCP children.
struct Dhcp4Child {
    EFI_DHCP4_PROTOCOL protocol;
    HostNetwork::State* state;
    EFI_HANDLE handle;
};

// One delivered datagram. The receiver gets pointers into it and the recycle event has its address
// as context, so a record must not move; it is kept on the heap and stays in State even after
// recycling.
struct UdpReceiveRecord {
    EFI_UDP4_RECEIVE_DATA data;
    std::vector<uint8_t> bytes;
    EFI_EVENT recycle = nullptr;
    bool recycled = false;
};

// A negative socket means the instance is not configured. At most one receive token is pending,
// and it belongs to the caller, who must keep it alive until it completes.
struct Udp4Child {
    EFI_UDP4_PROTOCOL protocol;
    HostNetwork::State* state;
    EFI_HANDLE handle;
    int socket = -1;
    EFI_UDP4_CONFIG_DATA config{};
    EFI_UDP4_COMPLETION_TOKEN* receive = nullptr;
};

// Moves from configured, to a socket with a pending connect token, to connected. The token
// pointers belong to the caller; a non-null one is an operation still waiting for TcpPoll or an
// abort to complete it.
struct Tcp4Child {
    EFI_TCP4_PROTOCOL protocol;
    HostNetwork::State* state;
    EFI_HANDLE handle;
    int socket = -1;
    bool configured = false;
    bool connected = false;
    // Set on an orderly end and on a receive error alike, and cleared by the next successful
    // TcpConfigure with data.
    bool finReceived = false;
    EFI_TCP4_CONFIG_DATA config{};
    EFI_TCP4_CONNECTION_TOKEN* connect = nullptr;
    EFI_TCP4_IO_TOKEN* receive = nullptr;
    EFI_TCP4_CLOSE_TOKEN* close = nullptr;
    EFI_TCP4_IO_TOKEN* transmit = nullptr;  // a stalled transmit
};

}  // namespace

struct HostNetwork::State {
    HostFirmware* firmware;
    EFI_HANDLE nic = nullptr;
    Binding dhcpBinding{}, udpBinding{}, tcpBinding{};
    Lease lease;
    EFI_DHCP4_STATE dhcpState = Dhcp4Stopped;
    int dhcpStarts = 0;
    // From remote address (its four bytes as they lie in memory) and port to a loopback port. Both
    // ports are in host byte order.
    std::map<std::pair<uint32_t, uint16_t>, uint16_t> portMap;
    // Microseconds of virtual time that pass on each idle poll.
    uint64_t idleStep = 1000;
    TcpStalls stalls;
    std::vector<std::unique_ptr<Dhcp4Child>> dhcpChildren;
    std::vector<std::unique_ptr<Udp4Child>> udpChildren;
    std::vector<std::unique_ptr<Tcp4Child>> tcpChildren;
    std::vector<std::unique_ptr<UdpReceiveRecord>> receives;
    int tcpConnects = 0;
    // The port as asked for, so 0 when the caller left the choice to the system; the child's own
    // config holds the port really bound.
    uint16_t lastUdpStationPort = 0;
    std::vector<EFI_IP4_ROUTE_TABLE> routes;

    // Every destination becomes loopback; the address matters only as part of the lookup key. With
    // port 69 of a remote mapped to 40069 the result is loopback port 40069, while an unmapped
    // port is used unchanged.
    sockaddr_in LoopbackFor(const EFI_IPv4_ADDRESS& address, uint16_t port) const {
        uint32_t key = 0;
        std::memcpy(&key, address.Addr, 4);
        auto found = portMap.find({key, port});
        sockaddr_in out{};
        out.sin_family = AF_INET;
        out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.sin_port = htons(found != portMap.end() ? found->second : port);
        return out;
    }
    // Nothing was ready: wait a moment for `fd` and let virtual time pass.
    void Idle(int fd, short events) {
        // Real waiting is limited to about 1 ms, while the virtual clock moves by idleStep. That
        // way a loop polling until a virtual timeout gets there quickly, yet a real peer has a
        // chance to answer. With no descriptor, only virtual time passes.
        if (fd >= 0) {
            pollfd waiting{fd, events, 0};
            (void)::poll(&waiting, 1, 1);
        }
        firmware->AdvanceClock(idleStep);
    }
};

namespace {

// The status is written before the signal, as a notify function may read it straight away. Callers
// clear their pending pointer first, so the same function can queue a new token.
void Complete(EFI_EVENT event, EFI_STATUS* statusField, EFI_STATUS status) {
    *statusField = status;
    if (event)
        (void)gBS->SignalEvent(event);
}

// Non-blocking, so that connect and recv return at once and the poll functions decide how long to
// wait. Returns -1 on failure.
int NewSocket(int type) {
    int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

// Leaves -1 behind, which makes a second call harmless and marks the child as having no socket.
void CloseSocket(int* fd) {
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// ---- DHCP4 ----

Dhcp4Child* DhcpOf(EFI_DHCP4_PROTOCOL* p) { return reinterpret_cast<Dhcp4Child*>(p); }

// Lease fields are filled in just for the bound state; in other states they read as zero.
EFI_STATUS EFIAPI DhcpGetModeData(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_MODE_DATA* mode) {
    if (!This || !mode)
        return EFI_INVALID_PARAMETER;
    HostNetwork::State* state = DhcpOf(This)->state;
    *mode = {};
    mode->State = state->dhcpState;
    if (state->dhcpState == Dhcp4Bound) {
        mode->ClientAddress = state->lease.client;
        mode->SubnetMask = state->lease.mask;
        mode->RouterAddress = state->lease.router;
        mode->LeaseTime = 3600;
    }
    return EFI_SUCCESS;
}

// The configuration is ignored, since the outcome is set through SetLease.
EFI_STATUS EFIAPI DhcpConfigure(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_CONFIG_DATA*) {
    return This ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Returns without waiting, whatever the lease says. If the lease does not answer, the state stays
// Dhcp4Selecting and the event is not signalled, which lets a test exercise the caller's timeout.
EFI_STATUS EFIAPI DhcpStart(EFI_DHCP4_PROTOCOL* This, EFI_EVENT event) {
    if (!This)
        return EFI_INVALID_PARAMETER;
    HostNetwork::State* state = DhcpOf(This)->state;
    state->dhcpStarts++;
    state->dhcpState = Dhcp4Selecting;
    if (!state->lease.answers)
        return EFI_SUCCESS;
    state->firmware->At(state->lease.delayMicroseconds, [state, event] {
        // The lease is read when the callback runs, so a SetLease made after the start still
        // decides the result. The state changes before the signal, so a waiter that calls
        // GetModeData sees it.
        state->dhcpState = state->lease.bound ? Dhcp4Bound : Dhcp4Init;
        if (event)
            (void)gBS->SignalEvent(event);
    });
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DhcpRenewRebind(EFI_DHCP4_PROTOCOL*, BOOLEAN, EFI_EVENT) { return EFI_UNSUPPORTED; }
// Fills both the Release and the Stop entry of the protocol. It affects all DHCP children, as the
// state is shared.
EFI_STATUS EFIAPI DhcpStop(EFI_DHCP4_PROTOCOL* This) {
    DhcpOf(This)->state->dhcpState = Dhcp4Stopped;
    return EFI_SUCCESS;
}

// ---- UDP4 ----

Udp4Child* UdpOf(EFI_UDP4_PROTOCOL* p) { return reinterpret_cast<Udp4Child*>(p); }

// Brings the child back to unconfigured, completing a waiting receive with EFI_ABORTED. Used for a
// reconfiguration and when the child is destroyed.
void UdpAbort(Udp4Child* child) {
    if (child->receive) {
        EFI_UDP4_COMPLETION_TOKEN* token = child->receive;
        child->receive = nullptr;
        Complete(token->Event, &token->Status, EFI_ABORTED);
    }
    CloseSocket(&child->socket);
}

EFI_STATUS EFIAPI UdpGetModeData(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* config, VOID*, VOID*, VOID*) {
    Udp4Child* child = UdpOf(This);
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    if (config)
        *config = child->config;
    return EFI_SUCCESS;
}

// Drops the old socket and pending receive first, so an instance may be reconfigured without a
// reset in between; a null config is just the reset. The child is updated after bind and connect
// have both succeeded, so a failure leaves it unconfigured.
EFI_STATUS EFIAPI UdpConfigure(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* config) {
    Udp4Child* child = UdpOf(This);
    UdpAbort(child);
    if (!config)
        return EFI_SUCCESS;
    int fd = NewSocket(SOCK_DGRAM);
    if (fd < 0)
        return EFI_DEVICE_ERROR;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(config->StationPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return EFI_ACCESS_DENIED;
    }
    // With StationPort 0 the kernel picks a port at bind, and this reads back which one.
    socklen_t size = sizeof(local);
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    // A connected socket takes datagrams from the remote end only, as the configured
    // instance does.
    sockaddr_in remote = child->state->LoopbackFor(config->RemoteAddress, config->RemotePort);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return EFI_DEVICE_ERROR;
    }
    child->socket = fd;
    child->config = *config;
    child->config.StationPort = ntohs(local.sin_port);
    child->state->lastUdpStationPort = config->StationPort;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UdpGroups(EFI_UDP4_PROTOCOL*, BOOLEAN, EFI_IPv4_ADDRESS*) { return EFI_UNSUPPORTED; }

// Routes are recorded for Routes() to report and do not steer traffic, which goes to loopback
// regardless.
EFI_STATUS EFIAPI UdpRoutes(EFI_UDP4_PROTOCOL* This, BOOLEAN remove, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask,
                            EFI_IPv4_ADDRESS* gateway) {
    Udp4Child* child = UdpOf(This);
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    if (!remove)
        child->state->routes.push_back({*subnet, *mask, *gateway});
    return EFI_SUCCESS;
}

// Sends and completes the token before returning. A send failure is reported in the token's
// status, while the call itself returns EFI_SUCCESS.
EFI_STATUS EFIAPI UdpTransmit(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* token) {
    Udp4Child* child = UdpOf(This);
    if (!token || !token->Packet.TxData)
        return EFI_INVALID_PARAMETER;
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    // One send makes one datagram, so the fragments are joined first: a 4-byte header and 512
    // bytes of data leave as a single 516-byte datagram.
    std::vector<uint8_t> datagram;
    const EFI_UDP4_TRANSMIT_DATA* tx = token->Packet.TxData;
    for (UINT32 i = 0; i < tx->FragmentCount; i++) {
        const auto* bytes = static_cast<const uint8_t*>(tx->FragmentTable[i].FragmentBuffer);
        datagram.insert(datagram.end(), bytes, bytes + tx->FragmentTable[i].FragmentLength);
    }
    ssize_t sent = ::send(child->socket, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    Complete(token->Event, &token->Status, sent == ssize_t(datagram.size()) ? EFI_SUCCESS : EFI_ICMP_ERROR);
    return EFI_SUCCESS;
}

// Only parks the token; the socket is read in UdpPoll. A second token is refused while one is
// waiting.
EFI_STATUS EFIAPI UdpReceive(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* token) {
    Udp4Child* child = UdpOf(This);
    if (!token)
        return EFI_INVALID_PARAMETER;
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    if (child->receive)
        return EFI_ACCESS_DENIED;
    child->receive = token;
    return EFI_SUCCESS;
}

// A null token cancels whatever receive is pending; any other must be the pending one.
EFI_STATUS EFIAPI UdpCancel(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* token) {
    Udp4Child* child = UdpOf(This);
    if (!child->receive || (token && token != child->receive))
        return EFI_NOT_FOUND;
    EFI_UDP4_COMPLETION_TOKEN* pending = child->receive;
    child->receive = nullptr;
    Complete(pending->Event, &pending->Status, EFI_ABORTED);
    return EFI_SUCCESS;
}

VOID EFIAPI MarkRecycled(EFI_EVENT, VOID* context) { static_cast<UdpReceiveRecord*>(context)->recycled = true; }

// Delivers at most one datagram per call. Without a parked token the socket is not read, so
// arrivals wait in the kernel's buffer for a later receive.
EFI_STATUS EFIAPI UdpPoll(EFI_UDP4_PROTOCOL* This) {
    Udp4Child* child = UdpOf(This);
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    if (!child->receive) {
        child->state->Idle(-1, 0);
        return EFI_SUCCESS;
    }
    // Larger than the biggest IPv4 UDP payload (65507 bytes), so a datagram is not cut short.
    uint8_t buffer[65536];
    ssize_t got = ::recv(child->socket, buffer, sizeof(buffer), 0);
    // The token stays parked. A result of 0 is not an error here but an empty datagram, and is
    // delivered as one.
    if (got < 0) {
        child->state->Idle(child->socket, POLLIN);
        return EFI_SUCCESS;
    }
    auto record = std::make_unique<UdpReceiveRecord>();
    record->bytes.assign(buffer, buffer + got);
    if (IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkRecycled, record.get(), &record->recycle)))
        return EFI_OUT_OF_RESOURCES;
    EFI_UDP4_RECEIVE_DATA& data = record->data;
    data.RecycleSignal = record->recycle;
    // Reports the configured addresses, not the loopback ones really in use, so the caller sees
    // the network it set up.
    data.UdpSession.SourceAddress = child->config.RemoteAddress;
    data.UdpSession.SourcePort = child->config.RemotePort;
    data.UdpSession.DestinationAddress = child->config.StationAddress;
    data.UdpSession.DestinationPort = child->config.StationPort;
    data.DataLength = UINT32(got);
    data.FragmentCount = 1;
    data.FragmentTable[0].FragmentLength = UINT32(got);
    data.FragmentTable[0].FragmentBuffer = record->bytes.data();
    EFI_UDP4_COMPLETION_TOKEN* token = child->receive;
    child->receive = nullptr;
    // RxData is taken before the record is moved from, and State owns the record before the
    // signal. Moving the unique_ptr leaves the record's address unchanged, so RxData and the event
    // context stay valid.
    token->Packet.RxData = &record->data;
    child->state->receives.push_back(std::move(record));
    Complete(token->Event, &token->Status, EFI_SUCCESS);
    return EFI_SUCCESS;
}

// ---- TCP4 ----

Tcp4Child* TcpOf(EFI_TCP4_PROTOCOL* p) { return reinterpret_cast<Tcp4Child*>(p); }

// Ends the connection at once and completes the pending tokens with EFI_ABORTED. Leaves
// `configured` alone; TcpConfigure clears it on a reset.
void TcpAbort(Tcp4Child* child) {
    if (child->socket >= 0) {
        // Lingering for zero seconds makes close send a reset instead of the normal FIN. It must
        // be set while the socket is still open.
        linger reset{1, 0};  // an abort sends a reset
        (void)::setsockopt(child->socket, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    CloseSocket(&child->socket);
    child->connected = false;
    if (child->connect) {
        auto* token = child->connect;
        child->connect = nullptr;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_ABORTED);
    }
    if (child->receive) {
        auto* token = child->receive;
        child->receive = nullptr;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_ABORTED);
    }
    if (child->close) {
        auto* token = child->close;
        child->close = nullptr;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_ABORTED);
    }
    if (child->transmit) {
        auto* token = child->transmit;
        child->transmit = nullptr;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_ABORTED);
    }
}

// Knows two states: Tcp4StateEstablished once the connect completed, Tcp4StateClosed otherwise,
// even while a connect is under way.
EFI_STATUS EFIAPI TcpGetModeData(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA* config,
                                 VOID*, VOID*, VOID*) {
    Tcp4Child* child = TcpOf(This);
    if (!child->configured)
        return EFI_NOT_STARTED;
    if (state)
        *state = child->connected ? Tcp4StateEstablished : Tcp4StateClosed;
    if (config)
        *config = child->config;
    return EFI_SUCCESS;
}

// Only stores the settings; the socket is made in TcpConnect. Unlike UdpConfigure, a configured
// instance must be reset with a null config before it takes a new one.
EFI_STATUS EFIAPI TcpConfigure(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONFIG_DATA* config) {
    Tcp4Child* child = TcpOf(This);
    if (!config) {
        TcpAbort(child);
        child->configured = false;
        return EFI_SUCCESS;
    }
    if (child->configured)
        return EFI_ACCESS_DENIED;
    child->config = *config;
    // Keeps the stored copy from holding a pointer into the caller's memory.
    child->config.ControlOption = nullptr;
    child->configured = true;
    child->finReceived = false;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TcpRoutes(EFI_TCP4_PROTOCOL* This, BOOLEAN remove, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask,
                            EFI_IPv4_ADDRESS* gateway) {
    Tcp4Child* child = TcpOf(This);
    if (!child->configured)
        return EFI_NOT_STARTED;
    if (!remove)
        child->state->routes.push_back({*subnet, *mask, *gateway});
    return EFI_SUCCESS;
}

// Starts the connection and leaves the token for TcpPoll to complete. Failing to start is reported
// through the token as EFI_CONNECTION_REFUSED, with EFI_SUCCESS returned.
EFI_STATUS EFIAPI TcpConnect(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_TOKEN* token) {
    Tcp4Child* child = TcpOf(This);
    if (!token)
        return EFI_INVALID_PARAMETER;
    if (!child->configured)
        return EFI_NOT_STARTED;
    if (child->socket >= 0 || child->connect)
        return EFI_ACCESS_DENIED;
    // A simulated stall opens no socket and does not raise tcpConnects. The token then waits until
    // the child is reset or destroyed.
    if (child->state->stalls.connect) {
        child->connect = token;  // never answered
        return EFI_SUCCESS;
    }
    int fd = NewSocket(SOCK_STREAM);
    if (fd < 0)
        return EFI_DEVICE_ERROR;
    sockaddr_in remote = child->state->LoopbackFor(child->config.AccessPoint.RemoteAddress,
                                                   child->config.AccessPoint.RemotePort);
    // EINPROGRESS is the usual answer of a non-blocking connect and means the handshake is still
    // running.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_CONNECTION_REFUSED);
        return EFI_SUCCESS;
    }
    child->socket = fd;
    child->connect = token;
    child->state->tcpConnects++;
    return EFI_SUCCESS;
}

// Writes all fragments before it returns, without needing TcpPoll. The first failed send ends the
// whole transmit, and its status goes into the token.
EFI_STATUS EFIAPI TcpTransmit(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* token) {
    Tcp4Child* child = TcpOf(This);
    if (!token || !token->Packet.TxData)
        return EFI_INVALID_PARAMETER;
    if (!child->connected)
        return EFI_NOT_STARTED;
    const EFI_TCP4_TRANSMIT_DATA* tx = token->Packet.TxData;
    EFI_STATUS status = EFI_SUCCESS;
    for (UINT32 i = 0; i < tx->FragmentCount && status == EFI_SUCCESS; i++) {
        const auto* bytes = static_cast<const uint8_t*>(tx->FragmentTable[i].FragmentBuffer);
        size_t left = tx->FragmentTable[i].FragmentLength;
        while (left) {
            ssize_t sent = ::send(child->socket, bytes, left, MSG_NOSIGNAL);
            // The kernel's send buffer is full: wait up to 10 ms of real time for room, then retry
            // the same bytes. Virtual time stands still here.
            if (sent < 0 && errno == EAGAIN) {
                pollfd waiting{child->socket, POLLOUT, 0};
                (void)::poll(&waiting, 1, 10);
                continue;
            }
            if (sent <= 0) {
                status = EFI_CONNECTION_RESET;
                break;
            }
            // The kernel may take part of a fragment: if 4096 of 10000 bytes go out, the next
            // round sends the remaining 5904.
            bytes += sent;
            left -= size_t(sent);
        }
    }
    // The peer does get the data; just the completion is held back. A failed send is completed
    // even with the stall on.
    if (child->state->stalls.transmit && status == EFI_SUCCESS) {
        child->transmit = token;  // sent, but never acknowledged
        return EFI_SUCCESS;
    }
    Complete(token->CompletionToken.Event, &token->CompletionToken.Status, status);
    return EFI_SUCCESS;
}

// Parks the token for TcpPoll. The end of the stream is checked first, as `connected` stays true
// after the peer has finished, and a token parked then would have nothing to wait for.
EFI_STATUS EFIAPI TcpReceive(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* token) {
    Tcp4Child* child = TcpOf(This);
    if (!token || !token->Packet.RxData)
        return EFI_INVALID_PARAMETER;
    if (child->finReceived)
        return EFI_CONNECTION_FIN;
    if (!child->connected)
        return EFI_NOT_STARTED;
    if (child->receive)
        return EFI_ACCESS_DENIED;
    child->receive = token;
    return EFI_SUCCESS;
}

// Only records the request; the socket is closed by a later TcpPoll.
EFI_STATUS EFIAPI TcpClose(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CLOSE_TOKEN* token) {
    Tcp4Child* child = TcpOf(This);
    if (!token)
        return EFI_INVALID_PARAMETER;
    if (child->socket < 0)
        return EFI_NOT_STARTED;
    child->close = token;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TcpCancel(EFI_TCP4_PROTOCOL*, EFI_TCP4_COMPLETION_TOKEN*) { return EFI_UNSUPPORTED; }

// Advances one operation per call, in a fixed order: a pending connect, then a close, then a
// receive. A close therefore goes ahead of a waiting receive, and nothing progresses unless the
// caller keeps polling.
EFI_STATUS EFIAPI TcpPoll(EFI_TCP4_PROTOCOL* This) {
    Tcp4Child* child = TcpOf(This);
    // A connect token without a socket exists only under the connect stall.
    if (child->connect && child->socket < 0) {
        child->state->Idle(-1, 0);  // a stalled connect
        return EFI_SUCCESS;
    }
    if (child->socket < 0) {
        child->state->Idle(-1, 0);
        return EFI_NOT_STARTED;
    }
    if (child->connect) {
        // The socket turns writable when the handshake ends, whether it worked or not. SO_ERROR
        // then tells which: 0 for connected, otherwise the error. The clock is advanced directly
        // on a timeout because poll has already done the real wait.
        pollfd waiting{child->socket, POLLOUT, 0};
        if (::poll(&waiting, 1, 1) <= 0) {
            child->state->firmware->AdvanceClock(child->state->idleStep);
            return EFI_SUCCESS;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        (void)::getsockopt(child->socket, SOL_SOCKET, SO_ERROR, &error, &size);
        auto* token = child->connect;
        child->connect = nullptr;
        if (error != 0) {
            CloseSocket(&child->socket);
            Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_CONNECTION_REFUSED);
        } else {
            child->connected = true;
            Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
        }
        return EFI_SUCCESS;
    }
    // A stalled close also keeps receives from being served, since this returns before reaching
    // them.
    if (child->close && child->state->stalls.close) {
        child->state->Idle(-1, 0);
        return EFI_SUCCESS;
    }
    if (child->close) {
        ::shutdown(child->socket, SHUT_WR);
        CloseSocket(&child->socket);
        child->connected = false;
        auto* token = child->close;
        child->close = nullptr;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
        return EFI_SUCCESS;
    }
    // With nobody waiting, data is left in the kernel's buffer and only virtual time passes.
    if (!child->receive) {
        child->state->Idle(-1, 0);
        return EFI_SUCCESS;
    }
    EFI_TCP4_RECEIVE_DATA* rx = child->receive->Packet.RxData;
    // Only the first fragment is filled, up to the smaller of its length and DataLength: a
    // 4096-byte fragment with DataLength 1460 takes at most 1460 bytes.
    size_t room = rx->FragmentCount ? rx->FragmentTable[0].FragmentLength : 0;
    if (room > rx->DataLength)
        room = rx->DataLength;
    ssize_t got = ::recv(child->socket, rx->FragmentTable[0].FragmentBuffer, room, 0);
    if (got < 0 && errno == EAGAIN) {
        child->state->Idle(child->socket, POLLIN);
        return EFI_SUCCESS;
    }
    auto* token = child->receive;
    child->receive = nullptr;
    // Zero is the peer's orderly end, a negative result an error. The flag is set before the
    // signal, so a notify function that calls TcpReceive again gets EFI_CONNECTION_FIN.
    if (got <= 0) {
        child->finReceived = true;
        Complete(token->CompletionToken.Event, &token->CompletionToken.Status,
                 got == 0 ? EFI_CONNECTION_FIN : EFI_CONNECTION_RESET);
        return EFI_SUCCESS;
    }
    // Both lengths now hold the count received, for example 300, so a caller reusing the token has
    // to set its capacity again.
    rx->DataLength = UINT32(got);
    rx->FragmentTable[0].FragmentLength = UINT32(got);
    Complete(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
    return EFI_SUCCESS;
}

// ---- Service bindings ----

Binding* BindingOf(EFI_SERVICE_BINDING_PROTOCOL* p) { return reinterpret_cast<Binding*>(p); }

// Makes a child of the binding's kind on a new handle; what *outHandle held before is not read,
// and it is written only on success. The installed protocol lies inside the child, so children are
// held by unique_ptr and keep their address when the vector grows. If the install fails, the child
// is freed on leaving its case.
EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE* outHandle) {
    if (!This || !outHandle)
        return EFI_INVALID_PARAMETER;
    Binding* binding = BindingOf(This);
    HostNetwork::State* state = binding->state;
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    switch (binding->kind) {
    case Kind::Dhcp4: {
        auto child = std::make_unique<Dhcp4Child>();
        child->protocol = {DhcpGetModeData, DhcpConfigure, DhcpStart, DhcpRenewRebind, DhcpStop, DhcpStop,
                           nullptr, nullptr, nullptr};
        child->state = state;
        status = gBS->InstallProtocolInterface(&handle, &kDhcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &child->protocol);
        child->handle = handle;
        if (!IsError(status))
            state->dhcpChildren.push_back(std::move(child));
        break;
    }
    case Kind::Udp4: {
        auto child = std::make_unique<Udp4Child>();
        child->protocol = {UdpGetModeData, UdpConfigure, UdpGroups, UdpRoutes, UdpTransmit, UdpReceive, UdpCancel, UdpPoll};
        child->state = state;
        status = gBS->InstallProtocolInterface(&handle, &kUdp4ProtocolGuid, EFI_NATIVE_INTERFACE, &child->protocol);
        child->handle = handle;
        if (!IsError(status))
            state->udpChildren.push_back(std::move(child));
        break;
    }
    case Kind::Tcp4: {
        auto child = std::make_unique<Tcp4Child>();
        // The null fifth entry is Accept: only outgoing connections are modelled.
        child->protocol = {TcpGetModeData, TcpConfigure, TcpRoutes,  TcpConnect, nullptr,
                           TcpTransmit,    TcpReceive,   TcpClose,   TcpCancel,  TcpPoll};
        child->state = state;
        status = gBS->InstallProtocolInterface(&handle, &kTcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &child->protocol);
        child->handle = handle;
        if (!IsError(status))
            state->tcpChildren.push_back(std::move(child));
        break;
    }
    }
    if (!IsError(status))
        *outHandle = handle;
    return status;
}

// The uninstall comes first, because it can be refused; the child then remains listed and working.
// Once it succeeds, `abort` completes pending tokens while the child still exists, and the erase
// frees it. An unknown handle gives EFI_INVALID_PARAMETER.
template <typename Child, typename Abort>
EFI_STATUS DestroyFrom(std::vector<std::unique_ptr<Child>>& children, EFI_HANDLE handle, const EFI_GUID& guid,
                       Abort abort) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if ((*it)->handle != handle)
            continue;
        EFI_STATUS status = gBS->UninstallProtocolInterface(handle, &guid, &(*it)->protocol);
        if (IsError(status))
            return status;  // still opened by a driver
        abort(it->get());
        children.erase(it);
        return EFI_SUCCESS;
    }
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE handle) {
    if (!This || !handle)
        return EFI_INVALID_PARAMETER;
    Binding* binding = BindingOf(This);
    HostNetwork::State* state = binding->state;
    switch (binding->kind) {
    case Kind::Dhcp4:
        // Nothing to abort: a DHCP child has neither a socket nor a token.
        return DestroyFrom(state->dhcpChildren, handle, kDhcp4ProtocolGuid, [](Dhcp4Child*) {});
    case Kind::Udp4:
        return DestroyFrom(state->udpChildren, handle, kUdp4ProtocolGuid, UdpAbort);
    case Kind::Tcp4:
        return DestroyFrom(state->tcpChildren, handle, kTcp4ProtocolGuid, TcpAbort);
    }
    return EFI_INVALID_PARAMETER;
}

}  // namespace

// The bindings keep a raw pointer to State, which is on the heap and so has a fixed address. All
// three service bindings go on one handle, as on a real network card. The firmware object is kept
// by pointer and must outlive its use here.
HostNetwork::HostNetwork(HostFirmware& firmware) : mState(std::make_unique<State>()) {
    mState->firmware = &firmware;
    mState->dhcpBinding = {{CreateChild, DestroyChild}, Kind::Dhcp4, mState.get()};
    mState->udpBinding = {{CreateChild, DestroyChild}, Kind::Udp4, mState.get()};
    mState->tcpBinding = {{CreateChild, DestroyChild}, Kind::Tcp4, mState.get()};
    (void)gBS->InstallMultipleProtocolInterfaces(&mState->nic, &kDhcp4ServiceBindingProtocolGuid, &mState->dhcpBinding.protocol,
                                                 &kUdp4ServiceBindingProtocolGuid, &mState->udpBinding.protocol,
                                                 &kTcp4ServiceBindingProtocolGuid, &mState->tcpBinding.protocol, nullptr);
}

// Closes the sockets without completing or signalling tokens that are still pending.
HostNetwork::~HostNetwork() {
    for (auto& child : mState->udpChildren)
        CloseSocket(&child->socket);
    for (auto& child : mState->tcpChildren)
        CloseSocket(&child->socket);
}

EFI_HANDLE HostNetwork::Handle() const { return mState->nic; }

// With alreadyBound the state is bound at once, with no DhcpStart. Otherwise the current state is
// kept, and the new lease takes effect through the next start.
void HostNetwork::SetLease(const Lease& lease) {
    mState->lease = lease;
    if (lease.alreadyBound)
        mState->dhcpState = Dhcp4Bound;
}
int HostNetwork::DhcpStarts() const { return mState->dhcpStarts; }

// Builds the key just as LoopbackFor does, which the lookup depends on. Mapping the same address
// and port again replaces the earlier entry.
void HostNetwork::MapRemote(EFI_IPv4_ADDRESS address, uint16_t port, uint16_t localPort) {
    uint32_t key = 0;
    std::memcpy(&key, address.Addr, 4);
    mState->portMap[{key, port}] = localPort;
}
void HostNetwork::SetIdleStep(uint64_t microseconds) { mState->idleStep = microseconds; }
void HostNetwork::SetTcpStalls(const TcpStalls& stalls) { mState->stalls = stalls; }

// Children created and not yet destroyed, over all three protocols; a test can expect 0 once the
// code under test has cleaned up.
size_t HostNetwork::LiveChildren() const {
    return mState->dhcpChildren.size() + mState->udpChildren.size() + mState->tcpChildren.size();
}
// Datagrams whose RecycleSignal the receiver has not signalled yet. Records are kept after
// recycling, so the flag is counted and not the size of the list.
size_t HostNetwork::UnrecycledReceives() const {
    size_t count = 0;
    for (const auto& record : mState->receives)
        count += !record->recycled;
    return count;
}
// Counts connects that got as far as a socket, including those later refused.
int HostNetwork::TcpConnects() const { return mState->tcpConnects; }
uint16_t HostNetwork::LastUdpStationPort() const { return mState->lastUdpStationPort; }
const std::vector<EFI_IP4_ROUTE_TABLE>& HostNetwork::Routes() const { return mState->routes; }

}  // namespace host
