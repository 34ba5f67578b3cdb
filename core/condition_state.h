// Condition states of controls and of the questions inside them: whether a SUPPRESS_IF,
// GRAY_OUT_IF or DISABLE_IF that encloses them holds.
#pragma once

#include "core/setup_tables.h"

enum : UINT8 {
    kConditionNormal = 0,
    kConditionSuppressed = 1,  // SUPPRESS_IF or DISABLE_IF holds
    kConditionGrayedOut = 3,
    kConditionInconsistent = 4,
    kConditionNoSubmit = 5,
};

// The state of a condition opcode for a question that is not a control of its own (an
// option of a ONE_OF): evaluated in the context of `control`. A condition that cannot be
// evaluated counts as false, so it never suppresses anything.
UINT8 GetExpressionConditionState(const SETUP_CONTROL* control, const VOID* condition, const VOID* question);
