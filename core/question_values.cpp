#include "core/question_values.h"

#include "core/ifr_question.h"
#include "uefi/hii_ifr.h"

UINTN GetControlValueWidth(const SETUP_CONTROL* control) {
    if (!control)
        return 0;
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    switch (control->ControlType) {
    case kControlText: return 2;
    case kControlDate: return 4;
    case kControlTime: return 3;
    case kControlOneOf:
    case kControlCheckbox:
    case kControlNumeric:
    case kControlPassword:
    case kControlString: return GetQuestionStorageWidth(opcode);
    case kControlOrderedList: return opcode && IfrLength(opcode) > 13 ? opcode[13] : 0;
    default: return 0;
    }
}
