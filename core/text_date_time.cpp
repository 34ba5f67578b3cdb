// The run-time overrides of the date, time and numeric controls' method tables, written by a
// member of the setup pages' filter hook when a setup session starts; objects made afterwards
// take them. The overrides keep the slots they replace, but they are sound editors: the date
// override stores the digits typed (as the class's own editor does) and the numeric override
// edits and its Draw draws, so a patched control behaves as the class, with two differences:
// the time's and date's click on the control's top row counts as Enter wherever it falls, and
// the numeric control refreshes only while its countdown runs.
#include "core/text_date_time.h"

#include "core/text_app.h"
#include "core/text_controls.h"

namespace {

// Ticks: not while the control is edited or the page has an active control.
EFI_STATUS OverrideTick(UI_OBJECT* object, UI_ACTION_SOURCE* source, UINT8 countdown, UINT8 editing) {
    if (editing || countdown == 0)
        return EFI_UNSUPPORTED;
    if (gTextApplication && PageHasActiveControl(GetTextPage(gTextApplication->CurrentPage)))
        return EFI_UNSUPPORTED;
    (void)object;
    (void)source;
    return EFI_SUCCESS;
}

EFI_STATUS DateTimeOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    auto* control = reinterpret_cast<UI_DATE_TIME*>(object);
    if (source->Kind == kUiActionKindTick) {
        if (IsError(OverrideTick(object, source, ControlRefreshInterval(control->Prompt.Base.Control()), control->Editing)))
            return EFI_UNSUPPORTED;
        return CountDateTimeRefresh(object, source);
    }
    if ((source->Kind != kUiActionKindKey && source->Kind != kUiActionKindClick) || !control->Prompt.Base.Focus)
        return EFI_UNSUPPORTED;
    return EditDateTimeFields(object, source, TRUE);
}

}  // namespace

EFI_STATUS DateControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source) { return DateTimeOverride(object, source); }
EFI_STATUS TimeControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source) { return DateTimeOverride(object, source); }

EFI_STATUS NumericControlActionOverride(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    auto* numeric = reinterpret_cast<UI_NUMERIC*>(object);
    if (source->Kind == kUiActionKindTick &&
        IsError(OverrideTick(object, source, numeric->RefreshCountdown, numeric->Edit.Editing)))
        return EFI_UNSUPPORTED;
    return NumericControlOwnAction(object, source);
}

EFI_STATUS DateControlDrawOverride(UI_OBJECT* object) { return DrawDateTime(object); }
EFI_STATUS NumericControlDrawOverride(UI_OBJECT* object) { return NumericControlOwnDraw(object); }

EFI_STATUS PatchTextDateTimeMethodsHook() {
    gUiDateMethods.Draw = DateControlDrawOverride;
    gUiDateMethods.HandleAction = DateControlActionOverride;
    gUiTimeMethods.HandleAction = TimeControlActionOverride;
    gUiNumericMethods.HandleAction = NumericControlActionOverride;
    gUiNumericMethods.Draw = NumericControlDrawOverride;
    return EFI_SUCCESS;
}

namespace {

// Floor division and a non-negative remainder: the computing year is -1 for January and
// February of year 0, where truncation toward zero would give the wrong weekday. For every
// other year both agree with the truncating formula.
INT64 FloorDivide(INT64 value, INT64 divisor) {
    INT64 quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        quotient--;
    return quotient;
}

}  // namespace

UINT8 GetDayOfWeek(const VOID* date) {
    if (!date)
        return 0;
    const auto* bytes = static_cast<const UINT8*>(date);
    const INT64 year = INT64(bytes[0] | bytes[1] << 8);
    const INT64 month = bytes[2];
    const INT64 day = bytes[3];
    // March is month 1 of the computing year; January and February belong to the year before.
    INT64 computingMonth = month - 2;
    INT64 computingYear = year;
    if (month <= 2) {
        computingMonth = month + 10;
        computingYear = year - 1;
    }
    const INT64 century = FloorDivide(computingYear, 100);
    const INT64 yearOfCentury = computingYear - century * 100;
    const INT64 sum = day + FloorDivide(13 * computingMonth - 1, 5) + yearOfCentury + yearOfCentury / 4 +
                      FloorDivide(century, 4) + 5 * century;
    INT64 weekday = sum % 7;
    if (weekday < 0)
        weekday += 7;
    return UINT8(weekday);
}
