// The board-information hooks: the board's settings for the screens that show live board
// information (group sizes of the hardware monitor, slot, port and fan counts) and the
// providers that read those values from other drivers' protocols and the disks and turn
// them into display texts with warning colours. The screens never read hardware themselves.
//
// Texts: a provider hands out a new pool string that the caller frees (FreePool); a value
// text may begin with a colour escape of the label renderer (kWarningEscape and friends).
// A missing source gives 0 or "N/A", never an error on screen.
#pragma once

#include "uefi/base.h"
#include "uefi/hii.h"

// Raw value channels of ReadBoardValue.
enum BOARD_VALUE_CHANNEL : UINT32 {
    kBoardValueProcessorMhz = 0,
    kBoardValueApuClockTenthsMhz = 1,
    kBoardValueCoreRatioMilli = 2,
    kBoardValueCoreMillivolts = 3,
    kBoardValueProcessorCelsius = 4,
    kBoardValueBoardCelsius = 5,
    kBoardValueMemoryMhz = 7,
    kBoardValueMemoryMillivolts = 8,
    kBoardValueMemoryMb = 10,
    kBoardValue12VoltMillivolts = 11,
    kBoardValue5VoltMillivolts = 12,
    kBoardValue3Volt3Millivolts = 13,
    kBoardValueCpuFanRpm = 14,
    kBoardValueChassis1FanRpm = 15,
    kBoardValueChassis2FanRpm = 16,
    kBoardValueLastFanRpm = 19,
};

// Items of FormatSystemInfoItem; the numbers are fixed (other screens' tables name them).
enum SYSTEM_INFO_ITEM : UINT32 {
    kSystemInfoBoardLine = 0,        // "<board model>    BIOS Ver. <version>"
    kSystemInfoProcessorName = 1,
    kSystemInfoProcessorClock = 2,   // "%d MHz"
    kSystemInfoApuClock = 3,         // "%d.%d MHz"
    kSystemInfoCoreRatio = 4,        // "36.25x"
    kSystemInfoCoreVoltage = 5,      // warns above 1630 mV
    kSystemInfoProcessorTemperature = 6,  // warns at 85 °C
    kSystemInfoBoardTemperature = 7,      // warns at 60 °C
    kSystemInfoMemorySummary = 8,    // "%d MB (DDR4 %dMHz)"
    kSystemInfoMemoryClock = 9,
    kSystemInfoMemoryVoltage = 10,   // warns above 2000 mV
    kSystemInfoZeroVolts = 11,
    kSystemInfoMemorySize = 12,
    kSystemInfo3Volt3 = 13,
    kSystemInfo5Volt = 14,
    kSystemInfo12Volt = 15,
    kSystemInfoCpuFan = 16,          // fan items also return the raw RPM
    kSystemInfoChassis1Fan = 17,
    kSystemInfoChassis2Fan = 18,
    kSystemInfoLastFan = 21,
};

// The colour escapes of the label renderer at the start of a value text.
inline constexpr CHAR16 kWarningEscape[] = u"\x1b[;42;m";  // out of range: red
inline constexpr CHAR16 kGreyEscape[] = u"\x1b[;37;m";     // labels, "N/A" fan speeds
inline constexpr CHAR16 kValueEscape[] = u"\x1b[;45;m";    // slot and port values: white

// Characters of a system-information or slot text buffer (the terminator included).
constexpr UINTN kSystemInfoTextLength = 81;
constexpr UINTN kStoragePortCount = 8;
constexpr UINTN kMemorySlotCount = 4;

typedef EFI_STATUS (*BOARD_VALUE_READER)(UINT32 channel, UINT64* outValue);
typedef EFI_STATUS (*DIMM_TEXT_FORMATTER)(UINT32 slot, CHAR16** inOutText);
typedef EFI_STATUS (*SYSTEM_INFO_FORMATTER)(UINT32 item, CHAR16** inOutText, UINT64* outRawValue);
typedef EFI_STATUS (*TUNING_PROFILE_GETTER)(UINT8* outCurrent, UINT8* outCount);
typedef VOID (*TUNING_PROFILE_SETTER)(UINT8 profile);
typedef EFI_STATUS (*STORAGE_PORT_TEXT_GETTER)(UINT32 port, const CHAR16** outText);
typedef BOOLEAN (*LIVE_VALUE_TEST)(UINT16 promptId, UINT8* outCount);
typedef VOID (*LIVE_VALUE_FORMATTER)(UINT16 promptId, UINT8 index, CHAR16** inOutText);

// The board's settings and hooks, in this order (callers reach the tuning setter as the
// record's eleventh field).
struct BOARD_INFO_HOOKS {
    UINT8 CpuGroupSize;       // hardware-monitor panel groups
    UINT8 MemoryGroupSize;
    UINT8 VoltageGroupSize;
    BOARD_VALUE_READER ReadBoardValue;
    UINT8 FanHeaderCount;     // headers of the fan page
    UINT8 MemorySlotCount;
    DIMM_TEXT_FORMATTER FormatDimmInfo;
    SYSTEM_INFO_FORMATTER FormatSystemInfoItem;
    UINT8 SimpleModeFanCount;
    TUNING_PROFILE_GETTER GetTuningProfileSetting;
    TUNING_PROFILE_SETTER SetTuningProfileSetting;
    UINT8 StoragePortCount;
    STORAGE_PORT_TEXT_GETTER GetStoragePortText;
    LIVE_VALUE_TEST HasLiveSettingValue;
    LIVE_VALUE_FORMATTER FormatLiveSettingValue;
};

// This board's record: initialised statically, never changed.
extern const BOARD_INFO_HOOKS gBoardInfoHooks;

// One raw number of a channel from another driver's protocol, located anew at each call;
// 0 when the source is missing or the channel carries nothing. Always EFI_SUCCESS (but
// EFI_INVALID_PARAMETER for a null out-pointer).
EFI_STATUS ReadBoardValue(UINT32 channel, UINT64* outValue);

// Frees *inOutText when set and puts a new kSystemInfoTextLength-character text of the item
// there; leaves it untouched for an item without text or when the setup service cannot find
// "Setup" or "Aerix". Fan items also give their RPM in *outRawValue (may be null).
EFI_STATUS FormatSystemInfoItem(UINT32 item, CHAR16** inOutText, UINT64* outRawValue);

// Only when *inOutText is null or empty: a new text "<grey>DIMM_A1: <white>module size speed"
// (or "N/A") of the slot (0-3); the caller's text otherwise stays.
EFI_STATUS FormatDimmInfo(UINT32 slot, CHAR16** inOutText);

// The port's line (0-7) as BuildStoragePortList left it: borrowed, valid until the next build.
EFI_STATUS GetStoragePortText(UINT32 port, const CHAR16** outText);
// Builds the eight port lines from the disks' information ("N/A" where nothing is found).
EFI_STATUS BuildStoragePortList();

// At setup entry: finds the setup service (stops when there is none) and the memory-profile
// service, builds the fan presets and the port lines, reads the APU clock and ratio once.
EFI_STATUS InitBoardInfo();
// The memory-profile service InitBoardInfo found, or null.
struct MEMORY_PROFILE_PROTOCOL;
MEMORY_PROFILE_PROTOCOL* GetMemoryProfileService();

// Reads a string of a package list into the caller's pool buffer (*inOutBuffer, of
// *inOutSize bytes; both may start 0) in the list's language that best matches
// "PlatformLang" (else "en-US"), trying the list's other languages when that one is refused.
// A buffer too small is freed and replaced by one of the reported size; when that fails
// *inOutBuffer is null and EFI_OUT_OF_RESOURCES comes back. EFI_NOT_FOUND without the HII
// string protocol or the list's languages; other results unchanged.
EFI_STATUS GetHiiStringWithRetry(EFI_HII_HANDLE packageList, EFI_STRING_ID id, UINTN* inOutSize, CHAR16** inOutBuffer);

// Returns the providers' state (remembered values, the port lines) to its start.
VOID ResetBoardInfo();
