// ASCII text on the console, for the launcher and the test applications alike.
#pragma once

#include "platform/lib/globals.h"
#include "uefi/protocol/simple_text.h"

// Widened through a small buffer, a chunk at a time; without a console nothing is shown.
inline void PrintAscii(const char* text) {
    CHAR16 buffer[128];
    UINTN n = 0;
    while (*text) {
        buffer[n++] = CHAR16(UINT8(*text++));
        if (n == 127 || !*text) {
            buffer[n] = 0;
            if (gST->ConOut)
                (void)gST->ConOut->OutputString(gST->ConOut, buffer);
            n = 0;
        }
    }
}
