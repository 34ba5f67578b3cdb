// The tuning profile of the simple mode and the page-animation setting: bytes of the live
// "Setup" store, kept in step with two bytes of the overclocking settings.
#include "gsetup/system_info/tuning_values.h"

#include "core/variable_cache.h"
#include "gsetup/system_info/board_info_internal.h"
#include "platform/lib/globals.h"
#include "system/setup_service_protocol.h"

namespace {

// "VARSTORE_OCMR_SETTINGS_NAME": the overclocking settings a profile sets.
constexpr EFI_GUID kOcSettingsGuid = {0xc05fba7d, 0x7a92, 0x49e0, {0xbc, 0xee, 0x23, 0x3b, 0x14, 0xdc, 0xa8, 0x03}};
constexpr UINTN kOcFirstByte = 13;
constexpr UINTN kOcSecondByte = 8;
constexpr UINTN kOcMinimumSize = 14;
constexpr UINTN kSetupMinimumSize = kSetupNoPageAnimationByte + 1;

struct PROFILE_BYTES {
    UINT8 First, Second;  // bytes 13 and 8
};
// Profiles 0 to 2; "Customized" leaves both as they are.
constexpr PROFILE_BYTES kProfileBytes[] = {{1, 0}, {0, 0}, {0, 1}};

// The overclocking bytes as last applied or seen.
bool gOcRemembered = false;
PROFILE_BYTES gRememberedOc = {0xFF, 0xFF};

EFI_STATUS FindStore(const CHAR16* name, const EFI_GUID& guid, UINTN minimumSize, UINT8** outStore) {
    VOID* interface = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, &interface));
    auto* service = static_cast<SETUP_SERVICE_PROTOCOL*>(interface);
    if (!service || !service->FindVariable)
        return EFI_NOT_FOUND;
    VOID* buffer = nullptr;
    UINTN size = 0;
    RETURN_IF_ERROR(service->FindVariable(name, &guid, &buffer, &size));
    // A store too short for the bytes read here is treated as missing.
    if (!buffer || size < minimumSize)
        return EFI_NOT_FOUND;
    *outStore = static_cast<UINT8*>(buffer);
    return EFI_SUCCESS;
}

UINT8* SetupStore() {
    UINT8* store = nullptr;
    return IsError(FindStore(u"Setup", kBoardSetupVariableGuid, kSetupMinimumSize, &store)) ? nullptr : store;
}
UINT8* OcStore() {
    UINT8* store = nullptr;
    return IsError(FindStore(u"VARSTORE_OCMR_SETTINGS_NAME", kOcSettingsGuid, kOcMinimumSize, &store)) ? nullptr : store;
}

VOID Remember(const UINT8* oc) {
    gRememberedOc = {oc[kOcFirstByte], oc[kOcSecondByte]};
    gOcRemembered = true;
}

}  // namespace

EFI_STATUS GetTuningProfileSetting(UINT8* outCurrent, UINT8* outCount) {
    if (!outCurrent || !outCount)
        return EFI_INVALID_PARAMETER;
    UINT8* setup = nullptr;
    RETURN_IF_ERROR(FindStore(u"Setup", kBoardSetupVariableGuid, kSetupMinimumSize, &setup));
    *outCurrent = setup[kSetupTuningProfileByte];
    *outCount = kTuningProfileCount;
    return EFI_SUCCESS;
}

VOID SetTuningProfileSetting(UINT8 profile) {
    UINT8* setup = SetupStore();
    // A profile the chooser does not have is not stored.
    if (!setup || !OcStore() || profile >= kTuningProfileCount || setup[kSetupTuningProfileByte] == profile)
        return;
    setup[kSetupTuningProfileByte] = profile;
    ApplyTuningProfileToOcSettings();
    gResetRequired = 1;
}

VOID CheckTuningProfileCustomized() {
    UINT8* setup = SetupStore();
    const UINT8* oc = OcStore();
    if (!setup || !oc)
        return;
    if (!gOcRemembered) {
        Remember(oc);
        return;
    }
    if (oc[kOcFirstByte] != gRememberedOc.First || oc[kOcSecondByte] != gRememberedOc.Second)
        setup[kSetupTuningProfileByte] = kTuningCustomized;
}

VOID RememberTuningProfileState() {
    if (const UINT8* oc = OcStore())
        Remember(oc);
}

VOID ApplyTuningProfileToOcSettings() {
    const UINT8* setup = SetupStore();
    UINT8* oc = OcStore();
    if (!setup || !oc)
        return;
    const UINT8 profile = setup[kSetupTuningProfileByte];
    if (profile < sizeof(kProfileBytes) / sizeof(kProfileBytes[0])) {
        oc[kOcFirstByte] = kProfileBytes[profile].First;
        oc[kOcSecondByte] = kProfileBytes[profile].Second;
    }
    Remember(oc);
}

BOOLEAN IsPageAnimationEnabled() {
    const UINT8* setup = SetupStore();
    // Without the setting the animations keep their default: on.
    return !setup || setup[kSetupNoPageAnimationByte] == 0 ? TRUE : FALSE;
}

VOID ResetTuningValues() {
    gOcRemembered = false;
    gRememberedOc = {0xFF, 0xFF};
    ResetLiveValues();
}
