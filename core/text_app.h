// The text-mode setup application: one page object per setup page, each laid out in six
// frames (title line, menu bar, the page's controls, help, key legend, bottom line), the
// hot keys and mouse regions, and the history of the pages the user went through
// (core/text_page_history.h). The classes follow the text UI object model
// (core/text_ui_object.h).
#pragma once

#include "core/text_app_layout.h"
#include "core/text_page_history.h"
#include "core/text_ui_object.h"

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

// The rows of the scroll bar's thumb the last frame draw showed.
extern UINT32 gScrollThumbFirstRow;
extern UINT32 gScrollThumbLastRow;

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
// The same, with the focus on the control of the main frame that had it.
EFI_STATUS RebuildTextPageKeepingFocus(UI_APPLICATION* application, UINTN pageIndex);
// Makes the page object of an empty entry of the page array from its setup page; a page
// without an HII handle (other than the root) stays without one.
EFI_STATUS MakeTextPage(UI_APPLICATION* application, UINTN pageIndex, const SETUP_PAGE* setupPage);
// Takes in the form sets other drivers added, removed or changed since the last call (the
// queued package notifications) and makes every page object again over the new tables. The
// page shown stays, with the focus on the same question where it still is; when its form
// set went away, its nearest parent that is left is shown, or the root page. Nothing is done
// without a pending update.
EFI_STATUS TakeInFormSetUpdates(UI_APPLICATION* application);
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
