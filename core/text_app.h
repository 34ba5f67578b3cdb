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

// The tables of the application, page and frame classes: the first six slots of the object
// model's, then one to add a child (a page to the application, a control to a frame).
struct UI_CONTAINER_METHODS {
    EFI_STATUS (*Create)(VOID** inOutObject);
    EFI_STATUS (*Destroy)(UI_OBJECT* object, BOOLEAN free);
    EFI_STATUS (*Initialize)(UI_OBJECT* object, const VOID* record);
    EFI_STATUS (*Draw)(UI_OBJECT* object);
    EFI_STATUS (*HandleAction)(UI_OBJECT* object, UI_ACTION_SOURCE* source);
    EFI_STATUS (*SetCallback)(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data);
    EFI_STATUS (*Add)(UI_OBJECT* object, const VOID* record);  // AddPage, AddControl
};
extern UI_CONTAINER_METHODS gUiApplicationMethods;
extern UI_CONTAINER_METHODS gUiPageMethods;
extern UI_CONTAINER_METHODS gUiFrameMethods;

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

// The rows of the scroll bar's thumb the last frame draw showed.
extern UINT32 gScrollThumbFirstRow;
extern UINT32 gScrollThumbLastRow;

// The text application in use, or null (the graphical setup is the usual front end).
extern UI_APPLICATION* gTextApplication;

// ---- The application's run ----

// Creates the text application over the setup tables in use (its pages, hot keys and mouse
// regions, and the action source it shares with the message boxes as gActionSource).
EFI_STATUS CreateTextSetupApplication(UI_APPLICATION** outApplication);
// Runs the application until its exit flag is set or no key can come: takes an action from
// the source, offers it to the application and then to the current page (to the page first
// while one of its controls has a list or editor open), and redraws after every action taken
// (the whole screen after a page change). gTextApplication is the application meanwhile.
EFI_STATUS RunTextSetupApplication(UI_APPLICATION* application);
// Destroys the application (null is accepted).
VOID DestroyTextSetupApplication(UI_APPLICATION* application);
// Makes the page object of a page again from the setup tables (its values read anew).
EFI_STATUS RebuildTextPage(UI_APPLICATION* application, UINTN pageIndex);
// Esc on a page: back to the page it was entered from, or to its parent. EFI_NOT_FOUND when
// the page has neither; a page whose inconsistency check shows its message stays.
EFI_STATUS LeaveTextPage(UINTN pageIndex);
// The handler a mouse region's role is bound to (null for none).
UI_CALLBACK HotClickHandlerOf(UINT32 role);
// The text setup's own save: the confirmation, the no-submit and inconsistency checks, the
// reset mark, then every changed variable written. TRUE when it saved.
BOOLEAN SaveSetupChanges(const VOID* message);
// Asks whether to leave without saving; on Yes the previous values are loaded. TRUE on Yes.
BOOLEAN DiscardChangesAndExit();

// Focuses the frame's first control that takes the focus; FALSE when none does.
BOOLEAN FocusFirstControl(UI_FRAME* frame);

// The page object of a page index of the text application; null when there is none.
UI_PAGE* GetTextPage(UINTN pageIndex);
// The first frame of a page whose layout type is the main frame; null when none.
UI_FRAME* GetMainFrame(UI_PAGE* page);

// ---- Layouts ----

// The frame layout of the pages: the 80 x 24 table until SelectPopupTextLayout finds a
// 100-column screen.
extern const FRAME_LAYOUT_ROW gFrameLayout100x31[kFramesPerPage];
extern const FRAME_LAYOUT_ROW gFrameLayout80x24[kFramesPerPage];
extern const FRAME_LAYOUT_ROW* gFrameLayout;

// The columns a control lays itself out with. ValueColumn + ValueWidth is the main frame's
// width on either screen: a value runs from the value column to the frame's right edge.
// RightGap is what a control leaves free at the frame's right edge (the scroll bar column
// and the blank before it).
struct TEXT_APP_LAYOUT {
    UINT16 ControlMargin;  // 2
    UINT16 ValueColumn;    // 24, or 37 on a 100-column screen
    UINT16 ValueWidth;     // 27
    UINT16 RightGap;       // 2
};
extern TEXT_APP_LAYOUT gTextAppLayout;
// Picks the frame table and the value column for the text screen in use.
VOID SelectPopupTextLayout();

// What a mouse region does; the application binds each role to its handler.
enum HOT_CLICK_ROLE : UINT32 {
    kHotClickNone = 0,       // the end row: never tried
    kHotClickMainFrame = 1,  // a click mapped to Esc asks to leave without saving
    kHotClickNothing = 2,    // the help text: the click is taken and nothing happens
    kHotClickLegend = 3,     // the key legend's lines
};
// Inclusive rectangles: rows 0 to 2 for the 100 x 31 screen, 3 to 5 for 80 x 24.
struct HOT_CLICK_ROW {
    INT32 Left;
    INT32 Top;
    INT32 Right;
    INT32 Bottom;
    UINT32 Role;
    UINT64 Data;
};
constexpr UINTN kHotClickRowCount = 7;
constexpr UINTN kHotClickRowsPerScreen = 3;
extern const HOT_CLICK_ROW gHotClickRows[kHotClickRowCount];
// The first of the three rows of the screen in use; FALSE on a screen of another size (no
// region is tried there).
BOOLEAN GetHotClickRowsOfScreen(UINTN* outFirst);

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
// Frees the history, forgets the application (it belongs to whoever created it) and puts
// the 80 x 24 layout back.
VOID ResetTextApplicationState();
