// The POST-manager protocol (18 slots) and the globals through which the POST road, the
// hot keys, the boot-flow table, the password prompt and the POST-screen override share
// the state of one boot.
//
// Each popup slot forwards to the POST-screen override when one is present
// (system/post_screen_override.h documents what that driver is trusted with) and
// otherwise runs the core's text implementation.
#pragma once

#include "system/post_manager_protocol.h"
#include "system/post_status.h"
#include "system/post_screen_override.h"
#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

extern POST_MANAGER_PROTOCOL gPostManager;
extern BGRT_REFRESH_PROTOCOL gBgrtRefresh;

// The handle start-up installs the POST manager, the form browser and the boot-graphics
// refresh on; null before, and again after a start-up that failed.
extern EFI_HANDLE gPostManagerHandle;
extern UINT64 gPostStatus;  // POST_STATUS
extern UINT64 gPostNestingCount;
extern UINT32 gBootFlow;
extern UINT8 gEnterSetupRequest;
extern UINT32 gAccessLevel;
extern POST_SHARED_FLAGS gPostSharedFlags;
extern UINT8 gPostMessagesOpen;  // slots 1, 2 and 5 work only while 1
extern UINT8 gInSetup;
extern POST_SCREEN_OVERRIDE_PROTOCOL* gPostScreenOverride;

// The slots (callable directly by the core).
EFI_STATUS EFIAPI RunPostAndBoot();
EFI_STATUS EFIAPI PostManagerDisplayMessage(CHAR16* text);
EFI_STATUS EFIAPI PostManagerDisplayMessageEx(CHAR16* text, UINTN option);
EFI_STATUS EFIAPI PostManagerDrawText(CHAR16* text, UINTN x, UINTN y, UINT32 placement, UINT32 foreground,
                                      UINT32 background);
EFI_STATUS EFIAPI PostManagerMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton);
EFI_STATUS EFIAPI PostManagerSwitchToPostScreen();
EFI_STATUS EFIAPI PostManagerSetCursor(UINTN column, UINTN row);
EFI_STATUS EFIAPI PostManagerGetCursor(UINTN* column, UINTN* row);
EFI_STATUS EFIAPI PostManagerInitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
EFI_STATUS EFIAPI PostManagerAdvanceProgressBar();
UINT32 EFIAPI PostManagerGetStatus();
// Shows a box with the title and text; for a non-zero time-out (seconds) `outEvent` gets a
// timer event that closes it.
EFI_STATUS EFIAPI PostManagerTextBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);
EFI_STATUS EFIAPI PostManagerSetAttribute(UINT8 attribute);
EFI_STATUS EFIAPI PostManagerDisplayMenu(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items,
                                         UINT16 count, UINT16* selection);
EFI_STATUS EFIAPI PostManagerMessageBoxEx(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType,
                                          UINT8 buttonSet, UINT16* customButtonIds, UINT16 customButtonCount,
                                          POST_MSGBOX_KEY* hotKeys, UINT16 hotKeyCount, UINT8* outButton,
                                          POST_MSGBOX_KEY* outKey);
EFI_STATUS EFIAPI PostManagerProgressBox(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                                         VOID** boxHandle, POST_MSGBOX_KEY* outKey);
EFI_STATUS EFIAPI PostManagerGetAttribute(UINT8* attribute);
EFI_STATUS EFIAPI PostManagerTextEntryBox(EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items,
                                          UINT16 itemCount, POST_TEXT_ENTRY_FILTER filter);

// Locates the override once, then on every call hands it the shared data and initialises
// it. EFI_SUCCESS only when the override is there and accepted every call.
EFI_STATUS ConnectPostScreenOverride();
EFI_STATUS EFIAPI RefreshBgrtService();
VOID EFIAPI GraphicsOutputNotifyCallback(EFI_EVENT event, VOID* context);

// One line of text rendered by the HII font: a new pool pixel buffer (the caller frees it)
// of *outWidth x *outHeight (the font's line height), with *outRowLength pixels per row.
EFI_STATUS RenderStringToBltBuffer(const CHAR16* text, UINT32 foreground, UINT32 background, UINTN* outWidth,
                                   UINTN* outHeight, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** outBitmap, UINTN* outRowLength);

// Returns every global of this unit to its start state.
VOID ResetPostManager();
