// The BMP decoder of the POST screen's pictures: uncompressed BMP files of 1, 4, 8, 24 and 32 bits per
// pixel into a decoded image (platform/gfx/decoded_image.h).
#pragma once

#include "platform/gfx/decoded_image.h"
#include "uefi/base.h"

// picture is borrowed and only read. pictureSize bounds every read; 0 means the caller
// does not know the size, and the file-size field of the picture's own header bounds the
// reads instead (the caller vouches that the buffer holds that many bytes).
// Results: EFI_SUCCESS; EFI_UNSUPPORTED for a picture that is not an uncompressed BMP, is
// too large or has another depth; EFI_INVALID_PARAMETER for a picture whose header,
// colour table or pixel rows do not fit the file, or whose pixels index past the colour
// table; EFI_OUT_OF_RESOURCES; EFI_BUFFER_TOO_SMALL with the size needed.
EFI_STATUS DecodeBmp(const VOID* picture, UINTN pictureSize, UINT32** pixels, UINTN* pixelsSize,
                     UINTN* height, UINTN* width);
