// The host firmware's network: one NIC handle with the DHCP4, UDP4 and TCP4 service
// bindings. UDP and TCP children are thin adapters over Linux sockets on loopback, so real
// servers (dnsmasq, nginx, or a test's own socket) are their peers; DHCP is a model whose
// lease the test sets. Time stays virtual: a poll that finds nothing waits at most a
// millisecond for the socket and moves the clock on by the idle step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/host/host_firmware.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/udp4.h"

namespace host {

class HostNetwork {
public:
    // Installs the three service bindings on a new handle of `firmware`.
    explicit HostNetwork(HostFirmware& firmware);
    ~HostNetwork();
    HostNetwork(const HostNetwork&) = delete;
    HostNetwork& operator=(const HostNetwork&) = delete;

    EFI_HANDLE Handle() const;

    // ---- DHCP ----
    struct Lease {
        bool answers = true;          // false: Start never completes
        bool bound = true;            // false: the exchange ends without a lease
        bool alreadyBound = false;    // the service holds a lease before the first Start
        uint64_t delayMicroseconds = 200000;
        EFI_IPv4_ADDRESS client{{10, 0, 2, 15}};
        EFI_IPv4_ADDRESS mask{{255, 255, 255, 0}};
        EFI_IPv4_ADDRESS router{{10, 0, 2, 2}};
    };
    void SetLease(const Lease& lease);
    int DhcpStarts() const;

    // ---- Sockets ----
    // Datagrams and connections to `address`:`port` go to 127.0.0.1:`localPort`. Anything
    // not mapped goes to 127.0.0.1 at its own port: nothing ever leaves the machine.
    void MapRemote(EFI_IPv4_ADDRESS address, uint16_t port, uint16_t localPort);
    // Virtual time one idle poll adds (default 1000 us, about the real time it waits).
    void SetIdleStep(uint64_t microseconds);
    // A peer that stops answering: TCP connects, transmits (the data is sent, the token never
    // completes) or closes that stay pending until the instance is reset.
    struct TcpStalls {
        bool connect = false;
        bool transmit = false;
        bool close = false;
    };
    void SetTcpStalls(const TcpStalls& stalls);

    // ---- What the client did ----
    size_t LiveChildren() const;
    // UDP receive buffers handed out and not yet recycled.
    size_t UnrecycledReceives() const;
    int TcpConnects() const;
    uint16_t LastUdpStationPort() const;
    const std::vector<EFI_IP4_ROUTE_TABLE>& Routes() const;

    struct State;

private:
    std::unique_ptr<State> mState;
};

}  // namespace host
