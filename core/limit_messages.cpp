/*
 * Puts a limit message on screen: each limit function picks a string ID and an English fallback,
 * ShowLimitMessage settles which text to use, and ShowUnrecoverableError tries the text box first
 * and the console second.
 */
#include "core/limit_messages.h"

#include "core/hii_access.h"
#include "core/upcalls.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "uefi/protocol/simple_text.h"

namespace {

// The system's own string in the current language, or the English text when the string
// package is not registered (start-up goes on without it).
VOID ShowLimitMessage(EFI_STRING_ID id, const CHAR16* english) {
    // The pool string must outlive the call below, which gets only its raw pointer. An empty
    // result, from no handle or a failed lookup, selects the English text.
    PoolPtr<CHAR16> text = gHiiHandle ? GetHiiString(gHiiHandle, id) : PoolPtr<CHAR16>();
    ShowUnrecoverableError(text ? text.Get() : english);
}

}  // namespace

VOID ShowUnrecoverableError(const CHAR16* text) {
    EFI_EVENT event = nullptr;
    PoolPtr<CHAR16> title = gHiiHandle ? GetHiiString(gHiiHandle, STR_UNRECOVERABLE_ERROR) : PoolPtr<CHAR16>();
    // A missing ShowTextBox counts as EFI_UNSUPPORTED, so it takes the same console path as a
    // failed call.
    const EFI_STATUS status =
        gCoreUpcalls.ShowTextBox
            ? gCoreUpcalls.ShowTextBox(title ? title.Get() : const_cast<CHAR16*>(u" Unrecoverable Error"),
                                       const_cast<CHAR16*>(text), 20, &event)
            : EFI_UNSUPPORTED;
    // The console gets the text without the title; with no console either, the message is dropped.
    if (IsError(status) && gST && gST->ConOut) {
        gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16*>(text));
        gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16*>(u"\r\n"));
    }
}

VOID ShowControlLimitMessage() {
    ShowLimitMessage(STR_MAX_CONTROLS_REACHED, u"Reached KVL Maximum supported Controls");
}

VOID ShowVariableLimitMessage() {
    ShowLimitMessage(STR_MAX_VARIABLES_REACHED, u"Reached KVL Maximum supported variables");
}
