// A question's computed default and the page defaults of a RESET_BUTTON. A computed default
// takes the question's value width, which for an ordered list comes from its visible
// options, so the defaults sit above the options and the condition states.
#pragma once

#include "core/setup_tables.h"

// Computes a question's default from its DEFAULT's VALUE expression into `outValue` (at least
// 8 bytes); the control's value width.
UINTN EvaluateDefaultExpression(const SETUP_CONTROL* control, VOID* outValue);
// The action of a RESET_BUTTON: every control of its page takes its default of that id.
// Not called yet: the graphical setup gives reset buttons no action, and the text setup's
// button walks its page itself.
EFI_STATUS ResetPageToDefaults(const SETUP_CONTROL* pageControl, UINT16 defaultId);
