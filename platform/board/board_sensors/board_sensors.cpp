#include "platform/board/board_sensors/board_sensors.h"

#include "board/board_register_reader.h"
#include "board/clock_record.h"
#include "board/hardware_monitor.h"
#include "board/memory_modules.h"
#include "board/memory_profile.h"
#include "board/processor_name.h"
#include "board/root_port_record.h"
#include "board/voltage_service.h"
#include "platform/board/board_sensors/demo_board.h"
#include "platform/lib/cycle_counter.h"
#include "platform/lib/globals.h"
#include "platform/lib/processor.h"
#include "platform/lib/strings.h"

namespace {

// The sensors swing through their amplitude and back over 32 steps of about 2^27 cycles
// (a few seconds per swing on firmware, virtual time on the host).
constexpr UINTN kSwingSteps = 32;
constexpr UINTN kStepShift = 27;

INT32 Swing(const demo_board::SENSOR& sensor) {
    const UINTN step = UINTN(ReadCycleCounter() >> kStepShift) % kSwingSteps;
    const INT32 position = INT32(step < kSwingSteps / 2 ? step : kSwingSteps - step);  // 0 .. 16 .. 1
    return sensor.Base + sensor.Amplitude * (position - INT32(kSwingSteps / 4)) / INT32(kSwingSteps / 4);
}

INT32 ReadSensor(demo_board::SENSOR_KIND kind, UINT32 id) {
    for (const auto& sensor : demo_board::kSensors) {
        if (sensor.Id == id && sensor.Kind == kind)
            return sensor.Base == 0 ? 0 : Swing(sensor);
    }
    return 0;
}

INT32 EFIAPI ReadTemperature(UINT32 id) { return ReadSensor(demo_board::kTemperature, id); }
INT32 EFIAPI ReadVoltage(UINT32 id) { return ReadSensor(demo_board::kVoltage, id); }
INT32 EFIAPI ReadFanSpeed(UINT32 id) { return ReadSensor(demo_board::kFan, id); }

EFI_STATUS EFIAPI GetMemoryVoltage(UINT64* outMillivolts) {
    if (!outMillivolts)
        return EFI_INVALID_PARAMETER;
    *outMillivolts = demo_board::kMemoryMillivolts;
    return EFI_SUCCESS;
}

// The processor's brand string (CPUID 0x80000002-4), leading blanks dropped.
CHAR8 gProcessorName[49] = {};
PROCESSOR_NAME_RECORD gProcessorRecord = {nullptr, nullptr, gProcessorName};

VOID ReadProcessorName() {
    CHAR8 brand[49] = {};
    if (ReadCpuid(0x80000000).Eax >= 0x80000004) {
        for (UINT32 i = 0; i < 3; i++) {
            const CPUID_RESULT r = ReadCpuid(0x80000002 + i);
            const UINT32 words[4] = {r.Eax, r.Ebx, r.Ecx, r.Edx};
            for (UINT32 w = 0; w < 4; w++)
                for (UINT32 b = 0; b < 4; b++)
                    brand[16 * i + 4 * w + b] = CHAR8(words[w] >> (8 * b));
        }
    }
    const CHAR8* start = brand;
    while (*start == ' ')
        start++;
    (void)CopyString(gProcessorName, sizeof(gProcessorName), *start ? start : demo_board::kFallbackProcessorName);
}

EFI_STATUS EFIAPI GetProcessorRecord(PROCESSOR_NAME_PROTOCOL*, UINTN processor, PROCESSOR_NAME_RECORD** outRecord) {
    if (!outRecord || processor != 0)
        return EFI_INVALID_PARAMETER;
    *outRecord = &gProcessorRecord;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetModule(UINT32 slot, MEMORY_MODULE_RECORD* outRecord) {
    if (!outRecord)
        return EFI_INVALID_PARAMETER;
    if (slot >= sizeof(demo_board::kModules) / sizeof(demo_board::kModules[0]) || !demo_board::kModules[slot].Text[0])
        return EFI_NOT_FOUND;
    const auto& module = demo_board::kModules[slot];
    *outRecord = {};
    (void)CopyString(outRecord->Text, kMemoryModuleTextLength, module.Text);
    outRecord->SizeMb = module.SizeMb;
    outRecord->SpeedMhz = module.SpeedMhz;
    return EFI_SUCCESS;
}

UINT8 gSelectedProfile = kNoMemoryProfileSelected;

UINT8 EFIAPI GetProfileKind(MEMORY_PROFILE_PROTOCOL*) { return demo_board::kMemoryProfileKind; }
EFI_STATUS EFIAPI SelectProfile(MEMORY_PROFILE_PROTOCOL*, UINT8 index) {
    // Kind 1 offers one profile (index 0); 0xFF chooses none.
    if (index != 0 && index != kNoMemoryProfileSelected)
        return EFI_INVALID_PARAMETER;
    gSelectedProfile = index;
    return EFI_SUCCESS;
}
UINT8 EFIAPI GetSelectedIndex(MEMORY_PROFILE_PROTOCOL*) { return gSelectedProfile; }

EFI_STATUS EFIAPI ReadBoardRegister(UINTN registerNumber, UINT8* outValue) {
    if (!outValue)
        return EFI_INVALID_PARAMETER;
    if (registerNumber != kBoardStatusRegister)
        return EFI_NOT_FOUND;
    *outValue = demo_board::kBoardStatus;
    return EFI_SUCCESS;
}

CLOCK_RECORD_PROTOCOL gClockRecord = {demo_board::kProcessorMhz, demo_board::kApuClockTenthsMhz,
                                      demo_board::kCoreRatioMilli, demo_board::kMemoryMhz, demo_board::kMemoryMb};
HARDWARE_MONITOR_PROTOCOL gHardwareMonitor = {ReadTemperature, ReadVoltage, ReadFanSpeed};
VOLTAGE_SERVICE_PROTOCOL gMemoryVoltage = {GetMemoryVoltage};
PROCESSOR_NAME_PROTOCOL gProcessorNameService = {GetProcessorRecord};
MEMORY_MODULE_PROTOCOL gMemoryModules = {GetModule};
ROOT_PORT_RECORD_PROTOCOL gRootPortRecord = {demo_board::kChipsetRootPort, {}};
MEMORY_PROFILE_PROTOCOL gMemoryProfile = {GetProfileKind, SelectProfile, GetSelectedIndex, {}};
BOARD_REGISTER_READER_PROTOCOL gRegisterReader = {nullptr, ReadBoardRegister};

struct SERVICE {
    const EFI_GUID* Guid;
    VOID* Interface;
};
const SERVICE kServices[] = {
    {&kClockRecordProtocolGuid, &gClockRecord},       {&kHardwareMonitorProtocolGuid, &gHardwareMonitor},
    {&kMemoryVoltageProtocolGuid, &gMemoryVoltage},   {&kProcessorNameProtocolGuid, &gProcessorNameService},
    {&kMemoryModuleProtocolGuid, &gMemoryModules},    {&kRootPortRecordProtocolGuid, &gRootPortRecord},
    {&kMemoryProfileProtocolGuid, &gMemoryProfile},   {&kBoardRegisterReaderProtocolGuid, &gRegisterReader},
};

EFI_HANDLE gSensorHandle = nullptr;

}  // namespace

EFI_STATUS InstallBoardSensors() {
    ReadProcessorName();
    gSelectedProfile = kNoMemoryProfileSelected;
    (void)CopyString(gMemoryProfile.CurrentProfileName, kMemoryProfileNameLength, demo_board::kMemoryProfileName);
    for (const SERVICE& service : kServices) {
        const EFI_STATUS status = gBS->InstallProtocolInterface(&gSensorHandle, const_cast<EFI_GUID*>(service.Guid),
                                                                EFI_NATIVE_INTERFACE, service.Interface);
        if (IsError(status)) {
            ReleaseBoardSensors();
            return status;
        }
    }
    return EFI_SUCCESS;
}

VOID ReleaseBoardSensors() {
    if (!gSensorHandle)
        return;
    for (const SERVICE& service : kServices)
        (void)gBS->UninstallProtocolInterface(gSensorHandle, const_cast<EFI_GUID*>(service.Guid), service.Interface);  // one not installed: nothing to take off
    gSensorHandle = nullptr;
}
