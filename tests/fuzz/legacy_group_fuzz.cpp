// "LegacyDevOrder" is the operating system's to write: the input is the variable's cached
// copy. Every group the reader accepts is walked to its end, and the setup's slot edit runs
// on each slot of a legacy option pointed at each group.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/legacy_groups.h"
#include "core/core_helpers.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware();
    const size_t before = firmware->OutstandingAllocations();
    gVariableCache = AllocateCacheArray(kVariableIndexLegacyDevOrder + 1);
    gVariableCacheCount = kVariableIndexLegacyDevOrder + 1;
    VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    cached.Buffer = size ? static_cast<UINT8*>(AllocateCopyBuffer(size, data)) : nullptr;
    cached.Size = size;

    UINT8 bbsPath[] = {5, 1, 8, 0, 2, 0, 0, 0, 0x7F, 0xFF, 4, 0};
    BOOT_OPTION_ENTRY option = {};
    option.Attributes = LOAD_OPTION_ACTIVE;
    option.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bbsPath);
    option.Description = const_cast<CHAR16*>(u"legacy");
    gCurrentLegacyGroup = &option;
    volatile size_t sink = 0;
    size_t groups = 0;
    for (UINTN at = 0; groups < 4096; groups++) {
        LEGACY_GROUP_VIEW group;
        if (IsError(ReadLegacyGroupAt(cached.Buffer, size, at, &group)))
            break;
        for (UINTN e = 0; e < group.EntryCount; e++)
            sink = sink + (group.Entries[2 * e] + group.Entries[2 * e + 1]);
        option.GroupOffset = UINT16(group.Offset);
        option.DeviceCount = UINT16(group.EntryCount + (size & 1));  // sometimes more than the group holds
        sink = sink + (GetLegacyOptionName(&option) != nullptr);
        for (UINTN slot = 0; slot < group.EntryCount && slot < 8; slot++) {
            UINT32 offset = UINT32(group.Offset + kLegacyGroupHeaderSize + 2 * slot);
            const UINT16 values[] = {gSpareBootOptionNumber, UINT16(data[0]), UINT16(group.Entries[0])};
            for (UINT16 value : values) {
                UINT32 at32 = offset;
                UINTN outSize = 0;
                VOID* copy = nullptr;
                if (!IsError(SetBbsPriorityEntry(&value, &at32, &outSize, &copy)))
                    FreePoolAndClear(&copy);
                UINT16 adjacent = 0;
                (void)GetAdjacentBbsPriority(offset, value & 1, &adjacent);
            }
        }
        at = group.NextOffset;
    }
    gCurrentLegacyGroup = nullptr;
    ResetLegacyGroups();
    FreeCacheArray(&gVariableCache, kVariableIndexLegacyDevOrder + 1);
    gVariableCacheCount = 0;
    if (firmware->OutstandingAllocations() != before)
        abort();
    (void)sink;
    return 0;
}
