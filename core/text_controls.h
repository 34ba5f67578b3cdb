// The control kinds of the text-mode setup: one object per SETUP_CONTROL of a page, of the
// class that the control-type table names for its control type, and the behaviour they all
// share (colours, condition states, the prompt, the refresh countdown, reporting a change to
// the holding frame and to the form driver).
//
// A control is in its active state (UI_CONTROL::State 1) while it owns the keys: a list or
// an editor of its own is open. The driving loop then offers every action to the page first.
#pragma once

#include "core/password_question.h"  // kPasswordAttemptLimit
#include "core/text_page_history.h"
#include "core/text_frame_callbacks.h"
#include "core/text_popup_list.h"
#include "core/text_popups.h"
#include "uefi/base.h"

// ---- The control-type table ----

struct CONTROL_TYPE_ENTRY {
    UINT64 ControlType;  // 0 ends the table
    CONTROL_METHODS* Methods;
    UINT64 InstallCallback;  // 1: the frame passes FrameCallback to the new control
    UI_CALLBACK FrameCallback;
    CONTROL_CALLBACK_RECORD* Record;  // the kind's shared record, or null
};
static_assert(sizeof(CONTROL_TYPE_ENTRY) == 40);

extern const CONTROL_TYPE_ENTRY gControlTypeTable[];
// The entry of a control type; null when the type has no class.
const CONTROL_TYPE_ENTRY* FindControlTypeEntry(UINT16 controlType);

// The control type of the page's menu bar (no IFR statement has it).
constexpr UINT16 kControlMenuBar = 14;
// The active state of a control.
constexpr UINT8 kControlActive = 1;

// ---- The fields every prompt-showing kind has ----

struct UI_PROMPT_CONTROL {
    UI_CONTROL Base;  // NormalAttribute: the normal colours; SelectedAttribute: the focused ones
    UINT16 HelpId;
    UINT16 ValueColumn;  // from the control's left edge: where a value starts
    UINT8 RefreshCountdown;
    UINT8 Style;  // the submenu's mark style
    UINT16 Reserved;
    UINT64 Reserved16;
};
static_assert(sizeof(UI_PROMPT_CONTROL) == 128);

typedef UI_PROMPT_CONTROL UI_LABEL;
typedef UI_PROMPT_CONTROL UI_SUBMENU;
typedef UI_PROMPT_CONTROL UI_RESET_BUTTON;

struct UI_TEXT {
    UI_PROMPT_CONTROL Prompt;
    CHAR16* PromptText;  // owned copies SetTexts put in place of the strings; null: the form's
    CHAR16* TextTwo;
};

struct UI_MENU {
    UI_PROMPT_CONTROL Prompt;
    UINT16 TabRowWidth;  // columns the tabs may take
    UINT16 FirstTab;     // the first tab shown when the bar is scrolled
    UINT32 PageIndex;    // the page whose bar this is
};

struct UI_ACTION {
    UI_PROMPT_CONTROL Prompt;
    UINT64 Reserved;
};

struct TEXT_CONTROL_METHODS {
    CONTROL_METHODS Base;
    EFI_STATUS (*Slot11)(UI_OBJECT* object, UINTN argument1, UINTN argument2);  // SetTexts, SetTabWidth
};

extern TEXT_CONTROL_METHODS gUiLabelMethods;
extern TEXT_CONTROL_METHODS gUiTextMethods;
extern TEXT_CONTROL_METHODS gUiSubmenuMethods;
extern TEXT_CONTROL_METHODS gUiMenuMethods;
extern TEXT_CONTROL_METHODS gUiActionMethods;
extern TEXT_CONTROL_METHODS gUiResetButtonMethods;

// ---- The value kinds ----

struct UI_OPTION_ENTRY {
    UINT16 StringId;
    UINT64 Value;
};
static_assert(sizeof(UI_OPTION_ENTRY) == 16);

struct UI_POPUP_SEL {
    UI_PROMPT_CONTROL Prompt;
    UI_POPUP_LIST* List;  // the open list, or null
    UINT8 ListReported;
    UINT8 HasCallback;
    UINT16 QuestionId;
    UINT16 Current;  // option index
    UINT16 OptionCount;
    UINT64 StringHandle;  // the options' package list
    UI_OPTION_ENTRY* Options;  // owned
    UINT16 Chosen;  // what the open list reported
    UINT8 ListCancelled;
};

struct UI_ORDERED_LIST {
    UI_POPUP_SEL Select;
    UINT16 Remembered;  // the entry selected when the list was last open
    UINT8 Pressed;      // a press on the selected row, for a drag
    UINT32 PressRow;
};

struct UI_EDIT {
    UI_PROMPT_CONTROL Prompt;
    CHAR16* Text;       // FieldLength + 1 characters
    CHAR16* SavedText;  // for cancel
    UINT16 FieldLength;
    UINT16 VisibleWidth;
    CHAR16 Mask;
    UINT8 Editing;
};

enum : UINT8 {
    kNumericHex = 16,
    kNumericUnsigned = 10,
    kNumericSigned = 32,  // signed decimal
};

struct UI_NUMERIC {
    UI_EDIT Edit;
    UINT8 StorageWidth;  // 1, 2, 4 or 8
    UINT8 DisplayBase;
    UINT8 RefreshCountdown;
    UINT64 Minimum;
    UINT64 Maximum;
    UINT64 Value;
    UINT64 Step;
};

struct UI_STRING {
    UI_PROMPT_CONTROL Prompt;
    CHAR16* Text;  // owned: the question's stored text
    UINT16 MaxLength;
    UINT16 MinLength;
};

struct UI_PASSWORD {
    UI_PROMPT_CONTROL Prompt;
    UINT32 FailedAttempts;  // wrong current passwords typed in this session
};

struct UI_DATE_TIME {
    UI_PROMPT_CONTROL Prompt;
    UINT8 Field;    // 0 to 2
    UINT8 Editing;
    UINT8 Reserved[6];
    EFI_TIME Copy;  // the value as last read
};
typedef UI_DATE_TIME UI_DATE;
typedef UI_DATE_TIME UI_TIME;

extern CONTROL_METHODS gUiPopupSelMethods;
extern CONTROL_METHODS gUiOrderedListMethods;
extern CONTROL_METHODS gUiEditMethods;
extern CONTROL_METHODS gUiNumericMethods;
extern CONTROL_METHODS gUiStringMethods;
extern CONTROL_METHODS gUiPasswordMethods;
extern CONTROL_METHODS gUiDateMethods;
extern CONTROL_METHODS gUiTimeMethods;

// ---- The shared behaviour ----

// The normal and focused colours of a control kind, from the colour hook.
VOID GetControlColors(UINT8* outNormal, UINT8* outFocused);
// UI_CONTROL's Initialize, then help id, colours, value column and refresh countdown.
EFI_STATUS InitializePromptControl(UI_PROMPT_CONTROL* control, const SETUP_CONTROL* record);
// The control's condition state: 0 draw normally, 3 grayed out, anything else hidden.
UINTN ControlDrawState(const UI_CONTROL* control);
// The attribute a control draws with now: focused, grayed (foreground 8) or normal.
UINT8 ControlAttribute(const UI_PROMPT_CONTROL* control, UINTN state);
// The prompt string of a control (the statement's own prompt field for labels).
CHAR16* ReadControlPrompt(const UI_CONTROL* control);
// Draws `text` (borrowed) at (column, row) cut to `columns`, with "..." when it is cut and
// `ellipsis` is set; blanks the rest of the columns.
VOID DrawTextCut(UINTN column, UINTN row, UINTN columns, const CHAR16* text, UINT8 attribute, BOOLEAN ellipsis);
// Draws the prompt at the control's left: one row cut at `columns`, or wrapped over the
// control's rows when it is two or more rows high.
VOID DrawControlPrompt(const UI_PROMPT_CONTROL* control, UINTN columns, UINT8 attribute);
// The Draw prologue: EFI_UNSUPPORTED for a hidden control, 3 for a grayed one, else 0.
EFI_STATUS BeginControlDraw(const UI_CONTROL* control, UINTN* outState);
// Whether the pending action activates the control: Enter, or a click mapped to Enter
// inside its rectangle (anywhere when `anywhere`).
BOOLEAN ActionActivates(const UI_CONTROL* control, UI_ACTION_SOURCE* source, BOOLEAN anywhere);
// The refresh countdown on a tick: reloads the question's value when it runs out (not while
// the page has an active control). EFI_SUCCESS when it reloaded.
EFI_STATUS CountRefresh(UI_CONTROL* control, UINT8* countdown, UI_ACTION_SOURCE* source);
// Lines of the prompt wrapped at `width`, at least 1.
UINT16 PromptLineCount(const UI_CONTROL* control, UINTN width);
// The frame's width less the margins, or the main frame's when there is no frame.
UINTN FrameWidthOf(UI_OBJECT* frame);

// Reports a change: keeps the old value for the form driver, calls the control's callback
// with `record`, then the form driver's callback for a callback question. The control may be
// rebuilt by that callback: *inOutControl is the control looked up again (null when it is
// gone). The record's result, or the question callback's failure.
EFI_STATUS ReportControlChange(UI_CONTROL** inOutControl, CONTROL_CALLBACK_RECORD* record);
// Fills a kind-2 record for the control's question storage and reports it.
EFI_STATUS ReportControlValue(UI_CONTROL** inOutControl, VOID* value, UINT32 width);

// The focus of the control kinds: refused unless the control shows normally.
EFI_STATUS ControlSetFocus(UI_OBJECT* object, BOOLEAN focus);
// UI_CONTROL's Destroy, reached at run time (the tables are built before any other).
EFI_STATUS ControlBaseDestroy(UI_OBJECT* object, BOOLEAN free);
// Create of a control kind: `Size` zeroed bytes when the caller's pointer is null, then
// UI_CONTROL's Create and the class's table.
template <UINTN Size, CONTROL_METHODS* Table>
EFI_STATUS CreateControlOf(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, Size);
    if (IsError(status))
        return status;
    status = gUiControlMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = Table;
    return EFI_SUCCESS;
}

// Runs an edit popup over the question of `record` (with `opcodeOverride` in place of its
// opcode, whose prompt is one of the system's strings, when given) through gActionSource,
// starting from `initial`. EFI_SUCCESS with the typed text in *outText (the caller wipes and
// frees it); EFI_ABORTED on Esc.
EFI_STATUS RunEditPopupModal(const SETUP_CONTROL* record, const VOID* opcodeOverride, const CHAR16* initial,
                             BOOLEAN masked, CHAR16** outText);

// The date and time editors' own operations, which the run-time overrides build on.
EFI_STATUS EditDateTimeFields(UI_OBJECT* object, UI_ACTION_SOURCE* source, BOOLEAN clickOnRow);
EFI_STATUS CountDateTimeRefresh(UI_OBJECT* object, UI_ACTION_SOURCE* source);
EFI_STATUS DrawDateTime(UI_OBJECT* object);
// The numeric control's own key handling and drawing.
EFI_STATUS NumericControlOwnAction(UI_OBJECT* object, UI_ACTION_SOURCE* source);
EFI_STATUS NumericControlOwnDraw(UI_OBJECT* object);

// The same for the classes with a twelfth slot.
template <UINTN Size, TEXT_CONTROL_METHODS* Table>
EFI_STATUS CreateTextControlOf(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, Size);
    if (IsError(status))
        return status;
    status = gUiControlMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &Table->Base;
    return EFI_SUCCESS;
}

// The callback that the table gives labels, actions and reset buttons: nothing to store.
VOID IgnoreControlReport(VOID* context, UI_OBJECT* object, VOID* data);

// The object of the control's opcode.
inline const UINT8* ControlOpcode(const UI_CONTROL* control) {
    return reinterpret_cast<const UINT8*>(control->Control().Opcode);
}
