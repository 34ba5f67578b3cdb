#include "core/password_record_store.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"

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
        (void)SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, 0, 0, nullptr);
        return EFI_NOT_FOUND;
    }
    // Once the record is back the spare is only a second copy: one left behind is read only
    // while the record is missing, so its deletion may fail.
    if (!IsError(SetVariableIfDifferent(variable->Name, &variable->Guid, kPasswordRecordAttributes, *outSize, spare)))
        (void)SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, kPasswordRecordAttributes, 0, nullptr);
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
    EFI_STATUS status = SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, kPasswordRecordAttributes, size, data);
    // A spare of other attributes (planted: ours never has runtime access) refuses the
    // write: it goes first.
    if (status == EFI_INVALID_PARAMETER && !IsError(SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, 0, 0, nullptr)))
        status = SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, kPasswordRecordAttributes, size, data);
    RETURN_IF_ERROR(status);
    status = SetVariableIfDifferent(name, &variable->Guid, oldAttributes, 0, nullptr);
    if (!IsError(status)) {
        status = SetVariableIfDifferent(name, &variable->Guid, kPasswordRecordAttributes, size, data);
        // Failing that, the record keeps its old attributes but takes the new value.
        if (IsError(status) && !IsError(SetVariableIfDifferent(name, &variable->Guid, oldAttributes, size, data)))
            status = EFI_SUCCESS;
    }
    // With the record missing, the spare stays for the next start to recover.
    UINTN probe = 0;
    const bool recordPresent = gRT->GetVariable(name, &variable->Guid, nullptr, &probe, nullptr) == EFI_BUFFER_TOO_SMALL;
    if (!IsError(status) || recordPresent)
        // As above: read only without the record.
        (void)SetVariableIfDifferent(kPasswordSpareName, &variable->Guid, kPasswordRecordAttributes, 0, nullptr);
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
