// The POST key-status protocol that start-up publishes for other drivers: poll the POST hot
// keys, stop the POST key-poll timer, freeze the disks' security state.
#pragma once

#include "uefi/base.h"

#define POST_KEY_STATUS_PROTOCOL_GUID \
    { 0x42544f90, 0xb0c2, 0x42f2, { 0x88, 0x4d, 0x27, 0x69, 0xae, 0x65, 0x99, 0xc5 } }
inline constexpr EFI_GUID kPostKeyStatusProtocolGuid = POST_KEY_STATUS_PROTOCOL_GUID;

struct POST_KEY_STATUS_PROTOCOL {
    // Runs the POST key poll, then reports whether setup was requested and the boot flow;
    // EFI_SUCCESS when either is set, else EFI_NOT_READY.
    EFI_STATUS(EFIAPI* PollPostKeyStatus)(UINT8* outSetupRequest, UINT32* outBootFlow);  // 0
    EFI_STATUS(EFIAPI* StopPostTimer)();                                                  // 1
    EFI_STATUS(EFIAPI* FreezeHddSecurity)();                                              // 2
};
static_assert(sizeof(POST_KEY_STATUS_PROTOCOL) == 24 && offsetof(POST_KEY_STATUS_PROTOCOL, FreezeHddSecurity) == 16);
