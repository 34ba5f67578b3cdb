// What every text-mode control kind shares, the control-type table, and the kinds that show
// text or act: labels, texts, actions and reset buttons.
#include "core/text_controls.h"

#include "core/condition_state.h"
#include "core/config_string.h"
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/reset_button.h"
#include "core/question_values.h"
#include "core/text_block.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINT8 kGrayForeground = 8;

UI_PROMPT_CONTROL* AsPrompt(UI_OBJECT* object) { return reinterpret_cast<UI_PROMPT_CONTROL*>(object); }

EFI_STATUS PromptInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    return InitializePromptControl(AsPrompt(object), record);
}

EFI_STATUS PromptLinesHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    const UINTN width = FrameWidthOf(frame);
    *outHeight = PromptLineCount(reinterpret_cast<UI_CONTROL*>(object), width > 2 ? width - 2 : width);
    return EFI_SUCCESS;
}

// ---- Label ----

EFI_STATUS LabelInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    EFI_STATUS status = InitializePromptControl(AsPrompt(object), record);
    if (IsError(status))
        return status;
    // A label's help is the statement's own field.
    const auto* statement = reinterpret_cast<const EFI_IFR_SUBTITLE*>(ControlOpcode(&AsPrompt(object)->Base));
    AsPrompt(object)->HelpId = statement->Statement.Help;
    return EFI_SUCCESS;
}

EFI_STATUS PromptDraw(UI_OBJECT* object) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&control->Base, &state);
    // A grayed control comes back with status 3, which is no error: it is drawn, and the 3 goes on
    // to the caller.
    if (status == EFI_UNSUPPORTED)
        return status;
    DrawControlPrompt(control, control->Base.Width, ControlAttribute(control, state));
    return status;
}

EFI_STATUS LabelHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    if (source->Kind != kUiActionKindKey || GetPendingActionCode(source) != UiActionSelect)
        return EFI_UNSUPPORTED;
    if (object->Callback)
        object->Callback(object->CallbackContext, object, object->CallbackData);
    return EFI_SUCCESS;
}

// ---- Text ----

UI_TEXT* AsText(UI_OBJECT* object) { return reinterpret_cast<UI_TEXT*>(object); }

// Text set through TextSetTexts wins over the form's string. It is duplicated so that both ways
// return memory the caller owns and frees.
CHAR16* TextPrompt(UI_TEXT* text) {
    if (text->PromptText)
        return DuplicateWideString(text->PromptText);
    const auto* opcode = reinterpret_cast<const EFI_IFR_TEXT*>(ControlOpcode(&text->Prompt.Base));
    return GetUiString(text->Prompt.Base.Control().HiiHandle, opcode->Statement.Prompt).Release();
}

CHAR16* TextTwo(UI_TEXT* text) {
    if (text->TextTwo)
        return DuplicateWideString(text->TextTwo);
    const auto* opcode = reinterpret_cast<const EFI_IFR_TEXT*>(ControlOpcode(&text->Prompt.Base));
    // TextTwo lies past the common statement header, so it is read only from a text opcode long
    // enough to hold it.
    if (opcode[0].Header.OpCode != EFI_IFR_TEXT_OP || opcode->Header.Length() < sizeof(EFI_IFR_TEXT))
        return nullptr;
    return GetUiString(text->Prompt.Base.Control().HiiHandle, opcode->TextTwo).Release();
}

EFI_STATUS TextDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    // Freed before the base Destroy, which may free the object that holds the pointers.
    FreePoolAndClear(&AsText(object)->PromptText);
    FreePoolAndClear(&AsText(object)->TextTwo);
    return gUiControlMethods.Destroy(object, free);
}

EFI_STATUS TextInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    EFI_STATUS status = InitializePromptControl(AsPrompt(object), record);
    if (IsError(status))
        return status;
    const auto* opcode = reinterpret_cast<const EFI_IFR_TEXT*>(ControlOpcode(&AsPrompt(object)->Base));
    AsPrompt(object)->HelpId = opcode->Statement.Help;
    return EFI_SUCCESS;
}

EFI_STATUS TextDraw(UI_OBJECT* object) {
    UI_TEXT* text = AsText(object);
    UI_CONTROL& base = text->Prompt.Base;
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    // A text never has the focus and always draws grey.
    const UINT8 attribute = UINT8((base.NormalAttribute & 0xF0) | kGrayForeground);
    // The cap keeps the width of the second part from going below zero: with a width of 40 and a
    // value column of 50, the prompt gets all 40 columns and the second text 0, for which
    // DrawTextCut draws nothing.
    const UINTN valueColumn = text->Prompt.ValueColumn < base.Width ? text->Prompt.ValueColumn : base.Width;
    CHAR16* prompt = TextPrompt(text);
    DrawTextCut(base.Left, base.Top, valueColumn, prompt ? prompt : u" ", attribute, FALSE);
    FreePoolAndClear(&prompt);
    CHAR16* two = TextTwo(text);
    DrawTextCut(base.Left + valueColumn, base.Top, base.Width - valueColumn, two ? two : u"", attribute, TRUE);
    FreePoolAndClear(&two);
    UiMarkRowsDirty(base.Top, base.Top + (base.Height ? base.Height - 1 : 0));
    return status;
}

EFI_STATUS TextHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    if (source->Kind != kUiActionKindTick || !ControlRefreshInterval(control->Base.Control()))
        return EFI_UNSUPPORTED;
    const UINT32 ticks = source->Data.Ticks ? source->Data.Ticks : 1;
    // One event may carry several ticks. From 10, three events of 4 ticks give 6, then 2, then
    // expiry; the surplus is dropped and the full interval starts again. Testing before
    // subtracting keeps the UINT8 from wrapping.
    if (control->RefreshCountdown > ticks) {
        control->RefreshCountdown = UINT8(control->RefreshCountdown - ticks);
        return EFI_UNSUPPORTED;
    }
    control->RefreshCountdown = ControlRefreshInterval(control->Base.Control());
    return EFI_SUCCESS;  // the holder redraws
}

EFI_STATUS TextGetControlHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    UI_TEXT* text = AsText(object);
    const UINTN width = FrameWidthOf(frame);
    const UINTN column = text->Prompt.ValueColumn;
    UINTN promptLines = 0, twoLines = 0;
    CHAR16* prompt = TextPrompt(text);
    // Each text is wrapped in its own column and the taller one sets the height. Width 60 and
    // value column 25 give the prompt 24 columns and the second text 33. The fallback of 1 covers
    // narrow layouts, where the unsigned subtraction would wrap.
    CHAR16* wrapped = UiWrapText(prompt, column > 1 ? column - 1 : 1, &promptLines);
    FreePoolAndClear(&wrapped);
    FreePoolAndClear(&prompt);
    CHAR16* two = TextTwo(text);
    wrapped = UiWrapText(two, width > column + 2 ? width - column - 2 : 1, &twoLines);
    FreePoolAndClear(&wrapped);
    FreePoolAndClear(&two);
    const UINTN lines = promptLines > twoLines ? promptLines : twoLines;
    *outHeight = UINT16(lines ? lines : 1);
    return EFI_SUCCESS;
}

// Slot 11: either text replaced by a copy (null leaves it).
EFI_STATUS TextSetTexts(UI_OBJECT* object, UINTN promptText, UINTN textTwo) {
    UI_TEXT* text = AsText(object);
    const auto* prompt = reinterpret_cast<const CHAR16*>(promptText);
    const auto* two = reinterpret_cast<const CHAR16*>(textTwo);
    // Both copies are made before either old text is touched, so a failure changes nothing.
    CHAR16* promptCopy = prompt ? DuplicateWideString(prompt) : nullptr;
    CHAR16* twoCopy = two ? DuplicateWideString(two) : nullptr;
    if ((prompt && !promptCopy) || (two && !twoCopy)) {
        FreePoolAndClear(&promptCopy);
        FreePoolAndClear(&twoCopy);
        return EFI_OUT_OF_RESOURCES;
    }
    if (promptCopy) {
        FreePoolAndClear(&text->PromptText);
        text->PromptText = promptCopy;
    }
    if (twoCopy) {
        FreePoolAndClear(&text->TextTwo);
        text->TextTwo = twoCopy;
    }
    return EFI_SUCCESS;
}

// ---- Action ----

EFI_STATUS ActionHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    const SETUP_CONTROL& record = control->Base.Control();
    if (source->Kind == kUiActionKindTick) {
        // The tick counts as handled only when the countdown ran out and the value was reloaded;
        // until then, or if the reload fails, the answer is EFI_UNSUPPORTED.
        if (!ControlRefreshInterval(record) || IsError(CountRefresh(&control->Base, &control->RefreshCountdown, source)))
            return EFI_UNSUPPORTED;
        // A refreshed callback action whose condition compares with 11 tells its driver.
        if ((record.Flags & kControlCallback) && GetConditionCompareValue(&record, nullptr) == 11)
            return InvokeActionCallback(&record, EFI_BROWSER_ACTION_CHANGED);
        return EFI_SUCCESS;
    }
    if (!ActionActivates(&control->Base, source, FALSE))
        return EFI_UNSUPPORTED;
    // Set before the steps that can fail, so it stays set even if the configuration or the
    // callback returns an error.
    if (record.Flags & kControlResetRequired)
        gResetRequired = 1;
    EFI_STATUS status = ProcessActionQuestionConfig(&record);
    if (status == EFI_UNSUPPORTED || status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;  // an action without a configuration string
    if (record.Flags & kControlCallback) {
        // The value is saved before the callback runs. A failed configuration does not keep the
        // callback from running, and a callback error replaces the earlier status, except
        // EFI_UNSUPPORTED, which leaves it as it was.
        SaveQuestionValueForCallback(&record);
        EFI_STATUS callback = InvokeQuestionCallback(&record, record.QuestionId, 0, kCallbackChange);
        if (IsError(callback) && callback != EFI_UNSUPPORTED)
            status = callback;
    }
    return status;
}

// ---- Reset button ----

EFI_STATUS ResetButtonHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    if (!ActionActivates(&control->Base, source, TRUE))
        return EFI_UNSUPPORTED;
    // Not a RESET_BUTTON opcode, or a page without a form set: not handled.
    const EFI_STATUS status = PressResetButton(&control->Base.Control());
    // Only EFI_UNSUPPORTED leaves here; after any other failure the page is still marked to be
    // made again.
    if (status == EFI_UNSUPPORTED)
        return status;
    if (gTextApplication) {
        gTextPageValuesChanged = TRUE;  // the page's controls show what they read: it is made again
        gTextApplication->Redraw = 1;
    }
    return status;
}

}  // namespace

// ---- Shared behaviour ----

VOID GetControlColors(UINT8* outNormal, UINT8* outFocused) {
    // The scheme's pairs 2-3 (normal) and 4-5 (focused): background, then foreground.
    UINT8 normalBack = 0x70, normalFore = 0x01, focusedBack = 0x70, focusedFore = 0x0F;
    // Each colour is a byte already in its place, background in the high four bits, so a pair is
    // joined with OR and no shift: the built-in values give 0x71 and 0x7F.
    UINT8* colors[kTextUiColorCount] = {nullptr, nullptr, &normalBack, &normalFore, &focusedBack, &focusedFore};
    (void)RunGetColorsHook(colors);  // a failed hook leaves the built-in colours
    *outNormal = UINT8(normalBack | normalFore);
    *outFocused = UINT8(focusedBack | focusedFore);
}

// The base Initialize must run first, since the fields below are read back through Control().
// Callers that want another help id, such as LabelInitialize, have to set it after this returns.
EFI_STATUS InitializePromptControl(UI_PROMPT_CONTROL* control, const SETUP_CONTROL* record) {
    EFI_STATUS status = gUiControlMethods.Initialize(&control->Base.Object, record);
    if (IsError(status))
        return status;
    const SETUP_CONTROL& copy = control->Base.Control();
    const VOID* opcode = ControlOpcode(&control->Base);
    // A question carries its own help id in the opcode; other statements take the record's.
    control->HelpId = IsQuestionOpcode(opcode) ? GetQuestionHelpId(opcode) : copy.HelpStringId;
    GetControlColors(&control->Base.NormalAttribute, &control->Base.SelectedAttribute);
    control->ValueColumn = gTextAppLayout.ValueColumn;
    control->RefreshCountdown = ControlRefreshInterval(copy);
    return EFI_SUCCESS;
}

UINTN ControlDrawState(const UI_CONTROL* control) { return GetControlConditionState(&control->Control()) & 0xFF; }

UINT8 ControlAttribute(const UI_PROMPT_CONTROL* control, UINTN state) {
    const UI_CONTROL& base = control->Base;
    // Gray is tested before focus, so a focused control that has become grayed looks grayed. The
    // background bits stay: 0x71 becomes 0x78.
    if (state == kConditionGrayedOut)
        return UINT8((base.NormalAttribute & 0xF0) | kGrayForeground);
    return base.Focus ? base.SelectedAttribute : base.NormalAttribute;
}

// The caller frees the result. Null is an ordinary answer for a control without an opcode, and the
// drawing code puts a blank in its place.
CHAR16* ReadControlPrompt(const UI_CONTROL* control) {
    const VOID* opcode = ControlOpcode(control);
    if (!opcode)
        return nullptr;
    UINT16 id = IsQuestionOpcode(opcode) ? GetQuestionPromptId(opcode)
                                         : reinterpret_cast<const EFI_IFR_SUBTITLE*>(opcode)->Statement.Prompt;
    return GetUiString(control->Control().HiiHandle, id).Release();
}

VOID DrawTextCut(UINTN column, UINTN row, UINTN columns, const CHAR16* text, UINT8 attribute, BOOLEAN ellipsis) {
    if (columns == 0 || column >= TextUiColumns() || row >= TextUiRows())
        return;
    // Clipped before the text is cut, so that the dots still fall on the screen: with 80 columns,
    // a start at 70 and a width of 20 leave 10.
    if (column + columns > TextUiColumns())
        columns = TextUiColumns() - column;
    CHAR16* line = static_cast<CHAR16*>(AllocateZeroedBuffer((columns + 1) * sizeof(CHAR16)));
    if (!line)
        return;
    // Blanks first, text over them: the blanks left at the end erase what the row showed before.
    for (UINTN i = 0; i < columns; i++)
        line[i] = u' ';
    const UINTN length = text ? StringLength(text) : 0;
    UINTN keep = length;
    if (text && UiTextWidth(text) > columns) {
        // With 10 columns and one cell per character, "Configuration" keeps 7 characters and
        // becomes "Configu...". At 3 columns or fewer the dots would leave no room for text, so it
        // is simply cut.
        keep = UiCharsFitting(text, ellipsis && columns > 3 ? columns - 3 : columns);
        if (keep > length)
            keep = length;
        MoveBytes(line, text, keep * sizeof(CHAR16));
        if (ellipsis && columns > 3)
            line[keep] = line[keep + 1] = line[keep + 2] = u'.';
    } else if (text) {
        MoveBytes(line, text, keep * sizeof(CHAR16));
    }
    // A wide character may take two cells: the blanks after it are cut to the width.
    const UINT16 fits = UiCharsFitting(line, columns);
    // The length counts characters, the width counts cells: one two-cell character and 9 blanks
    // need 11 cells, so in 10 columns the line is cut to 9 characters. A count of 0 leaves it
    // uncut.
    if (fits && fits < StringLength(line))
        line[fits] = 0;
    UiDrawTextAt(column, row, line, attribute);
    FreeBuffer(line);
}

VOID DrawControlPrompt(const UI_PROMPT_CONTROL* control, UINTN columns, UINT8 attribute) {
    const UI_CONTROL& base = control->Base;
    CHAR16* prompt = ReadControlPrompt(&base);
    // Wrapping needs two rows, a prompt and a screen that offers DrawTextLines, whose pointer may
    // be null; if one is lacking, the prompt is cut to a single row.
    if (base.Height >= 2 && gTextUiScreen.DrawTextLines && prompt) {
        UiFillTextRect(base.Left, base.Top, columns, base.Height, attribute);
        gTextUiScreen.DrawTextLines(base.Left, base.Top, columns, base.Height, prompt, attribute);
    } else {
        DrawTextCut(base.Left, base.Top, columns, prompt ? prompt : u" ", attribute, FALSE);
    }
    FreePoolAndClear(&prompt);
    // The last row is inclusive; a height of 0 still marks the top row.
    UiMarkRowsDirty(base.Top, base.Top + (base.Height ? base.Height - 1 : 0));
}

EFI_STATUS BeginControlDraw(const UI_CONTROL* control, UINTN* outState) {
    *outState = ControlDrawState(control);
    if (*outState != kConditionNormal && *outState != kConditionGrayedOut)
        return EFI_UNSUPPORTED;
    // 3 lacks the high bit that marks UEFI errors, so it differs from EFI_UNSUPPORTED. Callers
    // compare with EFI_UNSUPPORTED to tell a hidden control from a grayed one.
    return *outState == kConditionGrayedOut ? EFI_STATUS(3) : EFI_SUCCESS;
}

BOOLEAN ActionActivates(const UI_CONTROL* control, UI_ACTION_SOURCE* source, BOOLEAN anywhere) {
    if (source->Kind == kUiActionKindKey)
        return GetPendingActionCode(source) == UiActionSelect;
    if (source->Kind != kUiActionKindClick || GetPendingActionCode(source) != UiActionSelect)
        return FALSE;
    if (anywhere)
        return TRUE;
    const UINT32 row = source->Data.Click.Row, column = source->Data.Click.Column;
    // The right and bottom edges are outside: left 10 and width 20 take columns 10 to 29. A height
    // of 0 counts as one row.
    return row >= control->Top && row < UINT32(control->Top) + (control->Height ? control->Height : 1) &&
           column >= control->Left && column < UINT32(control->Left) + control->Width;
}

EFI_STATUS CountRefresh(UI_CONTROL* control, UINT8* countdown, UI_ACTION_SOURCE* source) {
    const UINT8 interval = ControlRefreshInterval(control->Control());
    if (source->Kind != kUiActionKindTick || interval == 0)
        return EFI_UNSUPPORTED;
    // While a control is active the countdown stands still instead of running out, so this reload
    // cannot change a value under an open editor.
    if (gTextApplication && PageHasActiveControl(GetTextPage(gTextApplication->CurrentPage)))
        return EFI_UNSUPPORTED;
    const UINT32 ticks = source->Data.Ticks ? source->Data.Ticks : 1;
    if (*countdown > ticks) {
        *countdown = UINT8(*countdown - ticks);
        return EFI_UNSUPPORTED;
    }
    *countdown = interval;
    // The countdown is already restarted, so after a failed reload the next try comes a full
    // interval later.
    return ReloadControlValue(&control->Control());
}

UINT16 PromptLineCount(const UI_CONTROL* control, UINTN width) {
    CHAR16* prompt = ReadControlPrompt(control);
    UINTN lines = 0;
    // A width of 0 can arrive here, as FrameWidthOf returns 0 when it finds no main frame; it is
    // raised to 1.
    CHAR16* wrapped = UiWrapText(prompt, width ? width : 1, &lines);
    FreePoolAndClear(&wrapped);
    FreePoolAndClear(&prompt);
    return UINT16(lines ? lines : 1);
}

UINTN FrameWidthOf(UI_OBJECT* frame) {
    // The width is returned as the layout stores it; callers take off their own margins.
    if (frame)
        return reinterpret_cast<UI_FRAME*>(frame)->Layout.Width;
    for (UINTN i = 0; i < kFramesPerPage; i++)
        if (gFrameLayout[i].FrameType == kFrameMain)
            return gFrameLayout[i].Width;
    return 0;
}

EFI_STATUS ReportControlChange(UI_CONTROL** inOutControl, CONTROL_CALLBACK_RECORD* record) {
    UI_CONTROL* control = *inOutControl;
    const SETUP_CONTROL header = control->Control();  // the control may be gone after the callbacks
    SaveQuestionValueForCallback(&header);
    // ReportControlValue passes a shared record, so the result of an earlier report must not
    // survive here; a callback that sets none counts as success.
    record->Result = EFI_SUCCESS;
    UI_OBJECT* object = &control->Object;
    if (object->Callback)
        object->Callback(object->CallbackContext, object, record);
    EFI_STATUS status = record->Result;
    if (IsError(status) || !(header.Flags & kControlCallback))
        return status;
    EFI_STATUS callback = InvokeQuestionCallback(&header, header.QuestionId, 0, kCallbackChange);
    // The callback may have rebuilt the page: the control is looked up again.
    if (gTextApplication)
        *inOutControl = reinterpret_cast<UI_CONTROL*>(
            FindPageControlByQuestion(header.HiiHandle, header.ControlType, header.QuestionId));
    // EFI_UNSUPPORTED from the form driver is not taken as a failure: the record's result stands.
    return IsError(callback) && callback != EFI_UNSUPPORTED ? callback : status;
}

EFI_STATUS ReportControlValue(UI_CONTROL** inOutControl, VOID* value, UINT32 width) {
    UI_CONTROL* control = *inOutControl;
    // One record serves each report made here, and it holds the pointer, not the value: `value`
    // must stay valid until the callbacks are done, and a later report overwrites the fields.
    CONTROL_CALLBACK_RECORD* record = &gStoreValueRecord;
    record->Kind = kCallbackStoreValue;
    record->Size = 32;
    record->Index = control->Control().VariableIndex;
    record->Offset = GetControlStorageOffset(&control->Control());
    record->Width = width;
    record->Value = value;
    return ReportControlChange(inOutControl, record);
}

VOID IgnoreControlReport(VOID*, UI_OBJECT*, VOID*) {}

EFI_STATUS ControlSetFocus(UI_OBJECT* object, BOOLEAN focus) {
    auto* control = reinterpret_cast<UI_CONTROL*>(object);
    // Only taking the focus is checked. Giving it up works in any state, so a control that turned
    // gray or hidden can still let go.
    if (focus && ControlDrawState(control) != kConditionNormal)
        return EFI_UNSUPPORTED;
    control->Focus = focus ? 1 : 0;
    return EFI_SUCCESS;
}

EFI_STATUS ControlBaseDestroy(UI_OBJECT* object, BOOLEAN free) { return gUiControlMethods.Destroy(object, free); }

// The slots are positional: the inner braces fill CONTROL_METHODS in its order, and the entry
// after them is Slot11, null for a kind that has nothing there.
TEXT_CONTROL_METHODS gUiLabelMethods = {{
    CreateTextControlOf<sizeof(UI_LABEL), &gUiLabelMethods>, ControlBaseDestroy, LabelInitialize, PromptDraw,
    LabelHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, PromptLinesHeight}, nullptr};

// ReturnNotHandled sits in the focus slot, so a text does not take the focus; Slot11 is
// TextSetTexts.
TEXT_CONTROL_METHODS gUiTextMethods = {{
    CreateTextControlOf<sizeof(UI_TEXT), &gUiTextMethods>, TextDestroy, TextInitialize, TextDraw, TextHandleAction,
    ParentSlots<&gUiControlMethods>::SetCallback, ReturnNotHandled, ParentSlots<&gUiControlMethods>::SetPosition,
    ParentSlots<&gUiControlMethods>::SetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes,
    TextGetControlHeight}, TextSetTexts};

// Draws and measures like a label. The differences are the initialising, which keeps the help id
// InitializePromptControl picked, and the action handler.
TEXT_CONTROL_METHODS gUiActionMethods = {{
    CreateTextControlOf<sizeof(UI_ACTION), &gUiActionMethods>, ControlBaseDestroy, PromptInitialize, PromptDraw,
    ActionHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, PromptLinesHeight}, nullptr};

TEXT_CONTROL_METHODS gUiResetButtonMethods = {{
    CreateTextControlOf<sizeof(UI_RESET_BUTTON), &gUiResetButtonMethods>, ControlBaseDestroy, PromptInitialize,
    PromptDraw, ResetButtonHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, PromptLinesHeight}, nullptr};


// Rows with InstallCallback 0 have neither callback nor record. One-of and checkbox questions
// share a class. A new row has to go before the zero row, which ends the search, and a type should
// appear once, as the first match is taken.
const CONTROL_TYPE_ENTRY gControlTypeTable[] = {
    {kControlMenuBar, &gUiMenuMethods.Base, 1, SelectTabCallback, &gSelectTabRecord},
    {kControlRef, &gUiSubmenuMethods.Base, 1, GoToPageCallback, &gGoToPageRecord},
    {kControlPromptLine, &gUiLabelMethods.Base, 1, IgnoreControlReport, nullptr},
    {kControlText, &gUiTextMethods.Base, 0, nullptr, nullptr},
    {kControlString, &gUiStringMethods, 1, StoreValueCallback, &gStoreValueRecord},
    {kControlDate, &gUiDateMethods, 0, nullptr, nullptr},
    {kControlTime, &gUiTimeMethods, 0, nullptr, nullptr},
    {kControlOneOf, &gUiPopupSelMethods, 1, StoreValueCallback, &gStoreValueRecord},
    {kControlCheckbox, &gUiPopupSelMethods, 1, StoreValueCallback, &gStoreValueRecord},
    {kControlSubtitle, &gUiSubtitleMethods.Base, 0, nullptr, nullptr},
    {kControlNumeric, &gUiNumericMethods, 1, StoreValueCallback, &gStoreValueRecord},
    {kControlOrderedList, &gUiOrderedListMethods, 1, StoreValueCallback, &gStoreValueRecord},
    {kControlPassword, &gUiPasswordMethods, 1, StorePasswordCallback, &gStorePasswordRecord},
    {kControlAction, &gUiActionMethods.Base, 1, IgnoreControlReport, nullptr},
    {kControlResetButton, &gUiResetButtonMethods.Base, 1, IgnoreControlReport, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};

// The result points into the table and is not to be freed. Type 0 finds nothing, because the loop
// stops at the zero row before comparing it.
const CONTROL_TYPE_ENTRY* FindControlTypeEntry(UINT16 controlType) {
    for (const CONTROL_TYPE_ENTRY* entry = gControlTypeTable; entry->ControlType; entry++)
        if (entry->ControlType == controlType)
            return entry;
    return nullptr;
}
