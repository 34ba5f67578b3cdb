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

// The password record's spare copy, written before a migration deletes the record and
// removed once the record is whole again. It stands in for a record that a failed
// migration left missing, and puts it back at the next read.
constexpr const CHAR16* kPasswordSpareName = u"VXAKVLSetupSpare";

}  // namespace

// The record is absent: a spare copy that a failed migration left takes its place. Only
// boot-service code can write a spare with the record's attributes; one with runtime access
// (an operating system's) is deleted and never read.
EFI_STATUS RecoverPasswordRecord(const SETUP_VARIABLE* variable, UINT8** outValue, UINTN* outSize) {
    VOID* spare = nullptr;
    UINT32 attributes = 0;
    RETURN_IF_ERROR(LoadNvramVariable(kPasswordSpareName, &variable->Guid, &attributes, &spare, outSize));
    if (attributes != kPasswordRecordAttributes) {
        ZeroBytes(spare, *outSize);
        FreePoolAndClear(&spare);
        *outSize = 0;
        // A spare that cannot be deleted is refused the same way at the next start.
        (void)SetVariableOf(variable, kPasswordSpareName, 0, 0, nullptr);
        return EFI_NOT_FOUND;
    }
    // Once the record is back the spare is only a second copy: one left behind is read only
    // while the record is missing, so its deletion may fail.
    if (!IsError(SetVariableOf(variable, variable->Name, kPasswordRecordAttributes, *outSize, spare)))
        (void)SetVariableOf(variable, kPasswordSpareName, kPasswordRecordAttributes, 0, nullptr);
    *outValue = static_cast<UINT8*>(spare);
    return EFI_SUCCESS;
}

// A record that an older build wrote with runtime access keeps those attributes until it is
// deleted. The only copy is never deleted first: the new value goes to the spare copy, then
// the record is replaced, and the spare is removed once the record is written.
EFI_STATUS MigratePasswordRecord(const SETUP_VARIABLE* variable, const VOID* data, UINTN size) {
    const CHAR16* name = variable->Name;
    UINT32 oldAttributes = 0;
    UINTN oldSize = 0;
    VOID* old = nullptr;
    if (IsError(LoadNvramVariable(name, &variable->Guid, &oldAttributes, &old, &oldSize)))
        return EFI_INVALID_PARAMETER;
    FreePoolAndClear(&old);
    if (oldAttributes == kPasswordRecordAttributes)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = SetVariableOf(variable, kPasswordSpareName, kPasswordRecordAttributes, size, data);
    // A spare of other attributes (planted: ours never has runtime access) refuses the
    // write: it goes first.
    if (status == EFI_INVALID_PARAMETER && !IsError(SetVariableOf(variable, kPasswordSpareName, 0, 0, nullptr)))
        status = SetVariableOf(variable, kPasswordSpareName, kPasswordRecordAttributes, size, data);
    RETURN_IF_ERROR(status);
    status = SetVariableOf(variable, name, oldAttributes, 0, nullptr);
    if (!IsError(status)) {
        status = SetVariableOf(variable, name, kPasswordRecordAttributes, size, data);
        // Failing that, the record keeps its old attributes but takes the new value.
        if (IsError(status) && !IsError(SetVariableOf(variable, name, oldAttributes, size, data)))
            status = EFI_SUCCESS;
    }
    // With the record missing, the spare stays for the next start to recover.
    UINTN probe = 0;
    const bool recordPresent = gRT->GetVariable(name, &variable->Guid, nullptr, &probe, nullptr) == EFI_BUFFER_TOO_SMALL;
    if (!IsError(status) || recordPresent)
        // As above: read only without the record.
        (void)SetVariableOf(variable, kPasswordSpareName, kPasswordRecordAttributes, 0, nullptr);
    return status;
}

// Whether the record now has the boot-service attributes, its value unchanged.
bool MigratedPasswordRecord(const SETUP_VARIABLE* variable, const VOID* data, UINTN size) {
    if (IsError(MigratePasswordRecord(variable, data, size)))
        return false;
    UINT32 attributes = 0;
    UINTN storedSize = 0;
    VOID* stored = nullptr;
    const bool migrated = !IsError(LoadNvramVariable(variable->Name, &variable->Guid, &attributes, &stored,
                                                     &storedSize)) &&
                          attributes == kPasswordRecordAttributes && storedSize == size &&
                          CompareBytes(stored, data, size) == 0;
    if (stored)
        ZeroBytes(stored, storedSize);
    FreePoolAndClear(&stored);
    return migrated;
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
    constexpr EFI_GUID kReadyToBoot = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
    ReleasePasswordSecretWatch();
    EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ForgetSaltAtReadyToBoot, nullptr,
                                           &kReadyToBoot, &gSecretWipeEvents[0]);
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
