// ASCII text on the console, for the launcher and the test applications alike.
#pragma once

#include "platform/efi/serial_port.h"
#include "platform/lib/globals.h"
#include "system/console_control.h"
#include "uefi/protocol/simple_text.h"

// While the board's console control holds the screen in graphics mode (the POST logo is
// up), the text goes to the serial port alone, as a board's graphics console keeps text off
// a picture; otherwise to ConOut, which OVMF mirrors to the serial port.
inline bool ScreenInGraphicsMode() {
    EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    return !IsError(gBS->LocateProtocol(&kConsoleControlProtocolGuid, nullptr, reinterpret_cast<VOID**>(&control))) && control &&
           !IsError(control->GetMode(control, &mode, nullptr, nullptr)) && mode == EfiConsoleControlScreenGraphics;
}

// Set by the launcher once our driver is loaded: from then on the screen is the POST
// screen's, and the launcher's lines go to the serial port alone.
inline bool gPrintToSerialOnly = false;

// Widened through a small buffer, a chunk at a time; without a console nothing is shown.
inline void PrintAscii(const char* text) {
    if (gPrintToSerialOnly || ScreenInGraphicsMode()) {
        UINTN length = 0;
        while (text[length])
            length++;
        SerialWrite(text, length);
        return;
    }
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
