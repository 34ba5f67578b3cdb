// The password control: its row shows the prompt only; Enter runs the dialog (the current
// password when one is set, the new one, its confirmation).
//
// No password is ever kept or shown in the clear. The system's own passwords (the password
// record's slots) are checked and stored in their one-way form only; a disk password goes to
// the disk-security routines; another driver's question is checked against its own store
// and stored there, or handed to its driver, which proves and keeps it. Wrong current
// passwords are limited as the POST prompt limits them, and every buffer that held a typed
// text is wiped.
#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/password_question.h"
#include "core/text_controls.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "uefi/hii_ifr.h"

namespace {

UI_PASSWORD* AsPassword(UI_OBJECT* object) { return reinterpret_cast<UI_PASSWORD*>(object); }

const EFI_IFR_PASSWORD* PasswordOpcode(const UI_PASSWORD* control) {
    return reinterpret_cast<const EFI_IFR_PASSWORD*>(ControlOpcode(&control->Prompt.Base));
}

UINTN MaxLength(const UI_PASSWORD* control) {
    const EFI_IFR_PASSWORD* opcode = PasswordOpcode(control);
    return opcode->Header.OpCode == EFI_IFR_PASSWORD_OP ? opcode->MaxSize : 0;
}

bool IsDiskPassword(const SETUP_CONTROL& record) { return record.VariableIndex == kVariableIndexHddSecurity; }

// Equal texts, looked at whole whatever the first difference.
bool SameText(const CHAR16* a, const CHAR16* b, UINTN characters) {
    UINT16 difference = 0;
    for (UINTN i = 0; i < characters; i++)
        difference |= UINT16(a[i] ^ b[i]);
    return difference == 0;
}

// Asks one text, titled with one of the system's strings.
EFI_STATUS AskPassword(const UI_PASSWORD* control, UINT16 titleId, CHAR16** outText) {
    EFI_IFR_PASSWORD opcode = *PasswordOpcode(control);
    opcode.Question.Header.Prompt = titleId;
    return RunEditPopupModal(&control->Prompt.Base.Control(), &opcode, u"", TRUE, outText);
}

VOID ShowInvalidPassword() {
    (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageInvalidPassword], kButtonsOk);  // the answer is only Ok
}

// Stores the new text (empty clears the password) through the control's callback.
EFI_STATUS ReportPassword(UI_PASSWORD** inOutControl, CHAR16* text) {
    UI_PASSWORD* control = *inOutControl;
    const SETUP_CONTROL& record = control->Prompt.Base.Control();
    CONTROL_CALLBACK_RECORD* report = &gStorePasswordRecord;
    report->Kind = kCallbackStorePassword;
    report->Size = 40;
    report->Index = record.VariableIndex;
    report->Offset = GetControlStorageOffset(&record);
    report->Width = UINT32(MaxLength(control) * 2);
    report->Value = text;
    UI_CONTROL* base = &control->Prompt.Base;
    EFI_STATUS status = ReportControlChange(&base, report);
    report->Value = nullptr;
    *inOutControl = reinterpret_cast<UI_PASSWORD*>(base);
    return status;
}

// A callback question's driver is handed the typed text itself (the cache never holds it);
// the driver may rebuild the page meanwhile, so the control is looked up again.
EFI_STATUS StoreThroughCallback(UI_PASSWORD** inOutControl, const CHAR16* text) {
    const SETUP_CONTROL header = (*inOutControl)->Prompt.Base.Control();
    const EFI_STATUS status = StorePasswordQuestion(&header, text);
    if (IsError(status))
        LogError(status, u"password of question %u not taken by its driver", header.QuestionId);
    else if (header.Flags & kControlResetRequired)
        gResetRequired = 1;
    if (gTextApplication)
        *inOutControl = reinterpret_cast<UI_PASSWORD*>(
            FindPageControlByQuestion(header.HiiHandle, header.ControlType, header.QuestionId));
    return status;
}

// A disk's current password, kept only until the drive has proved it; wiped on every way out.
struct HELD_PASSWORD {
    CHAR16* Text = nullptr;
    ~HELD_PASSWORD() { WipeAndFreeString(&Text); }
};

EFI_STATUS RunPasswordDialog(UI_PASSWORD* control) {
    const SETUP_CONTROL& record = control->Prompt.Base.Control();
    // A disk's password belongs to the disk-security routines: they say whether one is set,
    // and the drive itself checks the current one when the new one is stored.
    const bool disk = IsDiskPassword(record);
    if (disk && (!gCoreUpcalls.DiskPasswordIsSet || !gCoreUpcalls.SetDiskPassword)) {
        LogError(EFI_UNSUPPORTED, u"disk password question %u without the disk-security routines", record.QuestionId);
        return EFI_UNSUPPORTED;
    }
    if (control->FailedAttempts >= kPasswordAttemptLimit) {
        ShowInvalidPassword();
        return EFI_ACCESS_DENIED;
    }
    const UINTN maximum = MaxLength(control);
    const auto* opcode = PasswordOpcode(control);
    const UINTN minimum = opcode->Header.OpCode == EFI_IFR_PASSWORD_OP ? opcode->MinSize : 0;
    // A callback question's driver answers whether one is set and proves the current one.
    const bool isSet = disk ? gCoreUpcalls.DiskPasswordIsSet(&record) : PasswordQuestionIsSet(&record);
    HELD_PASSWORD current;
    EFI_STATUS status = EFI_SUCCESS;
    if (isSet && disk) {
        status = AskPassword(control, STR_ENTER_CURRENT_PASSWORD, &current.Text);
        if (IsError(status))
            return status == EFI_ABORTED ? EFI_SUCCESS : status;
    } else if (isSet) {
        CHAR16* typed = nullptr;
        status = AskPassword(control, STR_ENTER_CURRENT_PASSWORD, &typed);
        if (IsError(status))
            return status == EFI_ABORTED ? EFI_SUCCESS : status;
        BOOLEAN matched = FALSE;
        status = MatchPasswordQuestion(&record, typed, &matched);
        WipeAndFreeString(&typed);
        if (IsError(status) || !matched) {
            control->FailedAttempts++;
            ShowInvalidPassword();
            return IsError(status) ? status : EFI_ACCESS_DENIED;
        }
        control->FailedAttempts = 0;
    }
    CHAR16* created = nullptr;
    for (;;) {
        status = AskPassword(control, STR_CREATE_NEW_PASSWORD, &created);
        if (IsError(status))
            return status == EFI_ABORTED ? EFI_SUCCESS : status;
        const UINTN length = StringLength(created);
        if (length == 0 && isSet) {
            // Clearing asks first: the first button clears, the second asks again.
            const UINT8 answer = ShowTextMessagePopup(&gBuiltInMessages[kMessageClearOldPassword], kButtonsOkCancel);
            if (answer == 0)
                break;
            WipeAndFreeString(&created);
            if (answer == kMessageBoxNoResult)
                return EFI_ABORTED;
            continue;
        }
        if (length == 0 && !isSet) {
            WipeAndFreeString(&created);
            return EFI_SUCCESS;  // nothing set, nothing to clear
        }
        if (length < minimum || length > maximum) {
            WipeAndFreeString(&created);
            (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageInvalidInputRange], kButtonsOk);  // the answer is only Ok
            return EFI_ABORTED;
        }
        CHAR16* confirmed = nullptr;
        status = AskPassword(control, STR_CONFIRM_NEW_PASSWORD, &confirmed);
        if (IsError(status)) {
            WipeAndFreeString(&created);
            return status == EFI_ABORTED ? EFI_SUCCESS : status;
        }
        const bool same = StringLength(confirmed) == length && SameText(created, confirmed, length);
        WipeAndFreeString(&confirmed);
        if (!same) {
            WipeAndFreeString(&created);
            ShowInvalidPassword();
            return EFI_ABORTED;
        }
        break;
    }
    if (disk) {
        status = gCoreUpcalls.SetDiskPassword(&record, created, current.Text);  // a refusal shows its own message
        if (status == EFI_ACCESS_DENIED)
            control->FailedAttempts++;
        else if (!IsError(status))
            control->FailedAttempts = 0;
    } else if (GetPasswordKeeper(&record) == kPasswordKeptByCallback) {
        status = StoreThroughCallback(&control, created);
    } else {
        status = ReportPassword(&control, created);
    }
    WipeAndFreeString(&created);
    return status;
}

EFI_STATUS PasswordHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PASSWORD* control = AsPassword(object);
    if (!control->Prompt.Base.Focus || (control->Prompt.Base.Control().Flags & kControlReadOnly) ||
        !ActionActivates(&control->Prompt.Base, source, FALSE))
        return EFI_UNSUPPORTED;
    control->Prompt.Base.State = kControlActive;
    EFI_STATUS status = RunPasswordDialog(control);
    // The dialog's popups may have rebuilt the page; the control is looked up again.
    const SETUP_CONTROL header = control->Prompt.Base.Control();
    UI_OBJECT* again = FindPageControlByQuestion(header.HiiHandle, header.ControlType, header.QuestionId);
    if (again == object || !gTextApplication)
        control->Prompt.Base.State = 0;
    if (gTextApplication)
        gTextApplication->Redraw = 1;
    return status;
}

EFI_STATUS PasswordDraw(UI_OBJECT* object) {
    UI_PASSWORD* control = AsPassword(object);
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&control->Prompt.Base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    DrawControlPrompt(&control->Prompt, control->Prompt.Base.Width, ControlAttribute(&control->Prompt, state));
    return status;
}

EFI_STATUS PasswordInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    return InitializePromptControl(&AsPassword(object)->Prompt, record);
}

EFI_STATUS PasswordGetControlHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    const UINTN width = FrameWidthOf(frame);
    *outHeight = PromptLineCount(&AsPassword(object)->Prompt.Base, width > 2 ? width - 2 : 1);
    return EFI_SUCCESS;
}

}  // namespace

CONTROL_METHODS gUiPasswordMethods = {
    CreateControlOf<sizeof(UI_PASSWORD), &gUiPasswordMethods>, ControlBaseDestroy, PasswordInitialize, PasswordDraw,
    PasswordHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, PasswordGetControlHeight,
};
