// The item event handler: what a widget's report means for the setup question or the GUI
// item behind it.
#include "gsetup/setup_item_event.h"

#include "boot/launch/boot_launch.h"
#include "boot/options/boot_option_management.h"
#include "boot/setup_messages.h"
#include "core/config_string.h"
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/reset_button.h"
#include "core/question_values.h"
#include "core/variable_cache.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/question_items.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/frame_panels.h"
#include "gsetup/password_dialog.h"
#include "gsetup/refresh_countdown.h"
#include "gsetup/setup_hot_keys.h"
#include "gsetup/setup_pages.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/widget.h"
#include "uefi/hii_ifr.h"

UINT8 gSetupRefreshRuns = 1;
UINT8 gSetupValueWriteRefresh = 0;
SETUP_HOT_KEY_HANDLER gSetupHotKeyHandler = DispatchSetupHotKey;
UINT16 gFixedIpFields[16] = {};
EFI_TIME* gDateTimeFieldRecord = nullptr;
SETUP_ACTION_BOOTS gSetupActionBoots = {BootFirmwareFile, BootRemovableMediaDefault, LaunchBootNowEntry};
UINT8 gSetupBootBlocked = 0;

namespace {

constexpr UINT16 kScanF12 = 0x16;
constexpr UINT8 kDateTimeStorageMask = 0x30;
// The one-of questions whose choice deletes a boot or a driver option.
constexpr UINT32 kVariableIndexDeleteBootOption = 9;
constexpr UINT32 kVariableIndexDeleteDriverOption = 25;

// A handler word of a payload record, counted in 8-byte words from 0; null when the record
// has no payload.
ITEM_HANDLER PayloadHandler(const ITEM_RECORD* record, UINTN word) {
    if (record->Payload == nullptr)
        return nullptr;
    if (word == 1 && record->Class == ITEM_CLASS_GUI)
        return static_cast<ITEM_GUI_PAYLOAD*>(record->Payload)->Handler;
    return static_cast<ITEM_HANDLER*>(record->Payload)[word];
}

VOID CallPayload(ITEM_RECORD* record, UINTN word, VOID* value = nullptr) {
    if (ITEM_HANDLER handler = PayloadHandler(record, word))
        handler(record, value);
}

// A control record's question; a badge's payload is its own record with the control inside.
SETUP_CONTROL* ControlOf(const ITEM_RECORD* record) {
    if (record->Role == ITEM_ROLE_LIVE_VALUE)
        return static_cast<const LIVE_VALUE_BADGE*>(record->Payload)->Control;
    return static_cast<SETUP_CONTROL*>(record->Payload);
}

VOID RefreshTree(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    RefreshItemTreeValues(root);
    ApplyDirtyLevels(root);
}

// The page the advanced-mode frame shows (the return screen when no frame page is shown).
ITEM_NODE* CurrentFramePage() { return gCurrentPageNode != nullptr ? gCurrentPageNode : gReturnScreen; }

VOID EndModalLoop() {
    if (GUI_STATE* state = GetGuiState())
        state->ModalExit = 1;
}

VOID ShowReturnScreen() {
    if (gReturnScreen != nullptr)
        ShowItemTree(gReturnScreen, gReturnFocusRecord);
}

VOID ShowMessage(UINT16 titleId, UINT16 textId) {
    UINT8 button = 0;
    if (IsError(ShowSetupMessage(HII_HANDLE_SYSTEM, titleId, textId, kMessageButtonsOk, &button)))
        DebugPrint(DEBUG_WARN, "setup message %u could not be shown\n", textId);
}

// A boot asked for while a reset is pending asks "Save & reset" first.
VOID ConfirmSaveAndReset() { ShowConfirmDialog(&gBuiltInMessages[kMessageSaveAndReset], CONFIRM_SAVE_AND_RESET); }

VOID MarkRecordNode(const ITEM_RECORD* record, UINT8 level) {
    RaiseDirtyLevel(FindItemByRecord(record, gReturnScreen), level);
}

// The question id of the IFR header of the control's question.
UINT16 HeaderQuestionId(const SETUP_CONTROL* control) {
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (opcode == nullptr || IfrLength(opcode) < 8)
        return control->QuestionId;
    return UINT16(opcode[6] | opcode[7] << 8);
}

// The form driver's CHANGING and CHANGED callbacks for a callback question; a failure sends
// the record's node back to the cached value.
EFI_STATUS CallbackIfAsked(const ITEM_RECORD* record, const SETUP_CONTROL* control, UINT16 questionId) {
    if ((control->Flags & kControlCallback) == 0)
        return EFI_SUCCESS;
    const EFI_STATUS status = InvokeQuestionCallback(control, questionId, 0, kCallbackChange);
    if (IsError(status))
        MarkRecordNode(record, DIRTY_TEXT);
    return status;
}

// Writes `width` bytes of the value into the cache at the question's storage.
EFI_STATUS WriteQuestionValue(const SETUP_CONTROL* control, const VOID* bytes, UINTN width) {
    SaveQuestionValueForCallback(control);
    return WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, bytes);
}

UINTN QuestionWidth(const SETUP_CONTROL* control) {
    return control->Opcode ? GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode)) : 0;
}

// A numeric or string question and the rest without a handling of their own.
BOOLEAN WriteGenericValue(ITEM_RECORD* record, SETUP_CONTROL* control, const VOID* value) {
    const UINTN width = QuestionWidth(control);
    if (value == nullptr || width == 0)
        return FALSE;
    EFI_STATUS status = WriteQuestionValue(control, value, width);
    if (IsError(status)) {
        MarkRecordNode(record, DIRTY_TEXT);
        return FALSE;
    }
    if (control->Flags & kControlCallback) {
        status = CallbackIfAsked(record, control, control->QuestionId);
        MarkEditValuesForRebuild(FindItemByRecord(record, gReturnScreen));
    }
    gSetupValueWriteRefresh = 1;
    RefreshCurrentPageValues(control);
    gSetupValueWriteRefresh = 0;
    return !IsError(status);
}

BOOLEAN WriteCheckboxValue(ITEM_RECORD* record, SETUP_CONTROL* control, const VOID* value) {
    if (value == nullptr)
        return FALSE;
    if (IsError(WriteQuestionValue(control, value, 1))) {
        MarkRecordNode(record, DIRTY_TEXT);
        return FALSE;
    }
    const EFI_STATUS status = CallbackIfAsked(record, control, HeaderQuestionId(control));
    RefreshTree(CurrentFramePage());
    return !IsError(status);
}

// A changed language: the string getter follows the cached "PlatformLang" value.
VOID FollowCachedLanguage() {
    const VARIABLE_CACHE_ENTRY* entry =
        kVariableIndexLanguage < gVariableCache.Count ? &gVariableCache[kVariableIndexLanguage] : nullptr;
    if (entry == nullptr || entry->Buffer == nullptr || entry->Size == 0)
        return;
    CHAR8 code[kHiiCachedLanguageSize] = {};
    const UINTN length = entry->Size < kHiiCachedLanguageSize - 1 ? UINTN(entry->Size) : kHiiCachedLanguageSize - 1;
    MoveBytes(code, entry->Buffer, length);
    if (CompareStrings(code, gHiiCachedLanguage) == 0)
        return;
    SetHiiCachedLanguage(code);
    gScreenRefreshPending = 1;
}

BOOLEAN WriteOneOfValue(ITEM_RECORD* record, SETUP_CONTROL* control, const VOID* value) {
    const UINTN width = QuestionWidth(control);
    if (value == nullptr || width == 0 || width > sizeof(UINT64))
        return FALSE;
    const UINT32 index = *static_cast<const UINT32*>(value);
    if (record->OptionList == nullptr || index >= record->OptionList->Count)
        return FALSE;
    const UINT64 option = record->OptionList->Entries[index].Value;
    UINT8 bytes[sizeof(UINT64)] = {};
    MoveBytes(bytes, &option, width);
    if (IsError(WriteQuestionValue(control, bytes, width))) {
        MarkRecordNode(record, DIRTY_TEXT);
        return FALSE;
    }
    const EFI_STATUS status = CallbackIfAsked(record, control, HeaderQuestionId(control));
    if (control->VariableIndex == kVariableIndexLanguage) {
        const UINT16 languageIndex = UINT16(index);
        (void)StoreCachedValue(kVariableIndexLanguage, 0, sizeof(languageIndex), &languageIndex);  // the write above stored the code
        FollowCachedLanguage();
    }
    if ((control->VariableIndex == kVariableIndexDeleteBootOption ||
         control->VariableIndex == kVariableIndexDeleteDriverOption) &&
        index != 0) {
        const EFI_STATUS deleted = control->VariableIndex == kVariableIndexDeleteBootOption
                                       ? DeleteBootOption(UINT16(option))
                                       : DeleteDriverOption(UINT16(option));
        if (IsError(deleted))
            DebugPrint(DEBUG_WARN, "option %u not deleted: %r\n", UINT32(option), deleted);
        if (gCurrentPageNode != nullptr)
            ShowSetupPage(gCurrentPage);
        else if (gReturnScreen && IsItemRecord(gReturnScreen->Record) && gReturnScreen->Record->Role == ITEM_ROLE_PAGE)
            ShowPageNode(gReturnScreen, static_cast<const SETUP_PAGE*>(gReturnScreen->Record->Payload));
    }
    if (gScreenRefreshPending) {
        RefreshAllScreens();
        if (gReturnScreen)
            ApplyDirtyLevels(gReturnScreen);
    } else {
        RefreshTree(CurrentFramePage());
    }
    return !IsError(status);
}

// A date or time question: the real-time clock with the edited half of the value.
BOOLEAN WriteDateTimeValue(ITEM_RECORD* record, SETUP_CONTROL* control, const VOID* value) {
    if (value == nullptr) {
        RefreshCurrentPageValues(control);
        return TRUE;
    }
    const auto* edited = static_cast<const EFI_TIME*>(value);
    EFI_TIME time = {};
    EFI_STATUS status = gRT->GetTime(&time, nullptr);
    if (control->ControlType == kControlDate) {
        time.Year = edited->Year;
        time.Month = edited->Month;
        time.Day = edited->Day;
    } else {
        time.Hour = edited->Hour;
        time.Minute = edited->Minute;
        time.Second = edited->Second;
    }
    SaveQuestionValueForCallback(control);
    if (!IsError(status))
        status = gRT->SetTime(&time);
    if (IsError(status)) {
        // The editor showed the new value: say that it was not kept, and show the clock's.
        DebugPrint(DEBUG_WARN, "SetTime: %r\n", status);
        ShowMessage(STR_ERROR, STR_SET_TIME_FAILED);
        MarkRecordNode(record, DIRTY_TEXT);
        RefreshCurrentPageValues(control);
        return FALSE;
    }
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    const UINT8 storage = opcode && IfrLength(opcode) > 13 ? opcode[13] & kDateTimeStorageMask : 0;
    if (storage == 0)
        status = CallbackIfAsked(record, control, control->QuestionId);
    RefreshCurrentPageValues(control);
    return !IsError(status);
}

BOOLEAN RunReference(ITEM_RECORD* record, SETUP_CONTROL* control) {
    const BOOLEAN acted = RunActionControl(control, record);
    if (control->DestinationPageIndex == kNoDestinationPage)
        return FALSE;
    SaveQuestionValueForCallback(nullptr);
    if (control->Flags & kControlCallback) {
        // A menu the form driver opens in its callback belongs to this question.
        if (IsError(BuildListPopup()))
            DebugPrint(DEBUG_WARN, "setup: no list popup for question %u\n", control->QuestionId);
        SetListPopupQuestionRecord(gListPopup, record);
        const EFI_STATUS status = InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);
        ShowSetupPage(status == EFI_SUCCESS || status == EFI_UNSUPPORTED ? control->DestinationPageIndex
                                                                          : control->PageIndex);
    } else if (!acted) {
        ShowSetupPage(control->DestinationPageIndex);
    }
    return TRUE;
}

BOOLEAN TakesResetFlag(UINT16 type) {
    return type == kControlOneOf || type == kControlCheckbox || type == kControlNumeric ||
           type == kControlOrderedList || type == kControlString;
}

VOID HandleControlValue(ITEM_RECORD* record, VOID* value) {
    SETUP_CONTROL* control = ControlOf(record);
    if (record->Role == 0 || control == nullptr)
        return;
    BOOLEAN carriedOn = TRUE;
    switch (control->ControlType) {
    case kControlCheckbox:
        carriedOn = WriteCheckboxValue(record, control, value);
        break;
    case kControlOneOf:
        carriedOn = WriteOneOfValue(record, control, value);
        break;
    case kControlDate:
    case kControlTime:
        carriedOn = WriteDateTimeValue(record, control, value);
        break;
    case kControlPassword:
        OpenPasswordDialog(record);
        break;
    case kControlAction:
        ProcessActionQuestionConfig(control);
        if (control->Flags & kControlCallback) {
            SaveQuestionValueForCallback(nullptr);
            (void)InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);  // the driver reports its own failures
        }
        break;
    case kControlRef:
        carriedOn = RunReference(record, control);
        break;
    case kControlResetButton:
        // The page's questions take the defaults of the button's store: the rows show them.
        if (IsError(PressResetButton(control)))
            DebugPrint(DEBUG_WARN, "reset button: the page's defaults not loaded\n");
        RefreshTree(CurrentFramePage());
        break;
    default:
        carriedOn = WriteGenericValue(record, control, value);
        break;
    }
    if (carriedOn && TakesResetFlag(control->ControlType) && (control->Flags & kControlResetRequired))
        gResetRequired = 1;
}

// The fixed-IP field of the role: stored as typed, then held to its maximum.
VOID StoreFixedIpField(ITEM_ROLE role, const VOID* value) {
    if (value == nullptr)
        return;
    UINT16& field = gFixedIpFields[role - ITEM_ROLE_FIRST_OCTET];
    field = *static_cast<const UINT16*>(value);
    if (field > FixedIpFieldMaximum(role))
        field = FixedIpFieldMaximum(role);
}

// The text of a GUI edit item into the buffer its role fills.
// STUB: the PPPoE settings and the search are not built yet; their buffers do not exist, so
// their texts are not kept.
VOID StoreGuiText(ITEM_RECORD* record, const VOID* value) {
    if (record->Role == ITEM_ROLE_EDIT_BOX_TEXT) {
        StoreEditBoxText(static_cast<const CHAR16*>(value));
        return;
    }
    DebugPrint(DEBUG_WARN, "STUB: text of role %x not kept\n", record->Role);
}

VOID HandleGuiValue(ITEM_RECORD* record, VOID* value) {
    const ITEM_ROLE role = record->Role;
    switch (role) {
    // The frame's own items keep their row's handler in word 3 of their payload; its word 1
    // is the form set's GUID, which an Enter no widget took (on a row whose value has no
    // editor) would otherwise have called.
    case ITEM_ROLE_FRAME_ROOT:
    case ITEM_ROLE_PAGE:
    case ITEM_ROLE_MONITOR_PANEL:
    case ITEM_ROLE_PAGE_TAB:
    case 0x10003:
    case 0x1000A:
    case 0x1000B:
    case 0x1000C:
    case 0x1000D:
    case ITEM_ROLE_HANDLER_BUTTON:
    case ITEM_ROLE_BACK_BUTTON:
    case ITEM_ROLE_TUNING_ARROWS:
    case ITEM_ROLE_FAN_CHART:
    case ITEM_ROLE_BOOT_OPTION:
        CallPayload(record, 3);
        return;
    case ITEM_ROLE_FAVOURITE:
    case ITEM_ROLE_TEXT_LIST:
    case ITEM_ROLE_CALLBACK_LIST:
    case ITEM_ROLE_LANGUAGE_LIST:
        CallPayload(record, 2, value);
        return;
    case ITEM_ROLE_MEMORY_PROFILE:
        if (value && record->Payload)
            MoveBytes(static_cast<UINT8*>(record->Payload) + 34, value, sizeof(UINT16));
        RefreshTree(gCurrentScreen);
        CallPayload(record, 5);
        return;
    case ITEM_ROLE_OUTPUT_VARIANT:
    case 0x41004:
        if (value && record->Payload)
            *static_cast<UINT16*>(record->Payload) = *static_cast<const UINT8*>(value);
        RefreshTree(gCurrentScreen);
        CallPayload(record, 1);
        return;
    case ITEM_ROLE_EDIT_BOX_TEXT:
    case ITEM_ROLE_PPPOE_ACCOUNT:
    case ITEM_ROLE_PPPOE_PASSWORD:
    case ITEM_ROLE_SEARCH_QUERY:
        StoreGuiText(record, value);
        CallPayload(record, 3);
        return;
    case ITEM_ROLE_FAN_BUTTON:
    case ITEM_ROLE_HOVER_BUTTON:
        CallPayload(record, 3, value);
        return;
    case ITEM_ROLE_BOOT_ORDER_LIST:
    case ITEM_ROLE_LAYOUT_ORDER_LIST:
    case ITEM_ROLE_BOOT_NOW_ENTRY:
        // STUB: the Boot Order list, the front page's layout and the BBS menu are not built
        // yet; their orders and boot-now entries have nowhere to go.
        DebugPrint(DEBUG_WARN, "STUB: order or boot-now item %x\n", role);
        CallPayload(record, 1);
        return;
    default:
        break;
    }
    if (role >= ITEM_ROLE_FIRST_OCTET && role <= ITEM_ROLE_LAST_OCTET) {
        StoreFixedIpField(role, value);
        return;
    }
    if (role >= ITEM_ROLE_YEAR && role <= ITEM_ROLE_SECOND) {
        if (value && gDateTimeFieldRecord)
            StoreDateTimeField(gDateTimeFieldRecord, role, *static_cast<const UINT32*>(value));
        CallPayload(record, 3);
        return;
    }
    CallPayload(record, 1);
}

BOOLEAN IsDateTimeControl(const ITEM_RECORD* record) {
    if (record->Class != ITEM_CLASS_CONTROL || record->Role == 0 || record->Payload == nullptr)
        return FALSE;
    const UINT16 type = ControlOf(record)->ControlType;
    return type == kControlDate || type == kControlTime;
}

// Esc on the advanced-mode frame: to the parent page, on a top-level page to the exit
// confirmation. The top level is the frame's tabs: the board's tab root and other drivers'
// form sets are tabs too, with no parent or with the tab root as parent. A page without a
// parent that is no tab is no page of the frame's history: back navigation stops at the
// return screen there. A frame that shows no page (page 0 is the core's root, never one of
// the frame's; no form set gave a page) is all there is: Esc asks to leave.
VOID NavigateBack() {
    const SETUP_PAGE* page = gCurrentPage < GetPageCount() ? GetSetupPage(gCurrentPage) : nullptr;
    if (page == nullptr || gCurrentPage == 0 || IsPageTabPage(page->PageIndex)) {
        ConfirmExitWithoutSaving();
        return;
    }
    const UINT16 parent = page ? page->ParentPageIndex : 0;
    if (parent == 0) {
        if (gDialogOpen) {
            gListPopupChoice.Chosen = 0;  // a list popup's loop ends without a choice
            EndModalLoop();
        }
        ShowReturnScreen();
        return;
    }
    // STUB: the advanced-mode frame's favourites mode is not built yet.
    if (parent > 1 && parent != gTabRootPageIndex)
        ShowSetupPage(parent);
    else
        ConfirmExitWithoutSaving();
}

VOID HandleEsc(ITEM_RECORD* record) {
    // Whatever part of the list popup took Esc, its caller hears that Esc left it.
    if (gListPopup != nullptr && gCurrentScreen == gListPopup)
        gListPopupEscaped = 1;
    if (IsDateTimeControl(record))
        RefreshCurrentPageValues(ControlOf(record));
    switch (record->Role) {
    case ITEM_ROLE_FLASH_PAGE_ROOT:
    case ITEM_ROLE_PROFILE_PAGE_ROOT:
    case ITEM_ROLE_CAPTURE_ROOT:
    case ITEM_ROLE_SEARCH_PART:
    case 0x1004D:
        CallPayload(record, 3);
        return;
    case ITEM_ROLE_CALLBACK_LIST: {
        UINT32 back = UINT32(-2);
        CallPayload(record, 2, &back);
        return;
    }
    case ITEM_ROLE_FRONT_PAGE_ROOT:
    case ITEM_ROLE_BBS_MENU_ROOT:
        ConfirmSaveAndExit();
        return;
    case ITEM_ROLE_FRAME_ROOT:
        NavigateBack();
        return;
    case ITEM_ROLE_PASSWORD_ROOT:
        ClearPasswordEntries(gPasswordDialog);  // as Cancel: what was typed goes now
        [[fallthrough]];
    case ITEM_ROLE_TREE_MAP_ROOT:
    case ITEM_ROLE_FAN_PAGE_ROOT:
    case ITEM_ROLE_DIALOG_ROOT:
    case ITEM_ROLE_TEXT_LIST:
    case ITEM_ROLE_LANGUAGE_LIST:
        if (gDialogOpen)
            EndModalLoop();
        else
            ShowReturnScreen();
        return;
    default:
        if (gListPopup != nullptr && gCurrentScreen == gListPopup) {
            EndModalLoop();
            ShowReturnScreen();
        }
        return;
    }
}

VOID HandleTick(ITEM_RECORD* record, const VOID* value) {
    if (value) {
        const UINT32 code = *static_cast<const UINT32*>(value);
        if (code == kTickResumeRefresh)
            gSetupRefreshRuns = 1;
        else if (code == kTickPauseRefresh)
            gSetupRefreshRuns = 0;
    }
    const bool frameShown = gAdvancedFrame != nullptr && gCurrentScreen == gAdvancedFrame;
    // The frame's root counts the refresh intervals of the page shown.
    if (frameShown && IsItemRecord(record) && record->Role == ITEM_ROLE_FRAME_ROOT && gReturnScreen &&
        gSetupRefreshRuns) {
        BOOLEAN changed = FALSE;
        TickRefreshCountdowns(gReturnScreen, &changed);
        if (changed)
            ApplyDirtyLevels(gReturnScreen);
    }
    // The hardware monitor renews a reading on each of its panel's ticks while the frame is
    // the screen shown.
    if (frameShown && IsItemRecord(record) && record->Role == ITEM_ROLE_MONITOR_PANEL)
        RefreshHardwareMonitorItem();
    // STUB: the quick-mode status and the date and time dialog's tick
    // are not built yet.
}

VOID FocusValueWidget(ITEM_RECORD* record) {
    if (record->Class != ITEM_CLASS_CONTROL)
        return;
    ITEM_NODE* node = FindItemByRecord(record, gReturnScreen);
    if (node == nullptr || node->Parent == nullptr || !IsItemRecord(node->Parent->Record) ||
        node->Parent->Record->Role != ITEM_ROLE_QUESTION_ROW)
        return;
    // The value widget's drawing node is the one its question row focuses.
    CDrawNode* drawNode = ItemDrawNode(node);
    if (drawNode != nullptr && drawNode->IsFocusable())
        SetFocusNode(GetGuiState(), drawNode);
}

VOID DispatchHotKey(BOOLEAN onlyF12) {
    GUI_STATE* state = GetGuiState();
    if (state == nullptr)
        return;
    const BOOLEAN f12 = state->Key.ScanCode == kScanF12;
    if (onlyF12 != f12)
        return;
    GUI_KEY_DATA key = state->Key;
    if (gSetupHotKeyHandler)
        gSetupHotKeyHandler(&key);
}

VOID HandleKey(ITEM_RECORD* record, UINT32* event, VOID* value) {
    if (record->Class == ITEM_CLASS_CONTROL && record->Payload && ControlOf(record)->ControlType == kControlPassword &&
        value) {
        auto* character = static_cast<CHAR16*>(value);
        if ((*character >= 32 && *character <= 126) || *event == kItemEventBackspace)
            TypePasswordCharacter(gPasswordDialog, record, character, *event);
        else
            *character = 0x2000;
    }
    if (record->Role == ITEM_ROLE_TREE_MAP_ROOT || record->Role == ITEM_ROLE_FLASH_PAGE_ROOT ||
        record->Role == ITEM_ROLE_PROFILE_PAGE_ROOT)
        CallPayload(record, 3);
    else if (!gDialogOpen)
        DispatchHotKey(FALSE);
    DispatchHotKey(TRUE);  // screen capture works everywhere, dialogs included
}

}  // namespace

UINT8 DaysInMonth(UINT16 year, UINT8 month) {
    static const UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    const bool leap = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

VOID StoreDateTimeField(EFI_TIME* time, ITEM_ROLE role, UINT32 value) {
    auto lowerDay = [time] {
        const UINT8 days = DaysInMonth(time->Year, time->Month);
        if (time->Day > days)
            time->Day = days;
    };
    switch (role - ITEM_ROLE_YEAR) {
    case 0:
        time->Year = UINT16(value > kSetupLastYear ? kSetupLastYear : value < kSetupFirstYear ? kSetupFirstYear : value);
        lowerDay();  // 29 February of a year that is no leap year
        break;
    case 1:
        time->Month = UINT8(value > 12 ? 12 : value < 1 ? 1 : value);
        lowerDay();
        break;
    case 2: {
        const UINT8 days = DaysInMonth(time->Year, time->Month);
        time->Day = UINT8(value > days ? days : value < 1 ? 1 : value);
        break;
    }
    case 3:
        time->Hour = UINT8(value > 23 ? 0 : value);
        break;
    case 4:
        time->Minute = UINT8(value > 59 ? 0 : value);
        break;
    case 5:
        time->Second = UINT8(value > 59 ? 0 : value);
        break;
    default:
        break;
    }
}

UINT16 FixedIpFieldMaximum(ITEM_ROLE role) {
    if (role < ITEM_ROLE_FIRST_OCTET || role > ITEM_ROLE_LAST_OCTET)
        return 0;
    const UINT32 field = role - ITEM_ROLE_FIRST_OCTET;
    const UINT32 group = field / 4;
    return field % 4 == 0 && group != 1 ? 223 : 255;  // group 1 is the subnet mask
}

UINT16 FailedBootMessageId(EFI_STATUS status) {
    return status == EFI_SECURITY_VIOLATION || status == EFI_ACCESS_DENIED ? STR_SECURE_BOOT_NOTICE
                                                                          : STR_BOOT_FAILED;
}

BOOLEAN RunActionControl(SETUP_CONTROL* control, ITEM_RECORD* record) {
    (void)record;
    UINT32 actionValue = 0;
    const SETUP_ACTION_RECORD* action = GetControlSpecialAction(control, &actionValue);
    if (!action)
        return FALSE;
    if (action->Flags & 1) {
        switch (action->Kind) {
        case kActionBootNow:
            if (gResetRequired) {
                ConfirmSaveAndReset();
                return TRUE;
            }
            if (gSetupBootBlocked)
                return TRUE;
            // STUB: the screen is not saved around the launch, nor the firmware mouse stopped.
            if (IsError(gSetupActionBoots.LaunchBootNow(actionValue)))
                DebugPrint(DEBUG_WARN, "boot-now entry %u did not start\n", actionValue);
            RefreshTree(gReturnScreen);
            ShowReturnScreen();
            return TRUE;
        case kActionChangedCallback:
            (void)SendQuestionChangedCallback(control->HiiHandle, UINT16(actionValue), UINT64(action));  // the driver reports its own failures
            return FALSE;
        case kActionExit:
            if (!RunExitAction(actionValue))
                DebugPrint(DEBUG_WARN, "exit action %u is not in the table\n", actionValue);
            return TRUE;
        default:
            // STUB: the legacy boot groups, the hard-disk security record and driver health
            // are not reached from here yet.
            DebugPrint(DEBUG_WARN, "STUB: action kind %u not run\n", action->Kind);
            return FALSE;
        }
    }
    if ((action->Flags & 6) == 0)
        return FALSE;
    if (gResetRequired) {
        ConfirmSaveAndReset();
        return TRUE;
    }
    if (gSetupBootBlocked)
        return FALSE;
    BOOLEAN booted = FALSE;
    EFI_STATUS failure = EFI_SUCCESS;
    if (action->Flags & 2) {
        const EFI_STATUS status = gSetupActionBoots.BootFirmwareFile(&action->FileGuid);
        booted = !IsError(status);
        if (!booted)
            failure = status;
    }
    if ((action->Flags & 4) && !booted) {
        CHAR16 path[kActionPathChars + 1];
        UINTN position = 0;
        while (!booted && NextActionPath(action->Paths, &position, path)) {
            if (path[0] == 0)
                continue;
            const EFI_STATUS status = gSetupActionBoots.BootRemovableMedia(path);
            booted = !IsError(status);
            failure = booted ? EFI_SUCCESS : status;
        }
    }
    RefreshTree(gReturnScreen);
    ShowReturnScreen();
    if (IsError(failure)) {
        ShowMessage(STR_WARNING, FailedBootMessageId(failure));
        return TRUE;
    }
    return booted;
}

VOID RefreshCurrentPageValues(SETUP_CONTROL* control) {
    (void)control;
    if (gScreenRefreshPending) {
        RefreshAllScreens();
        gScreenRefreshPending = 0;
    } else if (gReturnScreen != nullptr) {
        ITEM_NODE* page = CurrentFramePage() == gReturnScreen && gReturnScreen->FirstChild ? gReturnScreen->FirstChild
                                                                                          : CurrentFramePage();
        RefreshPageRows(page);
    }
    if (gReturnScreen != nullptr)
        ApplyDirtyLevels(gReturnScreen);
}

VOID SetupItemEventHandler(VOID* context, UINT32* event, VOID* value) {
    auto* record = static_cast<ITEM_RECORD*>(context);
    if (event == nullptr || record == nullptr)
        return;
    const UINT32 code = *event;
    const BOOLEAN marker = record == NoItemRecord();
    if (marker && (code == kItemEventRow || code == kItemEventActivate || code == kItemEventEsc ||
                   code == kItemEventFocusRequest))
        return;
    if (marker) {
        // A node without a record: only what needs none of it.
        if (code == kItemEventReturnFocus) {
            gReturnFocusRecord = static_cast<ITEM_RECORD*>(value);
        } else if (code == kItemEventTick) {
            HandleTick(record, value);
        } else if (code < kItemEventFocusGained || code > kItemEventEditBegun) {
            if (code != 1 && code != 2) {
                if (!gDialogOpen)
                    DispatchHotKey(FALSE);
                DispatchHotKey(TRUE);
            }
        }
        return;
    }
    switch (code) {
    case 1:
    case 2:
        return;
    case kItemEventRow:
        if (record->Class == ITEM_CLASS_CONTROL && record->Role == ITEM_ROLE_QUESTION_ROW) {
            if (record->RowCallback)
                record->RowCallback(record, value);
        } else if (record->Role == ITEM_ROLE_FAVOURITE) {
            CallPayload(record, 2, value);
        }
        return;
    case kItemEventActivate:
        if (record->Class == ITEM_CLASS_GUI)
            HandleGuiValue(record, value);
        else if (record->Class == ITEM_CLASS_CONTROL)
            HandleControlValue(record, value);
        return;
    case kItemEventEsc:
        HandleEsc(record);
        return;
    case kItemEventTick:
        HandleTick(record, value);
        return;
    case kItemEventFocusGained:
    case kItemEventFocusLost:
        if (record->Role == ITEM_ROLE_FAN_BUTTON)
            CallPayload(record, 3, value);
        return;
    case kItemEventPointerEntered:
    case kItemEventPointerLeft:
        if (record->Role == ITEM_ROLE_HOVER_BUTTON)
            CallPayload(record, 3, value);
        else if (record->Role == 0x41004)
            CallPayload(record, 1, value);
        return;
    case kItemEventReturnFocus:
        gReturnFocusRecord = static_cast<ITEM_RECORD*>(value);
        return;
    case kItemEventEditBegun:
        if (record->Role >= ITEM_ROLE_YEAR && record->Role <= ITEM_ROLE_SECOND) {
            UINT32 local = 0;
            CallPayload(record, 3, &local);
        }
        return;
    case kItemEventFocusRequest:
        FocusValueWidget(record);
        return;
    default:
        HandleKey(record, event, value);
        return;
    }
}

VOID DispatchSetupHotKey(GUI_KEY_DATA* key) { (void)HandleSetupHotKey(key); }  // never consumes the key

namespace {
// The item of `tree` whose widget is `widget`; null when none is.
ITEM_NODE* FindItemOfWidget(ITEM_NODE* tree, const CWidget* widget) {
    if (tree == nullptr)
        return nullptr;
    if (tree->WidgetKind != WIDGET_KIND_BARE_NODE && tree->Widget == widget)
        return tree;
    for (ITEM_NODE* child = tree->FirstChild; child; child = child->NextSibling)
        if (ITEM_NODE* found = FindItemOfWidget(child, widget))
            return found;
    return nullptr;
}
}  // namespace

VOID ShowEditBoxRangeError(CEditBox* box) {
    // Found before the box is shown: the box is not used after it (the screen may be rebuilt).
    ITEM_NODE* screen = gCurrentScreen;
    ITEM_NODE* item = FindItemOfWidget(screen, box);
    ITEM_RECORD* record = item != nullptr && IsItemRecord(item->Record) ? item->Record : nullptr;
    (void)ShowGuiMessageBoxIds(STR_ERROR, STR_INVALID_INPUT_RANGE, kMessageBoxOk, nullptr);
    if (screen != nullptr)
        ShowItemTree(screen, record);
}

VOID ResetSetupItemEvents() {
    gSetupRefreshRuns = 1;
    gSetupValueWriteRefresh = 0;
    gSetupHotKeyHandler = DispatchSetupHotKey;
    ZeroBytes(gFixedIpFields, sizeof(gFixedIpFields));
    gDateTimeFieldRecord = nullptr;
    gSetupActionBoots = {BootFirmwareFile, BootRemovableMediaDefault, LaunchBootNowEntry};
    gSetupBootBlocked = 0;
}
