// The demo board's description: what its registers, straps and sensors read. The board's
// sensor driver publishes the readings as the board's protocols, and the board access layer
// answers the system's direct register reads from the same table, on the host and in the
// firmware alike. The board is a first-generation desktop processor (family 15h) with its
// SATA controller at device 0x11, a family-15h memory controller with two populated
// channels, and the chipset behind root port 3.
#pragma once

#include "uefi/base.h"

namespace demo_board {

// CPUID 0x80000001: signature and package type (desktop).
constexpr UINT32 kCpuSignature = 0x00660F01;
constexpr UINT32 kCpuPackage = 0x20000000;
// The name the processor name service gives where the processor has no brand string.
constexpr const CHAR8* kFallbackProcessorName = "Demo Processor";

// Strap bytes: M.2_1 is wired to the processor's AHCI port 1; the chipset's port 4 is SATA.
struct STRAP {
    UINT64 Address;
    UINT8 Value;
};
constexpr STRAP kStraps[] = {
    {0xFED81676, 0x00}, {0xFED816D2, 0x00}, {0xFED8161A, 0x81}, {0xFED81632, 0x81}, {0xFED81576, 0x81},
};

// Board status register (0x83B0 of the register reader): memory-controller kind 1.
constexpr UINT8 kBoardStatus = 0x01;
// The chipset's root port, as an index into the processor's root-port table (device 2, function 4).
constexpr UINT8 kChipsetRootPort = 3;

// The family-15h DRAM controller (bus 0, device 0x18): function 2's registers per channel.
struct DRAM_REGISTER {
    UINT16 Offset;
    UINT32 Channel[2];
};
constexpr DRAM_REGISTER kDramRegisters[] = {
    {0x040, {0x00000001, 0x00000001}},  // chip-select base: both channels populated
    {0x048, {0x00000000, 0x00000000}},
    {0x094, {0x00100000, 0x00000000}},  // bit 20: channel 0 set, channel 1 clear
    {0x200, {0x0B00000B, 0x0C00000C}},  // CAS latency 11 / 12, bits 29-24 the same
    {0x228, {0x00002A27, 0x00002A27}},
    {0x22C, {0x1A000000, 0x1A000000}},
    {0x2A0, {0x01380138, 0x01380138}},
};
// Extended registers behind the index (0x98) and data (0x9C) pair.
struct DRAM_EXTENDED_REGISTER {
    UINT32 Index;
    UINT32 Channel[2];
};
constexpr DRAM_EXTENDED_REGISTER kDramExtendedRegisters[] = {
    {0x3041, {7, 15}},
    {0x10041, {49, 12}},
    {0x1B04D, {5, 5}},
};
// Family-17h controller registers on the system management network (not carried by this
// board's kind, answered for completeness): address → value.
struct SMN_REGISTER {
    UINT32 Address;
    UINT32 Value;
};
constexpr SMN_REGISTER kSmnRegisters[] = {
    {0x150200, 0x01}, {0x50200, 0x01}, {0x150204, 0x10}, {0x50204, 0x10},
};

// Clock record.
constexpr UINT32 kProcessorMhz = 3600;
constexpr UINT32 kApuClockTenthsMhz = 1000;
constexpr UINT32 kCoreRatioMilli = 36250;
constexpr UINT32 kMemoryMhz = 2400;
constexpr UINT32 kMemoryMb = 16384;

// Hardware-monitor sensors: a base reading that swings by its amplitude over time.
enum SENSOR_KIND : UINT8 { kTemperature, kVoltage, kFan };
struct SENSOR {
    UINT32 Id;
    SENSOR_KIND Kind;
    INT32 Base;       // tenths of a degree, mV or RPM
    INT32 Amplitude;
};
constexpr SENSOR kSensors[] = {
    {2376, kTemperature, 452, 30},  // processor
    {2378, kTemperature, 335, 10},  // board
    {2386, kVoltage, 1350, 25},     // processor core
    {2388, kVoltage, 3312, 16},     // +3.3 V
    {2390, kVoltage, 5040, 20},     // +5 V
    {2392, kVoltage, 12096, 48},    // +12 V
    {2380, kFan, 1450, 60},         // CPU FAN
    {2382, kFan, 980, 40},          // CHA1 FAN
    {2384, kFan, 0, 0},             // CHA2 FAN: nothing connected
};

constexpr UINT64 kMemoryMillivolts = 1200;

// Memory modules by slot (DIMM_A1, A2, B1, B2); an empty name is an empty slot.
struct MODULE {
    const CHAR16* Text;
    UINT32 SizeMb, SpeedMhz;
};
constexpr MODULE kModules[] = {
    {u"Demo DDR4-2400", 8192, 2400}, {u"", 0, 0}, {u"Demo DDR4-2400", 8192, 2400}, {u"", 0, 0},
};

// Memory profiles: the modules carry the first profile; none is chosen.
constexpr UINT8 kMemoryProfileKind = 1;
constexpr const CHAR16* kMemoryProfileName = u"DDR4-2400 16-16-16-39";

}  // namespace demo_board
