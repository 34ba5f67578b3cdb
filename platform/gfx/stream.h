// Byte streams that fonts and pictures are read from: the abstract SkStream and the memory
// stream over a caller's (or its own) buffer.
#pragma once

#include "platform/gfx/gfx_types.h"

class SkStream : public SkRefCnt {
public:
    // Reads up to size bytes into buffer and returns how many were read (0 at the end).
    // With a null buffer it skips up to size bytes instead; a null buffer with size 0
    // returns the total length of the stream, which the decoders use to size their reads.
    virtual size_t read(void* buffer, size_t size) = 0;
    // Back to the first byte. False when the stream cannot go back.
    virtual bool rewind() = 0;
    // The stream's bytes when they all sit in memory, else null.
    virtual const void* getMemoryBase() { return nullptr; }

    size_t skip(size_t size) { return size == 0 ? 0 : read(nullptr, size); }
    size_t getLength() { return read(nullptr, 0); }
    // Reads exactly size bytes; false (with the position past what was read) when fewer remain.
    bool readFully(void* buffer, size_t size) { return read(buffer, size) == size; }
};

// Reads from one contiguous buffer. The buffer is either borrowed (it must outlive the stream)
// or a heap copy that the stream owns.
class SkMemoryStream : public SkStream {
public:
    SkMemoryStream() = default;
    // Borrows data, which must outlive the stream.
    SkMemoryStream(const void* data, size_t length) { setMemory(data, length, /*copyData=*/false); }
    ~SkMemoryStream() override;

    // Replaces the stream's bytes and rewinds. With copyData the bytes are copied into the
    // heap; false (and an empty stream) when that copy cannot be allocated.
    bool setMemory(const void* data, size_t length, bool copyData = false);

    size_t read(void* buffer, size_t size) override;
    bool rewind() override;
    const void* getMemoryBase() override { return mData; }

    // Bytes not yet read, starting at the current position.
    const void* getAtPos() const { return mData + mOffset; }
    size_t getOffset() const { return mOffset; }
    // Moves the position (clamped to the length); returns the new position.
    size_t seek(size_t offset);

protected:
    // Takes a heap buffer (GfxAllocate) that the stream then owns and frees.
    void AdoptMemory(UINT8* data, size_t length);

private:
    void ReleaseData();

    const UINT8* mData = nullptr;
    size_t mLength = 0;
    size_t mOffset = 0;
    bool mOwnsData = false;
};

// A file read through the firmware's file system protocol. Names carry a device prefix:
//   "file://PATH"  on the volume the running image was loaded from;
//   "fsN:PATH"     on the N-th volume the firmware lists (N counted from 0);
// PATH is ASCII, with '/' or '\' between folders. The whole file is read into the heap
// when the stream is made, so length, rewinds and the memory base come free and every
// failure (no such volume or file, a folder, a read error, a file larger than
// kMaxFileStreamSize, exhausted pool) shows at once as an invalid, empty stream.
class SkFILEStream : public SkMemoryStream {
public:
    static constexpr size_t kMaxFileStreamSize = 64u << 20;

    explicit SkFILEStream(const char path[]);
    bool isValid() const { return mOpenStatus == EFI_SUCCESS; }
    // Why the file did not open (EFI_NOT_FOUND, EFI_INVALID_PARAMETER for a bad name,
    // EFI_BAD_BUFFER_SIZE for an oversized file ...), or EFI_SUCCESS.
    EFI_STATUS getOpenStatus() const { return mOpenStatus; }

private:
    EFI_STATUS Open(const char* path);

    EFI_STATUS mOpenStatus = EFI_NOT_FOUND;
};
