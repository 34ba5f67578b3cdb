#include "core/password_record.h"

#include "core/password_encode.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"

namespace {

VOID Wipe(VOID* buffer, UINTN length) {
    volatile UINT8* p = static_cast<volatile UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        p[i] = 0;
}

VOID WipeAndFree(UINT8** buffer, UINTN size) {
    if (*buffer)
        Wipe(*buffer, size);
    FreePoolAndClear(buffer);
}

// The record as a check sees it: the cached copy when whole, else the stored one.
EFI_STATUS ReadRecord(UINT8** outRecord, UINTN* outSize) {
    *outSize = 0;
    *outRecord = CopyCachedVariable(kVariableIndexPassword, outSize);
    if (*outRecord && *outSize == kPasswordVariableSize)
        return EFI_SUCCESS;
    WipeAndFree(outRecord, *outSize);
    return LoadVariableByIndex(kVariableIndexPassword, outRecord, outSize);
}

// Every array that may hold a copy of the record.
CACHE_ARRAY* const kEveryCacheArray[] = {&gVariableCache, &gStdDefaultsCache, &gMfgDefaultsCache, &gNvramVariableCopy};

VOID PatchSlot(const CACHE_ARRAY& array, UINTN slotNumber, const UINT8* oldSlot, const UINT8* slot) {
    const UINTN at = slotNumber * kPasswordSlotSize;
    if (kVariableIndexPassword >= array.Count)
        return;
    VARIABLE_CACHE_ENTRY& entry = array[kVariableIndexPassword];
    if (entry.Buffer && entry.Size >= at + kPasswordSlotSize && CompareBytes(entry.Buffer + at, oldSlot, kPasswordSlotSize) == 0)
        MoveBytes(entry.Buffer + at, slot, kPasswordSlotSize);
}

// Seals a slot found in an old form in the one-way form: in NVRAM, then in every array that
// holds the old bytes (the cache keeps its other unsaved edits).
EFI_STATUS RewriteSlot(UINTN slotNumber, const UINT8* oldSlot, const UINT8* slot) {
    const UINTN at = slotNumber * kPasswordSlotSize;
    UINT8* stored = nullptr;
    UINTN storedSize = 0;
    EFI_STATUS status = LoadVariableByIndex(kVariableIndexPassword, &stored, &storedSize);
    UINT8* cached = nullptr;
    UINTN cachedSize = 0;
    if (!IsError(status) && storedSize == kPasswordVariableSize &&
        CompareBytes(stored + at, oldSlot, kPasswordSlotSize) == 0) {
        MoveBytes(stored + at, slot, kPasswordSlotSize);
        cached = CopyCachedVariable(kVariableIndexPassword, &cachedSize);
        status = WriteVariableByIndex(kVariableIndexPassword, stored, storedSize);
        // The write reloaded the cache entry from NVRAM; its other unsaved bytes come back.
        if (!IsError(status) && cached && kVariableIndexPassword < gVariableCache.Count) {
            VARIABLE_CACHE_ENTRY& entry = gVariableCache[kVariableIndexPassword];
            if (entry.Buffer && entry.Size == cachedSize) {
                MoveBytes(entry.Buffer, cached, cachedSize);
                if (cachedSize >= at + kPasswordSlotSize && CompareBytes(cached + at, oldSlot, kPasswordSlotSize) == 0)
                    MoveBytes(entry.Buffer + at, slot, kPasswordSlotSize);
            }
        }
    } else if (!IsError(status)) {
        status = EFI_NOT_FOUND;  // the stored slot is no longer the one matched
    }
    WipeAndFree(&stored, storedSize);
    WipeAndFree(&cached, cachedSize);
    if (IsError(status))
        return status;
    for (const CACHE_ARRAY* array : kEveryCacheArray)
        PatchSlot(*array, slotNumber, oldSlot, slot);
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CheckStoredPassword(UINTN slotNumber, const CHAR16* text, BOOLEAN* outMatched) {
    if (outMatched)
        *outMatched = FALSE;
    if (!outMatched || !text || slotNumber > kPasswordSlotAdministrator)
        return EFI_INVALID_PARAMETER;
    UINT8* record = nullptr;
    UINTN size = 0;
    EFI_STATUS status = ReadRecord(&record, &size);
    if (status == EFI_NOT_FOUND)
        return EFI_SUCCESS;
    if (IsError(status))
        return status;
    if (size != kPasswordVariableSize) {
        WipeAndFree(&record, size);
        return EFI_SUCCESS;
    }
    UINT8 oldSlot[kPasswordSlotSize], sealed[kPasswordSlotSize];
    MoveBytes(oldSlot, record + slotNumber * kPasswordSlotSize, sizeof(oldSlot));
    WipeAndFree(&record, size);
    BOOLEAN matched = FALSE, rewrite = FALSE;
    status = MatchPasswordSlot(text, oldSlot, &matched, sealed, &rewrite);
    if (!IsError(status) && matched && rewrite && IsError(RewriteSlot(slotNumber, oldSlot, sealed)))
        status = EFI_WARN_WRITE_FAILURE;
    Wipe(oldSlot, sizeof(oldSlot));
    Wipe(sealed, sizeof(sealed));
    *outMatched = !IsError(status) && matched;
    return status;
}

EFI_STATUS SetStoredPassword(UINTN slotNumber, const CHAR16* text) {
    if (!text || slotNumber > kPasswordSlotAdministrator)
        return EFI_INVALID_PARAMETER;
    UINT8 slot[kPasswordSlotSize];
    EFI_STATUS status = EncodePasswordSlot(text, slot);
    if (!IsError(status))
        status = WriteCachedValue(kVariableIndexPassword, slotNumber * kPasswordSlotSize, kPasswordSlotSize, slot);
    Wipe(slot, sizeof(slot));
    return status;
}

namespace {

EFI_EVENT gSecretWipeEvents[2] = {};

VOID WipeRecordEntry(const CACHE_ARRAY& array) {
    if (kVariableIndexPassword < array.Count && array[kVariableIndexPassword].Buffer)
        Wipe(array[kVariableIndexPassword].Buffer, UINTN(array[kVariableIndexPassword].Size));
}

// Ready to boot: the salt goes (a boot that comes back reads it from NVRAM again).
VOID EFIAPI ForgetSaltAtReadyToBoot(EFI_EVENT, VOID*) { ForgetPasswordSalt(); }

// The operating system takes the memory over: no copy of the record or the salt stays in it.
VOID EFIAPI WipeSecretsAtExitBootServices(EFI_EVENT, VOID*) {
    ForgetPasswordSalt();
    for (const CACHE_ARRAY* array : kEveryCacheArray)
        WipeRecordEntry(*array);
}

}  // namespace

EFI_STATUS WatchBootForPasswordSecrets() {
    ReleasePasswordSecretWatch();
    EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ForgetSaltAtReadyToBoot, nullptr,
                                           &kEventGroupReadyToBoot, &gSecretWipeEvents[0]);
    if (!IsError(status))
        status = gBS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, WipeSecretsAtExitBootServices, nullptr,
                                  &gSecretWipeEvents[1]);
    if (IsError(status))
        ReleasePasswordSecretWatch();
    return status;
}

VOID ReleasePasswordSecretWatch() {
    for (EFI_EVENT& event : gSecretWipeEvents) {
        if (event)
            (void)gBS->CloseEvent(event);
        event = nullptr;
    }
}
