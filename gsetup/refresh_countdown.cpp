#include "gsetup/refresh_countdown.h"

#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_screens.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/page_container.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

// The action question that a SUPPRESS_IF comparing against 11 marks runs its callback on
// every refresh.
constexpr UINT32 kRefreshActionCompareValue = 11;

UINT8 RefreshByte(const SETUP_CONTROL* control) { return UINT8((control->Flags & kControlRefreshPeriodMask) >> 8); }

bool IsDateOrTime(const SETUP_CONTROL* control) {
    return control->ControlType == kControlDate || control->ControlType == kControlTime;
}

// A drop-down open or a page sliding: values are left alone.
bool GuiBusy() { return !gGuiSettled; }

bool PointerHeld() {
    const GUI_STATE* state = GetGuiState();
    return state && (state->LeftHeld || state->MiddleHeld || state->RightHeld);
}

bool OnChartPage(const SETUP_CONTROL* control) {
    const SETUP_PAGE* page = GetSetupPage(control->PageIndex);
    return page && page->FormId == kPointerHeldFormId;
}

bool AdvancedFrameIsReturnScreen() {
    return gReturnScreen && IsItemRecord(gReturnScreen->Record) && gReturnScreen->Record->Role == ITEM_ROLE_FRAME_ROOT;
}

// The control a counting node stands for: the value node's (or an action question's prompt
// button's) control, a badge's control; null for every other node.
SETUP_CONTROL* CountedControl(const ITEM_NODE* node) {
    const ITEM_RECORD* record = node->Record;
    if (!IsItemRecord(record) || record->Class != ITEM_CLASS_CONTROL || !record->Payload)
        return nullptr;
    if (record->Role == ITEM_ROLE_LIVE_VALUE)
        return static_cast<SETUP_CONTROL* const*>(record->Payload)[1];
    auto* control = static_cast<SETUP_CONTROL*>(record->Payload);
    if (record->Role == ITEM_ROLE_VALUE)
        return control;
    // An action question has no value node: its prompt button counts.
    if (record->Role == ITEM_ROLE_PROMPT && control->ControlType == kControlAction)
        return control;
    return nullptr;
}

VOID TickNode(ITEM_NODE* node, BOOLEAN* outChanged) {
    SETUP_CONTROL* control = CountedControl(node);
    const UINT8 seconds = control ? GetControlRefreshSeconds(control) : 0;
    if (!seconds)
        return;
    ITEM_RECORD* record = node->Record;
    if (record->RefreshCountdown == 0) {
        // A row is built with no countdown running: its first tick starts one.
        record->RefreshCountdown = record->RefreshInterval ? record->RefreshInterval : seconds;
        return;
    }
    if (--record->RefreshCountdown != 0)
        return;

    bool viaCallback = false;
    bool reloaded = false;
    if (IsDateOrTime(control)) {
        record->RefreshCountdown = seconds;
    } else if (control->ControlType == kControlAction) {
        record->RefreshCountdown = RefreshByte(control);
    } else {
        record->RefreshCountdown = record->RefreshInterval ? record->RefreshInterval : seconds;
    }

    const UINT16 type = control->ControlType;
    if (record->Role == ITEM_ROLE_LIVE_VALUE) {
        if (GuiBusy() || gSetupValueWriteRefresh || PointerHeld())
            return;
        CDrawNode* drawNode = ItemDrawNode(node);
        if (drawNode && drawNode->IsVisible()) {
            RaiseDirtyLevel(node, DIRTY_TEXT);
            *outChanged = TRUE;
        }
        return;
    }
    if (type == kControlAction) {
        if ((GetConditionCompareValue(control, nullptr) & 0xFFFF) == kRefreshActionCompareValue) {
            if (control->Flags & kControlCallback)
                (void)InvokeActionCallback(control, EFI_BROWSER_ACTION_CHANGED);  // the driver's answer is its own
            ITEM_NODE* row = node->Parent;
            if (row && row->PreviousSibling)
                for (ITEM_NODE* child = row->PreviousSibling->FirstChild; child; child = child->NextSibling)
                    RaiseDirtyLevel(child, DIRTY_TEXT);
            RaiseDirtyLevel(node, DIRTY_TEXT);
            viaCallback = true;
            reloaded = true;
        } else {
            reloaded = !IsError(ReloadControlValue(control));
        }
    } else if (type == kControlOneOf || type == kControlCheckbox || type == kControlString) {
        if (GuiBusy() || (OnChartPage(control) && PointerHeld()))
            return;  // skipped: nothing else this tick
        if ((control->Flags & kControlCallback) && type != kControlString) {
            SaveQuestionValueForCallback(nullptr);
            (void)InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);  // the driver's answer is its own
            viaCallback = true;
            reloaded = true;
        } else {
            // Without a callback the question is read from its store.
            reloaded = !IsError(ReloadControlValue(control));
        }
    } else {
        reloaded = !IsError(ReloadControlValue(control));
    }
    if (!reloaded)
        return;
    *outChanged = TRUE;
    if (!GuiBusy() && viaCallback && AdvancedFrameIsReturnScreen()) {
        RefreshQuestionRow(node->Parent, TRUE);
        if (node->ObjectId == kOneOfValueObjectId)
            RaiseDirtyLevel(node, DIRTY_REBUILD);
        for (ITEM_NODE* child = node->FirstChild; child; child = child->NextSibling)
            MarkOptionListsForRebuild(child);
    } else if (node->Parent) {
        RefreshQuestionRow(node->Parent, viaCallback ? TRUE : FALSE);
    }
}

}  // namespace

UINT8 GetControlRefreshSeconds(const SETUP_CONTROL* control) {
    if (!control)
        return 0;
    const UINT8 refresh = RefreshByte(control);
    if (!refresh)
        return 0;
    // Dates and times count fifths of a second, and so does the intake for every other
    // driver's REFRESH interval (UEFI gives it in seconds); the setup-data image counts
    // tenths for the rest.
    const bool fifths = IsDateOrTime(control) || (control->Flags & kControlMadeByWalk);
    const UINT8 seconds = fifths ? UINT8(refresh / 5) : UINT8(refresh / 10);
    return seconds ? seconds : 1;
}

VOID TickRefreshCountdowns(ITEM_NODE* node, BOOLEAN* outChanged) {
    if (!node || !outChanged)
        return;
    TickNode(node, outChanged);
    for (ITEM_NODE* child = node->FirstChild; child; child = child->NextSibling)
        TickRefreshCountdowns(child, outChanged);
}
