// Debug print on firmware: the serial port. A release firmware prints nothing on its own
// debug port, so COM1 is where our log can be read.
#include "platform/efi/serial_port.h"
#include "platform/lib/debug_print.h"

VOID DebugOutput(const CHAR8* text, UINTN length) {
    if (!text)
        return;
    // The serial console wants CR LF; our lines end with LF alone.
    UINTN start = 0;
    for (UINTN i = 0; i < length; i++) {
        if (text[i] != '\n')
            continue;
        SerialWrite(text + start, i - start);
        SerialWrite("\r\n", 2);
        start = i + 1;
    }
    SerialWrite(text + start, length - start);
}
