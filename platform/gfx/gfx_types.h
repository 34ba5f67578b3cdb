// Base types of the 2D graphics kit: scalars, sizes and the reference-counted base class.
#pragma once

#include "uefi/base.h"

typedef float SkScalar;
typedef UINT8 SkAlpha;

#define SK_Scalar1 1.0f
#define SK_ScalarHalf 0.5f

inline SkScalar SkIntToScalar(int value) { return static_cast<SkScalar>(value); }

// Base of shaders, filters and typefaces. Objects start with one reference, held by whoever
// created them; the last unref() deletes. Allocation goes through the kit's heap wrapper, so a
// failed `new` yields null (the constructor does not run) instead of throwing.
class SkRefCnt {
public:
    SkRefCnt() = default;
    virtual ~SkRefCnt() = default;
    SkRefCnt(const SkRefCnt&) = delete;
    SkRefCnt& operator=(const SkRefCnt&) = delete;

    void ref() const { mRefCount++; }
    void unref() const {
        if (--mRefCount == 0)
            delete this;
    }
    INT32 getRefCnt() const { return mRefCount; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

private:
    mutable INT32 mRefCount = 1;
};

inline void SkSafeRef(const SkRefCnt* object) {
    if (object)
        object->ref();
}
inline void SkSafeUnref(const SkRefCnt* object) {
    if (object)
        object->unref();
}
