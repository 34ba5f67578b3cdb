// The boot flow: a one-shot instruction for the next POST, kept as a 32-bit code in
// "BootFlow" (or "TPMBootFlow", which wins when non-zero), and the compiled-in table that
// maps each code to a callback, an optional timed message, a setup page to open first and
// what to do when the boot options run out. The road runs a row before its key wait and
// after a key set a new flow (RunBootFlowEntry), and the fallback after the options failed
// (RunBootFlowFallback).
#pragma once

#include "boot/road/post_hot_keys.h"
#include "uefi/base.h"

// BOOT_FLOW_CODE values: stored values, other drivers and the OS set them.
enum : UINT32 {
    kBootFlowNormal = 0,
    kBootFlowSetupPage = 1,
    kBootFlowSetupPageAlternate = 2,
    kBootFlowFirmwareUi = 4,          // from "OsIndications"
    kBootFlowNoAutomaticSetup = 5,
    kBootFlowBootMenu = 6,            // F8
    kBootFlowFastPath = 7,
    kBootFlowSetupPageThird = 9,
    kBootFlowHotKeyOption = 0xA,      // a Key#### hot key
    kBootFlowImage = 0xB,
    kBootFlowClaimedKey = 0x1005,     // a registered hot-key handler
    kBootFlowUpdatePage = 0xA001,     // "EnterQkUpdate" = 1
    kBootFlowUpdatePageAlternate = 0xA002,
    kBootFlowTableEnd = 0xFFFFFFFF,
};

struct BOOT_FLOW_ENTRY {
    UINT32 Code;            // kBootFlowTableEnd ends the table
    UINT16 FormSetClass;    // of the setup page to open; 0 none
    UINT16 FormSetSubClass;
    UINT16 FormId;
    UINT8 Reserved[6];
    UINT16 MessageId;       // 0: no message
    UINT16 MessageTimeout;  // seconds; 0: the message stays
    UINT8 OpenPage;
    UINT8 KeepStatus;       // 0: RunBootFlowEntry answers EFI_UNSUPPORTED
    UINT8 FallbackResult;   // 1 EFI_NOT_STARTED, 0 EFI_UNSUPPORTED
    UINT8 RemovableMedia;   // the fallback boots removable media and the fallback file
    UINT64 CancelSetup;     // only the low byte is tested
    BOOT_FLOW_CALLBACK Callback;
};
static_assert(sizeof(BOOT_FLOW_ENTRY) == 40 && offsetof(BOOT_FLOW_ENTRY, FormSetClass) == 4 &&
              offsetof(BOOT_FLOW_ENTRY, FormId) == 8 && offsetof(BOOT_FLOW_ENTRY, MessageId) == 16 &&
              offsetof(BOOT_FLOW_ENTRY, MessageTimeout) == 18 && offsetof(BOOT_FLOW_ENTRY, OpenPage) == 20 &&
              offsetof(BOOT_FLOW_ENTRY, KeepStatus) == 21 && offsetof(BOOT_FLOW_ENTRY, FallbackResult) == 22 &&
              offsetof(BOOT_FLOW_ENTRY, RemovableMedia) == 23 && offsetof(BOOT_FLOW_ENTRY, CancelSetup) == 24 &&
              offsetof(BOOT_FLOW_ENTRY, Callback) == 32);

#define BOOT_FLOW_VARIABLE_GUID \
    { 0xef152fb4, 0x7b2f, 0x427d, { 0xbd, 0xb4, 0x7e, 0x0a, 0x05, 0x82, 0x6e, 0x64 } }
inline constexpr EFI_GUID kBootFlowVariableGuid = BOOT_FLOW_VARIABLE_GUID;
#define TPM_BOOT_FLOW_VARIABLE_GUID \
    { 0xb6460a49, 0x0ac1, 0x484f, { 0xae, 0x58, 0xf1, 0x6e, 0xb2, 0x39, 0xdb, 0x3d } }
inline constexpr EFI_GUID kTpmBootFlowVariableGuid = TPM_BOOT_FLOW_VARIABLE_GUID;
// Announced after the removable-media fallback.
#define BOOT_FALLBACK_GUID \
    { 0x06449bc5, 0x4494, 0x4f8c, { 0x87, 0x73, 0x1d, 0x24, 0x64, 0xc0, 0xe7, 0xec } }
inline constexpr EFI_GUID kBootFallbackGuid = BOOT_FALLBACK_GUID;
// The firmware file the last fallback boots.
#define FALLBACK_BOOT_FILE_GUID \
    { 0xc57ad6b7, 0x0515, 0x40a8, { 0x9d, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4e, 0x37 } }
inline constexpr EFI_GUID kFallbackBootFileGuid = FALLBACK_BOOT_FILE_GUID;

// Writable: the claimed-key row's callback is set at run time.
extern BOOT_FLOW_ENTRY gBootFlowTable[];
// The index in gPageTable of the page setup opens first.
extern UINT32 gStartPageIndex;
// The row's timed message while it is shown (null otherwise).
extern VOID* gBootFlowMessageBox;

// A boot-flow variable ("BootFlow", "TPMBootFlow") only as firmware writes it: with
// boot-service access and without runtime access. A copy with runtime access, which an
// operating system can make, is deleted and reads as absent (null, size 0).
VOID* ReadBootFlowVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* outSize);
// "TPMBootFlow" when it holds a non-zero code, else "BootFlow"; 0 when neither is there.
// "TPMBootFlow" is consumed: the first call of a POST reads and deletes it, and later calls
// of the same POST see the code it held.
UINT32 ReadCurrentBootFlow();
// A new POST begins: its first ReadCurrentBootFlow takes "TPMBootFlow" again.
VOID StartBootFlowPost();
// Writes "BootFlow" (boot-service access, 4 bytes). A "BootFlow" that another driver made
// with other attributes is deleted and made again; that is reported as
// EFI_WARN_WRITE_FAILURE (the code is written), a write that still fails with its error.
EFI_STATUS WriteBootFlow(UINT32 code);
// The first row of `code`, never the end row; null when the table has none.
BOOT_FLOW_ENTRY* FindBootFlowEntry(UINT32 code);
// Makes `callback` the callback of the row of `code`; FALSE when there is no such row.
BOOLEAN SetBootFlowCallback(UINT32 code, BOOT_FLOW_CALLBACK callback);

// Runs the row of the current code. EFI_UNSUPPORTED: stay in setup and never boot;
// EFI_NOT_STARTED: no key wait.
EFI_STATUS RunBootFlowEntry();
// What to do after the boot options failed: EFI_NOT_STARTED shows "No option to boot to."
EFI_STATUS RunBootFlowFallback();
// Asks setup to open the row's page first (gEnterSetupRequest, gStartPageIndex).
VOID SelectBootFlowPage(const BOOT_FLOW_ENTRY* entry);
// Timer notify of a row's timed message: closes it.
VOID EFIAPI CloseBootFlowMessage(EFI_EVENT event, VOID* context);

// The row callbacks.
EFI_STATUS BootHotKeyFlowCallback(BOOT_FLOW_ENTRY* entry);
EFI_STATUS BootMenuFlowCallback(BOOT_FLOW_ENTRY* entry);
EFI_STATUS FastBootFlowCallback(BOOT_FLOW_ENTRY* entry);

// Returns the table and the globals of this unit to their start state.
VOID ResetBootFlow();
