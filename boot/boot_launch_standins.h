// What the boot launch calls in the POST screen, the POST-manager protocol, the logo and
// boot-graphics table and the disk security, which are built elsewhere.
//
// FIXME: stand-ins until those units land: the boot flow is 0 (no fast path), the message
// box writes its title and text to the console and returns at once, the graphics helpers
// and the BGRT do nothing, the logo resolution is unknown (0 x 0), there is no console
// control, and disk security is not frozen. Each is replaced by the real one with the
// same name.
#pragma once

#include "uefi/base.h"

extern UINT32 gBootFlow;
extern UINT64 gLogoScreenWidth;
extern UINT64 gLogoScreenHeight;

struct POST_MSGBOX_KEY;
EFI_STATUS PostManagerMessageBoxEx(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet,
                                   UINT16* customButtonIds, UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys,
                                   UINT16 hotKeyCount, UINT8* outButton, POST_MSGBOX_KEY* outKey);
VOID InvalidateBgrt();
VOID RemoveBgrt();
VOID SetClosestGraphicsMode(UINT64* width, UINT64* height);
VOID ClearGraphicsScreen();
VOID SetTextModeForScreenSize();
// Console control: TRUE when it reports a graphics mode; the switch to its text mode.
BOOLEAN ConsoleControlInGraphicsMode();
VOID ConsoleControlSetTextMode();
VOID FreezeHddSecurity();
