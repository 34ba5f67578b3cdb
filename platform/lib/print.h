// The formatted printer, into UCS-2 or ASCII buffers, with the conversions the firmware's
// text needs:
//   %s UCS-2 string, %a ASCII string (both "(null)" for null), %c one character
//   %d %i %u %x %X with 'l', 'll' or 'z' for 64-bit values (INT64, UINT64, UINTN: 'l' is
//   64-bit on both builds, unlike long on the driver image), %p pointer
//   %g GUID (const EFI_GUID*) in its standard text form, lower-case
//   %r status name of an EFI_STATUS ("Success", "Not Found", ...; unknown codes in hex)
//   %% a percent sign
// Flags '-' '0' '+' ' ' '#', a width and a precision, each of them also '*' from the
// arguments. The precision limits strings and gives integers their least digit count.
//
// Capacities count characters, terminator included. The output always ends with a
// terminator when the capacity is not 0, and nothing is written past the capacity. The
// result is the length the whole text has (as C's snprintf), so a result >= capacity means
// the text was cut.
#pragma once

#include <stdarg.h>

#include "uefi/base.h"

UINTN FormatString(CHAR16* buffer, UINTN capacity, const CHAR16* format, ...);
UINTN FormatString(CHAR8* buffer, UINTN capacity, const CHAR8* format, ...);
UINTN FormatStringV(CHAR16* buffer, UINTN capacity, const CHAR16* format, va_list arguments);
UINTN FormatStringV(CHAR8* buffer, UINTN capacity, const CHAR8* format, va_list arguments);

// The whole text in a new pool string that the caller frees; null when the pool is
// exhausted or the format is null.
CHAR16* FormatPoolString(const CHAR16* format, ...);
CHAR8* FormatPoolString(const CHAR8* format, ...);

// The text of a known status code as %r prints it, or null.
const CHAR8* StatusName(EFI_STATUS status);

// FormatString with the buffer's size in bytes rather than characters.
UINTN FormatWideString(CHAR16* buffer, UINTN size, const CHAR16* format, ...);
// "%d", or "0%d" below 10, into a buffer of 10 bytes; returns the buffer.
CHAR16* FormatTwoDigits(UINTN value, CHAR16* buffer);
