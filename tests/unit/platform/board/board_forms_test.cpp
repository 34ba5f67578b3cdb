// The board's forms driver over the build's package list and defaults images: the list goes
// into the database with the platform-setup class on a handle with a device path, the two
// images into NVRAM for boot-service code only; the settings stores are left to the boot
// road's first boot, a second start writes nothing, and a failed write publishes nothing.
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
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BuildOutput(const char* name) { return file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/" + name); }

constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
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
};

TEST_F(BoardFormsTest, TheFormSetGoesInWithTheSetupClassAndTheDefaultsImagesIntoNvram) {
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(Publish(&handle), EFI_SUCCESS);
    for (auto [name, image] : {std::pair{u"StdDefaults", &standard}, std::pair{u"MfgDefaults", &manufacturing}}) {
        auto stored = firmware.FindVariable(name, kDefaultsImageGuid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data, *image);
        EXPECT_EQ(stored->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
    }
    EXPECT_FALSE(firmware.FindVariable(u"Setup", kSetupGuid)) << "the first boot writes the settings";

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

TEST_F(BoardFormsTest, ASecondStartWritesNothing) {
    ASSERT_EQ(Publish(), EFI_SUCCESS);
    firmware.ClearVariableWrites();
    ASSERT_EQ(Publish(), EFI_SUCCESS);
    EXPECT_TRUE(firmware.VariableWrites().empty());
}

TEST_F(BoardFormsTest, AFailedWriteIsReportedAndNothingIsPublished) {
    firmware.FailSetVariable(EFI_DEVICE_ERROR, u"MfgDefaults");
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Publish(&handle), EFI_DEVICE_ERROR);
    EXPECT_EQ(handle, nullptr);
    const BOARD_FORMS_IMAGES none = {};
    EXPECT_EQ(PublishBoardForms(&none, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
