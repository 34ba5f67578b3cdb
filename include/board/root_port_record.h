// The board's root-port record: another driver's protocol whose interface is a record that
// names the processor's root port behind which the chipset hangs, as an index into the
// board's table of root ports (0xFF: none). The index is the other driver's: callers check
// it against their table.
#pragma once

#include "uefi/base.h"

#define ROOT_PORT_RECORD_PROTOCOL_GUID \
    { 0xdb4a79ac, 0x5bbb, 0x4625, { 0xa6, 0x9e, 0xfe, 0xbf, 0x9d, 0x6d, 0x95, 0xeb } }
inline constexpr EFI_GUID kRootPortRecordProtocolGuid = ROOT_PORT_RECORD_PROTOCOL_GUID;

constexpr UINT8 kNoChipsetRootPort = 0xFF;
struct ROOT_PORT_RECORD_PROTOCOL {
    UINT8 ChipsetRootPort;
    UINT8 Reserved[7];
};
