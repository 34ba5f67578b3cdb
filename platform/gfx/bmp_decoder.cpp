#include "platform/gfx/bmp_decoder.h"

#include "platform/gfx/bmp_headers.h"

#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

// The smallest file with a 40-byte info header.
constexpr UINTN kMinHeaderSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

struct BmpLayout {
    UINT32 width;
    UINT32 height;
    UINT32 bitsPerPixel;
    const UINT8* rows;  // the first stored row, which is the picture's bottom row
    UINT64 stride;      // bytes per stored row, padded to 4
    const UINT8* colourTable;
    UINT32 colourCount;
};

// Palette index of pixel x of a stored row of 1, 4 or 8 bits per pixel; the first pixel
// is in the most significant bits of the first byte.
UINT32 PaletteIndex(const UINT8* row, UINT32 x, UINT32 bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 0x0F);
    default:
        return row[x];
    }
}

EFI_STATUS ReadBmpLayout(const UINT8* bmp, UINTN pictureSize, BmpLayout* out) {
    if (pictureSize != 0 && pictureSize < 2)
        return EFI_UNSUPPORTED;
    if (bmp[0] != 'B' || bmp[1] != 'M')
        return EFI_UNSUPPORTED;
    UINT64 size = pictureSize;
    if (size == 0) {
        // Only the header's own word is left to bound the reads.
        size = ReadLittleEndian32(bmp + 2);
    }
    if (size < kMinHeaderSize)
        return EFI_INVALID_PARAMETER;
    BMP_HEADERS headers;
    RETURN_IF_ERROR(ReadBmpHeaders(bmp, size, &headers));
    // Only uncompressed Windows bitmaps, stored bottom-up, are drawn here.
    if (headers.HeaderSize < kBmpInfoHeaderSize || headers.Compression != kBmpCompressionRgb || headers.TopDown)
        return EFI_UNSUPPORTED;
    const UINT32 bitsPerPixel = headers.BitsPerPixel;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        return EFI_UNSUPPORTED;
    if (headers.Width <= 0 || headers.Height <= 0 || UINT64(headers.Width) * UINT64(headers.Height) >= kMaxDecodedPixels)
        return EFI_UNSUPPORTED;
    const UINT32 width = UINT32(headers.Width);
    const UINT32 height = UINT32(headers.Height);

    // All 64-bit: width < 2^30 and bits ≤ 32 keep these far from overflow.
    UINT64 rowBytes = (UINT64(width) * bitsPerPixel + 7) / 8;
    UINT64 stride = (UINT64(width) * bitsPerPixel + 31) / 32 * 4;
    UINT64 pixelOffset = headers.PixelOffset;
    // The last row's padding may be missing; its pixels may not.
    if (pixelOffset > size || stride * (height - 1) + rowBytes > size - pixelOffset)
        return EFI_INVALID_PARAMETER;

    out->width = width;
    out->height = height;
    out->bitsPerPixel = bitsPerPixel;
    out->rows = bmp + pixelOffset;
    out->stride = stride;
    out->colourTable = nullptr;
    out->colourCount = 0;
    if (bitsPerPixel > 8)
        return EFI_SUCCESS;

    // The colour table follows the info header, whichever size that has.
    UINT32 colourCount = BmpPaletteEntries(headers);
    UINT32 maxColours = 1U << bitsPerPixel;
    UINT64 tableOffset = headers.PaletteOffset;
    if (tableOffset > size || UINT64(colourCount) * 4 > size - tableOffset)
        return EFI_INVALID_PARAMETER;
    out->colourTable = bmp + tableOffset;
    out->colourCount = colourCount;

    // Every index must name an entry; checked before any pixel is written.
    if (colourCount < maxColours) {
        for (UINT32 i = 0; i < height; i++) {
            const UINT8* row = out->rows + i * stride;
            for (UINT32 x = 0; x < width; x++)
                if (PaletteIndex(row, x, bitsPerPixel) >= colourCount)
                    return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS DecodeBmp(const VOID* picture, UINTN pictureSize, UINT32** pixels, UINTN* pixelsSize,
                     UINTN* height, UINTN* width) {
    if (picture == nullptr || pixels == nullptr || pixelsSize == nullptr || height == nullptr ||
        width == nullptr)
        return EFI_INVALID_PARAMETER;

    BmpLayout layout;
    RETURN_IF_ERROR(ReadBmpLayout(static_cast<const UINT8*>(picture), pictureSize, &layout));
    BOOLEAN allocated;
    RETURN_IF_ERROR(PrepareDecodedImageBuffer(UINTN(layout.width) * layout.height * 4, pixels,
                                              pixelsSize, &allocated));
    *height = layout.height;
    *width = layout.width;

    UINT8* output = reinterpret_cast<UINT8*>(*pixels);
    for (UINT32 i = 0; i < layout.height; i++) {
        const UINT8* row = layout.rows + i * layout.stride;
        // Stored rows run bottom-up. The fourth byte of each pixel keeps what it held.
        UINT8* out = output + UINTN(layout.height - 1 - i) * layout.width * 4;
        for (UINT32 x = 0; x < layout.width; x++, out += 4) {
            const UINT8* bgr;
            if (layout.bitsPerPixel <= 8)
                bgr = layout.colourTable + 4 * PaletteIndex(row, x, layout.bitsPerPixel);
            else
                bgr = row + UINTN(x) * (layout.bitsPerPixel / 8);
            out[0] = bgr[0];
            out[1] = bgr[1];
            out[2] = bgr[2];
        }
    }
    return EFI_SUCCESS;
}
