#include "core/variable_cache.h"

#include "core/upcalls.h"

#include "core/config_string.h"
#include "core/hooks.h"
#include "core/password_record_store.h"
#include "platform/lib/variables.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "system/post_status.h"
#include "uefi/protocol/hii_config_access.h"

CACHE_ARRAY gVariableCache;
CACHE_ARRAY gMfgDefaultsCache;
CACHE_ARRAY gStdDefaultsCache;
CACHE_ARRAY gNvramVariableCopy;
UINT8 gSetupValuesChanged = 0;
UINT8 gResetRequired = 0;

namespace {

constexpr UINT32 kAttributesDefault = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;


VOID SetEntry(VARIABLE_CACHE_ENTRY* entry, UINT8* buffer, UINTN size) {
    // Any entry may be the password record's: no copy goes back to the pool readable.
    if (entry->Buffer && entry->Buffer != buffer)
        ZeroBytes(entry->Buffer, UINTN(entry->Size));
    FreePoolAndClear(&entry->Buffer);
    entry->Buffer = buffer;
    entry->Size = size;
}

// The variable's whole name (the binder checked that its field holds a terminator).
const CHAR16* VariableName(const SETUP_VARIABLE* variable) { return GetVariableStoreName(variable); }

// Disabled places of a cached order become the spare number.
VOID MarkDisabledOptions(VARIABLE_CACHE_ENTRY* entry, BOOT_OPTION_ENTRY* (*find)(UINT16), UINT16 spare) {
    for (UINTN at = 0; entry->Buffer && at + 2 <= entry->Size; at += 2) {
        const BOOT_OPTION_ENTRY* option = find(ReadLittleEndian16(entry->Buffer + at));
        if (option && !(option->Attributes & LOAD_OPTION_ACTIVE) && !(option->Attributes & LOAD_OPTION_HIDDEN))
            WriteLittleEndian16(entry->Buffer + at, spare);
    }
}

// Groups {u32 device type, u16 length, u16 entries[length / 2 - 1]}; devices of 0x100 or
// more are disabled.
VOID MarkDisabledLegacyDevices(VARIABLE_CACHE_ENTRY* entry) {
    UINTN at = 0;
    while (entry->Buffer && at + 6 <= entry->Size) {
        const UINT16 length = ReadLittleEndian16(entry->Buffer + at + 4);
        if (length == 0 || length >= entry->Size)
            break;
        const UINTN end = at + 4 + length < entry->Size ? at + 4 + length : UINTN(entry->Size);
        for (UINTN device = at + 6; device + 2 <= end; device += 2)
            if (ReadLittleEndian16(entry->Buffer + device) >= 0x100)
                WriteLittleEndian16(entry->Buffer + device, gSpareBootOptionNumber);
        at += UINTN(length) + 4;
    }
}

// The order with one option number written at `offset`, by the rules of setup's order
// lists. A new buffer of (option count) x 2 bytes, or null.
UINT8* SetOrderEntry(UINTN index, UINTN offset, UINTN size, const VOID* data, UINTN* outSize) {
    const bool boot = index == kVariableIndexBootOrder;
    const UINT64 optionCount = boot ? gBootOptionCount : gDriverOptionCount;
    BOOT_OPTION_ENTRY* (*find)(UINT16) = boot ? FindBootOption : FindDriverOption;
    const UINT16 spare = boot ? gSpareBootOptionNumber : gSpareDriverOptionNumber;
    if (size != 2 || index >= gVariableCache.Count || optionCount == 0)
        return nullptr;
    const UINTN count = UINTN(optionCount);
    const UINTN place = offset / 2;
    if (place >= count)
        return nullptr;
    auto* order = static_cast<UINT16*>(AllocateZeroedBuffer(count * 2));
    if (!order)
        return nullptr;
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[index];
    MoveBytes(order, cached.Buffer, cached.Size < count * 2 ? UINTN(cached.Size) : count * 2);
    UINT16 value;
    MoveBytes(&value, data, 2);
    const UINT16 old = order[place];

    if (value == old) {
    } else if (value == spare) {
        // Disable: the entries after the place move forward up to the hidden tail, and the
        // spare number takes the place just before it.
        UINTN tail = count;
        while (tail > place + 1) {
            const BOOT_OPTION_ENTRY* option = find(order[tail - 1]);
            if (!option || !(option->Attributes & LOAD_OPTION_HIDDEN))
                break;
            tail--;
        }
        for (UINTN i = place; i + 1 < tail; i++)
            order[i] = order[i + 1];
        order[tail - 1] = spare;
    } else if (old == spare) {
        UINTN at = count;
        for (UINTN i = 0; i < count; i++)
            if (order[i] == value) {
                at = i;
                break;
            }
        if (at < count) {
            // Enable a listed option: it moves to just before the first spare after it.
            UINTN firstSpare = at + 1;
            while (firstSpare < count && order[firstSpare] != spare)
                firstSpare++;
            for (UINTN i = at; i + 1 < firstSpare; i++)
                order[i] = order[i + 1];
            order[firstSpare - 1] = value;
        } else {
            for (UINTN i = 0; i < count; i++)
                if (order[i] == spare) {
                    order[i] = value;
                    break;
                }
        }
    } else {
        // Swap with the first other place that held the new number.
        order[place] = value;
        for (UINTN i = 0; i < count; i++)
            if (i != place && order[i] == value) {
                order[i] = old;
                break;
            }
    }
    *outSize = count * 2;
    return reinterpret_cast<UINT8*>(order);
}

// The value as the cache keeps it: null with EFI_SUCCESS when no conversion applies, or
// when an order conversion failed (the raw bytes are stored then). A language index that
// names no language is refused: its raw bytes are no language code.
EFI_STATUS ConvertValueForCache(UINTN index, UINTN offset, UINTN size, const VOID* data, UINT8** outValue,
                                UINTN* outSize) {
    *outValue = nullptr;
    if (index == kVariableIndexLanguage) {
        UINT16 languageIndex = 0;
        MoveBytes(&languageIndex, data, size < 2 ? size : 2);
        if (!gLanguageTable || languageIndex >= gLanguageCount || !gLanguageTable[languageIndex].AsciiCode)
            return EFI_INVALID_PARAMETER;
        const CHAR8* code = gLanguageTable[languageIndex].AsciiCode;
        const UINTN codeSize = StringLength(code) + 1;
        *outValue = static_cast<UINT8*>(AllocateCopyBuffer(codeSize, code));
        if (!*outValue)
            return EFI_OUT_OF_RESOURCES;
        *outSize = codeSize;
        return EFI_SUCCESS;
    }
    if (index == kVariableIndexBootOrder || index == kVariableIndexDriverOrder)
        *outValue = SetOrderEntry(index, offset, size, data, outSize);
    // A BBS-priority slot: the boot manager's legacy groups move the device, so it is never
    // listed twice in its group. A failed move stores the raw bytes, as above.
    if (index == kVariableIndexLegacyDevOrder && size == sizeof(UINT16) && offset <= 0xFFFFFFFF &&
        gCoreUpcalls.SetBbsPriorityEntry) {
        UINT16 value = 0;
        MoveBytes(&value, data, sizeof(value));
        UINT32 at = UINT32(offset);
        VOID* whole = nullptr;
        UINTN wholeSize = 0;
        if (!IsError(gCoreUpcalls.SetBbsPriorityEntry(&value, &at, &wholeSize, &whole)) && whole) {
            *outValue = static_cast<UINT8*>(whole);
            *outSize = wholeSize;
        }
    }
    return EFI_SUCCESS;
}

// The indexes whose writes neither run HOOK_VALUE_CHANGED nor mark setup as changed: the
// image's bookkeeping variables (states, counters, layout orders), which no user edit
// changes. Inclusive ranges; stored by the image's build, so they never move.
struct IndexRange {
    UINTN First;
    UINTN Last;
};
constexpr IndexRange kIndexesWithoutChangeHook[] = {{4, 4}, {9, 15}, {17, 20}, {22, 22}, {24, 30}};

constexpr bool SkipsChangeHook(UINTN index) {
    for (const IndexRange& range : kIndexesWithoutChangeHook)
        if (index >= range.First && index <= range.Last)
            return true;
    return false;
}
// Every variable a user edits through a fixed role is watched; the intake's page counter is not.
static_assert(!SkipsChangeHook(kVariableIndexLanguage) && !SkipsChangeHook(kVariableIndexPostTimeout) &&
              !SkipsChangeHook(kVariableIndexUserDefaults) && !SkipsChangeHook(kVariableIndexPassword) &&
              !SkipsChangeHook(kVariableIndexHddSecurity) && !SkipsChangeHook(kVariableIndexBootOrder) &&
              !SkipsChangeHook(kVariableIndexLegacyDevOrder) && !SkipsChangeHook(kVariableIndexDriverOrder) &&
              SkipsChangeHook(kVariableIndexDynamicPageCount));

EFI_STATUS WriteCached(UINTN index, UINTN offset, UINTN size, const VOID* data, bool notify) {
    if (!data || size == 0)
        return EFI_INVALID_PARAMETER;
    // The fixed roles are the setup-data image's variables: a store or a question's value
    // that an intake added on one of those numbers takes its bytes as they are.
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    const bool fixedRole = !variable || !(variable->Flags & kVariableAddedByFormSet);
    UINTN convertedSize = 0;
    UINT8* converted = nullptr;
    if (fixedRole)
        RETURN_IF_ERROR(ConvertValueForCache(index, offset, size, data, &converted, &convertedSize));
    const bool writeThrough = notify && fixedRole && index == kVariableIndexLanguage;
    // The entry as it was, for a write-through that fails: the cache must not keep a value
    // that NVRAM refused.
    VARIABLE_CACHE_ENTRY saved = {};
    EFI_STATUS status = EFI_SUCCESS;
    if (writeThrough && index < gVariableCache.Count && gVariableCache[index].Buffer) {
        saved.Size = gVariableCache[index].Size;
        saved.Buffer = static_cast<UINT8*>(AllocateCopyBuffer(UINTN(saved.Size), gVariableCache[index].Buffer));
        if (!saved.Buffer)
            status = EFI_OUT_OF_RESOURCES;
    }
    if (!IsError(status)) {
        if (converted)
            status = CopyCacheEntryBytes(true, gVariableCache, index, 0, convertedSize, converted);
        else
            status = CopyCacheEntryBytes(true, gVariableCache, index, offset, size, const_cast<VOID*>(data));
    }
    if (writeThrough && !IsError(status)) {
        status = WriteVariableByIndex(index, converted, convertedSize);
        if (IsError(status)) {
            CacheTplGuard guard;
            if (index < gVariableCache.Count) {
                SetEntry(&gVariableCache[index], saved.Buffer, UINTN(saved.Size));
                saved.Buffer = nullptr;
            }
        }
    }
    FreePoolAndClear(&saved.Buffer);
    FreePoolAndClear(&converted);
    // A question without a store is no setup variable: nothing of it is saved.
    if (notify && !IsError(status) && !(fixedRole && SkipsChangeHook(index)) && !IsQuestionValueVariable(index)) {
        RunHook(HOOK_VALUE_CHANGED, EmptyHook);
        gSetupValuesChanged = 1;
    }
    return status;
}

}  // namespace

CacheTplGuard::CacheTplGuard() {
    // Raise to at least TPL_CALLBACK without ever lowering: a caller already at a higher
    // level (a notify function) keeps its level.
    mOldTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(mOldTpl > TPL_CALLBACK ? mOldTpl : TPL_CALLBACK);
}

CacheTplGuard::~CacheTplGuard() { gBS->RestoreTPL(mOldTpl); }

VOID FreeCacheEntries(CACHE_ARRAY* array) {
    array->FreeEach([](VARIABLE_CACHE_ENTRY& entry) {
        if (entry.Buffer)
            ZeroBytes(entry.Buffer, UINTN(entry.Size));
        FreePoolAndClear(&entry.Buffer);
    });
}

VOID InstallCacheArray(CACHE_ARRAY* slot, CACHE_ARRAY* array) {
    FreeCacheEntries(slot);
    *slot = *array;
    *array = {};
}

VOID FreeVariableCache() {
    CacheTplGuard guard;
    FreeCacheEntries(&gVariableCache);
}

VOID FreeNvramVariableCopy() {
    CacheTplGuard guard;
    FreeCacheEntries(&gNvramVariableCopy);
}

EFI_STATUS SetVariableOf(const SETUP_VARIABLE* variable, const CHAR16* name, UINT32 attributes, UINTN size,
                         const VOID* data) {
    // A store that already holds these bytes is not written again.
    return SetVariableIfDifferent(name, &variable->Guid, attributes, size, data);
}

EFI_STATUS LoadVariableByIndex(UINTN index, UINT8** outValue, UINTN* outSize) {
    if (!outValue || !outSize)
        return EFI_INVALID_PARAMETER;
    *outValue = nullptr;
    *outSize = 0;
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!variable)
        return EFI_INVALID_PARAMETER;
    if (variable->Flags & kVariableCacheOnly) {
        if (index >= gVariableCache.Count || !gVariableCache[index].Buffer || !gVariableCache[index].Size) {
            // A question without a store always has a value: zeroes until its driver or a
            // default gives one, so that it is read, shown and handed to its driver at once.
            if (!(variable->Flags & kVariableQuestionValue) || variable->Size == 0)
                return EFI_NOT_FOUND;
            *outValue = static_cast<UINT8*>(AllocateZeroedBuffer(variable->Size));
            if (!*outValue)
                return EFI_OUT_OF_RESOURCES;
            *outSize = variable->Size;
            return EFI_SUCCESS;
        }
        *outValue = static_cast<UINT8*>(AllocateCopyBuffer(gVariableCache[index].Size, gVariableCache[index].Buffer));
        if (!*outValue)
            return EFI_OUT_OF_RESOURCES;
        *outSize = gVariableCache[index].Size;
        return EFI_SUCCESS;
    }
    if (IsEfiVariableStore(index, variable)) {
        if (variable->Attributes == 0)
            variable->Attributes = index == kVariableIndexPassword ? kPasswordRecordAttributes : kAttributesDefault;
        VOID* value = nullptr;
        UINT32 attributes = 0;
        EFI_STATUS status = LoadNvramVariable(VariableName(variable), &variable->Guid, &attributes, &value, outSize);
        *outValue = static_cast<UINT8*>(value);
        if (status == EFI_NOT_FOUND && index == kVariableIndexPassword) {
            status = RecoverPasswordRecord(variable, outValue, outSize);
            attributes = kPasswordRecordAttributes;
            value = *outValue;
        }
        // A password record with runtime access (earlier firmware's, or an operating
        // system's) can be deleted or replaced from the operating system: its first read,
        // at start-up, migrates it to boot-service access, and it is taken only once that
        // worked. Unmigrated it reads as a record that cannot be read.
        if (!IsError(status) && index == kVariableIndexPassword && attributes != kPasswordRecordAttributes &&
            !MigratedPasswordRecord(variable, value, *outSize)) {
            ZeroBytes(value, *outSize);
            FreePoolAndClear(outValue);
            *outSize = 0;
            DebugPrint(DEBUG_ERROR, "setup: the password record could not be given boot-service access\n");
            return EFI_SECURITY_VIOLATION;
        }
        return status;
    }
    UINT8* value = nullptr;
    const EFI_STATUS status = ExtractVariableConfig(variable, &value, 0, variable->Size);
    if (IsError(status)) {
        FreePoolAndClear(&value);
        // A store its driver does not answer for reads as absent; only an exhausted pool is
        // a failure of ours.
        return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
    }
    if (!value)
        return EFI_NOT_FOUND;
    *outValue = value;
    *outSize = variable->Size;
    return EFI_SUCCESS;
}

BOOLEAN IsQuestionValueVariable(UINTN index) {
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    return variable && (variable->Flags & kVariableQuestionValue);
}

UINT8* ReadVariableByIndex(UINTN index, UINTN* outSize) {
    UINT8* value = nullptr;
    UINTN size = 0;
    (void)LoadVariableByIndex(index, &value, &size);  // any failure reads as null, size 0
    if (outSize)
        *outSize = size;
    return value;
}

EFI_STATUS WriteVariableToStore(UINTN index, const VOID* data, UINTN size) {
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!data || !variable)
        return EFI_INVALID_PARAMETER;
    if (variable->Flags & (kVariableCacheOnly | kVariableNeverWritten))
        return EFI_SUCCESS;
    if (IsEfiVariableStore(index, variable)) {
        UINT32 attributes = variable->Attributes ? variable->Attributes : kAttributesDefault;
        if (index == kVariableIndexPassword)
            attributes = variable->Attributes = kPasswordRecordAttributes;
        EFI_STATUS status = SetVariableOf(variable, VariableName(variable), attributes, size, data);
        if (status == EFI_INVALID_PARAMETER && index == kVariableIndexPassword)
            status = MigratePasswordRecord(variable, data, size);
        return status;
    }
    return RouteVariableConfig(variable, static_cast<const UINT8*>(data), size);
}

EFI_STATUS WriteVariableByIndex(UINTN index, const VOID* data, UINTN size) {
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!data || !variable)
        return EFI_INVALID_PARAMETER;
    if (variable->Flags & kVariableCacheOnly) {
        // No store behind it: the cache entry is the variable.
        CacheTplGuard guard;
        if (index >= gVariableCache.Count)
            return EFI_NOT_READY;
        UINT8* copy = nullptr;
        if (size) {
            copy = static_cast<UINT8*>(AllocateCopyBuffer(size, data));
            if (!copy)
                return EFI_OUT_OF_RESOURCES;
        }
        SetEntry(&gVariableCache[index], copy, size);
        return EFI_SUCCESS;
    }
    // The value the cache takes should NVRAM's copy not be readable back at once; made
    // first, so that an exhausted pool stops the write before anything is stored.
    UINT8* written = size ? static_cast<UINT8*>(AllocateCopyBuffer(size, data)) : nullptr;
    if (size && !written)
        return EFI_OUT_OF_RESOURCES;
    if (!(variable->Flags & kVariableNeverWritten)) {
        const EFI_STATUS status = WriteVariableToStore(index, data, size);
        if (IsError(status)) {
            if (written)
                ZeroBytes(written, size);
            FreePoolAndClear(&written);
            return status;
        }
    }
    {
        CacheTplGuard guard;
        // The store has the value; a cache that cannot be built only misses it until the next
        // build.
        if (gVariableCache.IsEmpty())
            (void)BuildVariableCache(&gVariableCache, nullptr);
        if (index < gVariableCache.Count) {
            UINT8* value = nullptr;
            UINTN valueSize = 0;
            if (!IsError(LoadVariableByIndex(index, &value, &valueSize)) && value)
                SetEntry(&gVariableCache[index], value, valueSize);
            else if (!(variable->Flags & kVariableNeverWritten)) {
                SetEntry(&gVariableCache[index], written, size);
                written = nullptr;
            }
        }
    }
    if (written)
        ZeroBytes(written, size);
    FreePoolAndClear(&written);
    return EFI_SUCCESS;
}

EFI_STATUS CopyVariablesFromNvram(CACHE_ARRAY* outArray) {
    if (!outArray)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    const UINT32 count = GetVariableCount();
    if (gNvramVariableCopy.IsEmpty() || gNvramVariableCopy.Count != count || gPostStatus <= kPostEnteringSetup) {
        FreeCacheEntries(&gNvramVariableCopy);
        CACHE_ARRAY copy;
        RETURN_IF_ERROR(copy.Resize(count));
        // Only an absent variable starts empty: any other failure fails the copy, so that an
        // unreadable or unallocated value is never taken for a missing one.
        for (UINT32 i = 0; i < count; i++) {
            UINT8* value = nullptr;
            UINTN size = 0;
            const EFI_STATUS status = LoadVariableByIndex(i, &value, &size);
            if (IsError(status) && status != EFI_NOT_FOUND) {
                FreeCacheEntries(&copy);
                return status;
            }
            copy[i] = {value, value ? size : 0};
        }
        InstallCacheArray(&gNvramVariableCopy, &copy);
    }

    // Filled in place: on a failure the caller frees what was made, by the array's count.
    FreeCacheEntries(outArray);
    RETURN_IF_ERROR(outArray->Resize(count));
    CACHE_ARRAY& array = *outArray;
    for (UINT32 i = 0; i < count; i++) {
        VARIABLE_CACHE_ENTRY& source = gNvramVariableCopy[i];
        if (!source.Size)
            continue;
        auto* buffer = static_cast<UINT8*>(AllocateZeroedBuffer(source.Size));
        if (!buffer)
            return EFI_OUT_OF_RESOURCES;
        if (source.Buffer) {
            if (i == kVariableIndexDynamicPageCount) {
                UINT8* current = nullptr;
                UINTN currentSize = 0;
                const EFI_STATUS status = LoadVariableByIndex(i, &current, &currentSize);
                if (IsError(status) && status != EFI_NOT_FOUND) {
                    FreeBuffer(buffer);
                    return status;
                }
                if (current && currentSize >= 2 && source.Size >= 2)
                    MoveBytes(source.Buffer, current, 2);
                FreePoolAndClear(&current);
            }
            MoveBytes(buffer, source.Buffer, source.Size);
        }
        array[i] = {buffer, source.Size};
    }
    return EFI_SUCCESS;
}

EFI_STATUS BuildVariableCache(CACHE_ARRAY* outArray, const CACHE_ARRAY* seed) {
    if (!outArray)
        return EFI_INVALID_PARAMETER;
    const UINT32 count = GetVariableCount();
    if (count == 0)
        return EFI_NOT_READY;
    CacheTplGuard guard;
    if (!gVariableCache.IsEmpty())
        FreeNvramVariableCopy();
    // The old array is kept aside until the new one is whole: a build that fails leaves the
    // cache as it was, so no stored value drops out of it.
    CACHE_ARRAY old = *outArray;
    *outArray = {};
    const EFI_STATUS copied = CopyVariablesFromNvram(outArray);
    if (IsError(copied)) {
        FreeCacheEntries(outArray);
        *outArray = old;
        return copied;
    }
    CACHE_ARRAY& array = *outArray;
    EFI_STATUS status = EFI_SUCCESS;
    // The values the setup keeps for questions without a store have no store to be read
    // again from: each keeps the value it had, else it starts at its default (the seed's).
    for (UINT32 i = 0; i < count; i++) {
        if (!IsQuestionValueVariable(i))
            continue;
        if (i < old.Count && old[i].Buffer && old[i].Size) {
            const VARIABLE_CACHE_ENTRY fresh = array[i];
            array[i] = old[i];
            old[i] = fresh;  // freed with the old array
        } else if (seed && i < seed->Count && (*seed)[i].Buffer && (*seed)[i].Size) {
            auto* copy = static_cast<UINT8*>(AllocateCopyBuffer((*seed)[i].Size, (*seed)[i].Buffer));
            if (copy)
                SetEntry(&array[i], copy, UINTN((*seed)[i].Size));
            else
                status = EFI_OUT_OF_RESOURCES;
        }
    }
    FreeCacheEntries(&old);

    for (UINT32 i = 0; seed && i < count && i < seed->Count; i++) {
        const VARIABLE_CACHE_ENTRY& seeded = (*seed)[i];
        if (array[i].Buffer || !seeded.Size || !seeded.Buffer || IsQuestionValueVariable(i))
            continue;
        auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(seeded.Size, seeded.Buffer));
        if (!copy) {
            status = EFI_OUT_OF_RESOURCES;
            continue;
        }
        array[i] = {copy, seeded.Size};
    }

    if (gBootOptions && kVariableIndexBootOrder < count)
        MarkDisabledOptions(&array[kVariableIndexBootOrder], FindBootOption, gSpareBootOptionNumber);
    if (gDriverOptions && kVariableIndexDriverOrder < count)
        MarkDisabledOptions(&array[kVariableIndexDriverOrder], FindDriverOption, gSpareDriverOptionNumber);
    if (kVariableIndexLegacyDevOrder < count)
        MarkDisabledLegacyDevices(&array[kVariableIndexLegacyDevOrder]);
    return status;
}

EFI_STATUS CopyCacheEntryBytes(BOOLEAN write, const CACHE_ARRAY& array, UINTN index, UINTN offset, UINTN size,
                               VOID* buffer) {
    if (!buffer || size == 0)
        return EFI_INVALID_PARAMETER;
    // A read that fails still hands back zeroes, never the caller's stale bytes.
    if (!write)
        ZeroBytes(buffer, size);
    if (index >= GetVariableCount() || index >= array.Count)
        return EFI_INVALID_PARAMETER;
    // Offsets come from IFR; their sum must not wrap.
    if (offset > ~UINTN(0) - size)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    VARIABLE_CACHE_ENTRY& entry = array[index];
    if (write && !entry.Buffer) {
        auto* created = static_cast<UINT8*>(AllocateZeroedBuffer(offset + size));
        if (!created)
            return EFI_OUT_OF_RESOURCES;
        entry = {created, offset + size};
    }
    if (entry.Size == 0) {
        UINT8* value = nullptr;
        UINTN readSize = 0;
        const EFI_STATUS status = LoadVariableByIndex(index, &value, &readSize);
        if (IsError(status) || !value || !readSize) {
            FreePoolAndClear(&value);
            return status == EFI_OUT_OF_RESOURCES ? status : EFI_INVALID_PARAMETER;
        }
        SetEntry(&entry, value, readSize);
    }
    if (write && entry.Size < offset + size) {
        auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(entry.Buffer, entry.Size, offset + size));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        entry = {grown, offset + size};
    }
    if (write) {
        MoveBytes(entry.Buffer + offset, buffer, size);
        return EFI_SUCCESS;
    }
    if (offset >= entry.Size)
        return EFI_SUCCESS;
    const UINTN available = UINTN(entry.Size) - offset;
    MoveBytes(buffer, entry.Buffer + offset, size < available ? size : available);
    return EFI_SUCCESS;
}

EFI_STATUS ReplaceCachedVariable(UINTN index, UINT8* buffer, UINTN size) {
    CacheTplGuard guard;
    if (index >= gVariableCache.Count || index >= GetVariableCount() || (size && !buffer)) {
        FreePoolAndClear(&buffer);
        return EFI_INVALID_PARAMETER;
    }
    // An empty value keeps a buffer: an entry without one reads as "not loaded", and the next
    // read would bring the stored bytes back.
    if (!buffer) {
        buffer = static_cast<UINT8*>(AllocateZeroedBuffer(2));
        if (!buffer)
            return EFI_OUT_OF_RESOURCES;
    }
    SetEntry(&gVariableCache[index], buffer, size);
    return EFI_SUCCESS;
}

INTN LanguageCodeToIndex() {
    if (kVariableIndexLanguage >= gVariableCache.Count || !gLanguageTable)
        return -1;
    const VARIABLE_CACHE_ENTRY& entry = gVariableCache[kVariableIndexLanguage];
    if (!entry.Buffer || !entry.Size)
        return -1;
    // The cached code's length, bounded by the entry.
    UINTN length = 0;
    while (length < entry.Size && entry.Buffer[length])
        length++;
    for (UINT64 i = 0; i < gLanguageCount; i++) {
        const CHAR8* code = gLanguageTable[i].AsciiCode;
        // Over the cached code's length: a short code ("en") names the first entry it begins.
        if (code && length && StringLengthBounded(code, length) == length && CompareBytes(code, entry.Buffer, length) == 0)
            return INTN(i);
    }
    return -1;
}

EFI_STATUS ReadCachedValue(UINTN index, UINTN offset, UINTN size, VOID* outBuffer, BOOLEAN fromDefaults) {
    CacheTplGuard guard;
    const CACHE_ARRAY& array = (fromDefaults || gVariableCache.IsEmpty()) ? gStdDefaultsCache : gVariableCache;
    const EFI_STATUS status = CopyCacheEntryBytes(false, array, index, offset, size, outBuffer);
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    const bool fixedRole = !variable || !(variable->Flags & kVariableAddedByFormSet);  // as in WriteCached
    if (index == kVariableIndexLanguage && fixedRole && outBuffer && size) {
        const INTN language = LanguageCodeToIndex();
        if (language >= 0) {
            ZeroBytes(outBuffer, size);
            const UINT16 value = UINT16(language);
            MoveBytes(outBuffer, &value, size < 2 ? size : 2);
        }
    }
    return status;
}

EFI_STATUS WriteCachedValue(UINTN index, UINTN offset, UINTN size, const VOID* data) {
    return WriteCached(index, offset, size, data, /*notify=*/true);
}

EFI_STATUS StoreCachedValue(UINTN index, UINTN offset, UINTN size, const VOID* data) {
    return WriteCached(index, offset, size, data, /*notify=*/false);
}

VOID ReloadCacheEntry(VARIABLE_CACHE_ENTRY* entry, UINTN index) {
    if (!entry)
        return;
    CacheTplGuard guard;
    UINTN size = 0;
    UINT8* value = ReadVariableByIndex(index, &size);
    if (value)
        SetEntry(entry, value, size);
}

VOID RefreshCachedVariable(UINTN index) {
    CacheTplGuard guard;
    if (gVariableCache.IsEmpty() && IsError(BuildVariableCache(&gVariableCache, nullptr)))
        return;
    if (index < gVariableCache.Count)
        ReloadCacheEntry(&gVariableCache[index], index);
}

UINT8* CopyCachedVariable(UINTN index, UINTN* inOutSize) {
    CacheTplGuard guard;
    if (!inOutSize || index >= gVariableCache.Count)
        return nullptr;
    const VARIABLE_CACHE_ENTRY& entry = gVariableCache[index];
    if (*inOutSize == 0 || *inOutSize > entry.Size)
        *inOutSize = entry.Size;
    if (*inOutSize == 0)
        return nullptr;
    if (!entry.Buffer) {
        auto* zeroed = static_cast<UINT8*>(AllocateZeroedBuffer(*inOutSize));
        *inOutSize = 0;
        return zeroed;
    }
    return static_cast<UINT8*>(AllocateCopyBuffer(*inOutSize, entry.Buffer));
}

PoolPtr<UINT8> GetVariableValue(UINTN index, UINTN* outSize) {
    if (!outSize)
        return PoolPtr<UINT8>();
    *outSize = 0;
    UINT8* value = CopyCachedVariable(index, outSize);
    if (value)
        return PoolPtr<UINT8>(value);
    return PoolPtr<UINT8>(ReadVariableByIndex(index, outSize));
}

SETUP_VARIABLE* FindReservedStoreVariable(UINTN* outIndex) {
    for (UINT32 i = 0; i < GetVariableCount(); i++) {
        SETUP_VARIABLE* variable = GetSetupVariable(i);
        if (UINT16(variable->VarStoreId) == kReservedVarStoreId) {
            if (outIndex)
                *outIndex = i;
            return variable;
        }
    }
    return nullptr;
}

namespace {
// The cache and both default arrays take the variables from `oldCount` to `count`, each
// default starting as the stored value. The values are read first, outside the guard:
// reading a form driver's store calls that driver, which must be free to wait for events.
// Only the arrays' mutation runs guarded. A failed read or allocation changes nothing.
EFI_STATUS GrowCacheArrays(UINTN oldCount, UINTN count) {
    const UINTN added = count - oldCount;
    CACHE_ARRAY fresh[3];
    EFI_STATUS status = EFI_SUCCESS;
    for (UINTN a = 0; a < 3 && !IsError(status); a++)
        status = fresh[a].Resize(added);
    for (UINTN i = 0; !IsError(status) && i < added; i++) {
        UINT8* value = nullptr;
        UINTN size = 0;
        status = LoadVariableByIndex(oldCount + i, &value, &size);
        if (status == EFI_NOT_FOUND) {
            status = EFI_SUCCESS;
            continue;
        }
        if (IsError(status))
            break;
        fresh[0][i] = {value, size};
        for (UINTN a = 1; a < 3; a++) {
            fresh[a][i] = {static_cast<UINT8*>(AllocateCopyBuffer(size, value)), size};
            if (!fresh[a][i].Buffer)
                status = EFI_OUT_OF_RESOURCES;
        }
    }
    if (!IsError(status)) {
        CacheTplGuard guard;
        CACHE_ARRAY* arrays[3] = {&gVariableCache, &gStdDefaultsCache, &gMfgDefaultsCache};
        // An empty cache may grow; so may one that the merge of the variable table already
        // gave its new, still empty entries.
        for (UINTN a = 0; a < 3 && !IsError(status); a++)
            if (arrays[a]->Count != oldCount && arrays[a]->Count != count)
                status = EFI_NOT_READY;
        // All three arrays are replaced together, or none is: each grown one holds the old
        // entries (moved, not copied) and then the new ones.
        CACHE_ARRAY grown[3];
        for (UINTN a = 0; a < 3 && !IsError(status); a++)
            status = grown[a].Resize(count);
        for (UINTN a = 0; a < 3 && !IsError(status); a++) {
            MoveBytes(grown[a].Items, arrays[a]->Items, oldCount * sizeof(VARIABLE_CACHE_ENTRY));
            for (UINTN i = 0; i < added; i++) {
                // A value the new entry was given since the merge stays; the read one goes.
                VARIABLE_CACHE_ENTRY* given = arrays[a]->Count == count ? &(*arrays[a])[oldCount + i] : nullptr;
                if (given && given->Buffer) {
                    FreePoolAndClear(&fresh[a][i].Buffer);
                    grown[a][oldCount + i] = *given;
                } else {
                    grown[a][oldCount + i] = fresh[a][i];
                }
                fresh[a][i] = {};
                if (given)
                    *given = {};
            }
            fresh[a].Free();
            arrays[a]->Free();  // its entries live on in the grown array
            *arrays[a] = grown[a];
            grown[a] = {};
        }
        for (CACHE_ARRAY& array : grown)
            array.Free();
    }
    for (CACHE_ARRAY& array : fresh)
        FreeCacheEntries(&array);
    return status;
}
}  // namespace

EFI_STATUS GrowVariableCache(UINTN oldCount) {
    const UINT32 count = GetVariableCount();
    if (count > oldCount)
        RETURN_IF_ERROR(GrowCacheArrays(oldCount, count));
    return EFI_SUCCESS;
}

VOID ResetVariableCache() {
    FreeCacheEntries(&gVariableCache);
    FreeCacheEntries(&gStdDefaultsCache);
    FreeCacheEntries(&gMfgDefaultsCache);
    FreeCacheEntries(&gNvramVariableCopy);
    gSetupValuesChanged = 0;
    gResetRequired = 0;
}

EFI_STATUS UpdateNvramSnapshot(UINTN index, UINTN offset, UINTN size, const VOID* bytes) {
    if (index >= gNvramVariableCopy.Count)
        return EFI_SUCCESS;
    return CopyCacheEntryBytes(true, gNvramVariableCopy, index, offset, size, const_cast<VOID*>(bytes));
}
