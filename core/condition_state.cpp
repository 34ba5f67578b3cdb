#include "core/condition_state.h"

#include "core/ifr_question.h"
#include "uefi/hii_ifr.h"

namespace {

// The truth of a condition whose expression is one constant (TRUE, FALSE, ONE, ZERO);
// false for anything the constant folding cannot decide.
bool ConstantConditionHolds(const UINT8* condition) {
    if (IfrLength(condition) < 2)
        return false;
    const UINT8* expression = condition + IfrLength(condition);
    if (IfrLength(expression) < 2)
        return false;
    const UINT8* after = expression + IfrLength(expression);
    // A lone constant is the whole expression only when the condition's scope body goes
    // on with something that is not an operator.
    bool lone = after[0] != EFI_IFR_AND_OP && after[0] != EFI_IFR_OR_OP && after[0] != EFI_IFR_NOT_OP &&
                after[0] != EFI_IFR_EQUAL_OP && after[0] != EFI_IFR_NOT_EQUAL_OP;
    if (!lone)
        return false;
    return expression[0] == EFI_IFR_TRUE_OP || expression[0] == EFI_IFR_ONE_OP;
}

}  // namespace

UINT8 GetExpressionConditionState(const SETUP_CONTROL* control, const VOID* condition, const VOID*) {
    if (!control || !condition)
        return kConditionNormal;
    const auto* opcode = static_cast<const UINT8*>(condition);
    if (!ConstantConditionHolds(opcode))
        return kConditionNormal;
    switch (opcode[0]) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
        return kConditionSuppressed;
    case EFI_IFR_GRAY_OUT_IF_OP:
        return kConditionGrayedOut;
    default:
        return kConditionNormal;
    }
}
