// Configuration-string responses from a form driver, which are untrusted: the whole read of a
// buffer store and of a name/value store (validation, the element search and the hex
// parsers), then the parsers on the text alone. Byte 0 picks the store kind and the width;
// the rest is the response as UCS-2.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config_string.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

// Static storage, since the handle set up in World() keeps a pointer to these bytes for the life
// of the process.
const uint8_t kDriverPath[] = {1, 4, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7F, 0xFF, 4, 0};
// Points at a string local to the current run, so each run must set it before anything asks the
// driver for its configuration.
const std::u16string* gResponse = nullptr;

// Returns the fuzzed text whatever was requested. The copy includes the terminator and comes from
// the pool, because the caller of ExtractConfig has to free it.
EFI_STATUS EFIAPI Answer(const CHAR16* response, EFI_STRING* results) {
    *results = static_cast<CHAR16*>(AllocateCopyBuffer((gResponse->size() + 1) * 2, gResponse->c_str()));
    (void)response;
    return *results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI RoutingExtract(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                                 EFI_STRING* results) {
    *progress = request;
    return Answer(request, results);
}
EFI_STATUS EFIAPI AccessExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
    *progress = request;
    return Answer(request, results);
}

// Built once and kept for all runs. The firmware is declared first so that it exists before the
// HII host and before the constructor body uses gBS.
struct World {
    host::HostFirmware firmware;
    host::HostHii hii;
    EFI_HII_CONFIG_ROUTING_PROTOCOL routing = {};
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {};
    EFI_HANDLE driver = nullptr;
    EFI_HII_HANDLE packageList = nullptr;

    World() {
        routing.ExtractConfig = RoutingExtract;
        access.ExtractConfig = AccessExtract;
        // The null handle makes the first install create a new one; the second adds the config
        // access protocol to that same handle.
        if (IsError(gBS->InstallProtocolInterface(&driver, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                  const_cast<uint8_t*>(kDriverPath))) ||
            IsError(gBS->InstallProtocolInterface(&driver, &kHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE, &access)))
            std::abort();
        // An empty package list of our own, bound to the driver.
        static EFI_HII_PACKAGE_LIST_HEADER list[2] = {};
        list[0].PackageListGuid.Data1 = 0xF0220;
        // The list is a 20-byte header and a 4-byte end package, 24 bytes in all; the second array
        // element gives room for the latter.
        list[0].PackageLength = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4;
        auto* end = reinterpret_cast<EFI_HII_PACKAGE_HEADER*>(&list[1]);
        end->Set(4, EFI_HII_PACKAGE_END);
        if (IsError(hii.Database()->NewPackageList(hii.Database(), list, driver, &packageList)) ||
            IsError(LocateHiiProtocols()))
            std::abort();
        // Done after LocateHiiProtocols() so that the stub is what remains in the global.
        gHiiConfigRouting = &routing;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 1)
        return 0;
    const bool nameValue = data[0] & 0x80;
    // Bit 7 picks the store kind and the low five bits give a width of 1 to 32: 0x83 means a
    // name/value store and 4 bytes.
    const UINTN width = 1 + (data[0] & 0x1F);
    std::u16string response;
    // Two bytes make one character, low byte first. An odd last byte is dropped, and a zero
    // character ends the text, as it would for any reader of the string.
    for (size_t i = 1; i + 1 < size; i += 2) {
        CHAR16 c = CHAR16(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        response.push_back(c);
    }
    gResponse = &response;
    // Taken after World is built, since what it allocated stays for good.
    const size_t before = world->firmware.OutstandingAllocations();

    SETUP_VARIABLE variable = {};
    // The sizes are in bytes and include the terminator: three characters for "ID", six for
    // "Setup".
    std::memcpy(variable.Name, nameValue ? u"ID" : u"Setup", nameValue ? 6 : 12);
    variable.Flags = nameValue ? kVariableNameValue : 0;
    variable.HiiHandle = reinterpret_cast<UINT64>(world->packageList);
    UINT8* value = nullptr;
    // On success the caller owns a buffer of at least the width asked for; on failure the pointer
    // must still be null, or the run aborts.
    if (ExtractVariableConfig(&variable, &value, 0, width) == EFI_SUCCESS) {
        // The value buffer always covers the width asked for.
        volatile UINT8 sink = 0;
        // Reads each byte so that a short buffer shows up; the volatile sink keeps the compiler
        // from removing the loop.
        for (UINTN i = 0; i < width; i++)
            sink = UINT8(sink + value[i]);
        FreeBuffer(value);
    } else if (value) {
        std::abort();
    }

    (void)ValidateConfigResp(response.c_str(), nameValue);
    (void)FindNameValueElement(response.c_str(), u"ID");
    UINT8* buffer = nullptr;
    UINTN bufferSize = 0;
    (void)ParseNameValueData(&buffer, &bufferSize, response.c_str(), width);
    // Freed whatever the parser returned, so the count below exposes only what the parsers
    // themselves left behind.
    FreeBuffer(buffer);
    if (world->firmware.OutstandingAllocations() != before)
        std::abort();
    return 0;
}
