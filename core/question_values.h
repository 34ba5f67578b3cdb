// Helpers on one question or one page of the setup tables: the variable and value a
// control's condition tests, value widths, dates and times, reloading a value from NVRAM, a
// private copy of a control's IFR, and saving or discarding one page's values.
#pragma once

#include "core/setup_tables.h"

// The bytes a control's value takes, by its control type.
UINTN GetControlValueWidth(const SETUP_CONTROL* control);
