// The EDID protocols of a video output: what the monitor reported (discovered), what the
// firmware uses (active, which an override may have replaced). Layouts as the UEFI standard
// gives them (section 12.9).
#pragma once

#include "uefi/base.h"

#define EFI_EDID_DISCOVERED_PROTOCOL_GUID \
    { 0x1c0c34f6, 0xd380, 0x41fa, { 0xa0, 0x49, 0x8a, 0xd0, 0x6c, 0x1a, 0x66, 0xaa } }
inline constexpr EFI_GUID kEdidDiscoveredProtocolGuid = EFI_EDID_DISCOVERED_PROTOCOL_GUID;
#define EFI_EDID_ACTIVE_PROTOCOL_GUID \
    { 0xbd8c1056, 0x9f36, 0x44ec, { 0x92, 0xa8, 0xa6, 0x33, 0x7f, 0x81, 0x79, 0x86 } }
inline constexpr EFI_GUID kEdidActiveProtocolGuid = EFI_EDID_ACTIVE_PROTOCOL_GUID;

// Both protocols share the layout. The bytes come from the display: SizeOfEdid may be 0 and
// Edid null when the monitor gave none.
struct EFI_EDID_ACTIVE_PROTOCOL {
    UINT32 SizeOfEdid;
    UINT8* Edid;
};
typedef EFI_EDID_ACTIVE_PROTOCOL EFI_EDID_DISCOVERED_PROTOCOL;
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == 16 && offsetof(EFI_EDID_ACTIVE_PROTOCOL, Edid) == 8);

// The base EDID block every EDID starts with.
constexpr UINT32 kEdidBlockSize = 128;
