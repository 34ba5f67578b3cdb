// The setup pages of the advanced-mode frame: each SETUP_PAGE with its controls becomes an
// item tree of rows (prompt, value widget, live-value badges) under the frame's pages
// container, built once and then only refreshed and shown or hidden; the tab bar, the
// parent-page row and the other screens switch between them, and the help line follows
// the focused row. The core calls RenderSetupPages and ShowSetupPage through its upcalls.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "system/setup_page_parent.h"
#include "uefi/base.h"

// The setup page shown (the core's page variable).
extern UINT32 gCurrentPage;

// Object ids of a page tree.
constexpr INT32 kPageObjectId = 30748;
constexpr INT32 kPageBackgroundObjectId = 30749;
constexpr INT32 kControlListObjectId = 30750;
constexpr INT32 kBackRowObjectId = 0x10011;   // the parent-page row
constexpr INT32 kBackIconObjectId = 30791;
constexpr INT32 kBackButtonObjectId = 30746;
constexpr INT32 kRefArrowObjectId = 30790;
constexpr INT32 kSeparatorObjectId = 30789;
constexpr INT32 kFirstBadgeObjectId = 30783;  // + the badge index 0-3
constexpr INT32 kCountBadgeObjectId = 30787;  // one badge carrying the hook's answer
constexpr INT32 kVoltageBadgeObjectId = 30788;
constexpr INT32 kControlListLayoutId = 28700;

// The record of a page node and of its control list: an ITEM_RECORD (class control, payload
// the SETUP_PAGE) followed by the page's index and form id and, for the page node, the keys
// of the question that had the focus last, and the print of the form its rows were made
// from. One allocation, freed as the record.
struct SETUP_PAGE_RECORD {
    ITEM_RECORD Record;
    UINT16 PageIndex;
    UINT16 FormId;
    UINT16 LastQuestionKey;
    UINT16 LastSecondKey;
    UINT64 FormPrint;  // PageFormPrint of the page when its rows were built
};

// The parent-page button's payload (role 0x10018); its handler is the fourth 8-byte word,
// where the item event handler looks for it.
struct PARENT_PAGE_LINK {
    SETUP_PAGE* Page;
    UINT16 PageIndex;
    UINT16 FormId;
    UINT16 ParentPageIndex;
    UINT16 Reserved;
    UINT64 Reserved16;
    ITEM_HANDLER Handler;  // GoToParentPage
};
static_assert(offsetof(PARENT_PAGE_LINK, Handler) == 24);

// A live-value badge's payload (role 0x10005); the control is the second 8-byte word.
struct LIVE_VALUE_BADGE {
    UINT16 PromptStringId;
    UINT16 FormId;
    UINT8 Index;  // the badge index, or the hook's answer for a single badge
    SETUP_CONTROL* Control;
};
static_assert(offsetof(LIVE_VALUE_BADGE, Control) == 8);

// Builds the page trees of the page-table positions [first, end) not built yet.
VOID RenderSetupPages(UINTN firstPageIndex, UINTN endPageIndex);
// Opens that setup page in the advanced-mode frame (rendered first when needed).
VOID ShowSetupPage(UINTN pageIndex);
// The built page node of that page index, skipping closed pages; null when none.
ITEM_NODE* FindGuiPageByPageId(UINTN pageIndex);
// The built page node of that form id (closed pages included); null when none.
ITEM_NODE* FindGuiPageByFormId(UINT16 formId);
// The tab button's handler: opens the page last shown under the tab.
VOID SelectPageTab(ITEM_RECORD* tabRecord, VOID* value);
// The parent-page button's handler.
VOID GoToParentPage(ITEM_RECORD* record, VOID* value);
// A question row's callback: the help line shows the control's help while the row has the
// focus (value null), nothing once it lost it.
VOID ShowControlHelp(ITEM_RECORD* rowRecord, VOID* leaving);
// Notes the page as the one last shown under its tab.
VOID MarkPageTab(UINTN pageIndex);
// Every built page with a widget is made invisible.
VOID HideSetupPages();
// The drawing node to focus for the page's last focused question, or null.
CDrawNode* FindRememberedControlWidget(ITEM_NODE* pageNode);
// The prompt's object id for a question with `answer` live-value badges.
VOID TagOptionCountPrompt(ITEM_NODE* promptNode, UINT8 answer);
// The page trees' property table, applied again after rows were rebuilt.
VOID ApplySetupPageProperties(ITEM_NODE* node);
// The page record of a page or control-list node, or null when the node is neither.
SETUP_PAGE_RECORD* PageRecordOf(const ITEM_NODE* pageNode);
// Frees every page tree built (their widgets first).
VOID FreeSetupPageTrees();
// A print of what a page's rows are made from: its controls' kinds and IFR statements, in
// order. A form another driver updated (rows added, removed or replaced) prints otherwise;
// the same form taken in again prints the same.
UINT64 PageFormPrint(const SETUP_PAGE* page);
// Makes a built page's rows again from `page` (the form changed under it): the old rows and
// their widgets go, the new rows take the page's properties, and a page that had widgets gets
// theirs at once (the focus is the caller's to give back). The page node, its tab and its
// place stay.
VOID RebuildPageRows(ITEM_NODE* pageNode, SETUP_PAGE* page);

// The object id, kind and has-handler of a question's prompt node; the row's object id.
INT32 PromptObjectIdOf(const SETUP_CONTROL* control, UINT16 formId, BOOLEAN* outButton);
INT32 RowObjectIdOf(const SETUP_CONTROL* control);
// The access state a control starts with (0 normal, 1 greyed, 2 hidden).
UINT8 InitialAccessState(const SETUP_CONTROL* control);
// The digits a value record keeps for the control (0 none).
UINT8 ValueDigitsOf(const SETUP_CONTROL* control);
