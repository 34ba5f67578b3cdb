// The board's display EDID on OVMF: the first graphics output with a device path carries an
// active EDID (the one QEMU's display reports), whose bytes go to the serial log in hex; the
// graphical setup's EDID choice then picks its mode and sets it before a boot.
#include "gsetup/graphics_mode.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "uefi/protocol/device_path.h"

namespace {

constexpr const char* kApp = "display_edid";

EFI_HANDLE FirstDisplay() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid), nullptr,
                                        &count, &handles)))
        return nullptr;
    EFI_HANDLE display = nullptr;
    for (UINTN i = 0; i < count && !display; i++) {
        VOID* path = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), &path)))
            display = handles[i];
    }
    FreeBuffer(handles);
    return display;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_HANDLE display = FirstDisplay();
    if (!AppCheck(kApp, display != nullptr, "a graphics output with a device path"))
        return EFI_NOT_FOUND;
    EFI_EDID_ACTIVE_PROTOCOL* edid = nullptr;
    const bool active = !IsError(gBS->HandleProtocol(display, const_cast<EFI_GUID*>(&kEdidActiveProtocolGuid),
                                                     reinterpret_cast<VOID**>(&edid))) &&
                        edid != nullptr;
    if (!AppCheck(kApp, active, "the output has an active EDID"))
        return EFI_NOT_FOUND;
    VOID* discovered = nullptr;
    AppCheck(kApp,
             !IsError(gBS->HandleProtocol(display, const_cast<EFI_GUID*>(&kEdidDiscoveredProtocolGuid), &discovered)),
             "and a discovered one");
    AppCheck(kApp, edid->SizeOfEdid >= kEdidBlockSize && edid->Edid != nullptr, "a whole base block");
    for (UINTN line = 0; line < kEdidBlockSize / 32; line++) {
        CHAR8 text[80];
        UINTN n = 0;
        const char* prefix = "edid ";
        while (*prefix)
            text[n++] = *prefix++;
        for (UINTN i = 0; i < 32; i++) {
            static const char digits[] = "0123456789abcdef";
            const UINT8 byte = edid->Edid[line * 32 + i];
            text[n++] = digits[byte >> 4];
            text[n++] = digits[byte & 15];
        }
        text[n] = 0;
        AppLog(kApp, text);
    }
    UINT32 width = 0, height = 0;
    GetEdidPreferredSize(edid, &width, &height);
    CHAR8 line[80];
    FormatString(line, sizeof(line), "preferred %dx%d", INT32(width), INT32(height));
    AppLog(kApp, line);
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
    (void)gBS->HandleProtocol(display, const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid), reinterpret_cast<VOID**>(&gop));
    const UINT32 mode = ChooseEdidGraphicsMode(gop, width, height);
    AppCheck(kApp, mode != kNoGraphicsMode, "the EDID choice finds a mode");
    // Without the native-logo setting the choice only clears the screen; the mode set here is
    // the one the choice gives.
    if (mode != kNoGraphicsMode && !IsError(gop->SetMode(gop, mode))) {
        FormatString(line, sizeof(line), "mode %d is %dx%d", INT32(mode), INT32(gop->Mode->Info->HorizontalResolution),
                    INT32(gop->Mode->Info->VerticalResolution));
        AppLog(kApp, line);
    }
    return EFI_SUCCESS;
}
