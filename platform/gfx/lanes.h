// The 128-bit lane types of the kit's pixel loops, and the byte widening and packing they
// all use.
#pragma once

#include "uefi/base.h"

namespace gfx {

typedef UINT8 U8x16 __attribute__((vector_size(16)));
typedef UINT16 U16x8 __attribute__((vector_size(16)));
typedef UINT32 U32x4 __attribute__((vector_size(16)));
typedef UINT64 U64x2 __attribute__((vector_size(16)));

// The low or high eight bytes, widened to 16-bit lanes.
inline U16x8 Low(U8x16 v) {
    U8x16 zero = {};
    return reinterpret_cast<U16x8>(
        __builtin_shufflevector(v, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16));
}

inline U16x8 High(U8x16 v) {
    U8x16 zero = {};
    return reinterpret_cast<U16x8>(
        __builtin_shufflevector(v, zero, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16));
}

// Packs two vectors of 16-bit lanes back to bytes; a lane, read as signed, saturates to 0..255.
inline U8x16 Pack(U16x8 low, U16x8 high) {
    return reinterpret_cast<U8x16>(__builtin_ia32_packuswb128(reinterpret_cast<short __attribute__((vector_size(16)))>(low),
                                                              reinterpret_cast<short __attribute__((vector_size(16)))>(high)));
}

}  // namespace gfx
