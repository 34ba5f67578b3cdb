/*
 * Prints a load message on the text console and reports success.
 */
#include "core/system_entry.h"

#include "uefi/protocol/simple_text.h"

EFI_STATUS SystemEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    (void)imageHandle;
    // A null console or a failed write leaves the result unchanged.
    if (systemTable->ConOut)
        (void)systemTable->ConOut->OutputString(systemTable->ConOut, u"Setup driver loaded\r\n");
    return EFI_SUCCESS;
}
