// The action of a RESET_BUTTON control, shared by the text and the graphical setup: the page's
// questions take the defaults of the store the button names, each callback question's driver
// asked first for its own.
#pragma once

#include "core/setup_tables.h"

// The defaults of the button's store on its page. A callback question's driver is asked with
// DEFAULT_STANDARD or DEFAULT_MANUFACTURING (by the store) and what it answers is kept; one
// that answers Unsupported (or any question of another store) takes the form's own default.
// EFI_UNSUPPORTED for a control that is no reset button or a page without a form set.
EFI_STATUS PressResetButton(const SETUP_CONTROL* button);
