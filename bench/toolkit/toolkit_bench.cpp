// The toolkit's repaint path on the host. A screen of 200 nodes (100 focusable buttons, each
// with its label, over a background) at each frame size:
//   focus/WxH   toolkit: one focus move (two buttons repaint their layers, their dirty
//               rectangles are composed into the back buffer and copied to the display)
//               full:    a full-frame compose of the same screen and its copy
//   frame/WxH   toolkit: the full-frame compose and copy
//               memcpy:  one frame's memcpy, the physical floor
// Goals: a focus move under 2 ms and at least 10x cheaper than a full frame; a full frame
// within 4x of memcpy. Steady figures, pinned to one core with interleaved rounds:
//   taskset -c 5 build/bench/bench/toolkit/toolkit_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/gui_bench_main.h"
#include "platform/gfx/canvas.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_firmware.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr int kButtons = 100;

// A button that shows whether it has the focus.
class CBenchButton final : public CWidget {
public:
    explicit CBenchButton(CDrawNode* parent) : CWidget(parent) {
        mShadowMargin = 2;
        mCornerRadius = 6;
        GetNode()->SetDrawFill(1);
        GetNode()->SetDrawOutline(1);
        GetNode()->SetEnabled(1);
        GetNode()->SetSelectable(1);
        GetNode()->SetForegroundColor(0xFFFFFFFF);
    }
    VOID Paint(SkCanvas* canvas) override {
        mFillColor = mFocused ? 0xFFE09A28 : 0xFF2F4F80;
        CWidget::Paint(canvas);
    }
};

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CDrawNode* buttons[kButtons] = {};
    int focused = 0;
};

// Builds the screen and draws its first frame.
Screen* BuildScreen(int width, int height) {
    ResetToolkit();
    auto* screen = new Screen();
    screen->gop = std::make_unique<host::FramebufferGop>(width, height);
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = screen->gop->Protocol();
    surface->ScreenWidth = width;
    surface->ScreenHeight = height;
    CRootComponent* rootComponent = GetRootComponent();
    rootComponent->BuildScene(width, height);
    CDrawNode* background = new CDrawNode(rootComponent->GetNode());
    background->SetWidth(width);
    background->SetHeight(height);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);
    GUI_STATE* state = GetGuiState();
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    static const CHAR16* const texts[] = {u"Boot priority", u"Fan control", u"Save and reset", u"Load defaults"};
    const int columns = 5;
    const int cellWidth = width / columns;
    const int cellHeight = height / (kButtons / columns);
    for (int i = 0; i < kButtons; i++) {
        auto* button = new CBenchButton(background);
        button->Release();
        CDrawNode* node = button->GetNode();
        node->SetX((i % columns) * cellWidth + 4);
        node->SetY((i / columns) * cellHeight + 2);
        node->SetWidth(cellWidth - 8);
        node->SetHeight(cellHeight - 4);
        auto* label = new CLabel(node);
        label->Release();
        label->mFontSize = cellHeight / 2 > 10 ? cellHeight / 2 : 10;
        // The label fits its text and is centred in the button.
        label->GetNode()->SetAutoSize(1);
        label->SetText(texts[i % 4]);
        label->GetNode()->SetHorizontalAlign(kAlignCentre);
        label->GetNode()->SetVerticalAlign(kAlignCentre);
        screen->buttons[i] = node;
        RegisterFocusableNode(state, node, 1);
    }
    GetScreenManager()->BeginSession(rootComponent->mRootNode, nullptr, nullptr);
    dispatcher->PushHitTestRoot(rootComponent->GetNode());
    FocusFirstFocusableNode(state);
    rootComponent->mRootNode->Invalidate();
    gGuiPumpOnce = 1;
    RunGuiModalLoop(state);
    return screen;
}

// The two drawing phases of a loop turn.
void DrawPhases() {
    CScreenManager* manager = GetScreenManager();
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = state->ComposeRequest = 0;
}

void FocusMove(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    for (auto _ : state) {
        screen->focused = (screen->focused + 1) % kButtons;
        SetFocusNode(GetGuiState(), screen->buttons[screen->focused]);
        DrawPhases();
    }
    ResetToolkit();
}

void FullFrame(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state) {
        manager->AddDirtyArea(manager->mScreenRect);
        DrawPhases();
    }
    ResetToolkit();
}

void FrameMemcpy(benchmark::State& state, int width, int height) {
    std::vector<uint32_t> from(static_cast<size_t>(width) * height, 0xFF336699u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void Register(int width, int height) {
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", width, height);
    std::string focus = std::string("focus/") + size, frame = std::string("frame/") + size;
    benchmark::RegisterBenchmark(("toolkit/" + focus).c_str(), FocusMove, width, height)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("full/" + focus).c_str(), FullFrame, width, height)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("toolkit/" + frame).c_str(), FullFrame, width, height)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy/" + frame).c_str(), FrameMemcpy, width, height)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    Register(1024, 768);
    Register(1920, 1080);
    return bench::RunGuiBenchmarks(argc, argv, "toolkit_bench", "toolkit");
}
