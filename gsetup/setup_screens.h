// The setup screens of a session: the blank screen shown while they are built and behind
// the boot-device popup, the first-time work of a boot (form sets, variable cache, defaults,
// the board's page filters, the snapshot of the values setup was entered with), the screens'
// builders, and the page-level services around them: page look-ups, re-pointing built pages after a form set was taken in again, a form driver's request to
// leave its form, the display language put back when setup is left without saving, and the
// confirm shortcuts of layout rows.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "system/setup_guids.h"
#include "uefi/base.h"

// The one-node screen (a page container) shown while the real screens are built and behind
// the boot-device popup.
extern ITEM_NODE gBlankScreen;

// Gives the blank screen its record and properties (black, the whole screen).
EFI_STATUS BuildBlankScreen();
VOID ShowBlankScreen();

// "SIBoardItemControl": 29 bytes, read only; byte 9 (the advanced-mode frame's
// gBoardItemFlag) says the board leaves out one picture item of the simple-mode page, the
// advanced-mode frame and the user-profile page.
constexpr UINTN kBoardItemControlSize = 29;
constexpr UINTN kBoardItemFlagByte = 9;

// The first time in a boot: the core's part (form sets, defaults, values, RETRIEVE), the board's page filters, the entry snapshot and the screens' builders. Every
// time: the remembered page of the advanced-mode frame, and the simple mode when "Setup"
// asks for it. A failure while taking the form sets, defaults or values in is returned; the
// blank screen then stays, and the main loop still lets the user leave.
EFI_STATUS InitSetupScreens();
// The screens' trees and widgets, at the session's end.
VOID ReleaseSetupScreens();

// The first page (in page-table order) with a HII handle and that form id whose form set is
// the main setup form set or has no GUID; null when there is none.
VOID FindPageByFormId(UINT64 formId, SETUP_PAGE** outPage);
// The first page with that form id whose form set's GUID is `formSetGuid` (or whose form set
// has none); null when there is none.
VOID FindPageByKey(UINT64 formId, const EFI_GUID* formSetGuid, SETUP_PAGE** outPage);
// The GUID of the page's form set, or null when its form set has none (or no entry).
const EFI_GUID* GetPageFormSetGuid(const SETUP_PAGE* page);

// Whether a page's control is shown as a question row (or, for a template, its copies'
// rows): every control with IFR but the conditions and checks (locked, inconsistent-if,
// no-submit-if, rule). The page builder and the re-pointing below walk a page's controls by
// this one rule.
BOOLEAN ControlHasQuestionRow(const SETUP_CONTROL* control);

// After a form set was taken in again: every built page whose page index and form id are
// unchanged is re-pointed at the new page record, and each of its question rows, node by
// node according to its role, at the new control (template rows at their new copies).
VOID RebindGuiPagesToForms();

// A form driver's request to leave its form: on a sub-page the parent page is shown and
// EFI_UNSUPPORTED returned (the form stays open in the core); on a top page the confirm
// dialog asks "Exit Without Saving" and EFI_SUCCESS is returned; EFI_UNSUPPORTED when the
// page shown has no built tree.
EFI_STATUS HandleBrowserExitRequest(UINTN unused);

// Setup left without saving: the on-screen keyboard hidden, and the language kept with the
// stored values (gSavedLanguageValue) made the display language again, every screen
// refreshed, when the cached language differs from it.
VOID RestoreSetupLanguage();

// Back to the start state (host tests).
VOID ResetSetupScreens();
