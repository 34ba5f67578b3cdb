// The file stream over EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL.
#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/stream.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

// Counts characters without the terminator, so buffers for a converted path hold one more.
constexpr UINTN kMaxPathLength = 260;
constexpr char kImageVolumePrefix[] = "file://";

// A text shorter than the prefix stops at its own terminator, which matches no prefix character,
// so nothing past its end is read.
bool StartsWith(const char* text, const char* prefix) {
    while (*prefix != 0)
        if (*text++ != *prefix++)
            return false;
    return true;
}

// The volume a name's prefix picks, and where the path after the prefix starts.
EFI_STATUS FindVolume(const char* name, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL** outVolume, const char** outPath) {
    if (gBS == nullptr)
        return EFI_NOT_READY;
    // This form picks the volume the running image was loaded from. The prefix array's size
    // includes its terminator, hence the - 1 when the path start is computed.
    if (StartsWith(name, kImageVolumePrefix)) {
        EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
        RETURN_IF_ERROR(gBS->HandleProtocol(gImageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
        if (image == nullptr || image->DeviceHandle == nullptr)
            return EFI_NOT_FOUND;
        *outPath = name + sizeof(kImageVolumePrefix) - 1;
        return gBS->HandleProtocol(image->DeviceHandle, &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(outVolume));
    }
    // The other form is "fs", a decimal number and a colon. The tests run left to right and stop
    // at the first mismatch, so a short name is not read past its end.
    if (name[0] != 'f' || name[1] != 's' || name[2] < '0' || name[2] > '9')
        return EFI_INVALID_PARAMETER;
    UINTN index = 0;
    const char* p = name + 2;
    while (*p >= '0' && *p <= '9') {
        index = index * 10 + static_cast<UINTN>(*p++ - '0');
        // Checking after each digit keeps a long run of digits from overflowing: 6553 followed by
        // 6 gives 65536 and is refused.
        if (index > 0xFFFF)
            return EFI_INVALID_PARAMETER;
    }
    if (*p != ':')
        return EFI_INVALID_PARAMETER;
    *outPath = p + 1;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // The number is a position in this handle array, so "fs1:" takes the second handle the
    // firmware lists.
    RETURN_IF_ERROR(gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles));
    EFI_STATUS status = EFI_NOT_FOUND;
    if (index < count)
        status = gBS->HandleProtocol(handles[index], &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(outVolume));
    // The handle array is pool memory that the caller of LocateHandleBuffer must free, whether or
    // not the index was in range.
    gBS->FreePool(handles);
    return status;
}

// ASCII path to the firmware's form: UCS-2, backslashes, no leading separator.
EFI_STATUS ConvertPath(const char* path, CHAR16 out[kMaxPathLength + 1]) {
    while (*path == '/' || *path == '\\')
        path++;
    UINTN length = 0;
    for (; path[length] != 0; length++) {
        unsigned char c = static_cast<unsigned char>(path[length]);
        // The length test comes before the store: 260 characters fill indices 0 to 259, a 261st is
        // refused, and out[260] stays free for the terminator.
        if (length == kMaxPathLength || c < 0x20 || c > 0x7E)
            return EFI_INVALID_PARAMETER;
        out[length] = c == '/' ? u'\\' : static_cast<CHAR16>(c);
    }
    if (length == 0)
        return EFI_INVALID_PARAMETER;
    out[length] = 0;
    return EFI_SUCCESS;
}

// The file's size from its EFI_FILE_INFO; folders are refused.
EFI_STATUS GetFileSize(EFI_FILE_PROTOCOL* file, UINT64* outSize) {
    UINTN infoSize = 0;
    // The call with a size of 0 only asks how large the record is. EFI_BUFFER_TOO_SMALL is the
    // expected answer, so even a success counts as a device error.
    EFI_STATUS status = file->GetInfo(file, &kFileInfoId, &infoSize, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL)
        return IsError(status) ? status : EFI_DEVICE_ERROR;
    // The record holds the name after its fixed part; a size that cannot hold that part is
    // a broken file system, and a huge one is not believed either.
    if (infoSize < sizeof(EFI_FILE_INFO) || infoSize > 64 * 1024)
        return EFI_DEVICE_ERROR;
    EFI_FILE_INFO* info = static_cast<EFI_FILE_INFO*>(GfxAllocateZeroed(infoSize));
    if (info == nullptr)
        return EFI_OUT_OF_RESOURCES;
    status = file->GetInfo(file, &kFileInfoId, &infoSize, info);
    if (!IsError(status)) {
        if ((info->Attribute & EFI_FILE_DIRECTORY) != 0)
            status = EFI_NOT_FOUND;
        else
            *outSize = info->FileSize;
    }
    GfxFree(info);
    return status;
}

// On success the caller owns the returned block; on failure nothing stays allocated and the
// outputs are untouched.
EFI_STATUS ReadWholeFile(EFI_FILE_PROTOCOL* file, UINT8** outData, size_t* outSize) {
    UINT64 size = 0;
    RETURN_IF_ERROR(GetFileSize(file, &size));
    if (size > SkFILEStream::kMaxFileStreamSize)
        return EFI_BAD_BUFFER_SIZE;
    // An empty file needs its own exit, since GfxAllocate returns null for size 0 and that would
    // be reported as out of memory.
    if (size == 0) {
        *outData = nullptr;
        *outSize = 0;
        return EFI_SUCCESS;
    }
    UINT8* data = static_cast<UINT8*>(GfxAllocate(static_cast<UINTN>(size)));
    if (data == nullptr)
        return EFI_OUT_OF_RESOURCES;
    UINTN done = 0;
    while (done < size) {
        // Read takes the bytes wanted in chunk and puts the bytes delivered there. Short reads are
        // continued: of 100 bytes, a first read of 60 leaves a chunk of 40 for the next round.
        UINTN chunk = static_cast<UINTN>(size) - done;
        EFI_STATUS status = file->Read(file, &chunk, data + done);
        // A read past what the file turned out to hold, or a file system that reports more
        // than it was asked for, ends the read as an error.
        if (IsError(status) || chunk == 0 || chunk > static_cast<UINTN>(size) - done) {
            GfxFree(data);
            return IsError(status) ? status : EFI_DEVICE_ERROR;
        }
        done += chunk;
    }
    *outData = data;
    *outSize = static_cast<size_t>(size);
    return EFI_SUCCESS;
}

}  // namespace

// A constructor cannot return a status, so the result of opening is kept in mOpenStatus.
SkFILEStream::SkFILEStream(const char path[]) { mOpenStatus = path != nullptr ? Open(path) : EFI_INVALID_PARAMETER; }

EFI_STATUS SkFILEStream::Open(const char* name) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume = nullptr;
    const char* path = nullptr;
    // The name is resolved and converted before the volume is opened, so these early returns have
    // no handle to close.
    RETURN_IF_ERROR(FindVolume(name, &volume, &path));
    CHAR16 path16[kMaxPathLength + 1];
    RETURN_IF_ERROR(ConvertPath(path, path16));
    EFI_FILE_PROTOCOL* root = nullptr;
    RETURN_IF_ERROR(volume->OpenVolume(volume, &root));
    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status = root->Open(root, &file, path16, EFI_FILE_MODE_READ, 0);
    if (!IsError(status)) {
        UINT8* data = nullptr;
        size_t size = 0;
        status = ReadWholeFile(file, &data, &size);
        // From here the block belongs to the stream. The file can be closed at once because its
        // whole content is already in memory.
        if (!IsError(status))
            AdoptMemory(data, size);
        (void)file->Close(file);
    }
    (void)root->Close(root);
    return status;
}
