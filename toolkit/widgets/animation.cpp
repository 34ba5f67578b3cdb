// The animation object and its easings.
#include "toolkit/widgets/animation.h"

// Passes the runtime's ticks on a record to an owner's hook. Play hands the record over; its
// listener calls then come back here as started, progress and finished, and each goes on to the
// hook with the argument the owner chose. Progress first runs through the easing, or goes out
// linear when there is none. A null hook makes these three calls do nothing.
double EaseLinear(const ANIMATION_RECORD* record) { return record->Progress; }

double EaseOutQuad(const ANIMATION_RECORD* record) {
    double p = record->Progress;
    // Both factors are zero or negative for p from 0 to 1, so the product is not negative: p = 0.5
    // gives -1.5 × -0.5 = 0.75.
    return (p - 2.0) * (p * -1.0);
}

double EaseInCubic(const ANIMATION_RECORD* record) {
    double p = record->Progress;
    return p * p * p;
}

CAnimation::CAnimation(CAnimationHook* hook, UINT32 argument, UINT32 duration, ANIMATION_EASING easing)
    : mEasing(easing), mHook(hook), mHookArgument(argument) {
    InitAnimationRecord(&mRecord, duration, this);
}

CAnimation::~CAnimation() {
    // The manager may be gone already (the toolkit's reset); its table went with it.
    if (CAnimationManager* manager = PeekAnimationManager())
        manager->Unregister(&mRecord);
}

VOID CAnimation::Play() { StartAnimationRecord(&mRecord, nullptr); }

VOID CAnimation::Stop() {
    mRecord.Running = 0;
    OnAnimationCancelled(&mRecord);
}

VOID CAnimation::OnAnimationStarted(ANIMATION_RECORD* record) {
    (void)record;
    if (mHook != nullptr)
        mHook->OnAnimationStart(mHookArgument);
}

VOID CAnimation::OnAnimationFinished(ANIMATION_RECORD* record) {
    (void)record;
    if (mHook != nullptr)
        mHook->OnAnimationStop(mHookArgument);
}

VOID CAnimation::OnAnimationProgress(ANIMATION_RECORD* record) {
    if (mHook != nullptr)
        mHook->OnAnimationStep(mHookArgument, mEasing != nullptr ? mEasing(record) : record->Progress);
}
