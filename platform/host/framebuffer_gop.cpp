// The host framebuffer graphics output protocol.
#include "platform/host/framebuffer_gop.h"

#include <cstring>

#include "platform/lib/globals.h"

namespace host {

namespace {


// The limits are compared by subtraction because x + width could wrap around for huge UINTN
// values. The first two tests keep limitX - x and limitY - y from going below zero. With limitX
// 800 and x 790, a width of 20 fails because just 10 columns remain.
bool Inside(UINTN x, UINTN y, UINTN width, UINTN height, UINTN limitX, UINTN limitY) {
    return x <= limitX && y <= limitY && width <= limitX - x && height <= limitY - y;
}

}  // namespace

// The mode table points at mInfo and at the pixel storage inside this object, so both have to stay
// where they are while a client holds the protocol. The vector is sized here once and Fill
// overwrites it in place, which keeps FrameBufferBase valid. Without boot services the object
// still works through Protocol(), but mHandle stays null.
FramebufferGop::FramebufferGop(UINT32 width, UINT32 height) {
    mInfo = {};
    mInfo.HorizontalResolution = width;
    mInfo.VerticalResolution = height;
    mInfo.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
    mInfo.PixelsPerScanLine = width;
    mPixels.assign(static_cast<size_t>(width) * height, 0);
    mMode = {};
    mMode.MaxMode = 1;
    mMode.Mode = 0;
    mMode.Info = &mInfo;
    mMode.SizeOfInfo = sizeof(mInfo);
    mMode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(mPixels.data());
    mMode.FrameBufferSize = mPixels.size() * 4;
    // The protocol is the first member of Shell, so the static functions can cast This back to
    // Shell and reach the owner. Moving the member would break that cast.
    mShell.protocol = {QueryMode, SetMode, Blt, &mMode};
    mShell.owner = this;
    if (gBS != nullptr)
        (void)gBS->InstallProtocolInterface(&mHandle, &kGraphicsOutputProtocolGuid, EFI_NATIVE_INTERFACE, &mShell.protocol);
}

FramebufferGop::~FramebufferGop() {
    if (gBS != nullptr && mHandle != nullptr)
        (void)gBS->UninstallProtocolInterface(mHandle, &kGraphicsOutputProtocolGuid, &mShell.protocol);
}

void FramebufferGop::Fill(uint32_t pixel) { std::fill(mPixels.begin(), mPixels.end(), pixel); }

// The caller receives a pool copy of the mode information and has to free it; the object's own
// mInfo is not handed out.
EFI_STATUS EFIAPI FramebufferGop::QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
                                             EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
    if (This == nullptr || ModeNumber != 0 || SizeOfInfo == nullptr || Info == nullptr)
        return EFI_INVALID_PARAMETER;
    FramebufferGop* self = reinterpret_cast<Shell*>(This)->owner;
    auto* copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(nullptr);
    if (IsError(gBS->AllocatePool(EfiBootServicesData, sizeof(*copy), reinterpret_cast<VOID**>(&copy))))
        return EFI_OUT_OF_RESOURCES;
    *copy = self->mInfo;
    *SizeOfInfo = sizeof(*copy);
    *Info = copy;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FramebufferGop::SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber) {
    if (This == nullptr)
        return EFI_INVALID_PARAMETER;
    return ModeNumber == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Coordinates and sizes count pixels, while Delta counts bytes per buffer row. Just the rectangle
// on the screen side is checked against the resolution; the buffer's size is unknown here, so the
// caller must supply enough rows.
EFI_STATUS EFIAPI FramebufferGop::Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                       EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                       UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                       UINTN Delta) {
    if (This == nullptr || Width == 0 || Height == 0)
        return EFI_INVALID_PARAMETER;
    FramebufferGop* self = reinterpret_cast<Shell*>(This)->owner;
    const UINTN screenWidth = self->Width();
    const UINTN screenHeight = self->Height();
    // Zero means that the buffer rows are packed: a Width of 10 gives 40 bytes per row.
    if (Delta == 0)
        Delta = Width * 4;
    uint32_t* screen = self->mPixels.data();
    auto* buffer = reinterpret_cast<uint32_t*>(BltBuffer);
    switch (BltOperation) {
    case EfiBltVideoFill:
        if (buffer == nullptr || !Inside(DestinationX, DestinationY, Width, Height, screenWidth, screenHeight))
            return EFI_INVALID_PARAMETER;
        // A fill reads a single pixel, buffer[0], whatever the rectangle's size.
        for (UINTN y = 0; y < Height; y++)
            for (UINTN x = 0; x < Width; x++)
                screen[(DestinationY + y) * screenWidth + DestinationX + x] = buffer[0];
        return EFI_SUCCESS;
    case EfiBltVideoToBltBuffer:
        if (buffer == nullptr || !Inside(SourceX, SourceY, Width, Height, screenWidth, screenHeight))
            return EFI_INVALID_PARAMETER;
        // Rows are addressed in bytes on the buffer side and in pixels on the screen side. With
        // Delta 40, DestinationY 2 and DestinationX 3, the first row lands at byte 2 * 40 + 3 * 4
        // = 92.
        for (UINTN y = 0; y < Height; y++)
            std::memcpy(reinterpret_cast<UINT8*>(buffer) + (DestinationY + y) * Delta + DestinationX * 4,
                        screen + (SourceY + y) * screenWidth + SourceX, Width * 4);
        return EFI_SUCCESS;
    case EfiBltBufferToVideo:
        if (buffer == nullptr || !Inside(DestinationX, DestinationY, Width, Height, screenWidth, screenHeight))
            return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < Height; y++)
            std::memcpy(screen + (DestinationY + y) * screenWidth + DestinationX,
                        reinterpret_cast<UINT8*>(buffer) + (SourceY + y) * Delta + SourceX * 4, Width * 4);
        // The rectangle is logged in screen coordinates and after the checks, so a refused copy
        // leaves no entry. Fills and screen-to-screen moves are not logged.
        self->mCopies.push_back({DestinationX, DestinationY, Width, Height});
        return EFI_SUCCESS;
    case EfiBltVideoToVideo:
        if (!Inside(SourceX, SourceY, Width, Height, screenWidth, screenHeight) ||
            !Inside(DestinationX, DestinationY, Width, Height, screenWidth, screenHeight))
            return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < Height; y++)
            std::memmove(screen + (DestinationY + y) * screenWidth + DestinationX,
                         screen + (SourceY + y) * screenWidth + SourceX, Width * 4);
        return EFI_SUCCESS;
    default:
        return EFI_INVALID_PARAMETER;
    }
}

}  // namespace host
