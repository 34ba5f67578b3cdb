// The one reader of a BMP file's headers, shared by the POST screen's decoder and the kit's:
// the file header, the OS/2 or Windows info header (12 or 40 to 124 bytes) and the colour
// masks that follow a 40-byte header. Each decoder then applies its own rules to what the
// headers say (which depths and compressions it draws, how large a picture may be).
#pragma once

#include "uefi/base.h"

inline constexpr UINT32 kBmpFileHeaderSize = 14;
inline constexpr UINT32 kBmpCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
inline constexpr UINT32 kBmpInfoHeaderSize = 40;
inline constexpr UINT32 kBmpMaxHeaderSize = 124;  // V5; larger ones are not defined
inline constexpr UINT32 kBmpCompressionRgb = 0;
inline constexpr UINT32 kBmpCompressionRle8 = 1;
inline constexpr UINT32 kBmpCompressionRle4 = 2;
inline constexpr UINT32 kBmpCompressionBitFields = 3;
inline constexpr UINT32 kBmpCompressionAlphaBitFields = 6;
// The most bytes the headers, the masks and a full 256-entry colour table take.
inline constexpr UINT32 kBmpMaxPreambleSize = kBmpFileHeaderSize + kBmpMaxHeaderSize + 16 + 256 * 4;

struct BMP_HEADERS {
    UINT32 HeaderSize;
    UINT32 FileSize;      // the file header's own word; nothing checks it against the file
    UINT32 PixelOffset;
    INT64 Width;          // as stored: may be zero or negative
    INT64 Height;         // positive; TopDown tells the row order
    BOOLEAN TopDown;
    UINT16 BitsPerPixel;
    UINT32 Compression;   // kBmpCompressionRgb for an OS/2 header
    UINT32 ColoursUsed;   // as stored, 0 for an OS/2 header: 0 means the depth's maximum
    UINT32 PaletteOffset; // where the colour table starts: after the header and any masks
    UINT32 PaletteEntrySize;  // 3 (OS/2) or 4 bytes
    BOOLEAN HasColourMasks;   // red, green and blue masks are in the header or follow it
    UINT32 RedMask;
    UINT32 GreenMask;
    UINT32 BlueMask;
    BOOLEAN HasAlphaMask;
    UINT32 AlphaMask;
};

// bytes holds the first `available` bytes of the file. EFI_UNSUPPORTED: not a BMP, or an
// info header of a size no BMP defines; EFI_INVALID_PARAMETER: the headers or masks the file
// announces are not all among those bytes (checked first: a size beyond the file is a cut
// or garbled file rather than an unknown kind).
EFI_STATUS ReadBmpHeaders(const UINT8* bytes, UINT64 available, BMP_HEADERS* out);

// The number of colour-table entries a depth of 8 bits or less uses (ColoursUsed, or the
// depth's maximum when that is 0 or too large); 0 for true-colour depths.
UINT32 BmpPaletteEntries(const BMP_HEADERS& headers);
