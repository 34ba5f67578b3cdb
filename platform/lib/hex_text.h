// The hex text of HII configuration strings. Numbers (values of up to 8 bytes, offsets,
// widths) are written most significant digit first, which puts the last byte of a
// little-endian value first; names four lower-case digits per character; string values four
// upper-case digits per character; device paths byte by byte in lower case.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// Hex digits (up to the first other character) as a little-endian number: the last two
// digits become byte 0. Needs (digits + 1) / 2 bytes; `inOutSize` is the buffer's size on
// entry and the size used (or needed, with EFI_BUFFER_TOO_SMALL) on return.
EFI_STATUS ParseHexToBuffer(UINT8* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount = nullptr);
// Every four hex digits as one UCS-2 unit, most significant digit first; size rule as above
// (no terminator is added). EFI_INVALID_PARAMETER when the digits are not a multiple of four.
EFI_STATUS ParseHexToUnicodeString(CHAR16* buffer, UINTN* inOutSize, const CHAR16* hexText,
                                   UINTN* outDigitCount = nullptr);

// Writes a terminator at text[endPosition] and the bytes as upper-case hex pairs just before
// it, byte 0 last; `outLength` becomes endPosition + 1. The text must have room for
// endPosition + 1 characters; EFI_INVALID_PARAMETER when the digits do not fit before it.
EFI_STATUS FormatBytesAsHexReversed(CHAR16* text, UINTN* outLength, const UINT8* bytes, UINTN byteCount,
                                    UINTN endPosition);
// A new pool text: up to 8 bytes as a number (two upper-case digits per byte, last byte
// first; size 4 * length + 2), longer values as a UCS-2 string (four upper-case digits per
// character; size 8 * characters + 2).
EFI_STATUS FormatValueAsConfigHex(CHAR16** outText, UINTN* outByteSize, const UINT8* value, UINTN length);
// Four lower-case hex digits per character, then a terminator: needs 8 * characters + 2
// bytes, else EFI_BUFFER_TOO_SMALL with the needed size.
EFI_STATUS FormatStringAsConfigHex(CHAR16* text, UINTN* inOutSize, const CHAR16* string);
// Two lower-case hex digits per byte of the path, in byte order, then a terminator; the text
// must have room for 2 * byteSize + 1 characters.
EFI_STATUS FormatDevicePathAsConfigHex(CHAR16* text, const EFI_DEVICE_PATH_PROTOCOL* path, UINTN byteSize);
