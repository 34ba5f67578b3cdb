#include "boot/setup_service.h"

#include "boot/previous_values.h"
#include "boot/setup_messages.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

constexpr UINT8 kNoButton = 255;
// A name longer than a variable record's field can name no setup variable.
constexpr UINTN kNameCapacity = sizeof(SETUP_VARIABLE::Name) / sizeof(CHAR16);

EFI_STATUS EFIAPI GetTables(SETUP_SERVICE_TABLES* tables) {
    if (!tables)
        return EFI_INVALID_PARAMETER;
    tables->VariableCache = gVariableCache.Items;
    tables->VariableTable = gVariableTable;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteByIndex(UINTN index, const VOID* data, UINTN size) {
    if (!data || size == 0 || size > kSetupServiceMaxValueSize || index >= GetVariableCount())
        return EFI_INVALID_PARAMETER;
    return WriteVariableByIndex(index, data, size);
}

UINT8* EFIAPI ReadByIndex(UINTN index, UINTN* outSize) {
    if (outSize)
        *outSize = 0;
    if (!outSize || index >= GetVariableCount())
        return nullptr;
    return ReadVariableByIndex(index, outSize);
}

UINT64 EFIAPI GetInputState() {
    return gCoreUpcalls.ToolkitInputState ? *gCoreUpcalls.ToolkitInputState : 0;
}

EFI_STATUS EFIAPI DoNothing() { return EFI_SUCCESS; }

EFI_STATUS EFIAPI EditBox(VOID* hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text, UINTN maxLength) {
    if (!text || maxLength == 0)
        return EFI_INVALID_PARAMETER;
    // A core without the graphical setup has no edit box to show.
    if (!gCoreUpcalls.ShowGuiEditBox)
        return EFI_UNSUPPORTED;
    return gCoreUpcalls.ShowGuiEditBox(hiiHandle, titleId, promptId, text, maxLength);
}

EFI_STATUS EFIAPI LaunchUserProfile(PROFILE_SERIALIZER_CALLBACK serializer) {
    if (!serializer)
        return EFI_INVALID_PARAMETER;
    // STUB: the user-profile page and the graphical setup's file-system list are not built
    // yet; until they land there is no page to open.
    if (!gCoreUpcalls.LaunchUserProfilePage)
        return EFI_UNSUPPORTED;
    return gCoreUpcalls.LaunchUserProfilePage(reinterpret_cast<VOID*>(serializer));
}

// The service's slot has no status to give back: a failure is logged.
VOID EFIAPI LoadStandardDefaults() {
    const EFI_STATUS status = LoadDefaults(&gStdDefaultsCache, nullptr);
    if (IsError(status))
        (void)LogError(status, u"setup service: loading the standard defaults");
}

// Compares a name from another driver with a record's field without reading past either.
bool SameName(const CHAR16* name, const CHAR16* field) {
    for (UINTN i = 0; i < kNameCapacity; i++) {
        if (name[i] != field[i])
            return false;
        if (!name[i])
            return true;
    }
    return false;
}

}  // namespace

SETUP_SERVICE_PROTOCOL gSetupService = {
    GetTables, WriteByIndex, ReadByIndex, SetupServiceMessageBox, SetupServiceFindVariable,
    GetInputState, DoNothing, EditBox, LaunchUserProfile, LoadStandardDefaults,
};

EFI_STATUS EFIAPI SetupServiceFindVariable(const CHAR16* name, const EFI_GUID* guid, VOID** outBuffer, UINTN* outSize) {
    if (!name || !guid || !outBuffer || !outSize)
        return EFI_INVALID_PARAMETER;
    *outBuffer = nullptr;
    *outSize = 0;
    const UINT32 count = GetVariableCount();
    for (UINT32 i = 0; i < count; i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        if (!variable || !SameName(name, variable->Name) || CompareBytes(&variable->Guid, guid, sizeof(EFI_GUID)) != 0)
            continue;
        if (i >= gVariableCache.Count || !gVariableCache[i].Buffer)
            return EFI_NOT_FOUND;
        *outBuffer = gVariableCache[i].Buffer;
        *outSize = UINTN(gVariableCache[i].Size);
        return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
}

UINT8 EFIAPI SetupServiceMessageBox(const VOID* record, UINT8 type) {
    UINT8 button = kNoButton;
    if (IsError(ShowSetupMessageRecord(record, type, &button)))
        return kNoButton;
    return button;
}

EFI_STATUS InstallSetupServiceHook() {
    EFI_HANDLE handle = gImageHandle;
    (void)gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), EFI_NATIVE_INTERFACE,
                                        &gSetupService);  // installed already: the first install stays
    return NotifyProtocolListeners(&kSetupServicesReadyGuid);
}
