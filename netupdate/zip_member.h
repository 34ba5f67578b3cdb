// The downloaded archive's first member: its local header read and checked against what was
// downloaded, inflated with zlib's raw inflate, its CRC-32 checked; and the copy of the
// result to USB drives under a fixed, plain name.
#pragma once

#include "netupdate/update_client.h"

constexpr UINTN kZipLocalHeaderSize = 30;
constexpr UINT32 kZipLocalHeaderSignature = 0x04034B50;
constexpr UINT16 kZipMethodStored = 0;
constexpr UINT16 kZipMethodDeflated = 8;
// Longer member names are refused (the name only ever yields a short file name).
constexpr UINTN kZipMaxNameLength = 255;

struct ZIP_MEMBER {
    UINT16 Method;
    UINT32 Crc32;
    UINT32 CompressedSize;
    UINT32 UncompressedSize;
    CHAR8 Name[kZipMaxNameLength + 1];
    const UINT8* Data;  // inside the archive, CompressedSize bytes
};

// Reads the local header at the start of the archive. Fails, with the reason logged, for a
// bad signature, an encrypted member or one whose sizes are only in a data descriptor, a
// method other than stored or deflated, an empty or over-long name, a header, name, extra
// field or compressed data running past `length`, or an uncompressed size over `maxSize`.
EFI_STATUS ReadZipMember(const UINT8* archive, UINTN length, UINT64 maxSize, ZIP_MEMBER* outMember);
// Inflates (or copies) the member into a new pool buffer of exactly its uncompressed size;
// EFI_VOLUME_CORRUPTED when the data does not decode to that size, EFI_CRC_ERROR when its
// CRC-32 differs.
EFI_STATUS ExtractZipMember(const ZIP_MEMBER& member, UINT8** outData, UINTN* outSize);
// The member name reduced to a safe 8.3 name: the last path element, letters, digits, '-'
// and '_' only, upper-cased, at most 8 and 3 characters; "UPDATE.BIN" when nothing is left.
// The result has a leading backslash (a file in the volume's root).
VOID MakeSafeShortName(const CHAR8* memberName, CHAR16 out[16]);

// Unpacks session.zip into session.RomImage / RomSize and sets the output file name.
EFI_STATUS Unzip_ROM(HTTP_SESSION* session);
// Writes the unpacked image (or the archive) to the root of every USB file system under the
// output file name, replacing a file of that name; `outDrivesWritten` (may be null) counts
// the drives written. The status of the last file operation.
EFI_STATUS CopyFileToUSB(HTTP_SESSION* session, BOOLEAN unzipped, UINTN* outDrivesWritten);
