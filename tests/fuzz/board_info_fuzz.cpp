// The system-information providers read other drivers' records: the clock record, the
// hardware monitor's readings, the memory voltage, the memory modules' records, the
// processor name, the memory controller's registers and the live "Setup", "Aerix" and
// overclocking stores the setup service hands out. The input is all of it: which services
// are there and which calls fail, the numbers, the stores' sizes, the module records and the name. Every
// item, slot and live value is formatted over it and the tuning profile is worked; nothing
// may be read outside a record or a store, every text must end within its room, nothing may
// leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board_register_reader.h"
#include "board/clock_record.h"
#include "board/hardware_monitor.h"
#include "board/memory_modules.h"
#include "board/processor_name.h"
#include "board/voltage_service.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/system_info/board_info_internal.h"
#include "gsetup/system_info/live_value_tables.h"
#include "gsetup/system_info/tuning_values.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/setup_service_protocol.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint64_t Number(unsigned bytes) {
        uint64_t value = 0;
        for (unsigned i = 0; i < bytes; i++)
            value |= uint64_t(Byte()) << (8 * i);
        return value;
    }
};

constexpr EFI_GUID kOcSettingsGuid = {0xc05fba7d, 0x7a92, 0x49e0, {0xbc, 0xee, 0x23, 0x3b, 0x14, 0xdc, 0xa8, 0x03}};

// What the input made of the board for one run.
struct Board {
    uint8_t absent = 0;    // bit i: the i-th service is not there
    uint8_t failures = 0;  // bits 0-3: the slots whose module read fails, bit 4: the voltage's
    int32_t readings[16] = {};
    uint64_t memoryMillivolts = 0;
    uint8_t controllerStatus = 0;
    uint32_t registers[16] = {};
    MEMORY_MODULE_RECORD modules[kMemorySlotCount] = {};
    std::vector<uint8_t> setup, aerix, oc;
    std::vector<CHAR8> name;
    PROCESSOR_NAME_RECORD nameRecord = {};
} gBoard;

// A sensor's or a register's reading: one of sixteen numbers, picked by its id.
INT32 EFIAPI Read(UINT32 sensor) { return gBoard.readings[(sensor * 7 + (sensor >> 4)) & 15]; }
EFI_STATUS EFIAPI GetVoltage(UINT64* out) {
    *out = gBoard.memoryMillivolts;
    return gBoard.failures & 0x10 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetModule(UINT32 slot, MEMORY_MODULE_RECORD* out) {
    if (slot >= kMemorySlotCount || gBoard.failures & (1u << slot))
        return EFI_NOT_FOUND;
    *out = gBoard.modules[slot];
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetRecord(PROCESSOR_NAME_PROTOCOL*, UINTN, PROCESSOR_NAME_RECORD** out) {
    gBoard.nameRecord.Name = gBoard.name.data();
    *out = &gBoard.nameRecord;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ReadStatus(UINTN, UINT8* out) {
    *out = gBoard.controllerStatus;
    return EFI_SUCCESS;
}
EFI_STATUS ReadConfig(UINT64 address, UINT8 width, UINT32* out) {
    const uint32_t value = gBoard.registers[(address >> 2) & 15];
    *out = width == 4 ? value : value & ((1u << (8 * width)) - 1);
    return EFI_SUCCESS;
}
EFI_STATUS WriteConfig(UINT64, UINT8, UINT32) { return EFI_SUCCESS; }

// The stores as the setup service finds them: exactly their size, so a read past one is caught.
EFI_STATUS EFIAPI FindVariable(const CHAR16* name, const EFI_GUID* guid, VOID** outBuffer, UINTN* outSize) {
    std::vector<uint8_t>* store = nullptr;
    if (StringsEqual(name, u"Setup") && SameGuid(guid, &kBoardSetupVariableGuid))
        store = &gBoard.setup;
    else if (StringsEqual(name, u"Aerix") && SameGuid(guid, &kBoardSetupVariableGuid))
        store = &gBoard.aerix;
    else if (StringsEqual(name, u"VARSTORE_OCMR_SETTINGS_NAME") && SameGuid(guid, &kOcSettingsGuid))
        store = &gBoard.oc;
    if (!store || store->empty())
        return EFI_NOT_FOUND;
    *outBuffer = store->data();
    *outSize = store->size();
    return EFI_SUCCESS;
}

struct World {
    host::HostFirmware firmware;
    CLOCK_RECORD_PROTOCOL clocks = {};
    HARDWARE_MONITOR_PROTOCOL monitor = {Read, Read, Read};
    VOLTAGE_SERVICE_PROTOCOL voltage = {GetVoltage};
    MEMORY_MODULE_PROTOCOL modules = {GetModule};
    PROCESSOR_NAME_PROTOCOL processorName = {GetRecord};
    BOARD_REGISTER_READER_PROTOCOL registerReader = {nullptr, ReadStatus};
    SETUP_SERVICE_PROTOCOL setupService = {};
    World() {
        setupService.FindVariable = FindVariable;
        gBoardConfigReader = ReadConfig;
        gBoardConfigWriter = WriteConfig;
    }
    // The services the input leaves there, each on a handle of its own.
    std::vector<std::pair<EFI_HANDLE, std::pair<const EFI_GUID*, VOID*>>> Install(uint8_t absent) {
        const std::pair<const EFI_GUID*, VOID*> all[] = {
            {&kClockRecordProtocolGuid, &clocks},         {&kHardwareMonitorProtocolGuid, &monitor},
            {&kMemoryVoltageProtocolGuid, &voltage},      {&kMemoryModuleProtocolGuid, &modules},
            {&kProcessorNameProtocolGuid, &processorName}, {&kBoardRegisterReaderProtocolGuid, &registerReader},
        };
        std::vector<std::pair<EFI_HANDLE, std::pair<const EFI_GUID*, VOID*>>> installed;
        for (unsigned i = 0; i < sizeof(all) / sizeof(all[0]); i++) {
            if (absent & (1u << i))
                continue;
            EFI_HANDLE handle = nullptr;
            if (gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(all[i].first), EFI_NATIVE_INTERFACE,
                                              all[i].second) != EFI_SUCCESS)
                std::abort();
            installed.push_back({handle, all[i]});
        }
        EFI_HANDLE handle = nullptr;
        if (gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), EFI_NATIVE_INTERFACE,
                                          &setupService) != EFI_SUCCESS)
            std::abort();
        installed.push_back({handle, {&kSetupServiceProtocolGuid, &setupService}});
        return installed;
    }
};

// A store of the size the input says, filled with the input's next bytes.
std::vector<uint8_t> Store(Input& in, size_t wanted) {
    std::vector<uint8_t> bytes(wanted);
    for (uint8_t& byte : bytes)
        byte = in.Byte();
    return bytes;
}

// A provider's text ends within its room and is freed.
void Check(CHAR16*& text) {
    if (text && StringLengthBounded(text, kSystemInfoTextLength) >= kSystemInfoTextLength)
        std::abort();
    FreePoolAndClear(&text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    Input in{data, size};
    gBoard = {};
    gBoard.absent = in.Byte();
    gBoard.failures = in.Byte();
    world->clocks = {UINT32(in.Number(4)), UINT32(in.Number(4)), UINT32(in.Number(4)), UINT32(in.Number(4)),
                     UINT32(in.Number(4))};
    for (int32_t& reading : gBoard.readings)
        reading = INT32(in.Number(4));
    gBoard.memoryMillivolts = in.Number(8);
    gBoard.controllerStatus = in.Byte();
    for (uint32_t& value : gBoard.registers)
        value = UINT32(in.Number(4));
    // Sizes around the bytes the providers read: "Setup" 448-449, "Aerix" 4-40, the
    // overclocking store 8-13.
    const uint8_t sizes = in.Byte();
    gBoard.setup = Store(in, sizes & 1 ? 440 + (in.Byte() & 15) : 0);
    gBoard.aerix = Store(in, sizes & 2 ? 32 + (in.Byte() & 15) : 0);
    gBoard.oc = Store(in, sizes & 4 ? 6 + (in.Byte() & 15) : 0);
    for (MEMORY_MODULE_RECORD& module : gBoard.modules) {
        auto* bytes = reinterpret_cast<uint8_t*>(&module);
        for (size_t i = 0; i < sizeof(module); i++)
            bytes[i] = in.Byte();
    }
    // The rest is the processor's name; it ends, but anywhere.
    gBoard.name.assign(data + in.at, data + size);
    gBoard.name.push_back(0);

    const auto installed = world->Install(gBoard.absent);
    const size_t before = world->firmware.OutstandingAllocations();
    for (UINT32 item = 0; item <= kSystemInfoLastFan + 1; item++) {
        CHAR16* text = nullptr;
        UINT64 raw = 0;
        if (FormatSystemInfoItem(item, &text, &raw) != EFI_SUCCESS)
            std::abort();
        Check(text);
    }
    for (UINT32 slot = 0; slot < kMemorySlotCount; slot++) {
        CHAR16* text = nullptr;
        if (FormatDimmInfo(slot, &text) != EFI_SUCCESS)
            std::abort();
        Check(text);
    }
    using namespace live_values;
    std::vector<UINT16> prompts = {0, 0xFFFF};
    for (const auto& row : kF15Timings)
        prompts.push_back(row.Key);
    for (const auto& row : kF15Extended)
        prompts.push_back(row.Key);
    for (const auto& row : kF17Timings)
        prompts.push_back(row.Key);
    for (const auto& row : kVoltages)
        prompts.push_back(row.Key);
    for (UINT16 prompt : prompts) {
        UINT8 count = 0;
        const BOOLEAN live = HasLiveSettingValue(prompt, &count);
        for (UINT8 index = 0; index < 3; index++) {
            CHAR16* text = nullptr;
            FormatLiveSettingValue(prompt, live ? index : UINT8(index + count), &text);
            Check(text);
        }
        CHAR16 timing[6] = {};
        (void)FormatDramExtendedTiming(prompt, prompt & 1, timing);  // the text is what is checked
        if (StringLengthBounded(timing, 6) >= 6)
            std::abort();
    }
    UINT8 current = 0, count = 0;
    if (!IsError(GetTuningProfileSetting(&current, &count)))
        SetTuningProfileSetting(UINT8(current + 1));
    RememberTuningProfileState();
    CheckTuningProfileCustomized();
    ApplyTuningProfileToOcSettings();
    (void)IsPageAnimationEnabled();
    if (world->firmware.OutstandingAllocations() != before)
        std::abort();

    ResetTuningValues();
    for (const auto& entry : installed)
        (void)gBS->UninstallProtocolInterface(entry.first, const_cast<EFI_GUID*>(entry.second.first), entry.second.second);
    return 0;
}
