/*
 * Settles which pixel buffer a decoder writes to, the caller's or a fresh pool allocation, and
 * reports the size needed along with whether the buffer was allocated here.
 */
#include "platform/gfx/decoded_image.h"

#include "platform/lib/memory.h"

EFI_STATUS PrepareDecodedImageBuffer(UINTN sizeNeeded, UINT32** pixels, UINTN* pixelsSize,
                                     BOOLEAN* outAllocated) {
    *outAllocated = FALSE;
    if (*pixels == nullptr) {
        *pixels = static_cast<UINT32*>(AllocateBuffer(sizeNeeded));
        if (*pixels == nullptr)
            return EFI_OUT_OF_RESOURCES;
        *outAllocated = TRUE;
    } else if (*pixelsSize < sizeNeeded) {
        *pixelsSize = sizeNeeded;
        return EFI_BUFFER_TOO_SMALL;
    }
    *pixelsSize = sizeNeeded;
    return EFI_SUCCESS;
}
