/*
 * Supplies the conversions and pool helpers that the configuration-string code is built on: device
 * paths, hex digits to values and back, UEFI variable reads and text clean-up. Sizes are in bytes
 * and those of texts include the terminator. The converters with an in/out size answer a short
 * buffer with EFI_BUFFER_TOO_SMALL and the size needed, so a caller can ask first and allocate
 * afterwards. Newly allocated results belong to the caller, and no state is kept between calls.
 */
#include "core/core_helpers.h"

#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

constexpr EFI_GUID kDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
constexpr CHAR16 kUpperDigits[] = u"0123456789ABCDEF";
constexpr CHAR16 kLowerDigits[] = u"0123456789abcdef";
constexpr CHAR16 kEscape = 0x1B;

// The first character that is not a hex digit ends the number, so a value inside a longer string
// stops at the next '&' or at the terminator.
UINTN CountHexDigits(const CHAR16* text) {
    UINTN count = 0;
    while (HexDigitValue(text[count]) >= 0)
        count++;
    return count;
}

// Length of the colour escape that starts at `text`, or 0. The scan stops at the
// terminator, so an unfinished sequence runs to the end of the text and no further.
UINTN EscapeSequenceLength(const CHAR16* text) {
    // Two spellings are accepted: the real escape character with '[', and the five typed
    // characters \x1b[. The tests run left to right and stop at the first mismatch, so a short
    // text is not read past its end.
    UINTN start = 0;
    if (text[0] == kEscape && text[1] == '[')
        start = 2;
    else if (text[0] == '\\' && text[1] == 'x' && text[2] == '1' && text[3] == 'b' && text[4] == '[')
        start = 5;
    else
        return 0;
    UINTN i = start;
    while (text[i] && text[i] != 'm')
        i++;
    // Counts the closing 'm' as part of the sequence: for the escape character followed by
    // "[31mHi" the scan stops at index 4 and the result is 5.
    return text[i] ? i + 1 : i;
}

}  // namespace

// Returns a new path and leaves both inputs alone. A null input counts as an empty path, so two
// nulls give a lone end node.
EFI_DEVICE_PATH_PROTOCOL* JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* second) {
    EFI_DEVICE_PATH_PROTOCOL end;
    SetDevicePathEndNode(&end);
    if (!first)
        first = &end;
    if (!second)
        second = &end;
    UINTN firstSize = MeasureDevicePath(first);
    UINTN secondSize = MeasureDevicePath(second);
    // A size of 0 means the path could not be measured; copying by it would make the subtraction
    // below wrap around.
    if (firstSize == 0 || secondSize == 0)
        return nullptr;
    // The first path loses its end node and the second keeps its own, so the result ends once.
    // With sizes 20 and 12 and a 4-byte end node, 16 + 12 = 28 bytes are joined.
    UINTN firstBody = firstSize - kDevicePathNodeHeaderSize;
    auto* joined = static_cast<UINT8*>(AllocateBuffer(firstBody + secondSize));
    if (!joined)
        return nullptr;
    MoveBytes(joined, first, firstBody);
    MoveBytes(joined + firstBody, second, secondSize);
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(joined);
}

// The room is not checked: destination must hold both texts and a terminator, and source must not
// lie within destination.
VOID AppendUnicodeString(CHAR16* destination, const CHAR16* source) {
    if (!destination || !source)
        return;
    destination += StringLength(destination);
    while (*source)
        *destination++ = *source++;
    *destination = 0;
}

INTN CompareUnicodeStringN(const CHAR16* a, const CHAR16* b, UINTN count) {
    // Two nulls are equal, and a null sorts before a text.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (UINTN i = 0; i < count && a[i]; i++)
        if (a[i] != b[i])
            return INTN(a[i]) - INTN(b[i]);
    return 0;
}

EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE handle, const CHAR16* pathText) {
    if (!pathText)
        return nullptr;
    // Includes the terminator, which is part of a file path node. A name of 6 characters takes 14
    // bytes, and its node 18 with the 4-byte header.
    UINTN textSize = StringSize(pathText);
    UINTN nodeLength = kDevicePathNodeHeaderSize + textSize;
    // The node's length field is 16 bits.
    if (nodeLength > 0xFFFF)
        return nullptr;
    // The extra header-sized piece is the end node, which makes the block a complete path by
    // itself.
    auto* block = static_cast<UINT8*>(AllocateBuffer(nodeLength + kDevicePathNodeHeaderSize));
    if (!block)
        return nullptr;
    auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(block);
    node->Type = MEDIA_DEVICE_PATH;
    node->SubType = MEDIA_FILEPATH_DP;
    SetDevicePathNodeLength(node, UINT16(nodeLength));
    MoveBytes(block + kDevicePathNodeHeaderSize, pathText, textSize);
    SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(block + nodeLength));
    // The node is the start of the block, so the caller frees the whole block through it.
    if (!handle)
        return node;
    EFI_DEVICE_PATH_PROTOCOL* devicePath = nullptr;
    // A handle without a device path is no error: JoinDevicePaths takes the null as an empty path,
    // and the result is the file node alone.
    if (IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&devicePath))))
        devicePath = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* joined = JoinDevicePaths(devicePath, node);
    // The joined path is a copy, so the block is freed whether or not the join succeeded.
    FreeBuffer(block);
    return joined;
}

// Installing the protocol on a new handle signals the events registered for it; the removal right
// after it also makes the handle disappear. The interface is null, so listeners get the signal and
// no data.
EFI_STATUS NotifyProtocolListeners(const EFI_GUID* protocol) {
    if (!protocol)
        return EFI_INVALID_PARAMETER;
    EFI_HANDLE handle = nullptr;
    RETURN_IF_ERROR(gBS->InstallProtocolInterface(&handle, protocol, EFI_NATIVE_INTERFACE, nullptr));
    return gBS->UninstallProtocolInterface(handle, protocol, nullptr);
}

// Reads the digits as one number and stores it with the lowest byte first. "123" has 3 digits,
// needs 2 bytes and becomes 23 01. The digit count is reported even when the buffer is too small.
EFI_STATUS ParseHexToBuffer(UINT8* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount) {
    if (!inOutSize || !hexText)
        return EFI_INVALID_PARAMETER;
    UINTN digits = CountHexDigits(hexText);
    if (outDigitCount)
        *outDigitCount = digits;
    UINTN needed = (digits + 1) / 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    // A null buffer passes when there are no digits, because nothing is written then.
    if (needed && !buffer)
        return EFI_INVALID_PARAMETER;
    // The digits are combined into the bytes by OR, so the bytes must start at zero. Those beyond
    // the needed size are not touched.
    ZeroBytes(buffer, needed);
    for (UINTN k = 0; k < digits; k++) {
        UINT8 digit = UINT8(HexDigitValue(hexText[digits - 1 - k]));
        buffer[k / 2] = UINT8(buffer[k / 2] | (digit << (4 * (k % 2))));
    }
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// Here the digits keep their text order, four to a character with the highest first: "00410042"
// becomes "AB" in 4 bytes. No terminator is written, so a caller that wants one supplies a larger
// zeroed buffer.
EFI_STATUS ParseHexToUnicodeString(CHAR16* buffer, UINTN* inOutSize, const CHAR16* hexText, UINTN* outDigitCount) {
    if (!inOutSize || !hexText)
        return EFI_INVALID_PARAMETER;
    UINTN digits = CountHexDigits(hexText);
    if (outDigitCount)
        *outDigitCount = digits;
    // Half a character would be written as a whole one of made-up bits.
    if (digits % 4)
        return EFI_INVALID_PARAMETER;
    UINTN needed = digits / 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (needed && !buffer)
        return EFI_INVALID_PARAMETER;
    for (UINTN unit = 0; unit < digits / 4; unit++) {
        UINT16 value = 0;
        for (UINTN i = 0; i < 4; i++)
            value = UINT16((value << 4) | HexDigitValue(hexText[unit * 4 + i]));
        buffer[unit] = value;
    }
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// Fills the text backwards from endPosition, which counts characters, so the lowest byte ends up
// last: bytes 34 12 with an end of 4 give "1234". The buffer needs endPosition + 1 characters;
// places in front of the digits keep what they held.
EFI_STATUS FormatBytesAsHexReversed(CHAR16* text, UINTN* outLength, const UINT8* bytes, UINTN byteCount,
                                    UINTN endPosition) {
    // Comparing with half of endPosition avoids doubling byteCount, which could overflow.
    if (!text || !outLength || (byteCount && !bytes) || byteCount > endPosition / 2)
        return EFI_INVALID_PARAMETER;
    text[endPosition] = 0;
    *outLength = endPosition + 1;
    UINTN position = endPosition;
    for (UINTN i = 0; i < byteCount; i++) {
        text[--position] = kUpperDigits[bytes[i] & 0xF];
        text[--position] = kUpperDigits[bytes[i] >> 4];
    }
    return EFI_SUCCESS;
}

// Up to 8 bytes are treated as a number and more as a UCS-2 string, so the length alone picks the
// format. The outputs are cleared once the arguments pass, and the caller frees the text.
EFI_STATUS FormatValueAsConfigHex(CHAR16** outText, UINTN* outByteSize, const UINT8* value, UINTN length) {
    if (!outText || !outByteSize || (length && !value))
        return EFI_INVALID_PARAMETER;
    *outText = nullptr;
    *outByteSize = 0;
    if (length <= 8) {
        UINTN byteSize = 4 * length + 2;
        auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(byteSize));
        if (!text)
            return EFI_OUT_OF_RESOURCES;
        // The result of the call below can be ignored: the text is allocated and 2 * length is
        // exactly the end it needs.
        UINTN textLength = 0;
        (void)FormatBytesAsHexReversed(text, &textLength, value, length, 2 * length);
        *outText = text;
        *outByteSize = byteSize;
        return EFI_SUCCESS;
    }
    // A string value need not end inside its storage: a copy with a whole zero unit after
    // the value (an odd length rounded up) makes sure it does.
    UINTN units = (length + 1) / 2;
    auto* copy = static_cast<CHAR16*>(AllocateZeroedBuffer((units + 1) * sizeof(CHAR16)));
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    MoveBytes(copy, value, length);
    // The string ends at its first zero unit, and storage behind that is not sent. Ten bytes
    // holding "AB" give 2 characters and a text of 8 * 2 + 2 = 18 bytes: "00410042".
    UINTN characters = StringLength(copy);
    UINTN byteSize = 8 * characters + 2;
    auto* text = static_cast<CHAR16*>(AllocateBuffer(byteSize));
    if (!text) {
        FreeBuffer(copy);
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN c = 0; c < characters; c++)
        for (UINTN i = 0; i < 4; i++)
            text[4 * c + i] = kUpperDigits[(copy[c] >> (12 - 4 * i)) & 0xF];
    text[4 * characters] = 0;
    FreeBuffer(copy);
    *outText = text;
    *outByteSize = byteSize;
    return EFI_SUCCESS;
}

// Four lower-case digits per character, highest first: "Ab" becomes "00410062". The size is
// checked before the pointer, so a null text with size 0 asks for the size needed.
EFI_STATUS FormatStringAsConfigHex(CHAR16* text, UINTN* inOutSize, const CHAR16* string) {
    if (!inOutSize || !string)
        return EFI_INVALID_PARAMETER;
    UINTN characters = StringLength(string);
    UINTN needed = 8 * characters + 2;
    if (*inOutSize < needed) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (!text)
        return EFI_INVALID_PARAMETER;
    for (UINTN c = 0; c < characters; c++)
        for (UINTN i = 0; i < 4; i++)
            text[4 * c + i] = kLowerDigits[(string[c] >> (12 - 4 * i)) & 0xF];
    text[4 * characters] = 0;
    *inOutSize = needed;
    return EFI_SUCCESS;
}

// There is no size to check against: text must have room for 2 * byteSize + 1 characters. The
// bytes go out in memory order, unlike the numbers of FormatBytesAsHexReversed.
EFI_STATUS FormatDevicePathAsConfigHex(CHAR16* text, const EFI_DEVICE_PATH_PROTOCOL* path, UINTN byteSize) {
    if (!text || (byteSize && !path))
        return EFI_INVALID_PARAMETER;
    const auto* bytes = reinterpret_cast<const UINT8*>(path);
    for (UINTN i = 0; i < byteSize; i++) {
        text[2 * i] = kLowerDigits[bytes[i] >> 4];
        text[2 * i + 1] = kLowerDigits[bytes[i] & 0xF];
    }
    text[2 * byteSize] = 0;
    return EFI_SUCCESS;
}

const CHAR16* FindUnicodeSubstring(const CHAR16* text, const CHAR16* pattern) {
    if (!text || !pattern)
        return nullptr;
    for (const CHAR16* start = text;; start++) {
        UINTN i = 0;
        // Compares up to the first difference. The text's terminator differs from a pattern
        // character, so the inner loop does not run past the end; an empty pattern matches at
        // once.
        while (pattern[i] && start[i] == pattern[i])
            i++;
        if (!pattern[i])
            return start;
        if (!*start)
            return nullptr;
    }
}

EFI_STATUS LoadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, VOID** outData,
                             UINTN* outSize) {
    // The outputs are cleared before the arguments are checked, so a caller that ignores the
    // status sees no data and size 0. The attributes are written on success alone.
    if (outSize)
        *outSize = 0;
    if (outData)
        *outData = nullptr;
    if (!name || !vendor || !outData)
        return EFI_INVALID_PARAMETER;
    UINTN size = 0;
    UINT32 attributes = 0;
    // Asks for the size with no room offered, so EFI_BUFFER_TOO_SMALL is the expected answer for
    // an existing variable.
    EFI_STATUS status = gRT->GetVariable(name, vendor, &attributes, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL)
        return IsError(status) ? status : EFI_DEVICE_ERROR;  // success without data is no answer
    // Zeroed room after the data so that an ASCII or a UCS-2 value ends: a whole zero
    // character at an even offset, also when the data's size is odd.
    UINTN terminator = sizeof(CHAR16) + (size & 1);
    // Guards the sum below against wrapping. A size of 5 gets 3 extra bytes, which makes 8 and
    // leaves a whole zero character at offset 6.
    if (size > ~UINTN(0) - terminator)
        return EFI_BAD_BUFFER_SIZE;
    VOID* data = AllocateZeroedBuffer(size + terminator);
    if (!data)
        return EFI_OUT_OF_RESOURCES;
    // A variable that grew in between fails here with EFI_BUFFER_TOO_SMALL.
    UINTN dataSize = size;
    status = gRT->GetVariable(name, vendor, &attributes, &dataSize, data);
    if (IsError(status)) {
        FreeBuffer(data);
        return status;
    }
    *outData = data;
    // The size is that of the data read and does not count the zeroed room behind it.
    if (outSize)
        *outSize = dataSize;
    if (outAttributes)
        *outAttributes = attributes;
    return EFI_SUCCESS;
}

// Folds every failure into null, for callers that need no reason; *outSize is then 0. The data is
// the caller's to free.
VOID* ReadNvramVariable(const CHAR16* name, const EFI_GUID* vendor, UINT32* outAttributes, UINTN* outSize) {
    VOID* data = nullptr;
    (void)LoadNvramVariable(name, vendor, outAttributes, &data, outSize);
    return data;
}

// The pointer is cleared whatever FreePool returns, so a second call on it does nothing.
EFI_STATUS FreePoolAndClear(VOID** pointer) {
    if (!pointer || !*pointer)
        return EFI_SUCCESS;
    EFI_STATUS status = gBS->FreePool(*pointer);
    *pointer = nullptr;
    return status;
}

VOID WipeAndFreeString(CHAR16** string) {
    if (!string || !*string)
        return;
    // Volatile so that the wipe of memory about to be freed is not optimised away.
    volatile CHAR16* p = *string;
    // Each unit is tested before it is cleared, so the wipe ends at the terminator; the string has
    // to be writable, terminated pool text.
    for (; *p; p++)
        *p = 0;
    (void)FreePoolAndClear(string);
}

// The old buffer is freed only once the copy exists. On failure it stays valid and with its owner,
// which TEXT_BUILDER depends on. Growth leaves the new tail zeroed, and a smaller size cuts the
// copy.
VOID* ReallocatePoolCopy(VOID* oldBuffer, UINTN oldSize, UINTN newSize) {
    VOID* buffer = AllocateZeroedBuffer(newSize);
    if (!buffer)
        return nullptr;
    if (oldBuffer) {
        MoveBytes(buffer, oldBuffer, oldSize < newSize ? oldSize : newSize);
        FreeBuffer(oldBuffer);
    }
    return buffer;
}

CHAR16* StripEscapeSequences(const CHAR16* text) {
    if (!text)
        return nullptr;
    // Stripping can only shorten the text, so the original's size is enough for the copy.
    auto* copy = static_cast<CHAR16*>(AllocateBuffer(StringSize(text)));
    if (!copy)
        return nullptr;
    UINTN out = 0;
    for (UINTN i = 0; text[i];) {
        // Tested again after each skip, so sequences that follow one another are all dropped, and
        // one at the very end leaves just the terminator to write.
        UINTN skip = EscapeSequenceLength(text + i);
        if (skip) {
            i += skip;
            continue;
        }
        copy[out++] = text[i++];
    }
    copy[out] = 0;
    return copy;
}
