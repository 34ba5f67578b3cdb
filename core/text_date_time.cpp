// The run-time overrides of the date, time and numeric controls' method tables, written by a
// member of the setup pages' filter hook when a setup session starts; objects made afterwards
// take them. The overrides keep the slots they replace, but they are sound editors: the date
// override stores the digits typed (as the class's own editor does) and the numeric override
// edits and its Draw draws, so a patched control behaves as the class, with two differences:
// the time's and date's click on the control's top row counts as Enter wherever it falls, and
// the numeric control refreshes only while its countdown runs.
#include "core/text_date_time.h"

#include "core/text_controls.h"
#include "core/text_page_history.h"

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
