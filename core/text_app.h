// The text-mode setup application: one page object per setup page, each laid out in six
// frames (title line, menu bar, the page's controls, help, key legend, bottom line), the
// hot keys and mouse regions, and the history of the pages the user went through.
// The classes follow the text UI object model (core/text_ui_object.h).
#pragma once

#include "core/text_ui_object.h"

// One row of a frame layout table.
struct FRAME_LAYOUT_ROW {
    UINT32 FrameType;
    UINT8 Visible;
    UINT8 Border;
    UINT8 Reserved6[2];
    UINT8 Width;
    UINT8 Height;
    UINT8 Top;
    UINT8 Left;
    UINT8 Foreground;
    UINT8 Background;
    UINT8 Attributes[6];  // 1, 112, 1, 112, 1, 112 when the frame is filled
};
static_assert(sizeof(FRAME_LAYOUT_ROW) == 20 && offsetof(FRAME_LAYOUT_ROW, Width) == 8 &&
              offsetof(FRAME_LAYOUT_ROW, Attributes) == 14);

enum FRAME_TYPE : UINT32 {
    kFrameMain = 0,
    kFrameTitle = 1,
    kFrameHelp = 2,
    kFrameLegend = 3,
    kFrameMenuBar = 4,
    kFrameBottom = 5,
    kFrameEmpty = 7,
};
constexpr UINT32 kFramesPerPage = 6;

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

// The page object of a page index of the text application; null when there is none.
UI_PAGE* GetTextPage(UINTN pageIndex);
// The first frame of a page whose layout type is the main frame; null when none.
UI_FRAME* GetMainFrame(UI_PAGE* page);

// ---- Page history and control lookup ----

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
// Frees the history and forgets the application (it belongs to whoever created it).
VOID ResetTextApplicationState();
