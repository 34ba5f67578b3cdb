// The GUI clock, periodic callbacks, widget timers, animation manager and deferred updates.
#include "toolkit/gui_runtime.h"

#include "platform/lib/cycle_counter.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"

namespace {

// The frequency and the three singletons below are made on first use and kept until
// ResetGuiRuntime; 0 or null means not yet made, so a failed allocation is tried again on the next
// call. The millisecond clock drives both the periodic callbacks, which tick the timer manager,
// and the animation manager's tick.
UINT64 gCycleFrequency = 0;
CTimerManager* gTimerManager = nullptr;
CAnimationManager* gAnimationManager = nullptr;
DEFERRED_UPDATE_LIST* gDeferredUpdateList = nullptr;
// Rounds of the cycle counter's 1-ms measurement.
constexpr UINT32 kFrequencyRounds = 8;

// The zero case is split off because __builtin_clzll is undefined for 0. HighestBit(1) is 0 and
// HighestBit(0x100) is 8.
INT32 HighestBit(UINT64 value) { return value == 0 ? -1 : 63 - __builtin_clzll(value); }

}  // namespace

// ---- Clock ----

UINT64 GetCycleCounterFrequency() {
    if (gCycleFrequency != 0)
        return gCycleFrequency;
    // An interrupt, or a host that takes the processor away, during the Stall lengthens that
    // round only: the counter runs on while the Stall ends late. The shortest round is the
    // rate; one long round taken as it would slow every animation and timer of the session
    // and turn drag speeds into flings.
    UINT64 shortest = ~0ull;
    for (UINT32 round = 0; round < kFrequencyRounds; round++) {
        UINT64 before = ReadCycleCounter();
        gBS->Stall(1000);
        UINT64 elapsed = ReadCycleCounter() - before;
        if (elapsed < shortest)
            shortest = elapsed;
    }
    // The shortest round covers one millisecond, so 3,000,000 cycles give 3,000,000,000 per
    // second.
    gCycleFrequency = shortest * 1000;
    // A counter that did not move would divide by zero in every conversion.
    if (gCycleFrequency == 0)
        gCycleFrequency = 1000;
    return gCycleFrequency;
}

// Multiplying the whole count by 1000 could overflow, so whole seconds and the remainder are
// converted apart. At 3,000,000,000 cycles per second, 7,500,000,000 cycles give quotient 2 and
// remainder 1,500,000,000, hence 2000 + 500 = 2500 ms.
UINT64 CyclesToMilliseconds(UINT64 cycles) {
    UINT64 frequency = GetCycleCounterFrequency();
    UINT64 quotient = cycles / frequency;
    UINT64 remainder = cycles % frequency;
    // Keeps the remainder below 2^34 so that remainder * 1000 fits 64 bits.
    INT32 shift = HighestBit(remainder) - 33;
    if (shift < 0)
        shift = 0;
    // Both sides are shifted alike, which keeps their ratio but for the dropped low bits. The
    // divisor cannot become 0: the frequency is larger than the remainder, and a shifted remainder
    // still has bit 33 set.
    return quotient * 1000 + ((remainder >> shift) * 1000) / (frequency >> shift);
}

UINT64 GetGuiMilliseconds() {
    // Measured first: the measurement itself takes some milliseconds.
    (void)GetCycleCounterFrequency();
    // The result counts from the cycle counter's own zero, not from the start of the GUI, so only
    // differences between two readings carry meaning.
    return CyclesToMilliseconds(ReadCycleCounter());
}

// ---- Periodic callbacks ----

VOID RunPeriodicCallbacks(GUI_STATE* state) {
    UINT64 now = GetGuiMilliseconds();
    for (PERIODIC_CALLBACK_SLOT& slot : state->PeriodicCallbacks) {
        // A period of 0 or less would divide by zero; such a slot never fires.
        if (slot.Object == nullptr || slot.Period <= 0)
            continue;
        // Subtracting the low 32 bits gives the right difference even when they wrapped between
        // the two times.
        INT32 elapsed = static_cast<INT32>(static_cast<UINT32>(now) - static_cast<UINT32>(slot.Last));
        if (elapsed < slot.Period)
            continue;
        INT32 count = elapsed / slot.Period;
        for (INT32 i = 0; i < count; i++)
            slot.Object->Tick();
        // Last moves by whole periods rather than to now, so the rest is not lost. With Period
        // 100, Last 1000 and now 1250, Tick runs twice and Last becomes 1200; the remaining 50 ms
        // count toward the next call.
        slot.Last += static_cast<UINT64>(count) * static_cast<UINT64>(slot.Period);
    }
}

// ---- Widget timers ----

CTimerManager::CTimerManager() {
    ZeroBytes(mNodeTimers, sizeof(mNodeTimers));
    ZeroBytes(mCallbackTimers, sizeof(mCallbackTimers));
    mPeriodicSlot = -1;
    GUI_STATE* state = GetGuiState();
    if (state == nullptr)
        return;
    // Takes the first free periodic slot. With no GUI state or no free slot mPeriodicSlot stays -1
    // and no periodic callback reaches this manager, though timers can still be added to it.
    for (UINT32 i = 0; i < kPeriodicCallbackSlots; i++) {
        PERIODIC_CALLBACK_SLOT& slot = state->PeriodicCallbacks[i];
        if (slot.Object != nullptr)
            continue;
        slot.Object = this;
        slot.Period = kTimerTickMilliseconds;
        // Counting starts now; a Last of 0 would make the first run deliver a burst of ticks for
        // all the time on the clock.
        slot.Last = GetGuiMilliseconds();
        mPeriodicSlot = static_cast<INT32>(i);
        return;
    }
}

VOID CTimerManager::Tick() {
    for (NODE_TIMER& timer : mNodeTimers) {
        if (!timer.Active)
            continue;
        // Fires on the step from 1 to 0: a timer of 3 ticks counts 3, 2, 1 and fires on the third
        // tick, then starts again from Reload.
        if (timer.Remaining-- != 1)
            continue;
        if (timer.Node != nullptr)
            timer.Node->OnTimer(timer.Argument);
        // Reload is read after the call, so if the callback stopped this timer and a new one took
        // the slot, the new timer's own period is used. Active is not set again, so a timer
        // stopped by its callback stays stopped.
        timer.Remaining = timer.Reload;
    }
    for (CALLBACK_TIMER& timer : mCallbackTimers) {
        if (!timer.Active)
            continue;
        if (timer.Remaining-- != 1)
            continue;
        if (timer.Object != nullptr)
            timer.Object->Tick();
        timer.Remaining = timer.Reload;
    }
}

// Uses the first inactive entry; index 5 gives id 0x80000005. A stopped entry is handed out again
// under the same id, so a holder must drop its id once it has stopped the timer.
TIMER_ID CTimerManager::AddCallbackTimer(CTickTarget* object, INT32 ticks) {
    for (UINT32 i = 0; i < kCallbackTimerCount; i++) {
        CALLBACK_TIMER& timer = mCallbackTimers[i];
        if (timer.Active)
            continue;
        timer = {1, object, ticks, ticks};
        return kCallbackTimerBit + i;
    }
    return kTimerTableFull;
}

TIMER_ID CTimerManager::AddNodeTimer(CDrawNode* node, INT32 ticks, UINT32 argument) {
    for (UINT32 i = 0; i < kNodeTimerCount; i++) {
        NODE_TIMER& timer = mNodeTimers[i];
        if (timer.Active)
            continue;
        timer = {1, node, ticks, ticks, argument};
        return i + 1;
    }
    return kNoTimer;
}

// Maps ids 1 to 64 to entries 0 to 63 and gives null for anything else. The entry is returned
// whether active or not, so callers check Active themselves.
const NODE_TIMER* CTimerManager::GetNodeTimer(TIMER_ID id) const {
    if (id == kNoTimer || (id & kCallbackTimerBit) != 0 || id > kNodeTimerCount)
        return nullptr;
    return &mNodeTimers[id - 1];
}

const CALLBACK_TIMER* CTimerManager::GetCallbackTimer(TIMER_ID id) const {
    // kTimerTableFull has the callback bit set too, but its low bits are 0x7FFFFFFF, far past the
    // table, so it yields null here and StopTimer ignores it.
    if ((id & kCallbackTimerBit) == 0 || (id & ~kCallbackTimerBit) >= kCallbackTimerCount)
        return nullptr;
    return &mCallbackTimers[id & ~kCallbackTimerBit];
}

VOID CTimerManager::StopTimer(TIMER_ID id) {
    if (const NODE_TIMER* timer = GetNodeTimer(id))
        const_cast<NODE_TIMER*>(timer)->Active = 0;
    else if (const CALLBACK_TIMER* callback = GetCallbackTimer(id))
        const_cast<CALLBACK_TIMER*>(callback)->Active = 0;
}

BOOLEAN CTimerManager::RetargetNodeTimer(TIMER_ID id, const CDrawNode* from, CDrawNode* to) {
    const NODE_TIMER* timer = GetNodeTimer(id);
    // An id can outlive its timer and name an entry since given to another node; comparing the
    // node with `from` keeps that other timer from being redirected.
    if (timer == nullptr || !timer->Active || timer->Node != from || to == nullptr)
        return FALSE;
    const_cast<NODE_TIMER*>(timer)->Node = to;
    return TRUE;
}

VOID CTimerManager::ForgetNode(const CDrawNode* node) {
    for (NODE_TIMER& timer : mNodeTimers) {
        // Active is not tested, because StopTimer leaves the node pointer in the entry; stopped
        // entries must lose it as well.
        if (timer.Node == node) {
            timer.Active = 0;
            timer.Node = nullptr;
        }
    }
}

CTimerManager* GetTimerManager() {
    if (gTimerManager == nullptr)
        gTimerManager = new CTimerManager();
    return gTimerManager;
}

CTimerManager* PeekTimerManager() { return gTimerManager; }

// ---- Animations ----

VOID InitAnimationRecord(ANIMATION_RECORD* record, UINT32 duration, ANIMATION_LISTENER* listener) {
    ZeroBytes(record, sizeof(*record));
    record->Duration = duration;
    record->Listener = listener;
    // A zero left by the clearing above would be an armed trigger that fires on the first advance.
    for (UINT32& trigger : record->Triggers)
        trigger = kAnimationTriggerDisarmed;
    // 0 is a real slot, so "not registered" needs its own value.
    record->TableIndex = kNoAnimationSlot;
}

CAnimationManager::CAnimationManager() {
    mTicking = 0;
    ZeroBytes(mRecords, sizeof(mRecords));
    mBroadcastSlot = -1;
}

// The scan goes on past the first free slot because the record may sit further along; a second
// entry would advance it twice per tick. When the table is full, -1 is both stored in the record
// and returned.
INT32 CAnimationManager::Register(ANIMATION_RECORD* record) {
    INT32 free = kNoAnimationSlot;
    for (UINT32 i = 0; i < kAnimationSlots; i++) {
        if (mRecords[i] == record)
            return static_cast<INT32>(i);
        if (mRecords[i] == nullptr && free == kNoAnimationSlot)
            free = static_cast<INT32>(i);
    }
    if (free != kNoAnimationSlot)
        mRecords[free] = record;
    record->TableIndex = free;
    return free;
}

VOID CAnimationManager::Unregister(ANIMATION_RECORD* record) {
    if (record == nullptr)
        return;
    INT32 index = record->TableIndex;
    // -1 (a full table) names no slot, and a slot another record took is not this one's.
    if (index >= 0 && static_cast<UINT32>(index) < kAnimationSlots && mRecords[index] == record)
        mRecords[index] = nullptr;
    record->TableIndex = kNoAnimationSlot;
}

// Advances the record in slot `slot`; false when it is no longer running. A listener may
// destroy the record (an owner that deletes its animation when it ends): after every call
// the slot must still hold it, or the record is not touched again.
bool CAnimationManager::AdvanceRecord(UINT32 slot, UINT64 now) {
    ANIMATION_RECORD* record = mRecords[slot];
    auto gone = [&] { return mRecords[slot] != record; };
    record->LastTick = now;
    if (!record->Running) {
        // Only the first tick that finds the record stopped notes the time; later ones must not
        // move it, or the pause would come out too short.
        if (record->PauseStart == 0)
            record->PauseStart = now;
        return false;
    }
    if (record->PauseStart != 0) {
        // Shifting Start by the length of the pause hides it from the elapsed time. With Start
        // 1000, a pause noted at 1300 and a resume seen at 1800, Start becomes 1500 and elapsed is
        // 300 again.
        record->Start += now - record->PauseStart;
        record->PauseStart = 0;
    }
    ANIMATION_LISTENER* listener = record->Listener;
    UINT32 elapsed = static_cast<UINT32>(now) - static_cast<UINT32>(record->Start);
    for (UINT32 i = 0; i < kAnimationTriggerCount; i++) {
        if (record->Triggers[i] == kAnimationTriggerDisarmed || elapsed < record->Triggers[i])
            continue;
        // Disarmed before the call, so each arming fires once and a listener may arm the trigger
        // again from inside the callback. Trigger times count from Start and so include the delay.
        record->Triggers[i] = kAnimationTriggerDisarmed;
        if (listener != nullptr) {
            listener->OnAnimationTrigger(record, i);
            if (gone())
                return false;
        }
    }
    if (elapsed < record->Delay + record->Duration) {
        // With Delay 200 and Duration 400, elapsed 100 gives t = 0, and elapsed 300 gives t = 100
        // and progress 0.25, or 0.75 when reversed.
        UINT32 t = elapsed < record->Delay ? 0 : elapsed - record->Delay;
        // A run of no length would divide by zero during its delay.
        double progress =
            record->Duration != 0 ? static_cast<double>(t) / static_cast<double>(record->Duration) : 0.0;
        record->Progress = record->Reversed ? 1.0 - progress : progress;
        if (listener != nullptr) {
            listener->OnAnimationProgress(record);
            if (gone())
                return false;
        }
        // Running is read again because the progress listener may have stopped the record.
        return record->Running != 0;
    }
    // A tick seldom lands exactly on the end, so the exact final value is stored and reported
    // before the finish is announced.
    record->Progress = record->Reversed ? 0.0 : 1.0;
    if (listener != nullptr) {
        listener->OnAnimationProgress(record);
        if (gone())
            return false;
        listener->OnAnimationFinished(record);
        if (gone())
            return false;
    }
    // AutoReverse wins over Repeat when both are set. Either way the new run starts at now, which
    // drops any overshoot and goes through the delay again; only the reversal reports
    // OnAnimationRestarted.
    if (record->AutoReverse) {
        record->Reversed = record->Reversed ? 0 : 1;
        record->Start = now;
        if (listener != nullptr) {
            listener->OnAnimationRestarted(record);
            if (gone())
                return false;
        }
    } else if (record->Repeat) {
        record->Start = now;
    } else {
        // The finished record keeps its slot until Unregister, so its owner must unregister it
        // before freeing it.
        record->Running = 0;
    }
    return record->Running != 0;
}

VOID CAnimationManager::Tick(UINT32 type, UINT32 argument) {
    (void)type;
    (void)argument;
    // One reading serves all records, so animations with the same start stay in step within a
    // tick.
    UINT64 now = GetGuiMilliseconds();
    bool anyRunning = false;
    for (UINT32 slot = 0; slot < kAnimationSlots; slot++)
        if (mRecords[slot] != nullptr && AdvanceRecord(slot, now))
            anyRunning = true;
    if (anyRunning) {
        if (GUI_STATE* state = GetGuiState())
            state->AnimationRequest = 1;
        mTicking = 1;
    } else {
        // With mTicking cleared, the next StartAnimationRecord raises the animation request again.
        mTicking = 0;
    }
}

CAnimationManager* GetAnimationManager() {
    if (gAnimationManager != nullptr)
        return gAnimationManager;
    gAnimationManager = new CAnimationManager();
    if (gAnimationManager != nullptr)
        gAnimationManager->mBroadcastSlot =
            RegisterBroadcastHandler(GetGuiState(), gAnimationManager, GUI_BROADCAST_TICK, 0);
    return gAnimationManager;
}

CAnimationManager* PeekAnimationManager() { return gAnimationManager; }

VOID StartAnimationRecord(ANIMATION_RECORD* record, INT32* outSlot) {
    record->Running = 1;
    record->Start = GetGuiMilliseconds();
    // A pause time left from an earlier run would be added to the new Start on the next advance.
    // Progress and Reversed are not reset here.
    record->PauseStart = 0;
    if (record->Listener != nullptr)
        record->Listener->OnAnimationStarted(record);
    CAnimationManager* manager = GetAnimationManager();
    INT32 slot = manager != nullptr ? manager->Register(record) : kNoAnimationSlot;
    if (outSlot != nullptr)
        *outSlot = slot;
    // While mTicking is set, Tick renews the request itself, so only the first start after an idle
    // spell has to raise it.
    if (manager != nullptr && !manager->mTicking) {
        manager->mTicking = 1;
        if (GUI_STATE* state = GetGuiState())
            state->AnimationRequest = 1;
    }
}

// ---- Deferred updates ----

VOID CNodeListener::AddRef() { mReferenceCount++; }

// The count starts at 1 for the creator. The last Release deletes the object, so the caller must
// not touch it afterwards.
VOID CNodeListener::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

DEFERRED_UPDATE_LIST* GetDeferredUpdateList() {
    if (gDeferredUpdateList == nullptr)
        gDeferredUpdateList = static_cast<DEFERRED_UPDATE_LIST*>(AllocateZeroedHeapBlock(sizeof(DEFERRED_UPDATE_LIST)));
    return gDeferredUpdateList;
}

CDeferredUpdate::CDeferredUpdate() {
    DEFERRED_UPDATE_LIST* list = GetDeferredUpdateList();
    if (list == nullptr)
        return;
    // If the list could not be allocated, the entry stays unlinked and no flush reaches it.
    mNext = list->First;
    if (mNext != nullptr)
        mNext->mPrevious = this;
    list->First = this;
}

CDeferredUpdate::~CDeferredUpdate() {
    // Reads the global directly, since GetDeferredUpdateList would build a list just to leave it.
    // An entry that ResetGuiRuntime cut loose has null links and is not First, so nothing is
    // changed.
    DEFERRED_UPDATE_LIST* list = gDeferredUpdateList;
    if (mPrevious != nullptr)
        mPrevious->mNext = mNext;
    else if (list != nullptr && list->First == this)
        list->First = mNext;
    if (mNext != nullptr)
        mNext->mPrevious = mPrevious;
}

VOID CDeferredUpdate::Request() {
    // Both flags are needed: the list's makes a flush run a pass, the entry's selects it within
    // that pass.
    mPending = 1;
    if (DEFERRED_UPDATE_LIST* list = GetDeferredUpdateList())
        list->Pending = 1;
}

VOID FlushDeferredUpdates(DEFERRED_UPDATE_LIST* list) {
    if (list == nullptr)
        return;
    for (UINT32 pass = 0; pass < kMostDeferredUpdatePasses && list->Pending; pass++) {
        // Cleared before the entries run, so that a Request made during an Update sets it again
        // and brings another pass.
        list->Pending = 0;
        // Each entry is held across its Update, and so is the next one before the held
        // entry is let go: an update may destroy entries, itself included.
        CDeferredUpdate* entry = list->First;
        if (entry != nullptr)
            entry->AddRef();
        while (entry != nullptr) {
            if (entry->mPending) {
                // Cleared before Update, so an entry that requests itself again stays pending for
                // the next pass.
                entry->mPending = 0;
                entry->Update();
            }
            // Read only after Update, which may have added or removed neighbours.
            CDeferredUpdate* next = entry->mNext;
            if (next != nullptr)
                next->AddRef();
            entry->Release();
            entry = next;
        }
    }
}

VOID ResetGuiRuntime() {
    gCycleFrequency = 0;
    delete gTimerManager;
    gTimerManager = nullptr;
    delete gAnimationManager;
    gAnimationManager = nullptr;
    // Entries still alive belong to their owners; they only lose the list.
    if (gDeferredUpdateList != nullptr) {
        for (CDeferredUpdate* entry = gDeferredUpdateList->First; entry != nullptr;) {
            CDeferredUpdate* next = entry->mNext;
            // With both links null, the destructor of a surviving entry will not write to a
            // neighbour that may be gone by then.
            entry->mNext = entry->mPrevious = nullptr;
            entry = next;
        }
        HeapFree(gDeferredUpdateList);
        gDeferredUpdateList = nullptr;
    }
}
