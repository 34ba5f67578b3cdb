// The messages the setup tables show when a form set reaches one of their limits, under
// " Unrecoverable Error" in the POST manager's text box.
#pragma once

#include "uefi/base.h"

// Shows a limit message for 20 seconds under " Unrecoverable Error" and returns; the text
// goes to the console when the text box cannot be shown.
VOID ShowUnrecoverableError(const CHAR16* text);
// The control limit's message, for the intake after it stored a page of 65534 or more
// controls.
VOID ShowControlLimitMessage();
// The variable limit's message, once the variable table holds more than its soft limit.
VOID ShowVariableLimitMessage();
