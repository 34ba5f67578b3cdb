// The extended key input service of the board: a key reader on the console-input handle
// that also reports the key's position code. Another driver installs it; the system only
// finds it with HandleProtocol on the system table's console-input handle.
//
// The system relies on two members only: the read at offset 8 and the key event at offset
// 16. What stands at offset 0 belongs to the service.
#pragma once

#include "system/gui_key_data.h"
#include "uefi/base.h"

#define EXTENDED_KEY_INPUT_PROTOCOL_GUID \
    { 0x0adfb62d, 0xff74, 0x484c, { 0x89, 0x44, 0xf8, 0x5c, 0x4b, 0xea, 0x87, 0xa8 } }
inline constexpr EFI_GUID kExtendedKeyInputProtocolGuid = EXTENDED_KEY_INPUT_PROTOCOL_GUID;

// Position codes (EFI_KEY) that the service writes into the key record's extension.
constexpr UINT32 kEfiKeyCapsLock = 31;
constexpr UINT32 kEfiKeyNumLock = 85;
constexpr UINT32 kEfiKeyScrollLock = 103;

struct EXTENDED_KEY_INPUT_PROTOCOL {
    VOID* Reserved;  // the service's own
    // Like ReadKeyStrokeEx: fills the 20-byte record; an error status means no key was read.
    EFI_STATUS(EFIAPI* ReadKey)(EXTENDED_KEY_INPUT_PROTOCOL* This, GUI_KEY_DATA* Key);
    // Signalled while a key is waiting.
    EFI_EVENT WaitForKey;
};
static_assert(offsetof(EXTENDED_KEY_INPUT_PROTOCOL, ReadKey) == 8 &&
              offsetof(EXTENDED_KEY_INPUT_PROTOCOL, WaitForKey) == 16);

// The first UINT32 of the record's extension is the EFI_KEY position code; the other four
// bytes are passed on unchanged.
inline UINT32 GetKeyPositionCode(const GUI_KEY_DATA& key) {
    return UINT32(key.Extension[0]) | UINT32(key.Extension[1]) << 8 | UINT32(key.Extension[2]) << 16 |
           UINT32(key.Extension[3]) << 24;
}
