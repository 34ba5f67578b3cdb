// The UDP transport of the DNS session and the TCP transport of the HTTP session over the
// firmware's UDP4 and TCP4 protocols: child set-up, configuration, routes, completion
// tokens and the bounded waits.
#pragma once

#include "netupdate/update_client.h"

// Waits, in 100 ns units. UDP sends and receives wait 10 seconds; the TCP waits are bounded
// as well, so that a peer that stops answering cannot hold the client for ever.
constexpr UINT64 kUdpWaitTimeout = 100000000;         // 10 s
constexpr UINT64 kTcpConnectTimeout = 200000000;      // 20 s, past the 15 s connection time-out
constexpr UINT64 kTcpTransmitTimeout = 100000000;     // 10 s
constexpr UINT64 kTcpReceiveIdleTimeout = 300000000;  // 30 s without a segment
constexpr UINT64 kTcpCloseTimeout = 50000000;         // 5 s

EFI_STATUS EFIAPI DNS_Init(KAVO_DNS_PROTOCOL* This, DNS_SESSION** outSession, const EFI_IPv4_ADDRESS* SubnetMask);
EFI_STATUS EFIAPI DNS_Connect(KAVO_DNS_PROTOCOL* This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                              DNS_SESSION* Session);
EFI_STATUS DNS_Route(UDP4_TRANSPORT* transport, const EFI_IP4_IPCONFIG_DATA* ipConfig);

EFI_STATUS EFIAPI HTTP_Init(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION** outSession, const EFI_IPv4_ADDRESS* Station,
                            const EFI_IPv4_ADDRESS* SubnetMask);
EFI_STATUS EFIAPI HTTP_Connect(KAVO_HTTP_PROTOCOL* This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA* IpConfig,
                               HTTP_SESSION* Session);
EFI_STATUS HTTP_Route(TCP4_TRANSPORT* transport, const EFI_IP4_IPCONFIG_DATA* ipConfig);
EFI_STATUS EFIAPI HTTP_Disconnect(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION* Session);
// A new connection to the same server for a session whose peer has closed: the old child
// goes, and the session connects again through the device of the last connect.
EFI_STATUS ReconnectHttpSession(HTTP_SESSION* session);

// Sends one datagram (borrowed until the call returns) and waits for its completion.
EFI_STATUS UDPTransmit(const UINT8* data, UDP4_TRANSPORT* transport, UINT32 length);
// Arms one receive and waits for it; the caller reads RxFlag, the token's status and data,
// and then hands the data back with RecycleUdpReceive.
EFI_STATUS UDPReceive(UDP4_TRANSPORT* transport);
VOID RecycleUdpReceive(UDP4_TRANSPORT* transport);

// Queues the request (it must stay unchanged until the transmit completes, which the next
// call waits for).
EFI_STATUS HttpTransmit(const CHAR8* request, TCP4_TRANSPORT* transport);
// Waits, bounded, for a transmit still queued; EFI_SUCCESS at once when none is.
EFI_STATUS WaitForPendingTransmit(TCP4_TRANSPORT* transport);
// Arms one 4096-byte receive into the transport's receive buffer.
EFI_STATUS ArmTcpReceive(TCP4_TRANSPORT* transport);
// Polls until the receive armed completes (RxFlag set); EFI_TIMEOUT after the idle bound,
// with the connection aborted so the token can no longer complete into our buffer.
EFI_STATUS WaitForTcpReceive(TCP4_TRANSPORT* transport);

// The current transports (the last DNS_Init's and HTTP_Init's).
UDP4_TRANSPORT* CurrentUdpTransport();
TCP4_TRANSPORT* CurrentTcpTransport();

// Closes the children and frees the sessions the transports made.
VOID ResetTransports();
