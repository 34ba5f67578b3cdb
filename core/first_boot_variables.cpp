#include "core/first_boot_variables.h"

#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "system/password_variable.h"

EFI_STATUS PrepareFirstBootVariables() {
    // No form is shown here, so no driver hears FORM_OPEN (nor, at the release, FORM_CLOSE).
    EFI_STATUS status = LoadFormSets();
    if (!IsError(status))
        status = LoadDefaultCaches();
    if (!IsError(status))
        status = BuildVariableCache(&gVariableCache, &gStdDefaultsCache);
    if (!IsError(status))
        status = BroadcastQuestionCallback(kCallbackRetrieve);
    // Only a record that is absent or short is written: one that cannot be read may hold
    // the passwords, and is left alone.
    UINT8* stored = nullptr;
    UINTN storedSize = 0;
    if (!IsError(status)) {
        status = LoadVariableByIndex(kVariableIndexPassword, &stored, &storedSize);
        if (status == EFI_NOT_FOUND)
            status = EFI_SUCCESS;
        if (stored)
            ZeroBytes(stored, storedSize);
        FreePoolAndClear(&stored);
    }
    if (!IsError(status) && kVariableIndexPassword < gVariableCache.Count &&
        storedSize <= kPasswordFieldsSize) {
        UINT8 record[kPasswordVariableSize] = {};
        const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kVariableIndexPassword];
        if (cached.Buffer)
            MoveBytes(record, cached.Buffer, cached.Size < sizeof(record) ? UINTN(cached.Size) : sizeof(record));
        status = WriteVariableByIndex(kVariableIndexPassword, record, sizeof(record));
        ZeroBytes(record, sizeof(record));
        if (kVariableIndexPassword < gStdDefaultsCache.Count)
            ReloadCacheEntry(&gStdDefaultsCache[kVariableIndexPassword], kVariableIndexPassword);
        if (kVariableIndexPassword < gMfgDefaultsCache.Count)
            ReloadCacheEntry(&gMfgDefaultsCache[kVariableIndexPassword], kVariableIndexPassword);
    }
    FreeNvramVariableCopy();
    return status;
}
