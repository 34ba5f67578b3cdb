#include "core/question_defaults.h"

#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/question_options.h"
#include "core/variable_cache.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

namespace {

UINTN ValueBytes(UINT8 type, UINTN width) {
    switch (type) {
    case kValueUint8:
    case kValueBoolean: return 1;
    case kValueUint16:
    case kValueString: return 2;
    case kValueTime: return 3;
    case kValueUint32:
    case kValueDate: return 4;
    case kValueUint64: return 8;
    default: return width < 8 ? width : 8;
    }
}

}  // namespace

UINTN EvaluateDefaultExpression(const SETUP_CONTROL* control, VOID* outValue) {
    if (!control || !outValue)
        return 0;
    ZeroBytes(outValue, 8);
    const auto* p = reinterpret_cast<const UINT8*>(control->Opcode);
    const UINT8* end = FindIfrEnd(p);
    UINTN depth = 0;
    while (IfrOpcodeFits(p, end)) {
        if (p[0] == EFI_IFR_DEFAULT_OP && depth > 0) {
            SETUP_CONTROL context = *control;
            context.ConditionScope = reinterpret_cast<UINT64>(p + IfrLength(p));
            EXPRESSION_VALUE result;
            UINTN consumed = 0;
            if (!IsError(EvaluateExpression(&context, &result, &consumed)))
                MoveBytes(outValue, result.Value, ValueBytes(result.Type, 8));
            break;
        }
        if (p[0] == EFI_IFR_END_OP) {
            if (depth <= 1)
                break;
            depth--;
        } else if (p[1] & 0x80) {
            depth++;
        }
        if (depth == 0)
            break;
        p += IfrLength(p);
    }
    return GetControlValueWidth(control);
}

EFI_STATUS ResetPageToDefaults(const SETUP_CONTROL* pageControl, UINT16 defaultId) {
    if (!pageControl)
        return EFI_INVALID_PARAMETER;
    const SETUP_PAGE* page = GetSetupPage(pageControl->PageIndex);
    if (!page || page->HiiHandle == 0)
        return EFI_UNSUPPORTED;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (!control || !control->Opcode)
            continue;
        const UINT16 offset = GetControlStorageOffset(control);
        const UINTN width = control->DefaultWidth;
        const UINT8* entry = control->Values + 2 * width;
        // The whole 16-bit class: classes 0x0100 and 0x0000 are different defaults.
        for (UINTN n = 0; n < control->DefaultOpcodeCount && width; n++, entry += 2 + width)
            if (ReadLittleEndian16(entry) == defaultId)
                // A default outside its store is skipped.
                (void)WriteCachedValue(control->VariableIndex, offset, width, entry + 2);
        // A computed default goes into the edited values only: the defaults caches hold the
        // board's images, which every later load of defaults starts from.
        if (control->Flags & kControlDefaultExpression) {
            UINT8 value[8];
            const UINTN valueWidth = EvaluateDefaultExpression(control, value);
            const UINTN bytes = valueWidth < 8 ? valueWidth : 8;
            if (bytes)
                (void)WriteCachedValue(control->VariableIndex, offset, bytes, value);  // as above
        }
    }
    return EFI_SUCCESS;
}
