#include "core/text_frame_callbacks.h"

#include "core/password_encode.h"
#include "core/password_question.h"
#include "core/password_record.h"
#include "core/question_values.h"
#include "core/text_block.h"
#include "core/text_page_history.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"

CONTROL_CALLBACK_RECORD gGoToPageRecord = {kCallbackGoToPage, 12, 0, 0, 0, 0, nullptr, EFI_SUCCESS};
CONTROL_CALLBACK_RECORD gSelectTabRecord = {kCallbackSelectTab, 12, 0, 0, 0, 0, nullptr, EFI_SUCCESS};
CONTROL_CALLBACK_RECORD gStoreValueRecord = {kCallbackStoreValue, 32, 0, 0, 0, 0, nullptr, EFI_SUCCESS};
CONTROL_CALLBACK_RECORD gStorePasswordRecord = {kCallbackStorePassword, 40, 0, 0, 0, 0, nullptr, EFI_SUCCESS};

namespace {

CONTROL_CALLBACK_RECORD* RecordOf(VOID* data, UINT32 kind) {
    auto* record = static_cast<CONTROL_CALLBACK_RECORD*>(data);
    return record && record->Kind == kind ? record : nullptr;
}

const SETUP_CONTROL* ControlRecordOf(UI_OBJECT* object) {
    return object ? &reinterpret_cast<UI_CONTROL*>(object)->Control() : nullptr;
}

VOID MarkResetNeeded(const SETUP_CONTROL* control) {
    if (control && (control->Flags & kControlResetRequired))
        gResetRequired = 1;
}

// The frame's side of the password control's report (`ReportPassword`): the system's slots
// and another driver's own store reach it. The control hands a disk's password to the drive
// and a callback question's to its driver before any report, so those two branches only keep
// another caller of the callback from writing text where it does not belong.
EFI_STATUS StorePassword(const SETUP_CONTROL* control, const CONTROL_CALLBACK_RECORD* record) {
    const auto* text = static_cast<const CHAR16*>(record->Value);
    if (!text || record->Index >= GetVariableCount())
        return EFI_INVALID_PARAMETER;
    if (record->Index == kVariableIndexPassword) {
        UINTN slot = 0;
        EFI_STATUS status = PasswordSlotOfOffset(record->Offset, &slot);
        return IsError(status) ? status : SetStoredPassword(slot, text);
    }
    if (record->Index == kVariableIndexHddSecurity || (control && CheckSpecialQuestionFlag(control))) {
        // A disk password goes to the drive from the password dialog (the disk-security
        // routines), never as text into the page's record.
        return EFI_UNSUPPORTED;
    }
    if (control && (control->Flags & kControlCallback))
        return EFI_SUCCESS;  // the question's own callback takes the text
    // Another driver's question without a callback: its own store, as its form says.
    return WriteOwnPasswordStore(record->Index, record->Offset, record->Width, text);
}

// Makes a page current; EFI_NOT_FOUND when it has no page object (the current page stays).
EFI_STATUS SwitchToPage(UINT32 pageIndex, UINT32 redrawLevel) {
    if (!GetTextPage(pageIndex))
        return EFI_NOT_FOUND;
    gTextApplication->CurrentPage = pageIndex;
    gTextApplication->Redraw = 1;
    gTextApplication->RedrawLevel = redrawLevel;
    return EFI_SUCCESS;
}

}  // namespace

VOID FocusQuestion(UI_FRAME* frame, UINT16 questionId) {
    if (!frame || !frame->Controls)
        return;
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
        UI_OBJECT* object = frame->Controls[i];
        if (!object || ControlRecordOf(object)->QuestionId != questionId)
            continue;
        if (frame->CurrentControl >= 0 && UINT32(frame->CurrentControl) < frame->ControlCount &&
            frame->Controls[frame->CurrentControl] && frame->CurrentControl != INT32(i))
            (void)frame->Controls[frame->CurrentControl]->Methods->SetFocus(frame->Controls[frame->CurrentControl],
                                                                             FALSE);  // losing it cannot be refused
        if (!IsError(object->Methods->SetFocus(object, TRUE)))
            frame->CurrentControl = INT32(i);
        return;
    }
}

VOID StoreValueCallback(VOID*, UI_OBJECT* object, VOID* data) {
    CONTROL_CALLBACK_RECORD* record = RecordOf(data, kCallbackStoreValue);
    if (!record)
        return;
    if (record->Index >= GetVariableCount() || !record->Value) {
        record->Result = EFI_INVALID_PARAMETER;
        return;
    }
    record->Result = WriteCachedValue(record->Index, record->Offset, record->Width, record->Value);
    if (!IsError(record->Result) && record->Index == kVariableIndexLanguage)
        record->Result = StoreCachedValue(record->Index, record->Offset, record->Width, record->Value);
    if (!IsError(record->Result))
        MarkResetNeeded(ControlRecordOf(object));
}

VOID StorePasswordCallback(VOID*, UI_OBJECT* object, VOID* data) {
    CONTROL_CALLBACK_RECORD* record = RecordOf(data, kCallbackStorePassword);
    if (!record)
        return;
    const SETUP_CONTROL* control = ControlRecordOf(object);
    record->Result = StorePassword(control, record);
    if (IsError(record->Result))
        LogError(record->Result, u"password of variable %u not stored", record->Index);
    else
        MarkResetNeeded(control);
}

VOID GoToPageCallback(VOID*, UI_OBJECT*, VOID* data) {
    CONTROL_CALLBACK_RECORD* record = RecordOf(data, kCallbackGoToPage);
    if (!record)
        return;
    record->Result = SwitchToPage(record->Index, 2);
    if (!IsError(record->Result) && record->Offset)
        FocusQuestion(GetMainFrame(GetTextPage(record->Index)), UINT16(record->Offset));
}

VOID SelectTabCallback(VOID*, UI_OBJECT*, VOID* data) {
    CONTROL_CALLBACK_RECORD* record = RecordOf(data, kCallbackSelectTab);
    if (!record)
        return;
    record->Result = SwitchToPage(record->Index, 1);
    if (IsError(record->Result))
        return;
    // The new tab's help starts at its first line.
    UI_PAGE* page = GetTextPage(record->Index);
    for (UINT32 i = 0; page->Frames && i < page->FrameCount; i++) {
        UI_FRAME* frame = page->Frames[i];
        if (!frame || frame->Layout.FrameType != kFrameHelp || !frame->Controls)
            continue;
        for (UINT32 c = 0; c < frame->ControlCount; c++) {
            if (frame->Controls[c])
                reinterpret_cast<UI_SUBTITLE*>(frame->Controls[c])->FirstLine = 0;
        }
    }
}
