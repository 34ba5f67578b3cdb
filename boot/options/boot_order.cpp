#include "boot/options/boot_order.h"

#include "boot/options/boot_now_list.h"
#include "boot/options/legacy_groups.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/variables.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "system/setup_guids.h"

namespace {

UINTN SlotOf(const NUMBER_INDEX& table, UINT16 number) { return (UINT32(number) * 0x9E3779B1u >> 7) & table.Mask; }

}  // namespace

EFI_STATUS BuildNumberIndex(const BOOT_OPTION_ENTRY* options, UINTN count, NUMBER_INDEX* outTable) {
    UINTN capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    NUMBER_INDEX table = {static_cast<UINT32*>(AllocateZeroedBuffer(capacity * sizeof(UINT32))), capacity - 1};
    if (!table.Slots)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < count; i++) {
        UINTN slot = SlotOf(table, options[i].Number);
        while (table.Slots[slot] && options[table.Slots[slot] - 1].Number != options[i].Number)
            slot = (slot + 1) & table.Mask;
        // The first option of a number keeps the slot.
        if (!table.Slots[slot])
            table.Slots[slot] = UINT32(i + 1);
    }
    *outTable = table;
    return EFI_SUCCESS;
}

UINTN FindNumber(const NUMBER_INDEX& table, const BOOT_OPTION_ENTRY* options, UINTN count, UINT16 number) {
    for (UINTN slot = SlotOf(table, number); table.Slots[slot]; slot = (slot + 1) & table.Mask)
        if (options[table.Slots[slot] - 1].Number == number)
            return table.Slots[slot] - 1;
    return count;
}

namespace {

constexpr EFI_GUID kDriverManagerGuid = {0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};
constexpr UINT32 kOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kCountAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;

EFI_STATUS WriteCount(const CHAR16* name, const EFI_GUID* guid, UINT64 value) {
    UINT16 count = UINT16(value);
    return gRT->SetVariable(name, guid, kCountAttributes, sizeof(count), &count);
}

EFI_STATUS WriteOrder(const CHAR16* name, const UINT16* order, UINTN count) {
    EFI_STATUS status = SetVariableIfDifferent(name, &kGlobalVariableGuid, kOrderAttributes, count * 2, order);
    // An empty order deletes the variable; deleting an absent one is no failure.
    if (count == 0 && status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;
    return status;
}

// Steps 1-2 and the write, shared by the two orders.
EFI_STATUS RebuildOrder(const CHAR16* name, const BOOT_OPTION_ENTRY* options, UINT64 count) {
    UINT8* listed = nullptr;
    UINTN listedSize = 0;
    EFI_STATUS status = LoadNvramVariable(name, &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&listed), &listedSize);
    // An order that exists but cannot be read now is kept, not replaced by a guess.
    if (IsError(status) && status != EFI_NOT_FOUND)
        return status;
    UINT16* order = count ? static_cast<UINT16*>(AllocateZeroedBuffer(UINTN(count) * 2)) : nullptr;
    if (count && !order) {
        FreePoolAndClear(&listed);
        return EFI_OUT_OF_RESOURCES;
    }
    status = BuildCanonicalOrder(options, count, listed, listedSize / 2, order);
    FreePoolAndClear(&listed);
    if (!IsError(status))
        status = WriteOrder(name, order, UINTN(count));
    FreePoolAndClear(&order);
    return status;
}

}  // namespace

EFI_STATUS BuildCanonicalOrder(const BOOT_OPTION_ENTRY* options, UINT64 count, const UINT8* listed, UINTN listedCount,
                               UINT16* outOrder) {
    if (count == 0)
        return EFI_SUCCESS;
    const UINTN n = UINTN(count);
    NUMBER_INDEX table;
    RETURN_IF_ERROR(BuildNumberIndex(options, n, &table));
    // The placed and the hidden flags, one block.
    auto* placed = static_cast<UINT8*>(AllocateZeroedBuffer(2 * n));
    if (!placed) {
        FreeBuffer(table.Slots);
        return EFI_OUT_OF_RESOURCES;
    }
    UINT8* hidden = placed + n;

    UINTN at = 0;
    // A number listed twice is placed once: the order never holds more than `count` numbers.
    for (UINTN i = 0; listed && i < listedCount && at < n; i++) {
        const UINTN index = FindNumber(table, options, n, ReadLittleEndian16(listed + 2 * i));
        if (index < n && !placed[index] && (options[index].Attributes & LOAD_OPTION_ACTIVE)) {
            placed[index] = 1;
            hidden[at] = (options[index].Attributes & LOAD_OPTION_HIDDEN) != 0;
            outOrder[at++] = options[index].Number;
        }
    }
    UINTN activeCount = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (UINTN i = 0; i < n; i++) {
            const bool active = options[i].Attributes & LOAD_OPTION_ACTIVE;
            if (!placed[i] && active == (pass == 0)) {
                placed[i] = 1;
                hidden[at] = (options[i].Attributes & LOAD_OPTION_HIDDEN) != 0;
                outOrder[at++] = options[i].Number;
            }
        }
        if (pass == 0)
            activeCount = at;
    }
    // Hidden only keeps an option out of the menus: it goes last among the active options,
    // never behind an inactive one (the boot tries the leading active run).
    MoveHiddenOptionsLast(outOrder, hidden, activeCount);
    MoveHiddenOptionsLast(outOrder + activeCount, hidden + activeCount, n - activeCount);
    FreeBuffer(table.Slots);
    FreeBuffer(placed);
    return EFI_SUCCESS;
}

VOID MoveHiddenOptionsLast(UINT16* order, UINT8* hidden, UINTN count) {
    // The first later visible option never lies before the one found for the previous
    // place, so one forward cursor serves every search.
    UINTN search = 0;
    for (UINTN i = 0; i + 1 < count; i++) {
        if (!hidden[i])
            continue;
        if (search <= i)
            search = i + 1;
        while (search < count && hidden[search])
            search++;
        if (search == count)
            return;
        const UINT16 swap = order[i];
        order[i] = order[search];
        order[search] = swap;
        hidden[i] = 0;
        hidden[search] = 1;
    }
}

EFI_STATUS RebuildBootOrder() {
    EFI_STATUS status = RebuildOrder(u"BootOrder", gBootOptions, gBootOptionCount);
    if (!IsError(status)) {
        // The boot order stands without the legacy one, whose failure (an unsound stored
        // group leaves it as it was) is logged; a board without a legacy BIOS has none.
        const EFI_STATUS legacy = BuildLegacyDevOrder();
        if (IsError(legacy) && legacy != EFI_NOT_FOUND)
            (void)LogError(legacy, u"boot options: rebuilding \"LegacyDevOrder\"");
    }
    RefreshCachedVariable(kVariableIndexBootOrder);
    RefreshCachedVariable(kVariableIndexLegacyDevOrder);
    // Counts for other drivers; the orders are saved.
    (void)WriteCount(u"BootManager", &kBootManagerVariableGuid, gBootOptionCount);
    (void)WriteCount(u"BootNowCount", &kBootNowCountGuid, CountBootNowEntries());  // as above
    return status;
}

EFI_STATUS RebuildDriverOrder() {
    EFI_STATUS status = RebuildOrder(u"DriverOrder", gDriverOptions, gDriverOptionCount);
    // A count for other drivers; the order is saved.
    (void)WriteCount(u"DriverManager", &kDriverManagerGuid, gDriverOptionCount);
    RefreshCachedVariable(kVariableIndexDriverOrder);
    return status;
}
