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
#define GUI_FONT_TEXT_FILE_GUID \
    { 0x10131007, 0x9edd, 0x469f, { 0xa0, 0x7a, 0x6d, 0x87, 0x5c, 0x1f, 0xf8, 0x5f } }
#define GUI_FONT_BOLD_FILE_GUID \
    { 0x5c617e2e, 0xb148, 0x41c2, { 0xa6, 0xba, 0x88, 0x6b, 0xc6, 0xa0, 0x94, 0x20 } }
#define GUI_FONT_FIXED_FILE_GUID \
    { 0xf1d5b606, 0xabf8, 0x4dd1, { 0x93, 0xf3, 0x16, 0x5e, 0xfb, 0x07, 0xc8, 0xa1 } }
inline constexpr EFI_GUID gGuiFontFileGuids[3] = {GUI_FONT_TEXT_FILE_GUID, GUI_FONT_BOLD_FILE_GUID,
                                                  GUI_FONT_FIXED_FILE_GUID};
// Told before and after the display is prepared for the first setup entry of a boot.
#define SETUP_DISPLAY_NOTIFY_GUID \
    { 0x71202eee, 0x5f53, 0x40d9, { 0xab, 0x3d, 0x9e, 0x0c, 0x26, 0xd9, 0x66, 0x57 } }
inline constexpr EFI_GUID kSetupDisplayNotifyGuid = SETUP_DISPLAY_NOTIFY_GUID;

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
