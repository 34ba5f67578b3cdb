/*
 * Filters log lines by level, formats them in fixed stack buffers and hands them to DebugOutput.
 * LogError formats its UCS-2 text first, then passes it through DebugPrint as an argument.
 */
#include "platform/lib/debug_print.h"

#include "platform/lib/print.h"
#include "platform/lib/strings.h"

UINTN gDebugPrintMask = SETUP_DEBUG_PRINT_MASK;

VOID DebugPrint(UINTN level, const CHAR8* format, ...) {
    if (!(level & gDebugPrintMask) || !format)
        return;
    CHAR8 line[kDebugLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    UINTN length = FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    // A reported length of 512 or more is clamped to 511, keeping the output inside the buffer.
    DebugOutput(line, length < sizeof(line) ? length : sizeof(line) - 1);
}

EFI_STATUS LogError(EFI_STATUS status, const CHAR16* format, ...) {
    if (!(DEBUG_ERROR & gDebugPrintMask))
        return status;
    CHAR16 text[kDebugLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    (void)FormatStringV(text, kDebugLineCapacity, format ? format : u"", arguments);
    va_end(arguments);
    DebugPrint(DEBUG_ERROR, "error: %s: %r\n", text, status);
    return status;
}
