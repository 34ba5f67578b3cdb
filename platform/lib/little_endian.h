// Reading and writing little-endian fields at any alignment: the one place for the byte
// order of firmware records, pictures and fonts. The caller has checked that the bytes lie
// inside its buffer.
#pragma once

#include "uefi/base.h"

inline UINT16 ReadLittleEndian16(const VOID* at) {
    const auto* p = static_cast<const UINT8*>(at);
    return UINT16(p[0] | (p[1] << 8));
}
inline UINT32 ReadLittleEndian32(const VOID* at) {
    const auto* p = static_cast<const UINT8*>(at);
    return UINT32(p[0]) | (UINT32(p[1]) << 8) | (UINT32(p[2]) << 16) | (UINT32(p[3]) << 24);
}
inline UINT64 ReadLittleEndian64(const VOID* at) {
    const auto* p = static_cast<const UINT8*>(at);
    return UINT64(ReadLittleEndian32(p)) | (UINT64(ReadLittleEndian32(p + 4)) << 32);
}
inline VOID WriteLittleEndian16(VOID* at, UINT16 value) {
    auto* p = static_cast<UINT8*>(at);
    p[0] = UINT8(value);
    p[1] = UINT8(value >> 8);
}
inline VOID WriteLittleEndian32(VOID* at, UINT32 value) {
    auto* p = static_cast<UINT8*>(at);
    for (UINTN i = 0; i < 4; i++)
        p[i] = UINT8(value >> (8 * i));
}
