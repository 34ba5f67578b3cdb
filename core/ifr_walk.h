// The IFR walk: one HII form package (the IFR of one form set) into setup-table records: a
// SETUP_PAGE per form, a SETUP_CONTROL per statement, question and check condition, a
// SETUP_VARIABLE per variable store and a FORM_SET_ID_ENTRY per form set. It appends to the
// build buffers of the setup tables; the intake merges them into the live tables.
//
// The package comes from another driver: every opcode must lie whole inside it. An opcode of
// length 0, or one that runs past the package, ends the walk with EFI_COMPROMISED_DATA; the
// pages already made stay.
#pragma once

#include "core/form_set_entries.h"
#include "core/ifr_question.h"  // the ordered list's width, for this header's includers
#include "core/setup_tables.h"

// Form sets the walk accepts by their first class GUID.
extern const EFI_GUID kPlatformSetupClassGuid;
extern const EFI_GUID kDriverHealthClassGuid;
extern const EFI_GUID kUserCredentialClassGuid;

// EFI_UNSUPPORTED for a package that is not a forms package, EFI_ABORTED for a form set of
// another class (skipped) or a driver-health form set (its pages are made), and the
// parsed flag set.
EFI_STATUS ParseFormPackage(FORM_SET_ENTRY* entry);

// The value of an IFR typed value (a DEFAULT's or an option's) into `out` (22 bytes):
// `inOutSize` is the size already set for BUFFER and REF, the size copied on return.
// Nothing is read past `opcodeEnd`.
VOID ReadIfrTypedValue(UINT8 type, const UINT8* value, UINTN* inOutSize, UINT8* out, const UINT8* opcode,
                       const UINT8* opcodeEnd);

// Refresh events: one per question with a REFRESH_ID, in the question's event group. The
// context is a pool copy of the control's header; all are closed by CloseRefreshEvents.
struct REFRESH_EVENT_ENTRY {
    EFI_EVENT Event;
    SETUP_CONTROL* Context;
};
static_assert(sizeof(REFRESH_EVENT_ENTRY) == 16);
extern REFRESH_EVENT_ENTRY* gRefreshEvents;
extern UINT64 gRefreshEventCount;
EFI_STATUS RegisterRefreshEvent(const SETUP_CONTROL* control, const EFI_GUID* group);
// Closes the events of one package list (or every event with a null handle) and frees
// their contexts.
VOID CloseRefreshEvents(UINT64 hiiHandle);

// Set while a SendForm intake runs: the top-level pages of the requested form sets are
// marked as SendForm asks instead of being hung under the default parent page.
extern BOOLEAN gSendFormIntake;
