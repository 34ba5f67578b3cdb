// Size arithmetic on counts that come from outside (NVRAM, images, other drivers): the one
// overflow-checked multiply every allocation of `count` elements goes through.
#pragma once

#include "uefi/base.h"

// a * b into `outProduct`; false, with `outProduct` untouched, when the product does not fit.
template <typename T>
constexpr bool CheckedMultiply(T a, T b, T* outProduct) {
    T product{};
    if (__builtin_mul_overflow(a, b, &product))
        return false;
    *outProduct = product;
    return true;
}
