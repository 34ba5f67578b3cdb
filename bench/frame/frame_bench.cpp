// The advanced-mode frame on the host, over the demo board's setup pages as the session takes
// them in (the board's forms with the platform-setup class, its setup data and values):
//   tab/switch/WxH   the tab bar's next tab opened (Main, Advanced, Boot, Security, Exit and
//                    round again; every page built already), its slide ended, and the frame
//                    drawn: the page area's dirty rectangles composed and copied
//   full/switch/WxH  a full-frame compose of the same frame and its copy
// Goal: a tab switch no dearer than a full frame (it is about two: bench/frame/README.md). Steady figures, pinned to one core with
// interleaved rounds:
//   taskset -c 5 build/bench/bench/frame/frame_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/gui_bench_main.h"
#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "gsetup/setup_pages.h"
#include "platform/gfx/typeface.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/lib/globals.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "toolkit/component.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/screen_manager.h"

namespace {

std::vector<UINT8> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<UINT8>((std::istreambuf_iterator<char>(file)), {});
}

// The two drawing phases of a loop turn.
void DrawPhases() {
    CScreenManager* manager = GetScreenManager();
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = state->ComposeRequest = 0;
}

struct Session {
    std::unique_ptr<host::FramebufferGop> gop;
    std::vector<ITEM_RECORD*> tabs;
    size_t current = 0;

    Session(int width, int height) {
        ResetToolkit();
        ResetItemTrees();
        gop = std::make_unique<host::FramebufferGop>(width, height);
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop->Protocol();
        surface->ScreenWidth = width;
        surface->ScreenHeight = height;
        gScreenScaleX = static_cast<float>(width) / 1024.0f;
        gScreenScaleY = static_cast<float>(height) / 768.0f;
        CRootComponent* root = GetRootComponent();
        root->BuildScene(width, height);
        GetScreenManager()->BeginSession(root->mRootNode, nullptr, nullptr);
        GetPointerDispatcher()->PushHitTestRoot(root->GetNode());
        if (IsError(BuildAdvancedScreens()))
            std::fprintf(stderr, "frame_bench: the frame could not be built\n");
        OpenAdvancedFrame();
        for (ITEM_NODE* tab = gPageTabBar ? gPageTabBar->FirstChild : nullptr; tab; tab = tab->NextSibling)
            tabs.push_back(tab->Record);
        // Every tab's page built and shown once, outside the timing.
        for (size_t i = 0; i < tabs.size(); i++)
            Switch();
        FlushDeferredUpdates();
        DrawPhases();
    }
    ~Session() {
        FreeAdvancedScreens();
        ResetToolkit();
        ResetItemTrees();
    }
    void Switch() {
        if (tabs.empty())
            return;
        current = (current + 1) % tabs.size();
        SelectPageTab(tabs[current], nullptr);
        StopPageAnimations();
        FlushDeferredUpdates();
        DrawPhases();
    }
};

void TabSwitch(benchmark::State& state, int width, int height) {
    Session session(width, height);
    for (auto _ : state)
        session.Switch();
}

void FullFrame(benchmark::State& state, int width, int height) {
    Session session(width, height);
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state) {
        manager->AddDirtyArea(manager->mScreenRect);
        DrawPhases();
    }
}

void Register(int width, int height) {
    const std::string name = "switch/" + std::to_string(width) + "x" + std::to_string(height);
    benchmark::RegisterBenchmark(("tab/" + name).c_str(), TabSwitch, width, height)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("full/" + name).c_str(), FullFrame, width, height)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    host::HostHii hii;
    const std::string dir = SETUPDATA_BUILD_DIR;
    std::vector<UINT8> image = ReadFile(dir + "/setup_data.bin");
    std::vector<UINT8> forms = ReadFile(dir + "/board_setup_forms.hpl");
    EFI_HII_HANDLE board = nullptr;
    EFI_HANDLE driver = nullptr;
    static const UINT8 path[] = {0x01, 0x04, 20, 0, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7F, 0xFF, 4, 0};
    if (IsError(RegisterSystemPackageList(firmware.ImageHandle())) || IsError(LocateHiiProtocols()) || image.empty() ||
        forms.empty() || IsError(UseSetupDataImage(image.data(), image.size())) || BindSetupDataTables() == nullptr ||
        IsError(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                              EFI_NATIVE_INTERFACE, const_cast<UINT8*>(path))) ||
        IsError(hii.Database()->NewPackageList(hii.Database(), reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(forms.data()),
                                               driver, &board)) ||
        IsError(LoadFormSets()) || IsError(LoadDefaultCaches()) || IsError(BuildVariableCache(&gVariableCache, nullptr))) {
        std::fprintf(stderr, "frame_bench: the board's setup pages could not be taken in (%s)\n", dir.c_str());
        return 2;
    }
    // The frame's texts name the board's text font.
    std::vector<UINT8> font = ReadFile(bench::kGuiBenchFont);
    SkTypeface* typeface = nullptr;
    if (IsError(SkTypeface::CreateFromData(font.data(), font.size(), 0, &typeface)))
        return 2;
    AddGuiFont(&gGuiFontFileGuids[0], typeface);
    typeface->unref();
    Register(1024, 768);
    Register(1920, 1080);
    const int result = bench::RunGuiBenchmarks(argc, argv, "frame_bench", "tab");
    ResetHiiAccess();
    return result;
}
