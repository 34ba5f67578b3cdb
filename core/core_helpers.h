// Small services of the core that keep no state: device paths, UCS-2 strings, the hex text
// of HII configuration strings, variable reading, pool freeing and growing, and the
// protocol notification. A function that returns a buffer hands it to the caller, who frees
// it with FreePoolAndClear.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// The first path without its end node, then the whole second path, in one new buffer. A
// null path counts as empty (a copy of the other, or a lone end node for two nulls). Null
// when memory runs out or a path is malformed.
EFI_DEVICE_PATH_PROTOCOL* JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second);

// Appends in place; the destination must have room (the caller sized it).
VOID AppendUnicodeString(CHAR16* destination, const CHAR16* source);

// Compares at most `count` characters and stops at the end of `a`: 0 when the strings agree
// that far, so a prefix of `b` compares equal; otherwise a's character minus b's at the
// first difference.
INTN CompareUnicodeStringN(const CHAR16* a, const CHAR16* b, UINTN count);

// A file-path media node holding `pathText`, then an end node; with a handle, the handle's
// device path comes first. Null when memory runs out or the text does not fit a node.
EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE handle, const CHAR16* pathText);

// Installs the GUID with a null interface on a new handle and at once uninstalls it, which
// tells every RegisterProtocolNotify listener of that GUID.
EFI_STATUS NotifyProtocolListeners(const EFI_GUID* protocol);

// Hex digits (up to the first other character) as a little-endian number: the last two
// digits become byte 0. Needs (digits + 1) / 2 bytes; `inOutSize` is the buffer's size on
// entry and the size used (or needed, with EFI_BUFFER_TOO_SMALL) on return.
EFI_STATUS ParseHexToBuffer(UINT8* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount = nullptr);
// Every four hex digits as one UCS-2 unit, most significant digit first; size rule as above
// (no terminator is added). EFI_INVALID_PARAMETER when the digits are not a multiple of four.
EFI_STATUS ParseHexToUnicodeString(CHAR16* buffer, UINTN* inOutSize, const CHAR16* hexText,
                                   UINTN* outDigitCount = nullptr);

// Writes a terminator at text[endPosition] and the bytes as upper-case hex pairs just before
// it, byte 0 last; `outLength` becomes endPosition + 1. The text must have room for
// endPosition + 1 characters; EFI_INVALID_PARAMETER when the digits do not fit before it.
EFI_STATUS FormatBytesAsHexReversed(CHAR16* text, UINTN* outLength, const UINT8* bytes, UINTN byteCount,
                                    UINTN endPosition);
// A new pool text: up to 8 bytes as a number (two upper-case digits per byte, last byte
// first; size 4 * length + 2), longer values as a UCS-2 string (four upper-case digits per
// character; size 8 * characters + 2).
EFI_STATUS FormatValueAsConfigHex(CHAR16** outText, UINTN* outByteSize, const UINT8* value, UINTN length);
// Four lower-case hex digits per character, then a terminator: needs 8 * characters + 2
// bytes, else EFI_BUFFER_TOO_SMALL with the needed size.
EFI_STATUS FormatStringAsConfigHex(CHAR16* text, UINTN* inOutSize, const CHAR16* string);
// Two lower-case hex digits per byte of the path, in byte order, then a terminator; the text
// must have room for 2 * byteSize + 1 characters.
EFI_STATUS FormatDevicePathAsConfigHex(CHAR16* text, const EFI_DEVICE_PATH_PROTOCOL* path, UINTN byteSize);

// First occurrence of `pattern` in `text`; an empty pattern matches at the start.
const CHAR16* FindUnicodeSubstring(const CHAR16* text, const CHAR16* pattern);

// The variable's data in a new buffer with zeroed room after it, so that an ASCII or a UCS-2
// value ends with a whole terminator. EFI_NOT_FOUND alone means the variable is absent;
// any other failure (a device error, an exhausted pool) is returned as it is, so that a
// caller never takes an unreadable variable for a missing one. `outSize` is the data size;
// on failure the buffer is null and the size 0.
EFI_STATUS LoadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, VOID** outData,
                             UINTN* outSize);
// LoadNvramVariable's buffer, or null for any failure: for values whose absence and
// unreadability mean the same to the caller.
VOID* ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize);

// Frees the buffer the variable holds and sets the variable to null; nothing for null.
EFI_STATUS FreePoolAndClear(VOID** pointer);
template <typename T>
EFI_STATUS FreePoolAndClear(T** pointer) {
    VOID* buffer = pointer ? *pointer : nullptr;
    EFI_STATUS status = FreePoolAndClear(&buffer);
    if (pointer)
        *pointer = nullptr;
    return status;
}

// Zeroes the string's characters (it held password text), frees it and clears the variable.
VOID WipeAndFreeString(CHAR16** string);

// A new zeroed buffer of `newSize` holding the first min(oldSize, newSize) bytes of the old
// one, which is then freed. On failure null, and the old buffer is kept.
VOID* ReallocatePoolCopy(VOID* oldBuffer, UINTN oldSize, UINTN newSize);

// A copy without colour escapes (ESC '[' ... 'm' and the text form "\x1b[" ... 'm'); null
// for null or an exhausted pool.
CHAR16* StripEscapeSequences(const CHAR16* text);
