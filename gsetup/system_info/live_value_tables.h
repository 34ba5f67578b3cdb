// The live-value tables of this board: which questions of the overclocking pages show the
// value in effect, and where it is read. Keys are prompt string ids of the board's
// overclocking form set (settings of the board).
//
// Only the rows that tell how each table reads are here; the board's form set has more
// questions of each kind (38 main and 7 extended family-15h timings, 31 family-17h timings,
// 10 voltages): a board adds their rows to these tables, and nothing else changes.
#pragma once

#include "board/voltage_service.h"
#include "uefi/base.h"

namespace live_values {

// Family-15h DRAM controller, bus 0 device 0x18 function 2: (register >> shift) AND mask,
// with a shift of its own for the second channel where the register holds both.
struct F15_TIMING_ROW {
    UINT16 Key;
    UINT16 Register;
    UINT32 Mask;
    UINT8 Shift[2];   // channel 0, channel 1
    UINT8 AddOne;     // the register holds the value less one
};
constexpr F15_TIMING_ROW kF15Timings[] = {
    {2003, 0x200, 0x1F, {0, 0}, 0},    {2009, 0x200, 0x3F, {24, 24}, 0}, {2049, 0x094, 0x1, {20, 20}, 1},
    {2015, 0x2A0, 0x7FF, {0, 16}, 0},  {2173, 0x228, 0xFF, {0, 8}, 0}, {2177, 0x22C, 0xFF, {24, 24}, 0},
};

// Family-15h extended registers through the controller's index and data pair.
struct F15_EXTENDED_ROW {
    UINT16 Key;
    UINT32 Index;
    UINT32 Mask;
    UINT8 Shift;
};
constexpr F15_EXTENDED_ROW kF15Extended[] = {
    {2051, 0x3041, 0x3F, 0},
    {2055, 0x10041, 0x7F, 0},
    {2057, 0x1B04D, 0x0F, 0},
};

// Family-17h controller through the system management network: channel base + register.
struct F17_TIMING_ROW {
    UINT16 Key;
    UINT16 Register;
    UINT32 Mask;
    UINT8 Shift;
};
constexpr F17_TIMING_ROW kF17Timings[] = {
    {2003, 0x204, 0x3F, 0},
    {2193, 0x21C, 0xFFF, 20},
    {2199, 0x260, 0x7FF, 0},
    {2225, 0x254, 0x1F, 24},
};

// Measured voltages: each question's voltage service.
struct VOLTAGE_ROW {
    UINT16 Key;
    const EFI_GUID* Service;
};
constexpr VOLTAGE_ROW kVoltages[] = {
    {1934, &kMemoryVoltageProtocolGuid},
};

}  // namespace live_values
