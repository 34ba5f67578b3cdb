// The POST screen and its consoles: the notifications that start it once graphics output,
// console control and text output are present, the logo or POST text screen, the text-mode
// choice, the graphics save and restore around password prompts, the progress bar and the
// start of the POST key poll.
#pragma once

#include "board/firmware_mouse.h"
#include "platform/lib/pool_ptr.h"
#include "system/console_control.h"
#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/system_table.h"

// One watched protocol of the console notifications.
struct CONSOLE_NOTIFY_ENTRY {
    EFI_HANDLE Handle;
    EFI_EVENT Event;
    UINT32 PresentBit;
    const EFI_GUID* Protocol;
    UINT8 NeedsDevicePath;  // only a handle that also carries a device path counts
    VOID* Registration;
    VOID* Interface;
    VOID** Target;  // optional global that receives the interface
};

constexpr UINT32 kConsoleGraphicsBit = 0x1;
constexpr UINT32 kConsoleControlBit = 0x2;
constexpr UINT32 kConsoleTextInputBit = 0x4;
constexpr UINT32 kConsoleTextOutputBit = 0x8;
constexpr UINT32 kConsoleMouseBit = 0x10;
constexpr UINTN kConsoleNotifyCount = 5;

// The small picture at the top left of the POST text screen (a raw section).
#define TEXT_SCREEN_PICTURE_FILE_GUID \
    { 0x63819805, 0x67bb, 0x46ef, { 0xaa, 0x8d, 0x15, 0x24, 0xa1, 0x9a, 0x01, 0xe4 } }
inline constexpr EFI_GUID kTextScreenPictureFileGuid = TEXT_SCREEN_PICTURE_FILE_GUID;
// Another driver's version service, read for the version line.
#define VERSION_STRING_PROTOCOL_GUID \
    { 0x17843a87, 0x5ec9, 0x4ad4, { 0xbe, 0x5e, 0xe9, 0xee, 0xea, 0x70, 0x65, 0x25 } }
inline constexpr EFI_GUID kVersionStringProtocolGuid = VERSION_STRING_PROTOCOL_GUID;

extern CONSOLE_NOTIFY_ENTRY gConsoleNotifyTable[kConsoleNotifyCount];
extern UINT32 gConsolePresentBits;
extern EFI_CONSOLE_CONTROL_PROTOCOL* gConsoleControl;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL* gGraphicsOutput;
// 0 POST text screen, else logo screen; 2 also selects the native-resolution logo with the
// boot-graphics table. Slot 5 clears it when it leaves the logo.
extern UINT8 gQuietBootMode;
extern UINT8 gPostScreenStarted;  // InitPostScreen has run (the one-time guard)
extern UINT8 gPostKeyPollingStarted;
extern EFI_EVENT gPostKeyPollTimer;

// The POST message area.
extern UINT64 gPostMessageLeft;
extern UINT64 gPostMessageTop;
extern UINT64 gPostMessageBottom;
extern UINT64 gPostMessageRight;  // exclusive
extern UINT64 gPostMessageRow;
extern UINT64 gPostMessageColumn;
extern UINT8 gPostMessageAttribute;
extern UINT8 gPostMessageAreaOpen;

// Returns the message area to its start values (part of the POST screen's reset).
VOID ResetPostMessages();

constexpr UINT32 kTextCellWidth = 8;
constexpr UINT32 kTextCellHeight = 19;

// ---- Start-up and the notifications ----
EFI_STATUS RegisterConsoleNotifications();
VOID EFIAPI ConsoleProtocolNotify(EFI_EVENT event, VOID* context);
// What the notification does with one handle that carries the entry's protocol.
VOID RecordConsoleProtocol(CONSOLE_NOTIFY_ENTRY* entry, EFI_HANDLE handle);
VOID InitPostScreen();
VOID StartPostKeyPolling();
// The POST screen and the key polling, each at most once per boot whoever asks (the console
// notification, the road, SendForm): the start flags guard them, never the console-control
// pointer, which stays null on firmware without that protocol.
VOID StartPostScreenOnce();

// ---- Graphics ----
// Points gGraphicsOutput at the GOP of a handle that also carries a device path (null
// without one). Called before every graphics operation that needs a fresh pointer.
VOID FindGraphicsOutput();
EFI_STATUS GetGraphicsResolution(UINT32* outWidth, UINT32* outHeight);
// The mode nearest to width x height (sum of the differences; the later mode wins a tie).
VOID SetClosestGraphicsMode(UINT32 width, UINT32 height);
VOID ClearGraphicsScreen();
VOID FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixel);
// The whole screen in a new pool buffer, or empty.
PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> SaveGraphicsScreen(UINT32* outWidth, UINT32* outHeight);
// Puts a saved screen back (borrowed; null is allowed).
VOID RestoreGraphicsScreen(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINT32 width, UINT32 height);
VOID UpdatePostProgressBar();

// ---- Text ----
EFI_STATUS SetTextModeForScreenSize();
VOID SwitchToPostTextScreen();
// areaMode 1: a message in the scrolling area on a new row; 0: free text at the cursor.
EFI_STATUS DisplayPostMessage(const CHAR16* text, UINTN areaMode);
VOID ScrollPostMessageArea();
VOID ReflowPostMessages(UINT64 newColumns);
VOID OpenPostMessageArea(UINT64 firstRow);
VOID UpdateVersionStringInAllLanguages();

// The quiet-boot byte of "VXAKVLSetup"; false when the variable cannot be read whole.
BOOLEAN ReadQuietBootByte(UINT8* outMode);

// The default member of the driver-entry hook: the message area of an 80 x 25 console.
EFI_STATUS InitPostMessageAreaHook();

// Returns every global of the POST screen to its start state (closing its events).
VOID ResetPostScreen();
