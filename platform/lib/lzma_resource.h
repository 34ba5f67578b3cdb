// LZMA resources: the LZMA SDK's decoder over a resource with the 13-byte header of the
// SDK's .lzma files (5 bytes of properties, then the decoded size as 64-bit little-endian).
// The resource is untrusted: the header's size must match the caller's buffer, and the
// decoder stops at the end of either.
#pragma once

#include "uefi/base.h"

constexpr UINTN kLzmaResourceHeaderSize = 13;

// Decodes into `output`, which must hold exactly the decoded size the header gives
// (EFI_BUFFER_TOO_SMALL otherwise). EFI_INVALID_PARAMETER for a resource shorter than its
// header, EFI_VOLUME_CORRUPTED for bad properties or data, EFI_OUT_OF_RESOURCES when the
// decoder's state cannot be allocated.
EFI_STATUS DecodeLzmaResource(const UINT8* resource, UINTN resourceSize, UINT8* output, UINTN outputSize);
