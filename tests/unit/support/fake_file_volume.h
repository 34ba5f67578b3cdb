// A file system volume for host tests: EFI_SIMPLE_FILE_SYSTEM_PROTOCOL serving read-only
// files from memory, with faults to inject; InstallFakeVolume puts it on a new handle.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/lib/globals.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace file_test {

// One volume: files by their UCS-2 path, plus faults to inject.
struct FakeVolume {
    // Must stay the first member: OpenVolume casts the protocol pointer straight back to the
    // volume.
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    std::map<std::u16string, std::vector<UINT8>> files;
    // Only the presence of a key counts; the bool is not looked at, so an entry holding false is
    // still a folder.
    std::map<std::u16string, bool> folders;
    UINT64 reportedSizeOverride = 0;  // non-zero: GetInfo claims this size
    UINTN chunk = 0;                  // non-zero: Read hands out at most this much
    bool stopEarly = false;           // Read returns no bytes after the first chunk
    // Raised by NewFile and lowered by FileClose, so a test can see whether its code closed every
    // file, the root included.
    int openFiles = 0;
};

// An open file as the caller holds it: the protocol comes first so that Of can cast back from it.
// NewFile allocates it and FileClose deletes it.
struct FakeFile {
    EFI_FILE_PROTOCOL protocol;
    FakeVolume* volume;
    std::u16string path;
    bool isRoot;
    UINTN position = 0;
    int reads = 0;
};

inline FakeFile* Of(EFI_FILE_PROTOCOL* file) { return reinterpret_cast<FakeFile*>(file); }

inline EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL* This) {
    // The volume is reached through the file, so the count has to drop before the delete.
    Of(This)->volume->openFiles--;
    delete Of(This);
    return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
    FakeFile* file = Of(This);
    const std::vector<UINT8>& data = file->volume->files[file->path];
    // The position never passes the end while the file's data keeps its size, so the subtraction
    // cannot wrap. At the end it yields 0 bytes with success, which is how the protocol reports
    // end of file.
    UINTN n = std::min<UINTN>(*size, data.size() - file->position);
    // With a chunk of 4, a 10-byte file asked for 16 bytes at a time gives 4, 4, 2 and then 0.
    // With stopEarly it gives 4 and then 0, although data remains.
    if (file->volume->chunk != 0)
        n = std::min(n, file->volume->chunk);
    if (file->volume->stopEarly && file->reads > 0)
        n = 0;
    std::copy(data.begin() + static_cast<long>(file->position), data.begin() + static_cast<long>(file->position + n),
              static_cast<UINT8*>(buffer));
    file->position += n;
    file->reads++;
    *size = n;
    return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID*, UINTN* size, VOID* buffer) {
    FakeFile* file = Of(This);
    // The size includes room for the path and its terminator in 2-byte units. A caller may ask
    // with a small buffer first, learn the size from the failure and call again.
    const UINTN needed = sizeof(EFI_FILE_INFO) + 2 * (file->path.size() + 1);
    if (*size < needed) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    EFI_FILE_INFO* info = static_cast<EFI_FILE_INFO*>(buffer);
    *info = {};
    info->Size = needed;
    bool folder = file->isRoot || file->volume->folders.count(file->path) != 0;
    info->FileSize = folder ? 0 : file->volume->files[file->path].size();
    // Only the claimed size changes; FileRead still serves the real bytes, so a reader meets more
    // or less data than it was told.
    if (!folder && file->volume->reportedSizeOverride != 0)
        info->FileSize = file->volume->reportedSizeOverride;
    info->Attribute = folder ? EFI_FILE_DIRECTORY : 0;
    return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI FileUnsupported() { return EFI_UNSUPPORTED; }

// Declared ahead because FileOpen creates files through NewFile, which in turn stores FileOpen in
// the protocol.
inline FakeFile* NewFile(FakeVolume* volume, std::u16string path, bool isRoot);

// The name is looked up as a whole path in the volume; This serves only to find the volume, so
// names are not resolved against an open folder. Any mode but plain reading is refused before the
// lookup, even for a name that does not exist.
inline EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** out, const CHAR16* name, UINT64 mode, UINT64) {
    FakeVolume* volume = Of(This)->volume;
    std::u16string path(name);
    if (mode != EFI_FILE_MODE_READ)
        return EFI_WRITE_PROTECTED;
    if (volume->files.count(path) == 0 && volume->folders.count(path) == 0)
        return EFI_NOT_FOUND;
    *out = &NewFile(volume, path, false)->protocol;
    return EFI_SUCCESS;
}

inline FakeFile* NewFile(FakeVolume* volume, std::u16string path, bool isRoot) {
    // The braces zero the protocol, so the services not assigned below stay null.
    FakeFile* file = new FakeFile{};
    file->protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
    file->protocol.Open = FileOpen;
    file->protocol.Close = FileClose;
    file->protocol.Read = FileRead;
    file->protocol.GetInfo = FileGetInfo;
    file->protocol.Delete = reinterpret_cast<decltype(file->protocol.Delete)>(FileUnsupported);
    file->volume = volume;
    file->path = path;
    file->isRoot = isRoot;
    volume->openFiles++;
    return file;
}

inline EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root) {
    FakeVolume* volume = reinterpret_cast<FakeVolume*>(This);
    *root = &NewFile(volume, u"", true)->protocol;
    return EFI_SUCCESS;
}

// Installs the volume on a new handle (kept in outHandle); with `imageDevice` the running
// image is said to be loaded from it, so "file://" names reach it.
inline EFI_STATUS InstallFakeVolume(FakeVolume* volume, EFI_HANDLE* outHandle, bool imageDevice) {
    // The handle database keeps the address of this protocol, so the volume must outlive its
    // installation.
    volume->protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    volume->protocol.OpenVolume = OpenVolume;
    RETURN_IF_ERROR(gBS->InstallProtocolInterface(outHandle, &kSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE, &volume->protocol));
    if (!imageDevice)
        return EFI_SUCCESS;
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(gImageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    // This changes the loaded image record itself, and nothing here puts the earlier device back.
    image->DeviceHandle = *outHandle;
    return EFI_SUCCESS;
}

}  // namespace file_test
