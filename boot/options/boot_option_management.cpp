/*
 * Deletes boot and driver options from the setup's lists, and saves the legacy device order. Both
 * deletes share one routine that works on an option array, its cached order and its cached count,
 * and keeps the three in step. The save walks the stored boot order and rebuilds the legacy groups
 * in that sequence, in two versions: one with disabled devices marked for the stored variable, one
 * without marks for the cache. Group offsets held by the options refer to the cached layout, so
 * they change together with it.
 */
#include "boot/options/boot_option_management.h"

#include "boot/options/boot_order.h"
#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "core/save_changes.h"
#include "platform/lib/device_path.h"
#include "platform/lib/events.h"
#include "platform/lib/variables.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "system/post_manager_protocol.h"
#include "system/setup_guids.h"

namespace {

constexpr UINT32 kDefaultOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kDisabledDevsAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Set over the low byte that holds the device's BBS index: device 3 is stored as 0xFF03.
constexpr UINT16 kDisabledDeviceMark = 0xFF00;

// The cached option-count variables of setup's pages.
constexpr UINTN kVariableIndexBootOptionCount = 11;
constexpr UINTN kVariableIndexBootNowCount = 12;
constexpr UINTN kVariableIndexDriverOptionCount = 22;

// What differs between the two deletes. Options and Count point at the globals themselves, because
// DeleteOption replaces the array.
struct OPTION_LIST {
    BOOT_OPTION_ENTRY** Options;
    UINT64* Count;
    UINTN OrderIndex;
    UINTN CountIndex;
    const CHAR16* Message;
};

// The list counts are 64-bit but the cached variables hold 16, so only the low 16 bits are
// written.
EFI_STATUS WriteCachedCount(UINTN index, UINT64 value) {
    const UINT16 count = UINT16(value);
    return WriteCachedValue(index, 0, sizeof(count), &count);
}

EFI_STATUS DeleteOption(const OPTION_LIST& list, UINT16 number) {
    POST_MANAGER_PROTOCOL* postManager = nullptr;
    // Needed only for the message at the end, but located first so that its absence stops the
    // delete before anything changes.
    RETURN_IF_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr,
                                        reinterpret_cast<VOID**>(&postManager)));
    BOOT_OPTION_ENTRY* const old = *list.Options;
    const UINTN count = UINTN(*list.Count);
    BOOT_OPTION_ENTRY* victim = FindLoadOption(old, count, number);
    if (!victim)
        return EFI_NOT_FOUND;
    if (IsLegacyOption(victim))
        return EFI_UNSUPPORTED;
    if (list.OrderIndex >= gVariableCache.Count || GetVariableCount() <= list.OrderIndex ||
        !gVariableCache[list.OrderIndex].Buffer)
        return EFI_NOT_READY;
    const UINTN victimIndex = UINTN(victim - old);

    // Everything that can fail is made before the lists change.
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[list.OrderIndex];
    const UINTN places = UINTN(cached.Size) / 2;
    // Deleting the only option allocates nothing: the list then becomes a null array with count 0.
    PoolPtr<BOOT_OPTION_ENTRY> options =
        count > 1 ? PoolPtr<BOOT_OPTION_ENTRY>::AllocateZeroed(count - 1) : PoolPtr<BOOT_OPTION_ENTRY>();
    PoolPtr<UINT16> order = places ? PoolPtr<UINT16>::AllocateZeroed(places) : PoolPtr<UINT16>();
    PoolPtr<UINT8> hidden = places ? PoolPtr<UINT8>::AllocateZeroed(places) : PoolPtr<UINT8>();
    if ((count > 1 && !options) || (places && (!order || !hidden)))
        return EFI_OUT_OF_RESOURCES;
    UINTN kept = 0;
    // At most count - 1 numbers are kept, one for each option that remains; with 3 options the
    // loop stops after 2. A listed number without an option is kept too and treated as visible.
    for (UINTN place = 0; place < places && kept + 1 < count; place++) {
        const UINT16 listed = ReadLittleEndian16(cached.Buffer + 2 * place);
        if (listed == number)
            continue;
        const BOOT_OPTION_ENTRY* option = FindLoadOption(old, count, listed);
        order.Get()[kept] = listed;
        hidden.Get()[kept] = option && (option->Attributes & LOAD_OPTION_HIDDEN) ? 1 : 0;
        kept++;
    }
    MoveHiddenOptionsLast(order.Get(), hidden.Get(), kept);
    // Must come before the array is swapped: a failure here returns with the option list still
    // whole. The buffer is released to the cache, and `cached` must not be used for the old order
    // after this.
    RETURN_IF_ERROR(ReplaceCachedVariable(list.OrderIndex, reinterpret_cast<UINT8*>(order.Release()), kept * 2));

    // The records are copied as they are, so whatever they point to now belongs to the new array.
    // That is why only the victim's contents are freed below, and the old array as a bare block.
    for (UINTN i = 0, to = 0; i < count; i++)
        if (i != victimIndex)
            options.Get()[to++] = old[i];
    // The page of the legacy group points into the array: it follows the entry it named.
    if (list.Options == &gBootOptions && gCurrentLegacyGroup >= old && gCurrentLegacyGroup < old + count) {
        const UINTN at = UINTN(gCurrentLegacyGroup - old);
        // Entries behind the victim move down one: with the victim at 2, a group at 4 is found at
        // 3.
        gCurrentLegacyGroup = at == victimIndex ? nullptr : options.Get() + (at > victimIndex ? at - 1 : at);
    }
    FreeOptionEntry(&old[victimIndex]);
    *list.Options = options.Release();
    *list.Count = count - 1;
    FreeBuffer(old);

    // The option is already gone here, so an error means only that a count was not updated, and
    // the success message is skipped.
    EFI_STATUS status = WriteCachedCount(list.CountIndex, *list.Count);
    // Counted afresh, because a legacy option has one boot-now entry per device and the number
    // cannot be taken from the option count.
    if (!IsError(status) && list.Options == &gBootOptions)
        status = WriteCachedCount(kVariableIndexBootNowCount, CountBootNowEntries());
    if (IsError(status))
        return status;
    UINT8 button = 0;
    (void)postManager->MessageBox(const_cast<CHAR16*>(u"SUCCESS"), const_cast<CHAR16*>(list.Message), 1, &button);
    return EFI_SUCCESS;
}

// Another driver's path: measured only within a sane bound, else left out.
constexpr UINTN kMaxDisabledDevicePathSize = 1024;
// Returns 0 for a missing, unmeasurable or overlong path, which the caller takes as nothing to
// store.
UINTN DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = 0;
    return path && !IsError(MeasureDevicePathWithin(path, kMaxDisabledDevicePathSize, &size)) ? size : 0;
}

}  // namespace

EFI_STATUS DeleteBootOption(UINT16 number) {
    return DeleteOption({&gBootOptions, &gBootOptionCount, kVariableIndexBootOrder, kVariableIndexBootOptionCount,
                         u"Boot Option Deleted Successfully"},
                        number);
}

EFI_STATUS DeleteDriverOption(UINT16 number) {
    if (gDriverOptionCount == 0)
        return EFI_NOT_FOUND;
    return DeleteOption({&gDriverOptions, &gDriverOptionCount, kVariableIndexDriverOrder,
                         kVariableIndexDriverOptionCount, u"Driver Deleted Successfully"},
                        number);
}

EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY* entry) {
    if (!entry)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    if (!entry->Buffer || entry->Size == 0)
        return EFI_SUCCESS;
    PoolPtr<UINT8> bootOrder;
    UINTN bootOrderSize = 0;
    {
        UINT8* data = nullptr;
        const EFI_STATUS status = LoadNvramVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&data), &bootOrderSize);
        bootOrder.Reset(data);
        // With no boot order there is no sequence to follow: the save succeeds and leaves the
        // cache and the stored variables alone. The buffer already has its owner, so each return
        // frees it.
        if (status == EFI_NOT_FOUND || (!IsError(status) && bootOrderSize < 2))
            return EFI_SUCCESS;
        RETURN_IF_ERROR(status);
    }
    const UINTN cacheSize = UINTN(entry->Size);
    // `written` receives the disabled marks and goes to the variable; `copy` keeps the groups as
    // the pages show them and becomes the cache buffer.
    PoolPtr<UINT8> written(static_cast<UINT8*>(AllocateZeroedBuffer(cacheSize)));
    PoolPtr<UINT8> copy(static_cast<UINT8*>(AllocateZeroedBuffer(cacheSize)));
    PoolPtr<UINT8> copied = gBootOptionCount ? PoolPtr<UINT8>::AllocateZeroed(UINTN(gBootOptionCount)) : PoolPtr<UINT8>();
    if (!written || !copy || (gBootOptionCount && !copied))
        return EFI_OUT_OF_RESOURCES;
    BBS_INFO info = {};
    // Without the BBS table devices are still marked as disabled, but no paths can be collected
    // for them.
    const bool haveBbs = !IsError(GetBbsInfo(&info));
    UINT8* disabled = nullptr;  // "DisabledDevs", grown per device
    UINTN disabledSize = 0;
    // Holds the first error while the work goes on, so that a failed path or write does not keep
    // the other variable from being written.
    EFI_STATUS result = EFI_SUCCESS;

    UINTN used = 0;
    for (UINTN i = 0; i + 2 <= bootOrderSize; i += 2) {
        BOOT_OPTION_ENTRY* option = FindBootOption(ReadLittleEndian16(bootOrder.Get() + i));
        if (!option)
            break;
        if (!IsLegacyOption(option))
            continue;
        // A number listed twice names the same group: it is copied once.
        const UINTN optionIndex = UINTN(option - gBootOptions);
        // The check also matters because GroupOffset is changed after the first copy: a second
        // visit would apply the new offset to the old layout.
        if (copied.Get()[optionIndex])
            continue;
        LEGACY_GROUP_VIEW group;
        if (IsError(ReadLegacyGroupAt(entry->Buffer, cacheSize, option->GroupOffset, &group)))
            break;
        const UINTN groupSize = group.NextOffset - group.Offset;
        // `used` does not exceed cacheSize, so the subtraction cannot wrap, and a group that
        // passes fits both buffers.
        if (groupSize > cacheSize - used)
            break;
        copied.Get()[optionIndex] = 1;
        MoveBytes(written.Get() + used, entry->Buffer + group.Offset, groupSize);
        MoveBytes(copy.Get() + used, entry->Buffer + group.Offset, groupSize);
        UINT8* entries = written.Get() + used + kLegacyGroupHeaderSize;
        for (UINTN d = 0; option->Devices && d < option->DeviceCount; d++) {
            const UINT16 device = option->Devices[d].BbsIndex;
            bool listed = false;
            // Only the low bytes are compared, so a place already holding 0xFF03 counts as listing
            // device 3 and it is not added again.
            for (UINTN e = 0; e < group.EntryCount && !listed; e++)
                listed = (ReadLittleEndian16(entries + 2 * e) & 0xFF) == (device & 0xFF);
            if (listed)
                continue;
            UINTN spare = group.EntryCount;
            for (UINTN e = 0; e < group.EntryCount && spare == group.EntryCount; e++)
                if (ReadLittleEndian16(entries + 2 * e) == gSpareBootOptionNumber)
                    spare = e;
            // A group without a free place cannot record the device, and its path is left out as
            // well.
            if (spare == group.EntryCount)
                continue;
            // For devices 1 and 3 and a group of 1, S, S, with S the spare, this writes 1, 0xFF03,
            // S; `copy` keeps 1, S, S.
            WriteLittleEndian16(entries + 2 * spare, UINT16((device & 0xFF) | kDisabledDeviceMark));
            const UINT8* bbs = haveBbs ? BbsEntry(info, device & 0xFF) : nullptr;
            EFI_DEVICE_PATH_PROTOCOL* path = bbs ? GetHandleDevicePath(BbsEntryHandle(bbs)) : nullptr;
            const UINTN pathSize = DevicePathBytes(path);
            if (pathSize) {
                // Paths are appended back to back. If growing fails, the block gathered so far
                // stays in use and is still written at the end.
                auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(disabled, disabledSize, disabledSize + pathSize));
                if (grown) {
                    MoveBytes(grown + disabledSize, path, pathSize);
                    disabled = grown;
                    disabledSize += pathSize;
                } else if (!IsError(result)) {
                    result = EFI_OUT_OF_RESOURCES;
                }
            }
        }
        // The offset is the group's place in the new layout: the first group gets 0, and the next
        // one the size of the first. It matches the cache only once the buffer is swapped below.
        option->GroupOffset = UINT16(used);
        used += groupSize;
    }

    UINT32 attributes = kDefaultOrderAttributes;
    UINTN storedSize = 0;
    const PoolPtr<UINT8> storedOwner = ReadNvramVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, &attributes, &storedSize);
    UINT8* stored = storedOwner.Get();
    // An existing variable keeps its own attributes; the defaults serve only when there is none to
    // read.
    if (!stored)
        attributes = kDefaultOrderAttributes;
    // The sizes are compared first, so the byte comparison runs only when both hold `used` bytes.
    // A first save, with nothing stored, notifies nobody.
    if (stored && (storedSize != used || CompareBytes(stored, written.Get(), used) != 0))
        (void)NotifyProtocolListeners(&kBootOrderChangedGuid);
    // The cache takes the groups as the pages show them, without the disabled marks.
    entry->Size = used;
    // The swap does not wait for the writes below, because the options' offsets already describe
    // the new layout.
    FreePoolAndClear(&entry->Buffer);
    entry->Buffer = copy.Release();

    EFI_STATUS status = gRT->SetVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, attributes, used, written.Get());
    if (used == 0 && status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;
    if (IsError(status) && !IsError(result))
        result = status;
    // With no disabled device the size is 0, which deletes the variable so that paths from an
    // earlier save do not linger; that it was absent already is no failure.
    status = gRT->SetVariable(u"DisabledDevs", &kBootManagerVariableGuid, kDisabledDevsAttributes, disabledSize, disabled);
    if (disabledSize == 0 && status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;
    FreePoolAndClear(&disabled);
    if (IsError(status) && !IsError(result))
        result = status;
    return result;
}
