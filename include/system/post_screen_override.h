// The POST-screen override: an optional protocol of another firmware driver that draws the
// POST popups in its own way. The system never installs it; the POST manager locates it,
// hands it shared data and forwards its popup slots to it.
//
// Trust point: the override receives writable addresses of the core's own state (the POST
// status, the shared flags, the quiet-boot mode, the BGRT pointer and state word ...), and
// its password prompt decides the access level. It is firmware code of the same board and
// is trusted as such; the core checks every status it returns and never reads past what it
// hands over.
#pragma once

#include "uefi/base.h"
#include "uefi/system_table.h"

#define POST_SCREEN_OVERRIDE_PROTOCOL_GUID \
    { 0x113fd31a, 0xbe8b, 0x418b, { 0xb0, 0x34, 0x7e, 0xaf, 0xe5, 0xc6, 0x0c, 0x99 } }
inline constexpr EFI_GUID kPostScreenOverrideProtocolGuid = POST_SCREEN_OVERRIDE_PROTOCOL_GUID;

struct POST_MENU_ITEM;
struct POST_MSGBOX_KEY;
struct POST_TEXT_ENTRY_ITEM;

// The caller's filter of a text-entry item: may the character join the current text?
typedef BOOLEAN(EFIAPI* POST_TEXT_ENTRY_FILTER)(UINT16 itemIndex, CHAR16 character, const CHAR16* currentText);

// Ids of SetSharedData (stored values: the override knows them by number).
enum OVERRIDE_SHARED_DATA_ID : UINT32 {
    OverrideSharedHiiHandle = 0,
    OverrideSharedLanguageTable = 3,
    OverrideSharedGraphicsOutput = 4,
    OverrideSharedPostStatus = 5,
    OverrideSharedQuietBootMode = 6,
    OverrideSharedPostFlags = 7,
    OverrideSharedSpareBootOption = 8,
    OverrideSharedSpareDriverOption = 9,
    OverrideSharedBgrtTable = 12,
    OverrideSharedBgrtState = 13,
};

// Entries the core calls, at fixed byte offsets; the gaps are the override's own.
struct POST_SCREEN_OVERRIDE_PROTOCOL {
    EFI_STATUS(EFIAPI* MessageBox)(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton);  // 0x00
    EFI_STATUS(EFIAPI* InitProgressBar)(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);        // 0x08
    EFI_STATUS(EFIAPI* AdvanceProgressBar)();                                                               // 0x10
    UINT32(EFIAPI* GetStatus)();                                                                            // 0x18
    EFI_STATUS(EFIAPI* TextBox)(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);   // 0x20
    EFI_STATUS(EFIAPI* DisplayMenu)
    (EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items, UINT16 count,
     UINT16* selection);  // 0x28
    EFI_STATUS(EFIAPI* MessageBoxEx)
    (CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet, UINT16* customButtonIds,
     UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys, UINT16 hotKeyCount, UINT8* outButton,
     POST_MSGBOX_KEY* outKey);  // 0x30
    EFI_STATUS(EFIAPI* ProgressBox)
    (UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent, VOID** boxHandle,
     POST_MSGBOX_KEY* outKey);  // 0x38
    EFI_STATUS(EFIAPI* TextEntryBox)
    (EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items, UINT16 itemCount,
     POST_TEXT_ENTRY_FILTER filter);  // 0x40
    EFI_STATUS(EFIAPI* ReadPasswordField)(CHAR16* buffer, UINTN maxLength, UINTN column, UINTN row, UINTN zero);  // 0x48
    EFI_STATUS(EFIAPI* PasswordPromptBox)(UINT16 labelId, UINTN fieldWidth, UINTN* column, UINTN* row);  // 0x50
    EFI_STATUS(EFIAPI* PasswordMessage)(UINTN width, UINT16 messageId, UINTN column, UINTN row, UINTN wait);  // 0x58
    EFI_STATUS(EFIAPI* Initialize)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);  // 0x60
    VOID* Reserved68;
    EFI_STATUS(EFIAPI* SetSharedData)(UINT32 id, BOOLEAN set, VOID* a, VOID* b);  // 0x70
    // The whole password prompt (mode 0 at boot, 1 at setup entry): the access level it sets.
    UINT32(EFIAPI* PasswordPrompt)(UINTN mode, UINTN* tries, UINTN zero);  // 0x78
};
static_assert(offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, AdvanceProgressBar) == 0x10 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, GetStatus) == 0x18 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, MessageBoxEx) == 0x30 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, TextEntryBox) == 0x40 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, PasswordMessage) == 0x58 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, Initialize) == 0x60 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, SetSharedData) == 0x70 &&
              offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, PasswordPrompt) == 0x78);
