// The POST screen on the host firmware: started by the console notifications, the logo or
// the POST text screen with its picture, the text model following the console, and the
// message area behind POST-manager slots 1 and 2.
#include <cstring>
#include <string>

#include "core/hii_access.h"
#include "post_test_support.h"
#include "uefi/global_variable.h"

namespace {

using post_test::PostScene;

std::u16string RowText(UINT64 row, UINTN from, UINTN count) {
    std::u16string text;
    for (UINTN c = from; c < from + count; c++)
        text.push_back(gActiveTextScreen->Characters[row * gTextScreenColumns + c]);
    return text;
}

class PostScreen : public PostScene {
protected:
    void Start() { ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS); }
    void InstallConsoleControl() { ASSERT_EQ(InstallBoardConsoleControl(nullptr), EFI_SUCCESS); }
    // The area of an 80 x 25 console, as the driver-entry hook leaves it.
    void UseMessageArea80x25() {
        (void)InitPostMessageAreaHook();
        gTextScreenColumns = 80;
        gTextScreenRows = 25;
    }
};

class PostScreenOrder : public PostScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(PostScreenOrder, TheLogoScreenStartsOnceOnTheLastOfItsConsoles) {
    const bool controlFirst = GetParam();
    post_test::SeedQuietBoot(firmware, 1);
    AddBoardPictures();
    Start();  // text output and input are there from the start
    if (controlFirst)
        InstallConsoleControl();
    else
        AddGraphicsOutput();
    EXPECT_FALSE(gPostScreenStarted);
    if (controlFirst)
        AddGraphicsOutput();
    else
        InstallConsoleControl();
    EXPECT_TRUE(gPostScreenStarted);
    EXPECT_EQ(gPostStatus, UINT64(kPostLogoScreenUp));
    EXPECT_NE(gPostKeyPollTimer, nullptr);  // text input was present: the key poll runs
    const size_t reads = volume->ReadSectionCalls();
    EXPECT_GT(reads, 0u);
    // A second display arriving later does not draw the logo again.
    host::HostGraphicsOutput second;
    EXPECT_EQ(volume->ReadSectionCalls(), reads);
}

INSTANTIATE_TEST_SUITE_P(Orders, PostScreenOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ControlFirst" : "GraphicsFirst"; });

// The road and SendForm start the POST screen through the start flags: without console
// control (OVMF has none) a second start, or one after the consoles started it, draws no
// logo again.
TEST_F(PostScreen, EveryLaterStartIsANoOpWithoutConsoleControl) {
    post_test::SeedQuietBoot(firmware, 1);
    AddBoardPictures();
    AddGraphicsOutput();
    Start();
    ASSERT_EQ(gConsoleControl, nullptr);
    StartPostScreenOnce();  // the road
    EXPECT_TRUE(gPostScreenStarted);
    EXPECT_NE(gPostKeyPollTimer, nullptr);
    const size_t reads = volume->ReadSectionCalls();
    EXPECT_GT(reads, 0u);
    StartPostScreenOnce();  // SendForm's first session
    StartPostScreenOnce();
    EXPECT_EQ(volume->ReadSectionCalls(), reads);
}

TEST_F(PostScreen, AGraphicsOutputWithoutADevicePathIsNotCounted) {
    post_test::SeedQuietBoot(firmware, 1);
    Start();
    InstallConsoleControl();
    AddGraphicsOutput(1024, 768, /*withDevicePath=*/false);
    EXPECT_FALSE(gPostScreenStarted);
    EXPECT_EQ(gConsolePresentBits & kConsoleGraphicsBit, 0u);
}

TEST_F(PostScreen, WithoutQuietBootTheTextScreenShowsItsPictureAndTheMessagesBelowIt) {
    AddBoardPictures();
    Start();
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"first")), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"second")), EFI_SUCCESS);
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 5), u"     ");  // held until the area opens
    InstallConsoleControl();
    AddGraphicsOutput();
    ASSERT_TRUE(gPostScreenStarted);
    EXPECT_EQ(gPostStatus, UINT64(kPostTextScreenUp));
    // The logo file is never read: only the corner picture (57 pixels: three rows).
    EXPECT_EQ(gPostMessageTop, 3u);
    EXPECT_EQ(firmware.ConsoleRow(3).substr(0, 5), u"first");
    EXPECT_EQ(firmware.ConsoleRow(4).substr(0, 6), u"second");
    // The text area of 100 x 31 cells of 8 x 19 pixels is centred: the picture is at its
    // top left, (1024 - 800) / 2 and (768 - 589) / 2.
    EXPECT_EQ(gop->PixelAt(112, 89), 0xF0A01Eu);
    EXPECT_EQ(gop->PixelAt(111, 89), 0u);
    // Messages now go straight to the console.
    ASSERT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"third")), EFI_SUCCESS);
    EXPECT_EQ(firmware.ConsoleRow(5).substr(0, 5), u"third");
}

TEST_F(PostScreen, OnAScreenNarrowerThanTheTextAreaThePictureStaysOnTheScreen) {
    AddBoardPictures();
    Start();
    InstallConsoleControl();
    AddGraphicsOutput(640, 480);  // 100 columns of 8 pixels do not fit: no negative centre
    ASSERT_EQ(gPostStatus, UINT64(kPostTextScreenUp));
    EXPECT_EQ(gop->PixelAt(0, 0), 0xF0A01Eu);
}

struct ConsoleSize {
    UINTN columns, rows;
    UINT64 modelColumns, modelRows;
};

class PostScreenConsoleSize : public PostScreen, public ::testing::WithParamInterface<ConsoleSize> {};

TEST_P(PostScreenConsoleSize, TheTextModelFollowsAConsoleSmallerInEitherDirection) {
    const ConsoleSize& c = GetParam();
    firmware.SetConsoleModes({{c.columns, c.rows}});
    post_test::SeedQuietBoot(firmware, 1);
    // Two rows of messages in the 100-column layout, before the screen starts.
    DrawTextAt(0, 0, u"row zero", 0);
    DrawTextAt(0, 1, u"row one", 0);
    gPostMessageRow = 2;
    Start();
    InstallConsoleControl();
    AddGraphicsOutput();
    EXPECT_EQ(gTextScreenColumns, c.modelColumns);
    EXPECT_EQ(gTextScreenRows, c.modelRows);
    EXPECT_EQ(RowText(1, 0, 7), u"row one");  // re-laid in the new row length
}

// A console with fewer columns but more rows (or the reverse) shrinks only what it lacks.
INSTANTIATE_TEST_SUITE_P(Sizes, PostScreenConsoleSize,
                         ::testing::Values(ConsoleSize{80, 25, 80, 25}, ConsoleSize{120, 25, 100, 25},
                                           ConsoleSize{80, 40, 80, 31}));

TEST_F(PostScreen, TheConsoleInputHandleIsPointedAtAHandleWithTextInputAndTheTableCrcKept) {
    EFI_HANDLE input = gST->ConsoleInHandle;
    gST->ConsoleInHandle = nullptr;
    Start();
    EXPECT_EQ(gST->ConsoleInHandle, input);  // the handle that carries the text input
    UINT32 stored = gST->Hdr.CRC32, crc = 0;
    gST->Hdr.CRC32 = 0;
    ASSERT_EQ(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &crc), EFI_SUCCESS);
    gST->Hdr.CRC32 = stored;
    EXPECT_EQ(stored, crc);
}

TEST_F(PostScreen, AreaMessagesWrapAndEachStartsOnANewRow) {
    UseMessageArea80x25();
    std::u16string longText(200, u'x');
    ASSERT_EQ(DisplayPostMessage(longText.c_str(), 1), EFI_SUCCESS);
    EXPECT_EQ(RowText(0, 0, 80), std::u16string(80, u'x'));
    EXPECT_EQ(RowText(2, 0, 41), std::u16string(40, u'x') + u' ');
    EXPECT_EQ(gPostMessageRow, 3u);
    ASSERT_EQ(DisplayPostMessage(u"a\r\nb\rc", 1), EFI_SUCCESS);
    EXPECT_EQ(RowText(3, 0, 1), u"a");
    EXPECT_EQ(RowText(4, 0, 1), u"c");  // a lone CR writes the same row again
    EXPECT_EQ(gPostMessageRow, 5u);
}

TEST_F(PostScreen, FreeTextStandsSideBySideAtTheCursor) {
    UseMessageArea80x25();
    ASSERT_EQ(gPostManager.SetCursor(10, 2), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"abc"), 1), EFI_SUCCESS);
    ASSERT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"def"), 1), EFI_SUCCESS);
    EXPECT_EQ(RowText(2, 10, 6), u"abcdef");
    UINTN column = 0, row = 0;
    ASSERT_EQ(gPostManager.GetCursor(&column, &row), EFI_SUCCESS);
    EXPECT_EQ(column, 16u);
    EXPECT_EQ(row, 2u);
}

TEST_F(PostScreen, AFullAreaScrollsOneRowPerMessageAndItsLastRowIsTheScreensLast) {
    UseMessageArea80x25();
    OpenPostMessageArea(0);
    EXPECT_EQ(gPostMessageBottom, 24u);  // the last row of 25, not one past it
    for (int i = 0; i < 30; i++) {
        std::u16string text = u"m" + std::u16string(1, u'A' + i);
        ASSERT_EQ(DisplayPostMessage(text.c_str(), 1), EFI_SUCCESS);
    }
    EXPECT_EQ(RowText(24, 0, 2), u"m^");  // the 30th message
    EXPECT_EQ(RowText(0, 0, 2), u"mF");      // five rows scrolled out
    EXPECT_EQ(firmware.ConsoleRow(23).substr(0, 2), u"m]");
}

TEST_F(PostScreen, MessagesWrittenBeforeTheAreaOpensMoveBelowThePicture) {
    UseMessageArea80x25();
    ASSERT_EQ(DisplayPostMessage(u"one", 1), EFI_SUCCESS);
    ASSERT_EQ(DisplayPostMessage(u"two", 1), EFI_SUCCESS);
    OpenPostMessageArea(3);
    EXPECT_EQ(RowText(0, 0, 3), u"   ");
    EXPECT_EQ(RowText(3, 0, 3), u"one");
    EXPECT_EQ(RowText(4, 0, 3), u"two");
    EXPECT_EQ(gPostMessageRow, 5u);
    EXPECT_EQ(firmware.ConsoleRow(4).substr(0, 3), u"two");
}

}  // namespace

namespace {

// Another driver's version service: its function at offset 0x18 hands over a pool copy of
// the numbers as text.
struct FakeVersionService {
    VOID* reserved[3] = {};
    EFI_STATUS(EFIAPI* getText)(UINTN id, CHAR8** text, UINT8* byte) = GetText;
    static inline const char* text = "3.45.6789-2031";
    static EFI_STATUS EFIAPI GetText(UINTN id, CHAR8** out, UINT8* byte) {
        if (id != 18)
            return EFI_INVALID_PARAMETER;
        *out = static_cast<CHAR8*>(AllocateCopyBuffer(std::strlen(text) + 1, text));
        *byte = 0;
        return *out ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
};

// Each language's line takes the numbers, a short French one is not read past, a text too
// short to hold them changes nothing; the service's copy is freed every time.
TEST_F(PostScene, TheVersionLineTakesTheOtherDriversNumbersInEveryLanguage) {
    ASSERT_EQ(RegisterSystemPackageList(gImageHandle), EFI_SUCCESS);
    const std::vector<uint8_t> codes = {'e', 'n', '-', 'U', 'S', ';', 'z', 'h', '-', 'c', 'h', 't', ';',
                                        'f', 'r', '-', 'F', 'R', 0};
    firmware.SeedVariable(u"PlatformLangCodes", kGlobalVariableGuid, 6, codes);
    BuildLanguageList();
    ASSERT_EQ(gLanguageCount, 3u);
    static FakeVersionService service;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kVersionStringProtocolGuid, EFI_NATIVE_INTERFACE, &service), EFI_SUCCESS);
    auto line = [](const CHAR16* language) {
        const PoolPtr<CHAR16> text = GetHiiString(gHiiHandle, 4, language);
        return std::u16string(text ? text.Get() : u"");
    };
    const struct {
        const char* returned;
        const char16_t* english;
        const char16_t* chinese;
    } cases[] = {
        {"3.45.6789-2031", u"Version 3.45.6789. Copyright (C) 2031 Tolvex Inc.", u"版本 3.45.6789，版權所有 (C) 2031 Tolvex Inc."},
        {"3.45.6789-203", u"Version 2.17.1234. Copyright (C) 2026 Tolvex Inc.", u"版本 2.17.1234，版權所有 (C) 2026 Tolvex Inc."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returned);
        // The lines as the start-up formats them.
        (void)SetHiiStringForLanguage(gHiiHandle, 4, u"en-US", u"Version 2.17.1234. Copyright (C) 2026 Tolvex Inc.");
        (void)SetHiiStringForLanguage(gHiiHandle, 4, u"zh-cht", u"版本 2.17.1234，版權所有 (C) 2026 Tolvex Inc.");
        (void)SetHiiStringForLanguage(gHiiHandle, 4, u"fr-FR", u"Version 2.17");
        FakeVersionService::text = c.returned;
        const size_t outstanding = firmware.OutstandingAllocations();
        UpdateVersionStringInAllLanguages();
        EXPECT_EQ(firmware.OutstandingAllocations(), outstanding);
        EXPECT_EQ(line(u"en-US"), c.english);
        EXPECT_EQ(line(u"zh-cht"), c.chinese);
        EXPECT_EQ(line(u"fr-FR"), u"Version 2.17");
    }
}

}  // namespace

namespace {

class PostScreenStart : public post_test::PostScene {};

TEST_F(PostScreenStart, ABarSetUpBeforeTheLogoIsDrawnByTheStartWithoutAStep) {
    post_test::SeedQuietBoot(firmware, 1);
    ASSERT_EQ(gPostManager.InitProgressBar(100, 700, 100, 10, 10), EFI_SUCCESS);
    EXPECT_FALSE(gPostProgressBar->DrawingEnabled);  // no screen yet
    ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
    ASSERT_EQ(InstallBoardConsoleControl(nullptr), EFI_SUCCESS);
    AddGraphicsOutput();
    ASSERT_EQ(gPostStatus, UINT64(kPostLogoScreenUp));
    EXPECT_EQ(gPostProgressBar->CurrentWidth, 0u);  // drawn as it stood
    EXPECT_EQ(gop->PixelAt(100, 700), 0xC0C0C0u);   // its frame is on the screen
    EXPECT_EQ(gop->PixelAt(110, 705), 0u);          // and nothing filled
}

TEST_F(PostScreenStart, TheGraphicsOutputIsTheOneOfTheHandleWithADevicePath) {
    // A splitter-like GOP without a device path comes first in the database.
    host::HostGraphicsOutput splitter({{800, 600}}, /*withDevicePath=*/false);
    AddGraphicsOutput(1024, 768);
    FindGraphicsOutput();
    EXPECT_EQ(gGraphicsOutput, gop->Protocol());
}

}  // namespace

namespace {

class PostScreenModes : public post_test::PostScene {};

TEST_F(PostScreenModes, TheTextModeIsTheOneOfTheModelsSizeOrModeZeroWithTheFallbackModel) {
    struct Case {
        std::vector<std::pair<UINTN, UINTN>> modes;
        INT32 mode;
        UINT64 columns, rows;
    } cases[] = {
        {{{80, 25}, {0, 0}, {100, 31}, {128, 40}}, 2, 100, 31},  // the model's own size
        {{{80, 25}, {128, 40}}, 0, 80, 24},                      // none: mode 0 and 80 x 24
    };
    for (const Case& c : cases) {
        firmware.SetConsoleModes(c.modes);
        gTextScreenColumns = 100;
        gTextScreenRows = 31;
        (void)SetTextModeForScreenSize();
        EXPECT_EQ(gST->ConOut->Mode->Mode, c.mode);
        EXPECT_EQ(gTextScreenColumns, c.columns);
        EXPECT_EQ(gTextScreenRows, c.rows);
    }
}

TEST_F(PostScreenModes, ALogoLargerThanTheScreenTakesTheNearestModeTheLaterOnATie) {
    gop = std::make_unique<host::HostGraphicsOutput>(
        std::vector<std::pair<UINT32, UINT32>>{{320, 200}, {700, 240}, {580, 240}, {1024, 768}});
    FindGraphicsOutput();
    gQuietBootMode = 1;
    gLogoScaleToFit = 0;
    std::vector<uint8_t> logo = post_test::BoardPicture("logo.jpg");  // 640 x 240
    UINTN width = 0, height = 0;
    // Wider than 320 x 200: 700 x 240 and 580 x 240 are nearest (60 each); the later wins.
    ASSERT_EQ(DrawImage(logo.data(), logo.size(), kPlaceCenter, 0, 0, TRUE, &width, &height), EFI_SUCCESS);
    EXPECT_EQ(gop->Width(), 580u);
    EXPECT_EQ(gLogoScreenWidth, 580u);
    EXPECT_EQ(gLogoScreenHeight, 240u);
}

}  // namespace
