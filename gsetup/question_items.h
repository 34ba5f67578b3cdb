// Setup questions as items: one control of the setup core becomes the nodes of a question
// row (its prompt and its value widget), and any item record answers what it shows, which
// option data its widget needs and whether it is normal, greyed out or hidden. The rows of a
// page follow the variable cache through the refresh operations, and a page tree is shown
// by its page.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"

// The value the item shows, as a new pool buffer owned by the caller (a UCS-2 text or a
// typed value); null and 0 when it shows none. Reading a one-of question's value may repair
// it in the cache: a stored value that is none of the options is replaced by the default,
// else by the smallest option.
VOID GetItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize);
// The option data record of the node's option type (owned by the caller, which hands it to
// the widget); null when there is none.
VOID* BuildItemOptionData(ITEM_NODE* node);
// 0 normal, 1 greyed out, 2 hidden; *outState is left as the caller set it when the record
// has no condition to evaluate.
VOID GetItemAccessState(UINT8* outState, ITEM_RECORD* record);

// Object ids of the nodes of a question row.
constexpr INT32 kQuestionRowObjectId = 0x10000;
constexpr INT32 kOneOfValueObjectId = 0x1000A;
constexpr INT32 kEditValueObjectId = 0x10012;

// Builds one question row under the control-list node: the row (a row container), its
// prompt and, except for references and subtitles, its value node. The nodes and records
// are pool allocations of their own (FreeQuestionRows frees them); the control is the
// core's and stays so. EFI_OUT_OF_RESOURCES leaves nothing behind.
EFI_STATUS BuildQuestionRow(ITEM_NODE* controlList, SETUP_CONTROL* control);
// The value node's value type, option type, kind, object id, dirty level and has-handler,
// by the control's type.
VOID SetQuestionValueNode(ITEM_NODE* valueNode, const SETUP_CONTROL* control);
// The value type and option type of a numeric question by its storage width and display:
// signed decimal 110-113 / 204-207, unsigned decimal and hexadecimal 101-104 / 208-211; the
// display mode (0, 16 or 32). FALSE for a width that is not 1, 2, 4 or 8.
BOOLEAN GetNumericTypes(const SETUP_CONTROL* control, INT32* outValueType, INT32* outOptionType,
                        UINT8* outDisplayMode);
// Replaces the record's one-of option list with the control's visible options.
VOID BuildOneOfOptionList(ITEM_RECORD* record);
// The page's title preceded by its parents' titles, joined by "\"; null for page 0. A parent
// cycle ends at a fixed depth.
CHAR16* BuildPageTitlePath(UINTN pageIndex);

VOID MarkOptionListsForRebuild(ITEM_NODE* node);
VOID MarkEditValuesForRebuild(ITEM_NODE* node);
// Re-evaluates the access states and values of a question row (role 0x10012), of its value
// node and, when asked, of its prompt, raising the dirty levels of what changed.
VOID RefreshQuestionRow(ITEM_NODE* row, BOOLEAN withPrompts);
// The same over every row of a page (or of a control-list node).
VOID RefreshPageRows(ITEM_NODE* node);
VOID RefreshAllScreens();
// The control-list node of a page: the node itself, else the first one below it that has
// no widget or whose widget is visible.
ITEM_NODE* FindControlListNode(ITEM_NODE* node);

// The screen dialogs and secondary screens return to, and the record that gets the focus.
extern ITEM_NODE* gReturnScreen;
extern ITEM_RECORD* gReturnFocusRecord;
// The built page trees ShowPageById chooses from, and the pages removed from them.
constexpr UINTN kMostPageTrees = 512;
extern ITEM_NODE* gPageTrees[kMostPageTrees];
extern UINTN gPageTreeCount;
extern BOOLEAN gPageTreeRemoved[kMostPageTrees];

VOID ShowPageNode(ITEM_NODE* pageTree, const SETUP_PAGE* page);
// Shows the first built page tree of that page index with a HII handle; EFI_NOT_FOUND.
EFI_STATUS ShowPageById(UINTN pageIndex);

// Frees the question rows under a control-list node (their records through FreeItemTree,
// then the nodes themselves) and unlinks them. Their widgets must have been detached.
VOID FreeQuestionRows(ITEM_NODE* controlList);
