// The entry into a graphical setup session, from the POST road and from SendForm.
//
// STUB: a stand-in until the graphical setup's session lands. A session takes in the form
// sets (only SendForm's, when it runs), opens them to their form drivers, records itself
// and ends at once, as if the user had left without saving. Of the display's once-per-boot
// preparation only the setup password check runs.
#pragma once

#include "uefi/base.h"
#include "uefi/hii.h"

// What the stand-in sessions did, for the tests: how many ran, and the form sets the last
// one took in.
constexpr UINTN kRecordedSessionHandles = 16;
struct GRAPHICAL_SETUP_SESSION_RECORD {
    UINT64 SessionCount;
    UINT64 PostStatus;     // gPostStatus when the last session began
    EFI_STATUS IntakeStatus;
    UINT64 HandleCount;    // form sets taken in, up to kRecordedSessionHandles recorded
    EFI_HII_HANDLE Handles[kRecordedSessionHandles];
};
extern GRAPHICAL_SETUP_SESSION_RECORD gGraphicalSetupSessions;

// Once per boot, at the first entry into setup: HOOK_SETUP_PASSWORD_CHECK, which sets the
// access level (and never returns when every try failed). Its answer holds for the rest of
// the boot: a refused check (an error) refuses every later entry too.
extern UINT8 gSetupDisplayPrepared;
extern EFI_STATUS gSetupEntryCheck;
EFI_STATUS PrepareSetupDisplayOnce();
// Sets gInSetup for the length of one session, prepares the display once per boot and
// returns the session's status; a refused setup password check opens no session and is
// returned.
EFI_STATUS EnterGraphicalSetup();
// One session.
EFI_STATUS RunGraphicalSetupSession();
