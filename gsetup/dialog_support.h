// What the dialogs share: property rows of their static tables, and the modal run of a
// dialog tree with what a dialog opened inside another one's loop needs to leave behind.
#pragma once

#include "core/text_popups.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"

namespace dialog_tables {

constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
// The board's text font (attribute 309).
constexpr PROPERTY_ROW TextFont(UINT32 objectId) {
    constexpr EFI_GUID font = GUI_FONT_TEXT_FILE_GUID;
    return {objectId,
            309,
            {UINT8(font.Data1), UINT8(font.Data1 >> 8), UINT8(font.Data1 >> 16), UINT8(font.Data1 >> 24),
             UINT8(font.Data2), UINT8(font.Data2 >> 8), UINT8(font.Data3), UINT8(font.Data3 >> 8), font.Data4[0],
             font.Data4[1], font.Data4[2], font.Data4[3], font.Data4[4], font.Data4[5], font.Data4[6], font.Data4[7]}};
}
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }

constexpr UINT32 kDialogTextColour = 0xFFFFFFFF;
constexpr UINT32 kDialogShadeColour = 0xFF000000;
constexpr UINT32 kDialogShadeAlpha = 70;
constexpr UINT32 kDialogPanelColour = 0xFF2B2C2D;

// The dialog button style (the confirm dialog's), which the list popup's and the edit box's
// buttons carry too: font size 14, fill, border and shadow, white text and border, cyan when
// focused or hovered, grey when greyed out.
#define DIALOG_BUTTON_STYLE(id)                                                                                   \
    dialog_tables::Property(id, 310, 14), dialog_tables::Property(id, 312, 1), dialog_tables::Property(id, 328, 1), \
        dialog_tables::Property(id, 305, 0xFFFFFFFF), dialog_tables::Property(id, 314, 0xFFFFFFFF),               \
        dialog_tables::Property(id, 317, 0xFFFFFFFF), dialog_tables::Property(id, 316, 0xFF1CECFE),               \
        dialog_tables::Property(id, 315, 0xFF727271), dialog_tables::Property(id, 393, 1),                        \
        dialog_tables::Property(id, 394, 1), dialog_tables::Property(id, 395, 1),                                 \
        dialog_tables::Property(id, 1000, 0xFFFFFFFF), dialog_tables::Property(id, 1001, 0xCC1CECFE),             \
        dialog_tables::Property(id, 1003, 0xCC1CECFE), dialog_tables::Property(id, 1004, 0xCC1CECFE),             \
        dialog_tables::Property(id, 1002, 0xFF727271), dialog_tables::Property(id, 1005, 1),                      \
        dialog_tables::Property(id, 1007, 1), dialog_tables::Property(id, 1008, 1),                               \
        dialog_tables::Property(id, 1006, 0xCC1CECFE), dialog_tables::Property(id, 1009, 0xCC1CECFE)

}  // namespace dialog_tables

// A dialog's modal run: Begin before its tree is shown, End after its loop returned.
struct DIALOG_NESTING {
    UINT8 WasOpen;       // gDialogOpen before: a dialog's loop runs below this one
    ITEM_NODE* Below;    // the screen shown when this dialog began
    UINT32 Depth;        // dialogs begun and not ended, this one included
};
DIALOG_NESTING BeginModalDialog();
// Shows the tree, forgets the button press that opened it and runs the modal loop until the
// dialog ends it. The loop's exit flag is cleared again, so a loop below runs on.
VOID RunDialogModalLoop(ITEM_NODE* tree);
// gDialogOpen back to what it was; the dialog below (when its tree is still one of the
// dialogs') is shown again, else gReturnScreen with gReturnFocusRecord.
VOID EndModalDialog(const DIALOG_NESTING& nesting);
// The same, showing `below` (the dialog whose loop runs on, made ready again by its owner).
VOID EndModalDialogOver(const DIALOG_NESTING& nesting, ITEM_NODE* below);
VOID ShowDialogReturnScreen();
VOID EndDialogLoop();

// Frees a tree of nodes allocated one by one: its widgets and records, then the nodes.
VOID FreeSingleNodeTree(ITEM_NODE* root);

// Each dialog's trees and state freed, back to the start (session end, host tests).
VOID ReleaseMessageBoxes();
VOID ReleaseListPopup();
VOID ReleaseProgressDialog();
VOID ReleaseEditBoxDialog();

// The confirm dialog's notice that a list has nothing to choose (not modal: its Ok returns).
VOID ShowNoEntriesNotice(const MESSAGE_BOX_TEXT* record);

// Sets own string `id` (0: a new one) to `text` (null: empty) in every language, listing the
// languages first when nothing has yet; the id, or 0 when no language took it.
UINT16 StoreOwnString(UINT16 id, const CHAR16* text);
