// The one handler every item widget reports to: the widget's event context is its item
// record, the event record's first word the event code, the value the event's. It writes
// changed question values into the variable cache through the form driver's callbacks,
// opens pages, runs action questions, stores the typed values of GUI items and dispatches
// keys that no widget took.
#pragma once

#include "core/question_values.h"
#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "system/gui_key_data.h"
#include "uefi/base.h"

VOID SetupItemEventHandler(VOID* record, UINT32* event, VOID* value);

// Event codes the widgets raise.
enum : UINT32 {
    kItemEventRow = 3,
    kItemEventActivate = 9,
    kItemEventBackspace = 12,
    kItemEventEsc = 13,
    kItemEventTick = 23,
    kItemEventFocusGained = 26,
    kItemEventFocusLost = 27,
    kItemEventPointerEntered = 28,
    kItemEventPointerLeft = 29,
    kItemEventReturnFocus = 30,
    kItemEventEditBegun = 31,
    kItemEventFocusRequest = 32,
};
// Values of the tick: a date or time popup editor opened (refresh pauses) or closed.
constexpr UINT32 kTickPauseRefresh = 3001;
constexpr UINT32 kTickResumeRefresh = 3002;

// Runs the action a REF question's condition names; TRUE when that action takes the place of
// opening the question's target page.
BOOLEAN RunActionControl(SETUP_CONTROL* control, ITEM_RECORD* record);
// Refreshes the rows of the page shown after a question changed.
VOID RefreshCurrentPageValues(SETUP_CONTROL* control);

// The refresh of questions with a refresh interval runs while this is 1.
extern UINT8 gSetupRefreshRuns;
// Set only while RefreshCurrentPageValues runs after a plain value write.
extern UINT8 gSetupValueWriteRefresh;

// The function-key dispatcher that keys no widget took go to: the setup's hot-key table
// (HandleSetupHotKey) unless a test puts another in.
typedef VOID (*SETUP_HOT_KEY_HANDLER)(GUI_KEY_DATA* key);
extern SETUP_HOT_KEY_HANDLER gSetupHotKeyHandler;
VOID DispatchSetupHotKey(GUI_KEY_DATA* key);

// The sixteen fixed-IP fields of the online update (address, subnet mask, default gateway,
// primary DNS server, four each).
// STUB: kept here until the online update's network settings own them.
extern UINT16 gFixedIpFields[16];
// The largest value the fixed-IP field of that role takes (223 for the first field of the
// address, the gateway and the DNS server, else 255); 0 for a role that is no such field.
UINT16 FixedIpFieldMaximum(ITEM_ROLE role);

// An edit box's text out of its range (the box has put its last committed text back): the
// message box "ERROR" / "Invalid Input Range" with Ok alone, then the current screen again
// with the focus on the box's item. The session sets it as the edit boxes' range-error hook.
class CEditBox;
VOID ShowEditBoxRangeError(CEditBox* box);

// The oldest and newest year the date fields and the date editor's option data take.
constexpr UINT16 kSetupFirstYear = 1998;
constexpr UINT16 kSetupLastYear = 2097;
UINT8 DaysInMonth(UINT16 year, UINT8 month);
// Stores a typed date or time field (role 0x10020 year ... 0x10025 second) into the record,
// clamped to its range; a year or month change lowers the day to the month's length.
VOID StoreDateTimeField(EFI_TIME* time, ITEM_ROLE role, UINT32 value);
// The shared time record the date and time fields of the date and time dialog edit.
// STUB: the date and time dialog is not built yet; it sets this when it opens.
extern EFI_TIME* gDateTimeFieldRecord;

// The message a failed boot shows: the Secure Boot notice for a Secure Boot refusal, the
// boot-failure text otherwise.
UINT16 FailedBootMessageId(EFI_STATUS status);

// The system's boot services the action controls use; the setup session points them at the
// boot manager, host tests at their fakes.
struct SETUP_ACTION_BOOTS {
    EFI_STATUS (*BootFirmwareFile)(const EFI_GUID* fileGuid);
    EFI_STATUS (*BootRemovableMedia)(const CHAR16* path);
    EFI_STATUS (*LaunchBootNow)(UINTN index);
};
extern SETUP_ACTION_BOOTS gSetupActionBoots;
// Set while booting from setup is not allowed.
extern UINT8 gSetupBootBlocked;

// Back to the start state (host tests).
VOID ResetSetupItemEvents();
