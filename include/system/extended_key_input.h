// The extended key-input service of another firmware driver, on the console-input handle:
// keys as 20-byte records with the key's position code. Only the members the system uses are
// named; the service's other members are its own.
#pragma once

#include "system/gui_key_data.h"
#include "uefi/base.h"

#define EXTENDED_KEY_INPUT_PROTOCOL_GUID \
    { 0x0adfb62d, 0xff74, 0x484c, { 0x89, 0x44, 0xf8, 0x5c, 0x4b, 0xea, 0x87, 0xa8 } }

struct EXTENDED_KEY_INPUT_PROTOCOL {
    VOID* Reserved0;
    // Reads one key like ReadKeyStrokeEx; a negative status means no key was read.
    EFI_STATUS(EFIAPI* ReadKey)(EXTENDED_KEY_INPUT_PROTOCOL* This, GUI_KEY_DATA* Key);
    EFI_EVENT WaitForKey;  // signalled while a key is waiting
};
static_assert(offsetof(EXTENDED_KEY_INPUT_PROTOCOL, ReadKey) == 8 &&
              offsetof(EXTENDED_KEY_INPUT_PROTOCOL, WaitForKey) == 16);
