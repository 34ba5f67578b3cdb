// The confirm dialog and the exit actions of the graphical setup.
//
// The confirm dialog is the setup's one question box: a darkened screen with a panel of a
// title, a message and Ok / Cancel. Every way of leaving setup or of changing many values at
// once opens it with a CONFIRM_ACTION that both buttons carry; the Ok and Cancel handlers
// carry out, or refuse, what the code names. gExitActionTable binds the exit-action numbers of
// the setup-data image's action controls to their openers; the function-key handlers that
// open the dialog live here too, as does the cold reset.
#pragma once

#include "core/text_popups.h"
#include "gsetup/item_tree.h"
#include "uefi/base.h"

// What both buttons of the confirm dialog carry (the ITEM_GUI_PAYLOAD value).
typedef UINT32 CONFIRM_ACTION;
enum : CONFIRM_ACTION {
    CONFIRM_SAVE_AND_EXIT = 1,
    CONFIRM_EXIT_WITHOUT_SAVING = 2,
    CONFIRM_SAVE_VALUES = 3,
    CONFIRM_LOAD_PREVIOUS_VALUES = 4,
    CONFIRM_LOAD_DEFAULTS = 5,
    CONFIRM_SAVE_USER_DEFAULTS = 6,
    CONFIRM_RESTORE_USER_DEFAULTS = 7,
    CONFIRM_SAVE_AND_RESET = 9,
    CONFIRM_RESET_WITHOUT_SAVING = 10,
    CONFIRM_SAVE_BOOT_ORDER = 15,
    CONFIRM_DISCARD_CHANGES = 16,
    CONFIRM_CLEAR_PASSWORD = 18,
    CONFIRM_PASSWORD_ERROR = 19,
    CONFIRM_NOTICE = 20,
    CONFIRM_NO_ENTRIES = 21,
    CONFIRM_MESSAGE_BOX = 22,
    CONFIRM_LEAVE_BBS_MENU = 24,
    CONFIRM_LINE_LIMIT = 30,
};

// ---- The dialog ----

// Layout ids and object ids of the dialog's nodes (gConfirmDialog, item_tree.h, is the root).
constexpr INT32 kConfirmRootLayoutId = 62;
constexpr INT32 kConfirmTitleLayoutId = 65;
constexpr INT32 kConfirmMessageLayoutId = 66;
constexpr INT32 kConfirmOkLayoutId = 67;
constexpr INT32 kConfirmCancelLayoutId = 68;
constexpr INT32 kConfirmRootObjectId = 0x1000;
constexpr INT32 kConfirmTitleObjectId = 0x1003;
constexpr INT32 kConfirmMessageObjectId = 0x1004;
constexpr INT32 kConfirmOkObjectId = 0x1005;
constexpr INT32 kConfirmCancelObjectId = 0x1006;

// The dialog's property table, ended by a row of object id 0. A caller that needs another
// geometry (the one-button message box moves Ok to x 480) applies a copy of its own, never
// an edit of this one.
extern const PROPERTY_ROW kConfirmDialogProperties[];
extern const UINTN kConfirmDialogPropertyRows;  // the end row included

// Frees the dialog a build made before (its widgets, records and nodes) and builds it again
// into gConfirmDialog; the tree is not shown. EFI_OUT_OF_RESOURCES leaves gConfirmDialog null.
EFI_STATUS BuildConfirmDialog();
// Frees the dialog (the session's end).
VOID FreeConfirmDialog();

// Gives the dialog the record's title and message, "Ok" / "Cancel" and the code in both
// buttons, each node DIRTY_TEXT; nothing when the dialog is not built. The record is
// borrowed: its title and text ids are copied.
VOID SetConfirmDialogAction(const MESSAGE_BOX_TEXT* record, CONFIRM_ACTION code);
// SetConfirmDialogAction, then the dialog shown (no focus record); nothing without a dialog.
VOID ShowConfirmDialog(const MESSAGE_BOX_TEXT* record, CONFIRM_ACTION code);
// The code the dialog's buttons carry now (0 without a dialog).
CONFIRM_ACTION GetConfirmDialogAction();

// The two buttons' item handlers, run by SetupItemEventHandler; an all-ones or null record
// does nothing.
VOID ConfirmDialogOkHandler(ITEM_RECORD* record, VOID* value);
VOID ConfirmDialogCancelHandler(ITEM_RECORD* record, VOID* value);

// The message records of this subsystem (the core's gBuiltInMessages holds the others).
extern const MESSAGE_BOX_TEXT kGuiGeneralHelpMessage;  // "General Help" / the function-key list

// Clears the password of the question (the disk password behind it, then the security
// record and the question's callback). A clear that does not succeed changes nothing and is
// returned: the cache is never made to show a password cleared that the disk still has.
struct SETUP_CONTROL;
EFI_STATUS ClearPasswordQuestion(const SETUP_CONTROL* control);

// ---- Openers ----
// Each opens the confirm dialog with its message and code; nothing without a dialog.
VOID ConfirmSaveAndExit();
VOID ConfirmExitWithoutSaving();
VOID ConfirmResetWithoutSaving();
VOID ConfirmSaveValues();
VOID ConfirmLoadPreviousValues();
VOID ConfirmLoadOptimizedDefaults();
VOID ConfirmSaveUserDefaults();
VOID ConfirmRestoreUserDefaults();
// The save-and-reset dialog with the change list (gsetup/change_log/save_reset_dialog.h).
VOID OpenSaveAndResetDialog();
// The firmware-update utility.
VOID OpenFlashUtilityAction();

// ---- The exit-action table ----

typedef VOID (*EXIT_ACTION_HANDLER)();
struct EXIT_ACTION_ENTRY {
    UINT64 Id;
    EXIT_ACTION_HANDLER Handler;
};
constexpr UINT64 kExitActionTableEnd = 0xFF;
// Ids 0x27, 1, 2, 9, 10, 3, 4, 5, 6, 7 in this order, then the end row.
extern const EXIT_ACTION_ENTRY gExitActionTable[];
// The handler of the id (rows up to the end row, at most 255), or null.
EXIT_ACTION_HANDLER FindExitAction(UINT64 id);
// Runs the exit action; FALSE when the table has no such id.
BOOLEAN RunExitAction(UINT64 id);

// ---- Function keys (rows of gSetupHotKeys; the three arguments are ignored) ----

VOID EscapeHotKey(UINTN, UINTN, UINTN);             // Esc
VOID PreviousValuesHotKey(UINTN, UINTN, UINTN);     // F2
VOID OptimizedDefaultsHotKey(UINTN, UINTN, UINTN);  // F5
VOID GeneralHelpHotKey(UINTN, UINTN, UINTN);        // F1
VOID SaveHotKey(UINTN, UINTN, UINTN);               // F10

// Whether the node is the advanced-mode frame's root (a tree whose root record has the frame
// role), and the simple-mode screen's.
BOOLEAN IsAdvancedFrame(const ITEM_NODE* node);
BOOLEAN IsSimpleModeScreen(const ITEM_NODE* node);

// ---- Session state ----

// The session's quit request (also the GUI state's quit flag) and what the last save
// reported. The flag that values were saved in this session ("Save Setup Values") is
// gSetupSavedOnce of boot/previous_values.h.
extern UINT8 gSetupQuitRequested;
extern EFI_STATUS gLastSaveStatus;

// Saves the cache. A failed save is shown (the confirm dialog with "Submit error", or the
// message box while no dialog exists) and neither quits nor resets: the session stays with
// its edits, so nothing is lost behind a reset that looks like a save.
EFI_STATUS SaveAndExitAction();
// Ends the session without saving and without a reset.
VOID LeaveSetupWithoutSaving();
// Ends the session's main loop at the end of its turn (what happens then is gResetRequired's).
VOID QuitSetupSession();
// Tells the user that the save failed ("Submit error"): the confirm dialog as a notice when it
// is built, else the message box.
VOID ShowSaveFailure();
// A save a form driver asked for that failed: "Submit error" while the graphical session's
// dialogs are up; otherwise nothing (the core has logged it).
VOID ReportFormSaveFailure();
// Refreshes the values of the advanced-mode frame and the tool screens that exist; their
// dirty levels apply when each is next shown.
VOID RefreshToolScreens();

// ResetSystem (EfiResetCold, EFI_SUCCESS, no data); does not return on firmware. Also the
// notify function of the flash update's reset timer, hence the event signature.
VOID EFIAPI ResetSystemCold(EFI_EVENT event, VOID* context);

// Back to the start state (host tests).
VOID ResetExitActions();
