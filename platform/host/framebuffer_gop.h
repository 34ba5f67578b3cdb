// A framebuffer graphics output protocol for the host firmware: one mode of a given size,
// Blt in all four directions over 32-bit pixels in memory, and a log of the copies made to
// the screen, for tests that check what reached the display.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocol/graphics_output.h"

namespace host {

class FramebufferGop {
public:
    // Installs the protocol on a new handle.
    FramebufferGop(UINT32 width, UINT32 height);
    ~FramebufferGop();
    FramebufferGop(const FramebufferGop&) = delete;
    FramebufferGop& operator=(const FramebufferGop&) = delete;

    EFI_GRAPHICS_OUTPUT_PROTOCOL* Protocol() { return &mShell.protocol; }
    EFI_HANDLE Handle() const { return mHandle; }
    UINT32 Width() const { return mInfo.HorizontalResolution; }
    UINT32 Height() const { return mInfo.VerticalResolution; }
    // Pixels as the kit stores them: 0xAARRGGBB words, row by row.
    const std::vector<uint32_t>& Pixels() const { return mPixels; }
    uint32_t Pixel(UINT32 x, UINT32 y) const { return mPixels[static_cast<size_t>(y) * Width() + x]; }
    void Fill(uint32_t pixel);

    struct Copy {
        UINTN x, y, width, height;
    };
    // Every BufferToVideo, in order.
    const std::vector<Copy>& Copies() const { return mCopies; }
    void ClearCopies() { mCopies.clear(); }

private:
    struct Shell {
        EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
        FramebufferGop* owner;
    };
    static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
                                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
    static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
    static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                 UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

    Shell mShell;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mMode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mInfo;
    std::vector<uint32_t> mPixels;
    std::vector<Copy> mCopies;
    EFI_HANDLE mHandle = nullptr;
};

}  // namespace host
