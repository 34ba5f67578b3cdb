/*
 * Reads and writes setup values that live with form drivers, by exchanging configuration strings
 * with them. Both directions start from a header made of the store's GUID, its name and the device
 * path of the driver that owns the package list. A read appends a range or an element name, sends
 * the request and parses the hex digits of the answer into a pool buffer; a write appends the
 * value as hex digits and routes the text. Around these calls the in-progress flag is saved, set
 * and put back, so a nested call does not clear it for the outer one. A read also pushes a
 * callback context and has to pop it again, since the stack is shared.
 */
#include "core/config_string.h"

#include "core/hii_access.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/print.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

// Changed by save, set and restore around a call, not by plain set and clear: the value found on
// entry may already be 1 when a driver's callback leads back in here.
UINT8 gCallbackInProgress = 0;
// This and the value below mirror the top entry of gContextStack, and are null and 0 when the
// stack is empty. SetCallbackContext keeps them in step.
EFI_HII_HANDLE gCallbackHiiHandle = nullptr;
UINT32 gCallbackContextValue = 0;

namespace {

constexpr UINTN kContextStackSize = 10;
struct CALLBACK_CONTEXT {
    EFI_HII_HANDLE Handle;
    UINT32 Value;
};
// Entries below gContextDepth are live; what lies above is left over from earlier pushes and is
// not read.
CALLBACK_CONTEXT gContextStack[kContextStackSize];
UINTN gContextDepth = 0;
// Pushes that found the stack full. It is above zero only while gContextDepth stands at
// kContextStackSize.
UINTN gContextOverflow = 0;

// A store that is never written through routing.
constexpr EFI_GUID kUndiGuid = {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};

// A pool text that grows as parts are appended.
struct TEXT_BUILDER {
    // Null until the first part is reserved; owned by the builder until Take hands it out.
    CHAR16* Text = nullptr;
    // Characters in use, without the terminator.
    UINTN Length = 0;
    UINTN Capacity = 0;  // characters
    // Stays set after the first failed allocation, so a caller can chain appends and look at the
    // result once, at the end.
    bool Failed = false;

    // Frees a text that was not taken, which is what lets callers leave early through
    // RETURN_IF_ERROR.
    ~TEXT_BUILDER() { FreePoolAndClear(&Text); }
    void Reserve(UINTN more) {
        // The extra 1 is the terminator's place. An empty builder asked for 1 character needs 0 +
        // 1 + 1 = 2 and gets room for 4, so a run of short parts does not reallocate for each one.
        if (Failed || Length + more + 1 <= Capacity)
            return;
        const UINTN capacity = (Length + more + 1) * 2;
        // The sizes are in bytes, hence the doubling of the character counts. When this fails the
        // old text is still allocated and still owned by the builder.
        auto* grown = static_cast<CHAR16*>(ReallocatePoolCopy(Text, Capacity * 2, capacity * 2));
        if (!grown) {
            Failed = true;
            return;
        }
        Text = grown;
        Capacity = capacity;
    }
    void Append(const CHAR16* part) {
        const UINTN length = StringLength(part);
        Reserve(length);
        if (Failed)
            return;
        // The part is copied without its terminator; the builder writes its own after the new
        // Length.
        MoveBytes(Text + Length, part, length * 2);
        Length += length;
        Text[Length] = 0;
    }
    // Fills the array from the right, lowest digit first. For 0x1A it stores 'a' at index 15 and
    // '1' at index 14, then appends from index 14: "1a". The do loop runs once even for 0, which
    // gives "0"; 16 digits and the terminator fill the 17 places.
    void AppendHexDigits(UINT64 value) {
        CHAR16 digits[17];
        UINTN count = 0;
        do {
            const UINT32 digit = UINT32(value & 0xF);
            digits[16 - ++count] = CHAR16(digit < 10 ? u'0' + digit : u'a' + digit - 10);
            value >>= 4;
        } while (value);
        digits[16] = 0;
        Append(digits + 16 - count);
    }
    // Passes ownership of the text to the caller, who frees it. Length and Capacity are not reset,
    // so nothing may be appended afterwards. An earlier failed append surfaces here as
    // EFI_OUT_OF_RESOURCES.
    EFI_STATUS Take(CHAR16** out) {
        if (Failed) {
            FreePoolAndClear(&Text);
            return EFI_OUT_OF_RESOURCES;
        }
        *out = Text;
        Text = nullptr;
        return EFI_SUCCESS;
    }
};

EFI_STATUS GetDriverHandle(const SETUP_VARIABLE* variable, EFI_HANDLE* outDriver) {
    // Has to succeed before gHiiDatabase is used. Reads and writes reach this through BuildHeader,
    // so it also comes before their use of gHiiConfigRouting.
    RETURN_IF_ERROR(LocateHiiProtocols());
    return gHiiDatabase->GetPackageListHandle(gHiiDatabase, reinterpret_cast<EFI_HII_HANDLE>(variable->HiiHandle),
                                              outDriver);
}

// Appends the configuration header of the variable's store to the builder.
EFI_STATUS BuildHeader(const SETUP_VARIABLE* variable, TEXT_BUILDER* builder) {
    CHAR16* header = nullptr;
    UINTN size = 0;
    RETURN_IF_ERROR(BuildConfigHeader(variable, &header, &size));
    builder->Append(header);
    FreePoolAndClear(&header);
    // Append returns nothing, so a failed allocation is read from the builder's flag.
    return builder->Failed ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Writes two characters, high half first and without a terminator: 0xA3 becomes "a3". The caller
// provides the room and ends the text.
VOID AppendHexByte(CHAR16* text, UINT8 byte) {
    static const CHAR16 kDigits[] = u"0123456789abcdef";
    text[0] = kDigits[byte >> 4];
    text[1] = kDigits[byte & 15];
}

// The last refusal logged, so that a store read again at every cache rebuild is named once.
UINT32 gLastRefusalLogged = 0;

// A driver that refuses our routing is told apart by what we sent: the line names the
// operation, the status and the configuration header (GUID, NAME and PATH: never a value).
VOID LogRefusedRouting(const CHAR8* operation, EFI_STATUS status, const CHAR16* text) {
    // Finds the end of the header: the hex digits after "&PATH=" belong to it, and the first other
    // character, such as the '&' before OFFSET or before an element name, ends it.
    const CHAR16* end = FindUnicodeSubstring(text, u"&PATH=");
    if (end)
        end += 6;
    while (end && ((*end >= u'0' && *end <= u'9') || (*end >= u'a' && *end <= u'f') || (*end >= u'A' && *end <= u'F')))
        end++;
    const UINTN length = end ? UINTN(end - text) : StringLength(text);
    // The status and the operation's first letter go into the hash, so the same store refused with
    // another status, or on a write after a read, gets its own line.
    UINT32 hash = 0x811C9DC5 ^ UINT32(status) ^ UINT32(operation[0]);
    for (UINTN i = 0; i < length; i++)
        hash = (hash ^ text[i]) * 0x01000193;
    // Compared with the latest logged refusal alone; a different one in between replaces it.
    if (hash == gLastRefusalLogged)
        return;
    gLastRefusalLogged = hash;
    DebugPrint(DEBUG_WARN, "setup config routing: %a %r for %.*s\n", operation, status, INT32(length), text);
}

// Makes *buffer at least `size` bytes, zeroed.
EFI_STATUS EnsureZeroedBuffer(UINT8** buffer, UINTN* bufferSize, UINTN size) {
    // An empty request still yields a real buffer, so a null pointer after this can only mean a
    // failed allocation.
    if (size == 0)
        size = 1;
    if (!*buffer || *bufferSize < size) {
        // The old contents are dropped, not copied. Pointer and size are both cleared before the
        // allocation, so they still agree if it fails.
        FreePoolAndClear(buffer);
        *bufferSize = 0;
        *buffer = static_cast<UINT8*>(AllocateZeroedBuffer(size));
        if (!*buffer)
            return EFI_OUT_OF_RESOURCES;
        *bufferSize = size;
    }
    // Clears the whole buffer, not just the bytes asked for: a reused larger buffer would
    // otherwise keep old bytes behind a shorter value.
    ZeroBytes(*buffer, *bufferSize);
    return EFI_SUCCESS;
}

}  // namespace

// The variable's own flags decide before the index does. Without a variable the index ranges alone
// answer, and index 0 is in none of them.
BOOLEAN IsEfiVariableStore(UINTN index, const SETUP_VARIABLE* variable) {
    if (variable && (variable->Flags & kVariableEfiStore))
        return true;
    // The fixed roles are the setup-data image's variables: another driver's buffer store
    // that lands on one of these numbers still goes through its driver.
    if (variable && (variable->Flags & kVariableAddedByFormSet))
        return false;
    return (index >= 1 && index <= 15) || (index >= 22 && index <= 25) || (index >= 47 && index <= 54);
}

VOID SetCallbackContext(EFI_HII_HANDLE handle, UINT32 value) {
    if (handle) {
        // A push past the last entry is counted, not stored, so that its pop takes nothing
        // off the entries of the calls around it.
        if (gContextDepth == kContextStackSize) {
            gContextOverflow++;
            return;
        }
        gContextStack[gContextDepth++] = {handle, value};
    } else {
        // The pushes that were not stored are the latest ones, so their pops come first. After 12
        // pushes, 10 are stored and 2 counted: the first two pops lower the count, and the third
        // takes off the tenth entry.
        if (gContextOverflow) {
            gContextOverflow--;
            return;
        }
        // A pop of an empty stack changes nothing.
        if (gContextDepth == 0)
            return;
        gContextDepth--;
    }
    gCallbackHiiHandle = gContextDepth ? gContextStack[gContextDepth - 1].Handle : nullptr;
    gCallbackContextValue = gContextDepth ? gContextStack[gContextDepth - 1].Value : 0;
}

EFI_STATUS ValidateConfigResp(const CHAR16* response, BOOLEAN nameValue) {
    if (!response || !StartsWith(response, u"GUID="))
        return EFI_NOT_FOUND;
    static const CHAR16* const kKeys[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
    // A name/value answer has no OFFSET, WIDTH or VALUE keys; its elements are named after the
    // store, so just NAME and PATH are required.
    const UINTN keyCount = nameValue ? 2 : 5;
    const CHAR16* from = response;
    for (UINTN i = 0; i < keyCount; i++) {
        // Each search starts where the previous key was found, so keys in another order fail.
        // Success also promises that "&VALUE=" is present, which ExtractVariableConfig relies on
        // when it skips past that key.
        from = FindUnicodeSubstring(from, kKeys[i]);
        if (!from)
            return EFI_NOT_FOUND;
    }
    return EFI_SUCCESS;
}

const CHAR16* FindNameValueElement(const CHAR16* response, const CHAR16* name) {
    if (!response || !name || !name[0])
        return nullptr;
    const UINTN nameLength = StringLength(name);
    // Elements start after the header, so a store named like a header key ("NAME") never
    // matches the header's own element.
    const CHAR16* from = FindUnicodeSubstring(response, u"&PATH=");
    from = from ? from + 6 : response;
    for (const CHAR16* at = FindUnicodeSubstring(from, u"&"); at; at = FindUnicodeSubstring(at + 1, u"&")) {
        // The '=' right behind the name makes it a whole-element match: "Boot" does not match
        // "&BootOrder=". The result skips '&', the name and '=': for "Foo" in "&Foo=12" that is 2
        // + 3 = 5 characters, leaving "12".
        if (CompareStringsAtMost(at + 1, name, nameLength) == 0 && at[1 + nameLength] == u'=')
            return at + 2 + nameLength;
    }
    return nullptr;
}

// A name/value store is read by element name straight from the driver's configuration access, and
// offset is then not used; other stores go through the routing protocol. On success the caller
// owns the new buffer; on failure *outBuffer is left as it was.
EFI_STATUS ExtractVariableConfig(const SETUP_VARIABLE* variable, UINT8** outBuffer, UINTN offset, UINTN width) {
    if (!variable || !outBuffer)
        return EFI_INVALID_PARAMETER;
    const bool nameValue = (variable->Flags & kVariableNameValue) != 0;
    const CHAR16* name = GetVariableStoreName(variable);
    TEXT_BUILDER request;
    RETURN_IF_ERROR(BuildHeader(variable, &request));
    if (nameValue) {
        request.Append(u"&");
        request.Append(name);
    } else {
        request.Append(u"&OFFSET=");
        request.AppendHexDigits(offset);
        request.Append(u"&WIDTH=");
        request.AppendHexDigits(width);
    }
    CHAR16* requestText = nullptr;
    RETURN_IF_ERROR(request.Take(&requestText));

    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(variable->HiiHandle);
    // From here to the matching pop below there must be no return: the context would stay on the
    // stack and the in-progress flag would stay 1. Errors are carried in status instead.
    SetCallbackContext(handle, 0);
    const UINT8 wasInProgress = gCallbackInProgress;
    gCallbackInProgress = 1;
    CHAR16* progress = nullptr;
    CHAR16* response = nullptr;
    EFI_STATUS status;
    if (nameValue) {
        EFI_HANDLE driver = nullptr;
        EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
        status = GetDriverHandle(variable, &driver);
        if (!IsError(status))
            status = gBS->HandleProtocol(driver, &kHiiConfigAccessProtocolGuid, reinterpret_cast<VOID**>(&access));
        // Another driver's table: a missing interface or entry is a driver that does not
        // answer, not a call through null.
        if (!IsError(status) && (!access || !access->ExtractConfig))
            status = EFI_UNSUPPORTED;
        if (!IsError(status))
            status = access->ExtractConfig(access, requestText, &progress, &response);
    } else {
        status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, requestText, &progress, &response);
    }
    gCallbackInProgress = wasInProgress;
    SetCallbackContext(nullptr, 0);
    if (IsError(status))
        LogRefusedRouting("ExtractConfig", status, requestText);

    // A driver may report success with no answer or an incomplete one; this turns both into
    // EFI_NOT_FOUND before the text is parsed.
    if (!IsError(status))
        status = ValidateConfigResp(response, nameValue);
    if (!IsError(status)) {
        // The value buffer is never shorter than the width asked for, whatever the
        // driver answered.
        UINT8* value = nullptr;
        UINTN valueSize = 0;
        // Zeroed first because the parsers write just the bytes the digits cover: an answer of "5"
        // for a width of 4 leaves 05 00 00 00.
        status = EnsureZeroedBuffer(&value, &valueSize, width);
        if (!IsError(status)) {
            if (nameValue) {
                const CHAR16* digits = FindNameValueElement(response, name);
                // The parser may replace the buffer by a larger one, hence the addresses of both
                // pointer and size.
                status = digits ? ParseNameValueData(&value, &valueSize, digits, width) : EFI_NOT_FOUND;
            } else {
                // The 7 skips "&VALUE=", which ValidateConfigResp has already found, so the search
                // cannot return null here.
                status = ParseConfigNumberValue(&value, &valueSize, FindUnicodeSubstring(response, u"&VALUE=") + 7);
            }
        }
        if (IsError(status))
            FreePoolAndClear(&value);
        else
            *outBuffer = value;
    }
    // progress points into the request text and is not freed separately. The response was
    // allocated by the callee and is this function's to free.
    FreePoolAndClear(&requestText);
    if (response)
        gBS->FreePool(response);
    return status;
}

EFI_STATUS RouteVariableConfig(const SETUP_VARIABLE* variable, const UINT8* data, UINTN width) {
    if (!variable || !data)
        return EFI_INVALID_PARAMETER;
    const CHAR16* name = GetVariableStoreName(variable);
    // Name and GUID must both match. The write is reported as done without being sent, so callers
    // go on as after a successful one.
    if (StringsEqual(name, u"UndiNVData") && variable->Guid == kUndiGuid)
        return EFI_SUCCESS;
    TEXT_BUILDER config;
    RETURN_IF_ERROR(BuildHeader(variable, &config));
    if (variable->Flags & kVariableNameValue) {
        config.Append(u"&");
        config.Append(name);
        config.Append(u"=");
        CHAR16* value = nullptr;
        UINTN valueSize = 0;
        // Widths up to 8 become one number, longer ones a string of four digits per character;
        // ParseNameValueData splits at the same width when reading.
        RETURN_IF_ERROR(FormatValueAsConfigHex(&value, &valueSize, data, width));
        config.Append(value);
        FreePoolAndClear(&value);
        config.Append(u"&");
    } else {
        // The offset is fixed at 0 because the store is written as a whole; data must hold width
        // bytes.
        config.Append(u"&OFFSET=0&WIDTH=");
        config.AppendHexDigits(width);
        config.Append(u"&VALUE=");
        // Room for two digits per byte and the terminator, reserved up front because the digits
        // are written straight into the builder's text.
        config.Reserve(2 * width + 1);
        if (!config.Failed) {
            UINTN length = 0;
            RETURN_IF_ERROR(FormatBytesAsHexReversed(config.Text + config.Length, &length, data, width, 2 * width));
            // The digits did not go through Append, so Length is moved on by hand; the count
            // returned in length includes the terminator and is not used for this.
            config.Length += 2 * width;
        }
    }
    // A failed append or reserve above is reported here, before anything is routed.
    CHAR16* text = nullptr;
    RETURN_IF_ERROR(config.Take(&text));
    const UINT8 wasInProgress = gCallbackInProgress;
    gCallbackInProgress = 1;
    CHAR16* progress = nullptr;
    const EFI_STATUS status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, text, &progress);
    gCallbackInProgress = wasInProgress;
    if (IsError(status))
        LogRefusedRouting("RouteConfig", status, text);
    FreePoolAndClear(&text);
    return status;
}

// Checks the size before writing, so a null buffer or a small one serves as a size query. The path
// comes from the driver handle's device path protocol and stays the property of that handle.
EFI_STATUS FormatConfigHeader(CHAR16* buffer, UINTN* inOutSize, const SETUP_VARIABLE* variable, const CHAR16* name,
                              EFI_HANDLE driverHandle) {
    if (!inOutSize || !variable || !name)
        return EFI_INVALID_PARAMETER;
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(driverHandle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path)));
    const UINTN pathSize = MeasureDevicePath(path);
    if (pathSize == 0)
        return EFI_INVALID_PARAMETER;
    const UINTN nameLength = StringLength(name);
    // "GUID=" 32 "&NAME=" 4n "&PATH=" 2d and the terminator: 50 + 4n + 2d characters.
    const UINTN needed = 4 * (pathSize + 2 * nameLength) + 100;
    if (*inOutSize < needed || !buffer) {
        *inOutSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    CHAR16* at = buffer;
    MoveBytes(at, u"GUID=", 10);
    at += 5;
    const auto* guidBytes = reinterpret_cast<const UINT8*>(&variable->Guid);
    // The GUID goes out in memory order, not in its printed form: a first field of 0xA31ABB16 is
    // written "16bb1aa3".
    for (UINTN i = 0; i < sizeof(EFI_GUID); i++, at += 2)
        AppendHexByte(at, guidBytes[i]);
    MoveBytes(at, u"&NAME=", 12);
    at += 6;
    // The size counts the terminator that FormatStringAsConfigHex writes, but the position moves
    // on by the digits alone, so "&PATH=" overwrites that terminator.
    UINTN nameSize = 8 * nameLength + 2;
    RETURN_IF_ERROR(FormatStringAsConfigHex(at, &nameSize, name));
    at += 4 * nameLength;
    MoveBytes(at, u"&PATH=", 12);
    at += 6;
    RETURN_IF_ERROR(FormatDevicePathAsConfigHex(at, path, pathSize));
    *inOutSize = needed;
    return EFI_SUCCESS;
}

EFI_STATUS BuildConfigHeader(const SETUP_VARIABLE* variable, CHAR16** inOutText, UINTN* outSize) {
    if (!variable || !inOutText || !outSize)
        return EFI_INVALID_PARAMETER;
    EFI_HANDLE driver = nullptr;
    RETURN_IF_ERROR(GetDriverHandle(variable, &driver));
    const CHAR16* name = GetVariableStoreName(variable);
    // A first guess that is always too small, since FormatConfigHeader needs at least 100 bytes.
    // The first call therefore serves to learn the size, and the second writes the text.
    UINTN size = 50;
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = FormatConfigHeader(text, &size, variable, name, driver);
    if (status == EFI_BUFFER_TOO_SMALL) {
        FreePoolAndClear(&text);
        text = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
        if (!text)
            return EFI_OUT_OF_RESOURCES;
        status = FormatConfigHeader(text, &size, variable, name, driver);
    }
    if (IsError(status)) {
        FreePoolAndClear(&text);
        return status;
    }
    // The old text is freed after the new one is complete, so a failure above leaves the caller's
    // text and size untouched.
    FreePoolAndClear(inOutText);
    *inOutText = text;
    *outSize = size;
    return EFI_SUCCESS;
}

EFI_STATUS AppendOffsetWidth(CHAR16** inOutText, UINTN* outSize, UINTN offset, UINTN width) {
    if (!inOutText || !outSize)
        return EFI_INVALID_PARAMETER;
    // The old text is an argument of the format, so it can be freed only afterwards. A null text
    // counts as empty.
    CHAR16* text = FormatPoolString(u"%s&OFFSET=%lx&WIDTH=%lx", *inOutText ? *inOutText : u"", UINT64(offset),
                                    UINT64(width));
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    FreePoolAndClear(inOutText);
    *inOutText = text;
    *outSize = StringSize(text);
    return EFI_SUCCESS;
}

EFI_STATUS ParseConfigNumberValue(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* text) {
    if (!inOutBuffer || !inOutSize || !text)
        return EFI_INVALID_PARAMETER;
    // A null buffer counts as having no room, whatever size came with it, so the parser reports
    // what it needs.
    UINTN size = *inOutBuffer ? *inOutSize : 0;
    EFI_STATUS status = ParseHexToBuffer(*inOutBuffer, &size, text);
    if (status == EFI_BUFFER_TOO_SMALL) {
        RETURN_IF_ERROR(EnsureZeroedBuffer(inOutBuffer, inOutSize, size));
        // The failed call left the needed size in this variable; the retry has to offer the
        // buffer's real size. *inOutSize stays the buffer's capacity, not the length of the
        // number.
        size = *inOutSize;
        status = ParseHexToBuffer(*inOutBuffer, &size, text);
    }
    return status;
}

EFI_STATUS ParseNameValueData(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* text, UINTN width) {
    if (width <= 8)
        return ParseConfigNumberValue(inOutBuffer, inOutSize, text);
    if (!inOutBuffer || !inOutSize || !text)
        return EFI_INVALID_PARAMETER;
    UINTN needed = 0;
    // A size query: no digits at all give success with 0 bytes, other text gives
    // EFI_BUFFER_TOO_SMALL, and a digit count that is not a multiple of 4 is an error that ends
    // here.
    EFI_STATUS status = ParseHexToUnicodeString(nullptr, &needed, text);
    if (IsError(status) && status != EFI_BUFFER_TOO_SMALL)
        return status;
    // The larger of the two sizes, zeroed. For a width of 10, "00410042" fills 4 bytes with "AB"
    // and leaves the other 6 zero.
    RETURN_IF_ERROR(EnsureZeroedBuffer(inOutBuffer, inOutSize, needed > width ? needed : width));
    UINTN size = *inOutSize;
    return ParseHexToUnicodeString(reinterpret_cast<CHAR16*>(*inOutBuffer), &size, text);
}

EFI_STATUS ProcessActionQuestionConfig(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return EFI_UNSUPPORTED;
    // Read as bytes: the second byte holds the opcode's length in its low 7 bits and the scope
    // flag in the top bit, which the mask removes.
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    // Only the long ACTION form carries a configuration string.
    if ((opcode[1] & 0x7F) != sizeof(EFI_IFR_ACTION))
        return EFI_SUCCESS;
    // The configuration string's id follows the 2-byte opcode header and the 11-byte question
    // header, hence 13. Ids 0 and 0xFFFF both count as no string.
    const UINT16 stringId = ReadLittleEndian16(opcode + 13);
    if (stringId == 0 || stringId == 0xFFFF)
        return EFI_SUCCESS;
    PoolPtr<CHAR16> config = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), stringId);
    if (!config || !config.Get()[0])
        return EFI_SUCCESS;
    // No header is built on this path, so the routing protocol has to be located here.
    EFI_STATUS status = LocateHiiProtocols();
    if (!IsError(status)) {
        const UINT8 wasInProgress = gCallbackInProgress;
        gCallbackInProgress = 1;
        CHAR16* progress = nullptr;
        status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, config.Get(), &progress);
        gCallbackInProgress = wasInProgress;
    }
    return status;
}

// The stack entries stay in memory, but with a depth of 0 they are out of reach.
VOID ResetConfigStringState() {
    gCallbackInProgress = 0;
    gCallbackHiiHandle = nullptr;
    gCallbackContextValue = 0;
    gContextDepth = 0;
    gContextOverflow = 0;
    gLastRefusalLogged = 0;
}
