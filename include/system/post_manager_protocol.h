// The POST-manager protocol: the core's interface to the firmware's boot phase and to
// other drivers, and the POST status it reports.
//
// The table holds 18 function pointers and nothing else; the graphical setup patches slots
// 4, 8, 9, 13 and 15 while it runs, so it is a table of pointers, never a C++ vtable.
#pragma once

#include "system/post_screen_override.h"
#include "uefi/base.h"

#define POST_MANAGER_PROTOCOL_GUID \
    { 0x8a91b1e1, 0x56c7, 0x4adc, { 0xab, 0xeb, 0x1c, 0x2c, 0xa1, 0x72, 0x9e, 0xff } }
inline constexpr EFI_GUID kPostManagerProtocolGuid = POST_MANAGER_PROTOCOL_GUID;
// The one-function interface that invalidates and re-installs the boot-graphics table.
#define BGRT_REFRESH_PROTOCOL_GUID \
    { 0x73905351, 0xeb4d, 0x4637, { 0xa8, 0x3b, 0xd1, 0xbf, 0x6c, 0x1c, 0x48, 0xeb } }
inline constexpr EFI_GUID kBgrtRefreshProtocolGuid = BGRT_REFRESH_PROTOCOL_GUID;

// Flags the core shares with the override by address (the override may write them).
struct POST_SHARED_FLAGS {
    UINT8 Unused[2];
    UINT8 StayInSetup;          // the boot-flow row of this boot answered EFI_UNSUPPORTED
    UINT8 OverrideOwnsStatus;   // 1: slot 10 asks the override, which no longer gets &gPostStatus
};
static_assert(sizeof(POST_SHARED_FLAGS) == 4 && offsetof(POST_SHARED_FLAGS, StayInSetup) == 2 &&
              offsetof(POST_SHARED_FLAGS, OverrideOwnsStatus) == 3);

struct POST_MANAGER_PROTOCOL {
    EFI_STATUS(EFIAPI* RunPostAndBoot)();                                             // 0
    EFI_STATUS(EFIAPI* DisplayMessage)(CHAR16* text);                                 // 1
    EFI_STATUS(EFIAPI* DisplayMessageEx)(CHAR16* text, UINTN option);                 // 2
    EFI_STATUS(EFIAPI* DrawText)
    (CHAR16* text, UINTN x, UINTN y, UINT32 placement, UINT32 foreground, UINT32 background);  // 3
    EFI_STATUS(EFIAPI* MessageBox)(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton);  // 4
    EFI_STATUS(EFIAPI* SwitchToPostScreen)();                                         // 5
    EFI_STATUS(EFIAPI* SetCursor)(UINTN column, UINTN row);                           // 6
    EFI_STATUS(EFIAPI* GetCursor)(UINTN* column, UINTN* row);                         // 7
    EFI_STATUS(EFIAPI* InitProgressBar)(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);  // 8
    EFI_STATUS(EFIAPI* AdvanceProgressBar)();                                         // 9
    UINT32(EFIAPI* GetStatus)();                                                      // 10
    EFI_STATUS(EFIAPI* TextBox)(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);  // 11
    EFI_STATUS(EFIAPI* SetAttribute)(UINT8 attribute);                                // 12
    EFI_STATUS(EFIAPI* DisplayMenu)
    (EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items, UINT16 count,
     UINT16* selection);  // 13
    EFI_STATUS(EFIAPI* MessageBoxEx)
    (CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet, UINT16* customButtonIds,
     UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys, UINT16 hotKeyCount, UINT8* outButton,
     POST_MSGBOX_KEY* outKey);  // 14
    EFI_STATUS(EFIAPI* ProgressBox)
    (UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent, VOID** boxHandle,
     POST_MSGBOX_KEY* outKey);  // 15
    EFI_STATUS(EFIAPI* GetAttribute)(UINT8* attribute);                               // 16
    EFI_STATUS(EFIAPI* TextEntryBox)
    (EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items, UINT16 itemCount,
     POST_TEXT_ENTRY_FILTER filter);  // 17
};
static_assert(sizeof(POST_MANAGER_PROTOCOL) == 18 * 8 && offsetof(POST_MANAGER_PROTOCOL, SwitchToPostScreen) == 5 * 8 &&
              offsetof(POST_MANAGER_PROTOCOL, GetStatus) == 10 * 8 &&
              offsetof(POST_MANAGER_PROTOCOL, TextEntryBox) == 17 * 8);

struct BGRT_REFRESH_PROTOCOL {
    EFI_STATUS(EFIAPI* Refresh)();
};
