#include "boot/post_screen/post_logo.h"

#include "boot/post_screen/bgrt.h"
#include "platform/gfx/bmp_decoder.h"
#include "platform/gfx/image_scale.h"
#include "platform/gfx/jpeg_decoder.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "system/oem_badging.h"
#include "system/password_variable.h"
#include "system/setup_guids.h"

namespace {

constexpr UINTN kBoardItemPromptByte = 7;
constexpr UINT32 k4kWidth = 3840;
constexpr UINT32 k4kHeight = 2160;
constexpr UINT32 kPromptGrey = 0x00989898;
constexpr UINTN kPromptY = 60;
// No picture the screen could show is wider or taller (a 64k-pixel side).
constexpr UINTN kMaxPictureSide = 0x10000;
constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kMinimumCaptureSize = 0x400000;
// A badging provider that never runs out of instances must not hold the POST screen.
constexpr UINT32 kMaxBadgingInstances = 64;

bool ScreenBelow4k() {
    FindGraphicsOutput();
    UINT32 width = 0, height = 0;
    return !IsError(GetGraphicsResolution(&width, &height)) && width < k4kWidth && height < k4kHeight;
}

// Byte `index` of a variable of at least `minimumSize` bytes; false when it cannot be read.
bool ReadVariableByte(const CHAR16* name, const EFI_GUID* guid, UINTN minimumSize, UINTN index, UINT8* outByte) {
    UINTN size = 0;
    const PoolPtr<UINT8> dataOwner = ReadNvramVariable(name, guid, nullptr, &size);
    UINT8* data = dataOwner.Get();
    bool ok = data && size >= minimumSize && index < size;
    if (ok)
        *outByte = data[index];
    return ok;
}

bool SetupPromptHidden() {
    UINT8 value = 1;
    return ReadVariableByte(u"SIBoardItemControl", &kBoardItemControlGuid, 8, kBoardItemPromptByte, &value) &&
           value == 0;
}

constexpr CHAR16 kEnglishSetupPrompt[] = u"Please press DEL or F2 to enter UEFI BIOS setting";

// The prompt in the platform language when the system font has every glyph of it, else the
// English text (a console font without CJK glyphs draws nothing of a Japanese prompt): the
// prompt is never silently absent. A pool copy.
PoolPtr<CHAR16> SetupPromptText() {
    PoolPtr<CHAR16> prompt = GetHiiString(gHiiHandle, STR_POST_SETUP_PROMPT);
    if (prompt && FontHasEveryGlyph(prompt.Get()))
        return prompt;
    return PoolPtr<CHAR16>(static_cast<CHAR16*>(AllocateCopyBuffer(sizeof(kEnglishSetupPrompt), kEnglishSetupPrompt)));
}

VOID DrawSetupPromptText(const CHAR16* text, UINT32 foreground) {
    if (text)
        (void)PostManagerDrawText(const_cast<CHAR16*>(text), 0, kPromptY, kPlaceCenterBottom, foreground, 0);
}

INT64 Half(INT64 value) { return value / 2; }

VOID Draw4kPrompt(bool erase) {
    VOID* picture = nullptr;
    UINTN size = 0;
    if (IsError(ReadRawSectionFromAllFvs(&kSetupPrompt4kFileGuid, &picture, &size)))
        return;
    if (erase) {
        // Everything after the picture's own headers becomes 0 (a colour table turns
        // black with the pixels): the info header's size says where they end, not a fixed
        // 54, and a picture shorter than its headers is left alone.
        UINT8* bytes = static_cast<UINT8*>(picture);
        if (size >= kBmpHeaderSize && bytes[0] == 'B' && bytes[1] == 'M') {
            const UINT64 infoSize = UINT32(bytes[14]) | UINT32(bytes[15]) << 8 | UINT32(bytes[16]) << 16 |
                                    UINT32(bytes[17]) << 24;
            const UINT64 headers = 14 + infoSize;
            if (headers >= kBmpHeaderSize && headers < size)
                ZeroBytes(bytes + headers, UINTN(size - headers));
        }
    }
    gLogoScaleToFit = 0;
    gLogoBoxCount = 1;
    UINTN width = 0, height = 0;
    (void)DrawImage(picture, size, kPlaceCenterBottom, 0, 0, TRUE, &width, &height);
    FreeBuffer(picture);
    gLogoBoxCount = 0;
}

}  // namespace

UINT8 gLogoScaleToFit = 1;
UINT8 gLogoBoxCount = 0;
UINT64 gLogoBox[4] = {};
UINT64 gLogoScreenWidth = 0;
UINT64 gLogoScreenHeight = 0;
SELECT_GRAPHICS_MODE_FUNCTION gSelectNativeGraphicsMode = nullptr;

EFI_STATUS DrawImage(const VOID* picture, UINTN size, UINT32 placement, UINTN x, UINTN y, BOOLEAN allowModeChange,
                     UINTN* outWidth, UINTN* outHeight) {
    *outWidth = *outHeight = 0;
    FindGraphicsOutput();
    if (!gGraphicsOutput)
        return EFI_UNSUPPORTED;
    UINT32 screenWidth = 0, screenHeight = 0;
    RETURN_IF_ERROR(GetGraphicsResolution(&screenWidth, &screenHeight));
    if (!picture || size < 2)
        return EFI_UNSUPPORTED;

    const UINT8* bytes = static_cast<const UINT8*>(picture);
    UINT32* pixels = nullptr;
    UINTN pixelsSize = 0, width = 0, height = 0, trueWidth = 0;
    if (bytes[0] == 'B' && bytes[1] == 'M')
        RETURN_IF_ERROR(DecodeBmp(picture, size, &pixels, &pixelsSize, &height, &width));
    else if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        RETURN_IF_ERROR(DecodeJpeg(picture, size, &pixels, &pixelsSize, &height, &trueWidth, &width));
    else
        return EFI_UNSUPPORTED;
    *outWidth = width;
    *outHeight = height;

    const bool larger = width > screenWidth || height > screenHeight;
    if (allowModeChange && larger && !gLogoScaleToFit && gGraphicsOutput) {
        SetClosestGraphicsMode(UINT32(width), UINT32(height));
        (void)GetGraphicsResolution(&screenWidth, &screenHeight);
    }
    gLogoScreenWidth = screenWidth;
    gLogoScreenHeight = screenHeight;

    auto* source = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* scaled = nullptr;
    UINTN drawnWidth = width, drawnHeight = height;
    bool draw = true;
    if (gLogoBoxCount != 0 && gLogoScaleToFit) {
        const UINT64 maxWidth = UINT64(screenWidth) * 4 / 10;
        const UINT64 maxHeight = UINT64(screenHeight) * 4 / 10;
        // Only a picture larger than 40% of the screen is scaled, down into it: a smaller
        // one scaled up to fill the box would turn into a block of blown-up pixels.
        if (width > maxWidth || height > maxHeight) {
            UINT64 newWidth, newHeight;
            if (maxHeight * width >= maxWidth * height) {
                newWidth = maxWidth;
                newHeight = (UINT64(height) * screenWidth * 4 / 10) / width;
            } else {
                newWidth = (UINT64(width) * screenHeight * 4 / 10) / height;
                newHeight = maxHeight;
            }
            if (newWidth && newHeight)
                scaled = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(UINTN(newWidth * newHeight * 4)));
            if (scaled) {
                ScaleImageBilinear(source, width, height, scaled, UINTN(newWidth), UINTN(newHeight));
                source = scaled;
                drawnWidth = UINTN(newWidth);
                drawnHeight = UINTN(newHeight);
            }
        }
        if (placement == kPlaceCenterTop)
            y = UINTN(INT64(UINT64(screenHeight) * 382 / 1000) - INT64(drawnHeight / 2));
    } else if (larger) {
        // Not drawn, and still reported as drawn: callers take EFI_SUCCESS as "the picture
        // was handled" and go on to the prompt.
        draw = false;
    }
    if (draw)
        DrawImageAtPlacement(source, placement, drawnWidth, drawnHeight, x, y, drawnWidth);
    FreeBuffer(pixels);
    FreeBuffer(scaled);
    return EFI_SUCCESS;
}

VOID DrawImageAtPlacement(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINT32 placement, UINTN width, UINTN height,
                          UINTN x, UINTN y, UINTN rowLength) {
    UINT32 screenWidth = 0, screenHeight = 0;
    if (!gGraphicsOutput || IsError(GetGraphicsResolution(&screenWidth, &screenHeight)))
        screenWidth = screenHeight = 0;
    // Coordinates come from other drivers (POST-manager slot 3): anything off the screen is
    // refused before it enters signed arithmetic, where a value near 2^63 would overflow.
    if (x >= screenWidth || y >= screenHeight || width > kMaxPictureSide || height > kMaxPictureSide)
        return;
    const INT64 sw = screenWidth, sh = screenHeight, w = INT64(width), h = INT64(height);
    const INT64 px = INT64(x), py = INT64(y);
    INT64 dx = px, dy = py;
    switch (placement) {
    case 1: dx = Half(sw - w); break;
    case 2: dx = sw - w - px; break;
    case 3: dx = sw - w - px; dy = Half(sh - h); break;
    case 4: dx = sw - w - px; dy = sh - h - py; break;
    case 5: dx = Half(sw - w); dy = sh - h - py; break;
    case 6: dy = sh - h - py; break;
    case 7: dy = Half(sh - h); break;
    case 8:
        dx = Half(sw - w);
        dy = w <= sw * 40 / 100 && h <= sh * 40 / 100 ? sh * 382 / 1000 - h / 2 : Half(sh - h);
        break;
    default: break;
    }
    // Clipped to the screen: nothing outside the frame buffer is ever written.
    INT64 sourceX = 0, sourceY = 0, drawWidth = w, drawHeight = h;
    if (dx < 0) {
        sourceX = -dx;
        drawWidth += dx;
        dx = 0;
    }
    if (dy < 0) {
        sourceY = -dy;
        drawHeight += dy;
        dy = 0;
    }
    if (dx + drawWidth > sw)
        drawWidth = sw - dx;
    if (dy + drawHeight > sh)
        drawHeight = sh - dy;
    if (drawWidth <= 0 || drawHeight <= 0 || !pixels || !gGraphicsOutput)
        return;
    (void)gGraphicsOutput->Blt(gGraphicsOutput, const_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels),
                               EfiBltBufferToVideo, UINTN(sourceX), UINTN(sourceY), UINTN(dx), UINTN(dy),
                               UINTN(drawWidth), UINTN(drawHeight), rowLength * 4);
    if (gLogoBoxCount == 0)
        return;
    const UINT64 left = UINT64(dx), top = UINT64(dy), right = UINT64(dx + drawWidth), bottom = UINT64(dy + drawHeight);
    if (gLogoBoxCount == 1) {
        gLogoBox[0] = left;
        gLogoBox[1] = top;
        gLogoBox[2] = right;
        gLogoBox[3] = bottom;
    } else {
        gLogoBox[0] = left < gLogoBox[0] ? left : gLogoBox[0];
        gLogoBox[1] = top < gLogoBox[1] ? top : gLogoBox[1];
        gLogoBox[2] = right > gLogoBox[2] ? right : gLogoBox[2];
        gLogoBox[3] = bottom > gLogoBox[3] ? bottom : gLogoBox[3];
    }
    gLogoBoxCount++;
}

VOID GetLogoBoundingBox(UINTN* outX, UINTN* outY, UINTN* outWidth, UINTN* outHeight) {
    *outX = UINTN(gLogoBox[0]);
    *outY = UINTN(gLogoBox[1]);
    *outWidth = gLogoBox[2] > gLogoBox[0] ? UINTN(gLogoBox[2] - gLogoBox[0]) : 0;
    *outHeight = gLogoBox[3] > gLogoBox[1] ? UINTN(gLogoBox[3] - gLogoBox[1]) : 0;
}

PoolPtr<UINT8> CaptureLogoAsBmp() {
    UINTN x = 0, y = 0, width = 0, height = 0;
    GetLogoBoundingBox(&x, &y, &width, &height);
    FindGraphicsOutput();
    if (!gGraphicsOutput || width == 0 || height == 0)
        return PoolPtr<UINT8>();
    const PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> screenOwner(
        static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(width * height * 4)));
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* screen = screenOwner.Get();
    if (!screen ||
        IsError(gGraphicsOutput->Blt(gGraphicsOutput, screenOwner.Get(), EfiBltVideoToBltBuffer, x, y, 0, 0, width,
                                     height, 0)))
        return PoolPtr<UINT8>();
    const UINTN rowSize = 3 * width + width % 4;
    const UINTN imageSize = rowSize * height;
    const UINTN fileSize = kBmpHeaderSize + imageSize;
    // Sized for the box (a 4K logo box is larger than the usual 4 MiB), never smaller.
    const UINTN bufferSize = fileSize > kMinimumCaptureSize ? fileSize : kMinimumCaptureSize;
    PoolPtr<UINT8> bmpOwner(static_cast<UINT8*>(AllocateZeroedBuffer(bufferSize)));
    UINT8* bmp = bmpOwner.Get();
    if (!bmp)
        return bmpOwner;
    auto put32 = [bmp](UINTN at, UINT32 value) {
        for (UINTN i = 0; i < 4; i++)
            bmp[at + i] = UINT8(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, UINT32(fileSize));
    put32(10, kBmpHeaderSize);
    put32(14, 40);
    put32(18, UINT32(width));
    put32(22, UINT32(height));
    bmp[26] = 1;   // planes
    bmp[28] = 24;  // bits per pixel
    put32(34, UINT32(imageSize));
    for (UINTN row = 0; row < height; row++) {
        UINT8* out = bmp + kBmpHeaderSize + (height - 1 - row) * rowSize;
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* in = screen + row * width;
        for (UINTN column = 0; column < width; column++) {
            out[3 * column] = in[column].Blue;
            out[3 * column + 1] = in[column].Green;
            out[3 * column + 2] = in[column].Red;
        }
    }
    return bmpOwner;
}

UINTN DrawPostLogoHook() {
    bool failed = false;
    bool nativeLogo = false;
    VOID* logo = nullptr;
    UINTN logoSize = 0;
    if (!IsError(ReadRawSectionFromAllFvs(&kDefaultBmpLogoGuid, &logo, &logoSize))) {
        UINT8 mode = 0;
        UINT32 placement = kPlaceCenter;
        if (ReadQuietBootByte(&mode) && mode == kQuietBootNativeLogo) {
            gLogoScaleToFit = 1;
            if (gSelectNativeGraphicsMode)
                (void)gSelectNativeGraphicsMode();
            placement = kPlaceCenterTop;
            nativeLogo = true;
        } else {
            gLogoScaleToFit = 0;
        }
        gLogoBoxCount = 1;
        UINTN width = 0, height = 0;
        failed = IsError(DrawImage(logo, logoSize, placement, 0, 0, TRUE, &width, &height));
        FreeBuffer(logo);
    } else {
        // Without the board's logo nothing is scaled: badging pictures keep their size and
        // get no boot-graphics table.
        gLogoScaleToFit = 0;
    }

    // The boot-graphics image is the native logo alone: badging pictures are drawn beside it
    // but kept out of the box it is captured from, whose union with a corner badge would be
    // mostly black screen.
    UINT64 logoBox[4] = {gLogoBox[0], gLogoBox[1], gLogoBox[2], gLogoBox[3]};
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (!IsError(gBS->LocateHandleBuffer(ByProtocol, &kOemBadgingProtocolGuid, nullptr, &count, &handles))) {
        if (gLogoBoxCount == 0)
            gLogoBoxCount = 1;
        bool drawnBefore = nativeLogo || logoSize != 0;
        for (UINTN i = 0; i < count; i++) {
            EFI_OEM_BADGING_PROTOCOL* badging = nullptr;
            if (IsError(gBS->HandleProtocol(handles[i], &kOemBadgingProtocolGuid, reinterpret_cast<VOID**>(&badging))) ||
                !badging)
                continue;
            UINT32 instance = 0;
            for (UINT32 turn = 0; turn < kMaxBadgingInstances; turn++) {
                EFI_BADGING_FORMAT format = EfiBadgingFormatUnknown;
                UINT8* image = nullptr;
                UINTN imageSize = 0, x = 0, y = 0;
                EFI_BADGING_DISPLAY_ATTRIBUTE attribute = EfiBadgingDisplayAttributeCenter;
                if (IsError(badging->GetImage(badging, &instance, &format, &image, &imageSize, &attribute, &x, &y)))
                    break;
                UINTN width = 0, height = 0;
                if (IsError(DrawImage(image, imageSize, attribute, x, y, drawnBefore ? FALSE : TRUE, &width, &height)))
                    failed = true;
                drawnBefore = true;
                FreeBuffer(image);
            }
        }
        FreeBuffer(handles);
    }
    gLogoBoxCount = 0;
    if (nativeLogo)
        for (UINTN i = 0; i < 4; i++)
            gLogoBox[i] = logoBox[i];

    if (!failed) {
        if (gLogoScaleToFit && nativeLogo) {
            UINTN x = 0, y = 0, width = 0, height = 0;
            GetLogoBoundingBox(&x, &y, &width, &height);
            // The table points at the picture for the operating system: it keeps it.
            if (PoolPtr<UINT8> bmp = CaptureLogoAsBmp())
                InstallBgrt(bmp.Release(), x, y);
        }
        if (ScreenBelow4k()) {
            const PoolPtr<CHAR16> prompt = SetupPromptText();
            DrawSetupPromptText(prompt ? prompt.Get() : kEnglishSetupPrompt, kPromptGrey);
        }
    }
    UINT32 width = 0, height = 0;
    FindGraphicsOutput();
    if (!IsError(GetGraphicsResolution(&width, &height))) {
        gLogoScreenWidth = width;
        gLogoScreenHeight = height;
    }
    return EFI_SUCCESS;
}

UINTN HideSetupPromptHook() {
    if (!SetupPromptHidden() || !ScreenBelow4k())
        return EFI_SUCCESS;
    // The same text in black on black covers exactly the rectangle the prompt was drawn in,
    // however long it is in the platform's language (blanks of a fixed count would not).
    const PoolPtr<CHAR16> prompt = SetupPromptText();
    DrawSetupPromptText(prompt ? prompt.Get() : kEnglishSetupPrompt, 0);
    return EFI_SUCCESS;
}

UINTN Draw4kSetupPromptHook() {
    if (ScreenBelow4k() || !gGraphicsOutput)
        return EFI_SUCCESS;
    Draw4kPrompt(/*erase=*/false);
    return EFI_SUCCESS;
}

UINTN Hide4kSetupPromptHook() {
    if (ScreenBelow4k() || !gGraphicsOutput || !SetupPromptHidden())
        return EFI_SUCCESS;
    Draw4kPrompt(/*erase=*/true);
    return EFI_SUCCESS;
}

EFI_STATUS ShowFlowImageCallback() {
    IMAGE_SOURCE_PROTOCOL* source = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(&kImageSourceProtocolGuid, nullptr, reinterpret_cast<VOID**>(&source)));
    if (!source)
        return EFI_NOT_FOUND;
    UINT8* picture = nullptr;
    UINTN x = 0, y = 0;
    RETURN_IF_ERROR(source->GetImage(source, &picture, &x, &y));
    if (picture && picture[0] == 'B' && picture[1] == 'M') {
        UINT32* pixels = nullptr;
        UINTN pixelsSize = 0, width = 0, height = 0;
        // The service gives no size: the BMP's own file-size field bounds the reads.
        FindGraphicsOutput();
        if (!IsError(DecodeBmp(picture, 0, &pixels, &pixelsSize, &height, &width)))
            DrawImageAtPlacement(reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels), kPlaceCustom, width, height,
                                 x, y, width);
        FreeBuffer(pixels);
    }
    return source->Done(source);
}

VOID ResetPostLogo() {
    gLogoScaleToFit = 1;
    gLogoBoxCount = 0;
    for (UINT64& edge : gLogoBox)
        edge = 0;
    gLogoScreenWidth = 0;
    gLogoScreenHeight = 0;
}
