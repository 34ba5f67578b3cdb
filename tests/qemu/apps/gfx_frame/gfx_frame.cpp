// Draws a known frame through the graphics kit into a bitmap of the screen's size and blits
// it to the firmware's graphics output: solid rectangles, a translucent one, an anti-aliased
// round rectangle, a gradient and text in the driver's own font (the first RAW section of
// our firmware file). It reads the screen back and compares, then announces the frame on
// the serial port alone (console text would draw over it) and waits for a key so the
// harness can take a screendump. cases/test_gfx_frame.py checks known pixels of that dump.
#include "system/driver_file_guids.h"
#include "platform/efi/serial_port.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/shader.h"
#include "platform/gfx/typeface.h"
#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr const char* kApp = "gfx_frame";
constexpr UINT32 kMaxSide = 4096;
constexpr UINTN kKeyWaitMicroseconds = 60u * 1000 * 1000;

EFI_GRAPHICS_OUTPUT_PROTOCOL* LocateGraphicsOutput() {
    VOID* interface = nullptr;
    if (IsError(gBS->LocateProtocol(&kGraphicsOutputProtocolGuid, nullptr, &interface)))
        return nullptr;
    return static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
}

void FillRect(SkCanvas& canvas, SkScalar l, SkScalar t, SkScalar r, SkScalar b, SkColor color) {
    SkPaint paint;
    paint.setColor(color);
    canvas.drawRect(SkRect::MakeLTRB(l, t, r, b), paint);
}

void DrawFrame(SkCanvas& canvas, SkTypeface* typeface) {
    canvas.drawColor(SkColorSetRGB(0x20, 0x30, 0x40));
    FillRect(canvas, 40, 40, 160, 120, SkColorSetRGB(0xFF, 0, 0));
    FillRect(canvas, 180, 40, 300, 120, SkColorSetRGB(0, 0xFF, 0));
    FillRect(canvas, 320, 40, 440, 120, SkColorSetRGB(0, 0, 0xFF));
    FillRect(canvas, 360, 60, 400, 100, SkColorSetARGB(0x80, 0xFF, 0xFF, 0xFF));

    SkPaint gradient;
    SkPoint ends[2] = {{480, 0}, {680, 0}};
    SkColor colors[2] = {SK_ColorBLACK, SK_ColorWHITE};
    gradient.setShader(SkGradientShader::CreateLinear(ends, colors, nullptr, 2, SkShader::kClamp_TileMode))->unref();
    canvas.drawRect(SkRect::MakeLTRB(480, 40, 680, 120), gradient);

    SkPaint round;
    round.setAntiAlias(true);
    round.setColor(SK_ColorWHITE);
    canvas.drawRoundRect(SkRect::MakeLTRB(40, 160, 440, 300), 30, 30, round);

    SkPaint text;
    text.setAntiAlias(true);
    text.setTypeface(typeface);
    text.setTextSize(64);
    text.setColor(SK_ColorWHITE);
    canvas.drawText("GFX", 3, 40, 380, text);
}

// Compares the screen's pixels with the frame's (colour bytes only).
bool ScreenMatches(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, const SkBitmap& frame) {
    UINTN rowBytes = static_cast<UINTN>(frame.width()) * 4;
    UINTN size = rowBytes * static_cast<UINTN>(frame.height());
    UINT8* screen = static_cast<UINT8*>(AllocateBuffer(size));
    if (screen == nullptr)
        return false;
    bool same = !IsError(gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(screen), EfiBltVideoToBltBuffer,
                                  0, 0, 0, 0, static_cast<UINTN>(frame.width()), static_cast<UINTN>(frame.height()),
                                  rowBytes));
    for (int y = 0; same && y < frame.height(); y++) {
        const UINT8* ours = reinterpret_cast<const UINT8*>(frame.getAddr32(0, y));
        const UINT8* theirs = screen + static_cast<UINTN>(y) * rowBytes;
        for (int x = 0; same && x < frame.width(); x++)
            same = ours[x * 4] == theirs[x * 4] && ours[x * 4 + 1] == theirs[x * 4 + 1] &&
                   ours[x * 4 + 2] == theirs[x * 4 + 2];
    }
    FreeBuffer(screen);
    return same;
}

void WaitForKey() {
    EFI_INPUT_KEY key;
    for (UINTN waited = 0; waited < kKeyWaitMicroseconds; waited += 10000) {
        if (gST->ConIn != nullptr && !IsError(gST->ConIn->ReadKeyStroke(gST->ConIn, &key)))
            return;
        gBS->Stall(10000);
    }
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = LocateGraphicsOutput();
    if (!AppCheck(kApp, gop != nullptr && gop->Mode != nullptr && gop->Mode->Info != nullptr, "graphics output found"))
        return EFI_NOT_FOUND;
    UINT32 width = gop->Mode->Info->HorizontalResolution;
    UINT32 height = gop->Mode->Info->VerticalResolution;
    if (!AppCheck(kApp, width >= 720 && height >= 400 && width <= kMaxSide && height <= kMaxSide,
                  "screen large enough for the frame"))
        return EFI_UNSUPPORTED;

    // The driver file's font, read from the first volume that has it.
    UINTN fontSize = 0;
    VOID* fontData = nullptr;
    (void)ReadRawSectionFromAllFvs(&kSetupDriverFileGuid, &fontData, &fontSize);
    SkMemoryStream* fontStream = fontData != nullptr ? new SkMemoryStream(fontData, fontSize) : nullptr;
    SkTypeface* typeface = nullptr;
    bool ok = AppCheck(kApp, fontStream != nullptr && !IsError(SkTypeface::Create(fontStream, 0, &typeface)),
                       "typeface from the driver's font section");

    bool shown = false;
    bool matches = false;
    {
        SkBitmap frame;
        if (frame.setConfig(SkBitmap::kARGB_8888_Config, static_cast<int>(width), static_cast<int>(height)) &&
            frame.allocPixels()) {
            if (gST->ConOut != nullptr)
                (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
            {
                SkCanvas canvas(frame);
                DrawFrame(canvas, typeface);
            }
            shown = !IsError(gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(frame.getPixels()),
                                      EfiBltBufferToVideo, 0, 0, 0, 0, width, height,
                                      static_cast<UINTN>(frame.rowBytes())));
            matches = shown && ScreenMatches(gop, frame);
        }
    }
    if (shown) {
        // Serial only: the console would draw this line over the frame.
        const char line[] = "APP gfx_frame: frame shown\r\n";
        SerialWrite(line, sizeof(line) - 1);
        WaitForKey();
    }
    ok &= AppCheck(kApp, shown, "frame blitted to the screen");
    ok &= AppCheck(kApp, matches, "screen holds the frame");

    SkSafeUnref(typeface);
    SkSafeUnref(fontStream);
    SkGraphics::PurgeFontCache();
    if (fontData != nullptr)
        gBS->FreePool(fontData);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
