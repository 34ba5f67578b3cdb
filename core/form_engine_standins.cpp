/*
 * Marks a pending discard for the two discard requests and clears the visited pages on every
 * request.
 */
#include "core/form_engine_standins.h"

#include "core/form_callbacks.h"
#include "core/question_values.h"

EFI_STATUS HandleActionRequest(UINTN request) {
    if (request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT || request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD)
        gDiscardPending = 1;
    ClearVisitedPages();
    return EFI_SUCCESS;
}
