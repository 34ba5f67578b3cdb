// A board voltage service: another driver's protocol whose first operation stores one
// measured voltage in mV. Every voltage the board measures has its own service GUID; the
// memory voltage is the one the system information shows.
#pragma once

#include "uefi/base.h"

#define MEMORY_VOLTAGE_PROTOCOL_GUID \
    { 0x6895bf48, 0x92a7, 0x4aae, { 0xbd, 0xc8, 0x7e, 0x8b, 0x12, 0x31, 0xc4, 0xff } }
inline constexpr EFI_GUID kMemoryVoltageProtocolGuid = MEMORY_VOLTAGE_PROTOCOL_GUID;

struct VOLTAGE_SERVICE_PROTOCOL {
    EFI_STATUS(EFIAPI* GetVoltage)(UINT64* outMillivolts);
};
