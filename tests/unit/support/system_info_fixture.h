// The other drivers the system-information providers read, played on the host firmware:
// the setup service with its live stores, the clock record, hardware monitor, memory
// voltage, processor name and module services, and the disks with their PCI places.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "board/clock_record.h"
#include "board/hardware_monitor.h"
#include "board/memory_modules.h"
#include "board/processor_name.h"
#include "board/voltage_service.h"
#include "platform/board/demo_board_registers.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"
#include "system/setup_service_protocol.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/pci_io.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace sysinfo_test {

// FindStore accepts either of these two GUIDs for each store name; it does not tie a name to one
// of them.
constexpr EFI_GUID kSetupStore = {0xec87d643, 0xeba4, 0x4bb5, {0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9}};
constexpr EFI_GUID kOcStore = {0xc05fba7d, 0x7a92, 0x49e0, {0xbc, 0xee, 0x23, 0x3b, 0x14, 0xdc, 0xa8, 0x03}};

// Everything the fakes answer; one instance per test (the fakes' functions reach it here).
struct BoardState {
    // FindStore hands out pointers into these vectors, so resizing one while a provider holds its
    // address would leave that address stale.
    std::map<std::u16string, std::vector<UINT8>> stores;  // live setup stores by name
    // By sensor id; an id without an entry reads as 0.
    std::map<UINT32, INT32> temperatures, voltages, fans;
    std::string processorName;
    // When set, it takes precedence over processorName.
    const CHAR8* rawName = nullptr;  // a name that need not end
    bool hasModules = true;
    std::map<UINT32, MEMORY_MODULE_RECORD> modules;
    UINT64 memoryMillivolts = 0;
    // PCI configuration space of the root bridge: (bus, device, function) → 256 bytes.
    std::map<std::tuple<UINT8, UINT8, UINT8>, std::array<UINT8, 256>> config;
};
// Set by the fixture's SetUp and cleared by its TearDown; the fakes use it unchecked, so they must
// not be called outside a test.
inline BoardState* gState = nullptr;

inline EFI_STATUS EFIAPI FindStore(const CHAR16* name, const EFI_GUID* guid, VOID** outBuffer, UINTN* outSize) {
    const bool knownGuid = *guid == kSetupStore || *guid == kOcStore;
    // Looked up by name alone; an unknown name or GUID leaves both outputs untouched.
    auto it = gState->stores.find(std::u16string(reinterpret_cast<const char16_t*>(name)));
    if (!knownGuid || it == gState->stores.end())
        return EFI_NOT_FOUND;
    *outBuffer = it->second.data();
    *outSize = it->second.size();
    return EFI_SUCCESS;
}
// The count check keeps a query from adding an entry to the map, which operator[] would do for an
// unknown id.
inline INT32 EFIAPI Temperature(UINT32 id) { return gState->temperatures.count(id) ? gState->temperatures[id] : 0; }
inline INT32 EFIAPI Voltage(UINT32 id) { return gState->voltages.count(id) ? gState->voltages[id] : 0; }
inline INT32 EFIAPI Fan(UINT32 id) { return gState->fans.count(id) ? gState->fans[id] : 0; }
inline EFI_STATUS EFIAPI MemoryVoltage(UINT64* out) {
    *out = gState->memoryMillivolts;
    return EFI_SUCCESS;
}
// One record shared by all calls; its name points into the test's BoardState, so changing
// processorName may leave an earlier pointer stale until the next call.
inline PROCESSOR_NAME_RECORD gNameRecord = {};
inline EFI_STATUS EFIAPI ProcessorRecord(PROCESSOR_NAME_PROTOCOL*, UINTN, PROCESSOR_NAME_RECORD** out) {
    gNameRecord.Name = gState->rawName ? gState->rawName : gState->processorName.c_str();
    *out = &gNameRecord;
    return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI Module(UINT32 slot, MEMORY_MODULE_RECORD* out) {
    auto it = gState->modules.find(slot);
    if (it == gState->modules.end())
        return EFI_NOT_FOUND;
    *out = it->second;
    return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI RootBridgeRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                        UINT64 address, UINTN count, VOID* buffer) {
    // The address packs bus, device, function and register into one byte each, from bit 24 down:
    // 0x001F0210 is bus 0, device 31, function 2, register 0x10.
    const UINT8 bus = UINT8(address >> 24), device = UINT8(address >> 16), function = UINT8(address >> 8);
    const UINT32 offset = UINT32(address & 0xFF);
    // The width is a power of two: width 2 (32 bits) with a count of 3 reads 12 bytes.
    const UINTN bytes = (UINTN(1) << width) * count;
    auto it = gState->config.find({bus, device, function});
    // A function without configuration space reads as all ones, as on a real bus, and so does what
    // lies past byte 255: 4 bytes from 254 give two stored ones and two of 0xFF.
    for (UINTN i = 0; i < bytes; i++)
        static_cast<UINT8*>(buffer)[i] = it == gState->config.end() || offset + i >= 256 ? 0xFF : it->second[offset + i];
    return EFI_SUCCESS;
}

// A disk on a handle of its own: its path, its place on the controller and its identify data.
struct FakeDisk {
    EFI_DISK_INFO_PROTOCOL info;  // first: the protocol's address is the disk's
    UINT32 channel = 0, device = 0;
    // What WhichIde returns; the channel and device are filled in even when this is an error.
    EFI_STATUS whichIde = EFI_SUCCESS;
    std::array<UINT16, 256> identify = {};
    // The handle's device path protocol points at these bytes, so they must not be reallocated
    // once the disk is installed.
    std::vector<UINT8> path;
};
inline EFI_STATUS EFIAPI DiskWhichIde(EFI_DISK_INFO_PROTOCOL* self, UINT32* channel, UINT32* device) {
    auto* disk = reinterpret_cast<FakeDisk*>(self);
    *channel = disk->channel;
    *device = disk->device;
    return disk->whichIde;
}
inline EFI_STATUS EFIAPI DiskIdentify(EFI_DISK_INFO_PROTOCOL* self, VOID* data, UINT32* size) {
    auto* disk = reinterpret_cast<FakeDisk*>(self);
    // A short buffer is refused with the needed size in `size`, so a caller can ask again with 512
    // bytes, the 256 identify words.
    if (*size < 512) {
        *size = 512;
        return EFI_BUFFER_TOO_SMALL;
    }
    memcpy(data, disk->identify.data(), 512);
    *size = 512;
    return EFI_SUCCESS;
}

// A PCI function with its own path (a prefix of its disks' paths) and location.
struct FakePciFunction {
    EFI_PCI_IO_PROTOCOL io;  // first
    UINTN bus = 0, device = 0, function = 0;
    std::vector<UINT8> path;
};
inline EFI_STATUS EFIAPI PciConfigRead(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                                       VOID* buffer) {
    auto* f = reinterpret_cast<FakePciFunction*>(self);
    // RootBridgeRead ignores its protocol argument, so null will do. Going through it makes both
    // protocols answer from the same mState.config.
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* none = nullptr;
    return RootBridgeRead(none, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH(width),
                          PciRootBridgeAddress(UINT8(f->bus), UINT8(f->device), UINT8(f->function), offset), count, buffer);
}
inline EFI_STATUS EFIAPI PciLocation(EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus, UINTN* device, UINTN* function) {
    auto* f = reinterpret_cast<FakePciFunction*>(self);
    *segment = 0;
    *bus = f->bus;
    *device = f->device;
    *function = f->function;
    return EFI_SUCCESS;
}

// PCI nodes (device, function) and the end node.
inline std::vector<UINT8> PciNodes(std::vector<std::pair<UINT8, UINT8>> nodes) {
    // The root node's 12 bytes come first, so a path of two PCI nodes is 12 + 2 * 6 + 4 = 28 bytes
    // long.
    std::vector<UINT8> bytes = {ACPI_DEVICE_PATH, 1, 12, 0, 0x41, 0xD0, 0x0A, 0x03, 0, 0, 0, 0};
    // The pair is (device, function), but the node stores the function first: {31, 2} ends in the
    // bytes 2, 31.
    for (auto [device, function] : nodes)
        bytes.insert(bytes.end(), {HARDWARE_DEVICE_PATH, 0x01, 6, 0, function, device});
    bytes.insert(bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return bytes;
}

// ATA identify data: a model (bytes exchanged per word, space padded unless 40 long), LBA48 sectors or 28-bit ones.
inline std::array<UINT16, 256> Identify(const std::string& model, UINT64 sectors, bool lba48 = true, bool atapi = false) {
    std::array<UINT16, 256> words = {};
    std::string padded = model;
    // Pads a short model to the field's 40 characters and cuts a longer one.
    padded.resize(40, ' ');
    // The first character of a pair goes into the high byte: "QE" becomes 0x5145, which lies in
    // memory as "EQ".
    for (int i = 0; i < 20; i++)
        words[27 + i] = UINT16((UINT8(padded[2 * i]) << 8) | UINT8(padded[2 * i + 1]));
    // The set top bit of word 0 marks an ATAPI device; for a disk the word stays 0.
    if (atapi)
        words[0] = 0x8580;
    if (lba48) {
        // Bit 10 of word 83 announces 48-bit addressing; the count then lies in words 100 to 103,
        // lowest first: 0x123456789 gives 0x6789, 0x2345, 1, 0.
        words[83] = 1u << 10;
        for (int w = 0; w < 4; w++)
            words[100 + w] = UINT16(sectors >> (16 * w));
    } else {
        // Word 83 stays 0 here, so a reader has to take the count from these two words; what
        // exceeds 32 bits is dropped.
        words[60] = UINT16(sectors);
        words[61] = UINT16(sectors >> 16);
    }
    return words;
}

// SetUp installs the setup service, the root bridge and the board registers; sensors, disks and
// PCI functions appear when a test adds them. The protocols installed are members or objects the
// fixture owns, so their addresses hold through TearDown.
class BoardFixture : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last, after the protocol structures and fakes installed
    // on it.
    host::HostFirmware mFirmware;
    BoardState mState;
    SETUP_SERVICE_PROTOCOL mService = {};
    CLOCK_RECORD_PROTOCOL mClocks = {};
    HARDWARE_MONITOR_PROTOCOL mMonitor = {Temperature, Voltage, Fan};
    VOLTAGE_SERVICE_PROTOCOL mMemoryVoltage = {MemoryVoltage};
    PROCESSOR_NAME_PROTOCOL mName = {ProcessorRecord};
    MEMORY_MODULE_PROTOCOL mModules = {Module};
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL mRootBridge = {};
    // Held by pointer because the installed protocols are the objects' own addresses, which must
    // not change as the vector grows.
    std::vector<std::unique_ptr<FakeDisk>> mDisks;
    std::vector<std::unique_ptr<FakePciFunction>> mFunctions;

    void SetUp() override {
        // Comes before the services are installed, as their functions answer from it.
        gState = &mState;
        // Zeroed stores at fixed sizes; a test edits the bytes, or erases an entry to have
        // FindStore report it missing.
        mState.stores[u"Setup"] = std::vector<UINT8>(451, 0);
        mState.stores[u"Aerix"] = std::vector<UINT8>(54, 0);
        mState.stores[u"VARSTORE_OCMR_SETTINGS_NAME"] = std::vector<UINT8>(16, 0);
        mService.FindVariable = FindStore;
        Install(kSetupServiceProtocolGuid, &mService);
        mRootBridge.PciRead = RootBridgeRead;
        Install(kPciRootBridgeIoProtocolGuid, &mRootBridge);
        InstallDemoBoardRegisters();
    }
    void TearDown() override {
        // Runs first, while gState and the host firmware are still there for whatever the resets
        // touch.
        ResetSubsystems();
        // The board accessors are globals too; cleared so that the next test does not inherit
        // them.
        gBoardByteReader = nullptr;
        gBoardConfigReader = nullptr;
        gBoardConfigWriter = nullptr;
        gBoardCpuidReader = nullptr;
        gState = nullptr;
    }
    // A null handle makes the firmware create a new one; passing the returned handle back puts a
    // second protocol on the same device, as AddDisk does.
    EFI_HANDLE Install(const EFI_GUID& guid, VOID* interface, EFI_HANDLE handle = nullptr) {
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&guid), EFI_NATIVE_INTERFACE, interface),
                  EFI_SUCCESS);
        return handle;
    }
    // Kept out of SetUp so that a test can also see a board without these services. Sensor values
    // may be set before or after, since the fakes read them at each call.
    void InstallSensors() {
        Install(kClockRecordProtocolGuid, &mClocks);
        Install(kHardwareMonitorProtocolGuid, &mMonitor);
        Install(kMemoryVoltageProtocolGuid, &mMemoryVoltage);
        Install(kProcessorNameProtocolGuid, &mName);
        Install(kMemoryModuleProtocolGuid, &mModules);
    }
    FakeDisk* AddDisk(std::vector<UINT8> path, UINT32 channel, UINT32 device, std::array<UINT16, 256> identify) {
        auto disk = std::make_unique<FakeDisk>();
        disk->info.Identify = DiskIdentify;
        disk->info.WhichIde = DiskWhichIde;
        disk->channel = channel;
        disk->device = device;
        disk->identify = identify;
        disk->path = std::move(path);
        // The path has reached its final place before its address is installed; moving the
        // unique_ptr into mDisks later does not move the disk.
        EFI_HANDLE handle = Install(kDevicePathProtocolGuid, disk->path.data());
        Install(kDiskInfoProtocolGuid, &disk->info, handle);
        mDisks.push_back(std::move(disk));
        // The fixture keeps ownership; through the pointer a test can still change the answers,
        // such as whichIde.
        return mDisks.back().get();
    }
    // Gives the function a path and a location but no registers: until SetConfig is called with
    // the same bus, device and function, its reads return 0xFF.
    void AddPciFunction(std::vector<UINT8> path, UINTN bus, UINTN device, UINTN function) {
        auto f = std::make_unique<FakePciFunction>();
        f->io.GetLocation = PciLocation;
        f->io.PciRead = PciConfigRead;
        f->bus = bus;
        f->device = device;
        f->function = function;
        f->path = std::move(path);
        EFI_HANDLE handle = Install(kDevicePathProtocolGuid, f->path.data());
        Install(kPciIoProtocolGuid, &f->io, handle);
        mFunctions.push_back(std::move(f));
    }
    // A function's configuration space: identifier, class word and secondary bus.
    void SetConfig(UINT8 bus, UINT8 device, UINT8 function, UINT32 id, UINT16 classWord, UINT8 secondaryBus = 0) {
        // Starts from zeros and replaces an earlier space of the same function, so registers not
        // written here read as 0 rather than 0xFF.
        std::array<UINT8, 256> space = {};
        for (int i = 0; i < 4; i++)
            space[i] = UINT8(id >> (8 * i));
        // Subclass in the low byte, base class in the high one: 0x0106 is stored as 06 at 0x0A and
        // 01 at 0x0B.
        space[0x0A] = UINT8(classWord);
        space[0x0B] = UINT8(classWord >> 8);
        // The secondary bus number of a PCI bridge, which tells a reader which bus lies behind it.
        space[0x19] = secondaryBus;
        mState.config[{bus, device, function}] = space;
    }
};

// A null pointer becomes visible text, so a comparison tells it from an empty string instead of
// crashing.
inline std::u16string Text(const CHAR16* text) { return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(null)"; }

}  // namespace sysinfo_test
