// Debug print: formatted lines to the firmware's serial log (on the host, to a log that tests
// read). A line goes out when its level has a bit in gDebugPrintMask.
#pragma once

#include "uefi/base.h"

constexpr UINTN DEBUG_INIT = 0x00000001;
constexpr UINTN DEBUG_WARN = 0x00000002;
constexpr UINTN DEBUG_LOAD = 0x00000004;
constexpr UINTN DEBUG_INFO = 0x00000040;
constexpr UINTN DEBUG_VARIABLE = 0x00000100;
constexpr UINTN DEBUG_EVENT = 0x00080000;
constexpr UINTN DEBUG_VERBOSE = 0x00400000;
constexpr UINTN DEBUG_ERROR = 0x80000000;

// Everything but DEBUG_VERBOSE unless the build says otherwise.
#ifndef SETUP_DEBUG_PRINT_MASK
#define SETUP_DEBUG_PRINT_MASK (DEBUG_INIT | DEBUG_WARN | DEBUG_LOAD | DEBUG_INFO | DEBUG_ERROR)
#endif
extern UINTN gDebugPrintMask;

// Longer lines are cut to this many characters.
constexpr UINTN kDebugLineCapacity = 512;

// ASCII format; the conversions of the printer (platform/lib/print.h).
VOID DebugPrint(UINTN level, const CHAR8* format, ...);

// Logs "error: <text>: <status name>" at DEBUG_ERROR and returns the status, so that a
// caller reports and returns in one statement. The format is UCS-2 text.
EFI_STATUS LogError(EFI_STATUS status, const CHAR16* format, ...);

// The back end: one per build (platform/efi/debug_output.cpp, platform/host/debug_output.cpp).
VOID DebugOutput(const CHAR8* text, UINTN length);
