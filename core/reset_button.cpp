#include "core/reset_button.h"

#include "core/form_callbacks.h"
#include "core/question_defaults.h"
#include "platform/lib/little_endian.h"
#include "uefi/hii_ifr.h"

namespace {

BOOLEAN AskDriverForDefault(const SETUP_CONTROL* control, UINT16 defaultId) {
    // The system's own questions have no driver to ask, a REF or an action has no value to
    // default, and other stores have no browser action of their own here.
    if (control->HiiHandle == UINT64(-1) || control->HiiHandle == 0 || control->ControlType == kControlRef ||
        control->ControlType == kControlAction)
        return FALSE;
    UINTN request = kCallbackDefaultStandard;
    if (IsManufacturingStore(defaultId))
        request = kCallbackDefaultManufacturing;
    else if (defaultId != kDefaultStoreStandard)
        return FALSE;
    SaveQuestionValueForCallback(nullptr);
    // A driver that leaves the default to the browser answers Unsupported; any other answer is
    // its own (a value it gave is in the cache, a failure keeps the value), as loading the
    // defaults of every page takes it.
    return InvokeQuestionCallback(control, control->QuestionId, 0, request) != EFI_UNSUPPORTED;
}

}  // namespace

EFI_STATUS PressResetButton(const SETUP_CONTROL* button) {
    if (!button || !button->Opcode)
        return EFI_INVALID_PARAMETER;
    const auto* opcode = reinterpret_cast<const EFI_IFR_RESET_BUTTON*>(button->Opcode);
    if (opcode->Header.OpCode != EFI_IFR_RESET_BUTTON_OP || opcode->Header.Length() < sizeof(EFI_IFR_RESET_BUTTON))
        return EFI_UNSUPPORTED;
    return ResetPageToDefaults(button, ReadLittleEndian16(reinterpret_cast<const UINT8*>(&opcode->DefaultId)),
                               AskDriverForDefault);
}
