// One graphical setup session, from the POST road and from SendForm: the display mode and
// its scale against the 1024 x 768 design, the display surface and the pointer, the scene's
// root, the fonts, the POST-manager dialogs lent to the GUI, the main loop, and the end with
// a black screen and a return to the boot or a cold reset.
#pragma once

#include "uefi/base.h"
#include "uefi/system_table.h"

class CSetupPointerAdapter;
struct FIRMWARE_MOUSE_PROTOCOL;

// The resolution of the session's mode; the screens' full-size nodes take it.
extern UINT32 gSetupScreenWidth;
extern UINT32 gSetupScreenHeight;
// Set on the first PrepareSetupDisplayOnce of a boot.
extern UINT32 gSetupDisplayPrepared;
extern EFI_STATUS gSetupEntryCheck;
// Set once the setup screens took the form sets in; the session's end releases what the
// core built for them and clears it.
extern UINT8 gSetupScreensInitialised;
extern FIRMWARE_MOUSE_PROTOCOL* gSetupMouse;
extern CSetupPointerAdapter* gSetupPointerAdapter;

// What the sessions of this boot did, for the debug console and the tests: how many ran,
// the POST status each began at, and the form sets the last one took in. The first complete
// frame of each is marked on the debug console ("setup session N first frame").
constexpr UINTN kRecordedSessionHandles = 16;
struct GRAPHICAL_SETUP_SESSION_RECORD {
    UINT64 SessionCount;
    UINT64 PostStatus;  // gPostStatus when the last session began
    EFI_STATUS IntakeStatus;
    UINT64 HandleCount;  // form sets taken in, up to kRecordedSessionHandles recorded
    EFI_HANDLE Handles[kRecordedSessionHandles];
};
extern GRAPHICAL_SETUP_SESSION_RECORD gGraphicalSetupSessions;

// The three fonts of the GUI, firmware files of the board's volumes, in this order; property
// attribute 309 names a font by its GUID.
extern const EFI_GUID gGuiFontFileGuids[3];

// Once per boot: tells the listeners of the setup-display GUID, runs the setup password
// check (HOOK_SETUP_PASSWORD_CHECK, which halts the machine when every try failed), selects
// the 1024-wide mode while the POST is entering or in setup, tells the listeners again and
// reports the user-setup progress code. The check's answer holds for the rest of the boot.
EFI_STATUS PrepareSetupDisplayOnce();
// Closes the POST key poll, sets gInSetup for the session, rewrites the version string and
// runs the session; a refused setup password check opens no session and is returned.
EFI_STATUS EnterGraphicalSetup();
// EFI_NOT_FOUND without graphics output or without the firmware mouse service (nothing is
// drawn); otherwise runs until an exit action, and resets the machine cold when
// gResetRequired is set at the end.
EFI_STATUS RunGraphicalSetupSession(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
// The scene, the fonts, the lent slots, the screens and the main loop.
EFI_STATUS BuildAndRunGraphicalSetup();
// Loads each of the three fonts that a firmware volume carries into the GUI's font table;
// returns how many were loaded.
UINT32 LoadGuiFonts();
// Stops the mouse service, releases the fonts and the scene.
VOID TeardownGraphicalSetup();
// The screen scale of a resolution: 1.0 for 1024 x 768, else width / 1024 and height / 768.
VOID ComputeScreenScale(UINT32 width, UINT32 height, float* outScaleX, float* outScaleY);
// The boot menu asked for at POST: the boot-device popup over the saved screen.
VOID ShowGuiBootDevicePopup();
EFI_STATUS RunBootDevicePopup();

// Host tests: every global back to its start.
VOID ResetGraphicalSetupSession();
