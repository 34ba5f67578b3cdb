// The update index parser over any text: it reads only within the length, counts at most
// 20 groups, gives every entry strings of its own (freeing all of them is no double free)
// and leaves no pool behind.
#include <cstdlib>
#include <vector>

#include "netupdate/update_index.h"
#include "platform/host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    const size_t before = firmware->OutstandingAllocations();
    std::vector<char> text(data, data + size);
    HTTP_SESSION session{};
    UPDATE_INDEX_ENTRY* entries = nullptr;
    if (AnalyzeIdx(&session, text.data(), text.size(), &entries) != EFI_SUCCESS)
        std::abort();
    if (session.IndexEntryCount > kIndexEntryCount)
        std::abort();
    for (UINTN i = 1; i < kIndexEntryCount; i++)
        if (entries[i].Name && (entries[i].Name == entries[0].Name || entries[i].ROMPath == entries[0].ROMPath))
            std::abort();
    FreeIndexEntries(&entries);
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
