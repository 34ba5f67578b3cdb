// Boot####, Driver####, Key#### and "BootOrder" are the operating system's to write: the
// input is one variable value, stored as all four, and the whole enumeration runs over it
// on the host firmware (parse, copies, hot keys, canonical order). Nothing may be read
// outside the value and nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/options/hot_key_options.h"
#include "boot/options/load_options.h"
#include "platform/host/host_firmware.h"
#include "platform/host/unicode_collation.h"
#include "platform/lib/globals.h"

namespace {

struct World {
    host::HostFirmware firmware;
    host::HostUnicodeCollation collation;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    std::vector<uint8_t> value(data, data + size);
    for (const char16_t* name : {u"Boot0001", u"Driver0002", u"Key0003", u"BootOrder"})
        world->firmware.SeedVariable(name, kGlobalVariableGuid, 7, value);
    const size_t before = world->firmware.OutstandingAllocations();
    (void)EnumerateLoadOptions();
    volatile size_t sink = 0;
    for (UINTN i = 0; i < CountBootNowEntries() + 1u; i++) {
        const CHAR16* name = GetBootNowEntryName(i, 0, 0);
        sink = sink + (name ? name[0] : 0);
        sink = sink + (IsBootNowEntryDisabled(i, 0, 0, FALSE));
    }
    for (UINT64 i = 0; i < gBootOptionCount; i++)
        sink = sink + (GetBootOptionDisplayName(&gBootOptions[i])[0]);
    ResetLoadOptions();
    if (world->firmware.OutstandingAllocations() != before)
        abort();
    (void)sink;
    return 0;
}
