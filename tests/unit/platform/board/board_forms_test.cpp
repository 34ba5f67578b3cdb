// The board's forms driver over the build's package list and defaults images: a fresh store
// gets the board's settings store with its standard defaults and the two images, a store that
// has them keeps its values and sees no write, UEFI's and the security code's stores are
// never made, a failed write is reported; the defaults-image reader stays inside damaged and
// cut images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/defaults_images.h"
#include "platform/board/board_forms/board_forms.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "uefi/global_variable.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BuildOutput(const char* name) { return file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/" + name); }

constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
constexpr EFI_GUID kPasswordGuid = {0xA677B49D, 0xF229, 0x45DD, {0x95, 0x96, 0x72, 0x9D, 0xAB, 0x51, 0x27, 0x7F}};
constexpr EFI_GUID kPlatformSetupClass = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};

class BoardFormsTest : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    Bytes list = BuildOutput("board_setup_forms.hpl");
    Bytes standard = BuildOutput("StdDefaults.bin");
    Bytes manufacturing = BuildOutput("MfgDefaults.bin");

    EFI_STATUS Publish(EFI_HII_HANDLE* handle = nullptr) {
        const BOARD_FORMS_IMAGES images = {list.data(),     list.size(),         standard.data(),
                                           standard.size(), manufacturing.data(), manufacturing.size()};
        return PublishBoardForms(&images, handle);
    }
    Bytes StandardSetup() {
        UINTN size = 0;
        const UINT8* value = FindDefaultsImageValue(standard.data(), standard.size(), "Setup", &kSetupGuid, &size);
        return value ? Bytes(value, value + size) : Bytes();
    }
};

TEST_F(BoardFormsTest, AFreshStoreGetsTheSettingsStoreWithItsDefaultsAndTheFormSetHasTheSetupClass) {
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(Publish(&handle), EFI_SUCCESS);
    const Bytes defaults = StandardSetup();
    ASSERT_EQ(defaults.size(), 64u);
    EXPECT_EQ(defaults[0], 1) << "SATA Mode defaults to AHCI";
    EXPECT_EQ(defaults[8], 20) << "USB reset delay defaults to 20";
    auto setup = firmware.FindVariable(u"Setup", kSetupGuid);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->data, defaults);
    EXPECT_EQ(setup->attributes, 7u);
    for (auto [name, image] : {std::pair{u"StdDefaults", &standard}, std::pair{u"MfgDefaults", &manufacturing}}) {
        auto stored = firmware.FindVariable(name, kDefaultsImageGuid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data, *image);
        EXPECT_EQ(stored->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
    }
    // UEFI's "Timeout" (absent: no time-out) and the password record (absent: no password)
    // mean something by their absence.
    EXPECT_FALSE(firmware.FindVariable(u"Timeout", kGlobalVariableGuid));
    EXPECT_FALSE(firmware.FindVariable(u"VXAKVLSetup", kPasswordGuid));

    // The database holds the list on a handle with a device path, its form set with the class.
    UINTN size = 0;
    ASSERT_EQ(hii->Database()->ExportPackageLists(hii->Database(), handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes exported(size);
    ASSERT_EQ(hii->Database()->ExportPackageLists(hii->Database(), handle, &size,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(exported.data())),
              EFI_SUCCESS);
    const size_t formSet = 20 + 4;  // the forms package comes first, its form set first in it
    ASSERT_GT(exported.size(), formSet + 39);
    EXPECT_EQ(exported[formSet], EFI_IFR_FORM_SET_OP);
    EXPECT_EQ(exported[formSet + 22] & 3, 1);
    EXPECT_EQ(std::memcmp(exported.data() + formSet + 23, &kPlatformSetupClass, 16), 0);
    EFI_HANDLE driver = nullptr;
    ASSERT_EQ(hii->Database()->GetPackageListHandle(hii->Database(), handle, &driver), EFI_SUCCESS);
    VOID* path = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), &path), EFI_SUCCESS);
}

TEST_F(BoardFormsTest, StoredValuesStayAndASecondStartWritesNothing) {
    Bytes mine(64, 0);
    mine[0] = 2;
    firmware.SeedVariable(u"Setup", kSetupGuid, 7, mine);
    ASSERT_EQ(Publish(), EFI_SUCCESS);
    EXPECT_EQ(firmware.FindVariable(u"Setup", kSetupGuid)->data, mine);
    firmware.ClearVariableWrites();
    ASSERT_EQ(Publish(), EFI_SUCCESS);
    EXPECT_TRUE(firmware.VariableWrites().empty()) << "a second start writes nothing";
}

TEST_F(BoardFormsTest, AFailedWriteIsReportedAndNothingIsPublished) {
    firmware.FailSetVariable(EFI_DEVICE_ERROR, u"Setup");
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Publish(&handle), EFI_DEVICE_ERROR);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(BoardFormsTest, TheImageReaderStaysInsideCutAndDamagedImages) {
    const Bytes whole = StandardSetup();
    ASSERT_FALSE(whole.empty());
    UINTN size = 0;
    const EFI_GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(FindDefaultsImageValue(standard.data(), standard.size(), "Setup", &other, &size), nullptr);
    EXPECT_EQ(FindDefaultsImageValue(standard.data(), standard.size(), "Setu", &kSetupGuid, &size), nullptr);
    // Every cut of the image (a copy of exactly that size, so ASan sees any read past it).
    for (size_t cut = 0; cut < standard.size(); cut++) {
        Bytes part(standard.begin(), standard.begin() + cut);
        const UINT8* value = FindDefaultsImageValue(part.data(), part.size(), "Setup", &kSetupGuid, &size);
        if (value)
            EXPECT_LE(value + size, part.data() + part.size());
    }
    // A record whose size runs past the image, and one too short for its header.
    for (UINT16 badSize : {UINT16(0xFFFE), UINT16(10), UINT16(3)}) {
        Bytes damaged = standard;
        std::memcpy(damaged.data() + 4, &badSize, 2);
        EXPECT_EQ(FindDefaultsImageValue(damaged.data(), damaged.size(), "Setup", &kSetupGuid, &size), nullptr);
    }
}

}  // namespace
