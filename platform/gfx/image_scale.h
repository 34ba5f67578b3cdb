// Picture scaling of the kit, for the POST logo and the graphical setup.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

// Bilinear in 8.8 fixed point into a destination the caller allocated (width x height
// pixels); the reserved byte of the destination is not written. Nothing for a destination
// height of 0.
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, UINTN sourceWidth, UINTN sourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* destination, UINTN destinationWidth, UINTN destinationHeight);
