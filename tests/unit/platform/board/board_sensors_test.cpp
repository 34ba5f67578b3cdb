// The demo board's sensor driver on the host firmware: its services are found by the
// system information, its readings move over time, and what it does not carry reads empty.
#include <gtest/gtest.h>

#include <set>

#include "board/hardware_monitor.h"
#include "board/memory_modules.h"
#include "board/processor_name.h"
#include "gsetup/system_info/board_info.h"
#include "platform/board/board_sensors/board_sensors.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/subsystem_reset.h"

namespace {

// The firmware member is built before SetUp runs and destroyed after TearDown, so the sensors are
// installed and released while boot services exist.
class BoardSensorsTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    void SetUp() override { ASSERT_EQ(InstallBoardSensors(), EFI_SUCCESS); }
    void TearDown() override {
        ReleaseBoardSensors();
        ResetSubsystems();
    }
};

TEST_F(BoardSensorsTest, ReadingsMoveOverTimeAndMissingSensorsReadZero) {
    // Sets keep distinct values, so their sizes tell how often a reading changed; a repeated
    // reading does no harm.
    std::set<UINT64> cpuFan, coreVolts, temperature;
    for (int i = 0; i < 12; i++) {
        UINT64 value = 0;
        ASSERT_EQ(ReadBoardValue(kBoardValueCpuFanRpm, &value), EFI_SUCCESS);
        cpuFan.insert(value);
        ASSERT_EQ(ReadBoardValue(kBoardValueCoreMillivolts, &value), EFI_SUCCESS);
        coreVolts.insert(value);
        ASSERT_EQ(ReadBoardValue(kBoardValueProcessorCelsius, &value), EFI_SUCCESS);
        temperature.insert(value);
        EXPECT_GE(INT64(value), 42);
        EXPECT_LE(INT64(value), 48);
        // A sensor that is absent still answers with EFI_SUCCESS and a value of 0, so callers
        // cannot tell it from a stopped fan by the status.
        ASSERT_EQ(ReadBoardValue(kBoardValueChassis2FanRpm, &value), EFI_SUCCESS);
        EXPECT_EQ(value, 0u);  // nothing on CHA2
        // Time has to pass between samples: twelve passes of 150 ms cover 1.8 s of firmware clock.
        gBS->Stall(150 * 1000);
    }
    // More than three distinct values in twelve samples prove movement without pinning the curve.
    // Temperature needs just two, as its band of 42 to 48 holds seven whole degrees.
    EXPECT_GT(cpuFan.size(), 3u);
    EXPECT_GT(coreVolts.size(), 3u);
    EXPECT_GT(temperature.size(), 1u);
    UINT64 value = 1;
    ASSERT_EQ(ReadBoardValue(kBoardValueProcessorMhz, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 3600u);
    ASSERT_EQ(ReadBoardValue(kBoardValueMemoryMillivolts, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 1200u);
}

TEST_F(BoardSensorsTest, TheProcessorNameIsTheBrandStringAndEmptySlotsFail) {
    VOID* interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kProcessorNameProtocolGuid), nullptr, &interface), EFI_SUCCESS);
    auto* names = static_cast<PROCESSOR_NAME_PROTOCOL*>(interface);
    PROCESSOR_NAME_RECORD* record = nullptr;
    ASSERT_EQ(names->GetRecord(names, 0, &record), EFI_SUCCESS);
    ASSERT_NE(record->Name, nullptr);
    // Processor brand strings can be padded with leading blanks, so the name must arrive trimmed
    // as well as not empty.
    EXPECT_NE(record->Name[0], ' ');
    EXPECT_NE(record->Name[0], 0);
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kMemoryModuleProtocolGuid), nullptr, &interface), EFI_SUCCESS);
    auto* modules = static_cast<MEMORY_MODULE_PROTOCOL*>(interface);
    MEMORY_MODULE_RECORD module = {};
    EXPECT_EQ(modules->GetModule(0, &module), EFI_SUCCESS);
    EXPECT_EQ(module.SizeMb, 8192u);
    // Slot 1 and the far index 99 give the same status, so a caller may count upwards until
    // EFI_NOT_FOUND.
    EXPECT_EQ(modules->GetModule(1, &module), EFI_NOT_FOUND);
    EXPECT_EQ(modules->GetModule(99, &module), EFI_NOT_FOUND);
}

}  // namespace
