// Item trees of question rows on the host. A page (kind 2001) covering the screen holds a
// vertical list (2002) of 100 rows (2004), each a prompt text (1001) and a value (a text or a
// button), built from a layout table and a property table as every static screen is:
//   build_show/WxH  rows: the tree built from its tables, shown (widgets created and bound,
//                   dirty levels worked off, the focus set) and its first frame drawn; then
//                   detached and freed (outside the timing)
//                   full: a full-frame compose of the same screen and its copy
//   focus/WxH       rows: one focus move to the next row's value widget (the two rows'
//                   events, bars and widgets repainted, their dirty rectangles composed)
//                   full: the same full frame
// Goal: a focus move at least 10x cheaper than a full frame. Steady figures, pinned to one
// core with interleaved rounds:
//   taskset -c 5 build/bench/bench/item_rows/item_rows_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/gui_bench_main.h"
#include "core/hii_access.h"
#include "gsetup/item_tree.h"
#include "gsetup/widget_factory.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr int kRows = 100;
constexpr int kVisibleRows = 12;  // the rows a focus move cycles through, all in view
host::HostFirmware* gFirmware = nullptr;

enum : INT32 {
    kPageId = 0x100,
    kListId = 0x101,
    kRowId = 0x110,
    kPromptId = 0x120,
    kTextValueId = 0x121,
    kButtonValueId = 0x122,
};

PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    PROPERTY_ROW row = {objectId, code, {}};
    std::memcpy(row.Value, &value, sizeof(value));
    return row;
}

PROPERTY_ROW Font(UINT32 objectId) {
    PROPERTY_ROW row = {objectId, 309, {}};
    std::memcpy(row.Value, &bench::kGuiBenchFontGuid, sizeof(EFI_GUID));
    return row;
}

ITEM_ROLE RoleOf(INT32 layoutId) {
    if (layoutId == 1)
        return ITEM_ROLE_PAGE;
    return layoutId >= 10 && layoutId % 10 == 0 ? ITEM_ROLE_QUESTION_ROW : ITEM_ROLE_OWN_TEXT;
}

VOID Press(ITEM_RECORD*, VOID*) {}

struct Tables {
    std::vector<SCREEN_LAYOUT_ROW> layout;
    std::vector<PROPERTY_ROW> properties;
};

Tables MakeTables(int width, int height) {
    Tables tables;
    tables.layout = {
        {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, 0, 1, kPageId},
        {nullptr, 0, 0, 0, WIDGET_KIND_VERTICAL_LIST, 1, 2, kListId},
    };
    static const UINT16 prompts[] = {STR_LOAD_PREVIOUS_VALUES, STR_LOAD_FAIL_SAFE_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS,
                                     STR_SAVE_SETUP_VALUES, STR_EXIT_WITHOUT_SAVING};
    for (int i = 0; i < kRows; i++) {
        const INT32 id = 10 * (i + 1);
        const bool button = i % 2 == 1;
        tables.layout.push_back({nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, 2, id, kRowId});
        tables.layout.push_back({nullptr, prompts[i % 5], 0, 105, WIDGET_KIND_STATIC_TEXT, id, id + 1, kPromptId});
        tables.layout.push_back({button ? Press : nullptr, static_cast<UINT16>(i % 3 ? STR_DISABLED : STR_ENABLED), 0,
                                 105, button ? WIDGET_KIND_BUTTON : WIDGET_KIND_STATIC_TEXT, id, id + 2,
                                 button ? kButtonValueId : kTextValueId});
    }
    tables.layout.push_back({});
    (void)width;
    (void)height;
    tables.properties = {
        Property(kPageId, 301, 0), Property(kPageId, 302, 0), Property(kPageId, 303, 1024), Property(kPageId, 304, 768),
        Property(kPageId, 306, 0xFF10243E), Property(kPageId, 393, 0), Property(kPageId, 394, 0), Property(kPageId, 0, 0),
        Property(kListId, 301, 80), Property(kListId, 302, 90), Property(kListId, 303, 700), Property(kListId, 304, 560),
        Property(kListId, 393, 0), Property(kListId, 394, 0), Property(kListId, 0, 0),
        Property(kRowId, 303, 680), Property(kRowId, 330, 1), Property(kRowId, 322, 0), Property(kRowId, 323, 0),
        Property(kRowId, 336, 0xFF2F6FB0), Property(kRowId, 337, 0xFF24486E), Property(kRowId, 342, 12),
        Property(kRowId, 343, 6), Property(kRowId, 344, 24), Property(kRowId, 345, 4), Property(kRowId, 0, 0),
        Property(kPromptId, 303, 300), Property(kPromptId, 304, 32), Property(kPromptId, 305, 0xFFFFFFFF),
        Font(kPromptId), Property(kPromptId, 310, 18), Property(kPromptId, 393, 0), Property(kPromptId, 394, 0),
        Property(kPromptId, 0, 0),
        Property(kTextValueId, 303, 240), Property(kTextValueId, 304, 32), Property(kTextValueId, 305, 0xFFFFD060),
        Font(kTextValueId), Property(kTextValueId, 310, 18), Property(kTextValueId, 393, 0),
        Property(kTextValueId, 394, 0), Property(kTextValueId, 0, 0),
        Property(kButtonValueId, 303, 200), Property(kButtonValueId, 304, 32), Property(kButtonValueId, 305, 0xFFFFFFFF),
        Font(kButtonValueId), Property(kButtonValueId, 310, 18), Property(kButtonValueId, 0, 0),
        Property(0, 0, 0),
    };
    return tables;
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
    Tables tables;
    ITEM_NODE* tree = nullptr;
    UINTN count = 0;
    std::vector<ITEM_NODE*> values;  // each row's value node, in order
    int current = 0;

    Session(int width, int height) : tables(MakeTables(width, height)) {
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
    }
    ~Session() {
        FreeTree();
        ResetToolkit();
        ResetItemTrees();
    }
    void BuildAndShow() {
        (void)BuildItemTreeFromLayout(tables.layout.data(), tables.properties.data(), RoleOf, &tree, &count);
        values.clear();
        for (UINTN i = 0; i < count; i++)
            if (tree[i].LayoutId >= 10 && tree[i].LayoutId % 10 == 2)
                values.push_back(&tree[i]);
        ShowItemTree(&tree[0], nullptr);
        FlushDeferredUpdates();
        DrawPhases();
    }
    void FreeTree() {
        if (tree == nullptr)
            return;
        DetachItemWidgets(&tree[0]);
        FreeItemTree(&tree[0]);
        FreeBuffer(tree);
        tree = nullptr;
        DrawPhases();
    }
};

void BuildShow(benchmark::State& state, int width, int height) {
    Session session(width, height);
    for (auto _ : state) {
        session.BuildAndShow();
        state.PauseTiming();
        session.FreeTree();
        state.ResumeTiming();
    }
}

void FocusMove(benchmark::State& state, int width, int height) {
    Session session(width, height);
    session.BuildAndShow();
    for (auto _ : state) {
        session.current = (session.current + 1) % kVisibleRows;
        // The texts cannot take the focus; the buttons of the odd rows can.
        ITEM_NODE* value = session.values[static_cast<size_t>(session.current | 1)];
        SetFocusNode(GetGuiState(), ItemDrawNode(value));
        FlushDeferredUpdates();
        DrawPhases();
    }
}

void FullFrame(benchmark::State& state, int width, int height) {
    Session session(width, height);
    session.BuildAndShow();
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state) {
        manager->AddDirtyArea(manager->mScreenRect);
        DrawPhases();
    }
}

void Register(int width, int height) {
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", width, height);
    for (const char* work : {"build_show/", "focus/"}) {
        std::string name = std::string(work) + size;
        auto* run = work[0] == 'b' ? BuildShow : FocusMove;
        benchmark::RegisterBenchmark(("rows/" + name).c_str(), run, width, height)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("full/" + name).c_str(), FullFrame, width, height)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    gFirmware = &firmware;
    host::HostHii hii;
    if (IsError(RegisterSystemPackageList(firmware.ImageHandle())) || IsError(LocateHiiProtocols())) {
        std::fprintf(stderr, "item_rows_bench: the system's strings could not be registered\n");
        return 2;
    }
    Register(1024, 768);
    Register(1920, 1080);
    const int result = bench::RunGuiBenchmarks(argc, argv, "item_rows_bench", "rows");
    ResetHiiAccess();
    return result;
}
