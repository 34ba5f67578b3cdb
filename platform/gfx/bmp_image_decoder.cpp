// The kit's BMP decoder. Every header field, count and offset comes from the file and is
// checked before use; the pixel data is read whole (bounded by the stream's length), and
// each sampled row is expanded to B, G, R, A for the sampler.
#include "platform/gfx/bmp_headers.h"
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/image_decoder.h"
#include "platform/gfx/scaled_bitmap_sampler.h"
#include "platform/lib/little_endian.h"

namespace {

// Run-length pictures expand into a whole-picture buffer first; a tiny file can claim any
// size, so this bounds that buffer (4 bytes a pixel).
constexpr UINT64 kMaxRunLengthPixels = 16u << 20;


// A channel of a bit-field pixel: its mask's shift and width, read back to 8 bits.
struct Channel {
    UINT32 mask;
    int shift;
    int bits;

    void Set(UINT32 newMask) {
        mask = newMask;
        shift = 0;
        bits = 0;
        if (mask == 0)
            return;
        while (((mask >> shift) & 1) == 0)
            shift++;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0)
            bits++;
    }
    unsigned Get(UINT32 pixel) const {
        if (bits == 0)
            return 0;
        UINT32 value = (pixel & mask) >> shift;
        if (bits >= 8)
            return value >> (bits - 8);
        // Narrow channels repeat their bits downwards, so full scale stays full scale.
        UINT32 result = value << (8 - bits);
        for (int shift = 8 - 2 * bits; shift > -bits; shift -= bits)
            result |= shift >= 0 ? value << shift : value >> -shift;
        return result & 0xFF;
    }
};

struct BmpInfo {
    INT32 width;
    INT32 height;        // positive; topDown tells the row order
    bool topDown;
    UINT16 bitsPerPixel;
    UINT32 compression;
    UINT32 colorCount;   // palette entries read
    UINT32 paletteEntrySize;
    bool bitFields;
    Channel red, green, blue, alpha;
    UINT32 pixelOffset;
};

// Reads the headers and the colour table from the stream's first bytes and decides whether
// this decoder draws the picture. The stream is left anywhere: the caller seeks the pixels.
bool ParseHeaders(SkStream* stream, BmpInfo* info, SkPMColor palette[256]) {
    UINT8 preamble[kBmpMaxPreambleSize];
    size_t available = stream->getLength();
    if (available > sizeof(preamble))
        available = sizeof(preamble);
    BMP_HEADERS headers;
    if (!stream->rewind() || !stream->readFully(preamble, available) ||
        IsError(ReadBmpHeaders(preamble, available, &headers)))
        return false;
    info->pixelOffset = headers.PixelOffset;
    info->compression = headers.Compression;
    info->paletteEntrySize = headers.PaletteEntrySize;
    info->bitsPerPixel = headers.BitsPerPixel;
    info->topDown = headers.TopDown;
    if (headers.Width <= 0 || headers.Height <= 0 || headers.Width > kMaxDecodedPictureSide ||
        headers.Height > kMaxDecodedPictureSide)
        return false;
    info->width = static_cast<INT32>(headers.Width);
    info->height = static_cast<INT32>(headers.Height);

    const UINT16 depth = info->bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    info->bitFields = false;
    if (info->compression == kBmpCompressionBitFields || info->compression == kBmpCompressionAlphaBitFields) {
        if ((depth != 16 && depth != 32) || !headers.HasColourMasks)
            return false;
        info->red.Set(headers.RedMask);
        info->green.Set(headers.GreenMask);
        info->blue.Set(headers.BlueMask);
        info->alpha.Set(headers.HasAlphaMask ? headers.AlphaMask : 0);
        info->bitFields = true;
    } else if (info->compression == kBmpCompressionRgb) {
        if (depth == 16) {
            info->red.Set(0x7C00);
            info->green.Set(0x03E0);
            info->blue.Set(0x001F);
            info->alpha.Set(0);
            info->bitFields = true;
        } else if (depth == 32 && headers.HasAlphaMask && headers.AlphaMask != 0) {
            // A V3+ header may name an alpha channel even for plain 32-bit rows.
            info->red.Set(0x00FF0000);
            info->green.Set(0x0000FF00);
            info->blue.Set(0x000000FF);
            info->alpha.Set(headers.AlphaMask);
            info->bitFields = true;
        }
    } else if ((info->compression == kBmpCompressionRle8 && depth == 8) ||
               (info->compression == kBmpCompressionRle4 && depth == 4)) {
        // Run-length rows always run bottom-up.
        if (info->topDown || static_cast<UINT64>(info->width) * static_cast<UINT64>(info->height) > kMaxRunLengthPixels)
            return false;
    } else {
        return false;  // embedded JPEG/PNG data and other compressions are not supported
    }

    UINT64 position = headers.PaletteOffset;
    info->colorCount = 0;
    if (depth <= 8) {
        UINT32 count = BmpPaletteEntries(headers);
        // The palette ends where the pixels start; a shorter one is what the file holds.
        UINT64 room = info->pixelOffset > position ? (info->pixelOffset - position) / info->paletteEntrySize : 0;
        if (room < count)
            count = static_cast<UINT32>(room);
        if (count == 0 || position + UINT64(count) * info->paletteEntrySize > available)
            return false;
        for (UINT32 i = 0; i < count; i++) {
            const UINT8* entry = preamble + position + UINT64(i) * info->paletteEntrySize;
            palette[i] = SkPackARGB32(0xFF, entry[2], entry[1], entry[0]);
        }
        for (UINT32 i = count; i < 256; i++)
            palette[i] = SkPackARGB32(0xFF, 0, 0, 0);  // indexes past the palette read black
        position += UINT64(count) * info->paletteEntrySize;
        info->colorCount = count;
    }
    return info->pixelOffset >= position;
}

// One source row to B, G, R, A bytes.
void ExpandRow(const BmpInfo& info, const SkPMColor palette[256], const UINT8* source, UINT8* out) {
    const INT32 width = info.width;
    for (INT32 x = 0; x < width; x++, out += 4) {
        UINT32 color = 0;
        switch (info.bitsPerPixel) {
        case 1:
            color = palette[(source[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            color = palette[(source[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F];
            break;
        case 8:
            color = palette[source[x]];
            break;
        case 24:
            color = SkPackARGB32(0xFF, source[x * 3 + 2], source[x * 3 + 1], source[x * 3]);
            break;
        case 16:
        case 32: {
            UINT32 pixel = info.bitsPerPixel == 16 ? ReadLittleEndian16(source + x * 2) : ReadLittleEndian32(source + x * 4);
            if (!info.bitFields) {
                color = pixel | 0xFF000000;
                break;
            }
            unsigned alpha = info.alpha.bits != 0 ? info.alpha.Get(pixel) : 0xFF;
            color = SkPackARGB32(alpha, info.red.Get(pixel), info.green.Get(pixel), info.blue.Get(pixel));
            break;
        }
        }
        out[0] = static_cast<UINT8>(color);
        out[1] = static_cast<UINT8>(color >> 8);
        out[2] = static_cast<UINT8>(color >> 16);
        out[3] = static_cast<UINT8>(color >> 24);
    }
}

// Expands run-length data into B, G, R, A rows (bottom row first, as in the file). Pixels the
// data skips (deltas, early line or picture ends) stay transparent. Runs are cut at the row's
// end and data past the last row is ignored.
void ExpandRunLength(const BmpInfo& info, const SkPMColor palette[256], const UINT8* data, UINT64 size, UINT8* out) {
    const bool fourBit = info.compression == kBmpCompressionRle4;
    const INT64 width = info.width;
    const INT64 height = info.height;
    INT64 x = 0, y = 0;
    UINT64 at = 0;
    auto put = [&](unsigned index) {
        if (x < width && y < height) {
            UINT32 color = palette[index & 0xFF];
            UINT8* pixel = out + (static_cast<UINT64>(y) * width + x) * 4;
            pixel[0] = static_cast<UINT8>(color);
            pixel[1] = static_cast<UINT8>(color >> 8);
            pixel[2] = static_cast<UINT8>(color >> 16);
            pixel[3] = static_cast<UINT8>(color >> 24);
        }
        x++;
    };
    while (at + 2 <= size && y < height) {
        unsigned count = data[at];
        unsigned value = data[at + 1];
        at += 2;
        if (count != 0) {
            for (unsigned i = 0; i < count && x < width; i++)
                put(fourBit ? ((i & 1) != 0 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            y++;
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // move right and up
            if (at + 2 > size)
                break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // a literal run of value pixels, padded to 16 bits
            UINT64 bytes = fourBit ? (value + 1) / 2 : value;
            if (at + bytes > size)
                break;
            for (unsigned i = 0; i < value; i++)
                put(fourBit ? ((i & 1) != 0 ? data[at + i / 2] & 0x0F : data[at + i / 2] >> 4) : data[at + i]);
            at += (bytes + 1) & ~UINT64(1);
        }
    }
}

}  // namespace

SkImageDecoder* SkBMPImageDecoder::Factory(SkStream* stream) {
    UINT8 signature[2];
    if (stream == nullptr || !stream->readFully(signature, 2) || signature[0] != 'B' || signature[1] != 'M')
        return nullptr;
    return new SkBMPImageDecoder();
}

bool SkBMPImageDecoder::onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config, Mode mode) {
    if (!stream->rewind())
        return false;
    size_t streamLength = stream->getLength();
    BmpInfo info = {};
    SkPMColor palette[256];
    if (!ParseHeaders(stream, &info, palette))
        return false;

    const bool runLength = info.compression == kBmpCompressionRle8 || info.compression == kBmpCompressionRle4;
    UINT64 rowBytes = ((static_cast<UINT64>(info.width) * info.bitsPerPixel + 31) / 32) * 4;
    UINT64 dataBytes = rowBytes * static_cast<UINT64>(info.height);
    if (runLength)
        dataBytes = streamLength > info.pixelOffset ? streamLength - info.pixelOffset : 0;
    // The rows must all be in the file: this also bounds the allocation by the file's size.
    if (info.pixelOffset > streamLength || dataBytes > streamLength - info.pixelOffset)
        return false;

    SkScaledBitmapSampler sampler(info.width, info.height, fSampleSize);
    if (!bitmap->setConfig(SkBitmap::kARGB_8888_Config, sampler.scaledWidth(), sampler.scaledHeight()))
        return false;
    if (mode == kDecodeBounds_Mode)
        return true;
    if (!stream->rewind() || stream->skip(info.pixelOffset) != info.pixelOffset)
        return false;

    UINT8* data = static_cast<UINT8*>(GfxAllocate(static_cast<UINTN>(dataBytes)));
    UINT64 expandedBytes = static_cast<UINT64>(info.width) * 4 * (runLength ? static_cast<UINT64>(info.height) : 1);
    UINT8* expanded = static_cast<UINT8*>(GfxAllocateZeroed(static_cast<UINTN>(expandedBytes)));
    bool decoded = data != nullptr && expanded != nullptr && stream->readFully(data, static_cast<size_t>(dataBytes)) &&
                   allocPixelRef(bitmap) && sampler.begin(bitmap, SkScaledBitmapSampler::kBGRA, fDitherImage);
    if (decoded && runLength) {
        ExpandRunLength(info, palette, data, dataBytes, expanded);
        bool anyAlpha = false;
        for (int y = 0; y < sampler.scaledHeight(); y++) {
            INT64 sourceRow = info.height - 1 - (sampler.srcY0() + static_cast<INT64>(y) * sampler.srcDY());
            anyAlpha |= sampler.next(expanded + static_cast<UINT64>(sourceRow) * info.width * 4);
        }
        bitmap->setIsOpaque(!anyAlpha);
        GfxFree(data);
        GfxFree(expanded);
        return true;
    }
    if (decoded && info.alpha.bits != 0) {
        // Many writers declare an alpha mask and leave it zero: such pictures are opaque.
        bool anyAlphaSet = false;
        for (UINT64 offset = 0; offset + info.bitsPerPixel / 8 <= dataBytes && !anyAlphaSet;
             offset += info.bitsPerPixel / 8) {
            UINT32 pixel = info.bitsPerPixel == 16 ? ReadLittleEndian16(data + offset) : ReadLittleEndian32(data + offset);
            anyAlphaSet = (pixel & info.alpha.mask) != 0;
        }
        if (!anyAlphaSet)
            info.alpha.Set(0);
    }
    if (decoded) {
        bool anyAlpha = false;
        for (int y = 0; y < sampler.scaledHeight(); y++) {
            INT64 sourceRow = sampler.srcY0() + static_cast<INT64>(y) * sampler.srcDY();
            if (!info.topDown)
                sourceRow = info.height - 1 - sourceRow;
            ExpandRow(info, palette, data + static_cast<UINT64>(sourceRow) * rowBytes, expanded);
            anyAlpha |= sampler.next(expanded);
        }
        bitmap->setIsOpaque(!anyAlpha);
    }
    GfxFree(data);
    GfxFree(expanded);
    if (!decoded)
        bitmap->reset();
    return decoded;
}
