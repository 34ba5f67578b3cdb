// The cache over the values an operating system can write: "BootOrder", "DriverOrder",
// "LegacyDevOrder" and "PlatformLang" (runtime-accessible variables). Bytes 0-2 give the
// lengths of the first three values, byte 3 the options' attributes, bytes 4-7 an edit
// (place and option number); the rest is "PlatformLang". The demo board's setup data binds
// the variable table. The cache is built, read and edited through setup's order rules and
// the language conversion, then freed.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/core_reset.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "uefi/global_variable.h"

namespace {

const EFI_GUID kLegacyDevOrderGuid = {0xa56074db, 0x65fe, 0x45f7, {0xbd, 0x21, 0x2d, 0x2b, 0xdd, 0x8e, 0x96, 0x52}};
constexpr UINT32 kRuntime = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Built once and kept for the whole process, because the bound setup data and the language table
// outlive a single input. Each languages entry points into codes of the same object, so a World
// must not be copied or moved. A code fills its row exactly: five characters and the terminator.
struct World {
    host::HostFirmware firmware;
    std::vector<uint8_t> image;
    BOOT_OPTION_ENTRY options[4] = {};
    CHAR8 codes[3][6] = {"en-US", "fr-FR", "ja-JP"};
    LANGUAGE_ENTRY languages[3] = {};
    World() {
        std::ifstream in(SETUPDATA_IMAGE, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        if (IsError(UseSetupDataImage(image.data(), image.size())) || !BindSetupDataTables())
            std::abort();
        for (int i = 0; i < 3; i++)
            languages[i].AsciiCode = codes[i];
    }
};

// An empty piece stands for a variable that does not exist. SetVariable with size 0 deletes it, so
// a value left by the previous input does not leak into this one.
void Seed(host::HostFirmware& firmware, const CHAR16* name, const EFI_GUID& guid, const uint8_t* data, size_t size) {
    firmware.SeedVariable(name, guid, kRuntime, std::vector<uint8_t>(data, data + size));
    if (size == 0)
        (void)gRT->SetVariable(name, &guid, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 8)
        return 0;
    size_t at = 8;
    // Hands out the next piece, cut to what is left, so at never passes size and size - at cannot
    // wrap. With size 12 and wanted lengths 3 and 5, the first piece is bytes 8 to 10, the second
    // only byte 11, and later ones are empty.
    auto take = [&](size_t wanted) {
        const size_t n = wanted < size - at ? wanted : size - at;
        const uint8_t* start = data + at;
        at += n;
        return std::make_pair(start, n);
    };
    const auto boot = take(data[0]);
    const auto driver = take(data[1]);
    const auto legacy = take(data[2]);
    const auto language = take(size);
    Seed(world->firmware, u"BootOrder", kGlobalVariableGuid, boot.first, boot.second);
    Seed(world->firmware, u"DriverOrder", kGlobalVariableGuid, driver.first, driver.second);
    Seed(world->firmware, u"LegacyDevOrder", kLegacyDevOrderGuid, legacy.first, legacy.second);
    Seed(world->firmware, u"PlatformLang", kGlobalVariableGuid, language.first, language.second);

    // Two bits of byte 3 per option, active then hidden. 0x06 makes option 0 hidden but inactive
    // and option 1 active and visible.
    for (UINT16 i = 0; i < 4; i++) {
        world->options[i].Number = i;
        world->options[i].Attributes = (data[3] >> (2 * i)) & 1 ? LOAD_OPTION_ACTIVE : 0;
        if ((data[3] >> (2 * i + 1)) & 1)
            world->options[i].Attributes |= LOAD_OPTION_HIDDEN;
    }
    // Boot and driver options share one array of 1 to 4 entries, so the seeded orders can name
    // numbers that have no option.
    gBootOptions = gDriverOptions = world->options;
    gBootOptionCount = gDriverOptionCount = 1 + data[4] % 4;
    gSpareBootOptionNumber = gSpareDriverOptionNumber = 0xFFFF;
    gLanguageTable = world->languages;
    gLanguageCount = 3;

    // Counted after seeding, so only what the cache calls below leave allocated can make a
    // difference.
    const size_t before = world->firmware.OutstandingAllocations();
    if (!IsError(BuildVariableCache(&gVariableCache, nullptr))) {
        UINT16 value = 0;
        (void)ReadCachedValue(kVariableIndexLanguage, 0, 2, &value, FALSE);
        // Either 0xFFFF, which is also the spare number set above, or 0 to 4, where 4 never
        // matches an option.
        const UINT16 option = data[6] & 0x80 ? 0xFFFF : UINT16(data[6] % 5);
        (void)StoreCachedValue(kVariableIndexBootOrder, data[5] % 16, 2, &option);
        (void)StoreCachedValue(kVariableIndexDriverOrder, data[5] % 16, 2, &option);
        (void)StoreCachedValue(kVariableIndexLegacyDevOrder, data[5], 2, &option);
        // Indexes 3 and 4 lie past the three languages, so the conversion also meets an index
        // without an entry.
        const UINT16 languageIndex = data[7] % 5;
        (void)WriteCachedValue(kVariableIndexLanguage, 0, 2, &languageIndex);
        UINT8 bytes[8];
        (void)ReadCachedValue(kVariableIndexLegacyDevOrder, data[5], sizeof(bytes), bytes, FALSE);
    }
    // Runs even when the build failed, so that a partly built cache is gone before allocations are
    // compared.
    ResetVariableCache();
    gBootOptions = gDriverOptions = nullptr;
    gBootOptionCount = gDriverOptionCount = 0;
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    if (world->firmware.OutstandingAllocations() != before)
        std::abort();
    return 0;
}
