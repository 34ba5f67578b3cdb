#include "gsetup/exit_actions.h"

#include "boot/boot_manager_hooks.h"
#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/setup_messages.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/password_question.h"
#include "core/ifr_question.h"
#include "core/save_changes.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/dialogs.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/password_dialog.h"
#include "gsetup/question_items.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_pages.h"
#include "gsetup/setup_screens.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "toolkit/gui_state.h"

UINT8 gSetupQuitRequested = 0;
EFI_STATUS gLastSaveStatus = EFI_SUCCESS;

namespace {

// ---- Layout and properties ----

constexpr INT32 kConfirmDimLayoutId = 63;
constexpr INT32 kConfirmPanelLayoutId = 64;
constexpr INT32 kConfirmDimObjectId = 0x1001;
constexpr INT32 kConfirmPanelObjectId = 0x1002;
constexpr INT32 kValueText = 105;

const SCREEN_LAYOUT_ROW kConfirmDialogLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, kConfirmRootLayoutId, kConfirmRootObjectId},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kConfirmRootLayoutId, kConfirmDimLayoutId, kConfirmDimObjectId},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kConfirmRootLayoutId, kConfirmPanelLayoutId, kConfirmPanelObjectId},
    {nullptr, 0, 0, kValueText, WIDGET_KIND_STATIC_TEXT, kConfirmRootLayoutId, kConfirmTitleLayoutId,
     kConfirmTitleObjectId},
    {nullptr, 0, 0, kValueText, WIDGET_KIND_STATIC_TEXT, kConfirmRootLayoutId, kConfirmMessageLayoutId,
     kConfirmMessageObjectId},
    {ConfirmDialogOkHandler, STR_OK, 0, kValueText, WIDGET_KIND_BUTTON, kConfirmRootLayoutId, kConfirmOkLayoutId,
     kConfirmOkObjectId},
    {ConfirmDialogCancelHandler, STR_CANCEL, 0, kValueText, WIDGET_KIND_BUTTON, kConfirmRootLayoutId,
     kConfirmCancelLayoutId, kConfirmCancelObjectId},
    {},
};

ITEM_ROLE ConfirmRoleOf(INT32 layoutId) {
    if (layoutId == kConfirmRootLayoutId)
        return ITEM_ROLE_DIALOG_ROOT;
    if (layoutId >= kConfirmTitleLayoutId && layoutId <= kConfirmCancelLayoutId)
        return ITEM_ROLE_PAYLOAD_TEXT;
    return 0;
}

constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }
// 10131007-9EDD-469F-A07A-6D875C1FF85F, the GUI's text font, as attribute 309 stores it.
constexpr PROPERTY_ROW TextFont(UINT32 objectId) {
    return {objectId, 309, {0x07, 0x10, 0x13, 0x10, 0xDD, 0x9E, 0x9F, 0x46, 0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};
}

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kPressedCyan = 0xCC1CECFE;
constexpr UINT32 kGrey = 0xFF727271;

// The dialog buttons' style: texts, fill, border and shadow by state.
#define CONFIRM_BUTTON(id, x)                                                                                   \
    Property(id, 301, x), Property(id, 302, 534), Property(id, 303, 130), Property(id, 304, 35),              \
        Property(id, 305, kWhite), TextFont(id), Property(id, 310, 14), Property(id, 312, 1),                 \
        Property(id, 328, 1), Property(id, 314, kWhite), Property(id, 317, kWhite), Property(id, 316, kCyan), \
        Property(id, 315, kGrey), Property(id, 393, 1), Property(id, 394, 1), Property(id, 395, 1),            \
        Property(id, 1000, kWhite), Property(id, 1001, kPressedCyan), Property(id, 1003, kPressedCyan),       \
        Property(id, 1004, kPressedCyan), Property(id, 1002, kGrey), Property(id, 1005, 1),                   \
        Property(id, 1007, 1), Property(id, 1008, 1), Property(id, 1006, kPressedCyan),                      \
        Property(id, 1009, kPressedCyan), End(id)

}  // namespace

const PROPERTY_ROW kConfirmDialogProperties[] = {
    Property(kConfirmRootObjectId, 301, 0), Property(kConfirmRootObjectId, 302, 0),
    Property(kConfirmRootObjectId, 303, 1024), Property(kConfirmRootObjectId, 304, 768), End(kConfirmRootObjectId),
    Property(kConfirmDimObjectId, 301, 0), Property(kConfirmDimObjectId, 302, 0), Property(kConfirmDimObjectId, 303, 1024),
    Property(kConfirmDimObjectId, 304, 768), Property(kConfirmDimObjectId, 306, 0xFF000000),
    Property(kConfirmDimObjectId, 329, 70), End(kConfirmDimObjectId),
    Property(kConfirmPanelObjectId, 301, 0), Property(kConfirmPanelObjectId, 302, 229),
    Property(kConfirmPanelObjectId, 303, 1024), Property(kConfirmPanelObjectId, 304, 350),
    Property(kConfirmPanelObjectId, 306, 0xFF2B2C2D), End(kConfirmPanelObjectId),
    Property(kConfirmTitleObjectId, 301, 225), Property(kConfirmTitleObjectId, 302, 239),
    Property(kConfirmTitleObjectId, 303, 600), Property(kConfirmTitleObjectId, 305, kWhite), TextFont(kConfirmTitleObjectId),
    Property(kConfirmTitleObjectId, 310, 18), Property(kConfirmTitleObjectId, 330, 1), End(kConfirmTitleObjectId),
    Property(kConfirmMessageObjectId, 301, 225), Property(kConfirmMessageObjectId, 302, 279),
    Property(kConfirmMessageObjectId, 303, 600), Property(kConfirmMessageObjectId, 305, kWhite),
    TextFont(kConfirmMessageObjectId), Property(kConfirmMessageObjectId, 310, 14),
    Property(kConfirmMessageObjectId, 330, 1), End(kConfirmMessageObjectId),
    CONFIRM_BUTTON(kConfirmOkObjectId, 520),
    CONFIRM_BUTTON(kConfirmCancelObjectId, 660),
    {},
};
#undef CONFIRM_BUTTON
const UINTN kConfirmDialogPropertyRows = sizeof(kConfirmDialogProperties) / sizeof(kConfirmDialogProperties[0]);

const MESSAGE_BOX_TEXT kGuiGeneralHelpMessage = {0, STR_GUI_GENERAL_HELP, 0, ~0ull, STR_GUI_FUNCTION_KEYS, {}};

namespace {

// The node array the last build made (its element 0 is gConfirmDialog).
ITEM_NODE* sConfirmNodes = nullptr;
VOID FreeNodes(ITEM_NODE** nodes) {
    if (*nodes == nullptr)
        return;
    if (gCurrentScreen == &(*nodes)[0])
        gCurrentScreen = nullptr;
    FreeItemTree(&(*nodes)[0]);
    FreeBuffer(*nodes);
    *nodes = nullptr;
}


const MESSAGE_BOX_TEXT kSubmitErrorMessage = {0, STR_ERROR, 0, ~0ull, STR_SUBMIT_ERROR, {}};
const MESSAGE_BOX_TEXT kPasswordNotClearedMessage = {0, STR_ERROR, 0, ~0ull, STR_PASSWORD_NOT_CLEARED, {}};

ITEM_GUI_PAYLOAD* PayloadOf(ITEM_NODE* node) {
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Class != ITEM_CLASS_GUI)
        return nullptr;
    return static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload);
}

ITEM_NODE* ConfirmNode(INT32 objectId) { return gConfirmDialog ? FindItemById(gConfirmDialog, objectId) : nullptr; }

BOOLEAN DialogIsBuilt() {
    return gConfirmDialog != nullptr && IsItemRecord(gConfirmDialog->Record) &&
           gConfirmDialog->Record->Role == ITEM_ROLE_DIALOG_ROOT;
}

VOID SetNodeText(INT32 objectId, UINT16 stringId) {
    ITEM_NODE* node = ConfirmNode(objectId);
    if (ITEM_GUI_PAYLOAD* payload = PayloadOf(node)) {
        payload->StringId = stringId;
        RaiseDirtyLevel(node, DIRTY_TEXT);
    }
}

VOID SetNodeAction(INT32 objectId, CONFIRM_ACTION code) {
    if (ITEM_GUI_PAYLOAD* payload = PayloadOf(ConfirmNode(objectId)))
        payload->Value = code;
}

// Ends the session's main loop at the end of its turn.
VOID Quit() {
    gSetupQuitRequested = 1;
    if (GUI_STATE* state = GetGuiState())
        state->Quit = 1;
}

VOID EndModalLoop() {
    if (GUI_STATE* state = GetGuiState())
        state->ModalExit = 1;
}

VOID ShowReturnScreen() {
    if (gReturnScreen != nullptr)
        ShowItemTree(gReturnScreen, gReturnFocusRecord);
}

// The return screen with the page focus: the advanced-mode frame keeps its own remembered
// item, which its page tree brings back when shown without a record.
// STUB: the advanced-mode frame's remembered item is the frame's; until it is reachable the
// frame is shown with gReturnFocusRecord.
VOID ShowReturnScreenWithPageFocus() { ShowReturnScreen(); }

// The front page, when it is built; else the return screen.
VOID ShowFrontPageOrReturn() {
    if (gFrontPage != nullptr) {
        ShowItemTree(gFrontPage, gFrontPage->Record);
        return;
    }
    // STUB: the front page is not built yet; the screen the dialog came from stands in.
    ShowReturnScreen();
}

// A failure the user must see: the confirm dialog turned into a notice when it exists (its
// buttons both return), else the message box.
VOID ShowFailure(const MESSAGE_BOX_TEXT* message) {
    if (DialogIsBuilt()) {
        ShowConfirmDialog(message, CONFIRM_NOTICE);
        return;
    }
    UINT8 button = 0;
    if (IsError(ShowSetupMessage(HII_HANDLE_SYSTEM, message->TitleId, message->TextId, kMessageButtonsOk, &button)))
        DebugPrint(DEBUG_WARN, "the failure message %u could not be shown\n", message->TextId);
}

// The saves' common part: the simple mode's state and the front page's order first, then the
// cache. A failure is shown and kept in gLastSaveStatus.
EFI_STATUS SaveForExit() {
    // STUB: the front page's layout order, the simple-mode screen's tuning index and its
    // pending boot order belong to screens not built yet; nothing of theirs is pending.
    gLastSaveStatus = SaveChangedVariables();
    if (IsError(gLastSaveStatus)) {
        DebugPrint(DEBUG_WARN, "setup save failed: %r\n", gLastSaveStatus);
        ShowSaveFailure();
    }
    return gLastSaveStatus;
}

// The current display language (the cached language variable) becomes the language kept with
// the stored values, which previous values and defaults put back.
VOID KeepDisplayLanguageAsSaved() {
    UINTN size = 0;
    UINT8* language = CopyCachedVariable(kVariableIndexLanguage, &size);
    if (language == nullptr || size == 0) {
        FreeBuffer(language);
        return;
    }
    FreeBuffer(gSavedLanguageValue);
    gSavedLanguageValue = language;
    gSavedLanguageSize = size;
}

VOID DiscardEdits() {
    if (!gSetupSavedOnce)
        gResetRequired = 0;
    const EFI_STATUS status = LoadPreviousValues(FALSE, 0);
    if (IsError(status))
        DebugPrint(DEBUG_WARN, "previous values not loaded: %r\n", status);
    RefreshToolScreens();
}

// Code 18: the question's password cleared. When the clear does not succeed, nothing changes
// and the failure is shown: the cache is never made to look cleared over a disk that still
// has its password.
VOID ClearPasswordOfDialog() {
    SETUP_CONTROL* control = GetPasswordDialogControl();
    if (control == nullptr) {
        ShowReturnScreen();
        return;
    }
    if (IsError(ClearPasswordQuestion(control))) {
        ShowFailure(&kPasswordNotClearedMessage);
        return;
    }
    if (gReturnScreen != nullptr)
        RefreshPageRows(gReturnScreen->FirstChild);
    ShowReturnScreen();
}

// Code 19 and the Cancel of 18: back to the password dialog, its current password to be
// typed again.
VOID BackToPasswordDialog() {
    ITEM_RECORD* record = GetPasswordDialogRecord();
    if (record == nullptr) {
        ShowReturnScreen();
        return;
    }
    ClearCurrentPasswordEntry();
    PreparePasswordDialog(gPasswordDialog, record);
    // No focus record: the first box that takes the focus gets it (the root itself would keep
    // the keys from the boxes).
    ShowItemTree(gPasswordDialog, nullptr);
}

}  // namespace

EFI_STATUS ClearPasswordQuestion(const SETUP_CONTROL* control) {
    if (control == nullptr || control->ControlType != kControlPassword)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status;
    if (GetPasswordKeeper(control) == kPasswordKeptOnDisk) {
        SaveQuestionValueForCallback(control);
        const CHAR16 empty[1] = {0};
        status = SetHddPasswordFromControl(control, empty);
    } else {
        // The slot, the driver's callback or its own store: never zeros over a slot by hand.
        status = StorePasswordQuestion(control, u"");
    }
    if (IsError(status)) {
        DebugPrint(DEBUG_WARN, "the password of question %u was not cleared: %r\n", control->QuestionId, status);
        return status;
    }
    DebugPrint(DEBUG_INFO, "setup password: question %u cleared\n", control->QuestionId);
    RefreshHddSecurityRecord();
    if (GetPasswordKeeper(control) == kPasswordKeptOnDisk && (control->Flags & kControlCallback))
        (void)InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);  // the driver reports its own failures
    return EFI_SUCCESS;
}

// ---- The dialog ----

EFI_STATUS BuildConfirmDialog() {
    // A rebuild may come while a button of the old tree runs its handler (a message box
    // asked from inside its save): the widget keeps itself alive until its event is done.
    FreeConfirmDialog();
    ITEM_NODE* nodes = nullptr;
    RETURN_IF_ERROR(
        BuildItemTreeFromLayout(kConfirmDialogLayout, kConfirmDialogProperties, ConfirmRoleOf, &nodes, nullptr));
    nodes[0].HasHandler = 1;
    sConfirmNodes = nodes;
    gConfirmDialog = &nodes[0];
    return EFI_SUCCESS;
}

VOID FreeConfirmDialog() {
    FreeNodes(&sConfirmNodes);
    gConfirmDialog = nullptr;
}

VOID SetConfirmDialogAction(const MESSAGE_BOX_TEXT* record, CONFIRM_ACTION code) {
    if (!DialogIsBuilt() || record == nullptr)
        return;
    SetNodeText(kConfirmTitleObjectId, record->TitleId);
    SetNodeText(kConfirmMessageObjectId, record->TextId);
    SetNodeText(kConfirmOkObjectId, STR_OK);
    SetNodeText(kConfirmCancelObjectId, STR_CANCEL);
    SetNodeAction(kConfirmOkObjectId, code);
    SetNodeAction(kConfirmCancelObjectId, code);
}

VOID ShowConfirmDialog(const MESSAGE_BOX_TEXT* record, CONFIRM_ACTION code) {
    if (!DialogIsBuilt())
        return;
    SetConfirmDialogAction(record, code);
    // One line per opening: the debug console shows what the user is asked, and how often.
    DebugPrint(DEBUG_INFO, "setup confirm dialog: %u\n", code);
    ShowItemTree(gConfirmDialog, nullptr);
}

CONFIRM_ACTION GetConfirmDialogAction() {
    const ITEM_GUI_PAYLOAD* payload = PayloadOf(ConfirmNode(kConfirmOkObjectId));
    return payload ? payload->Value : 0;
}

VOID ConfirmDialogOkHandler(ITEM_RECORD* record, VOID* value) {
    (void)value;
    if (!IsItemRecord(record) || record->Class != ITEM_CLASS_GUI || record->Payload == nullptr)
        return;
    const CONFIRM_ACTION code = static_cast<ITEM_GUI_PAYLOAD*>(record->Payload)->Value;
    switch (code) {
    case CONFIRM_SAVE_AND_EXIT:
    case CONFIRM_SAVE_AND_RESET:
        if (IsError(SaveForExit()))
            return;  // the failure is on screen; the session stays with its edits
        gSetupSavedOnce = 1;
        if (code == CONFIRM_SAVE_AND_RESET)
            gResetRequired = 1;
        Quit();
        return;
    case CONFIRM_EXIT_WITHOUT_SAVING:
        DiscardEdits();
        gSetupSavedOnce = 0;
        Quit();
        return;
    case CONFIRM_RESET_WITHOUT_SAVING:
        gResetRequired = 1;
        gSetupSavedOnce = 0;
        Quit();
        return;
    case CONFIRM_SAVE_VALUES:
        if (IsError(SaveForExit()))
            return;
        KeepDisplayLanguageAsSaved();
        gSetupSavedOnce = 1;
        ShowReturnScreen();
        return;
    case CONFIRM_LOAD_PREVIOUS_VALUES: {
        // The stored language comes back with the values.
        const EFI_STATUS status = LoadPreviousValues(FALSE, 0);
        if (IsError(status))
            DebugPrint(DEBUG_WARN, "previous values not loaded: %r\n", status);
        RefreshToolScreens();
        ShowReturnScreenWithPageFocus();
        return;
    }
    case CONFIRM_LOAD_DEFAULTS:
        RunHookWithArgs(HOOK_LOAD_DEFAULTS, LoadDefaultsHook, reinterpret_cast<UINTN>(&gStdDefaultsCache), 0);
        // STUB: the tuning profile's remembered state and the simple-mode screen's rebuild
        // after defaults belong to screens not built yet.
        RefreshToolScreens();
        ShowReturnScreenWithPageFocus();
        return;
    case CONFIRM_SAVE_USER_DEFAULTS:
        SaveUserDefaults();
        KeepDisplayLanguageAsSaved();
        ShowReturnScreen();
        return;
    case CONFIRM_RESTORE_USER_DEFAULTS:
        RestoreUserDefaults();
        RefreshToolScreens();
        ShowReturnScreenWithPageFocus();
        return;
    case CONFIRM_SAVE_BOOT_ORDER:
        // STUB: the Boot Order page and its pending order are not built yet: nothing is
        // pending, so nothing is written.
        if (gFrontPage != nullptr) {
            gReturnScreen = gFrontPage;
            gReturnFocusRecord = gFrontPage->Record;
        }
        ShowFrontPageOrReturn();
        return;
    case CONFIRM_DISCARD_CHANGES:
        DiscardEdits();
        RestoreSetupLanguage();
        gSetupSavedOnce = 0;
        if (gFrontPage != nullptr) {
            gReturnScreen = gFrontPage;
            gReturnFocusRecord = gFrontPage->Record;
        }
        ShowFrontPageOrReturn();
        return;
    case CONFIRM_CLEAR_PASSWORD:
        ClearPasswordOfDialog();
        return;
    case CONFIRM_PASSWORD_ERROR:
        BackToPasswordDialog();
        return;
    case CONFIRM_MESSAGE_BOX:
        gMessageBoxResult = kMessageBoxAccepted;
        EndModalLoop();
        // While a rebuilt page's options are being deleted its rows are left as they are.
        if (!gDeleteOptionFlag && gReturnScreen != nullptr)
            RefreshPageRows(gReturnScreen->FirstChild);
        ShowReturnScreen();
        return;
    case CONFIRM_LEAVE_BBS_MENU:
        ShowFrontPageOrReturn();
        return;
    default:  // notices, no entries, the line limit
        ShowReturnScreen();
        return;
    }
}

VOID ConfirmDialogCancelHandler(ITEM_RECORD* record, VOID* value) {
    (void)value;
    if (!IsItemRecord(record) || record->Class != ITEM_CLASS_GUI || record->Payload == nullptr)
        return;
    switch (static_cast<ITEM_GUI_PAYLOAD*>(record->Payload)->Value) {
    case CONFIRM_SAVE_BOOT_ORDER:
    case CONFIRM_LEAVE_BBS_MENU:
        // STUB: the Boot Order page and the BBS menu are not built yet; the return screen
        // stands in for them.
        ShowReturnScreen();
        return;
    case CONFIRM_MESSAGE_BOX:
        gMessageBoxResult = kMessageBoxRefused;
        EndModalLoop();
        ShowReturnScreen();
        return;
    case CONFIRM_CLEAR_PASSWORD:
        BackToPasswordDialog();
        return;
    default:
        ShowReturnScreen();
        return;
    }
}

// ---- Openers ----

VOID ConfirmSaveAndExit() { ShowConfirmDialog(&gBuiltInMessages[kMessageSaveAndExit], CONFIRM_SAVE_AND_EXIT); }
VOID ConfirmExitWithoutSaving() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageExitWithoutSaving], CONFIRM_EXIT_WITHOUT_SAVING);
}
VOID ConfirmResetWithoutSaving() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageResetWithoutSaving], CONFIRM_RESET_WITHOUT_SAVING);
}
VOID ConfirmSaveValues() { ShowConfirmDialog(&gBuiltInMessages[kMessageSaveSetupValues], CONFIRM_SAVE_VALUES); }
VOID ConfirmLoadPreviousValues() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageLoadPreviousValues], CONFIRM_LOAD_PREVIOUS_VALUES);
}
VOID ConfirmLoadOptimizedDefaults() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageLoadOptimizedDefaults], CONFIRM_LOAD_DEFAULTS);
}
VOID ConfirmSaveUserDefaults() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageSaveUserDefaults], CONFIRM_SAVE_USER_DEFAULTS);
}
VOID ConfirmRestoreUserDefaults() {
    ShowConfirmDialog(&gBuiltInMessages[kMessageRestoreUserDefaults], CONFIRM_RESTORE_USER_DEFAULTS);
}

VOID OpenSaveAndResetDialog() {
    if (IsError(BuildSaveAndResetDialog()) || gSaveResetDialog == nullptr) {
        DebugPrint(DEBUG_WARN, "the save-and-reset dialog could not be built\n");
        return;
    }
    ITEM_NODE* ok = FindItemById(gSaveResetDialog, kSaveResetOkObjectId);
    ShowItemTree(gSaveResetDialog, ok ? ok->Record : nullptr);
}

VOID OpenFlashUtilityAction() {
    // STUB: the firmware-update utility is not built yet.
    DebugPrint(DEBUG_WARN, "STUB: the firmware-update utility is not built\n");
}

// ---- The exit-action table ----

const EXIT_ACTION_ENTRY gExitActionTable[] = {
    {0x27, OpenFlashUtilityAction},
    {1, ConfirmSaveAndExit},
    {2, ConfirmExitWithoutSaving},
    {9, OpenSaveAndResetDialog},
    {10, ConfirmResetWithoutSaving},
    {3, ConfirmSaveValues},
    {4, ConfirmLoadPreviousValues},
    {5, ConfirmLoadOptimizedDefaults},
    {6, ConfirmSaveUserDefaults},
    {7, ConfirmRestoreUserDefaults},
    {kExitActionTableEnd, nullptr},
};

EXIT_ACTION_HANDLER FindExitAction(UINT64 id) {
    constexpr UINTN kMostRows = 255;
    for (UINTN i = 0; i < kMostRows && gExitActionTable[i].Id != kExitActionTableEnd; i++)
        if (gExitActionTable[i].Id == id)
            return gExitActionTable[i].Handler;
    return nullptr;
}

BOOLEAN RunExitAction(UINT64 id) {
    EXIT_ACTION_HANDLER handler = FindExitAction(id);
    if (handler == nullptr)
        return FALSE;
    handler();
    return TRUE;
}

// ---- Function keys ----

BOOLEAN IsAdvancedFrame(const ITEM_NODE* node) {
    return node != nullptr && IsItemRecord(node->Record) && node->Record->Role == ITEM_ROLE_FRAME_ROOT;
}

BOOLEAN IsSimpleModeScreen(const ITEM_NODE* node) {
    // STUB: the simple-mode screen is not built yet; no screen is it.
    (void)node;
    return FALSE;
}

// Reached only from screens that pass Esc on as an unhandled key (the tool screens): on the
// frame the page container turns Esc into its back navigation, which asks on a top page.
VOID EscapeHotKey(UINTN, UINTN, UINTN) {
    if (IsAdvancedFrame(gCurrentScreen))
        ShowConfirmDialog(&gBuiltInMessages[kMessageExitWithoutSaving], CONFIRM_DISCARD_CHANGES);
    else
        ShowReturnScreen();
}

VOID PreviousValuesHotKey(UINTN, UINTN, UINTN) {
    if (IsAdvancedFrame(gCurrentScreen))
        ConfirmLoadPreviousValues();
}

VOID OptimizedDefaultsHotKey(UINTN, UINTN, UINTN) {
    if (IsAdvancedFrame(gCurrentScreen) || IsSimpleModeScreen(gCurrentScreen))
        ConfirmLoadOptimizedDefaults();
}

VOID GeneralHelpHotKey(UINTN, UINTN, UINTN) {
    if (IsAdvancedFrame(gCurrentScreen))
        ShowConfirmDialog(&kGuiGeneralHelpMessage, CONFIRM_NOTICE);
}

VOID SaveHotKey(UINTN, UINTN, UINTN) {
    // STUB: the simple mode's pending boot order is not built yet; nothing is pending.
    if (IsAdvancedFrame(gCurrentScreen) || IsSimpleModeScreen(gCurrentScreen))
        OpenSaveAndResetDialog();
}

// ---- Session state ----

EFI_STATUS SaveAndExitAction() {
    RETURN_IF_ERROR(SaveForExit());
    gSetupSavedOnce = 1;
    gResetRequired = 1;
    Quit();
    return EFI_SUCCESS;
}

VOID LeaveSetupWithoutSaving() { Quit(); }

VOID QuitSetupSession() { Quit(); }

VOID ShowSaveFailure() { ShowFailure(&kSubmitErrorMessage); }

VOID ReportFormSaveFailure() {
    if (DialogIsBuilt())
        ShowConfirmDialog(&kSubmitErrorMessage, CONFIRM_NOTICE);
}

VOID RefreshToolScreens() {
    if (IsAdvancedFrame(gReturnScreen))
        RefreshItemTreeValues(gReturnScreen);
    // STUB: the simple-mode screen, the fan page and the tree map are not built yet.
}

VOID EFIAPI ResetSystemCold(EFI_EVENT event, VOID* context) {
    (void)event;
    (void)context;
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

VOID ResetExitActions() {
    FreeConfirmDialog();
    gSetupQuitRequested = 0;
    gLastSaveStatus = EFI_SUCCESS;
}
