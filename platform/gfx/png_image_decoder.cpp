// The kit's PNG decoder over libpng. libpng reports errors by longjmp back to the setjmp in
// DecodePng; everything that must be freed after such a jump lives in PngState, which is
// reached through a pointer (so its fields are in memory, not in registers, at the jump),
// and no object with a destructor lives between the setjmp and the calls into libpng.
#include <png.h>

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/image_decoder.h"
#include "platform/gfx/scaled_bitmap_sampler.h"

namespace {

constexpr UINT8 kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary chunks (text, profiles) are bounded; a picture's rows are checked separately.
constexpr png_alloc_size_t kMaxChunkSize = 8u << 20;

// Everything one decode shares between onDecode, DecodePng, DecodeRows and the stream callback.
// The first six fields are inputs; png, info and rows start null and are released by DecodePng on
// success and failure alike.
struct PngState {
    SkStream* stream;
    SkImageDecoder* decoder;
    SkBitmap* bitmap;
    SkImageDecoder::Mode mode;
    int sampleSize;
    bool dither;
    png_structp png;
    png_infop info;
    UINT8* rows;  // one row, or the whole picture when interlaced
};

// libpng expects exactly length bytes or an error. A short read therefore ends in png_error, which
// does not return but jumps back to DecodePng.
void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->stream->read(data, length) != length)
        png_error(png, "truncated");
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}
png_voidp Allocate(png_structp, png_alloc_size_t size) { return GfxAllocate(size); }
void Free(png_structp, png_voidp memory) { GfxFree(memory); }

// Everything that may jump. Returns normally only on success.
bool DecodeRows(PngState* state) {
    png_structp png = state->png;
    png_infop info = state->info;
    png_set_read_fn(png, state, ReadFromStream);
    png_set_user_limits(png, kMaxDecodedPictureSide, kMaxDecodedPictureSide);
    png_set_chunk_malloc_max(png, kMaxChunkSize);
    // No signature bytes are declared as already read, so libpng checks the signature itself. The
    // stream must stand at the first byte of the picture, although Factory has consumed those
    // bytes during detection.
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!IsDecodablePictureSize(width, height))
        return false;
    bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    bool opaque = (colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency;

    // Everything becomes 8-bit R, G, B, A.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given by a tRNS chunk becomes a real alpha channel, so the filler further down
    // must be skipped for such pictures.
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Pictures without any transparency get a constant 255 as their fourth byte. A 2-bit gray
    // picture thus goes to 8-bit gray, then to RGB, then to four bytes per pixel.
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // This must come before png_read_update_info, which fixes the output row layout from all the
    // transformations requested so far.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row buffer below is sized as width times 4 and libpng writes whole rows into it, so any
    // other layout has to stop here.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        return false;

    SkScaledBitmapSampler sampler(static_cast<int>(width), static_cast<int>(height), state->sampleSize);
    if (!state->bitmap->setConfig(SkBitmap::kARGB_8888_Config, sampler.scaledWidth(), sampler.scaledHeight()))
        return false;
    // A bounds request needs just the scaled size set above; no pixels are allocated or read.
    if (state->mode == SkImageDecoder::kDecodeBounds_Mode)
        return true;
    if (!state->decoder->allocPixelRef(state->bitmap) ||
        !sampler.begin(state->bitmap, SkScaledBitmapSampler::kRGBA, state->dither))
        return false;

    size_t rowBytes = static_cast<size_t>(width) * 4;
    // Each interlace pass fills in only some pixels, so earlier passes must be kept for the whole
    // picture. Otherwise one row is reused.
    size_t bufferRows = passes > 1 ? height : 1;
    UINTN bufferSize = 0;
    if (!GfxMultiply(rowBytes, bufferRows, &bufferSize))
        return false;
    state->rows = static_cast<UINT8*>(GfxAllocateZeroed(bufferSize));
    if (state->rows == nullptr)
        return false;

    bool anyAlpha = false;
    if (passes > 1) {
        // Interlaced rows are complete only after the last pass.
        for (int pass = 0; pass < passes; pass++)
            for (png_uint_32 y = 0; y < height; y++)
                png_read_row(png, state->rows + y * rowBytes, nullptr);
        for (int y = 0; y < sampler.scaledHeight(); y++)
            anyAlpha |= sampler.next(state->rows + static_cast<size_t>(sampler.srcY0() + y * sampler.srcDY()) * rowBytes);
    } else {
        png_uint_32 nextSampled = static_cast<png_uint_32>(sampler.srcY0());
        int outputRow = 0;
        for (png_uint_32 y = 0; y < height; y++) {
            // Rows can only be decoded in order, so skipped ones are read as well and then
            // overwritten. If srcY0 is 1 and srcDY is 3, rows 1, 4 and 7 go to the sampler.
            png_read_row(png, state->rows, nullptr);
            if (y == nextSampled && outputRow < sampler.scaledHeight()) {
                anyAlpha |= sampler.next(state->rows);
                outputRow++;
                nextSampled += static_cast<png_uint_32>(sampler.srcDY());
            }
        }
    }
    png_read_end(png, nullptr);
    // A picture with an alpha channel is still marked opaque when no sampled row reported alpha.
    state->bitmap->setIsOpaque(opaque || !anyAlpha);
    return true;
}

bool DecodePng(PngState* state) {
    state->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning, state, Allocate, Free);
    if (state->png == nullptr)
        return false;
    state->info = png_create_info_struct(state->png);
    bool decoded = false;
    if (state->info != nullptr) {
        // The setjmp must be in a function that is still active when libpng jumps, which is why
        // the decoding is a separate call. The jump skips the rest of DecodeRows, so its row
        // buffer hangs on state and is freed below. decoded is assigned again because its value
        // would not be dependable after a jump.
        if (setjmp(png_jmpbuf(state->png)) == 0)
            decoded = DecodeRows(state);
        else
            decoded = false;
    }
    png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
    GfxFree(state->rows);
    state->rows = nullptr;
    return decoded;
}

}  // namespace

SkImageDecoder* SkPNGImageDecoder::Factory(SkStream* stream) {
    UINT8 signature[sizeof(kPngSignature)];
    if (stream == nullptr || !stream->readFully(signature, sizeof(signature)))
        return nullptr;
    for (size_t i = 0; i < sizeof(signature); i++)
        if (signature[i] != kPngSignature[i])
            return nullptr;
    return new SkPNGImageDecoder();
}

// The requested config is ignored: the output is always 32-bit ARGB. On failure the bitmap is
// reset, as its size or pixels may already have been set up.
bool SkPNGImageDecoder::onDecode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config, Mode mode) {
    PngState state = {};
    state.stream = stream;
    state.decoder = this;
    state.bitmap = bitmap;
    state.mode = mode;
    state.sampleSize = fSampleSize;
    state.dither = fDitherImage;
    if (!DecodePng(&state)) {
        bitmap->reset();
        return false;
    }
    return true;
}
