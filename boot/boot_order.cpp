/*
 * Rebuilds the boot and driver order variables from the option lists in memory. RebuildOrder reads
 * the stored order, BuildCanonicalOrder merges it with the options, and the result is written
 * back. Numbers already listed keep their sequence if their options are active, then come the
 * other active options, then the inactive ones, and finally hidden options are swapped behind
 * visible ones. The option globals must be loaded first, because an empty list deletes the stored
 * order. Cached copies are refreshed after the writes.
 */
#include "boot/boot_order.h"

#include "boot/legacy_groups.h"
#include "core/core_helpers.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

constexpr EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;
constexpr EFI_GUID kBootManagerGuid = {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
constexpr EFI_GUID kDriverManagerGuid = {0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};
constexpr EFI_GUID kBootNowCountGuid = {0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};
constexpr UINT32 kOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Without the non-volatile flag the counts last until the next reset.
constexpr UINT32 kCountAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Heap sort of (number << 32 | index) keys: no recursion, no extra memory.
VOID SortKeys(UINT64* keys, UINTN count) {
    // Restores the heap below `root`, within the first `end` keys, by swapping with the larger
    // child until neither child is larger.
    auto siftDown = [keys](UINTN root, UINTN end) {
        for (;;) {
            UINTN child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && keys[child + 1] > keys[child])
                child++;
            if (keys[root] >= keys[child])
                return;
            const UINT64 swap = keys[root];
            keys[root] = keys[child];
            keys[child] = swap;
            root = child;
        }
    };
    // Nodes from count / 2 on have no children, so the heap is built from the last parent back to
    // the root. Counts 0 and 1 skip both loops.
    for (UINTN start = count / 2; start-- > 0;)
        siftDown(start, count);
    // The largest remaining key moves to the end, which leaves the keys ascending.
    for (UINTN end = count; end > 1; end--) {
        const UINT64 swap = keys[0];
        keys[0] = keys[end - 1];
        keys[end - 1] = swap;
        siftDown(0, end - 1);
    }
}

// The index of the first option with `number`, or `count` when none has it.
UINTN FindSorted(const UINT64* keys, UINTN count, UINT16 number) {
    // Finds the leftmost match: for numbers 1, 3, 3 a search for 3 ends at place 1. Equal numbers
    // are sorted by index, so that is the option that comes first in the list.
    UINTN low = 0, high = count;
    while (low < high) {
        const UINTN middle = low + (high - low) / 2;
        if ((keys[middle] >> 32) < number)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && (keys[low] >> 32) == number ? UINTN(keys[low] & 0xFFFFFFFF) : count;
}

EFI_STATUS WriteCount(const CHAR16* name, const EFI_GUID* guid, UINT64 value) {
    UINT16 count = UINT16(value);
    return gRT->SetVariable(name, guid, kCountAttributes, sizeof(count), &count);
}

EFI_STATUS WriteOrder(const CHAR16* name, const UINT16* order, UINTN count) {
    EFI_STATUS status = gRT->SetVariable(name, &kGlobalVariableGuid, kOrderAttributes, count * 2,
                                         const_cast<UINT16*>(order));
    // An empty order deletes the variable; deleting an absent one is no failure.
    if (count == 0 && status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;
    return status;
}

// Steps 1-2 and the write, shared by the two orders.
EFI_STATUS RebuildOrder(const CHAR16* name, const BOOT_OPTION_ENTRY* options, UINT64 count) {
    UINT8* listed = nullptr;
    UINTN listedSize = 0;
    EFI_STATUS status = ReadVariableChecked(name, &kGlobalVariableGuid, nullptr, &listed, &listedSize);
    // An order that exists but cannot be read now is kept, not replaced by a guess.
    if (IsError(status) && status != EFI_NOT_FOUND)
        return status;
    // With no options the order stays null and WriteOrder passes size 0.
    UINT16* order = count ? static_cast<UINT16*>(AllocateZeroedBuffer(UINTN(count) * 2)) : nullptr;
    if (count && !order) {
        FreePoolAndClear(&listed);
        return EFI_OUT_OF_RESOURCES;
    }
    // The division drops an odd last byte. An absent variable arrives as null with 0 numbers, so
    // the options alone make the order.
    status = BuildCanonicalOrder(options, count, listed, listedSize / 2, order);
    FreePoolAndClear(&listed);
    if (!IsError(status))
        status = WriteOrder(name, order, UINTN(count));
    FreePoolAndClear(&order);
    return status;
}

}  // namespace

EFI_STATUS ReadVariableChecked(const CHAR16* name, const EFI_GUID* guid, UINT32* outAttributes, UINT8** outData,
                               UINTN* outSize) {
    *outData = nullptr;
    *outSize = 0;
    UINTN size = 0;
    UINT32 attributes = 0;
    // A read with size 0 asks for the size. EFI_BUFFER_TOO_SMALL is the answer that shows there is
    // data; a success here means an empty variable and is reported as not found.
    EFI_STATUS status = gRT->GetVariable(name, guid, &attributes, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL)
        return IsError(status) ? status : EFI_NOT_FOUND;
    // Keeps size + 3 from wrapping round to a tiny allocation.
    if (size > ~UINTN(0) - 3)
        return EFI_OUT_OF_RESOURCES;
    // Three zero bytes follow the data, so even UTF-16 text of 5 bytes ends in a full zero
    // character at bytes 6 and 7. The reported size leaves them out.
    auto* data = static_cast<UINT8*>(AllocateZeroedBuffer(size + 3));
    if (!data)
        return EFI_OUT_OF_RESOURCES;
    status = gRT->GetVariable(name, guid, &attributes, &size, data);
    if (IsError(status)) {
        // RebuildOrder takes EFI_NOT_FOUND as leave to build a new order, so a change between the
        // reads must return another error.
        FreeBuffer(data);
        // Changed between the two reads: not "absent".
        return status == EFI_NOT_FOUND || status == EFI_BUFFER_TOO_SMALL ? EFI_DEVICE_ERROR : status;
    }
    if (outAttributes)
        *outAttributes = attributes;
    *outData = data;
    *outSize = size;
    return EFI_SUCCESS;
}

// `outOrder` needs room for `count` numbers. For active options 0 and 2, inactive 1 and the list
// 2, 7, the unknown 7 is dropped and the result is 2, 0, 1.
EFI_STATUS BuildCanonicalOrder(const BOOT_OPTION_ENTRY* options, UINT64 count, const UINT8* listed, UINTN listedCount,
                               UINT16* outOrder) {
    if (count == 0)
        return EFI_SUCCESS;
    const UINTN n = UINTN(count);
    auto* keys = static_cast<UINT64*>(AllocateBuffer(n * sizeof(UINT64)));
    auto* placed = static_cast<UINT8*>(AllocateZeroedBuffer(n));
    auto* hidden = static_cast<UINT8*>(AllocateZeroedBuffer(n));
    if (!keys || !placed || !hidden) {
        FreePoolAndClear(&keys);
        FreePoolAndClear(&placed);
        FreePoolAndClear(&hidden);
        return EFI_OUT_OF_RESOURCES;
    }
    // Number 3 at index 1 becomes 0x0000000300000001, so sorting by key still leads back to the
    // option.
    for (UINTN i = 0; i < n; i++)
        keys[i] = UINT64(options[i].Number) << 32 | i;
    SortKeys(keys, n);

    UINTN at = 0;
    // A number listed twice is placed once: the order never holds more than `count` numbers.
    for (UINTN i = 0; listed && i < listedCount && at < n; i++) {
        const UINTN index = FindSorted(keys, n, ReadLittleEndian16(listed + 2 * i));
        // A listed but inactive option is passed over here and placed by the second pass below.
        if (index < n && !placed[index] && (options[index].Attributes & LOAD_OPTION_ACTIVE)) {
            placed[index] = 1;
            // `hidden` is indexed by place in the order, while `placed` is indexed by option.
            hidden[at] = (options[index].Attributes & LOAD_OPTION_HIDDEN) != 0;
            outOrder[at++] = options[index].Number;
        }
    }
    for (int pass = 0; pass < 2; pass++)
        for (UINTN i = 0; i < n; i++) {
            const bool active = options[i].Attributes & LOAD_OPTION_ACTIVE;
            // Pass 0 takes the active options left over, pass 1 the inactive ones. Each option is
            // placed once, so all `n` places are filled.
            if (!placed[i] && active == (pass == 0)) {
                placed[i] = 1;
                hidden[at] = (options[i].Attributes & LOAD_OPTION_HIDDEN) != 0;
                outOrder[at++] = options[i].Number;
            }
        }
    MoveHiddenOptionsLast(outOrder, hidden, n);
    FreeBuffer(keys);
    FreeBuffer(placed);
    FreeBuffer(hidden);
    return EFI_SUCCESS;
}

// Swaps each hidden entry with the next visible one, so visible entries keep their sequence but
// hidden ones may not: hidden 1 and 2 before visible 3 become 3, 2, 1. `hidden` is changed along
// with the order.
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
        // No visible entry is left further on, so the rest is already in place.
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
    // The legacy order is rebuilt after this succeeds. The cache refreshes and counts run either
    // way, and the returned status is that of BootOrder alone.
    EFI_STATUS status = RebuildOrder(u"BootOrder", gBootOptions, gBootOptionCount);
    if (!IsError(status))
        (void)BuildLegacyDevOrder();
    RefreshCachedVariable(kVariableIndexBootOrder);
    RefreshCachedVariable(kVariableIndexLegacyDevOrder);
    (void)WriteCount(u"BootManager", &kBootManagerGuid, gBootOptionCount);
    (void)WriteCount(u"BootNowCount", &kBootNowCountGuid, CountBootNowEntries());
    return status;
}

EFI_STATUS RebuildDriverOrder() {
    EFI_STATUS status = RebuildOrder(u"DriverOrder", gDriverOptions, gDriverOptionCount);
    (void)WriteCount(u"DriverManager", &kDriverManagerGuid, gDriverOptionCount);
    // Refreshed even after a failed rebuild; the caller still gets the status of the order.
    RefreshCachedVariable(kVariableIndexDriverOrder);
    return status;
}
