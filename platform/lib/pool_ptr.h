// Owned pool memory. PoolPtr<T> owns one pool buffer alone and frees it when it goes out of
// scope; Release() hands it on (to a caller's out-parameter, a global, a record). PoolArray<T>
// is an array of pool memory that carries its element count, so a walk or a free never runs
// by a count kept somewhere else that may have gone stale.
#pragma once

#include "platform/lib/checked_math.h"
#include "platform/lib/memory.h"
#include "uefi/base.h"

template <typename T>
class PoolPtr {
public:
    PoolPtr() = default;
    // Adopts `buffer` (pool memory or null).
    explicit PoolPtr(T* buffer) : mBuffer(buffer) {}
    PoolPtr(const PoolPtr&) = delete;
    PoolPtr& operator=(const PoolPtr&) = delete;
    PoolPtr(PoolPtr&& other) : mBuffer(other.Release()) {}
    PoolPtr& operator=(PoolPtr&& other) {
        Reset(other.Release());
        return *this;
    }
    ~PoolPtr() { Reset(); }

    // `count` zeroed elements; empty when the size overflows or the pool is exhausted.
    static PoolPtr AllocateZeroed(UINTN count = 1) {
        UINTN size = 0;
        if (!CheckedMultiply(count, UINTN(sizeof(T)), &size))
            return PoolPtr();
        return PoolPtr(static_cast<T*>(AllocateZeroedBuffer(size)));
    }

    T* Get() const { return mBuffer; }
    T* operator->() const { return mBuffer; }
    explicit operator bool() const { return mBuffer != nullptr; }

    // Hands the buffer on; this pointer is empty afterwards.
    [[nodiscard]] T* Release() {
        T* buffer = mBuffer;
        mBuffer = nullptr;
        return buffer;
    }
    // Frees the buffer held and adopts `buffer`. The new one is stored before the old one is
    // freed, so nothing can see a freed buffer here.
    VOID Reset(T* buffer = nullptr) {
        T* old = mBuffer;
        mBuffer = buffer;
        FreeBuffer(const_cast<VOID*>(static_cast<const VOID*>(old)));
    }

private:
    T* mBuffer = nullptr;
};

// A plain record on purpose (no destructor), so that globals can hold one: whoever holds it
// frees it with Free or FreeEach. Indexes are the caller's to check against Count.
template <typename T>
struct PoolArray {
    T* Items = nullptr;
    UINTN Count = 0;

    T* begin() const { return Items; }
    T* end() const { return Items + Count; }
    T& operator[](UINTN index) const { return Items[index]; }
    bool IsEmpty() const { return Count == 0; }

    // Resizes to `newCount` elements: the first min(Count, newCount) are kept, the rest are
    // zero. On failure (overflow, exhausted pool) EFI_OUT_OF_RESOURCES and the array is as it
    // was. Elements dropped by a shrink are the caller's to free first.
    EFI_STATUS Resize(UINTN newCount) {
        UINTN newSize = 0;
        if (!CheckedMultiply(newCount, UINTN(sizeof(T)), &newSize))
            return EFI_OUT_OF_RESOURCES;
        auto* items = static_cast<T*>(AllocateZeroedBuffer(newSize));
        if (!items && newSize)
            return EFI_OUT_OF_RESOURCES;
        if (Items)
            MoveBytes(items, Items, (Count < newCount ? Count : newCount) * sizeof(T));
        FreeBuffer(Items);
        Items = items;
        Count = newCount;
        return EFI_SUCCESS;
    }
    // Frees the element array (not what the elements own) and empties the record.
    VOID Free() {
        FreeBuffer(Items);
        Items = nullptr;
        Count = 0;
    }
    // Runs `freeElement` on every element, by this record's own count, then frees the array.
    template <typename F>
    VOID FreeEach(F freeElement) {
        for (T& element : *this)
            freeElement(element);
        Free();
    }
    // Hands the elements on with their count; the record is empty afterwards.
    [[nodiscard]] T* Release(UINTN* outCount) {
        T* items = Items;
        *outCount = Count;
        Items = nullptr;
        Count = 0;
        return items;
    }
};
