// BBS boot priorities before a legacy boot, and the setup's edits of one group.
#include "boot/options/boot_order.h"
#include "boot/options/legacy_groups.h"
#include "core/variable_cache.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

// SetBbsPriorityEntry takes the cached order as loaded only when it is longer than this; 8 bytes
// or fewer give EFI_NOT_FOUND.
constexpr UINTN kMinimumCachedOrderSize = 8;

// The priority is the first 16-bit field of a BBS entry, so the entry's own address serves for
// reading and writing it.
UINT16 Priority(const UINT8* entry) { return ReadLittleEndian16(entry); }
VOID SetPriority(UINT8* entry, UINT16 priority) { WriteLittleEndian16(entry, priority); }

// Every entry that is not excluded from booting becomes unprioritised.
VOID ClearPriorities(const BBS_INFO& info) {
    // Numbers left by an earlier run must go before new ones are given, or two devices could share
    // a priority. The three special values stay, so a device marked as not to be booted keeps its
    // mark.
    for (UINTN i = 0; i < info.BbsCount; i++) {
        UINT8* entry = BbsEntry(info, i);
        const UINT16 priority = Priority(entry);
        if (priority != kBbsDoNotBoot && priority != kBbsLowestPriority && priority != kBbsIgnore)
            SetPriority(entry, kBbsUnprioritized);
    }
}

// Gives the enabled entries of the option's group the next priorities; `onlyUnprioritised`
// numbers just the entries still at 0xFFFE. False when the group is unsound.
bool AssignGroup(const BBS_INFO& info, const UINT8* order, UINTN orderSize, UINT16* next,
                 const BOOT_OPTION_ENTRY* option, bool onlyUnprioritised) {
    LEGACY_GROUP_VIEW group;
    if (IsError(ReadLegacyGroupAt(order, orderSize, option->GroupOffset, &group)))
        return false;
    // The smaller count bounds the reads below: they stay inside the group and ignore places
    // beyond the number of the option's devices.
    const UINTN listed = option->DeviceCount < group.EntryCount ? option->DeviceCount : group.EntryCount;
    // Devices missing from the listed places are switched off before numbers are handed out. The
    // full 16-bit value is compared, so device 3 stored as 0xFF03, the disabled form
    // SaveLegacyDevOrder writes, does not match and gets kBbsDoNotBoot.
    for (UINTN d = 0; option->Devices && d < option->DeviceCount; d++) {
        bool found = false;
        for (UINTN e = 0; e < listed && !found; e++)
            found = ReadLittleEndian16(group.Entries + 2 * e) == option->Devices[d].BbsIndex;
        UINT8* entry = BbsEntry(info, option->Devices[d].BbsIndex);
        if (!found && entry)
            SetPriority(entry, kBbsDoNotBoot);
    }
    // Values from 0x100 up name no table entry and use up no number. With *next at 0 and both
    // devices unprioritised, the places 2, 0xFF03, 5 give device 2 priority 0 and device 5
    // priority 1, and leave *next at 2.
    for (UINTN e = 0; e < listed; e++) {
        const UINT16 value = ReadLittleEndian16(group.Entries + 2 * e);
        UINT8* entry = value < 0x100 ? BbsEntry(info, value) : nullptr;
        if (!entry)
            continue;
        const UINT16 priority = Priority(entry);
        const bool takes = onlyUnprioritised ? priority == kBbsUnprioritized : priority != 0 && priority != kBbsDoNotBoot;
        if (takes)
            SetPriority(entry, (*next)++);
    }
    return true;
}

// Reads the stored variable, not the setup's cache, so unsaved edits on the pages do not count.
// The caller frees the buffer; null means there is no order to number from.
UINT8* ReadStoredOrder(UINTN* outSize) {
    UINT8* order = nullptr;
    // An order that cannot be read numbers nothing: the legacy BIOS keeps its own priorities.
    (void)LoadNvramVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, nullptr, reinterpret_cast<VOID**>(&order), outSize);
    return order;
}

UINT16 ReadEntry(const UINT8* entries, UINTN i) { return ReadLittleEndian16(entries + 2 * i); }
VOID WriteEntry(UINT8* entries, UINTN i, UINT16 value) { WriteLittleEndian16(entries + 2 * i, value); }

}  // namespace

VOID AssignGroupBbsPriorities(const BBS_INFO& info, UINT16* next, const BOOT_OPTION_ENTRY* option) {
    UINTN size = 0;
    UINT8* order = ReadStoredOrder(&size);
    if (order)
        (void)AssignGroup(info, order, size, next, option, /*onlyUnprioritised=*/false);  // an unsound group numbers nothing
    FreePoolAndClear(&order);
}

// With a `tail`, only the options it lists are numbered and `option` is not looked at; without
// one, `option` alone is. An option that is not a legacy one still leaves the old numbers cleared.
EFI_STATUS PrepareBbsPriorities(const BOOT_OPTION_ENTRY* option, const UINT16* tail, UINTN count) {
    BBS_INFO info;
    RETURN_IF_ERROR(GetBbsInfo(&info));
    ClearPriorities(info);
    UINT16 next = 0;
    if (!tail) {
        if (IsLegacyOption(option))
            AssignGroupBbsPriorities(info, &next, option);
        return EFI_SUCCESS;
    }
    // `next` runs on from group to group, so the list order ranks the groups: if the first takes 0
    // and 1, the second starts at 2. An unsound group is passed over and the following ones are
    // still numbered.
    for (UINTN i = 0; i < count; i++) {
        const BOOT_OPTION_ENTRY* listed = FindBootOption(ReadLittleEndian16(&tail[i]));
        if (IsLegacyOption(listed))
            AssignGroupBbsPriorities(info, &next, listed);
    }
    return EFI_SUCCESS;
}

// Works from the stored boot order and fills in only entries still unprioritised, so numbers given
// earlier are not handed out again as long as `start` lies above them.
VOID RenumberBbsPriorities(UINT16 start) {
    BBS_INFO info;
    if (IsError(GetBbsInfo(&info)))
        return;
    UINTN orderSize = 0, bootSize = 0;
    UINT8* order = ReadStoredOrder(&orderSize);
    UINT8* boot = nullptr;
    // As for the legacy order: an unreadable boot order numbers nothing.
    (void)LoadNvramVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&boot), &bootSize);
    UINT16 next = start;
    // Without both variables the loop does not run, and an odd last byte of the boot order is
    // ignored. Unlike PrepareBbsPriorities, the first unsound group ends the numbering.
    for (UINTN i = 0; order && boot && i + 2 <= bootSize; i += 2) {
        const BOOT_OPTION_ENTRY* option = FindBootOption(ReadLittleEndian16(boot + i));
        if (IsLegacyOption(option) && !AssignGroup(info, order, orderSize, &next, option, /*onlyUnprioritised=*/true))
            break;
    }
    FreePoolAndClear(&order);
    FreePoolAndClear(&boot);
}

EFI_STATUS PrioritiseBootNowDevice(const BOOT_OPTION_ENTRY* option, UINTN position) {
    BBS_INFO info;
    RETURN_IF_ERROR(GetBbsInfo(&info));
    if (!option || !option->Devices || position >= option->DeviceCount)
        return EFI_INVALID_PARAMETER;
    UINT8* entry = BbsEntry(info, option->Devices[position].BbsIndex);
    if (!entry)
        return EFI_INVALID_PARAMETER;
    // The arguments are checked before this point, so a bad position leaves the table untouched.
    // Clearing must come before the 0 is set, since it would wipe it; the others then count from
    // 1.
    ClearPriorities(info);
    SetPriority(entry, 0);
    RenumberBbsPriorities(1);
    return EFI_SUCCESS;
}

// `n` counts only visible legacy options, from 0. If there are fewer, the current group stays as
// it was.
VOID SelectLegacyBootGroup(UINTN n) {
    for (UINT64 i = 0; gBootOptions && i < gBootOptionCount; i++) {
        BOOT_OPTION_ENTRY* option = &gBootOptions[i];
        if (!IsLegacyOption(option) || (option->Attributes & LOAD_OPTION_HIDDEN))
            continue;
        if (n-- == 0) {
            gCurrentLegacyGroup = option;
            return;
        }
    }
}

// Works on a pool copy that passes to the caller; the cache itself is not changed. `offset` comes
// in as the byte position of one place and goes out as 0, because the whole order is returned.
EFI_STATUS SetBbsPriorityEntry(const UINT16* value, UINT32* offset, UINTN* outSize, VOID** outBuffer) {
    if (!value || !offset || !outSize || !outBuffer || !gCurrentLegacyGroup)
        return EFI_INVALID_PARAMETER;
    if (kVariableIndexLegacyDevOrder >= gVariableCache.Count)
        return EFI_NOT_FOUND;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    if (!cached.Buffer || cached.Size <= kMinimumCachedOrderSize)
        return EFI_NOT_FOUND;
    const UINTN size = UINTN(cached.Size);
    LEGACY_GROUP_VIEW group;
    RETURN_IF_ERROR(ReadLegacyGroupAt(cached.Buffer, size, gCurrentLegacyGroup->GroupOffset, &group));
    const UINTN first = group.Offset + kLegacyGroupHeaderSize;
    const UINTN count = gCurrentLegacyGroup->DeviceCount < group.EntryCount ? gCurrentLegacyGroup->DeviceCount : group.EntryCount;
    // Accepts only the start of a 2-byte place within the group. It also proves that count is at
    // least 1, which `count - 1` below relies on.
    if (*offset < first || (*offset - first) % 2 || (*offset - first) / 2 >= count)
        return EFI_INVALID_PARAMETER;
    const UINTN slot = (*offset - first) / 2;
    auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(size, cached.Buffer));
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    UINT8* entries = copy + first;
    const UINT16 spare = gSpareBootOptionNumber;
    const UINT16 chosen = *value;
    const UINT16 old = ReadEntry(entries, slot);
    // Choosing the value already there changes nothing, yet the copy is still returned.
    if (chosen == old) {
    } else if (chosen == spare) {
        // Disabled: the later entries move forward and the spare takes the last place.
        for (UINTN i = slot; i + 1 < count; i++)
            WriteEntry(entries, i, ReadEntry(entries, i + 1));
        // With S as the spare, disabling the first place of 1, 2, 3, S gives 2, 3, S, S.
        WriteEntry(entries, count - 1, spare);
    } else if (old == spare) {
        UINTN at = count;
        for (UINTN i = 0; i < count && at == count; i++)
            if (ReadEntry(entries, i) == chosen)
                at = i;
        if (at < count) {
            // A listed device moves to just before the first spare after it (the group's
            // end when there is none): the entries between move one place forward.
            UINTN firstSpare = at + 1;
            // Choosing 1 at the first spare of 1, 2, 3, S, S stops at index 3 and gives 2, 3, 1,
            // S, S: the device becomes the last enabled one.
            while (firstSpare < count && ReadEntry(entries, firstSpare) != spare)
                firstSpare++;
            for (UINTN i = at; i + 1 < firstSpare; i++)
                WriteEntry(entries, i, ReadEntry(entries, i + 1));
            WriteEntry(entries, firstSpare - 1, chosen);
        } else {
            // A device not yet listed takes the group's first spare, which may lie before the
            // place edited, so no gap opens between the enabled devices.
            for (UINTN i = 0; i < count; i++)
                if (ReadEntry(entries, i) == spare) {
                    WriteEntry(entries, i, chosen);
                    break;
                }
        }
    } else {
        // Two devices trade places, so none is listed twice: choosing 3 in the first place of 1,
        // 2, 3 gives 3, 2, 1.
        WriteEntry(entries, slot, chosen);
        for (UINTN i = 0; i < count; i++)
            if (i != slot && ReadEntry(entries, i) == chosen) {
                WriteEntry(entries, i, old);
                break;
            }
    }
    *outBuffer = copy;
    *outSize = size;
    *offset = 0;
    return EFI_SUCCESS;
}

// Gives the neighbour's value, or the place's own when there is nothing to move past: at either
// end, before a spare, or on a spare. In 4, 7, S the next of 4 is 7 and the next of 7 is 7 itself.
EFI_STATUS GetAdjacentBbsPriority(UINT32 storageOffset, BOOLEAN previous, UINT16* outValue) {
    if (!outValue || !gCurrentLegacyGroup || kVariableIndexLegacyDevOrder >= gVariableCache.Count)
        return EFI_NOT_FOUND;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexLegacyDevOrder];
    LEGACY_GROUP_VIEW group;
    RETURN_IF_ERROR(ReadLegacyGroupAt(cached.Buffer, UINTN(cached.Size), gCurrentLegacyGroup->GroupOffset, &group));
    const UINTN first = group.Offset + kLegacyGroupHeaderSize;
    if (storageOffset < first || (storageOffset - first) / 2 >= group.EntryCount)
        return EFI_INVALID_PARAMETER;
    const UINTN slot = (storageOffset - first) / 2;
    const UINT16 own = ReadEntry(group.Entries, slot);
    if (own == gSpareBootOptionNumber)
        *outValue = own;
    else if (previous)
        *outValue = slot == 0 ? own : ReadEntry(group.Entries, slot - 1);
    else if (slot + 1 >= group.EntryCount || ReadEntry(group.Entries, slot + 1) == gSpareBootOptionNumber)
        *outValue = own;
    else
        *outValue = ReadEntry(group.Entries, slot + 1);
    return EFI_SUCCESS;
}
