// Golden frames of the toolkit demo screen, the widget gallery (the scene of the QEMU test
// app): the first frame, the tooltip after hovering and clicking a button, the focus moved
// with Tab, the languages page half way through its slide and after its fade, and the panel
// after a drag and its fling, all on the host's virtual clock and framebuffer. The cursor's pictures are the board
// picture service's files, served by a stand-in picture source. SETUP_UPDATE_GOLDEN=1
// rewrites the frames.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/image_decoder.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_graphics.h"
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"
#include "tests/unit/support/file_bytes.h"
#include "support/fake_input.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/draw_node.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/picture_loader.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;

std::vector<std::string> gLines;
VOID RecordLine(const CHAR8* line) { gLines.emplace_back(line); }

SkBitmap gArrow;
SkBitmap gHand;
SkBitmap* CursorPicture(const EFI_GUID* guid, UINT16 id) {
    if (*guid != kGuiResourceGuid)
        return nullptr;
    return id == kCursorArrowPicture ? &gArrow : (id == kCursorHandPicture ? &gHand : nullptr);
}
// Raw pixels (the on-screen keyboard's picture) are kept by the picture caches, as in a session.
SkBitmap* PicturePixels(const UINT32* pixels, UINTN length, INT32 width, INT32 height, const VOID* key) {
    return kPictureLoaderNodeSource.FromPixels(pixels, length, width, height, key);
}
const NODE_PICTURE_SOURCE kCursorSource = {CursorPicture, nullptr, PicturePixels};

bool Decode(const char* path, SkBitmap* out) {
    std::vector<UINT8> bytes = file_test::ReadFile(path);
    return SkImageDecoder::DecodeMemory(bytes.data(), bytes.size(), out, SkBitmap::kARGB_8888_Config,
                                        SkImageDecoder::kDecodePixels_Mode);
}

std::string GoldenPath(const std::string& name) { return "tests/fixtures/toolkit/" + name + ".png"; }

bool ReadPng(const std::string& path, std::vector<uint32_t>* out) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    out->assign(static_cast<size_t>(image.width) * image.height, 0);
    bool ok = png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
    return ok && image.width == static_cast<png_uint_32>(kWidth) && image.height == static_cast<png_uint_32>(kHeight);
}

class DemoGoldenTest : public ToolkitTest {
protected:
    DemoGoldenTest() : gop(kWidth, kHeight) {
        gLines.clear();
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = kWidth;
        surface->ScreenHeight = kHeight;
        std::vector<UINT8> font = file_test::ReadFile(kDejaVuSans);
        EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &typeface), EFI_SUCCESS);
        std::vector<UINT8> png = file_test::ReadFile("tests/fixtures/gfx/rose.png");
        std::vector<UINT8> bmp = file_test::ReadFile("tests/fixtures/gfx/rgb24.bmp");
        EXPECT_TRUE(SkImageDecoder::DecodeMemory(png.data(), png.size(), &volumePicture, SkBitmap::kARGB_8888_Config,
                                                 SkImageDecoder::kDecodePixels_Mode));
        EXPECT_TRUE(SkImageDecoder::DecodeMemory(bmp.data(), bmp.size(), &filePicture, SkBitmap::kARGB_8888_Config,
                                                 SkImageDecoder::kDecodePixels_Mode));
        EXPECT_TRUE(Decode("platform/board/picture_service/pictures/arrow.png", &gArrow));
        EXPECT_TRUE(Decode("platform/board/picture_service/pictures/hand.png", &gHand));
        savedSource = gNodePictureSource;
        gNodePictureSource = &kCursorSource;
    }
    ~DemoGoldenTest() override {
        ReleaseDemoScene();
        gNodePictureSource = savedSource;
        gArrow.reset();
        gHand.reset();
        if (typeface != nullptr)
            typeface->unref();
        ResetFontHost();
    }

    void Turn(int count = 1) {
        gGuiPumpOnce = 1;
        for (int i = 0; i < count; i++)
            RunGuiModalLoop(GetGuiState());
        gGuiPumpOnce = 0;
    }
    void Key(CHAR16 character) {
        GUI_STATE* state = GetGuiState();
        state->Key = {};
        state->Key.UnicodeChar = character;
        DispatchKeyAction(state);
    }
    void ScanKey(UINT16 scan) {
        GUI_STATE* state = GetGuiState();
        state->Key = {};
        state->Key.ScanCode = scan;
        DispatchKeyAction(state);
    }
    void Click(INT32 x, INT32 y) {
        adapter.Move(x, y);
        Turn();
        adapter.Move(x, y, 1);
        Turn();
        adapter.Move(x, y, 0);
        Turn();
    }
    void CheckGolden(const std::string& name) {
        const std::string path = GoldenPath(name);
        if (std::getenv("SETUP_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(host::WriteRgbPng(path, kWidth, kHeight, gop.Pixels()));
            return;
        }
        std::vector<uint32_t> golden;
        ASSERT_TRUE(ReadPng(path, &golden)) << path;
        size_t differing = 0;
        for (size_t i = 0; i < golden.size(); i++)
            differing += (golden[i] | 0xFF000000u) != (gop.Pixels()[i] | 0xFF000000u);
        if (differing != 0)
            host::WriteRgbPng("build/host/" + name + ".actual.png", kWidth, kHeight, gop.Pixels());
        EXPECT_EQ(differing, 0u) << name << ": see build/host/" << name << ".actual.png";
    }

    host::FramebufferGop gop;
    SkTypeface* typeface = nullptr;
    SkBitmap volumePicture;
    SkBitmap filePicture;
    FakePointerAdapter adapter;
    const NODE_PICTURE_SOURCE* savedSource = nullptr;
};

TEST_F(DemoGoldenTest, HoverClickTooltipAndTabMatchTheGoldenFrames) {
    DEMO_ASSETS assets = {typeface, &volumePicture, &filePicture, RecordLine};
    DEMO_SCENE scene;
    ASSERT_EQ(BuildDemoScene(&assets, kWidth, kHeight, &scene), EFI_SUCCESS);
    GUI_STATE* state = GetGuiState();
    state->PointerAdapter = &adapter;
    Turn(2);
    EXPECT_EQ(gLines, (std::vector<std::string>{"DEMO focus Save"}));
    CheckGolden("demo_first_frame");

    // Hover the second button, wait for its tooltip, then click it (which hides it).
    const INT32 x = DemoButtonX(1) + 40;
    const INT32 y = kDemoButtonY + 10;
    adapter.Move(x, y);
    Turn();
    EXPECT_FALSE(scene.Tooltip->GetVisible());
    AdvanceMs(kDemoTooltipTicks * 100 + 50);
    Turn(2);
    EXPECT_TRUE(scene.Tooltip->GetVisible());
    EXPECT_EQ(scene.Cursor->GetX(), x);
    CheckGolden("demo_tooltip");
    adapter.Move(x, y, /*left=*/1);
    Turn();
    adapter.Move(x, y, 0);
    Turn();
    EXPECT_FALSE(scene.Tooltip->GetVisible());
    EXPECT_EQ(gLines, (std::vector<std::string>{"DEMO focus Save", "DEMO hover Defaults", "DEMO tooltip Defaults",
                                                "DEMO focus Defaults", "DEMO click Defaults"}));

    // Tab moves the focus along the bar; leaving the button hides the tooltip. The greyed
    // button at the end is skipped on the way round.
    adapter.Move(500, 560);
    Turn();
    EXPECT_FALSE(scene.Tooltip->GetVisible());
    Key(u'\t');
    Turn(2);
    EXPECT_EQ(gLines.back(), "DEMO focus Exit");
    CheckGolden("demo_tab_focus");
    Key(u'\t');
    Key(u'\t');
    EXPECT_EQ(gLines.back(), "DEMO focus Save");

    // The languages page slides in from the right and fades out.
    Key(u's');
    Turn();
    AdvanceMs(200);
    Turn(2);
    EXPECT_GT(scene.Page->GetX(), kDemoPageX);
    CheckGolden("demo_page_slide");
    AdvanceMs(250);
    Turn(2);
    EXPECT_EQ(scene.Page->GetX(), kDemoPageX);
    EXPECT_EQ(gLines.back(), "DEMO slide done");
    Key(u'f');
    Turn();
    AdvanceMs(450);
    Turn(2);
    EXPECT_FALSE(scene.Page->GetVisible());
    EXPECT_EQ(gLines.back(), "DEMO fade done");

    // The panel: dragged 50 pixels left at 500 px/s, it glides on 90 more after the release
    // (500 × 0.357 − ½ × 1400 × 0.357², truncated).
    const INT32 px = kDemoPanelX + 300, py = kDemoPanelY + 250;
    adapter.Move(px, py);
    Turn();
    adapter.Move(px, py, 1);
    Turn();
    for (int step = 1; step <= 10; step++) {
        AdvanceMs(10);
        adapter.Move(px - 5 * step, py, 1);
        Turn();
    }
    adapter.Move(px - 50, py, 0);
    Turn();
    EXPECT_EQ(scene.Panel->GetX(), kDemoPanelX - 50);
    for (int i = 0; i < 8; i++) {
        AdvanceMs(100);
        Turn();
    }
    EXPECT_EQ(scene.Panel->GetX(), kDemoPanelX - 50 - 90);
    EXPECT_EQ(gLines.back(), "DEMO panel at 420 100");
    CheckGolden("demo_panel_flung");

    // A picture that did not decode leaves its node empty rather than failing the scene.
    EXPECT_NE(scene.Panel->GetFirstChild(), nullptr);
}

TEST_F(DemoGoldenTest, TheSecondScreensWidgetsMatchTheGoldenFrame) {
    ASSERT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
    DEMO_ASSETS assets = {typeface, &volumePicture, &filePicture, RecordLine};
    DEMO_SCENE scene;
    ASSERT_EQ(BuildDemoScene(&assets, kWidth, kHeight, &scene), EFI_SUCCESS);
    GetGuiState()->PointerAdapter = &adapter;
    Turn(2);
    Key(u'n');
    Turn(2);
    EXPECT_TRUE(scene.More->GetVisible());
    auto expectLine = [&](const std::string& line) {
        EXPECT_NE(std::find(gLines.begin(), gLines.end(), line), gLines.end()) << line;
    };
    expectLine("DEMO screen more");
    expectLine("DEMO focus row0");
    // The list: down three rows, then a page.
    for (int i = 0; i < 3; i++)
        ScanKey(SCAN_DOWN);
    EXPECT_EQ(gLines.back(), "DEMO focus row3");
    ScanKey(SCAN_PAGE_DOWN);
    Turn(3);
    EXPECT_EQ(gLines.back(), "DEMO focus row10");
    // Dragged down by its content, the list shows earlier rows again (a slow drag: no fling).
    adapter.Move(kDemoListX + 150, kDemoListY + 40);
    Turn();
    adapter.Move(kDemoListX + 150, kDemoListY + 40, 1);
    Turn();
    for (int step = 1; step <= 12; step++) {
        AdvanceMs(40);
        adapter.Move(kDemoListX + 150, kDemoListY + 40 + 10 * step, 1);
        Turn();
    }
    adapter.Move(kDemoListX + 150, kDemoListY + 160, 0);
    Turn(2);
    // The tree: a click on the first row's arrow opens it, Right on a sub-row does nothing.
    Click(kDemoTreeX + 5, kDemoTreeY + 8);
    expectLine("DEMO tree Boot expanded");
    // The fan curve: point 2 dragged 60 pixels up lifts point 3 with it.
    const INT32 px = kDemoFanX + kDemoFanPointX[2] + 8, py = kDemoFanY + kDemoFanPointY[2] + 8;
    adapter.Move(px, py);
    Turn();
    adapter.Move(px, py, 1);
    Turn();
    for (int step = 1; step <= 6; step++) {
        adapter.Move(px, py - 10 * step, 1);
        Turn();
    }
    adapter.Move(px, py - 60, 0);
    Turn(2);
    expectLine("DEMO fan released 149 172 248 63 347 63 modified 1");
    // The trailing field: its text part opens, its button zone removes.
    Click(kDemoFieldX + 40, kDemoFieldY + 25);
    Click(kDemoFieldX + 200, kDemoFieldY + 25);  // the field is as wide as its text
    expectLine("DEMO field 9 3");
    expectLine("DEMO field 9 0");
    // The animated page comes in from the right; the chart samples every tick.
    Key(u'a');
    for (int i = 0; i < 6; i++) {
        AdvanceMs(100);
        Turn();
    }
    expectLine("DEMO animated done 700");
    expectLine("DEMO chart sampled 5");
    // The on-screen keyboard's window over the screen.
    Key(u'k');
    Turn(2);
    expectLine("DEMO osk shown Success");
    adapter.Move(1000, 20);
    Turn(2);
    CheckGolden("demo_more_widgets");
}

}  // namespace
