// The graphical setup's dialogs: the message box (four ways to call it), the list popup, the
// progress box and the edit box. Each is an item tree built from its static layout and
// property tables (designed for 1024 x 768) and runs the GUI's modal loop until a button, a
// list choice or Esc ends it; it then shows gReturnScreen again. During a session the
// message box, the list popup and the progress box also serve slots 4, 13 and 15 of the
// POST manager (gsetup/post_manager_slots.h lends them).
//
// A dialog opened while another one's loop runs (a POST-manager caller asking from inside a
// callback) shows the outer dialog again when it closes, and leaves gDialogOpen set for it.
#pragma once

#include "core/text_popups.h"
#include "gsetup/item_tree.h"
#include "system/post_manager_protocol.h"
#include "system/post_popup_records.h"
#include "uefi/base.h"
#include "uefi/hii.h"

// ---- Message box ----

// The button sets of a message box: 1 "Ok" alone, 3 "Yes" and "No", any other "Ok" and
// "Cancel".
constexpr UINT8 kMessageBoxOk = 1;
constexpr UINT8 kMessageBoxYesNo = 3;
// The answer: 0 for Ok or Yes, 1 for Cancel, No or Esc. The confirm dialog's buttons set it
// for CONFIRM_MESSAGE_BOX.
constexpr UINT32 kMessageBoxAccepted = 0;
constexpr UINT32 kMessageBoxRefused = 1;
extern UINT32 gMessageBoxResult;

// The record's title and message ids are of the system's own package list.
UINT32 ShowGuiMessageBox(const MESSAGE_BOX_TEXT* record, UINT8 type);
// The message text is stored in every language under the box's own reserved id (the same id
// every time); *result (when given) takes the answer's low byte. EFI_SUCCESS.
EFI_STATUS ShowGuiMessageBoxWithText(UINT16 titleId, const CHAR16* message, UINT8 type, UINT8* result);
EFI_STATUS ShowGuiMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type, UINT8* result);
// Both texts stored under the box's reserved ids; POST-manager slot 4 during a session.
EFI_STATUS EFIAPI ShowGuiMessageBoxText(CHAR16* title, CHAR16* message, UINT8 type, UINT8* result);

// ---- List popup ----

// The most entries the popup shows: its option data counts them in a byte.
constexpr UINT16 kListPopupMostEntries = 255;

// The working record of one list popup.
struct LIST_POPUP_REQUEST {
    UINT16 TitleId;   // in the caller's package; 0xFFFF = none
    UINT16 Count;     // entries of the working copy
    POST_MENU_ITEM* Entries;  // owned working copy: selectable entries first, then the others
    UINT16* CallerIndexes;    // owned, per working entry: its index in the caller's array
    UINT16 LegendId;  // in the caller's package; 0xFFFF = none
    UINT16 NotSelectableCount;  // entries of the copy after the selectable ones
    UINT8 FileChooser;          // an empty list says that no file system holds a file
};

// What RunListPopup shows: the selectable entries' text ids in order, and their package.
// BuildItemOptionData makes the list node's options of them.
struct LIST_POPUP_ENTRIES {
    UINT16* TextIds;  // owned pool array
    UINT16 Count;
    EFI_HII_HANDLE Package;
};
extern LIST_POPUP_ENTRIES gListPopupEntries;
// Set by the file choosers (screen capture, firmware update) around their popup: an empty
// list then says "No Valid File Available in the Selected File System".
extern UINT8 gListPopupFileSystemSelect;

// Set when Esc ended the list popup (the item handler sets it); the popup clears it.
extern UINT8 gListPopupEscaped;

// POST-manager slot 13 during a session, and the boot-device popup. *selection is the chosen
// entry's index in the caller's array (0 without a choice). EFI_SUCCESS when an entry was
// chosen, EFI_ABORTED when Esc left it (as the slot's text menu answers Esc, which the
// boot-device popup reads as "boot using defaults"), EFI_UNSUPPORTED otherwise (Ok, Cancel,
// nothing to choose), EFI_INVALID_PARAMETER for a null array or selection,
// EFI_OUT_OF_RESOURCES. The caller's array is only read; at most kListPopupMostEntries
// selectable entries are shown.
EFI_STATUS EFIAPI ShowGuiListPopup(EFI_HANDLE package, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM* entries,
                                   UINT16 count, UINT16* selection);
// Runs the popup over the request; the index among the selectable entries.
UINT16 RunListPopup(EFI_HII_HANDLE package, LIST_POPUP_REQUEST* request);
// (Re)builds gListPopup; its widgets are made when it is shown.
EFI_STATUS BuildListPopup();
// A question callback is about to run: a menu the form driver opens in it belongs to that
// question. The list node (layout 21) of the tree takes a copy of the record.
VOID SetListPopupQuestionRecord(ITEM_NODE* tree, const ITEM_RECORD* record);
VOID ListPopupOkHandler(ITEM_RECORD* record, VOID* value);
VOID ListPopupCancelHandler(ITEM_RECORD* record, VOID* value);
// The title node takes the record's title id and the legend node its message id.
VOID SetListPopupTexts(const MESSAGE_BOX_TEXT* record);
// Whether the node is the list popup's list, and that list's option data: the entries
// RunListPopup shows (gListPopupEntries).
BOOLEAN IsListPopupListNode(const ITEM_NODE* node);
VOID* BuildListPopupOptionData();

// ---- Progress box ----

extern ITEM_NODE* gProgressDialog;
// The percent the value bar shows: a new buffer every update, handed to the bar's item once
// (GetItemValue takes it).
extern UINT32* gProgressValue;

constexpr UINT8 kProgressCreate = 1;
constexpr UINT8 kProgressUpdate = 2;
constexpr UINT8 kProgressClose = 3;
// POST-manager slot 15 during a session: one turn of the GUI per call. EFI_NOT_READY without
// console output.
EFI_STATUS EFIAPI ShowGuiProgress(UINT8 state, CHAR16* title, CHAR16* message, CHAR16* legend, UINTN percent,
                                  VOID** handle, POST_MSGBOX_KEY* outKey);
// EFI_UNSUPPORTED for an update without a handle pointer (after the texts were stored).
EFI_STATUS RunGuiProgress(UINT8 state, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                          UINTN percent, VOID** handle);
EFI_STATUS BuildProgressDialog();
VOID SetProgressTexts(const MESSAGE_BOX_TEXT* record, UINT16 percentTextId);
// "Progress: N%" (N at most 99) and, at 100 or more, the next count of trailing dots.
VOID FormatProgressText(UINTN percent, CHAR16* out, UINTN outChars);

// ---- Edit box ----

extern ITEM_NODE* gEditBoxDialog;
// The caller's text buffer (maximum + 1 characters) and its maximum length in characters.
extern CHAR16* gEditBoxText;
extern UINT64 gEditBoxMaxLength;

// Runs the edit box over the caller's buffer, which holds at most `maximum` characters and
// its terminating zero. A null package shows the texts strings 503 and 504 hold. The
// committed text is in the buffer afterwards; a cancelled box leaves it as it was.
VOID ShowGuiEditBox(EFI_HII_HANDLE package, UINT16 titleId, UINT16 promptId, CHAR16* buffer, UINT64 maximum);
EFI_STATUS BuildEditBoxDialog();
VOID EditBoxOkHandler(ITEM_RECORD* record, VOID* value);
VOID EditBoxCloseHandler(ITEM_RECORD* record, VOID* value);
// The edit box's text committed: copied into the caller's buffer, at most the maximum length
// and the terminating zero.
VOID StoreEditBoxText(const CHAR16* text);
// The box's text as a new pool buffer with its size in bytes (GetItemValue of role
// 0x1001F).
VOID CopyEditBoxText(VOID** outBuffer, UINT32* outSize);

// The payload of an edit box node: five words, the string id first and the handler fourth.
struct EDIT_BOX_PAYLOAD {
    UINT64 StringId;
    UINT64 Unused1;
    UINT64 Unused2;
    ITEM_HANDLER Handler;
    UINT64 Unused4;
};

// ---- Session ----

// The dialogs' trees of a session: the list popup and the progress box (the confirm dialog
// is the exit actions').
VOID BuildPrebuiltDialogs();
// Frees the dialogs' trees and state at the session's end.
VOID ReleaseDialogs();
// Host tests: the start state.
VOID ResetDialogs();
