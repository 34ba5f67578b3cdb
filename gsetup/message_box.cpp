// The message box: the confirm dialog run modally with CONFIRM_MESSAGE_BOX, as "Ok" alone,
// "Yes" / "No" or "Ok" / "Cancel". A box opened while another one's loop runs gives the
// dialog back to the outer box, texts, buttons and layout, when it closes.
#include "core/hii_access.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "strings/string_ids.h"
#include "toolkit/widgets/option_list.h"

UINT32 gMessageBoxResult = kMessageBoxRefused;

namespace {

// The one-button box's Ok, and where it stands in the two-button dialog.
constexpr UINT32 kOneButtonOkX = 480;
constexpr UINT32 kPositionX = 301;
// Boxes open at once that are given their dialog back; a deeper one still runs, its outer
// box then shows whatever the deeper one left.
constexpr UINTN kMostNestedBoxes = 8;

struct OPEN_MESSAGE_BOX {
    MESSAGE_BOX_TEXT Record;
    UINT8 Type;
    UINT32 Depth;  // of its dialog run
};
OPEN_MESSAGE_BOX sOpenBoxes[kMostNestedBoxes] = {};
UINTN sOpenBoxCount = 0;

// The reserved strings of the calling forms with texts: made the first time, reused after;
// one record per nesting depth, so an inner box's texts never replace an outer box's.
MESSAGE_BOX_TEXT sWithTextRecords[kMostNestedBoxes] = {};
MESSAGE_BOX_TEXT sTextRecords[kMostNestedBoxes] = {};

UINTN Depth() { return sOpenBoxCount < kMostNestedBoxes ? sOpenBoxCount : kMostNestedBoxes - 1; }

BOOLEAN DialogHasRoot() {
    return gConfirmDialog != nullptr && IsItemRecord(gConfirmDialog->Record) &&
           gConfirmDialog->Record->Role == ITEM_ROLE_DIALOG_ROOT;
}

BOOLEAN DialogHasCancel() { return FindItemById(gConfirmDialog, kConfirmCancelObjectId) != nullptr; }

VOID SetButtonText(INT32 objectId, UINT16 id) {
    ITEM_NODE* node = FindItemById(gConfirmDialog, objectId);
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Payload == nullptr)
        return;
    static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload)->StringId = id;
    RaiseDirtyLevel(node, DIRTY_TEXT);
}

// The confirm dialog with Ok alone at x 480: laid out from a copy of its property table (the
// table serves every other use of the dialog), Cancel cut off the tree and freed.
VOID MakeOneButtonDialog() {
    if (IsError(BuildConfirmDialog()) || !DialogHasRoot())
        return;
    PoolPtr<PROPERTY_ROW> table(
        static_cast<PROPERTY_ROW*>(AllocateCopyBuffer(kConfirmDialogPropertyRows * sizeof(PROPERTY_ROW),
                                                      kConfirmDialogProperties)));
    if (table) {
        for (UINTN i = 0; i < kConfirmDialogPropertyRows; i++) {
            PROPERTY_ROW& row = table.Get()[i];
            if (row.ObjectId == UINT32(kConfirmOkObjectId) && row.Code == kPositionX) {
                ZeroBytes(row.Value, sizeof(row.Value));
                row.Value[0] = UINT8(kOneButtonOkX);
                row.Value[1] = UINT8(kOneButtonOkX >> 8);
            }
        }
    }
    if (ITEM_NODE* cancel = FindItemById(gConfirmDialog, kConfirmCancelObjectId)) {
        RemoveChildItem(cancel->Parent, cancel);
        // Out of the tree, the dialog's own freeing no longer reaches it.
        cancel->Parent = cancel->NextSibling = cancel->PreviousSibling = nullptr;
        FreeItemTree(cancel);
    }
    // Without a copy the one-button box keeps the two-button geometry, never an edited table.
    if (table)
        ApplyPropertyTable(gConfirmDialog, table.Get());
}

// The dialog made ready for a box of this type; FALSE when there is no dialog to show.
BOOLEAN PrepareBox(const MESSAGE_BOX_TEXT* record, UINT8 type) {
    if (type == kMessageBoxOk) {
        MakeOneButtonDialog();
    } else if (gConfirmDialog == nullptr || !DialogHasCancel()) {
        // After a one-button box (or before the first dialog): the two buttons again.
        (void)BuildConfirmDialog();
    }
    if (gConfirmDialog == nullptr)
        return FALSE;
    SetConfirmDialogAction(record, CONFIRM_MESSAGE_BOX);
    if (type == kMessageBoxYesNo && DialogHasRoot()) {
        SetButtonText(kConfirmOkObjectId, STR_YES);
        SetButtonText(kConfirmCancelObjectId, STR_NO);
    }
    return TRUE;
}

// A reserved string of the own package holding `text`: a new id the first time.
UINT16 StoreReserved(UINT16* id, const CHAR16* text) {
    const UINT16 stored = StoreOwnString(*id, text);
    if (stored != 0 && stored != 0xFFFF)
        *id = stored;
    return *id;
}

EFI_STATUS Answer(const MESSAGE_BOX_TEXT* record, UINT8 type, UINT8* result) {
    const UINT32 answer = ShowGuiMessageBox(record, type);
    if (result != nullptr)
        *result = UINT8(answer);
    return EFI_SUCCESS;
}

}  // namespace

UINT32 ShowGuiMessageBox(const MESSAGE_BOX_TEXT* record, UINT8 type) {
    if (record == nullptr)
        return kMessageBoxRefused;
    gMessageBoxResult = kMessageBoxRefused;
    const DIALOG_NESTING nesting = BeginModalDialog();
    const MESSAGE_BOX_TEXT copy = *record;
    const BOOLEAN remembered = sOpenBoxCount < kMostNestedBoxes;
    if (remembered)
        sOpenBoxes[sOpenBoxCount++] = {copy, type, nesting.Depth};
    else
        DebugPrint(DEBUG_WARN, "setup: message boxes nested deeper than %d\n", INT32(kMostNestedBoxes));

    if (PrepareBox(&copy, type))
        RunDialogModalLoop(gConfirmDialog);
    const UINT32 answer = gMessageBoxResult;

    if (remembered)
        sOpenBoxCount--;
    if (type == kMessageBoxOk)
        (void)BuildConfirmDialog();  // the two-button dialog every other use expects
    const OPEN_MESSAGE_BOX* outer = sOpenBoxCount > 0 ? &sOpenBoxes[sOpenBoxCount - 1] : nullptr;
    if (nesting.WasOpen && outer != nullptr && outer->Depth + 1 == nesting.Depth &&
        PrepareBox(&outer->Record, outer->Type)) {
        // The box this one was opened over runs on: its dialog comes back as it was.
        EndModalDialogOver(nesting, gConfirmDialog);
    } else {
        EndModalDialog(nesting);
    }
    gMessageBoxResult = answer;
    return answer;
}

EFI_STATUS ShowGuiMessageBoxWithText(UINT16 titleId, const CHAR16* message, UINT8 type, UINT8* result) {
    MESSAGE_BOX_TEXT& record = sWithTextRecords[Depth()];
    record.TitleId = titleId;
    record.HiiHandle = ~UINT64(0);
    (void)StoreReserved(&record.TextId, message);
    return Answer(&record, type, result);
}

EFI_STATUS ShowGuiMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type, UINT8* result) {
    MESSAGE_BOX_TEXT record = {};
    record.TitleId = titleId;
    record.HiiHandle = ~UINT64(0);
    record.TextId = messageId;
    return Answer(&record, type, result);
}

EFI_STATUS EFIAPI ShowGuiMessageBoxText(CHAR16* title, CHAR16* message, UINT8 type, UINT8* result) {
    MESSAGE_BOX_TEXT& record = sTextRecords[Depth()];
    record.HiiHandle = ~UINT64(0);
    (void)StoreReserved(&record.TitleId, title);
    (void)StoreReserved(&record.TextId, message);
    return Answer(&record, type, result);
}

VOID ShowNoEntriesNotice(const MESSAGE_BOX_TEXT* record) {
    if (gConfirmDialog == nullptr || !DialogHasCancel())
        (void)BuildConfirmDialog();
    ShowConfirmDialog(record, CONFIRM_NO_ENTRIES);
}

VOID ReleaseMessageBoxes() {
    sOpenBoxCount = 0;
    ZeroBytes(sWithTextRecords, sizeof(sWithTextRecords));
    ZeroBytes(sTextRecords, sizeof(sTextRecords));
    gMessageBoxResult = kMessageBoxRefused;
}
