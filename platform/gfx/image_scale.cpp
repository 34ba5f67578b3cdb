#include "platform/gfx/image_scale.h"

VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, UINTN sourceWidth, UINTN sourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* destination, UINTN destinationWidth, UINTN destinationHeight) {
    if (!source || !destination || destinationHeight == 0 || destinationWidth == 0 || sourceWidth == 0 ||
        sourceHeight == 0)
        return;
    // Source position of each destination pixel in 8.8 fixed point; the last source row and
    // column are never passed, so the right and lower neighbours stay inside the picture.
    const UINT64 stepX = destinationWidth > 1 ? ((sourceWidth - 1) << 8) / (destinationWidth - 1) : 0;
    const UINT64 stepY = destinationHeight > 1 ? ((sourceHeight - 1) << 8) / (destinationHeight - 1) : 0;
    for (UINTN row = 0; row < destinationHeight; row++) {
        const UINT64 fy = row * stepY;
        const UINTN y0 = UINTN(fy >> 8);
        const UINTN y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
        const UINT32 wy = UINT32(fy & 0xFF);
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* top = source + y0 * sourceWidth;
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bottom = source + y1 * sourceWidth;
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = destination + row * destinationWidth;
        for (UINTN column = 0; column < destinationWidth; column++) {
            const UINT64 fx = column * stepX;
            const UINTN x0 = UINTN(fx >> 8);
            const UINTN x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
            const UINT32 wx = UINT32(fx & 0xFF);
            auto mix = [&](UINT8 a, UINT8 b, UINT8 c, UINT8 d) {
                const UINT32 upper = a * (256 - wx) + b * wx;
                const UINT32 lower = c * (256 - wx) + d * wx;
                return UINT8((upper * (256 - wy) + lower * wy) >> 16);
            };
            out[column].Blue = mix(top[x0].Blue, top[x1].Blue, bottom[x0].Blue, bottom[x1].Blue);
            out[column].Green = mix(top[x0].Green, top[x1].Green, bottom[x0].Green, bottom[x1].Green);
            out[column].Red = mix(top[x0].Red, top[x1].Red, bottom[x0].Red, bottom[x1].Red);
        }
    }
}
