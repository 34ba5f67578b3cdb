#include "platform/board/console_control/console_control.h"

#include "platform/lib/globals.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/simple_text.h"

namespace {


EFI_CONSOLE_CONTROL_SCREEN_MODE gScreenMode = EfiConsoleControlScreenText;

EFI_GRAPHICS_OUTPUT_PROTOCOL* AnyGraphicsOutput() {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
    if (IsError(gBS->LocateProtocol(&kGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gop))))
        return nullptr;
    return gop;
}

EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode, BOOLEAN* gopExists,
                          BOOLEAN* stdInLocked) {
    if (!mode)
        return EFI_INVALID_PARAMETER;
    *mode = gScreenMode;
    if (gopExists)
        *gopExists = AnyGraphicsOutput() ? TRUE : FALSE;
    if (stdInLocked)
        *stdInLocked = FALSE;
    return EFI_SUCCESS;
}

// Text mode gives the screen back to the text console, which redraws from a clear screen.
// Graphics mode hides the cursor, so it does not blink over the picture.
EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
    if (mode >= EfiConsoleControlScreenMaxValue)
        return EFI_INVALID_PARAMETER;
    if (mode == gScreenMode)
        return EFI_SUCCESS;
    gScreenMode = mode;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST->ConOut;
    // Either way the screen starts black: the text console's last lines never show through
    // a picture, nor a picture through the text.
    if (EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = AnyGraphicsOutput(); gop && gop->Mode && gop->Mode->Info) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
        (void)gop->Blt(gop, &black, EfiBltVideoFill, 0, 0, 0, 0, gop->Mode->Info->HorizontalResolution,
                       gop->Mode->Info->VerticalResolution, 0);
    }
    if (mode == EfiConsoleControlScreenGraphics) {
        if (out)
            (void)out->EnableCursor(out, FALSE);
        return EFI_SUCCESS;
    }
    if (out)
        (void)out->ClearScreen(out);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL*, CHAR16*) { return EFI_UNSUPPORTED; }

EFI_CONSOLE_CONTROL_PROTOCOL gBoardConsoleControl = {GetMode, SetMode, LockStdIn};

}  // namespace

EFI_STATUS InstallBoardConsoleControl(EFI_HANDLE* outHandle) {
    gScreenMode = EfiConsoleControlScreenText;
    EFI_HANDLE handle = nullptr;
    RETURN_IF_ERROR(gBS->InstallProtocolInterface(&handle, &kConsoleControlProtocolGuid, EFI_NATIVE_INTERFACE,
                                                  &gBoardConsoleControl));
    if (outHandle)
        *outHandle = handle;
    return EFI_SUCCESS;
}
