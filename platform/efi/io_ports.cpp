/*
 * Byte-wide x86 port access, one in or out instruction per call.
 */
#include "platform/lib/io_ports.h"

UINT8 IoRead8(UINT16 port) {
    UINT8 value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

VOID IoWrite8(UINT16 port, UINT8 value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
