// A graphical setup session over the demo board's forms on the host firmware: the board's
// form set published as its setup driver does (with the platform-setup class), the build's
// setup data bound, the board's stored values ("Setup": SATA in AHCI mode, SVM on, boost off,
// PCIe at Gen 2, LAN and audio on; a 5-second "Timeout"), the GUI's three fonts on the
// firmware volume with the board's picture service, and the version line filled in. A test
// opens the session with a SetupSessionRig.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/language_table.h"
#include "core/hii_access.h"
#include "core/setup_resources.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "platform/board/picture_service/picture_service.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "support/golden_frame.h"
#include "support/subsystem_reset.h"
#include "system/driver_file_guids.h"
#include "uefi/protocol/device_path.h"

namespace frame_test {

inline std::string BuildOutput(const std::string& name) { return std::string(SETUPDATA_BUILD_DIR) + "/" + name; }

// The build's package list of the board's forms, as the board's setup driver publishes it
// (the build-time setup-data image was made from it).
inline std::vector<uint8_t> PublishedBoardForms() { return file_test::ReadFile(BuildOutput("board_setup_forms.hpl")); }

class FrameSession : public ::testing::Test {
public:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<host::HostFirmwareVolume> volume;
    std::vector<uint8_t> image;
    EFI_HII_HANDLE board = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpBoard());
        firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                              {5, 0});
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    }
    // Everything but the "Timeout" and the variable cache: for a test that takes its own
    // snapshot of the board's values.
    void SetUpBoard() {
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        // The version line filled in, as the road does before any setup is shown.
        BuildLanguageList();
        FormatTitleAndVersionStrings();
        image = file_test::ReadFile(BuildOutput("setup_data.bin"));
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        // The board's form set as its setup driver publishes it, which the session's intake
        // binds the build-time pages to.
        std::vector<uint8_t> list = PublishedBoardForms();
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  NewDriverHandle(), &board),
                  EFI_SUCCESS);
        std::vector<uint8_t> setup(64, 0);
        const uint8_t stored[] = {1, 1, 0, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
        std::memcpy(setup.data(), stored, sizeof(stored));
        firmware.SeedVariable(u"Setup", {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}}, 7,
                              setup);
        // The GUI's fonts, as the board's volume carries them.
        volume = std::make_unique<host::HostFirmwareVolume>();
        const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
        const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
        for (int i = 0; i < 3; i++)
            volume->AddSection(gGuiFontFileGuids[i], EFI_SECTION_RAW, file_test::ReadFile(dejaVu + files[i]));
        // The board's GUI pictures (the on/off switches among them), served as on the board.
        volume->AddSection(kPictureServiceFileGuid, EFI_SECTION_RAW,
                           file_test::ReadFile(BOARD_BUILD_DIR "/gui_pictures.bin"));
        ASSERT_EQ(InitializePictureService(&kPictureServiceFileGuid), EFI_SUCCESS);
    }
    // A driver handle with a device path of its own.
    EFI_HANDLE NewDriverHandle() {
        static const uint8_t path[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                       0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60,
                                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, const_cast<uint8_t*>(path)),
                  EFI_SUCCESS);
        return driver;
    }
    void TearDown() override {
        ResetSubsystems();
        EXPECT_EQ(UnloadPictureService(), EFI_SUCCESS);
        volume.reset();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    static void CheckGolden(UINT32 width, UINT32 height, const std::vector<uint32_t>& pixels, const std::string& name) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup", name, width, height, pixels);
    }
};

}  // namespace frame_test
