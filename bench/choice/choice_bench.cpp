// The drop-down's open and close on the host, on a setup page as the screens build it: a page
// container covering the screen holds a vertical list of 24 rows (CRowContainer), each with a
// prompt (CStaticText) and a drop-down (CDropDown with eight options, bordered and filled),
// over an opaque background, at each frame size:
//   open-close/WxH   choice: one drop-down's list opens (Enter) or closes (Esc), one after
//                    the other (the list shown or hidden, its rows highlighted, the dirty
//                    rectangles composed and copied to the display)
//                    full:   a full-frame compose of the same screen and its copy
// Goal: each open or close under 1 ms and at least 10x cheaper than a full frame. Steady
// figures, pinned to one core with interleaved rounds:
//   taskset -c 5 build/bench/bench/choice/choice_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/gui_bench_main.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/row_container.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/static_text.h"

namespace {

constexpr int kDropDowns = 24;
constexpr int kOptions = 8;

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CDropDown* dropDowns[kDropDowns] = {};
    PROPERTY_ENTRY* lists[kDropDowns] = {};
    PROPERTY_ENTRY* prompts[kDropDowns] = {};
    ~Screen() {
        ResetToolkit();
        for (int i = 0; i < kDropDowns; i++) {
            FreePropertyList(lists[i]);
            FreePropertyList(prompts[i]);
        }
    }
};

void DrawPhases() {
    CScreenManager* manager = GetScreenManager();
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = state->ComposeRequest = 0;
}

VOID* NewOptions() {
    static const CHAR16* const kTexts[kOptions] = {u"Disabled", u"Enabled", u"Auto", u"Manual",
                                                   u"Low",      u"Medium",  u"High", u"Turbo"};
    auto* record = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(kOptions * sizeof(OPTION_ENTRY_RECORD)));
    for (int i = 0; i < kOptions; i++)
        entries[i] = {OPTION_DATA_OPTION_ENTRY, static_cast<UINT8>(i), VALUE_TYPE_STRING, DuplicateWideString(kTexts[i])};
    record->Type = OPTION_DATA_OPTION_LIST;
    record->Count = kOptions;
    record->Entries = entries;
    return record;
}

Screen* BuildScreen(int width, int height) {
    ResetToolkit();
    auto* screen = new Screen();
    screen->gop = std::make_unique<host::FramebufferGop>(width, height);
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = screen->gop->Protocol();
    surface->ScreenWidth = width;
    surface->ScreenHeight = height;
    gScreenScaleX = static_cast<float>(width) / 1024.0f;
    gScreenScaleY = static_cast<float>(height) / 768.0f;
    CRootComponent* rootComponent = GetRootComponent();
    rootComponent->BuildScene(width, height);
    auto* background = new CDrawNode(rootComponent->GetNode());
    background->SetWidth(width);
    background->SetHeight(height);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);
    auto* page = new CPageContainer(background);
    page->Release();
    page->GetNode()->SetWidth(width);
    page->GetNode()->SetHeight(height);
    page->SetState(WIDGET_STATE_NORMAL);
    auto* list = new CVerticalListContainer(page->GetNode());
    list->Release();
    list->GetNode()->SetWidth(width);
    list->GetNode()->SetHeight(height);
    list->SetState(WIDGET_STATE_NORMAL);
    const int rowHeight = height / kDropDowns;
    for (int i = 0; i < kDropDowns; i++) {
        auto* row = new CRowContainer(list->GetContentNode());
        row->Release();
        row->GetNode()->SetWidth(width);
        row->GetNode()->SetHeight(rowHeight);
        row->SetState(WIDGET_STATE_NORMAL);
        CDrawNode* content = row->GetContentNode();
        PROPERTY_ENTRY** promptList = &screen->prompts[i];
        AppendPropertyU32(promptList, 303, static_cast<UINT32>(width / 2 - 40));
        AppendPropertyU32(promptList, 304, static_cast<UINT32>(rowHeight - 4));
        AppendPropertyU32(promptList, 305, 0xFFE0E8F0);
        auto* prompt = new CStaticText(content);
        prompt->Release();
        prompt->InitFromAttributes(*promptList);
        prompt->SetValueType(VALUE_TYPE_STRING);
        prompt->BindData(DuplicateWideString(u"Fan speed control"), sizeof(u"Fan speed control"));
        prompt->SetState(WIDGET_STATE_NORMAL);
        PROPERTY_ENTRY** attributes = &screen->lists[i];
        const UINT32 values[][2] = {
            {301, static_cast<UINT32>(width / 2)}, {302, 2},
            {303, static_cast<UINT32>(width / 2 - 40)}, {304, static_cast<UINT32>(rowHeight - 4)},
            {305, 0xFFFFFFFF}, {314, 0xFFFFE070}, {1000, 0xFF90A8D0}, {1001, 0xFFFFFFFF},
            {1005, 0xFF2F4F80}, {1006, 0xFF3F64A0}, {1011, 0xFF182C48}, {1013, 0xFF4F7CC0},
            {512, static_cast<UINT32>(rowHeight - 12)}, {513, static_cast<UINT32>(rowHeight - 12)},
        };
        for (const auto& value : values)
            AppendPropertyU32(attributes, value[0], value[1]);
        auto* dropDown = new CDropDown(content);
        dropDown->Release();
        dropDown->SetEventContext(dropDown);
        dropDown->InitFromAttributes(*attributes);
        dropDown->SetOptionDataType(OPTION_DATA_OPTION_LIST);
        dropDown->SetOptionData(NewOptions());
        dropDown->SetValueType(106);
        UINT16 selected = static_cast<UINT16>(i % kOptions);
        dropDown->BindData(AllocateCopyBuffer(sizeof(selected), &selected), sizeof(selected));
        dropDown->SetFocusable(1);
        dropDown->SetState(WIDGET_STATE_NORMAL);
        dropDown->UpdateFocusRegistration();
        screen->dropDowns[i] = dropDown;
    }
    GetScreenManager()->BeginSession(rootComponent->mRootNode, nullptr, nullptr);
    GetPointerDispatcher()->PushHitTestRoot(rootComponent->GetNode());
    // The one the benchmark opens: a third of the way down.
    SetFocusNode(GetGuiState(), screen->dropDowns[8]->GetNode());
    rootComponent->mRootNode->Invalidate();
    gGuiPumpOnce = 1;
    RunGuiModalLoop(GetGuiState());
    gGuiPumpOnce = 0;
    return screen;
}

void OpenClose(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CDropDown* dropDown = screen->dropDowns[8];
    for (auto _ : state) {
        (void)dropDown->OnKey(dropDown->mOpen ? KEY_ACTION_ESCAPE : KEY_ACTION_ENTER);
        DrawPhases();
    }
}

void FullFrame(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state) {
        manager->AddDirtyArea(manager->mScreenRect);
        DrawPhases();
    }
}

void Register(int width, int height) {
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", width, height);
    const std::string name = std::string("open-close/") + size;
    benchmark::RegisterBenchmark(("choice/" + name).c_str(), OpenClose, width, height)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("full/" + name).c_str(), FullFrame, width, height)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    Register(1024, 768);
    Register(1920, 1080);
    return bench::RunGuiBenchmarks(argc, argv, "choice_bench", "choice");
}
