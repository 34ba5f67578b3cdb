// Pictures of the POST logo screen on the host GOP: placement and clipping, the logo hook
// with the board's own logo (a cjpeg JPEG) and badging, and the boot-graphics table with
// its BMP, installed once, invalidated, removed, and alone among the ACPI tables.
#include <cstring>
#include <string>

#include "post_test_support.h"
#include "system/oem_badging.h"
#include "strings/string_ids.h"
#include "uefi/acpi.h"
#include "uefi/global_variable.h"

namespace {

using post_test::PostScene;

constexpr uint32_t kRed = 0xFF0000;

struct Box {
    UINT32 left = ~0u, top = ~0u, right = 0, bottom = 0;  // right and bottom exclusive
    bool operator==(const Box& other) const = default;
};

std::string Describe(const Box& box) {
    return std::to_string(box.left) + "," + std::to_string(box.top) + " - " + std::to_string(box.right) + "," +
           std::to_string(box.bottom);
}

// The smallest box around the pixels of rows [top, bottom) that `matches` accepts.
template <typename Match>
Box BoxOf(const host::HostGraphicsOutput& gop, UINT32 top, UINT32 bottom, Match matches) {
    Box box;
    for (UINT32 y = top; y < bottom; y++)
        for (UINT32 x = 0; x < gop.Width(); x++)
            if (matches(gop.PixelAt(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

Box FindColour(const host::HostGraphicsOutput& gop, uint32_t colour) {
    return BoxOf(gop, 0, gop.Height(), [colour](uint32_t pixel) { return pixel == colour; });
}

Box NonBlack(const host::HostGraphicsOutput& gop, UINT32 top, UINT32 bottom) {
    return BoxOf(gop, top, bottom, [](uint32_t pixel) { return pixel != 0; });
}

// A 24-bit BMP of one colour with the 40-byte header.
std::vector<uint8_t> SolidBmp(UINT32 width, UINT32 height, uint32_t colour) {
    const UINT32 row = (3 * width + 3) / 4 * 4;
    std::vector<uint8_t> bmp(54 + size_t(row) * height, 0);
    auto put32 = [&](size_t at, UINT32 v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, UINT32(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    for (UINT32 y = 0; y < height; y++)
        for (UINT32 x = 0; x < width; x++) {
            uint8_t* p = &bmp[54 + size_t(y) * row + 3 * x];
            p[0] = uint8_t(colour);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour >> 16);
        }
    return bmp;
}

// One badging provider with one picture.
struct FakeBadging {
    static inline EFI_OEM_BADGING_PROTOCOL protocol;
    static inline std::vector<uint8_t> picture;
    static inline UINTN x = 0, y = 0;
    static inline EFI_BADGING_DISPLAY_ATTRIBUTE attribute = EfiBadgingDisplayAttributeCenter;

    static EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL*, UINT32* instance, EFI_BADGING_FORMAT* format,
                                      UINT8** data, UINTN* size, EFI_BADGING_DISPLAY_ATTRIBUTE* place, UINTN* outX,
                                      UINTN* outY) {
        if (*instance > 0)
            return EFI_NOT_FOUND;
        (*instance)++;
        *format = EfiBadgingFormatBMP;
        *data = static_cast<UINT8*>(AllocateCopyBuffer(picture.size(), picture.data()));
        *size = picture.size();
        *place = attribute;
        *outX = x;
        *outY = y;
        return EFI_SUCCESS;
    }
    static void Install(std::vector<uint8_t> bytes, EFI_BADGING_DISPLAY_ATTRIBUTE place, UINTN atX, UINTN atY) {
        picture = std::move(bytes);
        attribute = place;
        x = atX;
        y = atY;
        protocol.GetImage = GetImage;
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kOemBadgingProtocolGuid, EFI_NATIVE_INTERFACE, &protocol), EFI_SUCCESS);
    }
};

class PostLogo : public PostScene {
protected:
    void Screen(UINT32 width, UINT32 height) {
        AddGraphicsOutput(width, height);
        FindGraphicsOutput();
        gQuietBootMode = 1;
    }
    const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* InstalledBgrt() {
        for (const host::HostAcpiTables::Table& table : acpi->Tables())
            if (table.bytes.size() == 56 && std::memcmp(table.bytes.data(), "BGRT", 4) == 0)
                return reinterpret_cast<const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE*>(table.bytes.data());
        return nullptr;
    }
    static bool SumsToZero(const void* table, size_t size) {
        uint8_t sum = 0;
        for (size_t i = 0; i < size; i++)
            sum = uint8_t(sum + static_cast<const uint8_t*>(table)[i]);
        return sum == 0;
    }
};

TEST_F(PostLogo, PlacementsPutThePictureWhereTheirCodeSays) {
    Screen(1024, 768);
    struct Case {
        UINT32 placement;
        UINTN width, height, x, y;
        Box expected;
    } cases[] = {
        {0, 40, 30, 10, 20, {10, 20, 50, 50}},
        {1, 40, 30, 0, 20, {492, 20, 532, 50}},
        {2, 40, 30, 10, 20, {974, 20, 1014, 50}},
        {3, 40, 30, 10, 0, {974, 369, 1014, 399}},
        {4, 40, 30, 10, 10, {974, 728, 1014, 758}},  // 10 pixels from the right and bottom edges
        {5, 40, 30, 0, 60, {492, 678, 532, 708}},
        {6, 40, 30, 10, 10, {10, 728, 50, 758}},
        {7, 40, 30, 10, 0, {10, 369, 50, 399}},
        {8, 400, 300, 0, 0, {312, 143, 712, 443}},  // fits in 40%: centre at 38.2% of the height
        {8, 500, 400, 0, 0, {262, 184, 762, 584}},  // too large for that: centred
        {9, 40, 30, 100, 200, {100, 200, 140, 230}},
        {2, 40, 30, 1010, 0, {0, 0, 14, 30}},        // off the left edge: clipped, not wrapped
        {0, 40, 30, 1000, 750, {1000, 750, 1024, 768}},  // past the bottom right: cut there
        // Coordinates off the screen (another driver's, through slot 3) draw nothing and
        // never reach signed arithmetic (UBSan watches).
        {2, 40, 30, UINTN(1) << 63, 0, {}},
        {4, 40, 30, 0, ~UINTN(0), {}},
        {0, 40, 30, 1024, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(c.width * c.height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0xFF, 0});
        ClearGraphicsScreen();
        DrawImageAtPlacement(pixels.data(), c.placement, c.width, c.height, c.x, c.y, c.width);
        Box found = FindColour(*gop, kRed);
        EXPECT_EQ(found, c.expected) << "placement " << c.placement << ": " << Describe(found);
    }
}

TEST_F(PostLogo, ALargerPictureIsNotDrawnAndStillReportedAsDrawn) {
    Screen(320, 200);
    std::vector<uint8_t> logo = post_test::BoardPicture("logo.jpg");
    UINTN width = 0, height = 0;
    EXPECT_EQ(DrawImage(logo.data(), logo.size(), kPlaceCenter, 0, 0, FALSE, &width, &height), EFI_SUCCESS);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 240u);
    EXPECT_EQ(NonBlack(*gop, 0, 200), Box{});
    const char notAPicture[] = "GIF89a";
    EXPECT_EQ(DrawImage(notAPicture, sizeof(notAPicture), 0, 0, 0, FALSE, &width, &height), EFI_UNSUPPORTED);
}

TEST_F(PostLogo, ScaledPicturesKeepTheirAspectAndSitAt38PercentOfTheHeight) {
    Screen(1920, 1080);
    gLogoScaleToFit = 1;
    gLogoBoxCount = 1;
    std::vector<uint8_t> bmp = SolidBmp(1200, 600, kRed);
    UINTN width = 0, height = 0;
    ASSERT_EQ(DrawImage(bmp.data(), bmp.size(), kPlaceCenterTop, 0, 0, TRUE, &width, &height), EFI_SUCCESS);
    EXPECT_EQ(FindColour(*gop, kRed), (Box{576, 220, 576 + 768, 220 + 384}));
    UINTN x = 0, y = 0, w = 0, h = 0;
    GetLogoBoundingBox(&x, &y, &w, &h);
    EXPECT_EQ(x, 576u);
    EXPECT_EQ(y, 220u);
    EXPECT_EQ(w, 768u);
    EXPECT_EQ(h, 384u);
}

TEST_F(PostLogo, ACentredLogoAtItsOwnSizeGetsThePromptAndNoBgrt) {
    post_test::SeedQuietBoot(firmware, 1);
    AddBoardPictures();
    acpi = std::make_unique<host::HostAcpiTables>();
    Screen(1024, 768);
    EXPECT_EQ(DrawPostLogoHook(), EFI_SUCCESS);
    // 640 x 240 is wider than 40% of 1024: centred in both directions.
    Box logo = NonBlack(*gop, 0, 600);
    EXPECT_EQ(logo, (Box{192, 264, 832, 504})) << Describe(logo);
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 0u);
    // The prompt: centred, its 19-pixel line ending 60 pixels above the bottom.
    Box prompt = NonBlack(*gop, 700, 768);
    EXPECT_GE(prompt.top, 768u - 60 - 19);
    EXPECT_LE(prompt.bottom, 768u - 60);
    EXPECT_NEAR(double(prompt.left + prompt.right) / 2, 512, 8);
    EXPECT_EQ(gop->PixelAt(prompt.left, prompt.top) & 0xFF, 0x98u);  // grey on black
}

// The prompt in each language: drawn whole in the platform language when the font has its
// glyphs, in English when it has not (never nothing), and erased whole by the board's
// setting however long it is.
TEST_F(PostLogo, ThePromptIsDrawnAndHiddenWholeInEveryLanguage) {
    ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    const EFI_GUID boardItems = {0x0024fd50, 0x3bc1, 0x436c, {0xbd, 0xdd, 0x2c, 0x92, 0x51, 0x5c, 0x12, 0x85}};
    post_test::SeedQuietBoot(firmware, 1);
    AddBoardPictures();
    Screen(1024, 768);
    auto promptBox = [&](const char* language) {
        std::vector<uint8_t> code(language, language + std::strlen(language) + 1);
        firmware.SeedVariable(u"PlatformLang", kGlobalVariableGuid, 7, code);
        SetHiiCachedLanguage(nullptr);
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"SIBoardItemControl"), &boardItems, 0, 0, nullptr);
        ClearGraphicsScreen();
        EXPECT_EQ(DrawPostLogoHook(), EFI_SUCCESS);
        return NonBlack(*gop, 700, 768);
    };
    const Box english = promptBox("en-US");
    ASSERT_GT(english.right, english.left);
    enum Drawn { kEnglish, kWider, kOwn };
    struct Case {
        const char* language;
        const CHAR16* text;  // the prompt put into that language first, or null as shipped
        Drawn drawn;
    } const cases[] = {
        {"en-US", nullptr, kEnglish},
        {"fr-FR", nullptr, kWider},
        {"de-DE", nullptr, kWider},
        {"ja-JP", nullptr, kOwn},  // the host font has these glyphs
        // A character no font here has a glyph for: the English prompt instead.
        {"ja-JP", u"DEL \uE000 F2", kEnglish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.text)
            ASSERT_NE(SetHiiStringForLanguage(gHiiHandle, STR_POST_SETUP_PROMPT, u"ja-JP", c.text), kHiiStringIdFailed);
        const Box drawn = promptBox(c.language);
        ASSERT_GT(drawn.right, drawn.left);
        if (c.drawn == kWider)
            EXPECT_GT(drawn.right - drawn.left, english.right - english.left + 8 * 4) << Describe(drawn);
        else if (c.drawn == kEnglish)
            EXPECT_EQ(drawn, english) << Describe(drawn);
        else
            EXPECT_NE(drawn, english) << Describe(drawn);
        std::vector<uint8_t> items(29, 1);
        items[7] = 0;
        firmware.SeedVariable(u"SIBoardItemControl", boardItems, 7, items);
        EXPECT_EQ(HideSetupPromptHook(), EFI_SUCCESS);
        const Box left = NonBlack(*gop, 700, 768);
        EXPECT_EQ(left, Box{}) << Describe(left);
    }
}

TEST_F(PostLogo, TheNativeLogoPublishesOneBgrtWithItsOwnPicture) {
    post_test::SeedQuietBoot(firmware, 2);
    AddBoardPictures();
    acpi = std::make_unique<host::HostAcpiTables>();
    // Another driver's BGRT, as OVMF's boot phase leaves one.
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE foreign = {};
    foreign.Header.Signature = kBgrtSignature;
    foreign.Header.Length = 56;
    std::memcpy(foreign.Header.OemId, "OTHER ", 6);
    foreign.Header.Checksum = uint8_t(0 - [&] {
        uint8_t sum = 0;
        for (size_t i = 0; i < 56; i++)
            sum = uint8_t(sum + reinterpret_cast<uint8_t*>(&foreign)[i]);
        return sum;
    }());
    EFI_ACPI_TABLE_PROTOCOL* tables = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&kAcpiTableProtocolGuid, nullptr, reinterpret_cast<VOID**>(&tables)), EFI_SUCCESS);
    UINTN foreignKey = 0;
    ASSERT_EQ(tables->InstallAcpiTable(tables, &foreign, 56, &foreignKey), EFI_SUCCESS);

    // The board's badge in the bottom right corner, as on the demo board.
    FakeBadging::Install(post_test::BoardPicture("badge.bmp"), EfiBadgingDisplayAttributeRightBottom, 16, 16);
    Screen(1920, 1080);
    EXPECT_EQ(DrawPostLogoHook(), EFI_SUCCESS);
    // Both fit in 40% of 1920 x 1080 and keep their own sizes: the 120 x 40 badge 16 pixels
    // from the right and bottom edges, the 640 x 240 logo centred at 38.2% of the height.
    EXPECT_EQ(gop->PixelAt(1920 - 16 - 1, 1080 - 16 - 20), 0x808080u);  // the badge's right border
    EXPECT_EQ(gop->PixelAt(1920 - 16 - 120, 1080 - 16 - 20), 0x808080u);  // and its left one
    EXPECT_EQ(gop->PixelAt(1920 - 16 - 121, 1080 - 16 - 20), 0u);
    EXPECT_EQ(gop->PixelAt(1920 - 16 - 60, 1080 - 16 - 41), 0u);  // above it
    ASSERT_EQ(acpi->CountWithSignature(kBgrtSignature), 1u);
    const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE* bgrt = InstalledBgrt();
    ASSERT_NE(bgrt, nullptr);
    EXPECT_EQ(std::string(bgrt->Header.OemId, 6), "TOLVEX");
    EXPECT_EQ(std::string(bgrt->Header.OemTableId, 8), std::string("V X A \0\0", 8));
    EXPECT_EQ(bgrt->Header.Revision, 1);
    EXPECT_TRUE(SumsToZero(bgrt, 56));
    EXPECT_EQ(bgrt->Version, 1);
    EXPECT_EQ(bgrt->Status, 1);
    EXPECT_EQ(bgrt->ImageType, 0);
    // The image is the logo alone, without the badge.
    EXPECT_EQ(bgrt->ImageOffsetX, 640u);
    EXPECT_EQ(bgrt->ImageOffsetY, 292u);

    // The BMP holds the screen's pixels of the logo box, bottom row first.
    const uint8_t* bmp = reinterpret_cast<const uint8_t*>(uintptr_t(bgrt->ImageAddress));
    UINT32 width = 0, height = 0, offset = 0;
    std::memcpy(&offset, bmp + 10, 4);
    std::memcpy(&width, bmp + 18, 4);
    std::memcpy(&height, bmp + 22, 4);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 240u);
    EXPECT_EQ(bmp[28], 24);
    const UINT32 row = 3 * width + width % 4;
    for (UINT32 y : {0u, 100u, 239u})
        for (UINT32 x : {0u, 319u, 639u}) {
            const uint8_t* p = bmp + 54 + size_t(height - 1 - y) * row + 3 * x;
            uint32_t pixel = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            EXPECT_EQ(pixel, gop->PixelAt(640 + x, 292 + y)) << x << "," << y;
        }

    // Drawing the logo again keeps the one table and its picture.
    const UINT64 image = bgrt->ImageAddress;
    EXPECT_EQ(DrawPostLogoHook(), EFI_SUCCESS);
    ASSERT_EQ(acpi->CountWithSignature(kBgrtSignature), 1u);
    EXPECT_EQ(InstalledBgrt()->ImageAddress, image);

    // The logo leaves the screen: not displayed, and the table still sums to zero, twice.
    for (int i = 0; i < 2; i++) {
        InvalidateBgrt();
        ASSERT_EQ(acpi->CountWithSignature(kBgrtSignature), 1u);
        EXPECT_EQ(InstalledBgrt()->Status, 0);
        EXPECT_TRUE(SumsToZero(InstalledBgrt(), 56));
    }
    RemoveBgrt();
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 0u);
    EXPECT_EQ(gBgrt, nullptr);
}

TEST_F(PostLogo, AFailedReinstallLeavesNoStaleKeyAndTheNextInvalidateInstallsAgain) {
    post_test::SeedQuietBoot(firmware, 2);
    AddBoardPictures();
    acpi = std::make_unique<host::HostAcpiTables>();
    Screen(1024, 768);
    (void)DrawPostLogoHook();
    ASSERT_NE(gBgrtTableKey, 0u);
    acpi->FailNextInstall(EFI_OUT_OF_RESOURCES);
    InvalidateBgrt();
    EXPECT_EQ(gBgrtTableKey, 0u);
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 0u);
    InvalidateBgrt();
    EXPECT_NE(gBgrtTableKey, 0u);
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 1u);
    // A failed uninstall leaves the installed table as it was.
    acpi->FailNextUninstall(EFI_DEVICE_ERROR);
    const UINTN key = gBgrtTableKey;
    RemoveBgrt();
    EXPECT_EQ(gBgrtTableKey, key);
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 1u);
}

TEST_F(PostLogo, WithoutTheBoardsLogoBadgingKeepsItsSizeAndGetsNoBgrt) {
    post_test::SeedQuietBoot(firmware, 2);
    acpi = std::make_unique<host::HostAcpiTables>();
    FakeBadging::Install(post_test::BoardPicture("badge.bmp"), EfiBadgingDisplayAttributeRightBottom, 10, 10);
    Screen(1024, 768);
    EXPECT_EQ(DrawPostLogoHook(), EFI_SUCCESS);
    Box badge = FindColour(*gop, 0x808080);  // the badge's grey border
    EXPECT_EQ(badge, (Box{1024 - 120 - 10, 768 - 40 - 10, 1024 - 10, 768 - 10})) << Describe(badge);
    EXPECT_EQ(acpi->CountWithSignature(kBgrtSignature), 0u);
}

TEST_F(PostLogo, TheCaptureOfA4kLogoBoxIsSizedForIt) {
    Screen(3840, 2160);
    gLogoBox[0] = 0;
    gLogoBox[1] = 0;
    gLogoBox[2] = 3840;
    gLogoBox[3] = 2160;
    const PoolPtr<UINT8> bmp = CaptureLogoAsBmp();  // AddressSanitizer sees a write past a short buffer
    ASSERT_NE(bmp.Get(), nullptr);
    UINT32 fileSize = 0;
    std::memcpy(&fileSize, bmp.Get() + 2, 4);
    EXPECT_EQ(fileSize, 54u + 3u * 3840 * 2160);
}

TEST_F(PostLogo, On4kScreensThePromptIsAPictureAndTheBoardCanCoverIt) {
    Screen(3840, 2160);
    volume = std::make_unique<host::HostFirmwareVolume>();
    volume->AddSection(kSetupPrompt4kFileGuid, EFI_SECTION_RAW, SolidBmp(600, 50, 0xFFFFFF));
    EXPECT_EQ(Draw4kSetupPromptHook(), EFI_SUCCESS);
    EXPECT_EQ(FindColour(*gop, 0xFFFFFF), (Box{1620, 2110, 2220, 2160}));
    // Byte 7 of "SIBoardItemControl" 0: covered with black right after.
    const EFI_GUID boardItems = {0x0024fd50, 0x3bc1, 0x436c, {0xbd, 0xdd, 0x2c, 0x92, 0x51, 0x5c, 0x12, 0x85}};
    firmware.SeedVariable(u"SIBoardItemControl", boardItems, 7, std::vector<uint8_t>(29, 0));
    EXPECT_EQ(Hide4kSetupPromptHook(), EFI_SUCCESS);
    EXPECT_EQ(FindColour(*gop, 0xFFFFFF), Box{});
}

TEST_F(PostLogo, CoveringThe4kPromptErasesAfterThePicturesOwnHeaders) {
    Screen(3840, 2160);
    const EFI_GUID boardItems = {0x0024fd50, 0x3bc1, 0x436c, {0xbd, 0xdd, 0x2c, 0x92, 0x51, 0x5c, 0x12, 0x85}};
    firmware.SeedVariable(u"SIBoardItemControl", boardItems, 7, std::vector<uint8_t>(29, 0));
    // A 124-byte info header (ImageMagick's BMP), a colour table after a 40-byte one, and a
    // picture shorter than any header: each is covered, or left alone, without a write
    // outside it.
    for (const char* name : {"bmp24-v5.bmp", "bmp8-v3.bmp", "short"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> picture = std::string(name) == "short"
                                           ? std::vector<uint8_t>{'B', 'M', 1, 2, 3}
                                           : file_test::ReadFile(std::string("tests/fixtures/pictures/") + name);
        volume = std::make_unique<host::HostFirmwareVolume>();
        volume->AddSection(kSetupPrompt4kFileGuid, EFI_SECTION_RAW, picture);
        ClearGraphicsScreen();
        (void)Draw4kSetupPromptHook();
        const bool drawn = NonBlack(*gop, 2000, 2160) != Box{};
        EXPECT_EQ(drawn, std::string(name) != "short");
        EXPECT_EQ(Hide4kSetupPromptHook(), EFI_SUCCESS);
        EXPECT_EQ(NonBlack(*gop, 2000, 2160), Box{});
    }
}

}  // namespace

namespace {

// Another driver's picture source of the boot flow: offset 0 ends the show, offset 8 gives
// a BMP with its position.
struct FakeImageSource {
    static inline IMAGE_SOURCE_PROTOCOL protocol;
    static inline std::vector<uint8_t> picture;
    static inline int doneCalls = 0;
    static EFI_STATUS EFIAPI Done(IMAGE_SOURCE_PROTOCOL*) {
        doneCalls++;
        return EFI_WARN_STALE_DATA;
    }
    static EFI_STATUS EFIAPI GetImage(IMAGE_SOURCE_PROTOCOL*, UINT8** out, UINTN* x, UINTN* y) {
        *out = picture.data();
        *x = 30;
        *y = 40;
        return EFI_SUCCESS;
    }
};

TEST_F(PostLogo, TheBootFlowPictureIsDrawnWhereItsSourceSaysAndTheSourceIsTold) {
    Screen(1024, 768);
    EXPECT_EQ(ShowFlowImageCallback(), EFI_NOT_FOUND);  // no source
    FakeImageSource::protocol = {FakeImageSource::Done, FakeImageSource::GetImage};
    FakeImageSource::picture = SolidBmp(20, 10, kRed);
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kImageSourceProtocolGuid, EFI_NATIVE_INTERFACE, &FakeImageSource::protocol),
              EFI_SUCCESS);
    EXPECT_EQ(ShowFlowImageCallback(), EFI_WARN_STALE_DATA);
    EXPECT_EQ(FakeImageSource::doneCalls, 1);
    EXPECT_EQ(FindColour(*gop, kRed), (Box{30, 40, 50, 50}));
}

}  // namespace
