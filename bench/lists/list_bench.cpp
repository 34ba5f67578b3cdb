// The vertical list's scroll path on the host: a list of 1,000 rows (each a row widget with
// its label) filling the screen, at each frame size:
//   scroll/WxH  toolkit: the list's content moves by one row; the viewport's area is composed
//               into the back buffer and copied to the display
//               full:    a full-frame compose of the same screen and its copy
// Goal: a scroll step under 2 ms and at least 10x cheaper than a full frame. Pinned to one
// core with interleaved rounds:
//   taskset -c 5 build/bench/bench/lists/list_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/gui_bench_main.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_firmware.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/scroll_viewport.h"

namespace {

constexpr int kRows = 1000;
constexpr int kRowHeight = 30;
constexpr const EFI_GUID& kFontGuid = bench::kGuiBenchFontGuid;

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CVerticalListContainer* list = nullptr;
    int offset = 0;
};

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
    auto* list = new CVerticalListContainer(background);
    list->Release();
    list->mInsetX = list->mInsetY = 0;
    list->mInnerNode->SetX(0);
    list->mInnerNode->SetY(0);
    list->GetNode()->SetX(40);
    list->GetNode()->SetY(40);
    list->GetNode()->SetWidth(width / 2);
    list->GetNode()->SetHeight(height - 80);
    list->SetState(WIDGET_STATE_NORMAL);
    static const CHAR16* const texts[] = {u"Boot priority", u"Fan control", u"Save and reset", u"Load defaults"};
    for (int i = 0; i < kRows; i++) {
        auto* row = new CWidget(list->GetContentNode());
        row->Release();
        row->mInsetX = row->mInsetY = 0;
        CDrawNode* node = row->GetNode();
        node->SetWidth(width / 2 - 20);
        node->SetHeight(kRowHeight);
        node->SetBackgroundColor(i % 2 ? 0xFF204060 : 0xFF2A4E74);
        auto* label = new CLabel(node);
        label->Release();
        label->mFontGuid = const_cast<EFI_GUID*>(&kFontGuid);
        label->mFontSize = 18;
        label->GetNode()->SetX(10);
        label->GetNode()->SetWidth(300);
        label->GetNode()->SetHeight(kRowHeight);
        label->GetNode()->SetForegroundColor(0xFFFFFFFF);
        label->SetText(texts[i % 4]);
    }
    FlushDeferredUpdates();
    screen->list = list;
    GetScreenManager()->BeginSession(rootComponent->mRootNode, nullptr, nullptr);
    rootComponent->mRootNode->Invalidate();
    gGuiPumpOnce = 1;
    RunGuiModalLoop(GetGuiState());
    return screen;
}

void DrawPhases() {
    CScreenManager* manager = GetScreenManager();
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    FlushDeferredUpdates();
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = state->ComposeRequest = 0;
}

void ScrollStep(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CDrawNode* content = screen->list->GetContentNode();
    for (auto _ : state) {
        // Down by one row, back to the top after 500 rows.
        screen->offset = (screen->offset + 1) % 500;
        content->SetY(-screen->offset * kRowHeight);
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

void Register(int width, int height) {
    char size[32];
    std::snprintf(size, sizeof(size), "scroll/%dx%d", width, height);
    benchmark::RegisterBenchmark((std::string("toolkit/") + size).c_str(), ScrollStep, width, height)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("full/") + size).c_str(), FullFrame, width, height)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    Register(1024, 768);
    Register(1920, 1080);
    return bench::RunGuiBenchmarks(argc, argv, "list_bench", "toolkit");
}
