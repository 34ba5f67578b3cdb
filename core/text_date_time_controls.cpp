// The date and time controls: three fields (month, day, year; hour, minute, second) edited in
// place. Tab and Enter move between the fields, '+' and '-' step the current one, and digits
// roll into an edit buffer that leaving the field or Enter stores. The value goes through the
// question's date accessor (a variable, the real-time clock or the wake-up time).
#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "core/text_controls.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/weekday.h"
#include "strings/string_ids.h"
#include "uefi/hii_ifr.h"

namespace {

// The edit buffers every object of a class shares: four year digits, two of the others.
CHAR16 gDateEditBuffer[5];
// Two digits and the terminator. One buffer can serve all the time controls because
// DateTimeSetFocus commits what was typed when the focus changes, which ends that control's edit.
CHAR16 gTimeEditBuffer[3];

UI_DATE_TIME* AsDateTime(UI_OBJECT* object) { return reinterpret_cast<UI_DATE_TIME*>(object); }
// The first opcode byte tells the two classes apart, so one set of functions serves both and
// branches on this.
bool IsDate(const UI_DATE_TIME* control) { return ControlOpcode(&control->Prompt.Base)[0] == EFI_IFR_DATE_OP; }
CHAR16* EditBuffer(const UI_DATE_TIME* control) { return IsDate(control) ? gDateEditBuffer : gTimeEditBuffer; }

// 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
bool IsLeapYear(UINTN year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

UINTN DaysInMonth(UINTN year, UINTN month) {
    static constexpr UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1 to 12 has no days, so ValidDate can accept no day in it, and the table
    // index stays within its twelve entries.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDate(const EFI_TIME& time) {
    return time.Month >= 1 && time.Month <= 12 && time.Day >= 1 && time.Day <= DaysInMonth(time.Year, time.Month);
}

// The value the question holds; the copy as last read when it cannot be read.
EFI_TIME ReadValue(UI_DATE_TIME* control) {
    // The accessor fills a local that starts as the last copy, and Copy changes on success alone,
    // so a failed read cannot leave half a value in the control.
    EFI_TIME time = control->Copy;
    if (!IsError(GetDateTimeValue(&control->Prompt.Base.Control(), &time)))
        control->Copy = time;
    return control->Copy;
}

// An impossible date is refused before the accessor sees it. Copy follows once the store has
// succeeded, so it keeps matching the question after a failure.
EFI_STATUS StoreValue(UI_DATE_TIME* control, const EFI_TIME& time) {
    if (IsDate(control) && !ValidDate(time))
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = SetDateTimeValue(&control->Prompt.Base.Control(), &time);
    if (!IsError(status))
        control->Copy = time;
    return status;
}

// Fields are numbered from the left as drawn: 0 month, 1 day, 2 year, or 0 hour, 1 minute, 2
// second. SetField, FieldRange and DrawDateTime rely on the same numbering.
UINTN FieldValue(const UI_DATE_TIME* control, const EFI_TIME& time, UINTN field) {
    if (IsDate(control))
        return field == 0 ? time.Month : field == 1 ? time.Day : time.Year;
    return field == 0 ? time.Hour : field == 1 ? time.Minute : time.Second;
}

// The casts narrow without a check, so the value must already lie within FieldRange; StepField and
// Commit both see to that first.
VOID SetField(const UI_DATE_TIME* control, EFI_TIME* time, UINTN field, UINTN value) {
    if (IsDate(control)) {
        if (field == 0)
            time->Month = UINT8(value);
        else if (field == 1)
            time->Day = UINT8(value);
        else
            time->Year = UINT16(value);
    } else if (field == 0) {
        time->Hour = UINT8(value);
    } else if (field == 1) {
        time->Minute = UINT8(value);
    } else {
        time->Second = UINT8(value);
    }
}

// The field's own range: values past it wrap to its other end.
VOID FieldRange(const UI_DATE_TIME* control, UINTN field, UINTN* outLow, UINTN* outHigh) {
    // The ends do not depend on the other fields: the day runs to 31 even in April, and ValidDate
    // refuses the 31st there when the date is stored.
    if (IsDate(control)) {
        *outLow = field == 2 ? 0 : 1;
        *outHigh = field == 0 ? 12 : field == 1 ? 31 : 9999;
    } else {
        *outLow = 0;
        *outHigh = field == 0 ? 23 : 59;
    }
}

// Keeps the old value for the form driver, stores, and tells a callback question's driver
// when the question lives in a variable.
EFI_STATUS StoreAndTell(UI_DATE_TIME* control, const EFI_TIME& time) {
    const SETUP_CONTROL header = control->Prompt.Base.Control();
    // This has to come before StoreValue, which replaces the value being saved.
    SaveQuestionValueForCallback(&header);
    EFI_STATUS status = StoreValue(control, time);
    if (IsError(status))
        return status;
    // The date and time opcodes hold their flags at the same offset, so the date structure reads
    // either of them.
    const UINT8 flags = reinterpret_cast<const EFI_IFR_DATE*>(ControlOpcode(&control->Prompt.Base))->Flags;
    if ((header.Flags & kControlCallback) && (flags & 0x30) == 0) {
        EFI_STATUS callback = InvokeQuestionCallback(&header, header.QuestionId, 0, kCallbackChange);
        // EFI_UNSUPPORTED from the callback counts as no objection. By now the value is already
        // stored, so the driver is told of a change that has been made.
        if (IsError(callback) && callback != EFI_UNSUPPORTED)
            return callback;
    }
    return EFI_SUCCESS;
}

// '+' and '-': the field stepped, wrapping at its ends; an invalid date is fixed up.
EFI_STATUS StepField(UI_DATE_TIME* control, bool up) {
    EFI_TIME time = ReadValue(control);
    UINTN low = 0, high = 0;
    FieldRange(control, control->Field, &low, &high);
    UINTN value = FieldValue(control, time, control->Field);
    // A value at or outside an end also lands in the range: hour 23 steps up to 0, hour 0 steps
    // down to 23, and a month read as 0 steps up to 1 or down to 12.
    value = up ? (value >= high || value < low ? low : value + 1) : (value <= low || value > high ? high : value - 1);
    SetField(control, &time, control->Field, value);
    if (!IsDate(control))
        return StoreAndTell(control, time);
    EFI_STATUS status = EFI_SUCCESS;
    // Upwards, a day the month lacks becomes the first: 31 January with the month stepped gives 31
    // February, which is refused, then 1 February. Stepping the day from 30 April likewise ends at
    // 1 April. The attempt one year back is left for a store that refuses the first as well.
    if (up) {
        status = StoreAndTell(control, time);
        if (IsError(status)) {
            time.Day = 1;
            status = StoreAndTell(control, time);
        }
        if (IsError(status) && time.Year > 0) {
            time.Year--;
            status = StoreAndTell(control, time);
        }
        return status;
    }
    status = StoreAndTell(control, time);
    // Downwards, the day shrinks until the month has it: 31 March 2023 with the month stepped
    // tries 31, 30 and 29 February and stores the 28th. Stepping the day down from 1 April wraps
    // to 31 and settles on 30. No month is shorter than 28 days, so the loop stops there.
    while (IsError(status) && time.Day >= 29) {
        time.Day--;
        status = StoreAndTell(control, time);
    }
    if (IsError(status) && time.Year < 9999) {
        time.Year++;
        status = StoreAndTell(control, time);
    }
    return status;
}

VOID FillEditBuffer(UI_DATE_TIME* control) {
    const EFI_TIME time = ReadValue(control);
    // The buffer starts from the stored value, since RollDigit shifts digits through it. The
    // remainder by 100 keeps the short fields to the two digits their buffer holds.
    const UINTN value = FieldValue(control, time, control->Field);
    CHAR16* buffer = EditBuffer(control);
    if (IsDate(control) && control->Field == 2)
        FormatString(buffer, 5, u"%04u", UINT32(value));
    else
        FormatString(buffer, 3, u"%02u", UINT32(value % 100));
}

// The edit buffer into the current field.
EFI_STATUS Commit(UI_DATE_TIME* control) {
    if (!control->Editing)
        return EFI_SUCCESS;
    // The edit ends before the text is judged, so a refused entry also leaves the control out of
    // editing and the next draw shows the stored value.
    control->Editing = 0;
    control->Prompt.Base.State = 0;
    UINT64 value = 0;
    if (IsError(ParseDecimalNumber(EditBuffer(control), &value)))
        return EFI_INVALID_PARAMETER;
    UINTN low = 0, high = 0;
    FieldRange(control, control->Field, &low, &high);
    if (value < low || value > high)
        return EFI_INVALID_PARAMETER;  // typed past the field's range: the stored value stays
    // The value is read anew and one field replaced, so the other two are current ones and not
    // those from when typing began.
    EFI_TIME time = ReadValue(control);
    SetField(control, &time, control->Field, UINTN(value));
    return StoreAndTell(control, time);
}

// A digit rolled into the edit buffer: the year keeps its last four, the others two.
VOID RollDigit(UI_DATE_TIME* control, CHAR16 digit) {
    // The first digit starts the edit from the stored value: with month 07, typing 1 gives 71 and
    // then 2 gives 12. The range is checked in Commit, so a passing 71 does no harm.
    if (!control->Editing) {
        FillEditBuffer(control);
        control->Editing = 1;
        control->Prompt.Base.State = kControlActive;
    }
    CHAR16* buffer = EditBuffer(control);
    const UINTN length = IsDate(control) && control->Field == 2 ? 4 : 2;
    // Shifts left by one place, dropping the oldest digit: year 2024 with 5 typed becomes 0245.
    for (UINTN i = 0; i + 1 < length; i++)
        buffer[i] = buffer[i + 1];
    buffer[length - 1] = digit;
    buffer[length] = 0;
}

bool ClickCountsAsEnter(const UI_CONTROL& base, UI_ACTION_SOURCE* source, bool rowOnly) {
    if (source->Kind != kUiActionKindClick || GetPendingActionCode(source) != UiActionSelect)
        return false;
    // With rowOnly the column is not looked at; otherwise ActionActivates decides whether the
    // click hits the control.
    if (rowOnly)
        return source->Data.Click.Row == base.Top;
    return ActionActivates(&base, source, FALSE);
}

}  // namespace

EFI_STATUS EditDateTimeFields(UI_OBJECT* object, UI_ACTION_SOURCE* source, BOOLEAN clickOnRow) {
    UI_DATE_TIME* control = AsDateTime(object);
    UI_CONTROL& base = control->Prompt.Base;
    if (IsDate(control) && (base.Control().Flags & kControlReadOnly))
        return EFI_UNSUPPORTED;
    // A click can give no code but UiActionSelect, so the digit case below reads key data from a
    // key and not from a click.
    UINT32 code = UiActionNone;
    if (source->Kind == kUiActionKindKey)
        code = GetPendingActionCode(source);
    else if (ClickCountsAsEnter(base, source, clickOnRow))
        code = UiActionSelect;
    else
        return EFI_UNSUPPORTED;
    EFI_STATUS status = EFI_SUCCESS;
    switch (code) {
    case UiActionPreviousField:
        status = Commit(control);
        // Adding 2 modulo 3 steps back without going below zero: 0 becomes 2, 1 becomes 0.
        control->Field = UINT8((control->Field + 2) % 3);
        break;
    case UiActionSelect:
    case UiActionNextField:
        // Commit writes into the current field, so it must run before Field moves. The move
        // happens even when the text is refused, and the last field leads back to the first.
        status = Commit(control);
        control->Field = UINT8((control->Field + 1) % 3);
        break;
    case UiActionIncrease:
    case UiActionDecrease:
        (void)Commit(control);  // a typed value out of range is dropped; the step goes on
        status = StepField(control, code == UiActionIncrease);
        break;
    case UiActionCancel:
        // Outside an edit the cancel key is left to the caller; during one it drops the typed
        // digits, and the buffer is refilled when the next edit starts.
        if (!control->Editing)
            return EFI_UNSUPPORTED;
        control->Editing = 0;
        base.State = 0;
        break;
    case UiActionDigit:
        RollDigit(control, source->Data.Key.UnicodeChar);
        break;
    default:
        (void)Commit(control);  // the key goes on either way
        return EFI_UNSUPPORTED;
    }
    (void)object->Methods->Draw(object);  // a hidden control draws nothing
    // A refused entry or impossible date counts as a handled key, and the draw above has put the
    // stored value back on the screen. Other errors reach the caller.
    return IsError(status) && status != EFI_INVALID_PARAMETER ? status : EFI_SUCCESS;
}

EFI_STATUS CountDateTimeRefresh(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_DATE_TIME* control = AsDateTime(object);
    // A refresh during an edit is held off, and the countdown does not move meanwhile.
    if (control->Editing)
        return EFI_UNSUPPORTED;
    EFI_STATUS status = CountRefresh(&control->Prompt.Base, &control->Prompt.RefreshCountdown, source);
    if (!IsError(status))
        (void)ReadValue(control);
    return status;
}

EFI_STATUS DrawDateTime(UI_OBJECT* object) {
    UI_DATE_TIME* control = AsDateTime(object);
    UI_CONTROL& base = control->Prompt.Base;
    UINTN state = 0;
    // EFI_UNSUPPORTED alone stops the drawing; another status is kept and returned at the end.
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    const UINT8 normal = ControlAttribute(&control->Prompt, state == 3 ? 3 : 0);
    const UINT8 focusedField = state == 3 ? normal : base.SelectedAttribute;
    // The value column is held to the control's width, so the unsigned Width - u below cannot
    // wrap.
    const UINTN u = control->Prompt.ValueColumn < base.Width ? control->Prompt.ValueColumn : base.Width;
    const UINTN column = base.Left + u;
    const bool focusedControl = base.Focus != 0;
    // The prompt keeps the normal colours: the focus shows on the field.
    DrawControlPrompt(&control->Prompt, u, base.NormalAttribute);
    const EFI_TIME time = ReadValue(control);
    const bool date = IsDate(control);
    UINTN w = 0;
    if (date) {
        // Adding the day's index needs the seven weekday string ids to follow one another from
        // STR_SUNDAY.
        PoolPtr<CHAR16> weekday = GetUiString(UINT64(-1), UINT16(STR_SUNDAY + GetDayOfWeek(&time)));
        CHAR16* head = FormatPoolString(u"[%s ", weekday ? weekday.Get() : u"");
        // The bracket and the blank add two columns to the name, so the month starts at w + 2.
        // With a three-column name the fields stand at column + 5, + 8 and + 11, in the gaps of
        // the separator text.
        w = UiTextWidth(weekday.Get());
        DrawTextCut(column, base.Top, base.Width - u, head, normal, FALSE);
        FreePoolAndClear(&head);
        if (u + w + 2 < base.Width)
            DrawTextCut(column + w + 2, base.Top, base.Width - u - w - 2, u"  /  /    ]", normal, FALSE);
    } else {
        DrawTextCut(column, base.Top, base.Width - u, u"[  :  :  ]", normal, FALSE);
    }
    for (UINTN field = 0; field < 3; field++) {
        const UINTN at = date ? column + w + 2 + 3 * field : column + 1 + 3 * field;
        // Four columns, the year's width, are required for whichever field comes next, because
        // UiDrawTextAt is given no width to cut at.
        if (at + 4 > base.Left + base.Width)
            break;  // nothing past the control's right edge
        CHAR16 text[8] = {};
        // The digits being typed stand in for the stored field, while the other two fields show
        // the value just read.
        if (control->Editing && control->Field == field)
            CopyString(text, 8, EditBuffer(control));
        else if (date && field == 2)
            FormatString(text, 8, u"%04u", UINT32(time.Year));
        else
            FormatString(text, 8, u"%02u", UINT32(FieldValue(control, time, field) % 100));
        const UINT8 attribute = focusedControl && control->Field == field ? focusedField : normal;
        UiDrawTextAt(at, base.Top, text, attribute);
    }
    UiMarkRowsDirty(base.Top, base.Top);
    return status;
}

namespace {

EFI_STATUS DateTimeInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_DATE_TIME* control = AsDateTime(object);
    EFI_STATUS status = InitializePromptControl(&control->Prompt, record);
    if (IsError(status))
        return status;
    control->Field = 0;
    control->Editing = 0;
    (void)ReadValue(control);
    // The read before this gives Copy its first value, which later failed reads fall back on.
    return EFI_SUCCESS;
}

EFI_STATUS DateTimeHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    // Ticks come before the focus test, so a control without the focus refreshes too.
    if (source->Kind == kUiActionKindTick)
        return CountDateTimeRefresh(object, source);
    if (!AsDateTime(object)->Prompt.Base.Focus)
        return EFI_UNSUPPORTED;
    return EditDateTimeFields(object, source, FALSE);
}

// The focus given or taken always starts at the first field.
EFI_STATUS DateTimeSetFocus(UI_OBJECT* object, BOOLEAN focus) {
    UI_DATE_TIME* control = AsDateTime(object);
    if (focus && ControlDrawState(&control->Prompt.Base) != 0)
        return EFI_UNSUPPORTED;
    // Asking for the state already held must not reach Commit, or it would end an edit in progress
    // and reset the field.
    if (control->Prompt.Base.Focus == (focus ? 1 : 0))
        return EFI_SUCCESS;
    (void)Commit(control);  // what was typed is kept; a value out of range is dropped
    // The field is reset after Commit, which still needs the one that was typed in.
    control->Field = 0;
    control->Prompt.Base.Focus = focus ? 1 : 0;
    return EFI_SUCCESS;
}

EFI_STATUS DateTimeGetControlHeight(UI_OBJECT* object, UI_OBJECT*, UINT16* outHeight) {
    UI_DATE_TIME* control = AsDateTime(object);
    // The prompt wraps one column short of the value, with at least one column. The value itself
    // takes a single line and adds no height.
    const UINTN column = control->Prompt.ValueColumn;
    *outHeight = PromptLineCount(&control->Prompt.Base, column > 1 ? column - 1 : 1);
    return EFI_SUCCESS;
}

}  // namespace

// The initializers fill the slots by position, so their order must match CONTROL_METHODS. The
// callback slot answers not handled, as these controls store through StoreAndTell. The table stays
// writable for PatchTextDateTimeMethodsHook.
CONTROL_METHODS gUiDateMethods = {
    CreateControlOf<sizeof(UI_DATE), &gUiDateMethods>, ControlBaseDestroy, DateTimeInitialize, DrawDateTime,
    DateTimeHandleAction, ReturnNotHandled, DateTimeSetFocus, ParentSlots<&gUiControlMethods>::SetPosition,
    ParentSlots<&gUiControlMethods>::SetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes,
    DateTimeGetControlHeight,
};

// Differs from the date table in the creator alone; the shared functions tell the classes apart by
// the opcode.
CONTROL_METHODS gUiTimeMethods = {
    CreateControlOf<sizeof(UI_TIME), &gUiTimeMethods>, ControlBaseDestroy, DateTimeInitialize, DrawDateTime,
    DateTimeHandleAction, ReturnNotHandled, DateTimeSetFocus, ParentSlots<&gUiControlMethods>::SetPosition,
    ParentSlots<&gUiControlMethods>::SetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes,
    DateTimeGetControlHeight,
};
