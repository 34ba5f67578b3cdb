// Memory stream.
#include "platform/gfx/stream.h"

#include "platform/gfx/gfx_heap.h"
#include "platform/lib/memory.h"

// Serves reads from one contiguous buffer, borrowed or owned, with mOwnsData deciding whether it
// is freed. Every change of buffer goes through ReleaseData first, which also rewinds. The
// position never exceeds the length.
SkMemoryStream::~SkMemoryStream() { ReleaseData(); }

void SkMemoryStream::ReleaseData() {
    if (mOwnsData)
        GfxFree(const_cast<UINT8*>(mData));
    mData = nullptr;
    mLength = 0;
    mOffset = 0;
    mOwnsData = false;
}

bool SkMemoryStream::setMemory(const void* data, size_t length, bool copyData) {
    ReleaseData();
    // Null with length 0 is a valid way to empty the stream; null with a length fails.
    if (data == nullptr || length == 0)
        return data != nullptr || length == 0;
    if (!copyData) {
        mData = static_cast<const UINT8*>(data);
        mLength = length;
        return true;
    }
    UINT8* copy = static_cast<UINT8*>(GfxAllocate(length));
    if (copy == nullptr)
        return false;
    MoveBytes(copy, data, length);
    mData = copy;
    mLength = length;
    mOwnsData = true;
    return true;
}

// Ownership passes here, so the caller must not free data afterwards.
void SkMemoryStream::AdoptMemory(UINT8* data, size_t length) {
    ReleaseData();
    mData = data;
    mLength = data != nullptr ? length : 0;
    mOwnsData = data != nullptr;
}

size_t SkMemoryStream::read(void* buffer, size_t size) {
    if (buffer == nullptr && size == 0)
        return mLength;
    // Cannot wrap, because read and seek both keep mOffset within mLength.
    size_t remaining = mLength - mOffset;
    if (size > remaining)
        size = remaining;
    if (buffer != nullptr && size != 0)
        MoveBytes(buffer, mData + mOffset, size);
    mOffset += size;
    return size;
}

bool SkMemoryStream::rewind() {
    mOffset = 0;
    return true;
}

size_t SkMemoryStream::seek(size_t offset) {
    mOffset = offset < mLength ? offset : mLength;
    return mOffset;
}
