#include "platform/efi/serial_port.h"

namespace {

constexpr UINT16 kComBase = 0x3F8;
constexpr UINT16 kLineStatus = kComBase + 5;
constexpr UINT8 kTransmitEmpty = 0x20;
// Polls of the line status per byte; at 115200 baud a byte leaves in under 100 us.
constexpr UINT32 kMaxPolls = 100000;

UINT8 InByte(UINT16 port) {
    UINT8 value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

VOID OutByte(UINT16 port, UINT8 value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

// Set once the port failed to drain: no more waiting on it.
bool gPortDead = false;

}  // namespace

VOID SerialWrite(const char* text, UINTN size) {
    for (UINTN i = 0; i < size && !gPortDead; i++) {
        UINT32 polls = 0;
        while (!(InByte(kLineStatus) & kTransmitEmpty)) {
            if (++polls == kMaxPolls) {
                gPortDead = true;
                return;
            }
        }
        OutByte(kComBase, static_cast<UINT8>(text[i]));
    }
}
