#include "platform/host/host_firmware_volume.h"
#include "setupdata_support.h"
#include "system/driver_file_guids.h"

namespace setupdata_test {
namespace {

constexpr EFI_GUID kOtherSubType = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

TEST_F(SetupDataTest, HandFixtureBindsEveryTable) {
    Bind(ReadHexFixture("minimal_setup_data.hexfx"));
    EXPECT_EQ(gScreenStrings->TitleStringId, 3);
    EXPECT_EQ(gScreenStrings->BannerStringId, 22);
    ASSERT_EQ(GetPageCount(), 2u);
    SETUP_PAGE* page = nullptr;
    ASSERT_EQ(GetPageByIndex(1, &page), EFI_SUCCESS);
    EXPECT_EQ(page->FormId, 1);
    EXPECT_EQ(page->TitleStringId, 0x10);
    EXPECT_TRUE(IsModalPage(1));
    EXPECT_FALSE(IsModalPage(0));
    EXPECT_EQ(GetPageByIndex(2, &page), EFI_INVALID_PARAMETER);  // the count itself
    EXPECT_FALSE(IsModalPage(2));

    // The root page's 0 entry is the control at offset 0 of the control block.
    const SETUP_CONTROL* ref = GetPageControl(GetSetupPage(0), 0);
    EXPECT_EQ(reinterpret_cast<const UINT8*>(ref), gBuildTimeControlBlock);
    EXPECT_EQ(ref->ControlType, kControlRef);
    EXPECT_EQ(ref->DestinationPageIndex, 1);
    const SETUP_CONTROL* numeric = GetPageControl(GetSetupPage(1), 0);
    EXPECT_EQ(numeric->ControlType, kControlNumeric);
    EXPECT_EQ(ControlRecordSize(numeric), 68u);
    EXPECT_EQ(numeric->Values[0], 1);  // manufacturing first
    EXPECT_EQ(numeric->Values[2], 2);

    ASSERT_EQ(GetVariableCount(), 2u);
    EXPECT_EQ(std::u16string(GetSetupVariable(0)->Name), u"Setup");
    EXPECT_EQ(GetSetupVariable(1)->Size, 4);
    EXPECT_EQ(GetSetupVariable(2), nullptr);
    EXPECT_EQ(gFormsLengthListSize, 8u);
    EXPECT_EQ(gFormSetIdTable[0], 1u);
    EXPECT_EQ(reinterpret_cast<FORM_SET_ID_ENTRY*>(gFormSetRecordBlock)->Class, 1);
}

TEST_F(SetupDataTest, DemoBoardImageHasItsPagesAndFixedVariables) {
    BindDemoBoard();
    // Root page, then Main, Advanced, USB Configuration, Boot, Security, Exit.
    ASSERT_EQ(GetPageCount(), 7u);
    const SETUP_PAGE* root = GetSetupPage(0);
    // The pages hang as the form engine's walk hangs the same form set: the first form
    // (Main) at the top, the one a REF leads to (USB Configuration) under Advanced, the other
    // forms under Main; the root page leads to Main. No page carries the top-level flag that
    // marks another driver's form set.
    EXPECT_EQ(root->ControlCount, 1u);
    EXPECT_EQ(GetPageControl(root, 0)->DestinationPageIndex, 1);
    const UINT16 parents[7] = {0, 0, 1, 2, 1, 1, 1};
    for (UINT32 p = 1; p < 7; p++) {
        EXPECT_EQ(GetSetupPage(p)->ParentPageIndex, parents[p]) << p;
        EXPECT_EQ(GetSetupPage(p)->Flags & kPageTopLevel, 0u) << p;
    }
    const SETUP_PAGE* usb = GetSetupPage(3);
    EXPECT_EQ(usb->FormId, 6);
    EXPECT_EQ(std::u16string(GetSetupVariable(kVariableIndexPassword)->Name), u"VXAKVLSetup");
    EXPECT_EQ(GetSetupVariable(kVariableIndexPassword)->Attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
    EXPECT_EQ(std::u16string(GetSetupVariable(kVariableIndexBootOrder)->Name), u"BootOrder");
    EXPECT_EQ(std::u16string(GetSetupVariable(kVariableIndexDriverOrder)->Name), u"DriverOrder");

    // Advanced: subtitle, then SATA Mode, a one-of of width 1: mfg IDE (0), std AHCI (1).
    const SETUP_CONTROL* sata = GetPageControl(GetSetupPage(2), 1);
    EXPECT_EQ(sata->ControlType, kControlOneOf);
    EXPECT_EQ(sata->DefaultWidth, 1);
    EXPECT_EQ(sata->Values[0], 0);
    EXPECT_EQ(sata->Values[1], 1);
    // The reset delay sits in a SUPPRESS_IF: its condition offset points back at it.
    const SETUP_CONTROL* delay = GetPageControl(usb, 2);
    EXPECT_EQ(delay->ControlType, kControlNumeric);
    EXPECT_LT(INT64(delay->ConditionScope), 0);
}

TEST_F(SetupDataTest, LoadsTheFirstMatchingFreeformSectionOfTheDriversFile) {
    host::HostFirmwareVolume volume;
    const std::vector<uint8_t> image = ReadHexFixture("minimal_setup_data.hexfx");
    volume.AddSection(kSetupDriverFileGuid, EFI_SECTION_RAW, {1, 2, 3});
    volume.AddFreeformSection(kSetupDriverFileGuid, kOtherSubType, image);
    volume.AddSection(kSetupDriverFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, {1, 2});  // shorter than a GUID
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, image);
    volume.AddFreeformSection(kSetupDriverFileGuid, SETUP_DATA_SECTION_GUID, {});
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);

    const size_t before = mFirmware.OutstandingAllocations();
    ASSERT_EQ(LoadSetupData(mFirmware.ImageHandle()), EFI_SUCCESS);
    EXPECT_EQ(volume.ReadSectionCalls(), 3u);
    // Only the image's own buffer stays: the others were freed on the way.
    EXPECT_EQ(mFirmware.OutstandingAllocations(), before + 1);
    EXPECT_EQ(gSetupDataSize, image.size());
    ASSERT_NE(BindSetupDataTables(), nullptr);
    EXPECT_EQ(GetPageCount(), 2u);
}

TEST_F(SetupDataTest, NoMatchingSectionGivesTheFirmwareVolumesStatus) {
    host::HostFirmwareVolume volume;
    volume.AddFreeformSection(kSetupDriverFileGuid, kOtherSubType, {0});
    volume.AttachImage(mFirmware.ImageHandle(), kSetupDriverFileGuid);
    const size_t before = mFirmware.OutstandingAllocations();
    EXPECT_EQ(LoadSetupData(mFirmware.ImageHandle()), EFI_NOT_FOUND);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), before);
    EXPECT_EQ(gSetupData, nullptr);
}

TEST_F(SetupDataTest, ImageLoadedOutsideAVolumeHasNoSetupData) {
    // The host image has no firmware-volume protocol on its device.
    EXPECT_TRUE(IsError(LoadSetupData(mFirmware.ImageHandle())));
    EXPECT_EQ(BindSetupDataTables(), nullptr);
    SETUP_PAGE* page = nullptr;
    EXPECT_EQ(GetPageByIndex(0, &page), EFI_NOT_READY);
}

// One-field corruptions of the hand fixture: each must be refused before any table is used.
struct Corruption {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    size_t truncateTo = 0;
};

TEST_F(SetupDataTest, DamagedImagesAreRefused) {
    const std::vector<Corruption> cases = {
        {"page table past the end", 0x2C, {0x00, 0x10, 0, 0}},
        {"page offset past the end", 0x58, {0xF0, 0x0F, 0, 0}},
        {"page count huge", 0x54, {0xFF, 0xFF, 0xFF, 0x3F}},
        {"control count runs past the end", 0xA0, {0x00, 0x01, 0, 0}},
        {"control offset past the end", 0xA4, {0x00, 0x08, 0, 0}},
        {"control record larger than the image", 0x122, {0xFF, 0x00}},
        {"misaligned control", 0xA4, {0x44, 0, 0, 0}},
        {"variable offset past the end", 0x138, {0x00, 0x10, 0, 0}},
        {"variable name without terminator", 0x14A, {0x41, 0x00}, 0},
        {"variable numbering a run-time long name", 0x1AE, {0x01, 0x00}},
        {"forms-length list after the condition list", 0x38, {0x50, 0x02, 0, 0}},
        {"condition list past the end", 0x3C, {0x70, 0x02, 0, 0}},
        {"form-set index past the table", 0x8C, {0x05, 0x00}},
        {"truncated header", 0, {}, 0x40},
        {"truncated tables", 0, {}, 0x250},
    };
    const std::vector<uint8_t> good = ReadHexFixture("minimal_setup_data.hexfx");
    ASSERT_EQ(ValidateSetupData(good.data(), good.size()), EFI_SUCCESS);
    for (const Corruption& c : cases) {
        std::vector<uint8_t> bad = Corrupted(good, c.offset, c.bytes, c.truncateTo);
        if (std::string(c.what) == "variable name without terminator")
            for (size_t i = 0; i < 40; i++) {
                bad[0x150 + 2 * i] = 'A';
                bad[0x151 + 2 * i] = 0;
            }
        EXPECT_EQ(ValidateSetupData(bad.data(), bad.size()), EFI_VOLUME_CORRUPTED) << c.what;
    }
}

}  // namespace
}  // namespace setupdata_test
