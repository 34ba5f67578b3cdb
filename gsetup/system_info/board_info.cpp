#include "gsetup/system_info/board_info.h"

#include "gsetup/system_info/tuning_values.h"

// STUB: the providers' bodies are being built; until then every provider reports
// EFI_UNSUPPORTED and gives no text.

const BOARD_INFO_HOOKS gBoardInfoHooks = {
    /*CpuGroupSize=*/5,
    /*MemoryGroupSize=*/3,
    /*VoltageGroupSize=*/3,
    ReadBoardValue,
    /*FanHeaderCount=*/3,
    /*MemorySlotCount=*/kMemorySlotCount,
    FormatDimmInfo,
    FormatSystemInfoItem,
    /*SimpleModeFanCount=*/3,
    GetTuningProfileSetting,
    SetTuningProfileSetting,
    /*StoragePortCount=*/kStoragePortCount,
    GetStoragePortText,
    HasLiveSettingValue,
    FormatLiveSettingValue,
};

EFI_STATUS ReadBoardValue(UINT32, UINT64* outValue) {
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    *outValue = 0;
    return EFI_SUCCESS;
}
EFI_STATUS FormatSystemInfoItem(UINT32, CHAR16**, UINT64*) { return EFI_UNSUPPORTED; }
EFI_STATUS FormatDimmInfo(UINT32, CHAR16**) { return EFI_UNSUPPORTED; }
EFI_STATUS GetStoragePortText(UINT32, const CHAR16**) { return EFI_UNSUPPORTED; }
EFI_STATUS BuildStoragePortList() { return EFI_UNSUPPORTED; }
EFI_STATUS InitBoardInfo() { return EFI_UNSUPPORTED; }
MEMORY_PROFILE_PROTOCOL* GetMemoryProfileService() { return nullptr; }
EFI_STATUS GetHiiStringWithRetry(EFI_HII_HANDLE, EFI_STRING_ID, UINTN*, CHAR16**) { return EFI_UNSUPPORTED; }
VOID ResetBoardInfo() {}

EFI_STATUS GetTuningProfileSetting(UINT8*, UINT8*) { return EFI_UNSUPPORTED; }
VOID SetTuningProfileSetting(UINT8) {}
VOID CheckTuningProfileCustomized() {}
VOID RememberTuningProfileState() {}
VOID ApplyTuningProfileToOcSettings() {}
BOOLEAN IsPageAnimationEnabled() { return TRUE; }
BOOLEAN HasLiveSettingValue(UINT16, UINT8*) { return FALSE; }
VOID FormatLiveSettingValue(UINT16, UINT8, CHAR16**) {}
UINT32 ReadDramTimingField(UINT16, UINT8, BOOLEAN* outFound) {
    if (outFound)
        *outFound = FALSE;
    return 0;
}
UINT32 FormatDramExtendedTiming(UINT16, UINT8, CHAR16*) { return 0; }
VOID ResetTuningValues() {}
