// Checks that each third-party library links and does its job on a small known input: the
// QEMU test application dependency_check runs them on firmware, the unit tests on the host.
// Every check frees what it allocated, on success and on failure.
#pragma once

#include "uefi/base.h"

// Inflates a zlib stream and compares the text, its CRC-32 and Adler-32.
EFI_STATUS CheckZlib();

// Reads a 16x16 RGBA PNG whose rows use all five filters and compares every pixel; then a
// copy with a broken chunk CRC and a truncated copy must fail cleanly (libpng's error
// leaves through longjmp).
EFI_STATUS CheckPng();

struct GlyphCheckResult {
    UINT32 Width;
    UINT32 Height;
};
// Renders 'A' anti-aliased at 16 pixels from a TrueType font in memory (borrowed for the
// call) and reports the bitmap's size.
EFI_STATUS CheckFreeType(const VOID* font, UINTN fontSize, GlyphCheckResult* outGlyph);

// Decodes the LZMA sample through the system's LZMA resource decoder.
EFI_STATUS CheckLzma();

// Adds entries to a uthash table keyed by number and finds each again.
EFI_STATUS CheckUthash();

// SHA-256 of "abc" and PBKDF2-HMAC-SHA256 of a published test vector.
EFI_STATUS CheckMbedCrypto();
