/*
 * Turns readings that other drivers publish as protocols into the text lines of the system
 * information, and hands the functions to the screens through one hook table. FormatSystemInfoItem
 * takes a number from ReadBoardValue, which routes a channel to the clock record, the hardware
 * monitor or the memory voltage service, then formats it and marks it when it is outside its
 * limits. Readings are not kept here: each one locates its protocol again, and a missing source
 * reads 0. The text functions free the caller's old buffer and hand back a new pool buffer, so the
 * caller must pass null or a pool allocation and owns the result.
 */
#include "gsetup/system_info/board_info.h"

#include "board/clock_record.h"
#include "board/hardware_monitor.h"
#include "board/memory_modules.h"
#include "board/memory_profile.h"
#include "board/processor_name.h"
#include "board/voltage_service.h"
#include "gsetup/system_info/board_info_internal.h"
#include "gsetup/system_info/tuning_values.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/setup_service_protocol.h"

// Settings of the build: the board model of the system-information line and the firmware
// version as two two-digit parts.
#ifndef SETUP_BOARD_MODEL_NAME
#define SETUP_BOARD_MODEL_NAME "VX-A320M"
#endif
#ifndef SETUP_FIRMWARE_VERSION_MAJOR
// Both parts must be narrow string literals, because the board line prints them with %a side by
// side: "06" and "01" read "0601". A build may define its own values first.
#define SETUP_FIRMWARE_VERSION_MAJOR "06"
#endif
#ifndef SETUP_FIRMWARE_VERSION_MINOR
#define SETUP_FIRMWARE_VERSION_MINOR "01"
#endif

// The entries are bound by position, so their order must match the structure's fields; two counts
// or two functions of the same type swapped here would still compile.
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

namespace {

// The hardware monitor's sensor ids on this board.
constexpr UINT32 kCoreVoltageSensor = 2386;
// The two temperature sensors are read in tenths of a degree; ReadMonitor divides by 10.
constexpr UINT32 kProcessorTemperatureSensor = 2376;
constexpr UINT32 kBoardTemperatureSensor = 2378;
constexpr UINT32 k12VoltSensor = 2392;
constexpr UINT32 k5VoltSensor = 2390;
constexpr UINT32 k3Volt3Sensor = 2388;
// Indexed by the fan channel's distance from kBoardValueCpuFanRpm, so the order here decides which
// header each fan line shows.
constexpr UINT32 kFanSensors[] = {2380, 2382, 2384};
// Headers the board does not carry read fan sensor 0.
constexpr UINT32 kMissingFanSensor = 0;

// The processor name is broken before this many characters.
constexpr UINTN kProcessorNameLineLength = 38;

// "Aerix": each fan group's lower-limit byte (18 bytes a group).
constexpr UINTN kFanLowerLimitBytes[] = {4, 22, 40};
// One more than the highest offset above: reading byte 40 needs a store of at least 41 bytes. A
// further fan group must raise this too.
constexpr UINTN kAerixMinimumSize = 41;

// In the order of the slot numbers handed to the memory module service; FormatDimmInfo checks the
// slot against kMemorySlotCount before indexing.
constexpr const CHAR16* kSlotNames[kMemorySlotCount] = {u"DIMM_A1", u"DIMM_A2", u"DIMM_B1", u"DIMM_B2"};

MEMORY_PROFILE_PROTOCOL* gMemoryProfileService = nullptr;
// Only marks that InitBoardInfo has found the setup service once. FindSetupStore does its own
// lookup and does not use this pointer.
SETUP_SERVICE_PROTOCOL* gKnownSetupService = nullptr;

// Returns null both when the boot services table is not set and when no driver has published the
// protocol, so each caller needs just one check. The interface stays the property of its driver
// and must not be freed.
template <typename T>
T* LocateBoardProtocol(const EFI_GUID& guid) {
    VOID* interface = nullptr;
    if (!gBS || IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&guid), nullptr, &interface)))
        return nullptr;
    return static_cast<T*>(interface);
}

// The reading is narrowed to INT32 before it is widened, so a negative one, such as a temperature
// below zero, keeps its sign. A monitor that leaves the function pointer null reads 0.
INT64 ReadSensor(HARDWARE_MONITOR_READ read, UINT32 sensor) { return read ? INT64(INT32(read(sensor))) : 0; }

UINT64 ReadClockField(UINT32 channel) {
    const auto* clocks = LocateBoardProtocol<CLOCK_RECORD_PROTOCOL>(kClockRecordProtocolGuid);
    if (!clocks)
        return 0;
    switch (channel) {
    case kBoardValueProcessorMhz: return clocks->ProcessorMhz;
    case kBoardValueApuClockTenthsMhz: return clocks->ApuClockTenthsMhz;
    case kBoardValueCoreRatioMilli: return clocks->CoreRatioMilli;
    case kBoardValueMemoryMhz: return clocks->MemoryMhz;
    // ReadBoardValue sends just five channels here, so the default is kBoardValueMemoryMb. A new
    // clock channel needs its own case, or it would return the memory size.
    default: return clocks->MemoryMb;
    }
}

// Returns a signed value that ReadBoardValue passes on as UINT64; callers cast it back to INT64. A
// raw temperature of -50 becomes -5 and survives the round trip.
INT64 ReadMonitor(UINT32 channel) {
    const auto* monitor = LocateBoardProtocol<HARDWARE_MONITOR_PROTOCOL>(kHardwareMonitorProtocolGuid);
    if (!monitor)
        return 0;
    switch (channel) {
    case kBoardValueCoreMillivolts: return ReadSensor(monitor->ReadVoltage, kCoreVoltageSensor);
    case kBoardValueProcessorCelsius: return ReadSensor(monitor->ReadTemperature, kProcessorTemperatureSensor) / 10;
    case kBoardValueBoardCelsius: return ReadSensor(monitor->ReadTemperature, kBoardTemperatureSensor) / 10;
    case kBoardValue12VoltMillivolts: return ReadSensor(monitor->ReadVoltage, k12VoltSensor);
    case kBoardValue5VoltMillivolts: return ReadSensor(monitor->ReadVoltage, k5VoltSensor);
    case kBoardValue3Volt3Millivolts: return ReadSensor(monitor->ReadVoltage, k3Volt3Sensor);
    default: {
        // Relies on ReadBoardValue having checked the range: a channel below kBoardValueCpuFanRpm
        // would wrap to a huge number and read the missing-fan sensor.
        const UINT32 fan = channel - kBoardValueCpuFanRpm;
        return ReadSensor(monitor->ReadFanSpeed, fan < 3 ? kFanSensors[fan] : kMissingFanSensor);
    }
    }
}

// The live "Setup" or "Aerix" store of at least `minimumSize` bytes, through the setup service.
UINT8* FindSetupStore(const CHAR16* name, UINTN minimumSize) {
    auto* service = LocateBoardProtocol<SETUP_SERVICE_PROTOCOL>(kSetupServiceProtocolGuid);
    VOID* buffer = nullptr;
    UINTN size = 0;
    // The size check is what lets callers index the store without further tests, so minimumSize
    // must cover the highest byte they read. The pointer leads into the service's own buffer, not
    // to a copy made here.
    if (!service || !service->FindVariable ||
        IsError(service->FindVariable(name, &kBoardSetupVariableGuid, &buffer, &size)) || !buffer || size < minimumSize)
        return nullptr;
    return static_cast<UINT8*>(buffer);
}

// "%d.%03d V" of a signed millivolt reading (a negative one keeps its sign in front). The
// magnitude is taken unsigned: the most negative reading has no positive INT64.
VOID FormatVolts(CHAR16* text, INT64 millivolts) {
    // The sign is printed separately because the whole volts alone can lose it: -500 has 0 whole
    // volts and must still read "-0.500 V".
    const UINT64 magnitude = millivolts < 0 ? 0 - UINT64(millivolts) : UINT64(millivolts);
    FormatString(text, kSystemInfoTextLength, u"%a%lu.%03lu V", millivolts < 0 ? "-" : "", magnitude / 1000,
                 magnitude % 1000);
}

// 36250 → "36.25x": the fraction's trailing zeros go, its leading zeros stay.
VOID FormatRatio(CHAR16* text, UINT64 milli) {
    UINT64 fraction = milli % 1000;
    if (fraction == 0) {
        FormatString(text, kSystemInfoTextLength, u"%lux", milli / 1000);
        return;
    }
    // The digit count shrinks with each zero removed and then serves as the zero-padded width.
    // 36050 leaves fraction 5 with 2 digits and gives "36.05x"; without the width it would read
    // "36.5x".
    UINTN digits = 3;
    while (fraction % 10 == 0) {
        fraction /= 10;
        digits--;
    }
    FormatString(text, kSystemInfoTextLength, u"%lu.%0*lux", milli / 1000, int(digits), fraction);
}

// The processor name, broken at the last space of its first 38 characters when it is that
// long; " " without the service. The name is the other driver's: read up to the text's room.
VOID FormatProcessorName(CHAR16* text) {
    auto* service = LocateBoardProtocol<PROCESSOR_NAME_PROTOCOL>(kProcessorNameProtocolGuid);
    PROCESSOR_NAME_RECORD* record = nullptr;
    if (!service || !service->GetRecord || IsError(service->GetRecord(service, 0, &record)) || !record ||
        !record->Name) {
        FormatString(text, kSystemInfoTextLength, u" ");
        return;
    }
    const UINTN length = StringLengthBounded(record->Name, kSystemInfoTextLength - 1);
    // Each byte goes through UINT8 so that one above 0x7F is not sign-extended into an unrelated
    // 16-bit character.
    for (UINTN i = 0; i < length; i++)
        text[i] = CHAR16(UINT8(record->Name[i]));
    text[length] = 0;
    if (length < kProcessorNameLineLength)
        return;
    // Searches backwards from index 37. The space is overwritten by the line break, so the text
    // grows no longer; a name with no space there stays on one line.
    for (UINTN i = kProcessorNameLineLength; i-- > 0;) {
        if (text[i] == u' ') {
            text[i] = u'\n';
            break;
        }
    }
}

// The lower-limit RPM of a fan group, or 0 when the group never warns.
UINT64 FanLowerLimit(const UINT8* aerix, UINTN group) {
    // The group must be 0 to 2 and the store at least kAerixMinimumSize bytes. A limit byte of 5
    // means (5 + 1) * 100 = 600 RPM.
    const UINT8 limitByte = aerix[kFanLowerLimitBytes[group]];
    return limitByte == 0 ? 0 : (UINT64(limitByte) + 1) * 100;
}

}  // namespace

// The "Setup" store GUID of the board's live stores ("Setup", "Aerix").

EFI_STATUS ReadBoardValue(UINT32 channel, UINT64* outValue) {
    // A null output is the one error. A source that is missing or fails still gives success with
    // 0, so callers cannot tell it from a true zero.
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    switch (channel) {
    case kBoardValueProcessorMhz:
    case kBoardValueApuClockTenthsMhz:
    case kBoardValueCoreRatioMilli:
    case kBoardValueMemoryMhz:
    case kBoardValueMemoryMb:
        *outValue = ReadClockField(channel);
        break;
    case kBoardValueMemoryMillivolts: {
        UINT64 millivolts = 0;
        auto* service = LocateBoardProtocol<VOLTAGE_SERVICE_PROTOCOL>(kMemoryVoltageProtocolGuid);
        if (!service || !service->GetVoltage || IsError(service->GetVoltage(&millivolts)))
            millivolts = 0;
        *outValue = millivolts;
        break;
    }
    case kBoardValueCoreMillivolts:
    case kBoardValueProcessorCelsius:
    case kBoardValueBoardCelsius:
    case kBoardValue12VoltMillivolts:
    case kBoardValue5VoltMillivolts:
    case kBoardValue3Volt3Millivolts:
        *outValue = UINT64(ReadMonitor(channel));
        break;
    default:
        *outValue = channel >= kBoardValueCpuFanRpm && channel <= kBoardValueLastFanRpm ? UINT64(ReadMonitor(channel)) : 0;
        break;
    }
    return EFI_SUCCESS;
}

EFI_STATUS FormatSystemInfoItem(UINT32 item, CHAR16** inOutText, UINT64* outRawValue) {
    if (!inOutText)
        return EFI_INVALID_PARAMETER;
    // Items without a line here report success and leave the caller's text as it was, so success
    // does not prove that a text exists. The same holds just below when either store cannot be
    // found.
    if (item > kSystemInfoLastFan || item == 19 || item == 20)
        return EFI_SUCCESS;
    const UINT8* aerix = FindSetupStore(u"Aerix", kAerixMinimumSize);
    if (!FindSetupStore(u"Setup", 1) || !aerix)
        return EFI_SUCCESS;
    PoolPtr<CHAR16> text = PoolPtr<CHAR16>::AllocateZeroed(kSystemInfoTextLength);
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    CHAR16* out = text.Get();
    UINT64 raw = 0;
    bool warn = false;
    // Returns a copy of the value, so a case may read two channels and keep both results although
    // they share one variable.
    auto channel = [&raw](UINT32 number) {
        (void)ReadBoardValue(number, &raw);  // always succeeds; a missing source reads 0
        return raw;
    };
    switch (item) {
    case kSystemInfoBoardLine:
        FormatString(out, kSystemInfoTextLength, u"%a    BIOS Ver. %a%a", SETUP_BOARD_MODEL_NAME,
                     SETUP_FIRMWARE_VERSION_MAJOR, SETUP_FIRMWARE_VERSION_MINOR);
        break;
    case kSystemInfoProcessorName: FormatProcessorName(out); break;
    case kSystemInfoProcessorClock: FormatString(out, kSystemInfoTextLength, u"%ld MHz", INT64(channel(0))); break;
    case kSystemInfoApuClock: {
        const UINT64 tenths = channel(1);
        // The channel counts tenths of a MHz: 14005 prints as "1400.5 MHz".
        FormatString(out, kSystemInfoTextLength, u"%lu.%lu MHz", tenths / 10, tenths % 10);
        break;
    }
    case kSystemInfoCoreRatio: FormatRatio(out, channel(2)); break;
    case kSystemInfoCoreVoltage: {
        const INT64 millivolts = INT64(channel(3));
        // The bound itself is still accepted: 1630 mV is plain and 1631 mV is marked. The
        // temperatures below differ, as they are marked from the limit itself upwards.
        warn = millivolts > 1630;
        FormatVolts(out, millivolts);
        break;
    }
    case kSystemInfoProcessorTemperature:
    case kSystemInfoBoardTemperature: {
        const INT64 celsius = INT64(channel(item == kSystemInfoProcessorTemperature ? 4 : 5));
        warn = celsius >= (item == kSystemInfoProcessorTemperature ? 85 : 60);
        FormatString(out, kSystemInfoTextLength, u"%ld\u00B0C", celsius);
        break;
    }
    case kSystemInfoMemorySummary: {
        const UINT64 size = channel(10);
        FormatString(out, kSystemInfoTextLength, u"%lu MB (DDR4 %luMHz)", size, channel(7));
        break;
    }
    case kSystemInfoMemoryClock: FormatString(out, kSystemInfoTextLength, u"%lu MHz", channel(7)); break;
    case kSystemInfoMemoryVoltage: {
        const INT64 millivolts = INT64(channel(8));
        warn = millivolts > 2000;
        FormatVolts(out, millivolts);
        break;
    }
    case kSystemInfoZeroVolts: FormatVolts(out, 0); break;
    case kSystemInfoMemorySize: FormatString(out, kSystemInfoTextLength, u"%lu MB", channel(10)); break;
    case kSystemInfo3Volt3:
    case kSystemInfo5Volt:
    case kSystemInfo12Volt: {
        struct RAIL { UINT32 Channel; INT64 Low, High; };
        // The rows follow the order of the items 3.3 V, 5 V, 12 V, since the item number is the
        // index. Each band is ten percent either side of nominal, for example 3300 - 330 = 2970
        // and 3300 + 330 = 3630 millivolts.
        static constexpr RAIL kRails[] = {{13, 2970, 3630}, {12, 4500, 5500}, {11, 10800, 13200}};
        const RAIL& rail = kRails[item - kSystemInfo3Volt3];
        const INT64 millivolts = INT64(channel(rail.Channel));
        warn = millivolts < rail.Low || millivolts > rail.High;
        FormatVolts(out, millivolts);
        break;
    }
    default: {  // fans: 16-18 the three headers, 21 a header the board does not carry
        // The header the board does not carry borrows group 0's limit, which keeps the index
        // inside the three groups.
        const UINTN group = item == kSystemInfoLastFan ? 0 : item - kSystemInfoCpuFan;
        const INT64 rpm = INT64(channel(item == kSystemInfoLastFan ? kBoardValueLastFanRpm : kBoardValueCpuFanRpm + group));
        // Fans are the only items that fill the raw value; for the others the caller's variable is
        // left alone. It is written before the zero check, so a fan shown as N/A still reports 0.
        if (outRawValue)
            *outRawValue = UINT64(rpm);
        if (rpm == 0) {
            FormatString(out, kSystemInfoTextLength, u"%sN/A", kGreyEscape);
            break;
        }
        const UINT64 limit = FanLowerLimit(aerix, group);
        // A limit of 0 must be tested first, as it stands for no warning. With a limit of 600, 600
        // RPM is marked and 601 is not.
        warn = limit != 0 && rpm <= INT64(limit);
        FormatString(out, kSystemInfoTextLength, u"%ld RPM", rpm);
        break;
    }
    }
    if (warn) {
        PoolPtr<CHAR16> warned = PoolPtr<CHAR16>::AllocateZeroed(kSystemInfoTextLength);
        if (!warned)
            return EFI_OUT_OF_RESOURCES;
        // The escape has to come before the text, so the line is built again in a second buffer.
        // This must happen before the move below, because out still points into the first buffer.
        FormatString(warned.Get(), kSystemInfoTextLength, u"%s%s", kWarningEscape, out);
        text = static_cast<PoolPtr<CHAR16>&&>(warned);
    }
    // The old text is freed only once the new one is complete, so running out of memory leaves the
    // caller with its previous line.
    FreePoolAndClear(inOutText);
    *inOutText = text.Release();
    return EFI_SUCCESS;
}

EFI_STATUS FormatDimmInfo(UINT32 slot, CHAR16** inOutText) {
    if (!inOutText || slot >= kMemorySlotCount)
        return EFI_INVALID_PARAMETER;
    // A text that is already filled in is kept, so a module's line is made once per caller's
    // buffer. To have it read again, the caller must first clear the text.
    if (*inOutText && (*inOutText)[0])
        return EFI_SUCCESS;
    PoolPtr<CHAR16> text = PoolPtr<CHAR16>::AllocateZeroed(kSystemInfoTextLength);
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    auto* service = LocateBoardProtocol<MEMORY_MODULE_PROTOCOL>(kMemoryModuleProtocolGuid);
    MEMORY_MODULE_RECORD record = {};
    if (service && service->GetModule && !IsError(service->GetModule(slot, &record))) {
        // The module text is the other driver's: it ends within its field, whatever it wrote.
        record.Text[kMemoryModuleTextLength - 1] = 0;
        FormatString(text.Get(), kSystemInfoTextLength, u"%s%s: %s%s %uMB %uMHz", kGreyEscape, kSlotNames[slot],
                     kValueEscape, record.Text, record.SizeMb, record.SpeedMhz);
    } else {
        FormatString(text.Get(), kSystemInfoTextLength, u"%s%s: %sN/A", kGreyEscape, kSlotNames[slot], kValueEscape);
    }
    // An empty text the caller handed in is replaced, not leaked.
    FreePoolAndClear(inOutText);
    *inOutText = text.Release();
    return EFI_SUCCESS;
}

EFI_STATUS InitBoardInfo() {
    // Until the setup service is found, every call stops here with EFI_NOT_FOUND and sets nothing
    // else up, so a later call can try again.
    if (!gKnownSetupService) {
        gKnownSetupService = LocateBoardProtocol<SETUP_SERVICE_PROTOCOL>(kSetupServiceProtocolGuid);
        if (!gKnownSetupService)
            return EFI_NOT_FOUND;
    }
    // May stay null when no driver publishes the memory profile; that does not change the status,
    // which comes from the storage port list alone.
    gMemoryProfileService = LocateBoardProtocol<MEMORY_PROFILE_PROTOCOL>(kMemoryProfileProtocolGuid);
    // STUB: the fan presets (BuildFanPresets) belong to the fan tools, not built yet.
    const EFI_STATUS status = BuildStoragePortList();
    UINT64 value = 0;
    (void)ReadBoardValue(kBoardValueApuClockTenthsMhz, &value);  // always succeeds
    (void)ReadBoardValue(kBoardValueCoreRatioMilli, &value);
    return status;
}

// Null until InitBoardInfo has got past the setup service lookup, so callers must check it.
MEMORY_PROFILE_PROTOCOL* GetMemoryProfileService() { return gMemoryProfileService; }

// The service pointers are only forgotten, as their drivers own them, while the storage port lines
// are freed. InitBoardInfo then starts from its first step again.
VOID ResetBoardInfo() {
    gMemoryProfileService = nullptr;
    gKnownSetupService = nullptr;
    FreeStoragePortLines();
    ResetTuningValues();
}
