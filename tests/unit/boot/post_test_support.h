// The host scene of the POST screen tests: firmware, HII, a framebuffer GOP, ACPI tables,
// the text screens and the progress-bar record, with every boot global reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "boot/post_screen/bgrt.h"
#include "boot/language_table.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "platform/board/console_control/console_control.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware_volume.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_graphics.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/subsystem_reset.h"
#include "support/file_bytes.h"
#include "system/password_variable.h"

namespace post_test {

inline const char* kBoardPictures = "platform/board/pictures/";

// The board's own pictures (made by cjpeg and ImageMagick, platform/board/pictures).
inline std::vector<uint8_t> BoardPicture(const char* name) {
    std::vector<uint8_t> bytes = file_test::ReadFile(std::string(kBoardPictures) + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}


// "VXAKVLSetup" with its quiet-boot byte (80 of 81 bytes).
inline void SeedQuietBoot(host::HostFirmware& firmware, UINT8 mode) {
    std::vector<uint8_t> value(81, 0);
    value[80] = mode;
    firmware.SeedVariable(u"VXAKVLSetup", kPasswordVariableGuid, 7, value);
}

class PostScene : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<host::HostGraphicsOutput> gop;
    std::unique_ptr<host::HostAcpiTables> acpi;
    std::unique_ptr<host::HostFirmwareVolume> volume;

    void SetUp() override {
        ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 2), EFI_SUCCESS);  // 100 x 31
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        gPostProgressBar = static_cast<POST_PROGRESS_BAR*>(AllocateZeroedBuffer(sizeof(POST_PROGRESS_BAR)));
    }
    void TearDown() override {
        FreePostProgressBar();
        FreeLanguageTable();
        ResetBgrt();
        ResetPostLogo();
        ResetPostScreen();
        ResetPostManager();
        ReleaseTextScreenBuffers();
        FreeGlyphWidthCache();
        ResetHiiAccess();
        ResetSubsystems();  // after the frees above: the resets forget what they would free
        acpi.reset();
        volume.reset();
        gop.reset();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    // The board's pictures in a firmware volume, as the board's files carry them.
    void AddBoardPictures() {
        volume = std::make_unique<host::HostFirmwareVolume>();
        volume->AddSection(kDefaultBmpLogoGuid, EFI_SECTION_RAW, BoardPicture("logo.jpg"));
        volume->AddSection(kTextScreenPictureFileGuid, EFI_SECTION_RAW, BoardPicture("corner.bmp"));
    }
    void AddGraphicsOutput(UINT32 width = 1024, UINT32 height = 768, bool withDevicePath = true) {
        gop = std::make_unique<host::HostGraphicsOutput>(std::vector<std::pair<UINT32, UINT32>>{{width, height}},
                                                         withDevicePath);
    }

    // A GOP as the POST screen finds it (FindGraphicsOutput) with the logo screen up.
    void ShowLogoScreen(UINT32 width = 1024, UINT32 height = 768) {
        gop = std::make_unique<host::HostGraphicsOutput>(std::vector<std::pair<UINT32, UINT32>>{{width, height}});
        FindGraphicsOutput();
        gQuietBootMode = 1;
        gPostStatus = kPostLogoScreenUp;
    }
};

}  // namespace post_test
