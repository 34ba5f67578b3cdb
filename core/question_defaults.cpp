#include "core/question_defaults.h"

#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/question_options.h"
#include "core/variable_cache.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINTN kValueBytes = 8;
constexpr UINTN kTypedValueBytes = 22;  // what ReadIfrTypedValue may write (a REF's value)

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

// Calls `visit` for each opcode of the question's scope (the question's own opcode excluded)
// with its depth (1 directly inside the question); stops when `visit` returns false.
template <typename Visit>
VOID WalkQuestionScope(const SETUP_CONTROL* control, Visit visit) {
    const auto* q = reinterpret_cast<const UINT8*>(control->Opcode);
    const UINT8* end = FindIfrEnd(q);
    if (!IfrOpcodeFits(q, end) || !(q[1] & 0x80))
        return;
    UINTN depth = 1;
    for (const UINT8* p = q + IfrLength(q); IfrOpcodeFits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                return;
            continue;
        }
        if (!visit(p, end, depth))
            return;
        if (p[1] & 0x80)
            depth++;
    }
}

// The constant DEFAULT the record keeps for the store: {UINT16 id, value} entries after the
// two built-in defaults. The whole 16-bit id: stores 0x0100 and 0x0000 are different.
const UINT8* RecordedDefault(const SETUP_CONTROL* control, UINT16 defaultId) {
    const UINTN width = control->DefaultWidth;
    const UINT8* entry = control->Values + 2 * width;
    for (UINTN n = 0; n < control->DefaultOpcodeCount && width; n++, entry += 2 + width)
        if (ReadLittleEndian16(entry) == defaultId)
            return entry + 2;
    return nullptr;
}

// The default of the standard or manufacturing store that a CHECKBOX's flag or a ONE_OF's
// flagged option gives (no DEFAULT opcode carries it): its byte count, 0 for none.
UINTN FlaggedDefault(const SETUP_CONTROL* control, UINT16 defaultId, UINT8 (&out)[kValueBytes]) {
    const bool manufacturing = IsManufacturingStore(defaultId);
    if (defaultId != kDefaultStoreStandard && !manufacturing)
        return 0;
    const auto* q = reinterpret_cast<const UINT8*>(control->Opcode);
    // Only a set flag is a default: a check box without it has none of that store.
    if (q[0] == EFI_IFR_CHECKBOX_OP) {
        if (IfrLength(q) <= 13 || !(q[13] & (manufacturing ? EFI_IFR_CHECKBOX_DEFAULT_MFG : EFI_IFR_CHECKBOX_DEFAULT)))
            return 0;
        out[0] = 1;
        return 1;
    }
    if (q[0] != EFI_IFR_ONE_OF_OP)
        return 0;
    const UINT8 flag = manufacturing ? EFI_IFR_OPTION_DEFAULT_MFG : EFI_IFR_OPTION_DEFAULT;
    const UINTN width = control->DefaultWidth < kValueBytes ? control->DefaultWidth : kValueBytes;
    UINTN found = 0;
    WalkQuestionScope(control, [&](const UINT8* p, const UINT8* end, UINTN depth) {
        if (depth != 1 || p[0] != EFI_IFR_ONE_OF_OPTION_OP || IfrLength(p) < 7 || !(p[4] & flag))
            return true;
        UINT8 value[kTypedValueBytes] = {};
        UINTN size = 0;
        ReadIfrTypedValue(p[5], p + 6, &size, value, p, end);
        if (size == 0)
            return true;
        ZeroBytes(out, kValueBytes);
        MoveBytes(out, value, size < width ? size : width);
        found = width;
        return false;
    });
    return found;
}

VOID WriteDefault(const SETUP_CONTROL* control, UINTN width, const VOID* value) {
    // A store that refuses the bytes keeps its value; the other questions still take theirs.
    (void)WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, value);
}

}  // namespace

UINTN EvaluateDefaultExpression(const SETUP_CONTROL* control, UINT16 defaultId, VOID* outValue) {
    if (!control || !outValue || !control->Opcode)
        return 0;
    ZeroBytes(outValue, kValueBytes);
    UINTN bytes = 0;
    WalkQuestionScope(control, [&](const UINT8* p, const UINT8* end, UINTN) {
        // DEFAULT { VALUE { expression } } of the store.
        if (p[0] != EFI_IFR_DEFAULT_OP || IfrLength(p) < 5 || !(p[1] & 0x80) || ReadLittleEndian16(p + 2) != defaultId)
            return true;
        const UINT8* value = p + IfrLength(p);
        if (!IfrOpcodeFits(value, end) || value[0] != EFI_IFR_VALUE_OP)
            return true;
        SETUP_CONTROL context = *control;
        context.ConditionScope = reinterpret_cast<UINT64>(value);
        EXPRESSION_VALUE result;
        UINTN consumed = 0;
        // A failed evaluation, an UNDEFINED or a result of no value type gives no default: the
        // value stays what it was rather than becoming 0.
        if (IsError(EvaluateExpression(&context, &result, &consumed)) || result.Type > kValueString)
            return false;
        MoveBytes(outValue, result.Value, ValueBytes(result.Type, kValueBytes));
        const UINTN width = GetControlValueWidth(control);
        bytes = width < kValueBytes ? width : kValueBytes;
        return false;
    });
    return bytes;
}

EFI_STATUS ResetPageToDefaults(const SETUP_CONTROL* pageControl, UINT16 defaultId, DRIVER_DEFAULT_QUERY askDriver) {
    if (!pageControl)
        return EFI_INVALID_PARAMETER;
    // A driver asked for its default may update its forms meanwhile: the page is looked up
    // again for each control, by the index the button had when pressed.
    const UINT16 pageIndex = pageControl->PageIndex;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page)
        return EFI_NOT_FOUND;
    if (page->HiiHandle == 0)
        return EFI_UNSUPPORTED;
    for (UINT32 i = 0; (page = GetSetupPage(pageIndex)) != nullptr && i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        // Passwords are never reset: their text lives in its own slot, its drive or its driver.
        if (!control || !control->Opcode || control->VariableIndex >= GetVariableCount() ||
            control->ControlType == kControlPassword)
            continue;
        if (askDriver && (control->Flags & kControlCallback) && askDriver(control, defaultId))
            continue;
        UINT8 value[kValueBytes] = {};
        if (const UINT8* recorded = RecordedDefault(control, defaultId))
            WriteDefault(control, control->DefaultWidth, recorded);
        else if (const UINTN flagged = FlaggedDefault(control, defaultId, value))
            WriteDefault(control, flagged, value);
        // A computed default is evaluated at the press, over the values being edited.
        if (control->Flags & kControlDefaultExpression)
            if (const UINTN bytes = EvaluateDefaultExpression(control, defaultId, value))
                WriteDefault(control, bytes, value);
    }
    return EFI_SUCCESS;
}
