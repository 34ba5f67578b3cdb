// Condition states of controls and of the questions inside them: whether a SUPPRESS_IF,
// GRAY_OUT_IF or DISABLE_IF that encloses them holds, whether an INCONSISTENT_IF or a
// NO_SUBMIT_IF holds, and the access level's override. Also the READ and WRITE expressions of
// form-map questions, the inconsistency and no-submit messages, defaults computed by an
// expression and the values of a RESET_BUTTON.
#pragma once

#include "core/setup_tables.h"

enum : UINT8 {
    kConditionNormal = 0,
    kConditionSuppressed = 1,  // SUPPRESS_IF or DISABLE_IF holds
    kConditionGrayedOut = 3,
    kConditionInconsistent = 4,
    kConditionNoSubmit = 5,
};

// Open levels the walk from a control's outermost condition to its opcode keeps; the
// conditions of deeper levels are not looked at (the arrays are never overrun).
constexpr UINTN kConditionLevelLimit = 50;

// The state of a control, in the low byte. A condition that cannot be evaluated counts as
// false, so it never suppresses anything.
UINTN GetControlConditionState(const SETUP_CONTROL* control);
// The state of a condition opcode for a question that is not a control of its own (an
// option of a ONE_OF): evaluated in the context of `control`.
UINT8 GetExpressionConditionState(const SETUP_CONTROL* control, const VOID* condition, const VOID* question);

// The first INCONSISTENT_IF control of the page whose condition holds shows its error
// message; true when a message was shown.
BOOLEAN CheckInconsistentIf(UINTN pageIndex);
// The same for the first NO_SUBMIT_IF control of every page.
BOOLEAN CheckNoSubmitIf();

// The variable of the control's HII handle with that varstore id.
EFI_STATUS FindVariableByVarStoreId(UINT16 varStoreId, const SETUP_CONTROL* control, UINTN* outIndex);
// Evaluates the READ, WRITE or VALUE expression that follows `opcode` on a form-map page.
EFI_STATUS EvaluateFormMapExpression(const VOID* opcode, const SETUP_CONTROL* control, struct EXPRESSION_VALUE* outResult);
