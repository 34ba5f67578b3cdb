// "BiosEventLog" and "MyFav" are the operating system's to write: the input is a variable's
// value. The log goes through the splitter directly and through the reader from the store;
// the same bytes as "MyFav" (with the attributes the first byte picks) through the
// favourites' loader. Nothing may be read outside the value and nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gsetup/change_log/change_log.h"
#include "gsetup/favourites/favourites_store.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

struct World {
    host::HostFirmware firmware;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    // The value as it arrives: a copy of exactly its size, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    UINTN count = 0;
    CHAR16** texts = SplitChangeLog(bytes.data(), bytes.size(), &count);
    if ((texts == nullptr) != (count == 0))
        abort();
    FreeTextArray(texts, count);

    if (size != 0) {
        world->firmware.SeedVariable(u"BiosEventLog", kGuiSetupVariableGuid, 7, bytes);
        texts = ReadChangeLog(&count);
        FreeTextArray(texts, count);
        world->firmware.SeedVariable(u"MyFav", kGuiSetupVariableGuid, data[0] & 1 ? 7 : 3, bytes);
        if (LoadFavourites() != EFI_SUCCESS || gFavouriteCount > kMostStoredFavourites ||
            gFavouriteCapacity != gFavouriteCount + kFavouriteRoom)
            abort();
        FreeFavourites();
    }
    return 0;
}
