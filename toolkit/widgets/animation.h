// The animation object of the widgets: an ANIMATION_RECORD that is its own listener, turns the
// record's linear progress into an eased value and reports it to an owner's animation hook.
// The animation manager (toolkit/gui_runtime.h) ticks the record once per loop turn.
#pragma once

#include "toolkit/gui_runtime.h"

// Reads the record's progress p and returns the eased value.
typedef double (*ANIMATION_EASING)(const ANIMATION_RECORD* record);
double EaseLinear(const ANIMATION_RECORD* record);   // p
double EaseOutQuad(const ANIMATION_RECORD* record);  // p × (2 − p)
double EaseInCubic(const ANIMATION_RECORD* record);  // p³

// What an animation reports to its owner, with the argument the owner gave it. Every
// widget is one (its second method table); a subclass replaces the three operations.
class CAnimationHook {
public:
    virtual VOID OnAnimationStart(UINT32 argument) { (void)argument; }                   // 0
    virtual VOID OnAnimationStop(UINT32 argument) { (void)argument; }                    // 1
    virtual VOID OnAnimationStep(UINT32 argument, double value) { (void)argument, (void)value; }  // 2

protected:
    ~CAnimationHook() = default;
};

class CAnimation final : public CAnimationListener {
public:
    TOOLKIT_HEAP_OBJECT
    // The hook is borrowed (null reports nothing); it must outlive the animation. The
    // record starts cleared, every trigger disarmed, out of the table.
    CAnimation(CAnimationHook* hook, UINT32 argument, UINT32 duration, ANIMATION_EASING easing);
    // Leaves the animation manager's table.
    ~CAnimation();

    // Starts or restarts from progress 0 (PlayAnimation).
    VOID Play();
    // Clears the running byte and reports the cancellation (StopAnimation).
    VOID Stop();
    BOOLEAN IsRunning() const { return mRecord.Running != 0; }

    VOID OnAnimationStarted(ANIMATION_RECORD* record) override;   // 0: hook start
    VOID OnAnimationFinished(ANIMATION_RECORD* record) override;  // 5: hook stop
    VOID OnAnimationProgress(ANIMATION_RECORD* record) override;  // 7: hook step, eased

    ANIMATION_RECORD mRecord;
    ANIMATION_EASING mEasing;
    CAnimationHook* mHook;
    UINT32 mHookArgument;
};

inline VOID PlayAnimation(CAnimation* animation) {
    if (animation != nullptr)
        animation->Play();
}
inline VOID StopAnimation(CAnimation* animation) {
    if (animation != nullptr)
        animation->Stop();
}
