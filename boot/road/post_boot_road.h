// The POST and boot road: slot 0 of the POST manager, which the firmware's boot phase calls
// once the driver has started. It finishes the POST screen, enumerates the load options,
// waits for hot keys until the boot time-out ends, runs this boot's boot-flow row, enters
// setup when asked, and boots "BootNext", the leading run of active "BootOrder" options and
// the boot-flow fallbacks. It returns only when a fast-path boot ends the flow, or when it
// was called again while already running (that call only enters setup).
//
// At fixed milestones it tells other drivers through NotifyProtocolListeners.
#pragma once

#include "system/setup_guids.h"
#include "uefi/base.h"

// Milestones (stored values: other drivers listen for them).
#define POST_CHECKS_START_GUID \
    { 0xfef8e123, 0x4a35, 0x404c, { 0x94, 0x95, 0xdc, 0xce, 0x76, 0x37, 0x11, 0xef } }
inline constexpr EFI_GUID kPostChecksStartGuid = POST_CHECKS_START_GUID;
#define POST_KEY_WAIT_START_GUID \
    { 0x1cbfc9b6, 0x7f1e, 0x4e9e, { 0x80, 0x1f, 0xfb, 0xce, 0x4d, 0x92, 0xa7, 0x6d } }
inline constexpr EFI_GUID kPostKeyWaitStartGuid = POST_KEY_WAIT_START_GUID;
#define POST_KEY_WAIT_END_GUID \
    { 0xcad40d6e, 0xc871, 0x4398, { 0x91, 0x0d, 0x2d, 0x74, 0xee, 0x94, 0x71, 0x1a } }
inline constexpr EFI_GUID kPostKeyWaitEndGuid = POST_KEY_WAIT_END_GUID;
#define SETUP_RETURNED_GUID \
    { 0x03ccb061, 0xcda8, 0x4c45, { 0x96, 0x09, 0xec, 0xdb, 0xcf, 0xd9, 0xe2, 0x39 } }
inline constexpr EFI_GUID kSetupReturnedGuid = SETUP_RETURNED_GUID;
// Once per call: the first "BootOrder" option launched has come back.
#define FIRST_BOOT_ATTEMPT_GUID \
    { 0xc48d651c, 0x9d0e, 0x4ce7, { 0xad, 0x39, 0xed, 0xd1, 0xab, 0x83, 0x6b, 0x30 } }
inline constexpr EFI_GUID kFirstBootAttemptGuid = FIRST_BOOT_ATTEMPT_GUID;

// "EnterQkUpdate": one byte; 1 asks for the firmware-update page (boot flow 0xA001).
#define ENTER_QUICK_UPDATE_VARIABLE_GUID \
    { 0x96569704, 0xfcf8, 0x4d11, { 0x99, 0x72, 0x95, 0xc0, 0xe1, 0xff, 0x65, 0xb7 } }
inline constexpr EFI_GUID kEnterQuickUpdateVariableGuid = ENTER_QUICK_UPDATE_VARIABLE_GUID;
// "CMOSfailflag": two bytes; byte 1 set means a CMOS failure was reported and not yet seen.
#define CMOS_FAIL_FLAG_VARIABLE_GUID \
    { 0xc89dc9c7, 0x5105, 0x472c, { 0xa7, 0x43, 0xb1, 0x62, 0x1e, 0x14, 0x2b, 0x41 } }
inline constexpr EFI_GUID kCmosFailFlagVariableGuid = CMOS_FAIL_FLAG_VARIABLE_GUID;

// Another driver's CMOS check: two report flags and two functions at fixed offsets. The
// road only calls them; what they check and show is that driver's.
#define CMOS_CHECK_PROTOCOL_GUID \
    { 0x3ebbf3e6, 0x455b, 0x4526, { 0x86, 0x45, 0xae, 0x5d, 0xf3, 0x27, 0xfb, 0xcd } }
inline constexpr EFI_GUID kCmosCheckProtocolGuid = CMOS_CHECK_PROTOCOL_GUID;
struct CMOS_CHECK_PROTOCOL {
    UINT8 Reserved0;
    UINT8 ReportFlag1;
    UINT8 ReportFlag2;
    UINT8 Reserved3[5];
    // EFI_SUCCESS, or 0x88000001 to ask for setup; *enterSetup = 1 asks for it too.
    EFI_STATUS(EFIAPI* Report)(UINT8* enterSetup);
    VOID* Reserved10[2];
    VOID(EFIAPI* Check)();
};
static_assert(sizeof(CMOS_CHECK_PROTOCOL) == 0x28 && offsetof(CMOS_CHECK_PROTOCOL, ReportFlag1) == 1 &&
              offsetof(CMOS_CHECK_PROTOCOL, ReportFlag2) == 2 && offsetof(CMOS_CHECK_PROTOCOL, Report) == 8 &&
              offsetof(CMOS_CHECK_PROTOCOL, Check) == 0x20);

// Another driver's filter of the CMOS report: EFI_SUCCESS when the report is to be handled.
#define CMOS_CHECK_FILTER_PROTOCOL_GUID \
    { 0xe9b69347, 0x0a01, 0x43be, { 0x99, 0xc1, 0x85, 0xc0, 0xe1, 0x46, 0xd4, 0xe0 } }
inline constexpr EFI_GUID kCmosCheckFilterProtocolGuid = CMOS_CHECK_FILTER_PROTOCOL_GUID;
struct CMOS_CHECK_FILTER_PROTOCOL {
    EFI_STATUS(EFIAPI* HandleReport)(CMOS_CHECK_PROTOCOL* check);
};

// The status of Report that asks for setup, compared as a whole 64-bit value.
constexpr EFI_STATUS kCmosReportEnterSetup = 0x88000001;

// The time-out when setup variable 2 is missing, in seconds (it is written back).
constexpr UINT16 kDefaultPostTimeoutSeconds = 10;

// Timer notify of the boot time-out: sets the byte at `context` (when not null) to 1.
VOID EFIAPI PostTimeoutCallback(EFI_EVENT event, VOID* context);
// Ends a fast-path or refused flow: gBootFlow and "BootFlow" back to 0, one nesting level
// fewer. The status of the "BootFlow" write.
EFI_STATUS EndPostFlow();
