// The widget base's repaint path on the host. A page container covering the screen holds
// 100 buttons (CButton, text only, filled and bordered by state, each with its label) over
// an opaque background, at each frame size:
//   hover/WxH   widgets: the pointer moves from one button onto the next (the dispatcher's
//               hit test, hover leave and enter, two repaints by state, their layers, the
//               dirty rectangles composed and copied to the display)
//               full:    a full-frame compose of the same screen and its copy
//   focus/WxH   widgets: one focus move to the next button (the same drawing)
//               full:    the same full frame
//   slide/WxH   widgets: one 16 ms frame of the page sliding in (the animation tick moves
//               the page, the screen it covers is composed again)
//               full:    the same full frame
//   key/WxH     widgets: one keystroke in a focused edit box over the page (a digit typed
//               or taken back by Backspace, in turn: the box's label laid out again, its
//               layer, the dirty rectangle composed and copied)
//               full:    the same full frame
// Goals: hover, focus and a keystroke under 1 ms and at least 10x cheaper than a full
// frame. Steady
// figures, pinned to one core with interleaved rounds:
//   taskset -c 5 build/bench/bench/widgets/widget_bench --benchmark_repetitions=7 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/gui_bench_main.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr int kButtons = 100;
constexpr int kColumns = 5;
host::HostFirmware* gFirmware = nullptr;

struct Screen {
    std::unique_ptr<host::FramebufferGop> gop;
    CPageContainer* page = nullptr;
    CEditBox* edit = nullptr;
    CButton* buttons[kButtons] = {};
    PROPERTY_ENTRY* lists[kButtons] = {};
    int current = 0;
    ~Screen() {
        ResetToolkit();
        for (PROPERTY_ENTRY* list : lists)
            FreePropertyList(list);
        FreePropertyList(editList);
    }
    PROPERTY_ENTRY* editList = nullptr;
};

// The two drawing phases of a loop turn.
void DrawPhases() {
    CScreenManager* manager = GetScreenManager();
    manager->OnBroadcast(GUI_BROADCAST_UPDATE_LAYERS, 0);
    manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
    GUI_STATE* state = GetGuiState();
    state->LayerUpdateRequest = state->ComposeRequest = 0;
}

// Builds the screen and draws its first frame.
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
    CDrawNode* background = new CDrawNode(rootComponent->GetNode());
    background->SetWidth(width);
    background->SetHeight(height);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);
    GUI_STATE* state = GetGuiState();
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    screen->page = new CPageContainer(background);
    screen->page->Release();
    CDrawNode* pageNode = screen->page->GetNode();
    pageNode->SetWidth(width);
    pageNode->SetHeight(height);
    screen->page->mNavigationMode = 0;
    screen->page->SetState(WIDGET_STATE_NORMAL);
    static const CHAR16* const texts[] = {u"Boot priority", u"Fan control", u"Save and reset", u"Load defaults"};
    const int cellWidth = width / kColumns;
    const int cellHeight = height / (kButtons / kColumns);
    for (int i = 0; i < kButtons; i++) {
        PROPERTY_ENTRY** list = &screen->lists[i];
        const UINT32 attributes[][2] = {
            {301, static_cast<UINT32>((i % kColumns) * cellWidth + 4)},
            {302, static_cast<UINT32>((i / kColumns) * cellHeight + 2)},
            {303, static_cast<UINT32>(cellWidth - 8)}, {304, static_cast<UINT32>(cellHeight - 4)},
            {351, static_cast<UINT32>(cellWidth - 8)}, {310, static_cast<UINT32>(cellHeight / 2 > 10 ? cellHeight / 2 : 10)},
            {305, 0xFFFFFFFF}, {1000, 0xFF90A8D0}, {1001, 0xFFFFFFFF}, {1003, 0xFFB0C8F0}, {1004, 0xFFFFFFFF},
            {1005, 0xFF2F4F80}, {1006, 0xFFE09A28}, {1008, 0xFF4F7CC0}, {1009, 0xFFE8B860},
        };
        for (const auto& attribute : attributes)
            AppendPropertyU32(list, attribute[0], attribute[1]);
        AppendPropertyByte(list, 393, 1);
        AppendPropertyByte(list, 394, 1);
        AppendPropertyByte(list, 312, 1);
        AppendPropertyByte(list, 328, 1);
        auto* button = new CButton(pageNode);
        button->Release();
        button->mCornerRadius = 6;
        button->InitFromAttributes(*list);
        button->SetValueType(VALUE_TYPE_STRING);
        const CHAR16* text = texts[i % 4];
        button->BindData(DuplicateWideString(text), StringSize(text));
        button->SetState(WIDGET_STATE_NORMAL);
        button->UpdateFocusRegistration();
        button->RepaintByState();
        screen->buttons[i] = button;
    }
    GetScreenManager()->BeginSession(rootComponent->mRootNode, nullptr, nullptr);
    dispatcher->PushHitTestRoot(rootComponent->GetNode());
    FocusFirstFocusableNode(state);
    rootComponent->mRootNode->Invalidate();
    gGuiPumpOnce = 1;
    RunGuiModalLoop(state);
    gGuiPumpOnce = 0;
    return screen;
}

void Centre(CButton* button, INT32* x, INT32* y) {
    CDrawNode* node = button->GetNode();
    *x = node->GetAbsoluteX() + node->GetWidth() / 2;
    *y = node->GetAbsoluteY() + node->GetHeight() / 2;
}

void Hover(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    GUI_STATE* gui = GetGuiState();
    for (auto _ : state) {
        screen->current = (screen->current + 1) % kButtons;
        INT32 x, y;
        Centre(screen->buttons[screen->current], &x, &y);
        gui->PointerX = x;
        gui->PointerY = y;
        dispatcher->OnMove(x, y, 0);
        DrawPhases();
    }
}

void FocusMove(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    for (auto _ : state) {
        screen->current = (screen->current + 1) % kButtons;
        SetFocusNode(GetGuiState(), screen->buttons[screen->current]->GetNode());
        DrawPhases();
    }
}

void SlideFrame(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    CAnimationManager* animations = GetAnimationManager();
    for (auto _ : state) {
        if (!screen->page->mPlaying)
            screen->page->PlayEnterAnimation();
        gFirmware->AdvanceClock(16000);
        animations->Tick(GUI_BROADCAST_TICK, 0);
        DrawPhases();
    }
}

// A number box over the page's seventh cell, focused, its first frame drawn.
void AddEditBox(Screen* screen, int width, int height) {
    const int cellWidth = width / kColumns;
    const int cellHeight = height / (kButtons / kColumns);
    const UINT32 attributes[][2] = {
        {301, static_cast<UINT32>(cellWidth + 4)}, {302, static_cast<UINT32>(cellHeight + 2)},
        {303, static_cast<UINT32>(cellWidth - 8)}, {304, static_cast<UINT32>(cellHeight - 4)},
        {305, 0xFFFFFFFF}, {306, 0xFF1C3A5E}, {314, 0xFFFFF100}, {336, 0xFF2F5F90},
        {310, static_cast<UINT32>(cellHeight / 2 > 10 ? cellHeight / 2 : 10)}, {333, 6},
    };
    for (const auto& attribute : attributes)
        AppendPropertyU32(&screen->editList, attribute[0], attribute[1]);
    AppendPropertyByte(&screen->editList, 335, 1);
    screen->edit = new CEditBox(screen->page->GetNode());
    screen->edit->Release();
    screen->edit->InitFromAttributes(screen->editList);
    const UINT8 range[10] = {205, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0x00};  // 0 to 65535, signed decimal
    screen->edit->SetOptionDataType(205);
    screen->edit->SetOptionData(AllocateCopyBuffer(sizeof(range), range));
    screen->edit->SetValueType(VALUE_TYPE_U16);
    UINT16 value = 123;
    screen->edit->BindData(AllocateCopyBuffer(sizeof(value), &value), sizeof(value));
    screen->edit->SetState(WIDGET_STATE_NORMAL);
    screen->edit->UpdateFocusRegistration();
    SetFocusNode(GetGuiState(), screen->edit->GetNode());
    GetScreenManager()->AddDirtyArea(GetScreenManager()->mScreenRect);
    DrawPhases();
}

void Keystroke(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    AddEditBox(screen.get(), width, height);
    GUI_STATE* gui = GetGuiState();
    UINT32 keys = 0;
    for (auto _ : state) {
        // A digit, then Backspace: the box never fills.
        const BOOLEAN digit = (keys++ % 2) == 0;
        gui->Key.ScanCode = 0;
        gui->Key.UnicodeChar = digit ? u'4' : 0x08;
        screen->edit->OnKey(digit ? 15 : 12);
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

// The full frame of the keystroke's screen (the page with the edit box).
void KeyFullFrame(benchmark::State& state, int width, int height) {
    std::unique_ptr<Screen> screen(BuildScreen(width, height));
    AddEditBox(screen.get(), width, height);
    CScreenManager* manager = GetScreenManager();
    for (auto _ : state) {
        manager->AddDirtyArea(manager->mScreenRect);
        DrawPhases();
    }
}

void Register(int width, int height) {
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", width, height);
    for (const char* work : {"hover/", "focus/", "slide/", "key/"}) {
        std::string name = std::string(work) + size;
        auto* run = work[0] == 'h' ? Hover : (work[0] == 'f' ? FocusMove : (work[0] == 's' ? SlideFrame : Keystroke));
        benchmark::RegisterBenchmark(("widgets/" + name).c_str(), run, width, height)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("full/" + name).c_str(), work[0] == 'k' ? KeyFullFrame : FullFrame, width, height)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    gFirmware = &firmware;
    Register(1024, 768);
    Register(1920, 1080);
    return bench::RunGuiBenchmarks(argc, argv, "widget_bench", "widgets");
}
