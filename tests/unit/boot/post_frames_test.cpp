// Golden frames of the POST screen in both modes, rendered on the host: the driver's
// console notifications start the screen over the host GOP, the board's console control and
// badging drivers and its pictures, and the frame (with the text console's cells drawn in the
// HII font at the centred text area, as a graphics console shows them) is compared with a
// stored PNG.
//
// To refresh the stored frames after an intended change, run from the source folder:
//     SETUP_REFRESH_GOLDEN=1 build/host/tests/unit/unit_boot --gtest_filter='PostFrames*'
// and look at the new tests/fixtures/post/*.png before committing them.
#include <png.h>

#include <cstdlib>
#include <string>

#include "platform/board/oem_badging/oem_badging.h"
#include "post_test_support.h"

namespace {

using post_test::PostScene;

constexpr const char* kGoldenDir = "tests/fixtures/post/";

// The UEFI text colours as a graphics console draws them.
constexpr uint32_t kTextColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class PostFrames : public PostScene {
protected:
    void TearDown() override {
        ReleaseBoardBadging();
        PostScene::TearDown();
    }
    void StartBoard(UINT8 quietBoot) {
        post_test::SeedQuietBoot(firmware, quietBoot);
        AddBoardPictures();
        volume->AddSection(kBoardBadgingFileGuid, EFI_SECTION_RAW, post_test::BoardPicture("badge.bmp"));
        ASSERT_EQ(InstallBoardBadging(volume->Handle()), EFI_SUCCESS);
        ASSERT_EQ(InstallBoardConsoleControl(nullptr), EFI_SUCCESS);
        AddGraphicsOutput(1024, 768);
        ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
        ASSERT_TRUE(gPostScreenStarted);
    }

    // The frame: the GOP's pixels with every written console cell drawn over them.
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> frame = gop->Pixels();
        const UINTN columns = firmware.ConsoleColumns(), rows = firmware.ConsoleRows();
        const UINTN left = (1024 - columns * 8) / 2, top = (768 - rows * 19) / 2;
        EFI_FONT_DISPLAY_INFO info = {};
        info.ForegroundColor = {0xFF, 0xFF, 0xFF, 0};
        for (UINTN row = 0; row < rows; row++)
            for (UINTN column = 0; column < columns; column++) {
                host::HostFirmware::ConsoleCell cell = firmware.ConsoleCellAt(column, row);
                if (cell.character == u' ')
                    continue;
                EFI_IMAGE_OUTPUT* glyph = nullptr;
                if (IsError(gHiiFont->GetGlyph(gHiiFont, cell.character, &info, &glyph, nullptr)) || !glyph)
                    continue;
                for (UINTN y = 0; y < glyph->Height; y++)
                    for (UINTN x = 0; x < glyph->Width && column * 8 + x < columns * 8; x++) {
                        const bool lit = glyph->Image.Bitmap[y * glyph->Width + x].Red != 0;
                        const UINT8 colour = lit ? cell.attribute & 0x0F : (cell.attribute >> 4) & 0x07;
                        frame[(top + row * 19 + y) * 1024 + left + column * 8 + x] = kTextColours[colour];
                    }
                FreeBuffer(glyph->Image.Bitmap);
                FreeBuffer(glyph);
            }
        return frame;
    }

    static bool WritePng(const std::string& path, const std::vector<uint32_t>& frame) {
        return host::WriteRgbPng(path, 1024, 768, frame);
    }

    static std::vector<uint32_t> ReadPng(const std::string& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 1024 ||
            image.height != 768)
            return {};
        std::vector<uint32_t> frame(size_t(image.width) * image.height);
        for (size_t i = 0; i < frame.size(); i++)
            frame[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        return frame;
    }

    void ExpectGolden(const std::string& name) {
        const std::vector<uint32_t> frame = Frame();
        const std::string golden = std::string(kGoldenDir) + name;
        if (std::getenv("SETUP_REFRESH_GOLDEN")) {
            ASSERT_TRUE(WritePng(golden, frame)) << golden;
            return;
        }
        const std::vector<uint32_t> stored = ReadPng(golden);
        ASSERT_EQ(stored.size(), frame.size()) << "cannot read " << golden;
        size_t differing = 0;
        for (size_t i = 0; i < frame.size(); i++)
            differing += frame[i] != stored[i];
        if (differing) {
            const std::string actual = "/tmp/" + name;
            (void)WritePng(actual, frame);
            FAIL() << differing << " pixels differ from " << golden << "; this frame is in " << actual;
        }
    }
};

TEST_F(PostFrames, LogoScreen) {
    StartBoard(1);
    ASSERT_EQ(gPostStatus, UINT64(kPostLogoScreenUp));
    ASSERT_EQ(gPostManager.InitProgressBar(312, 600, 405, 10, 10), EFI_SUCCESS);
    for (int i = 0; i < 6; i++)
        ASSERT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);
    ExpectGolden("logo-screen.png");
}

TEST_F(PostFrames, TextScreen) {
    StartBoard(0);
    ASSERT_EQ(gPostStatus, UINT64(kPostTextScreenUp));
    ASSERT_EQ(gPostManager.SetAttribute(EFI_TEXT_ATTR(EFI_WHITE, EFI_BLACK)), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"Demo board POST")), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.SetAttribute(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK)), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"Memory test: 512 MB OK\r\nUSB devices: 1 keyboard")),
              EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"\x1b[1;33;40mPress DEL or F2 to enter setup")),
              EFI_SUCCESS);
    ASSERT_EQ(gPostManager.SetCursor(70, 30), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"free text"), 1), EFI_SUCCESS);
    ExpectGolden("text-screen.png");
}

}  // namespace
