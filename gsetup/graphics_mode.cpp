/*
 * Picks and sets the display mode by two separate routes. One takes the first mode that is 1024
 * wide on the output it is given. The other finds a display itself, makes it gGraphicsOutput, and
 * weighs its modes against the size the monitor prefers. Both learn mode sizes through
 * QueryModeSize, and a preferred size of 0 x 0 means that none is known.
 */
#include "gsetup/graphics_mode.h"

#include "boot/post_screen/post_screen.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "system/password_variable.h"
#include "uefi/protocol/device_path.h"

namespace {

constexpr UINT32 kDesignWidth = 1024;
constexpr UINT32 kDesignHeight = 768;

// Offsets in the EDID base block: the feature byte and the first detailed timing's active
// sizes (low eight bits, and the high four in the upper nibble of the byte after the blank).
constexpr UINTN kEdidFeatureByte = 24;
constexpr UINT8 kEdidPreferredTimingBit = 0x02;
constexpr UINTN kEdidWidthLow = 56;
constexpr UINTN kEdidWidthHigh = 58;
constexpr UINTN kEdidHeightLow = 59;
constexpr UINTN kEdidHeightHigh = 61;

// The size of mode `mode`; false when it cannot be queried. The information buffer is freed.
bool QueryModeSize(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput, UINT32 mode, UINT32* outWidth, UINT32* outHeight) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (IsError(graphicsOutput->QueryMode(graphicsOutput, mode, &size, &info)) || !info)
        return false;
    // Both resolution fields lie before PixelFormat, so a buffer that reaches that far is enough;
    // a shorter one counts as a failed query but is still freed.
    const bool whole = size >= offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat);
    if (whole) {
        *outWidth = info->HorizontalResolution;
        *outHeight = info->VerticalResolution;
    }
    FreeBuffer(info);
    return whole;
}

}  // namespace

VOID SelectGraphicsMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput) {
    if (!graphicsOutput)
        return;
    // The first mode that cannot be queried ends the search, which is how the loop stops past the
    // last mode; the current mode then stays.
    for (UINT32 mode = 0;; mode++) {
        UINT32 width = 0, height = 0;
        if (!QueryModeSize(graphicsOutput, mode, &width, &height))
            return;
        // Only the width is compared, so the height may differ from 768; ComputeScreenScale allows
        // for that.
        if (width == kDesignWidth) {
            (void)graphicsOutput->SetMode(graphicsOutput, mode);
            return;
        }
    }
}

VOID GetEdidPreferredSize(const EFI_EDID_ACTIVE_PROTOCOL* edid, UINT32* outWidth, UINT32* outHeight) {
    *outWidth = 0;
    *outHeight = 0;
    if (!edid || !edid->Edid || edid->SizeOfEdid < kEdidBlockSize)
        return;
    UINT8 block[kEdidBlockSize];
    MoveBytes(block, edid->Edid, sizeof(block));
    // Without this bit the sizes stay 0 and the caller falls back to the design size. With it, low
    // byte 0x80 and high byte 0x70 give 0x700 | 0x80 = 1920.
    if (!(block[kEdidFeatureByte] & kEdidPreferredTimingBit))
        return;
    *outWidth = UINT32(block[kEdidWidthHigh] & 0xF0) << 4 | block[kEdidWidthLow];
    *outHeight = UINT32(block[kEdidHeightHigh] & 0xF0) << 4 | block[kEdidHeightLow];
}

// An exact match beats one of the same shape, which beats 1024 x 768. The loop runs to the end, so
// the last match of each sort wins: for a preferred 1920 x 1080, a 1600 x 900 mode listed after
// 1280 x 720 is the one kept.
UINT32 ChooseEdidGraphicsMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput, UINT32 preferredWidth,
                              UINT32 preferredHeight) {
    if (!graphicsOutput || !graphicsOutput->Mode)
        return kNoGraphicsMode;
    const bool havePreferred = preferredWidth != 0 || preferredHeight != 0;
    UINT32 exact = kNoGraphicsMode, sameRatio = kNoGraphicsMode, design = kNoGraphicsMode;
    for (UINT32 mode = 0; mode < graphicsOutput->Mode->MaxMode; mode++) {
        UINT32 width = 0, height = 0;
        if (!QueryModeSize(graphicsOutput, mode, &width, &height))
            continue;
        if (havePreferred && width == preferredWidth && height == preferredHeight)
            exact = mode;
        // Cross-multiplying avoids the rounding of a division, and 64 bits hold the products: 1280
        // * 1080 and 720 * 1920 are both 1382400.
        if (havePreferred && UINT64(width) * preferredHeight == UINT64(height) * preferredWidth)
            sameRatio = mode;
        if (width == kDesignWidth && height == kDesignHeight)
            design = mode;
    }
    if (havePreferred && exact != kNoGraphicsMode)
        return exact;
    if (havePreferred && sameRatio != kNoGraphicsMode)
        return sameRatio;
    return design;
}

EFI_STATUS SelectGraphicsModeFromEdid() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid), nullptr, &count,
                                        &handles)))
        return EFI_NOT_FOUND;
    EFI_HANDLE display = nullptr;
    // The first graphics output that also has a device path is taken; the others are passed over.
    for (UINTN i = 0; i < count && !display; i++) {
        VOID* path = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), &path)) && path)
            display = handles[i];
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput = nullptr;
    if (display)
        (void)gBS->HandleProtocol(display, const_cast<EFI_GUID*>(&kGraphicsOutputProtocolGuid),
                                  reinterpret_cast<VOID**>(&graphicsOutput));
    // Only the array is freed; the handle kept in display stays valid for the EDID lookup below.
    FreeBuffer(handles);
    if (!graphicsOutput)
        return EFI_NOT_FOUND;
    // The screen helpers of the POST screen work on this display from here on.
    gGraphicsOutput = graphicsOutput;

    UINT32 preferredWidth = 0, preferredHeight = 0;
    EFI_EDID_ACTIVE_PROTOCOL* edid = nullptr;
    if (!IsError(gBS->HandleProtocol(display, const_cast<EFI_GUID*>(&kEdidActiveProtocolGuid), reinterpret_cast<VOID**>(&edid))) &&
        edid) {
        UINT8 quietBoot = 0;
        // With an EDID present, an unreadable byte or any other setting keeps the current mode,
        // and the cleared screen counts as success.
        if (!ReadQuietBootByte(&quietBoot) || quietBoot != kQuietBootNativeLogo) {
            ClearGraphicsScreen();
            return EFI_SUCCESS;
        }
        GetEdidPreferredSize(edid, &preferredWidth, &preferredHeight);
    }
    const UINT32 mode = ChooseEdidGraphicsMode(graphicsOutput, preferredWidth, preferredHeight);
    // gGraphicsOutput already points at this display here, though its mode is unchanged and the
    // screen not cleared.
    if (mode == kNoGraphicsMode)
        return EFI_NOT_FOUND;
    const EFI_STATUS status = graphicsOutput->SetMode(graphicsOutput, mode);
    // The screen is cleared even when SetMode failed; the caller still gets that failure.
    ClearGraphicsScreen();
    return status;
}
