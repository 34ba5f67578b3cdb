#include "platform/gfx/image_scale.h"

#include <emmintrin.h>

// Each output pixel mixes its four source neighbours in 8.8 fixed point:
//     ((a (256 - wx) + b wx) (256 - wy) + (c (256 - wx) + d wx) wy) >> 16
// The four channels of a pixel go through SSE2 together, as 16-bit lanes for the horizontal
// step (each sum is at most 255 x 256, inside 16 bits) and 32-bit lanes for the vertical one.
// The integer result is the scalar formula's exactly, so the pictures do not change.
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, UINTN sourceWidth, UINTN sourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* destination, UINTN destinationWidth, UINTN destinationHeight) {
    if (!source || !destination || destinationHeight == 0 || destinationWidth == 0 || sourceWidth == 0 ||
        sourceHeight == 0)
        return;
    // Source position of each destination pixel in 8.8 fixed point: destination pixel c lies
    // at c x (source size x 256 / destination size), so it never reaches past the last source
    // cell, whose right and lower neighbours are the cell itself.
    const UINT64 stepX = (UINT64(sourceWidth) << 8) / destinationWidth;
    const UINT64 stepY = (UINT64(sourceHeight) << 8) / destinationHeight;
    const __m128i zero = _mm_setzero_si128();
    const auto* pixels = reinterpret_cast<const UINT32*>(source);
    auto* outPixels = reinterpret_cast<UINT32*>(destination);
    for (UINTN row = 0; row < destinationHeight; row++) {
        const UINT64 fy = row * stepY;
        const UINTN y0 = UINTN(fy >> 8);
        const UINTN y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
        const INT16 wy = INT16(fy & 0xFF);
        // The vertical weights: 256 - wy for the upper pair's four lanes, wy for the lower's.
        const __m128i weightsY = _mm_set_epi16(wy, wy, wy, wy, INT16(256 - wy), INT16(256 - wy), INT16(256 - wy),
                                               INT16(256 - wy));
        const UINT32* top = pixels + y0 * sourceWidth;
        const UINT32* bottom = pixels + y1 * sourceWidth;
        UINT32* out = outPixels + row * destinationWidth;
        UINT64 fx = 0;
        for (UINTN column = 0; column < destinationWidth; column++, fx += stepX) {
            const UINTN x0 = UINTN(fx >> 8);
            const UINTN x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
            const INT16 wx = INT16(fx & 0xFF);
            const __m128i weightsX = _mm_set_epi16(wx, wx, wx, wx, INT16(256 - wx), INT16(256 - wx), INT16(256 - wx),
                                                   INT16(256 - wx));
            // Left and right neighbour of a row as eight 16-bit lanes: B G R A of each.
            const __m128i upperPair = _mm_unpacklo_epi8(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(INT32(top[x0])), _mm_cvtsi32_si128(INT32(top[x1]))), zero);
            const __m128i lowerPair = _mm_unpacklo_epi8(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(INT32(bottom[x0])), _mm_cvtsi32_si128(INT32(bottom[x1]))), zero);
            const __m128i upperProducts = _mm_mullo_epi16(upperPair, weightsX);
            const __m128i lowerProducts = _mm_mullo_epi16(lowerPair, weightsX);
            const __m128i upper = _mm_add_epi16(upperProducts, _mm_srli_si128(upperProducts, 8));
            const __m128i lower = _mm_add_epi16(lowerProducts, _mm_srli_si128(lowerProducts, 8));
            // The two row results side by side, times their vertical weights as 32-bit products.
            const __m128i rows = _mm_unpacklo_epi64(upper, lower);
            const __m128i low = _mm_mullo_epi16(rows, weightsY);
            const __m128i high = _mm_mulhi_epu16(rows, weightsY);
            const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
            const __m128i mixed = _mm_srli_epi32(sum, 16);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mixed, zero), zero);
            // The reserved byte of the destination is not written.
            const UINT32 bgr = UINT32(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
            out[column] = (out[column] & 0xFF000000u) | bgr;
        }
    }
}
