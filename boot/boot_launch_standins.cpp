#include "boot/boot_launch_standins.h"

#include "platform/lib/globals.h"
#include "uefi/protocol/simple_text.h"

UINT32 gBootFlow = 0;
UINT64 gLogoScreenWidth = 0;
UINT64 gLogoScreenHeight = 0;

EFI_STATUS PostManagerMessageBoxEx(CHAR16* title, CHAR16* message, CHAR16*, UINT32, UINT8, UINT16*, UINT16,
                                   POST_MSGBOX_KEY*, UINT16, UINT8* outButton, POST_MSGBOX_KEY*) {
    if (outButton)
        *outButton = 0;
    if (!gST || !gST->ConOut)
        return EFI_UNSUPPORTED;
    const CHAR16* const parts[] = {title, u": ", message, u"\r\n"};
    for (const CHAR16* text : parts)
        if (text)
            (void)gST->ConOut->OutputString(gST->ConOut, text);
    return EFI_SUCCESS;
}

VOID InvalidateBgrt() {}
VOID RemoveBgrt() {}
VOID SetClosestGraphicsMode(UINT64*, UINT64*) {}
VOID ClearGraphicsScreen() {}
VOID SetTextModeForScreenSize() {}
BOOLEAN ConsoleControlInGraphicsMode() { return FALSE; }
VOID ConsoleControlSetTextMode() {}
VOID FreezeHddSecurity() {}
