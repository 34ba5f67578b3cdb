#include "core/variable_cache.h"

#include "core/config_string.h"
#include "core/core_helpers.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/upcalls.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "system/post_status.h"
#include "system/setup_page_parent.h"
#include "uefi/protocol/hii_config_access.h"

VARIABLE_CACHE_ENTRY* gVariableCache = nullptr;
VARIABLE_CACHE_ENTRY* gMfgDefaultsCache = nullptr;
VARIABLE_CACHE_ENTRY* gStdDefaultsCache = nullptr;
VARIABLE_CACHE_ENTRY* gNvramVariableCopy = nullptr;
UINT64 gNvramVariableCount = 0;
UINT8 gSetupValuesChanged = 0;
UINT8 gResetRequired = 0;
UINT64 gVariableCacheCount = 0;
UINT64 gStdDefaultsCacheCount = 0;
UINT64 gMfgDefaultsCacheCount = 0;
BOOLEAN gPendingPageSwitch = false;
UINT64 gPendingPageSwitchHandle = 0;
UINT16 gPendingPageSwitchFormId = 0;

namespace {

constexpr UINT32 kAttributesDefault = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The password record stays out of the operating system's reach: it can neither read nor
// delete it (a deleted record reads as a first boot, which drops the setup password).
constexpr UINT32 kPasswordAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The entries each known array was allocated with; other arrays are taken to have one per
// variable.
UINT64 ArrayCount(const VARIABLE_CACHE_ENTRY* array) {
    if (!array)
        return 0;
    if (array == gVariableCache)
        return gVariableCacheCount;
    if (array == gStdDefaultsCache)
        return gStdDefaultsCacheCount;
    if (array == gMfgDefaultsCache)
        return gMfgDefaultsCacheCount;
    if (array == gNvramVariableCopy)
        return gNvramVariableCount;
    return GetVariableCount();
}

VOID SetArrayCount(VARIABLE_CACHE_ENTRY** slot, UINT64 count) {
    if (slot == &gVariableCache)
        gVariableCacheCount = count;
    else if (slot == &gStdDefaultsCache)
        gStdDefaultsCacheCount = count;
    else if (slot == &gMfgDefaultsCache)
        gMfgDefaultsCacheCount = count;
}

VOID SetEntry(VARIABLE_CACHE_ENTRY* entry, UINT8* buffer, UINTN size) {
    FreePoolAndClear(&entry->Buffer);
    entry->Buffer = buffer;
    entry->Size = size;
}

// The variable's name with a terminator inside its field (the binder checked it).
const CHAR16* VariableName(const SETUP_VARIABLE* variable) { return variable->Name; }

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
    if (size != 2 || !gVariableCache || index >= gVariableCacheCount || optionCount == 0)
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

// The value as the cache keeps it; null when no conversion applies or it failed.
UINT8* ConvertValueForCache(UINTN index, UINTN offset, UINTN size, const VOID* data, UINTN* outSize) {
    if (index == kVariableIndexLanguage) {
        UINT16 languageIndex = 0;
        MoveBytes(&languageIndex, data, size < 2 ? size : 2);
        if (!gLanguageTable || languageIndex >= gLanguageCount || !gLanguageTable[languageIndex].AsciiCode)
            return nullptr;
        const CHAR8* code = gLanguageTable[languageIndex].AsciiCode;
        const UINTN codeSize = StringLength(code) + 1;
        auto* value = static_cast<UINT8*>(AllocateCopyBuffer(codeSize, code));
        if (value)
            *outSize = codeSize;
        return value;
    }
    if (index == kVariableIndexBootOrder || index == kVariableIndexDriverOrder)
        return SetOrderEntry(index, offset, size, data, outSize);
    // FIXME: "LegacyDevOrder" priorities are set by the legacy-group code, which is not here
    // yet; until then the raw bytes are stored.
    return nullptr;
}

bool SkipsChangeHook(UINTN index) {
    return index == 4 || (index >= 9 && index <= 15) || (index >= 17 && index <= 20) || index == 22 ||
           (index >= 24 && index <= 30);
}

EFI_STATUS WriteCached(UINTN index, UINTN offset, UINTN size, const VOID* data, bool notify) {
    UINTN convertedSize = 0;
    UINT8* converted = ConvertValueForCache(index, offset, size, data, &convertedSize);
    EFI_STATUS status;
    if (converted)
        status = CopyCacheEntryBytes(true, gVariableCache, index, 0, convertedSize, converted);
    else
        status = CopyCacheEntryBytes(true, gVariableCache, index, offset, size, const_cast<VOID*>(data));
    if (notify && index == kVariableIndexLanguage && !IsError(status))
        status = converted ? WriteVariableByIndex(index, converted, convertedSize) : WriteVariableByIndex(index, data, size);
    FreePoolAndClear(&converted);
    if (notify && !SkipsChangeHook(index)) {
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

VARIABLE_CACHE_ENTRY* AllocateCacheArray(UINTN count) {
    return static_cast<VARIABLE_CACHE_ENTRY*>(AllocateZeroedBuffer((count ? count : 1) * sizeof(VARIABLE_CACHE_ENTRY)));
}

VOID FreeCacheArray(VARIABLE_CACHE_ENTRY** array, UINTN count) {
    if (!array || !*array)
        return;
    for (UINTN i = 0; i < count; i++)
        FreePoolAndClear(&(*array)[i].Buffer);
    FreePoolAndClear(array);
    SetArrayCount(array, 0);
}

VOID FreeVariableCache() {
    CacheTplGuard guard;
    FreeCacheArray(&gVariableCache, gVariableCacheCount);
}

VOID FreeNvramVariableCopy() {
    CacheTplGuard guard;
    FreeCacheArray(&gNvramVariableCopy, gNvramVariableCount);
    gNvramVariableCount = 0;
}

UINT8* ReadVariableByIndex(UINTN index, UINTN* outSize) {
    *outSize = 0;
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!variable)
        return nullptr;
    if (variable->Flags & kVariableCacheOnly) {
        if (!gVariableCache || index >= gVariableCacheCount || !gVariableCache[index].Buffer || !gVariableCache[index].Size)
            return nullptr;
        auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(gVariableCache[index].Size, gVariableCache[index].Buffer));
        if (copy)
            *outSize = gVariableCache[index].Size;
        return copy;
    }
    if (IsEfiVariableStore(index, variable)) {
        if (variable->Attributes == 0)
            variable->Attributes = index == kVariableIndexPassword ? kPasswordAttributes : kAttributesDefault;
        return static_cast<UINT8*>(ReadNvramVariable(VariableName(variable), &variable->Guid, nullptr, outSize));
    }
    UINT8* value = nullptr;
    if (IsError(ExtractVariableConfig(variable, &value, 0, variable->Size)))
        return nullptr;
    *outSize = variable->Size;
    return value;
}

UINT8* ReadVariableOrZeros(UINTN index, UINTN* outSize) {
    UINT8* value = ReadVariableByIndex(index, outSize);
    if (*outSize && !value)
        value = static_cast<UINT8*>(AllocateZeroedBuffer(*outSize));
    return value;
}

EFI_STATUS WriteVariableByIndex(UINTN index, const VOID* data, UINTN size) {
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!data || !variable)
        return EFI_INVALID_PARAMETER;
    // A cache-only variable has no store behind it: writing it only refreshes the entry.
    if (!(variable->Flags & (kVariableNeverWritten | kVariableCacheOnly))) {
        EFI_STATUS status;
        if (IsEfiVariableStore(index, variable)) {
            UINT32 attributes = variable->Attributes ? variable->Attributes : kAttributesDefault;
            if (index == kVariableIndexPassword)
                attributes = variable->Attributes = kPasswordAttributes;
            status = gRT->SetVariable(const_cast<CHAR16*>(VariableName(variable)), &variable->Guid, attributes, size,
                                      const_cast<VOID*>(data));
            if (status == EFI_INVALID_PARAMETER && index == kVariableIndexPassword) {
                // A record written with runtime access by an older build keeps its
                // attributes until it is replaced: delete it, then write it again, falling
                // back to its old attributes so that the passwords are never lost.
                UINT32 oldAttributes = 0;
                UINTN oldSize = 0;
                VOID* old = ReadNvramVariable(VariableName(variable), &variable->Guid, &oldAttributes, &oldSize);
                const bool present = old != nullptr;
                FreePoolAndClear(&old);
                if (present && oldAttributes != attributes) {
                    (void)gRT->SetVariable(const_cast<CHAR16*>(VariableName(variable)), &variable->Guid, oldAttributes,
                                           0, nullptr);
                    status = gRT->SetVariable(const_cast<CHAR16*>(VariableName(variable)), &variable->Guid, attributes,
                                              size, const_cast<VOID*>(data));
                    if (IsError(status))
                        (void)gRT->SetVariable(const_cast<CHAR16*>(VariableName(variable)), &variable->Guid,
                                               oldAttributes, size, const_cast<VOID*>(data));
                }
            }
        } else {
            status = RouteVariableConfig(variable, static_cast<const UINT8*>(data), size);
        }
        if (IsError(status))
            return status;
    }
    RefreshCachedVariable(index);
    return EFI_SUCCESS;
}

EFI_STATUS CopyVariablesFromNvram(VARIABLE_CACHE_ENTRY** outArray) {
    if (!outArray)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    const UINT32 count = GetVariableCount();
    if (!gNvramVariableCopy || gNvramVariableCount != count || gPostStatus <= kPostEnteringSetup) {
        FreeCacheArray(&gNvramVariableCopy, gNvramVariableCount);
        VARIABLE_CACHE_ENTRY* copy = AllocateCacheArray(count);
        if (!copy)
            return EFI_OUT_OF_RESOURCES;
        for (UINT32 i = 0; i < count; i++) {
            UINTN size = 0;
            UINT8* value = ReadVariableOrZeros(i, &size);
            if (!value)
                size = 0;
            copy[i] = {value, size};
        }
        gNvramVariableCopy = copy;
        gNvramVariableCount = count;
    }

    VARIABLE_CACHE_ENTRY* array = AllocateCacheArray(count);
    if (!array)
        return EFI_OUT_OF_RESOURCES;
    *outArray = array;
    SetArrayCount(outArray, count);
    for (UINT32 i = 0; i < count; i++) {
        VARIABLE_CACHE_ENTRY& source = gNvramVariableCopy[i];
        if (!source.Size)
            continue;
        auto* buffer = static_cast<UINT8*>(AllocateZeroedBuffer(source.Size));
        if (!buffer)
            return EFI_OUT_OF_RESOURCES;
        if (source.Buffer) {
            if (i == kVariableIndexDynamicPageCount) {
                UINTN currentSize = 0;
                UINT8* current = ReadVariableByIndex(i, &currentSize);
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

EFI_STATUS BuildVariableCache(VARIABLE_CACHE_ENTRY** outArray, const VARIABLE_CACHE_ENTRY* seed) {
    if (!outArray)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    if (gVariableCache) {
        FreeNvramVariableCopy();
        // Each entry owns its buffer: a rebuild frees them with the array.
        FreeCacheArray(&gVariableCache, gVariableCacheCount);
    }
    if (outArray != &gVariableCache && *outArray)
        FreeCacheArray(outArray, GetVariableCount());
    const UINT32 count = GetVariableCount();
    if (count == 0)
        return EFI_NOT_READY;
    RETURN_IF_ERROR(CopyVariablesFromNvram(outArray));

    VARIABLE_CACHE_ENTRY* array = *outArray;
    EFI_STATUS status = EFI_SUCCESS;
    const UINT64 seedCount = seed ? ArrayCount(seed) : 0;
    for (UINT32 i = 0; seed && i < count && i < seedCount; i++) {
        if (array[i].Buffer || !seed[i].Size || !seed[i].Buffer)
            continue;
        auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(seed[i].Size, seed[i].Buffer));
        if (!copy) {
            status = EFI_OUT_OF_RESOURCES;
            continue;
        }
        array[i] = {copy, seed[i].Size};
    }

    if (gBootOptions && kVariableIndexBootOrder < count)
        MarkDisabledOptions(&array[kVariableIndexBootOrder], FindBootOption, gSpareBootOptionNumber);
    if (gDriverOptions && kVariableIndexDriverOrder < count)
        MarkDisabledOptions(&array[kVariableIndexDriverOrder], FindDriverOption, gSpareDriverOptionNumber);
    if (kVariableIndexLegacyDevOrder < count)
        MarkDisabledLegacyDevices(&array[kVariableIndexLegacyDevOrder]);
    return status;
}

EFI_STATUS CopyCacheEntryBytes(BOOLEAN write, VARIABLE_CACHE_ENTRY* array, UINTN index, UINTN offset, UINTN size,
                               VOID* buffer) {
    if (!array || index >= GetVariableCount() || index >= ArrayCount(array) || !buffer || size == 0)
        return EFI_INVALID_PARAMETER;
    // Offsets come from IFR; their sum must not wrap.
    if (offset > ~UINTN(0) - size)
        return EFI_INVALID_PARAMETER;
    CacheTplGuard guard;
    VARIABLE_CACHE_ENTRY& entry = array[index];
    if (write && !entry.Buffer) {
        auto* created = static_cast<UINT8*>(AllocateZeroedBuffer(offset + size));
        if (!created)
            return EFI_INVALID_PARAMETER;
        entry = {created, offset + size};
    }
    if (entry.Size == 0) {
        UINTN readSize = 0;
        UINT8* value = ReadVariableByIndex(index, &readSize);
        if (!value || !readSize) {
            FreePoolAndClear(&value);
            return EFI_INVALID_PARAMETER;
        }
        SetEntry(&entry, value, readSize);
    }
    if (write && entry.Size < offset + size) {
        auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(entry.Buffer, entry.Size, offset + size));
        if (!grown)
            return EFI_INVALID_PARAMETER;
        entry = {grown, offset + size};
    }
    if (write) {
        MoveBytes(entry.Buffer + offset, buffer, size);
        return EFI_SUCCESS;
    }
    ZeroBytes(buffer, size);
    if (offset >= entry.Size)
        return EFI_SUCCESS;
    const UINTN available = UINTN(entry.Size) - offset;
    MoveBytes(buffer, entry.Buffer + offset, size < available ? size : available);
    return EFI_SUCCESS;
}

INTN LanguageCodeToIndex() {
    if (!gVariableCache || kVariableIndexLanguage >= gVariableCacheCount || !gLanguageTable)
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
        if (code && StringLengthBounded(code, length + 1) == length && CompareBytes(code, entry.Buffer, length) == 0)
            return INTN(i);
    }
    return -1;
}

EFI_STATUS ReadCachedValue(UINTN index, UINTN offset, UINTN size, VOID* outBuffer, BOOLEAN fromDefaults) {
    CacheTplGuard guard;
    VARIABLE_CACHE_ENTRY* array = (fromDefaults || !gVariableCache) ? gStdDefaultsCache : gVariableCache;
    const EFI_STATUS status = CopyCacheEntryBytes(false, array, index, offset, size, outBuffer);
    if (index == kVariableIndexLanguage && outBuffer && size) {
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
    if (!gVariableCache && IsError(BuildVariableCache(&gVariableCache, nullptr)))
        return;
    if (gVariableCache && index < gVariableCacheCount)
        ReloadCacheEntry(&gVariableCache[index], index);
}

UINT8* CopyCachedVariable(UINTN index, UINTN* inOutSize) {
    CacheTplGuard guard;
    if (!gVariableCache || !inOutSize || index >= gVariableCacheCount)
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

UINT8* GetVariableValue(UINTN index, UINTN* outSize) {
    if (!outSize)
        return nullptr;
    *outSize = 0;
    UINT8* value = CopyCachedVariable(index, outSize);
    if (value)
        return value;
    return ReadVariableByIndex(index, outSize);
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
// Grows an array to `count` entries, new ones zeroed; false when memory runs out.
bool GrowArray(VARIABLE_CACHE_ENTRY** array, UINT64* arrayCount, UINTN count) {
    if (*arrayCount >= count && *array)
        return true;
    auto* grown = static_cast<VARIABLE_CACHE_ENTRY*>(ReallocatePoolCopy(
        *array, UINTN(*arrayCount) * sizeof(VARIABLE_CACHE_ENTRY), count * sizeof(VARIABLE_CACHE_ENTRY)));
    if (!grown)
        return false;
    *array = grown;
    *arrayCount = count;
    return true;
}
}  // namespace

VOID GrowVariableCache(UINT64 hiiHandle, UINTN oldCount) {
    CacheTplGuard guard;
    const UINT32 count = GetVariableCount();
    if (count > oldCount && GrowArray(&gVariableCache, &gVariableCacheCount, count) &&
        GrowArray(&gStdDefaultsCache, &gStdDefaultsCacheCount, count) &&
        GrowArray(&gMfgDefaultsCache, &gMfgDefaultsCacheCount, count)) {
        for (UINTN i = oldCount; i < count; i++) {
            UINTN size = 0;
            UINT8* value = ReadVariableOrZeros(i, &size);
            if (size && !value)
                continue;
            SetEntry(&gVariableCache[i], value, size);
            if (size) {
                auto* standard = static_cast<UINT8*>(AllocateCopyBuffer(size, value));
                auto* manufacturing = static_cast<UINT8*>(AllocateCopyBuffer(size, value));
                if (!standard || !manufacturing) {
                    FreePoolAndClear(&standard);
                    FreePoolAndClear(&manufacturing);
                    continue;
                }
                SetEntry(&gStdDefaultsCache[i], standard, size);
                SetEntry(&gMfgDefaultsCache[i], manufacturing, size);
            } else {
                SetEntry(&gStdDefaultsCache[i], nullptr, 0);
                SetEntry(&gMfgDefaultsCache[i], nullptr, 0);
            }
        }
    }
    for (UINT32 p = 1; p < GetPageCount(); p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle != hiiHandle || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        if ((page->Flags & kPageRunTimeTopLevel) && page->ParentPageIndex == 0)
            page->ParentPageIndex = gDefaultParentPage;
        if (gCoreUpcalls.RenderSetupPages)
            gCoreUpcalls.RenderSetupPages(p, p + 1);
        gQuestionCurrentPage = p;  // name/value questions are placed by their page's package list
        (void)ApplyControlDefaults(page, oldCount);
    }
    if (gPendingPageSwitch) {
        UINTN target = gDefaultParentPage;
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            if (page && page->HiiHandle == gPendingPageSwitchHandle && page->FormId == gPendingPageSwitchFormId) {
                target = p;
                break;
            }
        }
        if (gCoreUpcalls.ShowSetupPage)
            gCoreUpcalls.ShowSetupPage(target);
        gPendingPageSwitch = false;
    }
}

EFI_STATUS PrepareFirstBootVariables() {
    EFI_STATUS status = LoadFormSets();
    if (!IsError(status))
        status = BroadcastQuestionCallback(EFI_BROWSER_ACTION_FORM_OPEN);
    if (!IsError(status))
        status = LoadDefaultCaches();
    if (!IsError(status))
        status = BuildVariableCache(&gVariableCache, gStdDefaultsCache);
    if (!IsError(status))
        status = BroadcastQuestionCallback(EFI_BROWSER_ACTION_RETRIEVE);
    UINTN storedSize = 0;
    UINT8* stored = IsError(status) ? nullptr : ReadVariableByIndex(kVariableIndexPassword, &storedSize);
    FreePoolAndClear(&stored);
    if (!IsError(status) && gVariableCache && kVariableIndexPassword < gVariableCacheCount &&
        storedSize <= kPasswordFieldsSize) {
        UINT8 record[kPasswordVariableSize] = {};
        const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexPassword];
        if (cached.Buffer)
            MoveBytes(record, cached.Buffer, cached.Size < sizeof(record) ? UINTN(cached.Size) : sizeof(record));
        status = WriteVariableByIndex(kVariableIndexPassword, record, sizeof(record));
        ZeroBytes(record, sizeof(record));
        if (gStdDefaultsCache && kVariableIndexPassword < gStdDefaultsCacheCount)
            ReloadCacheEntry(&gStdDefaultsCache[kVariableIndexPassword], kVariableIndexPassword);
        if (gMfgDefaultsCache && kVariableIndexPassword < gMfgDefaultsCacheCount)
            ReloadCacheEntry(&gMfgDefaultsCache[kVariableIndexPassword], kVariableIndexPassword);
    }
    FreeNvramVariableCopy();
    return status;
}

VOID ResetVariableCache() {
    FreeCacheArray(&gVariableCache, gVariableCacheCount);
    FreeCacheArray(&gStdDefaultsCache, gStdDefaultsCacheCount);
    FreeCacheArray(&gMfgDefaultsCache, gMfgDefaultsCacheCount);
    FreeCacheArray(&gNvramVariableCopy, gNvramVariableCount);
    gVariableCacheCount = gStdDefaultsCacheCount = gMfgDefaultsCacheCount = gNvramVariableCount = 0;
    gSetupValuesChanged = 0;
    gResetRequired = 0;
    gPendingPageSwitch = false;
    gPendingPageSwitchHandle = 0;
    gPendingPageSwitchFormId = 0;
}
