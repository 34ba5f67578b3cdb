// The GUI state, broadcasts and the two loops: what runs in a turn and in which order.
#include <string>

#include "core/dynamic_pages.h"
#include "platform/host/framebuffer_gop.h"
#include "support/fake_input.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

namespace {

// Runs the main and modal loops with fake input and checks the order in which the parts of a turn
// ran. Handlers, hooks and deferred updates append words to one shared string, so a single
// comparison covers both which steps ran and when. Tests fill slots and pending flags first, then
// start a loop, which Quit or the pump-once flag has to end. The screen test reads framebuffer
// pixels instead of the string.
std::string gTrace;

class GuiLoopTest : public ToolkitTest {
protected:
    ~GuiLoopTest() override { gTrace.clear(); }
};

// A key handler that writes the action and runs a step.
struct TraceKeys final : CKeyHandler {
    // A plain function pointer takes only lambdas without captures, so a step reaches its data
    // through globals or statics. Null means the key is just traced.
    void (*onKey)(UINT32) = nullptr;
    VOID OnKey(UINT32 action) override {
        gTrace += "key" + std::to_string(action) + " ";
        if (onKey)
            onKey(action);
    }
    VOID AddOrUpdate(CDrawNode*, UINT8) override {}
    VOID FocusFirst() override {}
    VOID ReorderRun(CDrawNode* const*, UINT32) override {}
    VOID InsertAfter(CDrawNode*, CDrawNode* const*, UINT32) override {}
    VOID RemoveAfter(CDrawNode*, CDrawNode* const*, UINT32) override {}
    VOID Clear() override {}
    VOID EnsureFocus() override {}
    VOID SetFocus(CDrawNode*) override {}
    VOID Blur(CDrawNode*) override {}
    VOID FindFocusTarget(UINT8, CDrawNode**) override {}
};

struct TraceBroadcast final : CBroadcastHandler {
    VOID OnBroadcast(UINT32 type, UINT32 argument) override {
        gTrace += "b" + std::to_string(type) + "." + std::to_string(argument) + " ";
    }
};

struct TraceUpdate final : CDeferredUpdate {
    VOID Update() override { gTrace += "flush "; }
};

// Traces whether the form engine's queued form-set changes were settled before the flush.
struct SettledBeforeFlush final : CDeferredUpdate {
    // The word packages appears only if the notify flag is already down when the flush comes,
    // which places the settling earlier in the turn.
    VOID Update() override { gTrace += gPackageNotifyPending ? "flush " : "packages flush "; }
};

TEST_F(GuiLoopTest, BroadcastsGoToMatchingSlotsInOrderAndTheEleventhIsRefused) {
    GUI_STATE* state = GetGuiState();
    TraceBroadcast handler;
    // Even slots get type 1 and odd slots type 2, with the slot number as argument, so the type 2
    // broadcast below must give arguments 1, 3, 5, 7 and 9.
    for (UINT32 i = 0; i < kBroadcastSlots; i++)
        EXPECT_EQ(RegisterBroadcastHandler(state, &handler, i % 2 + 1, i), static_cast<INT32>(i));
    EXPECT_EQ(RegisterBroadcastHandler(state, &handler, 1, 99), -1);
    BroadcastGuiEvent(state, 2);
    EXPECT_EQ(gTrace, "b2.1 b2.3 b2.5 b2.7 b2.9 ");
}

TEST_F(GuiLoopTest, QuitInAKeyHandlerStillFinishesTheTurn) {
    FakeKeyService keys(/*extended=*/true);
    GUI_STATE* state = GetGuiState();
    ASSERT_NE(state->ExtendedKeyInput, nullptr);
    TraceKeys handler;
    handler.onKey = [](UINT32) {
        // Quit goes up during the key step; the words page, frame, packages and flush that follow
        // key9 in the trace show that the rest of the turn still runs.
        GetGuiState()->Quit = 1;
        gPageSwitchPending = 1;
    };
    state->KeyHandlers[2] = &handler;
    gShowItemTree = [](VOID*, VOID*) { gTrace += "page "; };
    gPackageNotifyPending = true;
    gShowAdvancedFrame = [] { gTrace += "frame "; };
    gScreenRefreshPending = 1;
    auto* update = new SettledBeforeFlush();
    update->Request();
    keys.Push(0, u'\r');
    RunGuiMainLoop(state);
    EXPECT_EQ(gTrace, "key9 page frame packages flush ");
    EXPECT_FALSE(gPageSwitchPending);
    EXPECT_FALSE(gScreenRefreshPending);
    update->Release();
}

TEST_F(GuiLoopTest, ModalLoopRunsOneTurnWhilePumpingAndLeavesPagesAlone) {
    GUI_STATE* state = GetGuiState();
    gShowItemTree = [](VOID*, VOID*) { gTrace += "page "; };
    gPageSwitchPending = 1;
    state->AnimationRequest = 1;
    TraceBroadcast handler;
    RegisterBroadcastHandler(state, &handler, GUI_BROADCAST_TICK, 0);
    // Lets the modal loop return after one turn; nothing else in this test asks it to end.
    gGuiPumpOnce = 1;
    RunGuiModalLoop(state);
    EXPECT_TRUE(state->ModalExit);
    EXPECT_EQ(gTrace, "b3.0 ");
    EXPECT_TRUE(gPageSwitchPending);
}

// A change made in a key handler reaches the screen in the next turn; a repaint in the
// layer phase reaches it in the same turn.
TEST_F(GuiLoopTest, AKeyChangeIsOnTheScreenOneTurnLater) {
    FakeKeyService keys(/*extended=*/false);
    host::FramebufferGop gop(64, 48);
    GUI_STATE* state = GetGuiState();
    ASSERT_NE(state->TextInputEx, nullptr);
    DISPLAY_SURFACE* surface = GetDisplaySurface();
    surface->GraphicsOutput = gop.Protocol();
    surface->ScreenWidth = 64;
    surface->ScreenHeight = 48;
    CDrawNode* root = new CDrawNode(nullptr);
    root->SetWidth(64);
    root->SetHeight(48);
    ASSERT_EQ(GetScreenManager()->BeginSession(root, nullptr, nullptr), EFI_SUCCESS);
    // Static so that the captureless key lambda below can name it.
    static CDrawNode* box;
    box = new CDrawNode(root);
    box->SetWidth(10);
    box->SetHeight(10);
    box->SetHasContent(1);
    box->SetBackgroundColor(0xFF0000FF);
    TraceKeys handler;
    handler.onKey = [](UINT32) { box->SetBackgroundColor(0xFFFF0000); };
    state->KeyHandlers[0] = &handler;
    gGuiPumpOnce = 1;
    RunGuiModalLoop(state);
    EXPECT_EQ(gop.Pixel(5, 5), 0xFF0000FFu);  // the first frame, in the same turn
    // Turn two handles the key too late for its own drawing, so pixel (5, 5) still shows
    // 0xFF0000FF while the node already holds 0xFFFF0000; turn three draws the new colour.
    keys.Push(0, u'x');
    RunGuiModalLoop(state);
    EXPECT_EQ(gop.Pixel(5, 5), 0xFF0000FFu);
    RunGuiModalLoop(state);
    EXPECT_EQ(gop.Pixel(5, 5), 0xFFFF0000u);
    root->Release();
}

int gMouseTurns = 0;
EFI_STATUS EFIAPI MouseTurn(FIRMWARE_MOUSE_PROTOCOL* interface) {
    EXPECT_NE(interface, nullptr);
    // The third call ends the loop. Were the service called twice a turn, calls three and four
    // would both fall in turn two and the count would be 4.
    if (++gMouseTurns == 3)
        GetGuiState()->Quit = 1;
    return EFI_SUCCESS;
}

TEST_F(GuiLoopTest, TheMainLoopCallsTheMouseServiceOncePerTurn) {
    GUI_STATE* state = GetGuiState();
    gMouseTurns = 0;
    static FIRMWARE_MOUSE_PROTOCOL service = {};
    service.Poll = MouseTurn;
    FakePointerAdapter adapter;
    adapter.mMouseService = &service;
    state->PointerAdapter = &adapter;
    RunGuiMainLoop(state);
    EXPECT_EQ(gMouseTurns, 3);
    // The adapter is a local, so the GUI state must let go of it before it is destroyed.
    state->PointerAdapter = nullptr;
}

}  // namespace
