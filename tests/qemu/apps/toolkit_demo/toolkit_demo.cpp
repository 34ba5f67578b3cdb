// The toolkit demo screen on OVMF: the scene of demo_scene.cpp drawn through the screen
// manager to the firmware's graphics output, with the board's mouse service and the
// firmware's keys, until Esc. The pictures come through the picture loader: one from the
// demo picture file of our volume, one from a file on the boot disk, and the cursor's from
// the board's picture service; the font is the driver file's. "DEMO ..." lines go to the
// serial port alone, as console text would draw over the screen.
#include "board/firmware_mouse.h"
#include "platform/efi/serial_port.h"
#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"
#include "toolkit/gui_state.h"
#include "toolkit/picture_loader.h"
#include "toolkit/screen_manager.h"
#include "uefi/protocol/graphics_output.h"

namespace {

constexpr const char* kApp = "toolkit_demo";
constexpr const char* kDemoPictureFile = "file://demo/rose.bmp";
constexpr UINT32 kWantedWidth = 1024;
constexpr UINT32 kWantedHeight = 768;

VOID SerialLine(const CHAR8* line) {
    UINTN length = 0;
    while (line[length] != 0)
        length++;
    SerialWrite(line, length);
    SerialWrite("\r\n", 2);
}

// The mode closest to 1024 x 768 that is not larger, set when it is not the current one.
VOID ChooseMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
    for (UINT32 mode = 0; mode < gop->Mode->MaxMode; mode++) {
        UINTN size = 0;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        if (IsError(gop->QueryMode(gop, mode, &size, &info)))
            continue;
        bool wanted = info->HorizontalResolution == kWantedWidth && info->VerticalResolution == kWantedHeight;
        gBS->FreePool(info);
        if (wanted) {
            if (gop->Mode->Mode != mode)
                (void)gop->SetMode(gop, mode);
            return;
        }
    }
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
    if (!AppCheck(kApp, !IsError(gBS->LocateProtocol(&kGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gop))) &&
                            gop != nullptr && gop->Mode != nullptr && gop->Mode->Info != nullptr,
                  "graphics output found"))
        return EFI_NOT_FOUND;
    ChooseMode(gop);
    StopDriverPostKeyPoll(kApp);
    const UINT32 width = gop->Mode->Info->HorizontalResolution;
    const UINT32 height = gop->Mode->Info->VerticalResolution;
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = gop;
    surface->ScreenWidth = width;
    surface->ScreenHeight = height;

    UINTN fontSize = 0;
    VOID* font = nullptr;
    (void)ReadRawSectionFromAllFvs(&kSetupDriverFileGuid, &font, &fontSize);
    SkTypeface* typeface = nullptr;
    AppCheck(kApp, font != nullptr && !IsError(SkTypeface::CreateFromData(font, fontSize, 0, &typeface)),
             "typeface from the driver's font section");
    if (font != nullptr)
        gBS->FreePool(font);

    PICTURE_CACHE* pictures = GetPictureCache();
    SkBitmap* volumePicture = LoadPictureByIdOrGuid(pictures, &kDemoPictureFileGuid, 0);
    AppCheck(kApp, volumePicture != nullptr && volumePicture->readyToDraw(), "picture from a firmware-volume file");
    SkBitmap* filePicture = LoadPictureByName(pictures, kDemoPictureFile);
    AppCheck(kApp, filePicture != nullptr && filePicture->readyToDraw(), "picture from a file");

    FIRMWARE_MOUSE_PROTOCOL* mouse = nullptr;
    bool haveMouse = !IsError(gBS->LocateProtocol(&kFirmwareMouseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&mouse))) &&
                     mouse != nullptr;
    AppCheck(kApp, haveMouse, "mouse service found");
    if (haveMouse && mouse->SetRange != nullptr)
        (void)mouse->SetRange(mouse, 0, 0, static_cast<INT32>(width), static_cast<INT32>(height));
    CFirmwareMouseAdapter adapter(haveMouse ? mouse : nullptr);

    DEMO_ASSETS assets = {typeface, volumePicture, filePicture, SerialLine};
    DEMO_SCENE scene;
    EFI_STATUS status = BuildDemoScene(&assets, static_cast<INT32>(width), static_cast<INT32>(height), &scene);
    if (!AppCheck(kApp, !IsError(status), "scene built"))
        return status;
    AppCheck(kApp, scene.Cursor->GetImage() != nullptr, "cursor picture from the picture service");
    GUI_STATE* state = GetGuiState();
    state->PointerAdapter = &adapter;
    SerialLine("DEMO ready");
    RunGuiMainLoop(state);
    state->PointerAdapter = nullptr;
    AppCheck(kApp, true, "main loop ended");
    ReleaseDemoScene();
    ReleasePictureCaches();
    if (typeface != nullptr)
        typeface->unref();
    return EFI_SUCCESS;
}
