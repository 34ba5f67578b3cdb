// The host HII configuration routing protocol. Requests and results are configuration
// strings: "GUID=...&NAME=...&PATH=..." headers, each followed by its elements. A request is
// routed to the EFI_HII_CONFIG_ACCESS_PROTOCOL of the handle whose device path is the one
// PATH names; among several such handles, the one whose package lists declare a varstore
// with the GUID and NAME of the header.
#include <cstring>

#include "platform/host/hii_state.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/strings.h"
#include "uefi/protocol/hii_config_access.h"

namespace host {

namespace {


// IFR varstore opcodes, to match a header's GUID and NAME with a form set.
constexpr UINT8 kIfrVarstore = 0x24;
constexpr UINT8 kIfrVarstoreNameValue = 0x25;
constexpr UINT8 kIfrVarstoreEfi = 0x26;

using Text = std::u16string;

// The size includes the terminator, so "ab" takes (2 + 1) * 2 = 6 bytes. The result is null when
// the pool allocation fails; otherwise the receiver frees it.
EFI_STRING PoolString(const Text& text) {
    return static_cast<EFI_STRING>(PoolCopy(text.c_str(), (text.size() + 1) * sizeof(CHAR16)));
}

// Hex digits starting at `at` up to the next '&' or the end.
bool ReadHexDigits(const Text& text, size_t at, size_t* outEnd, std::string* outDigits) {
    // The value has to be hex right up to the '&'. On a bad digit the function returns before
    // outEnd is written, so callers must not use it after a failure.
    size_t end = text.find(u'&', at);
    if (end == Text::npos)
        end = text.size();
    outDigits->clear();
    for (size_t i = at; i < end; i++) {
        if (HexDigitValue(text[i]) < 0)
            return false;
        outDigits->push_back(char(text[i]));
    }
    *outEnd = end;
    // An empty value such as "OFFSET=&WIDTH=2" counts as a failure, so callers can rely on at
    // least one digit.
    return !outDigits->empty();
}

// The digits must already have passed ReadHexDigits, since HexDigitValue is negative for other
// characters. The limit of 16 digits is what fits in 64 bits, and leading zeros count toward it.
// "1f" gives 1 * 16 + 15 = 31.
bool ParseNumber(const std::string& digits, uint64_t* out) {
    if (digits.size() > 16)
        return false;
    uint64_t value = 0;
    for (char c : digits)
        value = value << 4 | uint64_t(HexDigitValue(char16_t(c)));
    *out = value;
    return true;
}

// Byte-order hex: two digits per byte (GUID and PATH values).
bool ParseBytes(const std::string& digits, std::vector<uint8_t>* out) {
    // An odd count would leave the last digit without a partner and make the loop read past the
    // end.
    if (digits.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out->push_back(uint8_t(HexDigitValue(char16_t(digits[i])) << 4 | HexDigitValue(char16_t(digits[i + 1]))));
    return true;
}

// One parsed header in the forms the lookup compares: the GUID as a structure, the name as
// characters and the device path as raw bytes.
struct Header {
    EFI_GUID guid{};
    Text name;  // decoded: four hex digits per character
    std::vector<uint8_t> path;
};

// Parses the GUID=...&NAME=...&PATH=... header at the start of `block`.
bool ParseHeader(const Text& block, Header* out) {
    std::string digits;
    size_t end = 0;
    // Exactly 32 digits make 16 bytes, which is what the copy into EFI_GUID below reads.
    if (block.compare(0, 5, u"GUID=") != 0 || !ReadHexDigits(block, 5, &end, &digits) || digits.size() != 32)
        return false;
    std::vector<uint8_t> guidBytes;
    ParseBytes(digits, &guidBytes);
    std::memcpy(&out->guid, guidBytes.data(), sizeof(EFI_GUID));
    if (block.compare(end, 6, u"&NAME=") != 0)
        return false;
    // The name must be followed by another element because PATH is required, so a name that runs
    // to the end of the block is an error.
    size_t nameEnd = block.find(u'&', end + 6);
    if (nameEnd == Text::npos)
        return false;
    Text name = block.substr(end + 6, nameEnd - end - 6);
    if (name.size() % 4)
        return false;
    out->name.clear();
    // Four digits make one character, high digit first: "00530065" decodes to 0x0053 and 0x0065,
    // "Se". An empty name passes and stays empty.
    for (size_t i = 0; i < name.size(); i += 4) {
        uint32_t c = 0;
        for (size_t j = 0; j < 4; j++) {
            int v = HexDigitValue(name[i + j]);
            if (v < 0)
                return false;
            c = c << 4 | uint32_t(v);
        }
        out->name.push_back(char16_t(c));
    }
    if (block.compare(nameEnd, 6, u"&PATH=") != 0 || !ReadHexDigits(block, nameEnd + 6, &end, &digits) ||
        !ParseBytes(digits, &out->path))
        return false;
    // The path must be well formed and its end node must fall exactly on the last byte. Trailing
    // bytes are refused here because FindDriver compares the whole length with a driver's own
    // path.
    UINTN size = 0;
    return !IsError(MeasureDevicePathWithin(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(out->path.data()),
                                            out->path.size(), &size)) &&
           size == out->path.size();
}

// Splits a multi-request string at each "&GUID=": (start offset, block) pairs.
std::vector<std::pair<size_t, Text>> SplitBlocks(const Text& text) {
    // The offsets let Route turn a position inside a block back into a position in the caller's
    // string. "GUID=1&GUID=2" gives (0, "GUID=1") and (7, "GUID=2"); the '&' at 6 belongs to
    // neither block. An empty string gives no blocks.
    std::vector<std::pair<size_t, Text>> blocks;
    size_t start = 0;
    while (start < text.size()) {
        size_t next = text.find(u"&GUID=", start);
        size_t end = next == Text::npos ? text.size() : next;
        blocks.emplace_back(start, text.substr(start, end - start));
        start = next == Text::npos ? text.size() : next + 1;
    }
    return blocks;
}

// Does a package list of `driver` declare a varstore with this GUID and ASCII name?
bool DeclaresVarstore(EFI_HANDLE driver, const Header& header) {
    // Varstore names in the form data are single-byte strings, so the decoded name is narrowed
    // once before the search.
    std::string name;
    for (char16_t c : header.name)
        name.push_back(char(c));
    for (const auto& list : gHostHii->lists) {
        if (list->driverHandle != driver)
            continue;
        for (const HiiPackage& package : list->packages) {
            if (package.type != EFI_HII_PACKAGE_FORMS)
                continue;
            const std::vector<uint8_t>& bytes = package.bytes;
            // The opcodes follow directly after the package header.
            size_t at = sizeof(EFI_HII_PACKAGE_HEADER);
            while (at + 2 <= bytes.size()) {
                UINT8 opcode = bytes[at];
                // The low seven bits of the second byte are the opcode's length; the top bit is
                // its scope flag and has to be masked off.
                size_t length = bytes[at + 1] & 0x7F;
                // A length below 2 cannot cover the opcode's own two-byte header, and a length of
                // 0 would keep the walk on the same spot forever. Damaged form data ends the
                // search of this package, not of the others.
                if (length < 2 || at + length > bytes.size())
                    break;
                size_t guidAt = opcode == kIfrVarstore || opcode == kIfrVarstoreNameValue ? at + 2
                                : opcode == kIfrVarstoreEfi                             ? at + 4
                                                                                        : 0;
                // The name comes after the fixed fields: 2 + 16 + 2 + 2 = 22 bytes into a buffer
                // varstore, 4 + 16 + 4 + 2 = 26 into an EFI one.
                size_t nameAt = opcode == kIfrVarstore ? at + 22 : opcode == kIfrVarstoreEfi ? at + 26 : 0;
                // Zero marks an opcode without the field. It cannot be a real position because the
                // walk starts behind the package header. The GUID must also lie wholly inside the
                // opcode before it is compared.
                if (guidAt && guidAt + 16 <= at + length && std::memcmp(&bytes[guidAt], &header.guid, 16) == 0) {
                    if (opcode == kIfrVarstoreNameValue)
                        return true;
                    // The name's length is bounded by the end of the opcode, so a missing
                    // terminator does not carry the read into the next opcode.
                    if (nameAt && nameAt < at + length &&
                        std::string(reinterpret_cast<const char*>(&bytes[nameAt]),
                                    strnlen(reinterpret_cast<const char*>(&bytes[nameAt]), at + length - nameAt)) == name)
                        return true;
                }
                at += length;
            }
        }
    }
    return false;
}

// Looks for handles whose device path equals the header's PATH byte for byte. The search stops at
// the first one that also declares the varstore; if none does, the first handle with the right
// path answers. Null means that no handle with that path offers config access.
EFI_HII_CONFIG_ACCESS_PROTOCOL* FindDriver(const Header& header) {
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kHiiConfigAccessProtocolGuid, nullptr, &count, &handles)))
        return nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL* first = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL* chosen = nullptr;
    for (UINTN i = 0; i < count && !chosen; i++) {
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        // A handle without a device path cannot be named by PATH, so it is passed over.
        if (IsError(gBS->HandleProtocol(handles[i], &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path))))
            continue;
        UINTN size = MeasureDevicePath(path);
        if (size != header.path.size() || std::memcmp(path, header.path.data(), size) != 0)
            continue;
        EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kHiiConfigAccessProtocolGuid, reinterpret_cast<VOID**>(&access))))
            continue;
        if (!first)
            first = access;
        if (DeclaresVarstore(handles[i], header))
            chosen = access;
    }
    // The handle buffer belongs to this function, but the interface pointers taken from it belong
    // to the drivers and stay valid after the free.
    gBS->FreePool(handles);
    return chosen ? chosen : first;
}

enum class Direction { kExtract, kRoute };

// Handles both directions, since splitting, lookup and progress reporting are the same. Blocks are
// processed in order and the first failure ends the call; for kRoute the blocks before it have
// already reached their drivers and are not undone. outProgress points into the caller's own
// string, so that string has to outlive its use.
EFI_STATUS Route(Direction direction, const EFI_STRING request, EFI_STRING* outProgress, EFI_STRING* outResults) {
    if (!request || !outProgress || (direction == Direction::kExtract && !outResults))
        return EFI_INVALID_PARAMETER;
    Text text(request);
    *outProgress = request;
    Text results;
    for (const auto& [offset, block] : SplitBlocks(text)) {
        *outProgress = request + offset;
        Header header;
        if (!ParseHeader(block, &header))
            return EFI_INVALID_PARAMETER;
        EFI_HII_CONFIG_ACCESS_PROTOCOL* access = FindDriver(header);
        if (!access)
            return EFI_NOT_FOUND;
        // Another driver's table: an entry it left null is a driver that does not answer.
        if ((direction == Direction::kExtract && !access->ExtractConfig) ||
            (direction == Direction::kRoute && !access->RouteConfig))
            return EFI_UNSUPPORTED;
        EFI_STRING driverProgress = nullptr;
        EFI_STRING blockResults = nullptr;
        // The driver sees its own block as a separate terminated string, so it cannot run on into
        // the next header. Its progress pointer therefore refers to this copy and has to be
        // translated.
        Text copy = block;
        EFI_STATUS status =
            direction == Direction::kExtract
                ? access->ExtractConfig(access, copy.data(), &driverProgress, &blockResults)
                : access->RouteConfig(access, copy.data(), &driverProgress);
        if (IsError(status)) {
            // With a block at offset 40 and a driver that stopped 12 characters into its copy, the
            // caller gets request + 52. A null or foreign pointer fails the range test, and
            // progress then stays at the start of the block.
            if (driverProgress >= copy.data() && driverProgress <= copy.data() + copy.size())
                *outProgress = request + offset + (driverProgress - copy.data());
            // A driver may have allocated results before it failed; they are released here because
            // the caller does not receive them.
            if (blockResults)
                gBS->FreePool(blockResults);
            return status;
        }
        // In the route direction this stays null, so the joining applies to extraction alone. The
        // driver's string is freed once its text has been added.
        if (blockResults) {
            if (!results.empty())
                results += u'&';
            results += blockResults;
            gBS->FreePool(blockResults);
        }
    }
    *outProgress = request + text.size();
    // An empty request has no blocks and so extracts to an empty string, still allocated for the
    // caller to free.
    if (direction == Direction::kExtract) {
        *outResults = PoolString(results);
        if (!*outResults)
            return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RoutingExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING request,
                                       EFI_STRING* outProgress, EFI_STRING* outResults) {
    return Route(Direction::kExtract, request, outProgress, outResults);
}

EFI_STATUS EFIAPI RoutingRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING configuration,
                                     EFI_STRING* outProgress) {
    return Route(Direction::kRoute, configuration, outProgress, nullptr);
}

// Asks the drivers one after another for their whole configuration by passing a null request. A
// driver that fails or gives nothing is left out and does not fail the export, so the result can
// be an empty string with success.
EFI_STATUS EFIAPI RoutingExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, EFI_STRING* outResults) {
    if (!outResults)
        return EFI_INVALID_PARAMETER;
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kHiiConfigAccessProtocolGuid, nullptr, &count, &handles)))
        return EFI_NOT_FOUND;
    Text results;
    for (UINTN i = 0; i < count; i++) {
        EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kHiiConfigAccessProtocolGuid, reinterpret_cast<VOID**>(&access))))
            continue;
        EFI_STRING progress = nullptr;
        EFI_STRING part = nullptr;
        if (access && access->ExtractConfig && !IsError(access->ExtractConfig(access, nullptr, &progress, &part)) && part) {
            if (!results.empty())
                results += u'&';
            results += part;
        }
        // The string is freed whatever status came with it, since a failing driver may still have
        // set it.
        if (part)
            gBS->FreePool(part);
    }
    gBS->FreePool(handles);
    *outResults = PoolString(results);
    return *outResults ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// One "OFFSET=..&WIDTH=.." pair starting at `at` (just after its '&'); `outEnd` after WIDTH.
bool ParseOffsetWidth(const Text& text, size_t at, uint64_t* outOffset, uint64_t* outWidth, size_t* outEnd) {
    std::string digits;
    size_t end = 0;
    // "OFFSET=10&WIDTH=2" gives offset 16 and width 2, because both numbers are hex. The end left
    // by the first number is where "&WIDTH=" must begin.
    if (text.compare(at, 7, u"OFFSET=") != 0 || !ReadHexDigits(text, at + 7, &end, &digits) ||
        !ParseNumber(digits, outOffset))
        return false;
    if (text.compare(end, 7, u"&WIDTH=") != 0 || !ReadHexDigits(text, end + 7, &end, &digits) ||
        !ParseNumber(digits, outWidth))
        return false;
    *outEnd = end;
    return true;
}

// Copies the header, then repeats each OFFSET/WIDTH pair with a VALUE read from the block. While
// it walks, outProgress points at the pair in hand, so a failure shows the caller which element
// was refused. outConfig is written once the whole request has been handled.
EFI_STATUS EFIAPI RoutingBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING configRequest,
                                       const UINT8* block, UINTN blockSize, EFI_STRING* outConfig,
                                       EFI_STRING* outProgress) {
    if (!outProgress || !outConfig)
        return EFI_INVALID_PARAMETER;
    *outProgress = configRequest;
    if (!configRequest || !block)
        return EFI_INVALID_PARAMETER;
    Text text(configRequest);
    // Everything before the first OFFSET element is the header, copied as it is.
    size_t at = text.compare(0, 7, u"OFFSET=") == 0 ? 0 : text.find(u"&OFFSET=");
    if (at == Text::npos) {
        *outProgress = configRequest + text.size();
        return EFI_INVALID_PARAMETER;
    }
    Text result = text.substr(0, at);
    if (at > 0)
        at++;  // past the '&'
    while (at < text.size()) {
        *outProgress = configRequest + at;
        uint64_t offset = 0, width = 0;
        size_t end = 0;
        if (!ParseOffsetWidth(text, at, &offset, &width, &end) || width == 0)
            return EFI_INVALID_PARAMETER;
        // Written as a subtraction so that a huge offset plus width cannot wrap and pass. With a
        // 16-byte block, offset 12 and width 8 fail because just 4 bytes remain.
        if (offset > blockSize || width > blockSize - offset)
            return EFI_DEVICE_ERROR;  // the block does not hold the field
        // Without a header the first pair must not start with a '&'.
        if (!result.empty())
            result += u'&';
        result += text.substr(at, end - at);
        result += u"&VALUE=";
        static const char16_t kDigits[] = u"0123456789abcdef";
        // The value is written as a number, highest byte first, while the block holds it lowest
        // byte first. Bytes 34 12 with width 2 become "&VALUE=1234".
        for (uint64_t i = width; i > 0; i--) {
            UINT8 byte = block[offset + i - 1];
            result += kDigits[byte >> 4];
            result += kDigits[byte & 0xF];
        }
        if (end == text.size())
            break;
        if (text[end] != u'&')
            return EFI_INVALID_PARAMETER;
        at = end + 1;
    }
    *outConfig = PoolString(result);
    if (!*outConfig)
        return EFI_OUT_OF_RESOURCES;
    *outProgress = configRequest + text.size();
    return EFI_SUCCESS;
}

// Writes the VALUE of each element into the block. An element that does not fit does not stop the
// walk, so the needed size covers the later ones too; fields that did fit have been written by
// then, even when the call ends in EFI_BUFFER_TOO_SMALL. A null block can be used to ask for the
// size.
EFI_STATUS EFIAPI RoutingConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING configResponse,
                                       UINT8* block, UINTN* ioBlockSize, EFI_STRING* outProgress) {
    if (!outProgress || !ioBlockSize)
        return EFI_INVALID_PARAMETER;
    *outProgress = configResponse;
    if (!configResponse)
        return EFI_INVALID_PARAMETER;
    Text text(configResponse);
    size_t at = text.compare(0, 7, u"OFFSET=") == 0 ? 0 : text.find(u"&OFFSET=");
    if (at == Text::npos)
        return EFI_INVALID_PARAMETER;
    if (at > 0)
        at++;
    // The highest field end seen so far, not a sum: fields at offset 0 width 4 and offset 8 width
    // 2 need 10 bytes.
    uint64_t needed = 0;
    bool tooSmall = false;
    while (at < text.size()) {
        *outProgress = configResponse + at;
        uint64_t offset = 0, width = 0;
        size_t end = 0;
        std::string digits;
        // The width is capped at 1 MiB because the padded digit string below takes twice that many
        // characters. The value may have fewer digits than the field but not more, and the last
        // test keeps offset + width from wrapping.
        if (!ParseOffsetWidth(text, at, &offset, &width, &end) || width == 0 || width > (1u << 20) ||
            text.compare(end, 7, u"&VALUE=") != 0 || !ReadHexDigits(text, end + 7, &end, &digits) ||
            digits.size() > 2 * width || offset > UINT64_MAX - width)
            return EFI_INVALID_PARAMETER;
        if (offset + width > needed)
            needed = offset + width;
        if (!block || offset > *ioBlockSize || width > *ioBlockSize - offset) {
            tooSmall = true;
        } else {
            // Most significant digit first: the last digit pair is byte 0.
            std::string padded = std::string(2 * width - digits.size(), '0') + digits;
            // With width 2, "1234" puts pair 2, 0x34, in byte 0 and pair 0, 0x12, in byte 1. A
            // short value such as "5" was padded to "0005" and gives 05 00.
            for (uint64_t i = 0; i < width; i++) {
                size_t pair = size_t(2 * (width - 1 - i));
                block[offset + i] = UINT8(HexDigitValue(char16_t(padded[pair])) << 4 | HexDigitValue(char16_t(padded[pair + 1])));
            }
        }
        if (end == text.size())
            break;
        // Elements other than OFFSET/WIDTH/VALUE (a following header, for one) end the walk.
        if (text.compare(end, 8, u"&OFFSET=") != 0) {
            at = text.size();
            break;
        }
        at = end + 1;
    }
    if (tooSmall) {
        *ioBlockSize = UINTN(needed);
        return EFI_BUFFER_TOO_SMALL;
    }
    *outProgress = configResponse + text.size();
    return EFI_SUCCESS;
}

// No alternative configurations are kept here, so a call with a place for the result ends in
// EFI_NOT_FOUND and the other arguments are not looked at.
EFI_STATUS EFIAPI RoutingGetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING, const EFI_GUID*,
                                      const EFI_STRING, const VOID*, const UINT16*, EFI_STRING* outAltConfig) {
    if (!outAltConfig)
        return EFI_INVALID_PARAMETER;
    return EFI_NOT_FOUND;
}

}  // namespace

// Fills the routing table inside the state. HostHii calls it before it installs the protocols, so
// clients do not see empty entries.
void InstallRoutingServices(HostHii::State& state) {
    state.routing.ExtractConfig = RoutingExtractConfig;
    state.routing.ExportConfig = RoutingExportConfig;
    state.routing.RouteConfig = RoutingRouteConfig;
    state.routing.BlockToConfig = RoutingBlockToConfig;
    state.routing.ConfigToBlock = RoutingConfigToBlock;
    state.routing.GetAltConfig = RoutingGetAltConfig;
}

}  // namespace host
