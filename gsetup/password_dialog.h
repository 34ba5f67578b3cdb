// The password dialog: the screen on which a password question is set, changed or cleared.
// Three masked entries (the current password, shown only when one is stored, the new one
// and its confirmation), Ok and Cancel. Unlike the modal dialogs it is shown as an ordinary
// screen; what Ok finds goes through the confirm dialog (codes 18 and 19), whose buttons lead
// back here or to gReturnScreen.
//
// The texts typed are kept by the dialog (never in a record's value), handed to the
// question's keeper (core/password_question.h: a one-way slot, the drive, the driver's
// callback or its own store) and wiped before they are freed. Wrong current passwords are
// limited to kPasswordAttemptLimit in a boot, as at the POST prompt.
#pragma once

#include "gsetup/item_tree.h"
#include "uefi/base.h"

// Layout ids of the three entries and of the current-password row and label.
constexpr INT32 kPasswordRootLayoutId = 24;
constexpr INT32 kPasswordCurrentRowLayoutId = 29;
constexpr INT32 kPasswordCurrentLabelLayoutId = 30;
constexpr INT32 kPasswordCurrentLayoutId = 31;
constexpr INT32 kPasswordNewLayoutId = 34;
constexpr INT32 kPasswordConfirmLayoutId = 37;
constexpr INT32 kPasswordOkLayoutId = 38;
constexpr INT32 kPasswordCancelLayoutId = 39;

// What CheckPasswordEntries found (a value that is an error status means no outcome).
enum : UINT64 {
    PASSWORD_OUTCOME_NONE = 0,           // nothing decided or stored: the dialog stays
    PASSWORD_OUTCOME_STORED = 1,
    PASSWORD_OUTCOME_CLEAR_ASKED = 2,    // the right current password and nothing new
    PASSWORD_OUTCOME_INVALID = 3,        // lengths out of range, or new and confirmation differ
    PASSWORD_OUTCOME_WRONG_CURRENT = 4,  // also every try after the limit
};

// Frees the dialog a build made before (its widgets, records, typed texts) and builds it
// again into gPasswordDialog, unbound and not shown. EFI_OUT_OF_RESOURCES leaves it null.
EFI_STATUS BuildPasswordDialog();
// Frees the dialog (the session's end).
VOID FreePasswordDialog();

// Binds the tree to the question of `questionRecord` (borrowed; its three entries take
// copies of it, role 0x10002) and hides the current-password row when no password is
// stored. Every node goes to DIRTY_REBUILD.
VOID PreparePasswordDialog(ITEM_NODE* tree, const ITEM_RECORD* questionRecord);
// Builds, binds, prepares and shows the dialog for the question (the item event handler's
// opening). Nothing happens without memory for it.
VOID OpenPasswordDialog(ITEM_RECORD* questionRecord);
// A key typed into an entry whose record is `record`: a printable character (32 to 126) is
// appended while the text is shorter than the question's maximum, Backspace (action 12)
// takes the last one off. The key is borrowed.
VOID TypePasswordCharacter(ITEM_NODE* tree, const ITEM_RECORD* record, const CHAR16* key, UINT32 action);

// The buttons' item handlers (an all-ones record does nothing). Cancel, like Esc, wipes what
// was typed before it shows gReturnScreen.
VOID PasswordOkHandler(ITEM_RECORD* record, VOID* value);
VOID PasswordCancelHandler(ITEM_RECORD* record, VOID* value);

// Checks the typed texts and stores a correct change; PASSWORD_OUTCOME_* or
// EFI_OUT_OF_RESOURCES. The typed texts stay; the check's own copies are wiped.
UINT64 CheckPasswordEntries(ITEM_NODE* tree);
// Whether the question of the entry's record has a password now.
BOOLEAN IsPasswordStored(const ITEM_NODE* node);
// Wipes and frees the three typed texts; the entries' boxes are emptied when next shown.
VOID ClearPasswordEntries(ITEM_NODE* tree);
// Wipes and frees the current password's typed text only.
VOID ClearCurrentPasswordEntry();

// The question the dialog is prepared for (the current-password entry's), or null.
struct SETUP_CONTROL;
SETUP_CONTROL* GetPasswordDialogControl();
// The record of the current-password entry (the one code 19 prepares again with), or null.
ITEM_RECORD* GetPasswordDialogRecord();
// Wrong current passwords counted in this boot.
UINT32 GetPasswordFailedAttempts();

// Back to the start state (host tests): the dialog freed and the attempts forgotten.
VOID ResetPasswordDialog();
