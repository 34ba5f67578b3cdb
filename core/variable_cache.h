// The variable cache: one entry per setup variable of gVariableTable, indexed by the
// variable's index. Questions read and write the cache, never NVRAM; the save writes it back.
//
// Refresh events write the cache at TPL_CALLBACK while the main road may be rebuilding or
// growing it, so every operation that touches an array runs at TPL_CALLBACK at least: a
// refresh waits until the array is whole again.
#pragma once

#include "system/password_variable.h"
#include "core/setup_tables.h"
#include "platform/lib/pool_ptr.h"
#include "uefi/base.h"

struct VARIABLE_CACHE_ENTRY {
    UINT8* Buffer;  // pool, owned by the entry; null when not loaded
    UINT64 Size;    // valid bytes; 0 means not loaded
};
static_assert(sizeof(VARIABLE_CACHE_ENTRY) == 16 && offsetof(VARIABLE_CACHE_ENTRY, Size) == 8);

// Fixed variable indexes: the setup-data image's build gives them these roles.
enum : UINT32 {
    kVariableIndexLanguage = 1,
    kVariableIndexPostTimeout = 2,
    kVariableIndexUserDefaults = 3,
    kVariableIndexPassword = 5,
    kVariableIndexHddSecurity = 6,
    kVariableIndexBootOrder = 7,
    kVariableIndexLegacyDevOrder = 8,
    kVariableIndexDynamicPageCount = 18,
    kVariableIndexDriverOrder = 23,
};
// The password record (kPasswordVariableSize bytes): two 40-byte password fields, then the
// quiet-boot byte.
constexpr UINTN kPasswordFieldsSize = 80;
constexpr UINT16 kReservedVarStoreId = 0xF017;

// An array of entries that carries its own count: the entries it was made or last grown
// with, which may lag the variable count while an intake is adding variables. Every walk
// and every free goes by that count.
using CACHE_ARRAY = PoolArray<VARIABLE_CACHE_ENTRY>;

// The cache, the two default arrays and the NVRAM snapshot that a refresh tells unsaved
// edits by. Empty until built.
extern CACHE_ARRAY gVariableCache;
extern CACHE_ARRAY gMfgDefaultsCache;
extern CACHE_ARRAY gStdDefaultsCache;
extern CACHE_ARRAY gNvramVariableCopy;
extern UINT8 gSetupValuesChanged;
extern UINT8 gResetRequired;

// Raises the TPL to at least TPL_CALLBACK for its scope (never lowers it).
class CacheTplGuard {
public:
    CacheTplGuard();
    ~CacheTplGuard();
    CacheTplGuard(const CacheTplGuard&) = delete;
    CacheTplGuard& operator=(const CacheTplGuard&) = delete;

private:
    EFI_TPL mOldTpl;
};

// Wipes and frees every entry's buffer (any entry may be the password record's), by the
// array's own count, then the array; the array is empty afterwards.
VOID FreeCacheEntries(CACHE_ARRAY* array);
// Makes `array` the contents of `slot` (one of the globals), after freeing the old ones with
// their entries; `array` is empty afterwards.
VOID InstallCacheArray(CACHE_ARRAY* slot, CACHE_ARRAY* array);

// Frees gVariableCache with every entry's buffer (the setup session's release); the two
// default arrays and gNvramVariableCopy stay.
VOID FreeVariableCache();

// (Re)builds the array from NVRAM; entries NVRAM lacks take the seed's bytes when given.
// `seed` (borrowed, or null) is read by its own count.
EFI_STATUS BuildVariableCache(CACHE_ARRAY* outArray, const CACHE_ARRAY* seed);
// A new array of every variable's bytes from the NVRAM snapshot (taken first when missing or
// stale) in `outArray`; what it held before is freed. On a failure it holds the entries made.
EFI_STATUS CopyVariablesFromNvram(CACHE_ARRAY* outArray);
VOID FreeNvramVariableCopy();

// The variable's value in a new buffer. EFI_NOT_FOUND means absent (a cache-only variable
// not cached, a form driver's store that does not answer); any other error (an NVRAM
// device error, an exhausted pool) means the value exists or may exist and could not be
// had, and must never be treated as absent.
EFI_STATUS LoadVariableByIndex(UINTN index, UINT8** outValue, UINTN* outSize);
// A question without a variable store (varstore id 0): the setup keeps its value itself, in
// a cache entry of the question's width that lives across rebuilds of the cache and reaches
// no store.
BOOLEAN IsQuestionValueVariable(UINTN index);
// LoadVariableByIndex's buffer, or null (size 0) for any failure.
UINT8* ReadVariableByIndex(UINTN index, UINTN* outSize);
EFI_STATUS WriteVariableByIndex(UINTN index, const VOID* data, UINTN size);
// The write of WriteVariableByIndex without the cache's refresh: the variable's NVRAM
// variable or its form driver's store. Cache-only and never-written variables have no
// store: nothing is written, EFI_SUCCESS.
EFI_STATUS WriteVariableToStore(UINTN index, const VOID* data, UINTN size);
// SetVariable of `name` under the EFI store variable's GUID (its own name, or a companion's
// such as the password record's spare copy).
EFI_STATUS SetVariableOf(const SETUP_VARIABLE* variable, const CHAR16* name, UINT32 attributes, UINTN size,
                         const VOID* data);

EFI_STATUS ReadCachedValue(UINTN index, UINTN offset, UINTN size, VOID* outBuffer, BOOLEAN fromDefaults);
EFI_STATUS WriteCachedValue(UINTN index, UINTN offset, UINTN size, const VOID* data);
// WriteCachedValue without the language write-through, the hook and the changed flag.
EFI_STATUS StoreCachedValue(UINTN index, UINTN offset, UINTN size, const VOID* data);
// Reads or writes bytes of entry `index` of `array` (borrowed), within the array's count and
// the variable count.
EFI_STATUS CopyCacheEntryBytes(BOOLEAN write, const CACHE_ARRAY& array, UINTN index, UINTN offset, UINTN size,
                               VOID* buffer);
// Makes `buffer` (pool, adopted, freed on failure) the bytes of gVariableCache[index],
// freeing the old ones. A size of 0 keeps the entry loaded and empty (an order with no
// place). EFI_INVALID_PARAMETER without the entry.
EFI_STATUS ReplaceCachedVariable(UINTN index, UINT8* buffer, UINTN size);
// The store now holds `bytes` at `offset` of variable `index` (a page was saved or
// discarded): the NVRAM snapshot that a refresh tells unsaved edits by takes them too, or the
// next refresh would keep the saved value as an edit for ever. Nothing without a snapshot.
EFI_STATUS UpdateNvramSnapshot(UINTN index, UINTN offset, UINTN size, const VOID* bytes);
VOID ReloadCacheEntry(VARIABLE_CACHE_ENTRY* entry, UINTN index);
VOID RefreshCachedVariable(UINTN index);
// A new buffer with the cached bytes; `inOutSize` 0 (or too large) means the whole entry.
UINT8* CopyCachedVariable(UINTN index, UINTN* inOutSize);
// A copy of the value from the cache, else from NVRAM, owned by the caller; empty with a size
// of 0 when neither has it.
PoolPtr<UINT8> GetVariableValue(UINTN index, UINTN* outSize);
SETUP_VARIABLE* FindReservedStoreVariable(UINTN* outIndex);
// Takes in the variables an intake added (from `oldCount` on): the cache and both default
// arrays grow. A failed read or allocation adds none of them and is returned.
EFI_STATUS GrowVariableCache(UINTN oldCount);

// The index of the cached language code in gLanguageTable, or -1.
INTN LanguageCodeToIndex();

// Frees every array and returns the cache globals to their start state (host tests).
VOID ResetVariableCache();
