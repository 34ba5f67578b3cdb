#include "platform/efi/serial_port.h"

#include "platform/lib/io_ports.h"

namespace {

constexpr UINT16 kComBase = 0x3F8;
constexpr UINT16 kLineStatus = kComBase + 5;
constexpr UINT8 kTransmitEmpty = 0x20;
// Polls of the line status per byte; at 115200 baud a byte leaves in under 100 us.
constexpr UINT32 kMaxPolls = 100000;

// Set once the port failed to drain: no more waiting on it.
bool gPortDead = false;

}  // namespace

VOID SerialWrite(const char* text, UINTN size) {
    for (UINTN i = 0; i < size && !gPortDead; i++) {
        UINT32 polls = 0;
        while (!(IoRead8(kLineStatus) & kTransmitEmpty)) {
            if (++polls == kMaxPolls) {
                gPortDead = true;
                return;
            }
        }
        IoWrite8(kComBase, static_cast<UINT8>(text[i]));
    }
}
