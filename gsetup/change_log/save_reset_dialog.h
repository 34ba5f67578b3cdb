// The save-and-reset dialog (F10, exit action 9), which lists the changed settings before the
// user saves and resets, and the last-modified popup, which lists what the last such save
// changed ("BiosEventLog").
#pragma once

#include "gsetup/item_tree.h"
#include "uefi/base.h"

// The payload of a list node filled by a provider (role ITEM_ROLE_TEXT_LIST). The provider is
// the payload's third word, run as an item handler with the list's record and a pointer to
// the 32-bit request: -1 asks it to fill Texts, Count and Selected; any other request is the
// index the user chose. The texts belong to the payload (pool strings in a pool array),
// replaced on each fill.
struct TEXT_LIST_PAYLOAD {
    CHAR16** Texts;
    UINT16 Count;
    UINT16 Selected;
    ITEM_HANDLER Provider;
};
static_assert(offsetof(TEXT_LIST_PAYLOAD, Provider) == 2 * sizeof(VOID*));
constexpr INT32 kTextListFill = -1;
// Frees the payload's texts (the payload itself stays).
VOID FreeTextListTexts(TEXT_LIST_PAYLOAD* payload);

// The two trees (node arrays built from their layout tables; null until built).
extern ITEM_NODE* gSaveResetDialog;
extern ITEM_NODE* gLastModifiedPopup;
constexpr INT32 kSaveResetOkObjectId = 0xA012;
constexpr INT32 kSaveResetListObjectId = 0xA011;
constexpr INT32 kLastModifiedListObjectId = 0xA010;

// Each frees the tree it built before, then builds it again (not shown).
EFI_STATUS BuildSaveAndResetDialog();
EFI_STATUS BuildLastModifiedPopup();
// Shows the last-modified popup without a focus record (the top bar's "Last modified").
VOID OpenLastModifiedPopup();
// Both trees (the session's end).
VOID FreeSaveResetDialogs();

// The providers of the two lists: a fill lists every changed setting (ChangeListProvider,
// which also prepares the pending log) or every line of "BiosEventLog", else the one line
// "You have not made any changes to the BIOS settings."; a chosen line does nothing.
VOID ChangeListProvider(ITEM_RECORD* record, VOID* request);
VOID LastModifiedListProvider(ITEM_RECORD* record, VOID* request);

// Ok: the change log, the favourites and the front page's order written, then every changed
// variable saved, then the session ends in a cold reset. A save that fails stops there: the
// failure is shown and the session stays, with its edits.
VOID SaveAndResetOkHandler(ITEM_RECORD* record, VOID* value);
// Cancel of this dialog and of other popups: back to gReturnScreen and gReturnFocusRecord.
VOID ReturnToScreenHandler(ITEM_RECORD* record, VOID* value);
