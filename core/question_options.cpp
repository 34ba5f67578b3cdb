// The options a one-of, ordered list or check box shows now. An option inside a SUPPRESS_IF
// of its question is shown by the condition's state, so the options sit above the condition
// evaluator, which itself reads questions through the question accessors.
#include "core/question_options.h"

#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINTN kOptionArrayStep = 10;
// The system's own strings of a checkbox's two states.
constexpr UINT16 kStringDisabled = 6;
constexpr UINT16 kStringEnabled = 5;

UINT16 ReadU16(const VOID* opcode, UINTN offset) { return UINT16(ReadIfrField(opcode, offset, 2)); }

// A value type's width in an option: 16, 32 or 64 bits; every other type is one byte.
UINTN OptionValueWidth(UINT8 type) {
    switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_16:
        return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
        return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
        return 8;
    default:
        return 1;
    }
}

// Walks the opcodes of a question's scope and hands each visible ONE_OF_OPTION to `visit`,
// which returns false to stop. Options inside a SUPPRESS_IF of the question are asked of the
// condition evaluator with the outermost such SUPPRESS_IF.
template <typename Visit>
EFI_STATUS WalkVisibleOptions(const SETUP_CONTROL* control, Visit visit) {
    const auto* p = reinterpret_cast<const UINT8*>(control->Opcode);
    UINTN depth = 0;
    const UINT8* suppress = nullptr;
    UINTN suppressDepth = 0;  // the level the remembered SUPPRESS_IF opened
    for (;;) {
        const UINT8 length = IfrLength(p);
        if (length < sizeof(EFI_IFR_OP_HEADER))
            return EFI_COMPROMISED_DATA;  // a zero-length opcode would never end the walk
        const UINT8 op = IfrOpcode(p);
        if (op == EFI_IFR_END_OP) {
            if (depth == 0)
                return EFI_SUCCESS;
            depth--;
            if (suppress && depth < suppressDepth)
                suppress = nullptr;
        } else {
            if (op == EFI_IFR_SUPPRESS_IF_OP && depth > 0 && !suppress && IfrOpensScope(p)) {
                suppress = p;
                suppressDepth = depth + 1;
            } else if (op == EFI_IFR_ONE_OF_OPTION_OP && depth > 0) {
                bool hidden = suppress && GetExpressionConditionState(control, suppress, p) == kConditionSuppressed;
                if (!hidden && !visit(p))
                    return EFI_SUCCESS;
            }
            if (IfrOpensScope(p))
                depth++;
        }
        if (depth == 0)
            return EFI_SUCCESS;
        p += length;
    }
}

// Grows both option arrays by one step; the old arrays are freed only on success.
EFI_STATUS GrowOptionArrays(UINT16** ids, UINT64** values, UINTN* capacity) {
    const UINTN newCapacity = *capacity + kOptionArrayStep;
    auto* newIds = static_cast<UINT16*>(ReallocatePoolCopy(*ids, *capacity * sizeof(UINT16), newCapacity * sizeof(UINT16)));
    if (!newIds)
        return EFI_OUT_OF_RESOURCES;
    *ids = newIds;
    auto* newValues =
        static_cast<UINT64*>(ReallocatePoolCopy(*values, *capacity * sizeof(UINT64), newCapacity * sizeof(UINT64)));
    if (!newValues)
        return EFI_OUT_OF_RESOURCES;
    *values = newValues;
    *capacity = newCapacity;
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS GetOneOfOptions(const SETUP_CONTROL* control, EFI_HII_HANDLE* outHandle, UINT16** inOutStringIds,
                           UINT64** inOutValues, UINTN* outCount, UINT8* outCallback, UINT16* outQuestionId) {
    if (!control || !control->Opcode || !inOutStringIds || !inOutValues || !outCount)
        return EFI_INVALID_PARAMETER;
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    FreePoolAndClear(inOutStringIds);
    FreePoolAndClear(inOutValues);
    *outCount = 0;

    if (ReadIfrField(opcode, 12, 1) & EFI_IFR_FLAG_CALLBACK) {
        if (outCallback)
            *outCallback = 1;
        if (outQuestionId)
            *outQuestionId = ReadU16(opcode, 6);
    }

    UINTN capacity = IfrOpcode(opcode) == EFI_IFR_CHECKBOX_OP ? 2 : kOptionArrayStep;
    UINT16* ids = static_cast<UINT16*>(AllocateZeroedBuffer(capacity * sizeof(UINT16)));
    if (!ids)
        return EFI_OUT_OF_RESOURCES;
    UINT64* values = static_cast<UINT64*>(AllocateZeroedBuffer(capacity * sizeof(UINT64)));
    if (!values) {
        FreePoolAndClear(&ids);
        return EFI_OUT_OF_RESOURCES;
    }

    UINTN count = 0;
    EFI_STATUS status = EFI_SUCCESS;
    if (IfrOpcode(opcode) == EFI_IFR_CHECKBOX_OP) {
        if (outHandle)
            *outHandle = gHiiHandle;
        ids[0] = kStringDisabled;
        values[0] = 0;
        ids[1] = kStringEnabled;
        values[1] = 1;
        count = 2;
    } else {
        EFI_STATUS growStatus = EFI_SUCCESS;
        status = WalkVisibleOptions(control, [&](const UINT8* option) {
            if (count == capacity && IsError(growStatus = GrowOptionArrays(&ids, &values, &capacity)))
                return false;
            const UINT8 type = UINT8(ReadIfrField(option, 5, 1));
            ids[count] = ReadU16(option, 2);
            values[count] = ReadIfrField(option, 6, OptionValueWidth(type));
            count++;
            return true;
        });
        if (IsError(growStatus))
            status = growStatus;
    }
    if (IsError(status)) {
        FreePoolAndClear(&ids);
        FreePoolAndClear(&values);
        return status;
    }
    *inOutStringIds = ids;
    *inOutValues = values;
    *outCount = count;
    return EFI_SUCCESS;
}

VOID GetFirstOptionValueType(const SETUP_CONTROL* control, UINT8* outValueType, UINT8* outWidth) {
    if (!control || !control->Opcode || !outValueType || !outWidth)
        return;
    (void)WalkVisibleOptions(control, [&](const UINT8* option) {
        const UINT8 type = UINT8(ReadIfrField(option, 5, 1));
        const UINTN width = OptionValueWidth(type);
        *outValueType = width == 1 ? 0 : type;
        *outWidth = UINT8(width);
        return false;
    });
}

UINTN GetOrderedListWidth(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return 0;
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (opcode[0] != EFI_IFR_ORDERED_LIST_OP || IfrLength(opcode) < 14)
        return 0;
    UINT8 type = 0, width = 1;
    if (FindIfrEnd(opcode))
        GetFirstOptionValueType(control, &type, &width);
    return UINTN(opcode[13]) * width;
}

UINTN GetControlValueWidth(const SETUP_CONTROL* control) {
    if (!control)
        return 0;
    switch (control->ControlType) {
    case kControlText: return 2;
    case kControlDate: return 4;
    case kControlTime: return 3;
    case kControlOneOf:
    case kControlCheckbox:
    case kControlNumeric:
    case kControlPassword:
    case kControlString: return GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
    case kControlOrderedList: return GetOrderedListWidth(control);
    default: return 0;
    }
}
