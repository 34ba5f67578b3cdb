// The advanced-mode frame: one screen built from a static layout table (title, clock,
// function buttons, tab bar, help line, hardware-monitor panel, bottom bar) around the page
// area, in which the setup pages are shown one at a time (gsetup/setup_pages.h builds and
// switches them). This header holds the frame's tables, its state for the session, the tab
// bar, the default favourites and the formatted writes into the system's own HII strings.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "system/setup_guids.h"
#include "uefi/base.h"
#include "uefi/hii.h"

// The form set whose form 1 is shown only when the boot road asked for a page.
inline constexpr EFI_GUID kBootFlowPageFormSetGuid = {0x80E1202E, 0x2697, 0x4264,
                                                      {0x9C, 0xC9, 0x80, 0x76, 0x2C, 0x3E, 0x58, 0x63}};

// Form ids of the main setup form set with a meaning of their own.
constexpr UINT16 kTabRootFormId = 10001;      // its page is never shown; its index marks the top level
constexpr UINT16 kFavouritesFormId = 10003;   // the tab bar hands it to the favourites
constexpr UINT16 kStartFormId = 10004;        // the remembered page at first
constexpr UINT16 kNeverShownFormId = 10005;
constexpr UINT16 kOverclockingFormId = 10009;  // live-value badges
constexpr UINT16 kCallbackDigitsFormId = 10013;
constexpr UINT16 kInformationFormId = 10076;
constexpr UINT16 kDramTimingFormId = 10395;  // live-value badges

// Object ids of the frame's nodes that other code looks for.
constexpr INT32 kFrameRootObjectId = 30720;
constexpr INT32 kPageAreaObjectId = 30743;
constexpr INT32 kTabBarObjectId = 30744;
constexpr INT32 kPageTabObjectId = 30745;
constexpr INT32 kPagesContainerObjectId = 30747;
constexpr INT32 kHelpLineObjectId = 30753;
constexpr INT32 kMonitorPanelObjectId = 30754;
constexpr INT32 kMonitorListObjectId = 30755;
constexpr INT32 kHotKeysButtonObjectId = 30733;
constexpr INT32 kLightingButtonObjectId = 30742;

// The payload of a frame row's record (and of a hover button's callback record): the row's
// own-package string, the main form set's GUID and the row's handler, which the item event
// handler finds in the fourth 8-byte word.
struct FRAME_ITEM_PAYLOAD {
    UINT64 StringId;
    EFI_GUID FormSetGuid;
    ITEM_HANDLER Handler;
};
static_assert(offsetof(FRAME_ITEM_PAYLOAD, Handler) == 24);

// A tab button's payload (role 0x10004).
struct PAGE_TAB_LINK {
    UINT64 FormId;
    EFI_GUID FormSetGuid;
    ITEM_HANDLER Handler;          // SelectPageTab, or the favourites page's opener
    UINT64 RememberedPageIndex;    // the page last shown under this tab
    UINT16 PageIndex;              // the tab's own page
    UINT16 PageFormId;
    UINT16 ParentPageIndex;
};
static_assert(offsetof(PAGE_TAB_LINK, Handler) == 24);

// ---- The frame's state for the session ----

extern ITEM_NODE* gAdvancedFrame;      // the frame root (null until built)
extern ITEM_NODE* gPageTabBar;         // the tab bar's node
extern ITEM_NODE* gCurrentPageNode;    // the page shown now
extern ITEM_NODE* gPreviousPageNode;   // and the one before
extern UINT16 gCurrentFormId;          // the shown page's form id
extern UINT16 gRememberedFormId;       // the page the frame opens on
extern UINT16 gTabRootPageIndex;       // the page of form 10001, 0 when there is none
extern UINT8 gFavouritesMode;          // set while the favourites page is shown
extern UINT8 gFavouritesHistory;       // pages opened from it (the title path and the way back)
extern UINT8 gFavouritesBack;          // 1 while a page is opened backwards
extern UINT8 gRestoreFrameFocus;       // give a re-shown page's focus back to its last question
extern UINT8 gTabFocusFromCode;        // set while FocusPageTab focuses a tab
extern UINT8 gFavouritesDeleteAll;     // the favourites' "delete all" choice
extern ITEM_RECORD* gLastTabRecord;    // the frame's last tab record
// 0 not checked yet, 1 seeding, 2 "MyFav" exists.
extern UINT8 gDefaultFavouritesState;

// ---- Building ----

// The frame, its tab bar, the FAQ and hardware-monitor panels, then the pages the frame
// keeps built from the start. Once per session.
EFI_STATUS BuildAdvancedScreens();
// The frame's nodes from its table (without the maker's logo when the board says so);
// EFI_OUT_OF_RESOURCES frees what was built.
EFI_STATUS BuildAdvancedFrame();
// One tab per top-level page, appended to the tab bar.
EFI_STATUS BuildPageTabs();
// The frame's nodes, pages, tabs and panels with their widgets, at the session's end.
VOID FreeAdvancedScreens();
// Shows the frame as the screen to return to, on the page of the remembered form id (the
// first tab's page when the forms have no such page): its tab focused, the page visible and
// the focus on its first control.
VOID OpenAdvancedFrame();
// The byte of "SIBoardItemControl" that leaves the maker's logo out; set by the screens'
// initialisation before the frame is built.
extern UINT8 gBoardItemFlag;

// ---- Tabs and page animations ----

// Puts the keyboard focus on the tab of that form id.
VOID FocusPageTab(UINT16 formId);
// Completes the running slides of the current and previous pages at once.
VOID StopPageAnimations();
// The previous page slides out and the current one in.
VOID PlayPageSwitchAnimation();
// The tab button of that form id, or null.
ITEM_NODE* FindPageTab(UINT16 formId);
// Whether that page is one of the frame's tabs: a top-level page, whatever its parent index.
BOOLEAN IsPageTabPage(UINTN pageIndex);

// ---- Favourites ----

// Builds the default favourites list (the favourites' store, gsetup/favourites) when no
// "MyFav" variable exists.
VOID SeedDefaultFavourites();

// ---- Formatted strings ----

// Formats the text (UCS-2 print format, at most 1023 characters) and stores it as that string
// in every language of the package list. Reports only a missing HII string protocol or a
// language list that cannot be sized; a refused SetString ends the loop unreported.
EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE packageList, EFI_STRING_ID stringId, const CHAR16* format, ...);

// Host tests start from scratch.
VOID ResetAdvancedFrame();
