// Two small text helpers other subsystems call too: the weekday of a date (the date
// controls) and the in-place upper-casing of password text.
#pragma once

#include "uefi/base.h"

// The weekday of the date in the first four bytes of an EFI_TIME (UINT16 year, month,
// day): 0 Sunday to 6 Saturday. Any field values give a result in that range.
UINT8 GetDayOfWeek(const VOID* date);

// Turns 'a'..'z' (0x61..0x7A) into capitals in `count` characters; everything else, a NUL
// included, is left alone and nothing past `count` is read or written.
VOID UppercaseAsciiLetters(CHAR16* text, UINT64 count);
