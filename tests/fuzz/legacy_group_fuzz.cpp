// "LegacyDevOrder" is the operating system's to write: the input is the variable's value.
// The whole rebuild runs over it against the board's stand-in legacy BIOS (groups matched
// to the legacy options, entries enabled or kept disabled, devices named, BBS indexes out
// of the table), then the priorities of a legacy launch; then the same bytes as the cached
// copy go through the group reader, the option names and the setup's slot edit. Nothing
// may be read outside the value and nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "core/variable_cache.h"
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/host/host_firmware.h"
#include "platform/host/unicode_collation.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

struct World {
    host::HostFirmware firmware;
    host::HostUnicodeCollation collation;
    World() {
        (void)InstallLegacyBiosStandIn();
        (void)WriteLegacyBootOptions(0x0100);
    }
};

// The reader, names and slot edits over the bytes as the cache holds them.
size_t WalkCachedCopy(const uint8_t* data, size_t size) {
    if (IsError(gVariableCache.Resize(kVariableIndexLegacyDevOrder + 1)))
        return 0;
    VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    cached.Buffer = size ? static_cast<UINT8*>(AllocateCopyBuffer(size, data)) : nullptr;
    cached.Size = size;

    UINT8 bbsPath[] = {5, 1, 8, 0, 2, 0, 0, 0, 0x7F, 0xFF, 4, 0};
    BOOT_OPTION_ENTRY option = {};
    option.Attributes = LOAD_OPTION_ACTIVE;
    option.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bbsPath);
    option.Description = const_cast<CHAR16*>(u"legacy");
    gCurrentLegacyGroup = &option;
    size_t sink = 0;
    size_t groups = 0;
    for (UINTN at = 0; groups < 4096; groups++) {
        LEGACY_GROUP_VIEW group;
        if (IsError(ReadLegacyGroupAt(cached.Buffer, size, at, &group)))
            break;
        for (UINTN e = 0; e < group.EntryCount; e++)
            sink += group.Entries[2 * e] + group.Entries[2 * e + 1];
        option.GroupOffset = UINT16(group.Offset);
        option.DeviceCount = UINT16(group.EntryCount + (size & 1));  // sometimes more than the group holds
        sink += GetLegacyOptionName(&option) != nullptr;
        for (UINTN slot = 0; slot < group.EntryCount && slot < 8; slot++) {
            UINT32 offset = UINT32(group.Offset + kLegacyGroupHeaderSize + 2 * slot);
            const UINT16 values[] = {gSpareBootOptionNumber, UINT16(data[0]), UINT16(group.Entries[0])};
            for (UINT16 value : values) {
                UINT32 slotOffset = offset;
                UINTN outSize = 0;
                VOID* copy = nullptr;
                if (!IsError(SetBbsPriorityEntry(&value, &slotOffset, &outSize, &copy)))
                    FreePoolAndClear(&copy);
                UINT16 adjacent = 0;
                (void)GetAdjacentBbsPriority(offset, value & 1, &adjacent);
            }
        }
        at = group.NextOffset;
    }
    gCurrentLegacyGroup = nullptr;
    FreeCacheEntries(&gVariableCache);
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    const EFI_GUID legacyOrderGuid = kLegacyDevOrderVariableGuid;
    const UINT16 order[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105};
    world->firmware.SeedVariable(u"LegacyDevOrder", legacyOrderGuid, 7, std::vector<uint8_t>(data, data + size));
    world->firmware.SeedVariable(u"BootOrder", EFI_GUID(EFI_GLOBAL_VARIABLE_GUID), 7,
                                 std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(order),
                                                      reinterpret_cast<const uint8_t*>(order) + sizeof(order)));
    const size_t before = world->firmware.OutstandingAllocations();
    (void)EnumerateLoadOptions();
    for (UINT64 i = 0; i < gBootOptionCount; i++)
        if (IsLegacyOption(&gBootOptions[i]))
            (void)PrepareBbsPriorities(&gBootOptions[i], order, 6);
    volatile size_t sink = WalkCachedCopy(data, size);
    ResetLoadOptions();
    ResetLegacyGroups();
    if (world->firmware.OutstandingAllocations() != before)
        abort();
    (void)sink;
    return 0;
}
