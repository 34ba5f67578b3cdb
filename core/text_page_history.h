// The text application's page and frame objects, the application in use, and the history
// of the pages the user went through with the lookups over the current page's controls.
// The classes follow the text UI object model (core/text_ui_object.h); their method tables
// and the application's run are in core/text_app.h.
#pragma once

#include "core/text_app_layout.h"
#include "core/text_ui_object.h"

struct UI_FRAME {
    UI_OBJECT Object;
    FRAME_LAYOUT_ROW Layout;
    UINT32 PageIndex;  // of the page the frame belongs to; set before Initialize
    UINT32 ControlCount;
    UINT32 SkippedCount;  // statements of type 0
    INT32 CurrentControl;  // -1: none
    UI_OBJECT** Controls;
    CHAR16* BlankLine;  // the frame's width in blanks (owned)
    UINT32 FirstVisible;
    UINT32 LastVisible;
    UINT16 (*Positions)[2];  // (left, top) per control (owned)
    UINT8 ScrollBarShown;    // the last draw showed the scroll bar
    UINT8 Reserved[7];
    // The statement the frame's own text block shows (title, help, legend, bottom line) or the
    // menu bar stands on; its prompt is set before each draw.
    UINT8 TextOpcode[8];
    SETUP_CONTROL TextRecord;
};

struct UI_PAGE {
    UI_OBJECT Object;
    // The SETUP_PAGE header copied at Initialize (and the first control offsets that follow).
    alignas(8) UINT8 HeaderBytes[40];
    UINT32 FrameCount;
    UI_FRAME** Frames;
    UINT32 HotKeyCount;
    UI_OBJECT** HotKeys;  // destroyed with the page

    SETUP_PAGE& Header() { return *reinterpret_cast<SETUP_PAGE*>(HeaderBytes); }
    const SETUP_PAGE& Header() const { return *reinterpret_cast<const SETUP_PAGE*>(HeaderBytes); }
};
static_assert(sizeof(UI_PAGE) == 104 && offsetof(UI_PAGE, FrameCount) == 72);

struct UI_APPLICATION {
    UI_OBJECT Object;
    UI_ACTION_SOURCE* ActionSource;
    UINT32 CurrentPage;
    UINT32 PageCount;
    UI_PAGE** Pages;  // one per setup page; null where the page's HII handle is null
    UINT32 HotKeyCount;
    UI_OBJECT** HotKeys;
    UINT32 HotClickCount;
    UI_OBJECT** HotClicks;
    UINT8 Redraw;  // 1 at creation
    UINT8 Exit;
    UINT32 RedrawLevel;  // 1 after a tab change, 2 after a page change
};

// The text application in use, or null (the graphical setup is the usual front end).
extern UI_APPLICATION* gTextApplication;
// Set by a control whose action changed the values other controls of its page show (a reset
// button): those controls keep what they read, so the page is made again after the action.
extern BOOLEAN gTextPageValuesChanged;

// The page object of a page index of the text application; null when there is none.
UI_PAGE* GetTextPage(UINTN pageIndex);
// The first frame of a page whose layout type is the main frame; null when none.
UI_FRAME* GetMainFrame(UI_PAGE* page);

struct PAGE_HISTORY_ENTRY {
    UINT64 PageHandle;
    UINT32 FormId;
    UINT64 PreviousPageHandle;
    UINT32 PreviousFormId;
};

// The control object of the current page's main frame for a question; null when none.
UI_OBJECT* FindPageControlByQuestion(UINT64 hiiHandle, UINT16 controlType, UINT16 questionId);
// True when a frame of the page has a current control in its active state (state byte 1).
BOOLEAN PageHasActiveControl(const UI_PAGE* page);
// The page the user entered `pageIndex` from. EFI_NOT_FOUND when the page is not in the
// history or its predecessor is no page of the application (*outEntry 0 when the page is
// the first entry).
EFI_STATUS FindPageInHistory(UINTN pageIndex, UINTN* outPage, UINTN* outEntry);
// Records a move from one page to another. EFI_ABORTED when the target has no page object;
// EFI_OUT_OF_RESOURCES when the history cannot grow (the history is kept as it was).
EFI_STATUS PushPageHistory(UINTN fromPage, UINTN toPage);

// The history as it stands (tests and the driving loop).
UINTN GetPageHistoryCount();
const PAGE_HISTORY_ENTRY* GetPageHistoryEntry(UINTN index);
// Frees the history, forgets the application (it belongs to whoever created it) and puts
// the 80 x 24 layout back.
VOID ResetTextApplicationState();
