/*
 * Turns the first bytes of a BMP into one BMP_HEADERS record that has the same form for OS/2 and
 * Windows headers. The fixed fields come first, then the size and height fields by header kind,
 * and last the colour masks, whose place depends on the header size and the compression. Each
 * length check precedes the reads it covers. The palette count is worked out separately from the
 * filled record.
 */
#include "platform/gfx/bmp_headers.h"

#include "platform/lib/little_endian.h"

EFI_STATUS ReadBmpHeaders(const UINT8* bytes, UINT64 available, BMP_HEADERS* out) {
    if (available < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return EFI_UNSUPPORTED;
    // The header size word occupies bytes 14 to 17, so 18 bytes must be present before it is read.
    if (available < kBmpFileHeaderSize + 4)
        return EFI_INVALID_PARAMETER;
    // Built in a local copy, so a failed call leaves *out untouched; fields a header lacks stay
    // zero.
    BMP_HEADERS headers = {};
    headers.FileSize = ReadLittleEndian32(bytes + 2);
    headers.PixelOffset = ReadLittleEndian32(bytes + 10);
    headers.HeaderSize = ReadLittleEndian32(bytes + kBmpFileHeaderSize);
    const UINT32 headerSize = headers.HeaderSize;
    if (available < kBmpFileHeaderSize + UINT64(headerSize))
        return EFI_INVALID_PARAMETER;
    if (headerSize != kBmpCoreHeaderSize && (headerSize < kBmpInfoHeaderSize || headerSize > kBmpMaxHeaderSize))
        return EFI_UNSUPPORTED;
    const UINT8* dib = bytes + kBmpFileHeaderSize;
    headers.PaletteOffset = kBmpFileHeaderSize + headerSize;

    // 64 bits wide, so that negating the lowest INT32 cannot overflow.
    INT64 height;
    if (headerSize == kBmpCoreHeaderSize) {
        headers.Width = ReadLittleEndian16(dib + 4);
        height = ReadLittleEndian16(dib + 6);
        headers.BitsPerPixel = ReadLittleEndian16(dib + 10);
        headers.Compression = kBmpCompressionRgb;
        headers.PaletteEntrySize = 3;
    } else {
        headers.Width = static_cast<INT32>(ReadLittleEndian32(dib + 4));
        height = static_cast<INT32>(ReadLittleEndian32(dib + 8));
        headers.BitsPerPixel = ReadLittleEndian16(dib + 14);
        headers.Compression = ReadLittleEndian32(dib + 16);
        headers.ColoursUsed = ReadLittleEndian32(dib + 32);
        headers.PaletteEntrySize = 4;
    }
    headers.TopDown = height < 0;
    headers.Height = height < 0 ? -height : height;  // INT32's minimum becomes 2^31

    const bool bitFields = headers.Compression == kBmpCompressionBitFields ||
                           headers.Compression == kBmpCompressionAlphaBitFields;
    if (bitFields && headerSize != kBmpCoreHeaderSize) {
        // The masks follow a 40-byte header, or sit inside a larger one at the same place.
        const UINT32 maskBytes = headers.Compression == kBmpCompressionAlphaBitFields ? 16 : 12;
        // The masks start at byte 54 here, so the palette moves from 54 to 66, or to 70 with an
        // alpha mask.
        if (headerSize == kBmpInfoHeaderSize) {
            if (available < UINT64(headers.PaletteOffset) + maskBytes)
                return EFI_INVALID_PARAMETER;
            headers.PaletteOffset += maskBytes;
        } else if (headerSize < kBmpInfoHeaderSize + maskBytes) {
            return EFI_UNSUPPORTED;
        }
        headers.HasColourMasks = TRUE;
        headers.HasAlphaMask = maskBytes == 16 || headerSize >= kBmpInfoHeaderSize + 16;
    } else if (headerSize >= kBmpInfoHeaderSize + 16) {
        // A V3 or later header carries the masks whatever the compression says.
        headers.HasColourMasks = TRUE;
        headers.HasAlphaMask = TRUE;
    }
    // These reads stay in bounds: the masks lie inside the checked header or were checked after
    // it.
    if (headers.HasColourMasks) {
        headers.RedMask = ReadLittleEndian32(dib + 40);
        headers.GreenMask = ReadLittleEndian32(dib + 44);
        headers.BlueMask = ReadLittleEndian32(dib + 48);
    }
    if (headers.HasAlphaMask)
        headers.AlphaMask = ReadLittleEndian32(dib + 52);
    *out = headers;
    return EFI_SUCCESS;
}

UINT32 BmpPaletteEntries(const BMP_HEADERS& headers) {
    if (headers.BitsPerPixel > 8)
        return 0;
    // The shift is at most 8 here. At 4 bits, a stored count of 0 or 20 gives 16, and 10 stays 10.
    const UINT32 maximum = 1U << headers.BitsPerPixel;
    return headers.ColoursUsed == 0 || headers.ColoursUsed > maximum ? maximum : headers.ColoursUsed;
}
