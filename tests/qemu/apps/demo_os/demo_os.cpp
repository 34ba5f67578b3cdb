// The demo disk's "operating system": the application the POST and boot road boots from its
// Boot#### option. It says who started it (the image that loaded it must be our driver,
// loaded from its firmware volume file) and with which option and data, then powers the
// machine off, as an operating system that takes over never comes back. With optional data
// "wait-key" it first waits for a key, so an interactive run can look at it; with "return" it
// fails instead, as a loader that cannot start would.
#include "platform/lib/globals.h"
#include "print_ascii.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace {


UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL* node) { return UINTN(node->Length[0]) | UINTN(node->Length[1]) << 8; }

// The loader is our driver: its own file path ends with our firmware-volume file.
bool LoadedByOurDriver(EFI_HANDLE parent) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    if (!parent || IsError(gBS->HandleProtocol(parent, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded))))
        return false;
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    const EFI_DEVICE_PATH_PROTOCOL* node = loaded->FilePath;
    for (UINTN guard = 0; node && guard < 64 && node->Type != END_DEVICE_PATH_TYPE; guard++) {
        if (NodeLength(node) < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return false;
        last = node;
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(node) + NodeLength(node));
    }
    if (!last || last->Type != MEDIA_DEVICE_PATH || last->SubType != MEDIA_PIWG_FW_FILE_DP ||
        NodeLength(last) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
        return false;
    EFI_GUID file;
    for (UINTN i = 0; i < sizeof(file); i++)
        reinterpret_cast<UINT8*>(&file)[i] = reinterpret_cast<const UINT8*>(
            &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(last)->FvFileName)[i];
    return file == kSetupDriverFileGuid;
}

void PrintHex4(UINT16 value) {
    char text[5];
    for (int i = 0; i < 4; i++)
        text[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 15];
    text[4] = 0;
    PrintAscii(text);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    (void)gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&self));
    char options[96] = "";
    if (self && self->LoadOptions) {
        // UCS-2 text, as a loader's command line is.
        const CHAR16* text = static_cast<const CHAR16*>(self->LoadOptions);
        UINTN n = 0;
        for (; n < self->LoadOptionsSize / sizeof(CHAR16) && text[n] && n + 1 < sizeof(options); n++)
            options[n] = text[n] < 0x80 ? char(text[n]) : '?';
        options[n] = 0;
    }
    UINT16 current = 0xFFFF;
    UINTN size = sizeof(current);
    (void)gRT->GetVariable(const_cast<CHAR16*>(u"BootCurrent"), const_cast<EFI_GUID*>(&kGlobalVariableGuid), nullptr,
                           &size, &current);
    const bool ours = self && LoadedByOurDriver(self->ParentHandle);
    PrintAscii(ours ? "DEMO OS: started by our boot manager from Boot" : "DEMO OS: started by another loader from Boot");
    PrintHex4(current);
    PrintAscii(", options \"");
    PrintAscii(options);
    PrintAscii("\"\r\n");

    // "return": a loader that fails, so that a boot manager goes on to its next option.
    bool giveBack = options[6] == 0;
    for (UINTN i = 0; i < 6; i++)
        giveBack = giveBack && options[i] == "return"[i];
    if (giveBack) {
        PrintAscii("DEMO OS: returning\r\n");
        return EFI_NOT_FOUND;
    }
    bool waitKey = true;
    for (UINTN i = 0; i < 8; i++)
        waitKey = waitKey && options[i] == "wait-key"[i];
    if (waitKey && gST->ConIn) {
        PrintAscii("DEMO OS: press a key to power off\r\n");
        UINTN index = 0;
        (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
    }
    PrintAscii("DEMO OS: powering off\r\n");
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}
