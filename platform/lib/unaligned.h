// Little-endian reads and writes at any byte address: variable, BBS-table and device-path
// fields are packed, so they are never read through a cast pointer.
#pragma once

#include "uefi/base.h"

inline UINT16 ReadUnaligned16(const VOID* at) {
    const auto* b = static_cast<const UINT8*>(at);
    return UINT16(b[0] | b[1] << 8);
}
inline UINT32 ReadUnaligned32(const VOID* at) {
    const auto* b = static_cast<const UINT8*>(at);
    return UINT32(b[0]) | UINT32(b[1]) << 8 | UINT32(b[2]) << 16 | UINT32(b[3]) << 24;
}
inline UINT64 ReadUnaligned64(const VOID* at) {
    const auto* b = static_cast<const UINT8*>(at);
    return UINT64(ReadUnaligned32(b)) | UINT64(ReadUnaligned32(b + 4)) << 32;
}
inline VOID WriteUnaligned16(VOID* at, UINT16 value) {
    auto* b = static_cast<UINT8*>(at);
    b[0] = UINT8(value);
    b[1] = UINT8(value >> 8);
}
inline VOID WriteUnaligned32(VOID* at, UINT32 value) {
    auto* b = static_cast<UINT8*>(at);
    for (int i = 0; i < 4; i++)
        b[i] = UINT8(value >> (8 * i));
}
