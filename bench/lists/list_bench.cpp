// The vertical list's scroll path on the host: a list of 1,000 rows (each a row widget with
// its label) filling the screen, at each frame size:
//   scroll/WxH  toolkit: the list's content moves by one row; the viewport's area is composed
//               into the back buffer and copied to the display
//               full:    a full-frame compose of the same screen and its copy
//   fandrag/WxH toolkit: a fan chart's point moves by 3 pixels, its rules run, the chart's
//               area is composed and copied
//               full:    a full frame of the same screen (the list and the chart)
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
#include "toolkit/widgets/fan_curve_chart.h"
#include "toolkit/widgets/scroll_viewport.h"

namespace {

constexpr int kRows = 1000;
constexpr int kRowHeight = 30;
constexpr const EFI_GUID& kFontGuid = bench::kGuiBenchFontGuid;

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CVerticalListContainer* list = nullptr;
    CFanCurveChart* chart = nullptr;
    int offset = 0;
};

// A fan chart with its five points beside the list, in manual mode.
CFanCurveChart* AddFanChart(CDrawNode* parent, int width) {
    auto* chart = new CFanCurveChart(parent);
    chart->Release();
    chart->GetNode()->SetX(width - 511 - 40);
    chart->GetNode()->SetY(60);
    chart->GetNode()->SetWidth(511);
    chart->GetNode()->SetHeight(262);
    chart->GetNode()->SetBackgroundColor(0xFF0C1A2C);
    static const INT32 x[5] = {0, 149, 248, 347, 495};
    static const INT32 y[5] = {246, 172, 123, 74, 0};
    for (int i = 0; i < 5; i++) {
        auto* point = new CWidget(chart->GetContentNode());
        point->Release();
        CDrawNode* node = point->GetNode();
        node->SetWidth(16);
        node->SetHeight(16);
        node->SetBackgroundColor(0xFFFFFFFF);
        node->SetX(x[i]);
        node->SetY(y[i]);
    }
    FlushDeferredUpdates();
    chart->SetMode(FAN_CHART_MODE_MANUAL);
    chart->SaveSnapshot();
    return chart;
}

Screen* BuildScreen(int width, int height, bool withChart = false) {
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
    if (withChart)
        screen->chart = AddFanChart(background, width);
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

void FanDragStep(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height, true));
    CDrawNode* point = screen->chart->mLayout->Point(2);
    point->BringToFront();  // as the press does
    DrawPhases();
    for (auto _ : state) {
        // The pointer's move: the point goes 3 pixels each way, the rules run, the frame.
        screen->offset = (screen->offset + 1) % 20;
        const int d = screen->offset < 10 ? screen->offset : 20 - screen->offset;
        point->SetX(248 + 3 * d);
        point->SetY(123 - 3 * d);
        FlushDeferredUpdates();
        DrawPhases();
    }
    ResetToolkit();
}

void FullFrame(benchmark::State& state, int width, int height, bool withChart) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height, withChart));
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
    benchmark::RegisterBenchmark((std::string("full/") + size).c_str(), FullFrame, width, height, false)
        ->Unit(benchmark::kMicrosecond);
    std::snprintf(size, sizeof(size), "fandrag/%dx%d", width, height);
    benchmark::RegisterBenchmark((std::string("toolkit/") + size).c_str(), FanDragStep, width, height)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("full/") + size).c_str(), FullFrame, width, height, true)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    Register(1024, 768);
    Register(1920, 1080);
    return bench::RunGuiBenchmarks(argc, argv, "list_bench", "toolkit");
}
