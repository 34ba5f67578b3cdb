// The first serial port (COM1, I/O port 0x3F8), the driver's log on firmware. Firmware has
// set the port up for its own console; we only put bytes into it.
#pragma once

#include "uefi/base.h"

// Bytes go out as given (no newline translation). Gives up on a port that never drains,
// so a board without COM1 costs a bounded wait rather than a hang.
VOID SerialWrite(const char* text, UINTN size);
