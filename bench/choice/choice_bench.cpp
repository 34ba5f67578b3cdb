// The drop-down's open and close and a keystroke in an edit box on the host, on a setup page
// as the screens build it, over an opaque background, at each frame size. Two pages:
//   wide    a page container covering the screen holds a vertical list of 24 rows
//           (CRowContainer), each with a prompt (CStaticText) and a drop-down (CDropDown with
//           eight options, bordered and filled) half the screen wide
//   page    the graphical setup's page: the frame's page area (837 x 466 from y 111 at
//           1024x768, scaled with the screen), a control list of 14 rows 30 pixels high, each
//           a 500-pixel prompt and a 250 x 28 value widget, as the page property table
//           gives them; the values are drop-downs with eight options, and the fifth row's
//           is a number box (CEditBox)
// Works:
//   open-close/WxH, page-open-close/WxH
//            choice: one drop-down's list opens (Enter) or closes (Esc), one after the
//                    other (the list shown or hidden, its rows highlighted, the dirty
//                    rectangles composed and copied to the display)
//            full:   a full-frame compose of the same screen and its copy
//   page-key/WxH
//            choice: one keystroke in the focused number box (a digit typed or taken back
//                    by Backspace, in turn)
//            full:   the same full frame
// Goal: each open, close or keystroke under 1 ms and at least 10x cheaper than a full frame.
// Steady figures, pinned to one core with interleaved rounds:
//   taskset -c 5 build/bench/bench/choice/choice_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "bench/gui_bench_main.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/row_container.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/static_text.h"

namespace {

constexpr int kMostRows = 24;
constexpr int kOptions = 8;

enum class Page { Wide, Setup };

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CDropDown* dropDowns[kMostRows] = {};
    CEditBox* edit = nullptr;
    PROPERTY_ENTRY* values[kMostRows] = {};
    PROPERTY_ENTRY* prompts[kMostRows] = {};
    ~Screen() {
        ResetToolkit();
        for (int i = 0; i < kMostRows; i++) {
            FreePropertyList(values[i]);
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

// Where the rows stand, in screen pixels.
struct Geometry {
    int pageX, pageY, pageWidth, pageHeight;  // the page container
    int listY, listHeight;                    // the control list inside it
    int rows, rowWidth, rowHeight;            // rows, and their spacing beside the height
    int promptWidth, valueX, valueWidth, valueHeight;
};

Geometry GeometryOf(Page page, int width, int height) {
    if (page == Page::Wide) {
        const int rowHeight = height / kMostRows;
        return {0, 0, width, height, 0, height, kMostRows, width, rowHeight,
                width / 2 - 40, width / 2, width / 2 - 40, rowHeight - 4};
    }
    // The page property table's sizes at 1024x768, scaled as the item trees scale them.
    const float sx = static_cast<float>(width) / 1024.0f, sy = static_cast<float>(height) / 768.0f;
    auto x = [sx](int v) { return static_cast<int>(v * sx); };
    auto y = [sy](int v) { return static_cast<int>(v * sy); };
    return {0, y(111), x(837), y(466), y(5), y(456), 14, x(816), y(30), x(500), x(550), x(250), y(28)};
}

// The fifth row's value on the setup page: a number box, 0 to 65535.
CEditBox* AddEditBox(Screen* screen, CDrawNode* content, int row, const Geometry& g) {
    PROPERTY_ENTRY** attributes = &screen->values[row];
    const UINT32 values[][2] = {
        {301, static_cast<UINT32>(g.valueX)}, {302, 1}, {303, static_cast<UINT32>(g.valueWidth)},
        {304, static_cast<UINT32>(g.valueHeight)}, {305, 0xFFFFFFFF}, {306, 0xFF1C3A5E}, {314, 0xFFFFF100},
        {336, 0xFF2F5F90}, {333, 6},
    };
    for (const auto& value : values)
        AppendPropertyU32(attributes, value[0], value[1]);
    AppendPropertyByte(attributes, 335, 1);
    auto* edit = new CEditBox(content);
    edit->Release();
    edit->InitFromAttributes(*attributes);
    const UINT8 range[10] = {205, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0x00};
    edit->SetOptionDataType(205);
    edit->SetOptionData(AllocateCopyBuffer(sizeof(range), range));
    edit->SetValueType(VALUE_TYPE_U16);
    UINT16 number = 123;
    edit->BindData(AllocateCopyBuffer(sizeof(number), &number), sizeof(number));
    edit->SetState(WIDGET_STATE_NORMAL);
    edit->UpdateFocusRegistration();
    return edit;
}

Screen* BuildScreen(Page kind, int width, int height) {
    ResetToolkit();
    auto* screen = new Screen();
    screen->gop = std::make_unique<host::FramebufferGop>(width, height);
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = screen->gop->Protocol();
    surface->ScreenWidth = width;
    surface->ScreenHeight = height;
    gScreenScaleX = static_cast<float>(width) / 1024.0f;
    gScreenScaleY = static_cast<float>(height) / 768.0f;
    const Geometry g = GeometryOf(kind, width, height);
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
    page->GetNode()->SetX(g.pageX);
    page->GetNode()->SetY(g.pageY);
    page->GetNode()->SetWidth(g.pageWidth);
    page->GetNode()->SetHeight(g.pageHeight);
    page->SetState(WIDGET_STATE_NORMAL);
    auto* list = new CVerticalListContainer(page->GetNode());
    list->Release();
    list->GetNode()->SetY(g.listY);
    list->GetNode()->SetWidth(g.pageWidth);
    list->GetNode()->SetHeight(g.listHeight);
    list->SetState(WIDGET_STATE_NORMAL);
    const int editRow = kind == Page::Setup ? 4 : -1;
    for (int i = 0; i < g.rows; i++) {
        auto* row = new CRowContainer(list->GetContentNode());
        row->Release();
        row->GetNode()->SetWidth(g.rowWidth);
        row->GetNode()->SetHeight(g.rowHeight);
        row->SetState(WIDGET_STATE_NORMAL);
        CDrawNode* content = row->GetContentNode();
        PROPERTY_ENTRY** promptList = &screen->prompts[i];
        AppendPropertyU32(promptList, 303, static_cast<UINT32>(g.promptWidth));
        AppendPropertyU32(promptList, 304, static_cast<UINT32>(g.valueHeight));
        AppendPropertyU32(promptList, 305, 0xFFE0E8F0);
        auto* prompt = new CStaticText(content);
        prompt->Release();
        prompt->InitFromAttributes(*promptList);
        prompt->SetValueType(VALUE_TYPE_STRING);
        prompt->BindData(DuplicateWideString(u"Fan speed control"), sizeof(u"Fan speed control"));
        prompt->SetState(WIDGET_STATE_NORMAL);
        if (i == editRow) {
            screen->edit = AddEditBox(screen, content, i, g);
            continue;
        }
        PROPERTY_ENTRY** attributes = &screen->values[i];
        const UINT32 values[][2] = {
            {301, static_cast<UINT32>(g.valueX)}, {302, 2},
            {303, static_cast<UINT32>(g.valueWidth)}, {304, static_cast<UINT32>(g.valueHeight)},
            {305, 0xFFFFFFFF}, {314, 0xFFFFE070}, {1000, 0xFF90A8D0}, {1001, 0xFFFFFFFF},
            {1005, 0xFF2F4F80}, {1006, 0xFF3F64A0}, {1011, 0xFF182C48}, {1013, 0xFF4F7CC0},
            {512, static_cast<UINT32>(g.valueHeight - 8)}, {513, static_cast<UINT32>(g.valueHeight - 8)},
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
    SetFocusNode(GetGuiState(), (kind == Page::Setup ? screen->edit->GetNode() : screen->dropDowns[8]->GetNode()));
    rootComponent->mRootNode->Invalidate();
    gGuiPumpOnce = 1;
    RunGuiModalLoop(GetGuiState());
    gGuiPumpOnce = 0;
    return screen;
}

// Each measured step is a function of its own, so that an instruction count can be taken
// of it alone (callgrind's --toggle-collect, README.md).
[[gnu::noinline]] void OpenStep(CDropDown* dropDown) {
    (void)dropDown->OnKey(KEY_ACTION_ENTER);
    DrawPhases();
}

[[gnu::noinline]] void CloseStep(CDropDown* dropDown) {
    (void)dropDown->OnKey(KEY_ACTION_ESCAPE);
    DrawPhases();
}

[[gnu::noinline]] void KeystrokeStep(CEditBox* edit, BOOLEAN digit) {
    GUI_STATE* gui = GetGuiState();
    gui->Key.ScanCode = 0;
    gui->Key.UnicodeChar = digit ? u'4' : 0x08;
    (void)edit->OnKey(digit ? 15 : 12);
    DrawPhases();
}

[[gnu::noinline]] void FullFrameStep(CScreenManager* manager) {
    manager->AddDirtyArea(manager->mScreenRect);
    DrawPhases();
}

void OpenClose(benchmark::State& state, Page kind, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(kind, width, height));
    CDropDown* dropDown = screen->dropDowns[kind == Page::Setup ? 3 : 8];
    for (auto _ : state) {
        if (dropDown->mOpen)
            CloseStep(dropDown);
        else
            OpenStep(dropDown);
    }
}

// One of the two steps timed alone: each iteration opens and closes, and only the step
// asked for is counted (manual time).
template <bool kOpen>
void OneStep(benchmark::State& state, Page kind, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(kind, width, height));
    CDropDown* dropDown = screen->dropDowns[kind == Page::Setup ? 3 : 8];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OpenStep(dropDown);
        const auto opened = std::chrono::steady_clock::now();
        CloseStep(dropDown);
        const auto closed = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(kOpen ? opened - start : closed - opened).count());
    }
}

void Keystroke(benchmark::State& state, Page kind, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(kind, width, height));
    UINT32 keys = 0;
    // A digit, then Backspace: the box never fills.
    for (auto _ : state)
        KeystrokeStep(screen->edit, (keys++ % 2) == 0);
}

void FullFrame(benchmark::State& state, Page kind, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(kind, width, height));
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state)
        FullFrameStep(manager);
}

// CHOICE_BENCH_ITERATIONS=N runs every benchmark exactly N times (for an instruction count).
// `manual`: the choice side times itself (OneStep).
void Register(const char* work, void (*run)(benchmark::State&, Page, int, int), Page kind, int width, int height,
              bool manual = false) {
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", width, height);
    const std::string name = std::string(work) + size;
    const char* iterations = std::getenv("CHOICE_BENCH_ITERATIONS");
    benchmark::internal::Benchmark* choice =
        benchmark::RegisterBenchmark(("choice/" + name).c_str(), run, kind, width, height);
    if (manual)
        choice->UseManualTime();
    for (auto* benchmark : {choice, benchmark::RegisterBenchmark(("full/" + name).c_str(), FullFrame, kind, width, height)}) {
        benchmark->Unit(benchmark::kMicrosecond);
        if (iterations != nullptr && std::atoi(iterations) > 0)
            benchmark->Iterations(std::atoi(iterations));
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1920, 1080}}) {
        Register("open-close/", OpenClose, Page::Wide, width, height);
        Register("open/", OneStep<true>, Page::Wide, width, height, true);
        Register("close/", OneStep<false>, Page::Wide, width, height, true);
        Register("page-open-close/", OpenClose, Page::Setup, width, height);
        Register("page-open/", OneStep<true>, Page::Setup, width, height, true);
        Register("page-close/", OneStep<false>, Page::Setup, width, height, true);
        Register("page-key/", Keystroke, Page::Setup, width, height);
    }
    return bench::RunGuiBenchmarks(argc, argv, "choice_bench", "choice");
}
