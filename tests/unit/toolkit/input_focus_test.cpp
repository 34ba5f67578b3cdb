// Key polling, pointer edges and the dispatcher's hover, capture and clicks; the focus
// chain's order, moves and key delivery.
#include <functional>
#include <string>
#include <vector>

#include "support/fake_input.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "core/hooks.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"

namespace {

std::string gLog;

// Writes every event it gets, by the name of its node.
struct Probe final : CComponent {
    std::string name;
    bool handlesKeys = false;
    // Run after the event is logged: a handler that destroys nodes.
    std::function<void()> onUp, onElsewhere, onClick;
    explicit Probe(std::string n) : name(std::move(n)) {}
    void Log(const std::string& what) { gLog += name + ":" + what + " "; }
    VOID OnLeftDown(INT32, INT32, UINT32, CDrawNode*) override { Log("down"); }
    VOID OnLeftUp(INT32, INT32, UINT32, CDrawNode*) override {
        Log("up");
        Run(onUp);
    }
    VOID OnClick(INT32 x, INT32 y, UINT32, CDrawNode*) override {
        Log("click@" + std::to_string(x) + "," + std::to_string(y));
        Run(onClick);
    }
    VOID OnReleasedElsewhere(INT32, INT32, UINT32, CDrawNode*) override {
        Log("elsewhere");
        Run(onElsewhere);
    }
    // The handler may destroy this probe with its node: take it out first.
    static void Run(std::function<void()>& handler) {
        if (handler) {
            std::function<void()> call = std::move(handler);
            call();
        }
    }
    VOID OnHover(INT32, INT32, UINT32, CDrawNode*) override { Log("hover"); }
    VOID OnHoverLeave(INT32, INT32, UINT32, CDrawNode*) override { Log("leave"); }
    VOID OnDrag(INT32, INT32, UINT32, CDrawNode*) override { Log("drag"); }
    VOID OnFocusGained(UINTN) override { Log("gained"); }
    VOID OnFocusLost(UINTN) override { Log("lost"); }
    UINT8 OnKey(UINT32 action) override {
        Log("key" + std::to_string(action));
        return handlesKeys;
    }
};

class InputTest : public ToolkitTest {
protected:
    InputTest() { gLog.clear(); }
    ~InputTest() override {
        if (root != nullptr)
            root->Release();
        gLog.clear();
    }
    void MakeScene() {
        state = GetGuiState();
        root = new CDrawNode(nullptr);
        root->SetWidth(400);
        root->SetHeight(300);
        cursor = new CDrawNode(root);
        cursor->SetWidth(32);
        cursor->SetHeight(32);
        GetScreenManager()->BeginSession(root, cursor, nullptr);
        content = new CDrawNode(root);
        content->SetWidth(400);
        content->SetHeight(300);
        dispatcher = GetPointerDispatcher();
        dispatcher->PushHitTestRoot(content);
        chain = dispatcher->mFocusChain;
        state->PointerAdapter = &adapter;
    }
    CDrawNode* Box(CDrawNode* parent, const char* name, INT32 x, INT32 y, INT32 w, INT32 h, Probe** out = nullptr) {
        auto* node = new CDrawNode(parent);
        node->SetX(x);
        node->SetY(y);
        node->SetWidth(w);
        node->SetHeight(h);
        node->SetAcceptsPointer(1);
        node->SetEnabled(1);
        node->SetSelectable(1);
        auto* probe = new Probe(name);
        node->SetComponent(probe);
        probe->Release();
        if (out != nullptr)
            *out = probe;
        return node;
    }
    void Pointer(INT32 x, INT32 y, UINT8 left = 0, UINT8 right = 0) {
        adapter.Move(x, y, left, right);
        EXPECT_EQ(PollPointerInput(state), 0);
    }

    GUI_STATE* state = nullptr;
    CDrawNode* root = nullptr;
    CDrawNode* cursor = nullptr;
    CDrawNode* content = nullptr;
    CPointerDispatcher* dispatcher = nullptr;
    CFocusChain* chain = nullptr;
    FakePointerAdapter adapter;
};

TEST_F(InputTest, ExtendedKeysDropWhatQueuedInATurnAndTheFallbackKeepsIt) {
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "fallback");
        ResetToolkit();
        FakeKeyService keys(extended);
        MakeScene();
        Probe* probe = nullptr;
        CDrawNode* box = Box(content, "box", 0, 0, 10, 10, &probe);
        chain->AddOrUpdate(box, 1);
        chain->SetFocus(box);
        gLog.clear();
        keys.Push(SCAN_UP, 0);
        keys.Push(SCAN_DOWN, 0);
        keys.Push(0, u'\r');
        EXPECT_EQ(PollKeyInput(state), 0);
        EXPECT_EQ(PollKeyInput(state), extended ? -1 : 0);
        EXPECT_EQ(PollKeyInput(state), extended ? -1 : 0);
        EXPECT_EQ(gLog, extended ? "box:key3 " : "box:key3 box:key4 box:key9 ");
        // A shift key alone is no key.
        gLog.clear();
        keys.Push(0, 0, 0x80000002, kKeyToggleStateExposed);
        EXPECT_EQ(PollKeyInput(state), -1);
        EXPECT_EQ(gLog, "");
        if (extended) {
            // Without the exposed bit it is a key of the board's own (its extension bytes
            // say which), and goes to the hook.
            keys.Push(0, 0, 0x80000002, 0);
            EXPECT_EQ(PollKeyInput(state), 0);
            EXPECT_NE(gLog, "");
        }
        root->Release();
        root = nullptr;
        // The fake service goes with this scope; forget the GUI state that points at it.
        ResetToolkit();
    }
}

TEST_F(InputTest, AWheelNotchIsTheCursorKeyWithTheLastShiftState) {
    MakeScene();
    CDrawNode* box = Box(content, "box", 0, 0, 10, 10);
    chain->AddOrUpdate(box, 1);
    chain->SetFocus(box);
    gLog.clear();
    for (UINT32 shift : {0u, 0x80000001u}) {  // none, then right shift from the last key
        gLog.clear();
        state->Key.KeyShiftState = shift;
        adapter.states.push_back({5, 5, 0, 0, 0, /*wheelUp=*/1, 0});
        EXPECT_EQ(PollPointerInput(state), 0);
        EXPECT_EQ(state->Key.ScanCode, SCAN_UP);
        EXPECT_EQ(state->Key.KeyShiftState, shift);
        GUI_KEY_DATA up = {};
        up.ScanCode = SCAN_UP;
        up.KeyShiftState = shift;
        EXPECT_EQ(gLog, "box:key" + std::to_string(RunKeyToActionHook(&up)) + " ");
        if (shift == 0)
            EXPECT_EQ(gLog, "box:key3 ");
    }
    EXPECT_EQ(PollPointerInput(state), -1);  // nothing changed
}

TEST_F(InputTest, AClickIsAPressAndReleaseThatKeepNearEachOther) {
    MakeScene();
    Box(content, "a", 0, 0, 100, 100);
    Box(content, "b", 200, 0, 100, 100);
    Pointer(10, 10);
    gLog.clear();
    dispatcher->OnLeftDown(10, 10, 0);
    dispatcher->OnLeftUp(25, 10, 0);
    EXPECT_EQ(gLog, "a:down a:up a:click@25,10 ");
    // Moves in between (a tablet reports each pixel) are drags of the pressed node; the press
    // stays a click while every one keeps within 10 pixels of it in x and in y (within which a
    // released drag does not fling). One move beyond spoils it for good, even when the release
    // comes back to the press, and also for a release near the top-left corner, where the
    // spoilt origin (-1, -1) lies.
    struct Case {
        const char* name;
        std::vector<std::pair<INT32, INT32>> moves;
        std::pair<INT32, INT32> release;
        bool click;
    } cases[] = {
        {"a pixel", {{11, 10}}, {11, 10}, true},
        {"a wobble", {{11, 11}, {12, 10}, {10, 9}}, {10, 10}, true},
        {"ten both ways", {{20, 0}}, {20, 0}, true},
        {"eleven in x", {{21, 10}}, {21, 10}, false},
        {"eleven in y", {{10, 21}}, {10, 21}, false},
        {"out and back", {{25, 10}, {10, 10}}, {10, 10}, false},
        {"out, then to the corner", {{40, 10}}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        std::string expected = "a:down ";
        dispatcher->OnLeftDown(10, 10, 0);
        for (const auto& [x, y] : c.moves) {
            dispatcher->OnMove(x, y, 0);
            expected += "a:drag ";
        }
        dispatcher->OnLeftUp(c.release.first, c.release.second, 0);
        expected += "a:up ";
        if (c.click)
            expected += "a:click@" + std::to_string(c.release.first) + "," + std::to_string(c.release.second) + " ";
        EXPECT_EQ(gLog, expected);
    }
    // The same through the pointer's edge steps: a tablet's press, a pixel's move with the
    // button held, the release there.
    gLog.clear();
    Pointer(10, 10, 1);
    Pointer(11, 10, 1);
    Pointer(11, 10, 0);
    EXPECT_EQ(gLog, "a:down a:drag a:up a:click@11,10 a:hover ");
    // Released over another node: up and click still go to the pressed one.
    gLog.clear();
    dispatcher->OnLeftDown(90, 10, 0);
    dispatcher->OnLeftUp(205, 10, 0);
    EXPECT_EQ(gLog, "a:down a:up ");  // 115 pixels away: no click
    gLog.clear();
    dispatcher->OnLeftDown(90, 10, 0);
    dispatcher->OnLeftUp(205 - 100, 10, 0);
    EXPECT_EQ(gLog, "a:down a:up a:click@105,10 ");  // 15 pixels away, over b
}

TEST_F(InputTest, ClickingMovesTheFocusAfterTheHolderHearsOfIt) {
    MakeScene();
    CDrawNode* a = Box(content, "a", 0, 0, 100, 100);
    CDrawNode* b = Box(content, "b", 200, 0, 100, 100);
    chain->AddOrUpdate(a, 1);
    chain->AddOrUpdate(b, 1);
    dispatcher->OnLeftDown(250, 50, 0);
    dispatcher->OnLeftUp(250, 50, 0);
    EXPECT_EQ(chain->GetFocusedNode(), nullptr);  // nothing held it: the focus stays put
    chain->SetFocus(a);
    gLog.clear();
    dispatcher->OnLeftDown(250, 50, 0);
    dispatcher->OnLeftUp(250, 50, 0);
    EXPECT_EQ(gLog, "b:down a:elsewhere b:up a:lost b:gained b:click@50,50 ");
    EXPECT_EQ(chain->GetFocusedNode(), b);
}

// A dialog button that closes its dialog when released, from each of the release's
// handlers: what follows goes nowhere, and nothing reads the destroyed nodes.
TEST_F(InputTest, AReleaseWhoseHandlerDestroysThePressedNodeGoesNowhereAfterIt) {
    struct Case {
        const char* destroyer;  // whose handler destroys the pressed node's dialog
        const char* log;
    };
    const Case cases[] = {
        {"elsewhere", "b:down a:elsewhere "},
        {"up", "b:down a:elsewhere b:up "},
        {"click", "b:down a:elsewhere b:up a:lost b:gained b:click@5,5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destroyer);
        ResetToolkit();
        MakeScene();
        Probe* holder = nullptr;
        Probe* pressed = nullptr;
        CDrawNode* a = Box(content, "a", 0, 0, 100, 100, &holder);
        CDrawNode* dialog = Box(content, "dialog", 200, 0, 100, 100);
        CDrawNode* b = Box(dialog, "b", 0, 0, 50, 50, &pressed);
        chain->AddOrUpdate(a, 1);
        chain->AddOrUpdate(b, 1);
        chain->SetFocus(a);
        auto close = [this, dialog] { content->RemoveChild(dialog); };
        if (std::string(c.destroyer) == "elsewhere")
            holder->onElsewhere = close;
        else if (std::string(c.destroyer) == "up")
            pressed->onUp = close;
        else
            pressed->onClick = close;
        gLog.clear();
        dispatcher->OnLeftDown(205, 5, 0);
        dispatcher->OnLeftUp(205, 5, 0);
        EXPECT_EQ(gLog, c.log);
        EXPECT_EQ(dispatcher->mReleased, nullptr);
        EXPECT_EQ(dispatcher->mCaptured, nullptr);
        EXPECT_EQ(chain->GetFocusedNode(), std::string(c.destroyer) == "click" ? nullptr : a);
        root->Release();
        root = nullptr;
    }
}

TEST_F(InputTest, CancellingACaptureWhileAnotherNodeHoldsTheFocusNeitherClicksNorMovesIt) {
    MakeScene();
    CDrawNode* a = Box(content, "a", 0, 0, 100, 100);
    CDrawNode* b = Box(content, "b", 200, 0, 100, 100);
    chain->AddOrUpdate(a, 1);
    chain->AddOrUpdate(b, 1);
    chain->SetFocus(a);
    dispatcher->OnLeftDown(205, 5, 0);
    gLog.clear();
    CancelPointerCapture(state);
    EXPECT_EQ(gLog, "a:elsewhere b:up ");
    EXPECT_EQ(chain->GetFocusedNode(), a);
    EXPECT_EQ(dispatcher->mPressX, 205);
    // The release that follows finds nothing captured.
    gLog.clear();
    dispatcher->OnLeftUp(205, 5, 0);
    EXPECT_EQ(gLog, "");
}

TEST_F(InputTest, EdgesHoverAndTheCursorFollowThePointer) {
    MakeScene();
    Box(content, "a", 0, 0, 100, 100);
    Box(content, "b", 200, 0, 100, 100);
    gLog.clear();
    Pointer(10, 10);
    Pointer(20, 10);
    Pointer(250, 10);
    EXPECT_EQ(gLog, "a:hover a:hover a:leave b:hover ");
    EXPECT_EQ(cursor->GetX(), 250);
    gLog.clear();
    Pointer(250, 10, 0, /*right=*/1);
    Pointer(250, 10, /*left=*/1);
    EXPECT_EQ(gLog, "b:down ");  // the right release reaches a node operation that does nothing
    EXPECT_TRUE(state->LeftHeld);
    EXPECT_FALSE(state->RightHeld);
    // Off the screen the pointer is clamped to it.
    Pointer(-50, 900);
    EXPECT_EQ(state->PointerX, 0);
    EXPECT_EQ(state->PointerY, 299);
    ClearPointerHover(state);
    EXPECT_EQ(dispatcher->mHover, nullptr);
}

// The middle button is reported every turn it is down and captures nothing; a left
// button held before it gets no left up, so its capture stays until the next left press.
TEST_F(InputTest, TheMiddleButtonNeitherCapturesNorEndsALeftCapture) {
    MakeScene();
    struct MiddleProbe final : CComponent {
        int middles = 0;
        VOID OnMiddleButton(INT32, INT32, UINT32, CDrawNode*) override { middles++; }
    };
    CDrawNode* a = Box(content, "a", 0, 0, 100, 100);
    CDrawNode* b = new CDrawNode(content);
    b->SetX(200);
    b->SetWidth(100);
    b->SetHeight(100);
    b->SetAcceptsPointer(1);
    auto* probe = new MiddleProbe();
    b->SetComponent(probe);
    probe->Release();
    Pointer(10, 10, /*left=*/1);
    EXPECT_EQ(dispatcher->mCaptured, a);
    gLog.clear();
    for (int turn = 0; turn < 2; turn++) {
        adapter.Move(250, 10, 0, 0, /*middle=*/1);
        EXPECT_EQ(PollPointerInput(state), 0);
    }
    EXPECT_EQ(probe->middles, 2);
    EXPECT_EQ(dispatcher->mCaptured, a);  // no left up came
    EXPECT_EQ(gLog, "");
    Pointer(250, 10);
    EXPECT_EQ(dispatcher->mCaptured, a);  // the held bytes say no left: no release either
    Pointer(250, 10, 1);
    EXPECT_EQ(dispatcher->mCaptured, b);
}

TEST_F(InputTest, CancellingACaptureSendsNoClickAndFreesTheDragSlots) {
    MakeScene();
    Box(content, "a", 0, 0, 100, 100);
    struct Tracker final : CPointerHandler {
        int ups = 0;
        VOID OnMove(INT32, INT32, UINT32) override {}
        VOID OnLeftDown(INT32, INT32, UINT32) override {}
        VOID OnLeftUp(INT32, INT32, UINT32) override { ups++; }
        VOID OnRightDown(INT32, INT32, UINT32) override {}
        VOID OnRightUp(INT32, INT32, UINT32) override {}
        VOID OnMiddle(INT32, INT32, UINT32) override {}
    } tracker;
    state->PointerHandlers[2] = &tracker;
    dispatcher->OnLeftDown(5, 5, 0);
    gLog.clear();
    CancelPointerCapture(state);
    EXPECT_EQ(gLog, "a:up ");
    EXPECT_EQ(tracker.ups, 1);
    EXPECT_EQ(state->PointerHandlers[2], nullptr);
    EXPECT_EQ(dispatcher->mCaptured, nullptr);
    EXPECT_EQ(dispatcher->mPressX, 5);
}

TEST_F(InputTest, TheHitTestRootStackGrowsPastItsFirstTwentyBytes) {
    MakeScene();
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(dispatcher->PushHitTestRoot(content), EFI_SUCCESS);
    EXPECT_EQ(dispatcher->mRootStack.Used, 6 * sizeof(CDrawNode*));
    EXPECT_GE(dispatcher->mRootStack.Capacity, dispatcher->mRootStack.Used);
}

// ---- Focus chain ----

TEST_F(InputTest, AnEmptyChainSendsKeysToTheKeyTargetAndFindsNothing) {
    MakeScene();
    GetScreenManager()->mKeyTargetNode = Box(content, "screen", 0, 0, 10, 10);
    gLog.clear();
    chain->OnKey(9);
    chain->FocusFirst();
    EXPECT_EQ(gLog, "screen:key9 ");
    for (UINT8 kind : {kFocusEarlier, kFocusLater, kFocusCurrent}) {
        CDrawNode* out = root;
        chain->FindFocusTarget(kind, &out);
        EXPECT_EQ(out, root);
    }
}

TEST_F(InputTest, KeysBubbleFromTheFocusedNodeAndForwardKeysAsksTheNextEntryFirst) {
    MakeScene();
    Probe* grandProbe = nullptr;
    CDrawNode* grand = Box(content, "grand", 0, 0, 100, 100, &grandProbe);
    CDrawNode* parent = Box(grand, "parent", 0, 0, 50, 50);
    CDrawNode* focused = Box(parent, "focused", 0, 0, 20, 20);
    CDrawNode* next = Box(content, "next", 200, 0, 20, 20);
    chain->AddOrUpdate(focused, 1);
    chain->AddOrUpdate(focused, 1);  // one entry
    chain->AddOrUpdate(next, 1);
    chain->SetFocus(focused);
    gLog.clear();
    grandProbe->handlesKeys = true;
    chain->OnKey(9);
    EXPECT_EQ(gLog, "focused:key9 parent:key9 grand:key9 ");
    gLog.clear();
    focused->SetForwardKeys(1);
    chain->OnKey(9);
    EXPECT_EQ(gLog, "next:key9 parent:key9 grand:key9 ");
    EXPECT_EQ(chain->mFirst->Next, chain->mLast);
}

TEST_F(InputTest, FocusMovesSkipDisabledEntriesExceptTheRawEnds) {
    MakeScene();
    CDrawNode* nodes[4];
    for (int i = 0; i < 4; i++)
        nodes[i] = Box(content, "n", i * 20, 0, 10, 10);
    chain->AddOrUpdate(nodes[0], 0);
    chain->AddOrUpdate(nodes[1], 1);
    chain->AddOrUpdate(nodes[2], 0);
    chain->AddOrUpdate(nodes[3], 1);
    chain->SetFocus(nodes[2]);  // not focusable: nothing focused
    EXPECT_EQ(chain->GetFocusedNode(), nullptr);
    chain->EnsureFocus();
    EXPECT_EQ(chain->GetFocusedNode(), nodes[1]);
    struct Case {
        UINT8 kind;
        CDrawNode* expected;
    };
    const Case cases[] = {
        {kFocusEarlier, nullptr}, {kFocusLater, nodes[3]}, {kFocusFirstEntry, nodes[0]},
        {kFocusLastEntry, nodes[3]}, {kFocusLastFocusable, nodes[3]}, {kFocusFirstFocusable, nodes[1]},
        {kFocusCurrent, nodes[1]},
    };
    for (const Case& c : cases) {
        CDrawNode* out = nullptr;
        chain->FindFocusTarget(c.kind, &out);
        EXPECT_EQ(out, c.expected) << int(c.kind);
    }
}

// The containers' keys ask the key handlers with their move codes unchanged: with A, B, C
// registered in that order and B focused, each lands where the container means it to.
TEST_F(InputTest, TheContainersMoveCodesLandWhereTheirKeysMean) {
    MakeScene();
    CDrawNode* a = Box(content, "a", 0, 0, 10, 10);
    CDrawNode* b = Box(content, "b", 20, 0, 10, 10);
    CDrawNode* c = Box(content, "c", 40, 0, 10, 10);
    for (CDrawNode* node : {a, b, c})
        RegisterFocusableNode(state, node, 1);
    SetFocusNode(state, b);
    struct Case {
        const char* key;
        UINT8 code;
        CDrawNode* expected;
    };
    const Case cases[] = {
        {"Left/Up: next", 1, a}, {"Right/Down: previous", 2, c}, {"oldest", 3, a}, {"newest", 4, c},
        {"End", 5, c},           {"Home", 6, a},                 {"current", 7, b},
    };
    for (const Case& k : cases) {
        CDrawNode* out = nullptr;
        FindFocusTarget(state, k.code, &out);
        EXPECT_EQ(out, k.expected) << k.key;
    }
}

std::vector<CDrawNode*> Order(const CFocusChain* chain) {
    std::vector<CDrawNode*> order;
    for (FOCUS_ENTRY* e = chain->mFirst; e != nullptr && order.size() < 100; e = e->Next) {
        order.push_back(e->Node);
        if (e->Next != nullptr)
            EXPECT_EQ(e->Next->Previous, e);
    }
    return order;
}

TEST_F(InputTest, InsertRemoveAndReorderKeepTheChainLinked) {
    MakeScene();
    CDrawNode* n[6];
    for (int i = 0; i < 6; i++)
        n[i] = Box(content, "n", i * 20, 0, 10, 10);
    chain->AddOrUpdate(n[0], 1);
    chain->AddOrUpdate(n[1], 1);
    CDrawNode* inserted[] = {n[2], n[3]};
    chain->InsertAfter(n[1], inserted, 2);
    chain->AddOrUpdate(n[4], 1);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[1], n[2], n[3], n[4]}));
    CDrawNode* run[] = {n[3], n[1], n[2]};
    chain->ReorderRun(run, 3);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[3], n[1], n[2], n[4]}));
    CDrawNode* notARun[] = {n[0], n[4]};
    chain->ReorderRun(notARun, 2);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[3], n[1], n[2], n[4]}));
    chain->SetFocus(n[1]);
    CDrawNode* removed[] = {n[1], n[2]};
    chain->RemoveAfter(n[3], removed, 2);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[3], n[4]}));
    EXPECT_EQ(chain->GetFocusedNode(), nullptr);
    // A run that does not follow the anchor changes nothing: relinking the anchor to what
    // follows it would close a loop (here n[4] back to n[0]) or cut entries out.
    CDrawNode* before[] = {n[0]};
    chain->RemoveAfter(n[4], before, 1);
    CDrawNode* gap[] = {n[4]};
    chain->RemoveAfter(n[0], gap, 1);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[3], n[4]}));
    EXPECT_EQ(chain->mLast->Node, n[4]);
    // A node that goes away leaves the chain.
    content->RemoveChild(n[3]);
    EXPECT_EQ(Order(chain), (std::vector<CDrawNode*>{n[0], n[4]}));
}

TEST_F(InputTest, ClearingWhileQuittingSendsNoFocusLost) {
    MakeScene();
    CDrawNode* a = Box(content, "a", 0, 0, 10, 10);
    for (UINT8 quit : {0, 1}) {
        chain->AddOrUpdate(a, 1);
        chain->SetFocus(a);
        gLog.clear();
        state->Quit = quit;
        ClearFocusChain(state);
        EXPECT_EQ(gLog, quit ? "" : "a:lost ");
        EXPECT_EQ(chain->mFirst, nullptr);
    }
}

}  // namespace
