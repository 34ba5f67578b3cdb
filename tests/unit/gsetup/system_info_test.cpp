// The system-information providers over fake board drivers and disks: the formatted items
// with their thresholds and warning colours, the slot and port texts, the processor and
// controller identification, the tuning profile and the live values of the memory
// controller, with the other drivers' bad numbers that must not reach past a table.
#include <cstdint>
#include <cstring>

#include "board/board_register_reader.h"
#include "board/root_port_record.h"
#include "boot/boot_manager_hooks.h"
#include "core/upcalls.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/system_info/processor_identification.h"
#include "gsetup/system_info/tuning_values.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/host/hii_host.h"
#include "support/hii_package_builder.h"
#include "support/system_info_fixture.h"
#include "uefi/global_variable.h"

namespace {

using namespace sysinfo_test;

// The formatter puts its colour change into the text itself as an escape prefix, so an expected
// string has to carry the prefix too. A reading inside its range has none.
const std::u16string W = u"\x1b[;42;m";
const std::u16string Grey = u"\x1b[;37;m";
const std::u16string White = u"\x1b[;45;m";

class SystemInfoTest : public BoardFixture {
protected:
    // Starts from a null text, because the formatter leaves a caller's text in place in some
    // cases. The result is copied into a string before the pool buffer is freed. The status is
    // checked with EXPECT, since an ASSERT cannot be used in a function that returns a value.
    std::u16string Item(UINT32 item, UINT64* raw = nullptr) {
        CHAR16* text = nullptr;
        EXPECT_EQ(FormatSystemInfoItem(item, &text, raw), EFI_SUCCESS);
        std::u16string out = Text(text);
        FreePoolAndClear(&text);
        return out;
    }
};

// One reading and the text it must give. The reading is a signed 64-bit number so that the same
// field can hold a temperature below zero and INT64_MIN for the voltage service.
struct ItemCase {
    UINT32 item;
    INT64 reading;  // in the source's own unit (tenths of a degree for temperatures)
    std::u16string expected;
};

TEST_F(SystemInfoTest, EachItemFormatsItsReadingAndWarnsOutsideItsRange) {
    InstallSensors();
    mState.stores[u"Aerix"][4] = 5;  // CPU FAN lower limit 600 RPM; CHA1 byte 0: never warns
    // Pairs of readings sit on the two sides of a limit: item 13 is plain at 2970 and 3630 but
    // warns at 2969 and 3631, so both ends belong to the range. The fan limit is different: with
    // 600 set, 600 RPM itself warns and 601 does not. Tenths of a degree are cut towards zero, so
    // 849 shows 84 and -15 shows -1. The ratio drops its trailing zeros but keeps inner ones, so
    // 36050 gives 36.05x.
    const ItemCase cases[] = {
        {4, 36000, u"36x"}, {4, 36250, u"36.25x"}, {4, 36500, u"36.5x"}, {4, 36125, u"36.125x"}, {4, 36050, u"36.05x"},
        {5, 1630, u"1.630 V"}, {5, 1631, W + u"1.631 V"},
        {13, 2970, u"2.970 V"}, {13, 3630, u"3.630 V"}, {13, 2969, W + u"2.969 V"}, {13, 3631, W + u"3.631 V"},
        {14, 4500, u"4.500 V"}, {14, 5501, W + u"5.501 V"}, {15, 10799, W + u"10.799 V"}, {15, 12096, u"12.096 V"},
        {6, 849, u"84\u00B0C"}, {6, 850, W + u"85\u00B0C"}, {6, -15, u"-1\u00B0C"},
        {7, 599, u"59\u00B0C"}, {7, 600, W + u"60\u00B0C"},
        {10, 2000, u"2.000 V"}, {10, 2001, W + u"2.001 V"},
        {10, INT64_MIN, u"-9223372036854775.808 V"},  // the voltage service's number, taken as signed
        {2, 3600, u"3600 MHz"}, {3, 1005, u"100.5 MHz"}, {9, 2400, u"2400 MHz"}, {12, 16384, u"16384 MB"},
        {11, 5000, u"0.000 V"},
        {16, 600, W + u"600 RPM"}, {16, 601, u"601 RPM"}, {16, 0, Grey + u"N/A"}, {17, 100, u"100 RPM"},
        {21, 550, W + u"550 RPM"},  // a header the board lacks reads sensor 0, judged by the CPU fan's limit
    };
    for (const ItemCase& c : cases) {
        // The sensor maps are emptied so that a reading left by an earlier case cannot satisfy
        // this one. The clock fields are not cleared; a case overwrites the field it is about.
        mState.temperatures.clear();
        mState.voltages.clear();
        mState.fans.clear();
        // Puts the reading where the item's source will look for it. Item 11 has no branch here,
        // so its 5000 reaches no source and the expected text is 0.000 V.
        switch (c.item) {
        case 2: mClocks.ProcessorMhz = UINT32(c.reading); break;
        case 3: mClocks.ApuClockTenthsMhz = UINT32(c.reading); break;
        case 4: mClocks.CoreRatioMilli = UINT32(c.reading); break;
        case 5: mState.voltages[2386] = INT32(c.reading); break;
        case 6: mState.temperatures[2376] = INT32(c.reading); break;
        case 7: mState.temperatures[2378] = INT32(c.reading); break;
        case 9: mClocks.MemoryMhz = UINT32(c.reading); break;
        // The fake service holds an unsigned number, so INT64_MIN goes in as 2^63. The formatter
        // has to read it back as signed and still split it into whole volts and three decimals.
        case 10: mState.memoryMillivolts = UINT64(c.reading); break;
        case 12: mClocks.MemoryMb = UINT32(c.reading); break;
        case 13: mState.voltages[2388] = INT32(c.reading); break;
        case 14: mState.voltages[2390] = INT32(c.reading); break;
        case 15: mState.voltages[2392] = INT32(c.reading); break;
        case 16: mState.fans[2380] = INT32(c.reading); break;
        case 17: mState.fans[2382] = INT32(c.reading); break;
        case 21: mState.fans[0] = INT32(c.reading); break;
        }
        // A value that none of the cases uses, so that a fan item which did not write its raw
        // reading would be noticed. The raw number is compared from item 16 on, and it must be 0
        // even where the text says N/A.
        UINT64 raw = 12345;
        EXPECT_EQ(Item(c.item, &raw), c.expected) << "item " << c.item << " reading " << c.reading;
        if (c.item >= 16)
            EXPECT_EQ(raw, UINT64(c.reading)) << "item " << c.item;
    }
    // Item 8 joins two clock fields in one text, so it is checked outside the table, where a case
    // can set just one reading.
    mClocks.MemoryMb = 8192;
    mClocks.MemoryMhz = 2400;
    EXPECT_EQ(Item(8), u"8192 MB (DDR4 2400MHz)");
    EXPECT_EQ(Item(0), u"VX-A320M    BIOS Ver. 0601");
}

TEST_F(SystemInfoTest, WithoutItsSourcesAnItemShowsZeroAndWithoutItsStoresNoTextAtAll) {
    // No board drivers at all: clocks read 0, fans "N/A", the name a blank.
    EXPECT_EQ(Item(2), u"0 MHz");
    EXPECT_EQ(Item(17), Grey + u"N/A");
    EXPECT_EQ(Item(1), u" ");
    EXPECT_EQ(Item(19), u"(null)");
    EXPECT_EQ(Item(22), u"(null)");
    // A missing or short "Aerix" leaves the caller's text as it was.
    mState.stores[u"Aerix"].resize(40);
    // The old text must come from the pool, because FreePoolAndClear releases it at the end
    // whether or not the formatter has replaced it.
    CHAR16* text = static_cast<CHAR16*>(AllocateCopyBuffer(sizeof(u"old"), u"old"));
    // Success is returned although nothing was formatted, so a caller cannot tell from the status
    // whether the text is new.
    EXPECT_EQ(FormatSystemInfoItem(2, &text, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Text(text), u"old");
    // The second half turns the situation round: "Aerix" grows from 40 back to 54 bytes while
    // "Setup" is gone. The old text must survive this too, here with a fan item.
    mState.stores.erase(u"Setup");
    mState.stores[u"Aerix"].resize(54);
    EXPECT_EQ(FormatSystemInfoItem(16, &text, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Text(text), u"old");
    FreePoolAndClear(&text);
}

TEST_F(SystemInfoTest, ALongProcessorNameBreaksAtItsLastSpaceWithinTheFirst38AndAnEndlessOneIsCut) {
    InstallSensors();
    // 45 characters, spaces at the 31st and 41st.
    mState.processorName = std::string(30, 'A') + " " + std::string(9, 'B') + " " + std::string(4, 'C');
    // The space at position 41 lies past the first 38 characters, so the break falls on the one at
    // 31. The newline replaces that space, and the later space stays as it is.
    EXPECT_EQ(Item(1), std::u16string(30, u'A') + u"\n" + std::u16string(9, u'B') + u" " + std::u16string(4, u'C'));
    mState.processorName = std::string(20, 'A') + " " + std::string(16, 'B');  // 37: never broken
    EXPECT_EQ(Item(1), std::u16string(20, u'A') + u" " + std::u16string(16, u'B'));
    // A name that does not end: read only as far as the text holds (ASan checks the rest).
    std::unique_ptr<CHAR8[]> endless(new CHAR8[100]);
    // The block is filled to its last byte, so there is no zero to stop at. Of the 100 characters
    // 80 may come out.
    memset(endless.get(), 'X', 100);
    mState.rawName = endless.get();
    EXPECT_EQ(Item(1).size(), 80u);
}

TEST_F(SystemInfoTest, SlotTextsNameTheModuleOrNAAndKeepACallersText) {
    InstallSensors();
    mState.modules[0] = {};
    // sizeof of the literal counts its terminator, so the name in slot 0 ends properly, unlike the
    // one made for slot 3 below.
    memcpy(mState.modules[0].Text, u"Demo DDR4", sizeof(u"Demo DDR4"));
    mState.modules[0].SizeMb = 8192;
    mState.modules[0].SpeedMhz = 2400;
    // Copied before the name is overwritten, so slot 3 keeps the size and speed of slot 0 and
    // differs in its text alone.
    mState.modules[3] = mState.modules[0];
    for (auto& c : mState.modules[3].Text)
        c = u'M';  // no terminator in the field
    // Slots 1 and 2 were given no module and show N/A. For slot 3 the name has to be cut at 31
    // characters, with the size and speed still following it.
    const std::u16string expected[] = {
        Grey + u"DIMM_A1: " + White + u"Demo DDR4 8192MB 2400MHz",
        Grey + u"DIMM_A2: " + White + u"N/A",
        Grey + u"DIMM_B1: " + White + u"N/A",
        Grey + u"DIMM_B2: " + White + std::u16string(31, u'M') + u" 8192MB 2400MHz",
    };
    for (UINT32 slot = 0; slot < 4; slot++) {
        CHAR16* text = nullptr;
        ASSERT_EQ(FormatDimmInfo(slot, &text), EFI_SUCCESS);
        EXPECT_EQ(Text(text), expected[slot]) << "slot " << slot;
        // A text already there stays.
        CHAR16* kept = text;
        // The second call gets the text of the first. Comparing the pointers, not the characters,
        // shows that the buffer was neither replaced nor allocated again.
        ASSERT_EQ(FormatDimmInfo(slot, &text), EFI_SUCCESS);
        EXPECT_EQ(text, kept);
        FreePoolAndClear(&text);
    }
    CHAR16* text = nullptr;
    // The valid slots are 0 to 3, so 4 is the first one past the table. It must be refused before
    // any text is allocated.
    EXPECT_EQ(FormatDimmInfo(4, &text), EFI_INVALID_PARAMETER);
    EXPECT_EQ(text, nullptr);
}

// ----- processor and controller identification -----

CPUID_RESULT gCpuid = {};
// Ignores the requested leaf and answers with the same four registers, so a test sets gCpuid first
// and then calls the code that identifies the processor.
CPUID_RESULT FakeCpuid(UINT32) { return gCpuid; }

// A signature is split into family and model: 0x00800F82 has base family 0xF plus extended family
// 8, which is 17h, and model 08h with stepping 2. The top four bits of EBX must be 2, and the bits
// below them do not matter, as 0x2FFFFFFF shows. With 0x10000000, or with a signature outside the
// table, the code is 255.
TEST_F(SystemInfoTest, TheGenerationNeedsBothSignatureAndDesktopPackage) {
    gBoardCpuidReader = FakeCpuid;
    struct Row { UINT32 eax, ebx; UINT8 code; BOOLEAN model08; };
    const Row rows[] = {
        {0x00660F01, 0x20000000, 1, FALSE}, {0x00800F82, 0x2FFFFFFF, 2, TRUE}, {0x00810F10, 0x20000000, 3, FALSE},
        {0x00820F01, 0x20000000, 4, FALSE}, {0x00800F00, 0x10000000, 255, FALSE}, {0x00A20F10, 0x20000000, 255, FALSE},
    };
    for (const Row& row : rows) {
        // The registers change between rows, so this also requires the generation to be worked out
        // anew on each call and not kept from the first one.
        gCpuid = {row.eax, row.ebx, 0, 0};
        EXPECT_EQ(GetCpuGenerationCode(), row.code) << std::hex << row.eax << " " << row.ebx;
        EXPECT_EQ(IsCpuFamily17hModel08h(), row.model08) << std::hex << row.eax;
    }
}

// For a storage controller the high byte of the result stays 01 and the low byte becomes a mark, 1
// for an add-in AHCI or NVMe controller and 0 otherwise. An expected 0x0101 is therefore not the
// IDE class word: IDE goes in as 0x0101 and comes out as 0x0100. A class other than storage, such
// as 0x0300, is returned unchanged.
TEST_F(SystemInfoTest, AStorageControllersClassIsMarkedWhenItIsAnAddInAhciOrNvmeController) {
    struct Row { UINT8 device, function; UINT32 id; UINT16 classWord; UINT16 expected; };
    const Row rows[] = {
        {0, 1, 0x12345678, 0x0108, 0x0101},  // NVMe at device 0 function 1, not the chipset's
        {0, 1, 0x43B71022, 0x0106, 0x0100},  // the chipset's own SATA
        {0, 2, 0x43B71022, 0x0106, 0x0101},  // a known id elsewhere is no chipset function
        {3, 0, 0x29228086, 0x0106, 0x0101},
        {3, 0, 0x29228086, 0x0101, 0x0100},  // IDE
        {4, 0, 0x11111234, 0x0300, 0x0300},
    };
    // Two rows share device 0 function 1 and two share device 3 function 0. A new bus number for
    // each row keeps their configuration spaces and paths apart.
    UINT8 bus = 1;
    for (const Row& row : rows) {
        SetConfig(bus, row.device, row.function, row.id, row.classWord);
        auto path = PciNodes({{1, bus}, {row.device, row.function}});  // a bridge of its own per row
        AddPciFunction(path, bus, row.device, row.function);
        // The disk's path goes on past the controller.
        auto diskPath = path;
        // The SATA node goes in front of the last four bytes, which are the end node. Appended
        // after them it would lie beyond the end of the path and not be seen.
        diskPath.insert(diskPath.end() - 4, {MESSAGING_DEVICE_PATH, 18, 10, 0, 0, 0, 0xFF, 0xFF, 0, 0});
        EXPECT_EQ(GetPciStorageClassCode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(diskPath.data())), row.expected)
            << "id " << std::hex << row.id << " class " << row.classWord;
        bus++;
    }
    // No PCI function was added for this path, so there is no controller to ask and the class is
    // 0.
    auto nowhere = PciNodes({{9, 0}});
    EXPECT_EQ(GetPciStorageClassCode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(nowhere.data())), 0);
}

// ----- storage port lines -----

class StoragePortsTest : public SystemInfoTest {
protected:
    ROOT_PORT_RECORD_PROTOCOL mRootPort = {3, {}};
    void SetUp() override {
        SystemInfoTest::SetUp();
        // The demo board: generation 1, SATA at device 0x11 (AHCI), chipset behind root port
        // 3 (device 2 function 4) on bus 5 with its SATA at function 1.
        SetConfig(0, 0x11, 0, 0x79011022, 0x0106);
        SetConfig(0, 2, 4, 0x14531022, 0x0604, 5);
        SetConfig(5, 0, 1, 0x43B71022, 0x0106);
        // The path has the same nodes as ChipsetDisk(), so a disk added there leads back to this
        // controller on bus 5. If one of the two changes, the other must change with it.
        AddPciFunction(PciNodes({{2, 4}, {0, 1}}), 5, 0, 1);
        // The protocol is installed as a pointer to the member, so a test can change
        // ChipsetRootPort afterwards and the next build sees the new value.
        Install(kRootPortRecordProtocolGuid, &mRootPort);
    }
    std::vector<UINT8> ProcessorDisk() { return PciNodes({{0x11, 0}}); }
    std::vector<UINT8> ChipsetDisk() { return PciNodes({{2, 4}, {0, 1}}); }
    // Rebuilds the list on every call, so a test may alter disks or registers and ask again. The
    // eight texts are copied and not freed here, unlike those of the formatted items.
    std::vector<std::u16string> Lines() {
        EXPECT_EQ(BuildStoragePortList(), EFI_SUCCESS);
        std::vector<std::u16string> lines;
        for (UINT32 port = 0; port < 8; port++) {
            const CHAR16* text = nullptr;
            EXPECT_EQ(GetStoragePortText(port, &text), EFI_SUCCESS);
            lines.push_back(Text(text));
        }
        return lines;
    }
    static std::u16string Line(const std::u16string& label, const std::u16string& value) {
        return Grey + label + u": " + White + value;
    }
};

TEST_F(StoragePortsTest, EachDiskGoesToItsPortLineWithItsModelAndDecimalCapacity) {
    AddDisk(ProcessorDisk(), 0, 0, Identify("QEMU HARDDISK", 1953525168));              // → SATA6G_5
    AddDisk(ProcessorDisk(), 1, 0, Identify("M2 DISK", 2000000000, /*lba48=*/false));  // M.2_1, 28-bit count
    AddDisk(ChipsetDisk(), 0, 0, Identify("QEMU DVD-ROM", 0, true, /*atapi=*/true));   // SATA6G_1
    AddDisk(ChipsetDisk(), 4, 0, Identify(std::string(40, 'Z'), 0));                   // a model filling its field
    const auto lines = Lines();
    EXPECT_EQ(lines[0], Line(u"SATA6G_1", u"QEMU DVD-ROM ATAPI"));
    EXPECT_EQ(lines[1], Line(u"SATA6G_2", u"N/A"));
    EXPECT_EQ(lines[2], Line(u"SATA6G_3", std::u16string(40, u'Z') + u" (0.0GB)"));
    EXPECT_EQ(lines[4], Line(u"SATA6G_5", u"QEMU HARDDISK (1000.2GB)"));
    EXPECT_EQ(lines[6], Line(u"M.2_1", u"M2 DISK (1024.0GB)"));
    EXPECT_EQ(lines[7], Line(u"M.2_2", u"N/A"));
}

TEST_F(StoragePortsTest, InIdeModeTheMiddleTwoPlacesAreExchanged) {
    mState.config[{0, 0x11, 0}][0x0A] = 1;  // the controller in IDE mode
    AddDisk(ProcessorDisk(), 0, 1, Identify("FIRST", 1000000));
    AddDisk(ProcessorDisk(), 1, 0, Identify("SECOND", 2000000));
    const auto lines = Lines();
    EXPECT_EQ(lines[2], Line(u"SATA6G_3", u"FIRST (0.5GB)"));
    EXPECT_EQ(lines[1], Line(u"SATA6G_2", u"SECOND (1.0GB)"));
}

TEST_F(StoragePortsTest, ChannelsAndRootPortsFromOtherDriversOutsideTheTablesListNothing) {
    AddDisk(ProcessorDisk(), 9, 0, Identify("BAD CHANNEL", 100));
    AddDisk(ProcessorDisk(), 0xFFFFFFFF, 0, Identify("BAD CHANNEL", 100));
    FakeDisk* noPlace = AddDisk(ProcessorDisk(), 0, 0, Identify("NO PLACE", 100));
    // This disk has a valid channel and identity data, but its driver refuses to say where it is
    // attached, so it must be skipped as well.
    noPlace->whichIde = EFI_UNSUPPORTED;
    // The labels differ from line to line, so the comparison takes just the last three characters.
    for (const auto& line : Lines())
        EXPECT_EQ(line.substr(line.size() - 3), u"N/A");
    // IDE mode: channel 2 or device 2 are no places either.
    mState.config[{0, 0x11, 0}][0x0A] = 1;
    // Channel 0 with device 2 would give 0 * 2 + 2 = 2, a place that exists. The device therefore
    // needs a bound of its own; checking the sum is not enough.
    mDisks[0]->channel = 0;
    mDisks[0]->device = 2;
    mDisks[1]->channel = 2;
    for (const auto& line : Lines())
        EXPECT_EQ(line.substr(line.size() - 3), u"N/A");
    // A root-port index past the table (or none) stops the build.
    mState.config[{0, 0x11, 0}][0x0A] = 6;
    AddDisk(ChipsetDisk(), 0, 0, Identify("CHIPSET", 100));
    for (UINT8 index : {UINT8(12), UINT8(200), kNoChipsetRootPort}) {
        mRootPort.ChipsetRootPort = index;
        EXPECT_EQ(Lines()[0], Line(u"SATA6G_1", u"N/A")) << int(index);
    }
    // With a valid index the same disk appears, which shows that the index alone kept it out
    // before. Its 100 sectors are 51200 bytes and round to 0.0GB.
    mRootPort.ChipsetRootPort = 3;
    EXPECT_EQ(Lines()[0], Line(u"SATA6G_1", u"CHIPSET (0.0GB)"));
}

TEST_F(StoragePortsTest, AnotherProcessorListsNoPorts) {
    AddDisk(ProcessorDisk(), 0, 0, Identify("QEMU HARDDISK", 100));
    gCpuid = {0x00A20F10, 0x20000000, 0, 0};
    gBoardCpuidReader = FakeCpuid;
    EXPECT_EQ(Lines()[4], Line(u"SATA6G_5", u"N/A"));
}

// Gives a different byte for one address than for the others, so the label that comes out tells
// which strap was read.
EFI_STATUS ChipsetM2Strap(UINT64 address, UINT8* out) {
    *out = address == 0xFED81632 ? 0x00 : 0x81;  // the first generations' strap says M.2_2
    return EFI_SUCCESS;
}

TEST_F(StoragePortsTest, TheBootManagersPortLabelReadsTheStrapOfTheProcessorsGeneration) {
    auto path = ChipsetDisk();
    // The port number in the node is 4, low byte first, and agrees with the channel given to
    // AddDisk on the next line.
    path.insert(path.end() - 4, {MESSAGING_DEVICE_PATH, 18, 10, 0, 4, 0, 0xFF, 0xFF, 0, 0});
    AddDisk(path, 4, 0, Identify("CHIPSET", 100));
    gBoardByteReader = ChipsetM2Strap;
    EFI_HANDLE handle = nullptr;
    VOID* interface = &mDisks[0]->info;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), nullptr, &count, &handles),
              EFI_SUCCESS);
    // AddDisk does not return a handle, so the one that carries this disk is found by comparing
    // interface pointers.
    for (UINTN i = 0; i < count; i++) {
        VOID* found = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), &found)) && found == interface)
            handle = handles[i];
    }
    FreePoolAndClear(&handles);
    ASSERT_NE(handle, nullptr);
    // Label 2 is SATA6G_3, the line for chipset channel 4. This check has to come before the
    // upcall is set, because afterwards the other strap is read.
    EXPECT_EQ(GetSataPortLabel(handle), 2);  // generation unknown to the boot manager: the other strap
    gCoreUpcalls.GetCpuGenerationCode = GetCpuGenerationCode;  // the demo board's generation 1
    EXPECT_EQ(GetSataPortLabel(handle), 7);  // M.2_2
}

// ----- tuning profile -----

TEST_F(SystemInfoTest, TheTuningProfileFollowsTheOverclockingBytesAndAChangeAsksForOneReset) {
    // These are references into the stores, so the test sees what the calls write and can change a
    // byte as a setup page would.
    auto& setup = mState.stores[u"Setup"];
    auto& oc = mState.stores[u"VARSTORE_OCMR_SETTINGS_NAME"];
    setup[448] = 2;
    oc[13] = 0;
    oc[8] = 1;
    CheckTuningProfileCustomized();  // first time: remembers
    EXPECT_EQ(setup[448], 2);
    oc[8] = 0;  // the user changes a setting on an Advanced page
    // The second check finds oc[8] different from the value remembered by the first and marks the
    // profile as customized. Without the earlier call there would be nothing to compare with.
    CheckTuningProfileCustomized();
    EXPECT_EQ(setup[448], kTuningCustomized);

    gResetRequired = 0;
    SetTuningProfileSetting(kTuningNormal);
    EXPECT_EQ(setup[448], kTuningNormal);
    EXPECT_EQ(oc[13], 0);
    EXPECT_EQ(oc[8], 0);
    EXPECT_EQ(gResetRequired, 1);
    gResetRequired = 0;
    // Choosing the profile that is already set changes nothing and must not ask for another reset.
    // An unknown number must neither be stored nor ask for one.
    SetTuningProfileSetting(kTuningNormal);
    SetTuningProfileSetting(7);  // no such profile
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(setup[448], kTuningNormal);
    SetTuningProfileSetting(kTuningPowerSaving);
    EXPECT_EQ(oc[13], 1);
    UINT8 current = 9, count = 9;
    ASSERT_EQ(GetTuningProfileSetting(&current, &count), EFI_SUCCESS);
    EXPECT_EQ(current, kTuningPowerSaving);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(IsPageAnimationEnabled());
    setup[449] = 1;
    EXPECT_FALSE(IsPageAnimationEnabled());
    // With 448 bytes the last index is 447, so the profile byte at 448 is just outside. The getter
    // must report this and leave the caller's 9 alone.
    mState.stores[u"Setup"].resize(448);
    current = 9;
    EXPECT_EQ(GetTuningProfileSetting(&current, &count), EFI_NOT_FOUND);
    EXPECT_EQ(current, 9);
}

// ----- live values -----

UINT8 gControllerKind = 1;
// The tests change the controller through gControllerKind while the protocol stays installed. Kind
// 1 offers key 2049, kind 2 offers the family-17h timings, and kind 0 stands for no controller.
EFI_STATUS EFIAPI ReadKind(UINTN, UINT8* out) {
    *out = gControllerKind;
    return EFI_SUCCESS;
}
BOARD_CONFIG_READER gDemoReader = nullptr;
// The demo board's registers, but the extended index never reports ready.
EFI_STATUS NeverReady(UINT64 address, UINT8 width, UINT32* out) {
    RETURN_IF_ERROR(gDemoReader(address, width, out));
    // The ready flag is bit 31 of this one register. Other registers, and the remaining bits of
    // this one, are passed on as the demo board gives them.
    if (address == PciExpressAddress(0, 0x18, 2, 0x98))
        *out &= ~(1u << 31);
    return EFI_SUCCESS;
}

class LiveValuesTest : public SystemInfoTest {
protected:
    BOARD_REGISTER_READER_PROTOCOL mReader = {nullptr, ReadKind};
    void SetUp() override {
        SystemInfoTest::SetUp();
        Install(kBoardRegisterReaderProtocolGuid, &mReader);
        // The kind is a global that tests set to 2 or 0, so it is put back here before each test.
        gControllerKind = 1;
    }
    // The status is not checked, because some tests ask for a value that cannot be given and then
    // expect an empty text.
    std::u16string Badge(UINT16 key, UINT8 index) {
        CHAR16* text = nullptr;
        FormatLiveSettingValue(key, index, &text);
        std::u16string out = Text(text);
        FreePoolAndClear(&text);
        return out;
    }
    UINT32 Config(UINT8 device, UINT8 function, UINT32 offset) {
        UINT32 value = 0;
        EXPECT_EQ(ReadBoardConfig(PciExpressAddress(0, device, function, offset), 4, &value), EFI_SUCCESS);
        return value;
    }
};

TEST_F(LiveValuesTest, DramTimingsReadEachChannelAndLeaveTheSelectedRegistersAsTheyWere) {
    // Both registers select what is read next. They are seeded with recognisable values so that
    // the checks below can tell whether a read has put them back.
    ASSERT_EQ(WriteBoardConfig(PciExpressAddress(0, 0x18, 1, 0x10C), 4, 0x30), EFI_SUCCESS);
    ASSERT_EQ(WriteBoardConfig(PciExpressAddress(0, 0x18, 2, 0x98), 4, 0x777), EFI_SUCCESS);
    UINT8 count = 0;
    ASSERT_TRUE(HasLiveSettingValue(2049, &count));
    EXPECT_EQ(count, 1);
    // The demo board: bit 20 of 0x94 set on channel 0, clear on channel 1 (shown plus 1).
    EXPECT_EQ(Badge(2049, 0), u"    2");
    EXPECT_EQ(Badge(2049, 1), u"    1");
    EXPECT_EQ(Badge(2003, 1), u"   12");
    EXPECT_EQ(Badge(2173, 1), u"   42");  // the second channel's field is shifted by 8
    EXPECT_EQ(Badge(2051, 0), u"   40");
    EXPECT_EQ(Badge(2055, 0), u" 53.3");
    EXPECT_EQ(Badge(2055, 1), u"  120");
    EXPECT_EQ(Config(0x18, 1, 0x10C), 0x30u);
    // Bit 31 is the ready flag and not part of what was written, so it is masked out before
    // comparing.
    EXPECT_EQ(Config(0x18, 2, 0x98) & 0x7FFFFFFF, 0x777u);
    EXPECT_FALSE(HasLiveSettingValue(2193, &count));  // a family-17h key

    // An extended read whose ready bit never comes is given up: no value, registers back.
    gDemoReader = gBoardConfigReader;
    gBoardConfigReader = NeverReady;
    EXPECT_EQ(Badge(2057, 0), u"");
    EXPECT_EQ(Config(0x18, 1, 0x10C), 0x30u);
    EXPECT_EQ(Config(0x18, 2, 0x98) & 0x7FFFFFFF, 0x777u);
}

TEST_F(LiveValuesTest, FamilySeventeenTimingsGoThroughTheManagementNetworkAndAbsentChannelsShowNothing) {
    gControllerKind = 2;
    // Timings of this family are reached by writing an address to this index register, so its
    // earlier content must be there again after the read.
    ASSERT_EQ(WriteBoardConfig(PciExpressAddress(0, 0, 0, 0xB8), 4, 0x1234), EFI_SUCCESS);
    UINT8 count = 0;
    ASSERT_TRUE(HasLiveSettingValue(2003, &count));
    EXPECT_EQ(Badge(2003, 0), u"   16");
    EXPECT_EQ(Config(0, 0, 0xB8), 0x1234u);
    EXPECT_FALSE(HasLiveSettingValue(2049, &count));
    // Without a board register reader there is no controller: no badge text.
    gControllerKind = 0;
    ASSERT_FALSE(HasLiveSettingValue(2003, &count));
    EXPECT_EQ(Badge(2003, 0), u"");
}

TEST_F(LiveValuesTest, VoltagesShowThreeDecimalsAndAMissingServiceShowsZero) {
    UINT8 count = 0;
    ASSERT_TRUE(HasLiveSettingValue(1934, &count));
    // For a voltage key the count is not a number of channels but a marker, which is then passed
    // to Badge as the index.
    EXPECT_EQ(count, kLiveValueVoltage);
    EXPECT_EQ(Badge(1934, kLiveValueVoltage), u"0.000V");
    InstallSensors();
    // The part below one volt must be padded to three digits: 1005 is 1 and a rest of 5, shown as
    // 1.005V, and 1050 must not look the same.
    for (auto [millivolts, text] : std::vector<std::pair<UINT64, std::u16string>>{
             {1350, u"1.350V"}, {1005, u"1.005V"}, {1050, u"1.050V"}, {1200, u"1.200V"}, {0, u"0.000V"}}) {
        mState.memoryMillivolts = millivolts;
        EXPECT_EQ(Badge(1934, kLiveValueVoltage), text) << millivolts;
    }
    EXPECT_FALSE(HasLiveSettingValue(1835, &count));  // a voltage row the board has not added
}


// ----- strings read into a caller's buffer -----

class HiiStringRetryTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    host::HostHii mHii;
    EFI_HII_HANDLE mList = nullptr;
    void SetUp() override {
        using namespace hii_test;
        // The order of the packages matters: English comes first and is the fallback when no
        // language matches. String ids count from 1 within a package, so French has id 1 alone.
        mListBytes = PackageList({
            StringPackage("en-US", Cat({Ucs2Block(u"E1"), Ucs2Block(u"A longer English text"), End()})),
            StringPackage("fr-FR", Cat({Ucs2Block(u"F1"), End()})),
        });
        ASSERT_EQ(mHii.Database()->NewPackageList(mHii.Database(), AsList(mListBytes), nullptr, &mList), EFI_SUCCESS);
    }
    void TearDown() override { ResetSubsystems(); }
    void SetPlatformLang(const std::string& value) {
        std::vector<uint8_t> data(value.begin(), value.end());
        data.push_back(0);
        // Attribute value 7 is non-volatile, boot-service and runtime access together. The
        // language is stored with its terminating zero.
        mFirmware.SeedVariable(u"PlatformLang", kGlobalVariableGuid, 7, data);
    }
    hii_test::Bytes mListBytes;
};

TEST_F(HiiStringRetryTest, TheBufferGrowsToTheTextInTheBestLanguageOrTheListsFirst) {
    struct Case {
        const char* platformLang;
        EFI_STRING_ID id;
        EFI_STATUS status;
        std::u16string text;
    };
    const Case cases[] = {
        {"fr-FR", 1, EFI_SUCCESS, u"F1"},
        {"en-US", 2, EFI_SUCCESS, u"A longer English text"},
        {"de-DE", 1, EFI_SUCCESS, u"E1"},   // no match: the list's languages in turn
        {"fr-FR", 9, EFI_NOT_FOUND, u""},   // any other refusal comes back as it is
    };
    for (const Case& c : cases) {
        SetPlatformLang(c.platformLang);
        // Four bytes hold one character and the terminator, while even "E1" needs six. The first
        // attempt therefore fails for size, and the function has to replace the buffer and update
        // the size through the two pointers.
        UINTN size = 4;
        CHAR16* buffer = static_cast<CHAR16*>(AllocateZeroedBuffer(size));  // too small for any text here
        const EFI_STATUS status = GetHiiStringWithRetry(mList, c.id, &size, &buffer);
        EXPECT_EQ(status, c.status) << c.platformLang << " " << c.id;
        if (!IsError(status)) {
            EXPECT_EQ(Text(buffer), c.text);
            EXPECT_GE(size, (c.text.size() + 1) * 2);
        }
        FreePoolAndClear(&buffer);
    }
    // Starting without a buffer must work as well: size 0 with a null pointer is grown in the same
    // way.
    UINTN size = 0;
    CHAR16* buffer = nullptr;
    EXPECT_EQ(GetHiiStringWithRetry(mList, 1, &size, &buffer), EFI_SUCCESS);
    FreePoolAndClear(&buffer);
}

}  // namespace
