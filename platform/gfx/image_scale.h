// Picture scaling of the kit, for the POST logo and the graphical setup.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

// Bilinear in 8.8 fixed point into a destination the caller allocated (width x height
// pixels): destination pixel (c, r) samples the source at (c x sw x 256 / dw, r x sh x 256 /
// dh), mixing the cell there with its right, lower and lower-right neighbours (the cell itself
// past the last column or row). The reserved byte of the destination is not written. Nothing
// for an empty destination or source (a width or height of 0) or a null buffer.
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, UINTN sourceWidth, UINTN sourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* destination, UINTN destinationWidth, UINTN destinationHeight);
