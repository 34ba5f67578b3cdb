// The POST key-status protocol (system/post_key_status_protocol.h): a member of the
// driver-entry hook publishes it on a handle of its own.
#pragma once

#include "system/post_key_status_protocol.h"

extern POST_KEY_STATUS_PROTOCOL gPostKeyStatus;
extern EFI_HANDLE gPostKeyStatusHandle;

// Installs the protocol on a new handle and locates PLATFORM_SETUP_SETTINGS; the status of
// that lookup (the hook runner ignores it).
EFI_STATUS InstallPostStatusProtocol();
// Takes the protocol away again (a start-up that fails after the hook).
VOID UninstallPostStatusProtocol();

// Runs the POST key poll, unless a box of ours has claimed the console's keys, and hands out
// the setup request and the boot flow.
EFI_STATUS EFIAPI PollPostKeyStatus(UINT8* outSetupRequest, UINT32* outBootFlow);
EFI_STATUS EFIAPI StopPostTimer();

VOID ResetPostKeyStatus();
