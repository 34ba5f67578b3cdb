// The host's I/O ports: a port reads what the test set (0xFF, a floating bus, otherwise) and
// every write is recorded. Without a host firmware reads float and writes are dropped.
#include "platform/host/host_state.h"
#include "platform/lib/io_ports.h"

UINT8 IoRead8(UINT16 port) {
    if (!host::gHostState)
        return 0xFF;
    auto found = host::gHostState->ioPorts.find(port);
    return found == host::gHostState->ioPorts.end() ? 0xFF : found->second;
}

VOID IoWrite8(UINT16 port, UINT8 value) {
    if (host::gHostState)
        host::gHostState->ioWrites.emplace_back(port, value);
}
