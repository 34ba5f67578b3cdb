#include "boot/options/option_order_save.h"

#include "boot/options/boot_order.h"
#include "core/save_changes.h"
#include "core/variable_cache.h"
#include "platform/lib/events.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/print.h"

namespace {

constexpr UINT32 kOptionAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Most load options fit; a longer one is read into a pool buffer of its size.
constexpr UINTN kInlineOptionSize = 512;

struct OPTION_LIST {
    BOOT_OPTION_ENTRY* Options;
    UINTN Count;
    const CHAR16* Prefix;  // "Boot" or "Driver"
    const CHAR16* OrderName;
    UINT16 Spare;
};

bool IsHidden(const BOOT_OPTION_ENTRY& option) { return (option.Attributes & LOAD_OPTION_HIDDEN) != 0; }
bool IsActive(const BOOT_OPTION_ENTRY& option) { return (option.Attributes & LOAD_OPTION_ACTIVE) != 0; }

// Rewrites the first 32 bits of the option's variable. The operating system may have
// written any bytes there: a value shorter than the attribute word is no load option and is
// not touched.
EFI_STATUS WriteOptionAttributes(const OPTION_LIST& list, const BOOT_OPTION_ENTRY& option) {
    CHAR16 name[16];
    FormatString(name, 16, u"%s%04X", list.Prefix, UINT32(option.Number));
    UINT8 inlineValue[kInlineOptionSize];
    PoolPtr<UINT8> pooled;
    UINT8* value = inlineValue;
    UINTN size = sizeof(inlineValue);
    EFI_STATUS status = gRT->GetVariable(name, &kGlobalVariableGuid, nullptr, &size, value);
    if (status == EFI_BUFFER_TOO_SMALL) {
        pooled.Reset(static_cast<UINT8*>(AllocateZeroedBuffer(size)));
        if (!pooled)
            return EFI_OUT_OF_RESOURCES;
        value = pooled.Get();
        status = gRT->GetVariable(name, &kGlobalVariableGuid, nullptr, &size, value);
    }
    if (IsError(status) || size < sizeof(UINT32))
        return EFI_SUCCESS;
    if (ReadLittleEndian32(value) == option.Attributes)
        return EFI_SUCCESS;  // the stored bytes are already what the write would store
    WriteLittleEndian32(value, option.Attributes);
    return gRT->SetVariable(name, &kGlobalVariableGuid, kOptionAttributes, size, value);
}

EFI_STATUS SaveOrder(const OPTION_LIST& list, const VARIABLE_CACHE_ENTRY& cached, bool announceChange) {
    const UINTN places = cached.Buffer ? UINTN(cached.Size) / 2 : 0;
    PoolPtr<UINT16> order(places ? static_cast<UINT16*>(AllocateCopyBuffer(places * 2, cached.Buffer)) : nullptr);
    if (places && !order)
        return EFI_OUT_OF_RESOURCES;
    NUMBER_INDEX index = {};
    if (list.Count)
        RETURN_IF_ERROR(BuildNumberIndex(list.Options, list.Count, &index));
    PoolPtr<UINT32> slots(index.Slots);
    PoolPtr<UINT8> stored;
    UINTN storedSize = 0;
    {
        UINT8* data = nullptr;
        const EFI_STATUS read = LoadNvramVariable(list.OrderName, &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&data), &storedSize);
        // A stored order that exists but cannot be read only costs the disabled options their
        // earlier relative order and the change notice; the save goes on.
        if (IsError(read))
            storedSize = 0;
        stored.Reset(data);
    }
    // The candidates for the spare places, built below; one flag per option marks those
    // already listed.
    PoolPtr<UINT32> fill(list.Count ? static_cast<UINT32*>(AllocateZeroedBuffer(list.Count * sizeof(UINT32))) : nullptr);
    PoolPtr<UINT8> taken(list.Count ? static_cast<UINT8*>(AllocateZeroedBuffer(list.Count)) : nullptr);
    if (list.Count && (!fill || !taken))
        return EFI_OUT_OF_RESOURCES;

    for (UINTN i = 0; i < list.Count; i++)
        if (!IsHidden(list.Options[i]))
            list.Options[i].Attributes &= ~LOAD_OPTION_ACTIVE;
    for (UINTN place = 0; place < places; place++) {
        const UINT16 number = ReadLittleEndian16(reinterpret_cast<UINT8*>(order.Get() + place));
        if (number == list.Spare)
            continue;
        const UINTN at = list.Count ? FindNumber(index, list.Options, list.Count, number) : 0;
        if (at < list.Count && !IsHidden(list.Options[at]))
            list.Options[at].Attributes |= LOAD_OPTION_ACTIVE;
    }

    EFI_STATUS result = EFI_SUCCESS;
    for (UINTN i = 0; i < list.Count; i++) {
        const EFI_STATUS status = WriteOptionAttributes(list, list.Options[i]);
        if (IsError(status) && !IsError(result))
            result = status;
    }

    UINTN fillCount = 0;
    auto offer = [&](UINTN at) {
        if (at < list.Count && !taken.Get()[at] && !IsActive(list.Options[at]) && !IsHidden(list.Options[at])) {
            taken.Get()[at] = 1;
            fill.Get()[fillCount++] = UINT32(at);
        }
    };
    for (UINTN i = 0; list.Count && i + 2 <= storedSize; i += 2)
        offer(FindNumber(index, list.Options, list.Count, ReadLittleEndian16(stored.Get() + i)));
    for (UINTN i = 0; i < list.Count; i++)
        offer(i);
    UINTN next = 0;
    for (UINTN place = 0; place < places && next < fillCount; place++) {
        auto* bytes = reinterpret_cast<UINT8*>(order.Get() + place);
        if (ReadLittleEndian16(bytes) == list.Spare)
            WriteLittleEndian16(bytes, list.Options[fill.Get()[next++]].Number);
    }

    const UINTN size = places * 2;
    if (announceChange && (storedSize != size || (size && CompareBytes(stored.Get(), order.Get(), size) != 0)))
        (void)NotifyProtocolListeners(&kBootOrderChangedGuid);
    EFI_STATUS status = gRT->SetVariable(list.OrderName, &kGlobalVariableGuid, kOptionAttributes, size, order.Get());
    // An empty order deletes the variable; deleting an absent one is no failure.
    if (size == 0 && status == EFI_NOT_FOUND)
        status = EFI_SUCCESS;
    return IsError(result) ? result : status;
}

}  // namespace

EFI_STATUS SaveLoadOptionOrder(UINTN variableIndex) {
    if (variableIndex != kVariableIndexBootOrder && variableIndex != kVariableIndexDriverOrder)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    if (variableIndex >= gVariableCache.Count)
        return EFI_NOT_READY;
    const bool boot = variableIndex == kVariableIndexBootOrder;
    const OPTION_LIST list = boot ? OPTION_LIST{gBootOptions, UINTN(gBootOptionCount), u"Boot", u"BootOrder",
                                                gSpareBootOptionNumber}
                                  : OPTION_LIST{gDriverOptions, UINTN(gDriverOptionCount), u"Driver", u"DriverOrder",
                                                gSpareDriverOptionNumber};
    return SaveOrder(list, gVariableCache[variableIndex], /*announceChange=*/boot);
}
