// The archive's first member and the copy to USB drives. Every size in the archive is
// untrusted: each is checked against what was downloaded or a limit before it is used.
#include "netupdate/zip_member.h"

#include <zlib.h>

#include "netupdate/http_client.h"
#include "netupdate/net_log.h"
#include "netupdate/update_client_settings.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

// Unpacks the first member of a ZIP archive held in memory and writes the result, or the archive
// itself, to USB drives. Unzip_ROM runs the chain: ReadZipMember checks the local header and fills
// a ZIP_MEMBER that points into the archive, ExtractZipMember turns it into a new buffer with a
// verified CRC, and MakeSafeShortName derives the output name. The buffer replaces the session's
// RomImage, and the name goes to the session and to the global gOutputFileName. CopyFileToUSB
// reads its file name from that global, so Unzip_ROM has to run first if the file is to carry the
// member's name.
constexpr UINT16 kFlagEncrypted = 0x0001;
constexpr UINT16 kFlagDataDescriptor = 0x0008;
constexpr UINT64 kFileModeCreateReadWrite = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// Device-path node kinds of a USB volume's path.
constexpr UINT8 kAcpiDevicePathSubType = 0x01;
constexpr UINT8 kPciDevicePathSubType = 0x01;
constexpr UINT8 kUsbDevicePathSubType = 0x05;

UINT16 Read16(const UINT8* p) { return ReadLittleEndian16(p); }
UINT32 Read32(const UINT8* p) { return ReadLittleEndian32(p); }

// Dots, separators, colons and blanks are excluded, so the only ones in a short name are those
// MakeSafeShortName adds itself.
bool IsNameCharacter(CHAR8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The volume is a USB drive when its path starts ACPI, PCI, USB (a stick on a root-port
// controller; anything behind a bridge is left alone).
bool IsUsbVolume(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINT8 expected[3][2] = {{ACPI_DEVICE_PATH, kAcpiDevicePathSubType},
                                  {HARDWARE_DEVICE_PATH, kPciDevicePathSubType},
                                  {MESSAGING_DEVICE_PATH, kUsbDevicePathSubType}};
    const EFI_DEVICE_PATH_PROTOCOL* node = path;
    for (const auto& kind : expected) {
        // The end test comes before the kind test, so a path with fewer than three nodes fails
        // here. A node shorter than its own header is refused before the walk steps on from it.
        if (!node || IsDevicePathEnd(node) || node->Type != kind[0] || node->SubType != kind[1] ||
            DevicePathNodeLength(node) < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return false;
        node = NextDevicePathNode(node);
    }
    // Nodes after the third are not looked at, so a partition node behind the USB node is
    // accepted. ACPI, PCI, PCI, USB fails at the third node.
    return true;
}

// Writes `data` as `name` in the root of the volume, replacing a file of that name (an open
// for create keeps the old length, so the old file is deleted first).
EFI_STATUS WriteRootFile(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem, const CHAR16* name, const UINT8* data,
                         UINTN size) {
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = fileSystem->OpenVolume(fileSystem, &root);
    NET_LOG("OpenVolume Status = %r\n", status);
    if (IsError(status))
        return status;
    EFI_FILE_PROTOCOL* file = nullptr;
    // Opening without the create flag succeeds just for an existing file. If it fails, there is
    // nothing to delete and the create below decides the outcome.
    if (!IsError(root->Open(root, &file, name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
        status = file->Delete(file);  // closes the handle, whatever it returns
        NET_LOG("Delete old file Status = %r\n", status);
    }
    // Delete has closed this handle, so it must not be used again. The delete's status is only
    // logged; the next open overwrites it.
    file = nullptr;
    status = root->Open(root, &file, name, kFileModeCreateReadWrite, 0);
    NET_LOG("Open File Status = %r\n", status);
    if (!IsError(status)) {
        UINTN written = size;
        status = file->Write(file, &written, data);
        // Write reports the bytes it stored through `written`. A short count with a success status
        // is turned into an error, so a truncated file does not pass as written.
        if (!IsError(status) && written != size)
            status = EFI_VOLUME_FULL;
        NET_LOG("Write File Status = %r\n", status);
        EFI_STATUS closeStatus = file->Close(file);
        NET_LOG("Close File Status = %r\n", closeStatus);
        // A write error takes precedence; a failed close counts only when the write succeeded,
        // since data may still be flushed at that point.
        if (!IsError(status))
            status = closeStatus;
    }
    (void)root->Close(root);  // only the file's result matters
    return status;
}

}  // namespace

// Works from the local header at the start of the archive; the central directory is not consulted.
// `outMember` is filled only after every check has passed.
EFI_STATUS ReadZipMember(const UINT8* archive, UINTN length, UINT64 maxSize, ZIP_MEMBER* outMember) {
    if (!archive || !outMember)
        return EFI_INVALID_PARAMETER;
    // The length is tested first, so the signature is not read from a buffer that is too short.
    // The same test covers the fields below, the last of which ends at byte 30.
    if (length < kZipLocalHeaderSize || Read32(archive) != kZipLocalHeaderSignature) {
        NET_LOG("Unzip: not a ZIP local header\n");
        return EFI_VOLUME_CORRUPTED;
    }
    ZIP_MEMBER member{};
    // Several 32-bit fields sit at offsets that are not multiples of 4 (14, 18, 22), so they are
    // read through the helpers and not through a cast pointer.
    const UINT16 flags = Read16(archive + 6);
    member.Method = Read16(archive + 8);
    member.Crc32 = Read32(archive + 14);
    member.CompressedSize = Read32(archive + 18);
    member.UncompressedSize = Read32(archive + 22);
    const UINTN nameLength = Read16(archive + 26);
    const UINTN extraLength = Read16(archive + 28);
    if (flags & kFlagEncrypted) {
        NET_LOG("Unzip: the member is encrypted\n");
        return EFI_UNSUPPORTED;
    }
    if (member.Method != kZipMethodStored && member.Method != kZipMethodDeflated) {
        NET_LOG("Unzip: compression method %d is not supported\n", member.Method);
        return EFI_UNSUPPORTED;
    }
    // A zero size here gives no bound for the data. A member that has the flag but also a nonzero
    // compressed size goes on to the checks below.
    if ((flags & kFlagDataDescriptor) && member.CompressedSize == 0) {
        NET_LOG("Unzip: the member's sizes are only in its data descriptor\n");
        return EFI_UNSUPPORTED;
    }
    if (nameLength == 0) {
        NET_LOG("Unzip: the first member has no name\n");
        return EFI_NOT_FOUND;
    }
    // This limit protects the copy into member.Name further down, which also needs room for the
    // terminator.
    if (nameLength > kZipMaxNameLength) {
        NET_LOG("Unzip: member name of %d bytes is too long\n", nameLength);
        return EFI_VOLUME_CORRUPTED;
    }
    const UINT64 dataOffset = UINT64(kZipLocalHeaderSize) + nameLength + extraLength;
    // The offset is compared first so that the subtraction cannot wrap. With a name of 8 bytes, no
    // extra field and 1000 compressed bytes, data starts at 30 + 8 = 38 and the archive must hold
    // at least 1038 bytes.
    if (dataOffset > length || member.CompressedSize > length - dataOffset) {
        NET_LOG("Unzip: the member runs past the %d bytes downloaded\n", length);
        return EFI_VOLUME_CORRUPTED;
    }
    if (member.UncompressedSize > maxSize) {
        NET_LOG("Unzip: member of %d bytes is over the limit\n", member.UncompressedSize);
        return EFI_BAD_BUFFER_SIZE;
    }
    // ExtractZipMember copies UncompressedSize bytes of a stored member, but only CompressedSize
    // was checked against the archive. Without this equality the copy could read past its end.
    if (member.Method == kZipMethodStored && member.CompressedSize != member.UncompressedSize) {
        NET_LOG("Unzip: a stored member's sizes differ\n");
        return EFI_VOLUME_CORRUPTED;
    }
    MoveBytes(member.Name, archive + kZipLocalHeaderSize, nameLength);
    member.Name[nameLength] = 0;
    // Data is not a copy: the archive must stay allocated until the member has been extracted.
    member.Data = archive + dataOffset;
    *outMember = member;
    return EFI_SUCCESS;
}

// Relies on the bounds ReadZipMember has checked, so pass only a member it filled. The outputs are
// set on success alone, and the caller then owns the buffer.
EFI_STATUS ExtractZipMember(const ZIP_MEMBER& member, UINT8** outData, UINTN* outSize) {
    if (!outData || !outSize)
        return EFI_INVALID_PARAMETER;
    // An empty member still gets one byte, so a null result can only mean that the allocation
    // failed. PoolPtr frees the buffer on each early return below.
    PoolPtr<UINT8> output(static_cast<UINT8*>(AllocateBuffer(member.UncompressedSize ? member.UncompressedSize : 1)));
    if (!output)
        return EFI_OUT_OF_RESOURCES;
    UINTN produced = 0;
    if (member.Method == kZipMethodStored) {
        MoveBytes(output.Get(), member.Data, member.UncompressedSize);
        produced = member.UncompressedSize;
    } else {
        NET_LOG("puff \n");
        // Zeroed allocator fields make zlib use its default allocation functions.
        z_stream stream{};
        stream.next_in = const_cast<UINT8*>(member.Data);
        stream.avail_in = member.CompressedSize;
        stream.next_out = output.Get();
        stream.avail_out = member.UncompressedSize;
        // Negative window bits select a raw deflate stream, which is what ZIP stores; a positive
        // value would make zlib expect its own header and checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return EFI_OUT_OF_RESOURCES;
        // One call is enough because the whole input and an output buffer of the full size are
        // already in place. total_out is read before inflateEnd releases the stream's state.
        const int result = inflate(&stream, Z_FINISH);
        produced = stream.total_out;
        (void)inflateEnd(&stream);  // frees the window; nothing to report
        NET_LOG("puff2 \n");
        // The stream must end exactly at the size the header gave: a longer stream is
        // cut by the buffer and reported here, never written past it.
        if (result != Z_STREAM_END || produced != member.UncompressedSize) {
            NET_LOG("Unzip: the member does not inflate to its %d bytes (zlib %d)\n", member.UncompressedSize, result);
            return EFI_VOLUME_CORRUPTED;
        }
    }
    UINT32 crc = 0;
    // The checksum covers the unpacked bytes, so it also catches damage in a stored member, which
    // never passes through zlib.
    RETURN_IF_ERROR(gBS->CalculateCrc32(output.Get(), produced, &crc));
    if (crc != member.Crc32) {
        NET_LOG("Check CRC32 error: %x != %x\n", member.Crc32, crc);
        return EFI_CRC_ERROR;
    }
    NET_LOG("Check CRC32 ok!!\n");
    *outData = output.Release();
    *outSize = produced;
    return EFI_SUCCESS;
}

// Keeps the part after the last separator and reduces it to at most 8 plus 3 characters:
// "bios/x570-a.2024.rom" becomes "\X570-A20.ROM". The longest result is 1 + 8 + 1 + 3 characters
// and a terminator, 14 of the 16 elements.
VOID MakeSafeShortName(const CHAR8* memberName, CHAR16 out[16]) {
    const CHAR8* base = memberName;
    for (const CHAR8* p = memberName; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    const CHAR8* dot = nullptr;
    for (const CHAR8* p = base; *p; p++)
        if (*p == '.')
            dot = p;
    UINTN at = 0;
    out[at++] = u'\\';
    UINTN stem = 0;
    // Only the last dot ends the stem; earlier ones are skipped as unusable characters without
    // counting towards the 8.
    for (const CHAR8* p = base; *p && p != dot && stem < 8; p++)
        if (IsNameCharacter(*p)) {
            out[at++] = CharToUpper(CHAR16(*p));
            stem++;
        }
    // Reached for names such as "dir/", ".rom" or "..", which leave no usable character before the
    // last dot.
    if (stem == 0) {
        (void)CopyString(out, 16, u"\\UPDATE.BIN");
        return;
    }
    UINTN extension = 0;
    if (dot) {
        out[at++] = u'.';
        for (const CHAR8* p = dot + 1; *p && extension < 3; p++)
            if (IsNameCharacter(*p)) {
                out[at++] = CharToUpper(CHAR16(*p));
                extension++;
            }
        // Stepping back lets the terminator below overwrite the dot, so "README." becomes
        // "\README".
        if (extension == 0)
            at--;  // no dot without an extension
    }
    out[at] = 0;
}

// Leaves the archive in session->zip, so CopyFileToUSB can still write either form afterwards.
EFI_STATUS Unzip_ROM(HTTP_SESSION* session) {
    if (!session || !session->zip)
        return EFI_INVALID_PARAMETER;
    NET_LOG("Unzip ROM \n");
    ZIP_MEMBER member;
    RETURN_IF_ERROR(ReadZipMember(session->zip, session->zipRomSize, UPDATE_CLIENT_MAX_MEMBER_SIZE, &member));
    NET_LOG(" read Zip File C8outFileName = %a\n", member.Name);
    UINT8* output = nullptr;
    UINTN outputSize = 0;
    RETURN_IF_ERROR(ExtractZipMember(member, &output, &outputSize));
    NET_LOG("Unzip ROM2 \n");
    // The old image is released only now, after extraction has succeeded; a bad archive leaves the
    // session's previous image and size in place.
    FreeBuffer(session->RomImage);
    session->RomImage = output;
    session->RomSize = outputSize;
    // Only what the output holds is logged.
    if (outputSize >= 24)
        NET_LOG("Unzip outputBuffer = %lx, 10h = %lx\n", ReadLittleEndian64(output), ReadLittleEndian64(output + 16));
    NET_LOG("Unzip outputBufferSize = %x, HTTPptr->RomSize = %d\n", outputSize, session->RomSize);
    // The member's name only ever becomes a plain short name in a volume's root.
    CHAR16 shortName[16];
    MakeSafeShortName(member.Name, shortName);
    (void)CopyString(session->outFileName, kOutFileNameLength, shortName);
    (void)CopyString(gOutputFileName, kOutputFileNameLength, shortName);
    NET_LOG("HTTPptr->outFileName = %s, outFileName = %s\n", session->outFileName, gOutputFileName);
    NET_LOG("gStg2BackupFileNames1[0].FileName = %s, outFileName = %s\n", gOutputFileName, gOutputFileName);
    return EFI_SUCCESS;
}

// The returned status comes from the last call made in the loop, which may concern a volume that
// was skipped. The count in `outDrivesWritten` is what tells whether a file was written.
EFI_STATUS CopyFileToUSB(HTTP_SESSION* session, BOOLEAN unzipped, UINTN* outDrivesWritten) {
    if (outDrivesWritten)
        *outDrivesWritten = 0;
    if (!session)
        return EFI_INVALID_PARAMETER;
    NET_LOG("CopyFileToUSB\n");
    NET_LOG("gStg2BackupFileNames1[0].FileName = %s\n", gOutputFileName);
    // Pointer and size must come from the same pair. Both buffers remain the session's property.
    const UINT8* data = unzipped ? session->RomImage : session->zip;
    const UINTN size = unzipped ? session->RomSize : session->zipRomSize;
    if (!data)
        return EFI_NOT_READY;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles);
    if (IsError(status))
        return status;
    UINTN written = 0;
    // A volume that fails or is not USB does not stop the others. Each file system counts
    // separately, so a stick with two writable partitions adds 2.
    for (UINTN i = 0; i < count; i++) {
        EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        if (IsError(status = gBS->HandleProtocol(handles[i], &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(&fileSystem))) ||
            IsError(status = gBS->HandleProtocol(handles[i], &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path))))
            continue;
        NET_LOG("PartitionDevicePath->Type = %x\n", path->Type);
        if (!IsUsbVolume(path))
            continue;
        status = WriteRootFile(fileSystem, gOutputFileName, data, size);
        if (!IsError(status)) {
            written++;
            NET_LOG("CopyFileToUSB: %s written to USB drive %d (file system %d)\n", gOutputFileName, written, i);
        }
    }
    // LocateHandleBuffer allocates the handle array for its caller, so it is freed once here,
    // after the loop's last use.
    FreeBuffer(handles);
    NET_LOG("CopyFileToUSB: %d USB drives written\n", written);
    if (outDrivesWritten)
        *outDrivesWritten = written;
    return status;
}
