// The IFR byte ranges the form engine may read: the form packages the intake copied, and
// the private copies of a control's IFR. Opcode pointers in the setup tables carry no length,
// so every walk over other drivers' IFR asks here where the bytes it may read end.
#pragma once

#include "uefi/base.h"

// Adds [start, start + size); EFI_OUT_OF_RESOURCES when the list cannot grow.
EFI_STATUS RegisterIfrRange(const VOID* start, UINTN size);
// Forgets the range that starts at `start`; nothing when there is none.
VOID UnregisterIfrRange(const VOID* start);
// The end of the registered range holding `opcode`, or null when no range holds it.
const UINT8* FindIfrEnd(const VOID* opcode);
// True when a whole opcode (header and length) at `p` lies before `end`.
BOOLEAN IfrOpcodeFits(const UINT8* p, const UINT8* end);

VOID ResetIfrRanges();
