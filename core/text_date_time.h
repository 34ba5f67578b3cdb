// Date, time and numeric overrides of the text-mode controls.
#pragma once

#include "core/text_ui_object.h"
#include "uefi/base.h"

// Writes the override operations into the date, time and numeric method tables: Draw and
// HandleAction of the date, HandleAction of the time, HandleAction and Draw of the numeric.
// Writing them again writes the same values.
EFI_STATUS PatchTextDateTimeMethodsHook();
EFI_STATUS DateControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source);
EFI_STATUS TimeControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source);
EFI_STATUS NumericControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source);
EFI_STATUS DateControlDrawOverride(UI_OBJECT* object);
EFI_STATUS NumericControlDrawOverride(UI_OBJECT* object);
