// The animation object on the virtual clock: easing, the hook's reports, the table slot.
#include <string>
#include <vector>

#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/widgets/animation.h"

namespace {

class AnimationObjectTest : public ToolkitTest {
protected:
    void Tick() { GetAnimationManager()->Tick(GUI_BROADCAST_TICK, 0); }
};

struct Hook final : CAnimationHook {
    std::vector<std::string> notes;
    VOID OnAnimationStart(UINT32 argument) override { notes.push_back("start " + std::to_string(argument)); }
    VOID OnAnimationStop(UINT32 argument) override { notes.push_back("stop " + std::to_string(argument)); }
    VOID OnAnimationStep(UINT32 argument, double value) override {
        notes.push_back(std::to_string(argument) + ":" + std::to_string(static_cast<int>(value * 1000)));
    }
};

TEST_F(AnimationObjectTest, CubicStepsReachTheHookAndTheSlotIsFreedOnDestruction) {
    Hook hook;
    auto* animation = new CAnimation(&hook, 4, 100, EaseInCubic);
    EXPECT_EQ(animation->mRecord.TableIndex, -1);
    animation->Play();
    INT32 slot = animation->mRecord.TableIndex;
    ASSERT_GE(slot, 0);
    Tick();
    AdvanceMs(50);
    Tick();
    AdvanceMs(50);
    Tick();
    AdvanceMs(50);
    Tick();  // stopped: nothing more
    EXPECT_EQ(hook.notes, (std::vector<std::string>{"start 4", "4:0", "4:125", "4:1000", "stop 4"}));
    EXPECT_FALSE(animation->IsRunning());
    // Played again, it keeps its slot.
    animation->Play();
    EXPECT_EQ(animation->mRecord.TableIndex, slot);
    delete animation;
    EXPECT_EQ(GetAnimationManager()->mRecords[slot], nullptr);
}

// An owner that deletes its animation from one of the hook's calls (a dialog that closes
// when its slide ends): the manager must not touch the record afterwards, and the records
// after it still get their tick.
struct DeletingHook final : CAnimationHook {
    CAnimation* animation = nullptr;
    bool onStep = false;
    int steps = 0, stops = 0;
    VOID OnAnimationStop(UINT32) override {
        stops++;
        if (!onStep)
            Drop();
    }
    VOID OnAnimationStep(UINT32, double) override {
        steps++;
        if (onStep)
            Drop();
    }
    void Drop() {
        delete animation;
        animation = nullptr;
    }
};

TEST_F(AnimationObjectTest, AnOwnerMayDeleteItsAnimationFromAStepOrTheStop) {
    for (bool onStep : {false, true}) {
        SCOPED_TRACE(onStep ? "step" : "stop");
        DeletingHook hook;
        hook.onStep = onStep;
        hook.animation = new CAnimation(&hook, 0, 100, EaseLinear);
        Hook other;
        CAnimation second(&other, 1, 1000, EaseLinear);
        hook.animation->Play();
        second.Play();
        AdvanceMs(onStep ? 10 : 200);
        Tick();
        EXPECT_EQ(hook.animation, nullptr);
        EXPECT_EQ(hook.steps, 1);
        EXPECT_EQ(hook.stops, onStep ? 0 : 1);
        EXPECT_EQ(other.notes.size(), 2u);  // start and one step
        AdvanceMs(100);
        Tick();
        EXPECT_EQ(hook.steps, 1);
    }
}

TEST_F(AnimationObjectTest, EasingsFollowTheirFormulas) {
    ANIMATION_RECORD record;
    InitAnimationRecord(&record, 1, nullptr);
    const double points[] = {0.0, 0.25, 0.5, 1.0};
    for (double p : points) {
        record.Progress = p;
        EXPECT_DOUBLE_EQ(EaseLinear(&record), p);
        EXPECT_DOUBLE_EQ(EaseOutQuad(&record), p * (2 - p));
        EXPECT_DOUBLE_EQ(EaseInCubic(&record), p * p * p);
    }
}

}  // namespace
