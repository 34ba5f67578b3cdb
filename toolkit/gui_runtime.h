// The GUI's time base and repeating work: the millisecond clock over the cycle counter, the
// periodic callbacks of the GUI state, the widget timers (100 ms ticks), the animation
// manager that advances every running animation record once per loop turn, and the list of
// deferred updates flushed at the end of every turn. All are singletons built on first use.
#pragma once

#include "toolkit/toolkit_heap.h"
#include "uefi/base.h"

struct GUI_STATE;
class CDrawNode;

// ---- Clock ----

// Cycles per second of the processor's cycle counter, measured once over a 1 ms Stall.
UINT64 GetCycleCounterFrequency();
UINT64 CyclesToMilliseconds(UINT64 cycles);
// Now: the cycle counter in milliseconds.
UINT64 GetGuiMilliseconds();

// ---- Periodic callbacks ----

// An object called through one operation with no argument: the periodic callbacks and the
// callback timers.
class CTickTarget {
public:
    virtual VOID Tick() = 0;

protected:
    ~CTickTarget() = default;
};

struct PERIODIC_CALLBACK_SLOT {
    CTickTarget* Object;  // null marks a free slot
    INT32 Period;         // milliseconds between calls
    UINT64 Last;          // time of the last call (ms)
};

constexpr UINT32 kPeriodicCallbackSlots = 20;

// Calls each slot's object once for every whole period that has passed, keeping its phase.
VOID RunPeriodicCallbacks(GUI_STATE* state);

// ---- Widget timers ----

// The id by which a widget remembers its timer: 0x80000000 + i names callback timer i; any
// other non-zero id names node timer id - 1; 0 means no timer.
typedef UINT32 TIMER_ID;
constexpr TIMER_ID kNoTimer = 0;
constexpr TIMER_ID kTimerTableFull = 0xFFFFFFFF;
constexpr TIMER_ID kCallbackTimerBit = 0x80000000;
constexpr UINT32 kTimerTickMilliseconds = 100;
constexpr UINT32 kNodeTimerCount = 64;
constexpr UINT32 kCallbackTimerCount = 64;

struct NODE_TIMER {
    UINT8 Active;
    CDrawNode* Node;
    INT32 Reload;     // ticks
    INT32 Remaining;  // ticks
    UINT32 Argument;
};

struct CALLBACK_TIMER {
    UINT8 Active;
    CTickTarget* Object;
    INT32 Reload;
    INT32 Remaining;
};

class CTimerManager final : public CTickTarget {
public:
    TOOLKIT_HEAP_OBJECT
    CTimerManager();

    // Slot 0, through the periodic callback: one 100 ms tick.
    VOID Tick() override;

    // A callback timer of `ticks` ticks for the object (borrowed; it must stop the timer
    // before it goes away): 0x80000000 + index, or kTimerTableFull.
    TIMER_ID AddCallbackTimer(CTickTarget* object, INT32 ticks);
    // A node timer: the node's timer operation gets `argument` every `ticks` ticks. Its id
    // is the entry's index + 1, so that 0 stays "no timer"; kNoTimer when all are active.
    TIMER_ID AddNodeTimer(CDrawNode* node, INT32 ticks, UINT32 argument);
    // Clears the active byte of the timer the id names; kNoTimer and kTimerTableFull do nothing.
    VOID StopTimer(TIMER_ID id);
    // Points an active node timer that still drives `from` at `to`, keeping its count; FALSE
    // (nothing changed) when the timer stopped or was taken for another node since.
    BOOLEAN RetargetNodeTimer(TIMER_ID id, const CDrawNode* from, CDrawNode* to);
    // Stops every node timer of a node that is going away.
    VOID ForgetNode(const CDrawNode* node);
    const NODE_TIMER* GetNodeTimer(TIMER_ID id) const;
    const CALLBACK_TIMER* GetCallbackTimer(TIMER_ID id) const;

    // The names another part of the toolkit uses for the same calls.
    TIMER_ID RegisterCallbackTimer(CTickTarget* object, INT32 ticks) { return AddCallbackTimer(object, ticks); }

    NODE_TIMER mNodeTimers[kNodeTimerCount];
    CALLBACK_TIMER mCallbackTimers[kCallbackTimerCount];
    INT32 mPeriodicSlot;  // -1 when no periodic slot was free
};

CTimerManager* GetTimerManager();
// The manager when one was built, without building it.
CTimerManager* PeekTimerManager();

// ---- Animations ----

struct ANIMATION_RECORD;

// Reports of an animation's time state; slot numbers are fixed.
class CAnimationListener {
public:
    virtual VOID OnAnimationStarted(ANIMATION_RECORD* record) { (void)record; }    // 0
    virtual VOID ListenerReserved1() {}                                            // 1
    virtual VOID ListenerReserved2() {}                                            // 2
    virtual VOID ListenerReserved3() {}                                            // 3
    virtual VOID OnAnimationCancelled(ANIMATION_RECORD* record) { (void)record; }  // 4: StopAnimation
    virtual VOID OnAnimationFinished(ANIMATION_RECORD* record) { (void)record; }   // 5: a run ended
    virtual VOID OnAnimationRestarted(ANIMATION_RECORD* record) { (void)record; }  // 6: after a reversal
    virtual VOID OnAnimationProgress(ANIMATION_RECORD* record) { (void)record; }   // 7: progress stored
    virtual VOID OnAnimationTrigger(ANIMATION_RECORD* record, UINT32 index) {      // 8
        (void)record;
        (void)index;
    }

protected:
    ~CAnimationListener() = default;
};
typedef CAnimationListener ANIMATION_LISTENER;

constexpr UINT32 kAnimationTriggerDisarmed = 0xFFFFFFFF;
constexpr UINT32 kAnimationTriggerCount = 5;

struct ANIMATION_RECORD {
    UINT64 Start;       // ms; moved forward by pauses
    UINT64 LastTick;    // ms
    UINT64 PauseStart;  // ms; 0 = not paused
    UINT32 Duration;    // ms
    UINT8 Repeat;
    UINT32 Delay;     // ms before the progress starts to move
    UINT32 Reversed;  // 0 or 1
    UINT8 AutoReverse;
    UINT8 Running;
    double Progress;  // 0.0 to 1.0
    ANIMATION_LISTENER* Listener;  // borrowed; may be null
    UINT32 Triggers[kAnimationTriggerCount];  // elapsed ms; kAnimationTriggerDisarmed
    INT32 TableIndex;  // slot in the animation manager's table; -1 when not registered
};

// Sets the record's defaults: nothing running, every trigger disarmed, not registered.
VOID InitAnimationRecord(ANIMATION_RECORD* record, UINT32 duration, ANIMATION_LISTENER* listener);

constexpr UINT32 kAnimationSlots = 400;
constexpr INT32 kNoAnimationSlot = -1;

class CBroadcastHandler {
public:
    // Called by BroadcastGuiEvent with the type and the slot's registered argument.
    virtual VOID OnBroadcast(UINT32 type, UINT32 argument) = 0;

protected:
    ~CBroadcastHandler() = default;
};

class CAnimationManager final : public CBroadcastHandler {
public:
    TOOLKIT_HEAP_OBJECT
    CAnimationManager();

    // Slot 0: the broadcast handler of GUI_BROADCAST_TICK; advances every registered record.
    VOID OnBroadcast(UINT32 type, UINT32 argument) override { Tick(type, argument); }
    VOID Tick(UINT32 type, UINT32 argument);

    // The slot that holds the record (it is registered there first when absent), or -1;
    // also kept in the record's TableIndex.
    INT32 Register(ANIMATION_RECORD* record);
    // Clears the record's slot when it lies in the table and still holds that record; the
    // record's index becomes -1.
    VOID Unregister(ANIMATION_RECORD* record);
    bool AdvanceRecord(UINT32 slot, UINT64 now);

    UINT8 mTicking;
    INT32 mBroadcastSlot;
    ANIMATION_RECORD* mRecords[kAnimationSlots];
};

CAnimationManager* GetAnimationManager();
// The manager when one was built, without building it.
CAnimationManager* PeekAnimationManager();

// Starts a run: running, start = now, no pause, listener operation 0, registered with the
// manager (outSlot gets the slot, -1 when the table is full), and the tick requested.
VOID StartAnimationRecord(ANIMATION_RECORD* record, INT32* outSlot);

// ---- Deferred updates ----

// A small reference-counted object that listens to drawing-node events (its operation 2).
// Slots: 0 AddRef, 1 Release, 2 Event, 3 deleting destructor, 4 Update.
class CNodeListener {
public:
    TOOLKIT_HEAP_OBJECT
    CNodeListener() = default;
    virtual VOID AddRef();          // 0 (ListenerAddRef)
    virtual VOID Release();         // 1 (ListenerRelease): at 0, the destructor with free
    virtual VOID Event() {}         // 2
    virtual ~CNodeListener() = default;  // 3
    virtual VOID Update() {}        // 4

    INT32 mReferenceCount = 1;
};

class CDeferredUpdate;

struct DEFERRED_UPDATE_LIST {
    UINT8 Pending;
    CDeferredUpdate* First;
};

// A deferred update: requested by node events (or directly), run by the flush at the end
// of the loop turn. It links itself in at the front of the list and out when destroyed.
class CDeferredUpdate : public CNodeListener {
public:
    CDeferredUpdate();
    ~CDeferredUpdate() override;
    // Slot 2: sets the entry's and the list's pending bytes.
    VOID Event() override { Request(); }
    VOID Request();

    UINT8 mPending = 0;
    CDeferredUpdate* mNext = nullptr;
    CDeferredUpdate* mPrevious = nullptr;
};

DEFERRED_UPDATE_LIST* GetDeferredUpdateList();

// Passes over the list in one flush: an update that keeps requesting itself (or a ring of
// them) would otherwise hang the loop. What is still pending after them stays pending and
// is flushed on the next turn.
constexpr UINT32 kMostDeferredUpdatePasses = 16;

// While the list is pending: clears it and runs Update of every pending entry, at most
// kMostDeferredUpdatePasses times.
VOID FlushDeferredUpdates(DEFERRED_UPDATE_LIST* list);
inline VOID FlushDeferredUpdates() { FlushDeferredUpdates(GetDeferredUpdateList()); }

// Host tests start from scratch: forgets the singletons (freeing those that own nothing
// else) and the measured frequency.
VOID ResetGuiRuntime();

// The animation object over a record (CAnimation, its easings and its owner hook) is in
// toolkit/widgets/animation.h.
