// The GUI clock, periodic catch-up, widget timers, the animation tick and the deferred
// update flush, all on the host's virtual clock.
#include <cmath>
#include <string>
#include <vector>

#include "platform/lib/globals.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/draw_node.h"
#include "toolkit/component.h"
#include "toolkit/gui_runtime.h"

namespace {

// Moves virtual time by hand and then calls the clock, timer, animation or flush code directly, so
// that call counts and progress values can be compared with exact numbers. Small client types
// record what reaches them: a call count, the timer arguments, or a list of animation reports.
// Advancing the time runs no callback by itself; a test sees an effect after it calls
// RunPeriodicCallbacks or a manager's Tick. Deferred updates do not depend on time but on
// requests, and run when the list is flushed.
class GuiRuntimeTest : public ToolkitTest {};

// Serves both the periodic slots and the callback timers, since both call back through
// CTickTarget.
struct CountingTarget final : CTickTarget {
    int calls = 0;
    VOID Tick() override { calls++; }
};

TEST_F(GuiRuntimeTest, ClockFollowsTheVirtualCycleCounter) {
    // The host counter runs at 1 GHz; the measurement over a 1 ms Stall finds that.
    EXPECT_EQ(GetCycleCounterFrequency(), 1000000000ull);
    // The result is cut off, not rounded: 1.999999999 seconds give 1999 ms.
    EXPECT_EQ(CyclesToMilliseconds(1999999999ull), 1999u);
    // Near the top of the counter the remainder is shifted so its product cannot overflow.
    const UINT64 big = 0xFFFFFFFFFFFFFFFFull;
    // Whole seconds and remainder are converted apart: 18446744073 seconds and 709551615 cycles
    // give 18446744073709 ms. Multiplying the full count by 1000 first would overflow 64 bits.
    EXPECT_EQ(CyclesToMilliseconds(big), big / 1000000000ull * 1000 + (big % 1000000000ull) / 1000000);
    UINT64 before = NowMs();
    AdvanceMs(250);
    EXPECT_EQ(NowMs() - before, 250u);
}

// A Stall that the processor was taken away from: it ends late, with the clock run on.
EFI_STATUS(EFIAPI* gRealStall)(UINTN) = nullptr;
// How many of the coming stalls still end late; at zero LateStall only passes the call on.
UINTN gLateStalls = 0;
EFI_STATUS EFIAPI LateStall(UINTN microseconds) {
    if (gLateStalls > 0) {
        gLateStalls--;
        // 20 ms on top of the requested 1 ms make the 21-ms round that the test speaks of.
        microseconds += 20000;
    }
    return gRealStall(microseconds);
}

TEST_F(GuiRuntimeTest, ARoundThatEndsLateDoesNotSetTheRate) {
    // Taken as measured, one 21-ms round would make the GUI clock run 21 times too slow.
    for (UINTN late : {1u, 3u}) {
        // Start each pass from a reset toolkit, so that its rate is measured with its own late
        // stalls.
        ResetToolkit();
        gRealStall = gBS->Stall;
        gBS->Stall = LateStall;
        gLateStalls = late;
        const UINT64 frequency = GetCycleCounterFrequency();
        // The real stall goes back before the clock is read, so the late rounds can affect the
        // rate measurement alone.
        gBS->Stall = gRealStall;
        EXPECT_EQ(frequency, 1000000000ull) << late;
        UINT64 before = NowMs();
        AdvanceMs(500);
        EXPECT_EQ(NowMs() - before, 500u) << late;
    }
}

TEST_F(GuiRuntimeTest, LateTurnCatchesUpWholePeriodsAndKeepsThePhase) {
    GUI_STATE* state = GetGuiState();
    CountingTarget target;
    UINT64 start = NowMs();
    // The fields are the target, the period in milliseconds and the time of the last call.
    state->PeriodicCallbacks[3] = {&target, 100, start};
    AdvanceMs(1050);
    RunPeriodicCallbacks(state);
    EXPECT_EQ(target.calls, 10);
    // Last moves by ten whole periods, not to the current time, so the 50 ms left over count
    // towards the next call. That one is due at start + 1100: nothing at 1099, the eleventh call
    // at 1100. Storing the current time would delay it to 1150.
    EXPECT_EQ(state->PeriodicCallbacks[3].Last, start + 1000);
    AdvanceMs(49);
    RunPeriodicCallbacks(state);
    EXPECT_EQ(target.calls, 10);
    AdvanceMs(1);
    RunPeriodicCallbacks(state);
    EXPECT_EQ(target.calls, 11);
    // A slot with no period never fires (it would divide by zero).
    state->PeriodicCallbacks[4] = {&target, 0, start};
    RunPeriodicCallbacks(state);
    EXPECT_EQ(target.calls, 11);
}

struct TimerComponent final : CComponent {
    std::vector<UINT32>* log;
    // The log belongs to the test and must outlive the component, which keeps only the pointer.
    explicit TimerComponent(std::vector<UINT32>* l) : log(l) {}
    VOID OnTimer(UINT32 argument) override { log->push_back(argument); }
};

TEST_F(GuiRuntimeTest, NodeTimersFireEveryReloadTicksAndIdZeroMeansNone) {
    CTimerManager* timers = GetTimerManager();
    ASSERT_NE(timers, nullptr);
    // The manager holds a periodic slot of its own, which is how RunPeriodicCallbacks further down
    // comes to drive its ticks.
    EXPECT_EQ(timers->mPeriodicSlot, 0);
    std::vector<UINT32> log;
    CDrawNode* node = new CDrawNode(nullptr);
    auto* component = new TimerComponent(&log);
    node->SetComponent(component);
    // The node keeps its own reference, so the component lives on after this one is dropped.
    component->Release();

    TIMER_ID first = timers->AddNodeTimer(node, 10, 7);
    EXPECT_NE(first, kNoTimer);  // the first entry is not confused with "no timer"
    EXPECT_EQ(timers->GetNodeTimer(first), &timers->mNodeTimers[0]);
    // With a reload of 10 the timer fires at ticks 10, 20 and 30, each time passing on the
    // argument 7.
    for (int tick = 1; tick <= 30; tick++)
        timers->Tick();
    EXPECT_EQ(log, (std::vector<UINT32>{7, 7, 7}));

    // Through the loop's periodic slot: a second of virtual time is ten ticks.
    AdvanceMs(1000);
    RunPeriodicCallbacks(GetGuiState());
    EXPECT_EQ(log.size(), 4u);

    // Neither special answer of the add calls names an entry, so stopping them must leave the
    // running timer alone.
    timers->StopTimer(kNoTimer);
    timers->StopTimer(kTimerTableFull);
    EXPECT_TRUE(timers->mNodeTimers[0].Active);
    timers->StopTimer(first);
    EXPECT_FALSE(timers->mNodeTimers[0].Active);

    // A node that goes away takes its timers with it.
    TIMER_ID again = timers->AddNodeTimer(node, 1, 1);
    node->Release();
    EXPECT_FALSE(timers->GetNodeTimer(again)->Active);
    timers->Tick();
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(GuiRuntimeTest, CallbackTimersAreNumberedFromTheTopBitAndRefuseWhenFull) {
    CTimerManager* timers = GetTimerManager();
    CountingTarget target;
    TIMER_ID id = timers->AddCallbackTimer(&target, 3);
    // Callback ids are the table index with the top bit set, which keeps them apart from node
    // timer ids, which are the index plus one.
    EXPECT_EQ(id, 0x80000000u);
    for (int i = 0; i < 9; i++)
        timers->Tick();
    EXPECT_EQ(target.calls, 3);
    // Starts at 1 because the timer added above still holds entry 0.
    for (UINT32 i = 1; i < kCallbackTimerCount; i++)
        EXPECT_EQ(timers->RegisterCallbackTimer(&target, 1), 0x80000000u + i);
    EXPECT_EQ(timers->AddCallbackTimer(&target, 1), kTimerTableFull);
    // Freeing an entry in the middle shows that the next add searches for a free place and hands
    // out the same id again.
    timers->StopTimer(0x80000000u + 5);
    EXPECT_EQ(timers->AddCallbackTimer(&target, 1), 0x80000005u);
}

TEST_F(GuiRuntimeTest, AFullNodeTimerTableAnswersNoTimer) {
    CTimerManager* timers = GetTimerManager();
    CDrawNode* node = new CDrawNode(nullptr);
    TIMER_ID last = kNoTimer;
    for (UINT32 i = 0; i < kNodeTimerCount; i++) {
        last = timers->AddNodeTimer(node, 1, i);
        ASSERT_EQ(last, i + 1);
    }
    // A full node table answers kNoTimer, whereas a full callback table answers kTimerTableFull.
    EXPECT_EQ(timers->AddNodeTimer(node, 1, 0), kNoTimer);
    EXPECT_EQ(timers->GetNodeTimer(kNodeTimerCount + 1), nullptr);
    timers->StopTimer(last);
    EXPECT_EQ(timers->AddNodeTimer(node, 1, 0), last);
    node->Release();
}

// One listener call. The progress is copied because the record goes on changing; the index has a
// meaning only for kind t and is 0 otherwise.
struct Report {
    char kind;
    double progress;
    UINT32 index;
};

struct RecordingListener final : CAnimationListener {
    std::vector<Report> reports;
    VOID OnAnimationStarted(ANIMATION_RECORD* r) override { reports.push_back({'s', r->Progress, 0}); }
    VOID OnAnimationFinished(ANIMATION_RECORD* r) override { reports.push_back({'e', r->Progress, 0}); }
    VOID OnAnimationRestarted(ANIMATION_RECORD* r) override { reports.push_back({'r', r->Progress, 0}); }
    VOID OnAnimationProgress(ANIMATION_RECORD* r) override { reports.push_back({'p', r->Progress, 0}); }
    VOID OnAnimationTrigger(ANIMATION_RECORD* r, UINT32 i) override { reports.push_back({'t', r->Progress, i}); }
    // Joins the kinds into one string, so a test can compare the whole order of reports at once.
    std::string Kinds() const {
        std::string s;
        for (const Report& r : reports)
            s += r.kind;
        return s;
    }
};

class AnimationTest : public GuiRuntimeTest {
protected:
    // Calls the manager with the arguments of a tick broadcast, so no loop has to run.
    void Tick() { GetAnimationManager()->Tick(GUI_BROADCAST_TICK, 0); }
};

TEST_F(AnimationTest, ForwardAndReversedRunsEndExactlyAtTheirEnd) {
    for (UINT32 reversed : {0u, 1u}) {
        RecordingListener listener;
        ANIMATION_RECORD record;
        InitAnimationRecord(&record, 400, &listener);
        record.Reversed = reversed;
        // Neither a slot number nor the -1 of a full table, so the check below proves that the
        // start wrote it.
        INT32 slot = -2;
        StartAnimationRecord(&record, &slot);
        EXPECT_GE(slot, 0);
        EXPECT_TRUE(GetGuiState()->AnimationRequest);
        for (int step = 0; step < 4; step++) {
            Tick();
            // Ticks at 0, 100, 200 and 300 ms of 400 give 0, 0.25, 0.5 and 0.75 forwards, and 1,
            // 0.75, 0.5 and 0.25 reversed.
            EXPECT_NEAR(listener.reports.back().progress, reversed ? 1.0 - step * 0.25 : step * 0.25, 1e-9);
            AdvanceMs(100);
        }
        Tick();
        EXPECT_EQ(listener.Kinds(), "spppppe");
        // Compared exactly, unlike the steps before it: the last report must be the end value
        // itself, with no rounding left in it.
        EXPECT_EQ(listener.reports.back().progress, reversed ? 0.0 : 1.0);
        EXPECT_FALSE(record.Running);
        // Cleared by hand, so that a request made by the next tick would be seen.
        GetGuiState()->AnimationRequest = 0;
        Tick();  // stopped: no report, no further tick request
        EXPECT_EQ(listener.reports.size(), 7u);
        EXPECT_FALSE(GetGuiState()->AnimationRequest);
        EXPECT_FALSE(GetAnimationManager()->mTicking);
        // The record is local to this pass, so it has to leave the manager's table before it goes
        // away.
        GetAnimationManager()->Unregister(&record);
    }
}

TEST_F(AnimationTest, AutoReverseSwingsForEverAndDelayHoldsTheStart) {
    RecordingListener listener;
    ANIMATION_RECORD record;
    InitAnimationRecord(&record, 100, &listener);
    record.AutoReverse = 1;
    record.Repeat = 1;  // not looked at with auto-reverse
    record.Delay = 50;
    StartAnimationRecord(&record, nullptr);
    Tick();
    AdvanceMs(40);
    Tick();
    EXPECT_EQ(listener.reports[1].progress, 0.0);
    EXPECT_EQ(listener.reports[2].progress, 0.0);  // still in the delay
    for (int pass = 0; pass < 4; pass++) {
        // 200 ms exceed delay and length together (50 + 100), so each tick ends one pass and adds
        // p, e and r to the trace.
        AdvanceMs(200);
        Tick();
    }
    EXPECT_EQ(listener.Kinds(), "sppperperperper");
    EXPECT_TRUE(record.Running);
    // Each restart turns the direction round; after four of them it is forwards again.
    EXPECT_EQ(record.Reversed, 0u);
}

TEST_F(AnimationTest, TriggersFireOnceAndAPausedRecordResumesWhereItStopped) {
    RecordingListener listener;
    ANIMATION_RECORD record;
    InitAnimationRecord(&record, 1000, &listener);
    record.Triggers[0] = 0;
    record.Triggers[2] = 300;
    StartAnimationRecord(&record, nullptr);
    Tick();
    AdvanceMs(300);
    Tick();
    // A second tick at the same moment adds only a progress report, since the trigger at 300 ms
    // has already fired.
    Tick();
    EXPECT_EQ(listener.Kinds(), "stptpp");
    EXPECT_EQ(listener.reports[3].index, 2u);

    record.Running = 0;
    // This tick has to come before the time moves, because it marks where the pause begins. The
    // 2000 ms are then left out and the run goes on from 0.3; counted in, they would put it past
    // its 1000 ms.
    Tick();  // the pause starts here
    AdvanceMs(2000);
    record.Running = 1;
    Tick();
    EXPECT_NEAR(listener.reports.back().progress, 0.3, 1e-9);
    AdvanceMs(100);
    Tick();
    EXPECT_NEAR(listener.reports.back().progress, 0.4, 1e-9);
}

TEST_F(AnimationTest, ARunOfNoLengthHoldsItsStartDuringTheDelayAndThenEnds) {
    RecordingListener listener;
    ANIMATION_RECORD record;
    InitAnimationRecord(&record, 0, &listener);
    record.Delay = 100;
    StartAnimationRecord(&record, nullptr);
    Tick();
    EXPECT_EQ(listener.reports.back().progress, 0.0);
    // Exactly at the end of the delay the run is over, so this one tick reports both the progress
    // and the end.
    AdvanceMs(100);
    Tick();
    EXPECT_EQ(listener.Kinds(), "sppe");
    EXPECT_FALSE(record.Running);
}

TEST_F(AnimationTest, AReversedRunHoldsItsFullEndDuringTheDelay) {
    RecordingListener listener;
    ANIMATION_RECORD record;
    InitAnimationRecord(&record, 100, &listener);
    record.Reversed = 1;
    record.Delay = 50;
    StartAnimationRecord(&record, nullptr);
    Tick();
    AdvanceMs(49);
    Tick();
    // Now 100 ms after the start: 50 of delay and 50 of the 100-ms run, so the progress has come
    // down to 0.5.
    AdvanceMs(51);
    Tick();
    ASSERT_EQ(listener.Kinds(), "sppp");
    EXPECT_EQ(listener.reports[1].progress, 1.0);
    EXPECT_EQ(listener.reports[2].progress, 1.0);
    EXPECT_NEAR(listener.reports[3].progress, 0.5, 1e-9);
    GetAnimationManager()->Unregister(&record);
}

TEST_F(AnimationTest, AFullTableLeavesTheRecordUnticked) {
    // Sized once, so the records do not move while the manager refers to them. The one record too
    // many gets slot -1.
    std::vector<ANIMATION_RECORD> records(kAnimationSlots + 1);
    INT32 slot = 0;
    for (ANIMATION_RECORD& record : records) {
        InitAnimationRecord(&record, 10, nullptr);
        StartAnimationRecord(&record, &slot);
    }
    EXPECT_EQ(slot, -1);
    // Starting a registered record again finds its slot.
    StartAnimationRecord(&records[17], &slot);
    EXPECT_EQ(slot, 17);
}

struct ChainedUpdate final : CDeferredUpdate {
    int runs = 0;
    CDeferredUpdate* requestOnRun = nullptr;  // borrowed
    VOID Update() override {
        runs++;
        if (requestOnRun != nullptr)
            requestOnRun->Request();
    }
};

TEST_F(GuiRuntimeTest, FlushIsBoundedAndCarriesSelfRequestsToTheNextTurn) {
    DEFERRED_UPDATE_LIST* list = GetDeferredUpdateList();
    auto* a = new ChainedUpdate();
    auto* b = new ChainedUpdate();
    EXPECT_EQ(list->First, b);  // linked in at the front
    // Single pending bytes without the list's flag do nothing.
    a->mPending = 1;
    FlushDeferredUpdates(list);
    EXPECT_EQ(a->runs, 0);

    // A ring of two updates that keep requesting each other would spin for ever.
    a->requestOnRun = b;
    b->requestOnRun = a;
    a->Request();
    FlushDeferredUpdates(list);
    // a runs alone in the first pass (b stands before it), then both in every pass.
    EXPECT_EQ(a->runs + b->runs, 2 * static_cast<int>(kMostDeferredUpdatePasses) - 1);
    EXPECT_TRUE(list->Pending);
    // Breaks the ring: b, still pending, runs and requests a, which now requests nothing, so the
    // list settles.
    a->requestOnRun = nullptr;
    FlushDeferredUpdates(list);
    EXPECT_FALSE(list->Pending);

    b->Release();
    EXPECT_EQ(list->First, a);
    a->Release();
    EXPECT_EQ(list->First, nullptr);
}

struct SelfDestroyingUpdate final : CDeferredUpdate {
    CDeferredUpdate* alsoDestroy = nullptr;
    VOID Update() override {
        if (alsoDestroy != nullptr) {
            alsoDestroy->Release();
            alsoDestroy = nullptr;
        }
        // Must stay the last statement, as the object may be gone once it returns.
        Release();
    }
};

TEST_F(GuiRuntimeTest, AnUpdateMayDestroyItselfAndTheNextEntry) {
    auto* last = new ChainedUpdate();
    auto* next = new ChainedUpdate();
    // New updates go to the front, so the list reads first, next, last. The flush must reach last
    // although both entries before it vanish during the first call.
    auto* first = new SelfDestroyingUpdate();
    first->alsoDestroy = next;
    next->Request();
    first->Request();
    last->Request();
    FlushDeferredUpdates(GetDeferredUpdateList());
    EXPECT_EQ(last->runs, 1);
    EXPECT_EQ(GetDeferredUpdateList()->First, last);
    last->Release();
}

}  // namespace
