// The board's clock record: another driver's protocol whose interface is itself the record
// of the clocks it set up at POST. The graphical setup reads it at each use.
#pragma once

#include "uefi/base.h"

#define CLOCK_RECORD_PROTOCOL_GUID \
    { 0xc95f8bd2, 0x6c07, 0x488d, { 0x95, 0xd3, 0x60, 0x35, 0x97, 0xac, 0xfa, 0xbf } }
inline constexpr EFI_GUID kClockRecordProtocolGuid = CLOCK_RECORD_PROTOCOL_GUID;

struct CLOCK_RECORD_PROTOCOL {
    UINT32 ProcessorMhz;
    UINT32 ApuClockTenthsMhz;  // 0.1 MHz units
    UINT32 CoreRatioMilli;     // ratio × 1000
    UINT32 MemoryMhz;
    UINT32 MemoryMb;
};
static_assert(sizeof(CLOCK_RECORD_PROTOCOL) == 20);
