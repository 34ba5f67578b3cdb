// The tuning profile of the simple mode (a byte of "Setup" kept in step with two bytes of
// the overclocking settings), the live values that the advanced frame shows beside DRAM
// timing and voltage questions, and the page-animation setting. Members of the
// board-information hooks (board_info.h).
#pragma once

#include "uefi/base.h"

// "Setup" bytes the graphical setup's screens use.
constexpr UINTN kSetupNoStoragePortsByte = 248;
constexpr UINTN kSetupSimpleModeByte = 447;
constexpr UINTN kSetupTuningProfileByte = 448;
constexpr UINTN kSetupNoPageAnimationByte = 449;

enum TUNING_PROFILE : UINT8 {
    kTuningPowerSaving = 0,
    kTuningNormal = 1,
    kTuningOptimal = 2,
    kTuningCustomized = 3,
};
constexpr UINT8 kTuningProfileCount = 4;

// Live-value badge indexes: the two memory channels of a DRAM timing, a measured voltage.
constexpr UINT8 kLiveValueChannel0 = 0;
constexpr UINT8 kLiveValueChannel1 = 1;
constexpr UINT8 kLiveValueVoltage = 255;

// current := "Setup" byte 448, count := 4; the setup service's or the variable's error
// unchanged (outputs then not set).
EFI_STATUS GetTuningProfileSetting(UINT8* outCurrent, UINT8* outCount);
// Stores a changed profile, applies it to the overclocking settings and asks for a reset at
// the end of the session; nothing when unchanged or the variables are missing.
VOID SetTuningProfileSetting(UINT8 profile);
// Marks the profile "Customized" when the overclocking bytes differ from those remembered
// (the first call only remembers them).
VOID CheckTuningProfileCustomized();
VOID RememberTuningProfileState();
VOID ApplyTuningProfileToOcSettings();
BOOLEAN IsPageAnimationEnabled();

// Whether the question with that prompt carries live values: *outCount 1 for a DRAM timing
// (badges for two channels), 255 for a measured voltage.
BOOLEAN HasLiveSettingValue(UINT16 promptId, UINT8* outCount);
// Frees *inOutText and puts the badge text of that index there (empty for an absent channel).
VOID FormatLiveSettingValue(UINT16 promptId, UINT8 index, CHAR16** inOutText);
// The family-15h controller's readers: a field of the main timing table (found false for a
// key not in it), and the extended timing's five-character text (into a buffer of at least
// 6 characters) with its raw value.
UINT32 ReadDramTimingField(UINT16 promptId, UINT8 channel, BOOLEAN* outFound);
UINT32 FormatDramExtendedTiming(UINT16 promptId, UINT8 channel, CHAR16* text);

// Forgets the remembered overclocking bytes and channel flags.
VOID ResetTuningValues();
