// The board's hardware monitor: another driver's sensor readings by sensor id. Which ids a
// board carries is the board's; an id it does not carry reads 0.
#pragma once

#include "uefi/base.h"

#define HARDWARE_MONITOR_PROTOCOL_GUID \
    { 0x4f52a445, 0x7682, 0x45ab, { 0xce, 0xb2, 0x15, 0x2e, 0x0c, 0x2d, 0xb4, 0xe6 } }
inline constexpr EFI_GUID kHardwareMonitorProtocolGuid = HARDWARE_MONITOR_PROTOCOL_GUID;

typedef INT32(EFIAPI* HARDWARE_MONITOR_READ)(UINT32 sensorId);
struct HARDWARE_MONITOR_PROTOCOL {
    HARDWARE_MONITOR_READ ReadTemperature;  // tenths of a degree Celsius
    HARDWARE_MONITOR_READ ReadVoltage;      // mV
    HARDWARE_MONITOR_READ ReadFanSpeed;     // RPM
};
static_assert(offsetof(HARDWARE_MONITOR_PROTOCOL, ReadFanSpeed) == 16);
