// The result convention of the kit's POST-picture decoders (BMP and baseline JPEG).
//
// A decoded picture is a pool buffer of width × height 32-bit pixels in the graphics
// output's Blt order (blue, green, red, reserved), row-major, top row first, no padding
// between rows, together with the buffer's byte size, the height and the width.
//
// - When the caller's pixel pointer is null, the decoder allocates the buffer (pool, not
//   cleared); the caller owns it and frees it with FreeBuffer.
// - When the caller passes a buffer, its size must be at least the size needed; otherwise
//   the decoder stores the size needed in pixelsSize and returns EFI_BUFFER_TOO_SMALL
//   without writing a pixel. The caller's buffer is never freed.
// - On success pixelsSize is the size the picture takes, width × height × 4.
// - Pictures of 2^30 pixels or more are refused, so the byte size fits in 32 bits.
#pragma once

#include "uefi/base.h"

constexpr UINT64 kMaxDecodedPixels = 0x40000000;

// Takes the caller's buffer or allocates one of sizeNeeded bytes. outAllocated tells the
// decoder whether it must free the buffer should it fail later.
EFI_STATUS PrepareDecodedImageBuffer(UINTN sizeNeeded, UINT32** pixels, UINTN* pixelsSize,
                                     BOOLEAN* outAllocated);
