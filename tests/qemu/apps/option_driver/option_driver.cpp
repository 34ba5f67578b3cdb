// A boot-service driver for the Driver#### options: it prints the load options it was
// started with ("APP option_driver: started with options TEXT", ASCII) and stays resident,
// so a test sees which options the boot manager loaded, with which data, and in which order
// beside the boot that follows.
#include "platform/lib/globals.h"
#include "qemu_app.h"
#include "uefi/protocol/loaded_image.h"

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    char line[80] = "started with options ";
    UINTN at = 0;
    while (line[at])
        at++;
    if (!IsError(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded))) &&
        loaded->LoadOptions)
        for (UINTN i = 0; i < loaded->LoadOptionsSize && at + 1 < sizeof(line); i++) {
            const char c = static_cast<const char*>(loaded->LoadOptions)[i];
            line[at++] = c >= 0x20 && c < 0x7F ? c : '.';
        }
    line[at] = 0;
    AppLog("option_driver", line);
    return EFI_SUCCESS;
}
