// Boot services over time: events, timers on the virtual clock, event groups, task
// priority levels and the notify queues, Stall, CheckEvent and WaitForEvent.
//
// Notifications follow the DXE core: a signalled NOTIFY_SIGNAL event is queued at its TPL;
// queued notifies above the current TPL run at once, highest TPL first, each at its own
// TPL; the rest wait for RestoreTPL to drop below them.
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_state.h"

namespace host {

namespace {

// What a timer of 0 waits for: the next tick of the firmware's timer.
constexpr uint64_t kTimerTick = 10000;  // 1 ms
// A wait that jumps the clock this often over this much virtual time is stuck on a timer
// that keeps firing (an animation, a poll) while nothing signals its events.
constexpr unsigned kMostClockJumps = 100000;
constexpr uint64_t kLongestWait = 3600ull * 10000000ull;  // one hour
// Failed waits in a row before the test is stopped: the code under test is waiting in a
// loop for something that can never come.
constexpr unsigned kMostIdleWaits = 1000;
// Closed events remembered so stale handles stay invalid.
constexpr size_t kClosedEventsKept = 4096;

constexpr EFI_GUID kExitBootServicesGroup = {
    0x27abf055, 0xb1b8, 0x4c26, {0x80, 0x48, 0x74, 0x8f, 0x37, 0xba, 0xa2, 0xdf}};
constexpr EFI_GUID kBeforeExitBootServicesGroup = {
    0x8be0e274, 0x3970, 0x4b44, {0x80, 0xc5, 0x1a, 0xb9, 0x50, 0x2f, 0x3b, 0xfc}};
constexpr EFI_GUID kVirtualAddressChangeGroup = {
    0x13fa7698, 0xc831, 0x49c7, {0x87, 0xea, 0x8f, 0x43, 0xfc, 0xc2, 0x51, 0x96}};

EFI_TPL HighestPendingTpl() {
    for (EFI_TPL tpl = TPL_HIGH_LEVEL; tpl > 0; tpl--)
        if (!gHostState->notifyQueues[tpl].empty())
            return tpl;
    return 0;
}

void QueueNotify(HostEvent* event) {
    if (event->queued)
        return;
    event->queued = true;
    gHostState->notifyQueues[event->notifyTpl].push_back(event);
}

// Runs every queued notify above `level`, each at its TPL, then leaves the TPL at `level`.
void DispatchDownTo(EFI_TPL level) {
    HostFirmware::State& state = *gHostState;
    for (;;) {
        const EFI_TPL pending = HighestPendingTpl();
        if (pending <= level)
            break;
        HostEvent* event = state.notifyQueues[pending].front();
        state.notifyQueues[pending].pop_front();
        event->queued = false;
        state.tpl = pending;
        // A NOTIFY_SIGNAL event is reset as its notify runs, so it can be signalled again.
        if (event->type & EVT_NOTIFY_SIGNAL)
            event->signaled = false;
        event->notifyFunction(event, event->notifyContext);
    }
    state.tpl = level;
}

void SignalOne(HostEvent* event) {
    if (event->signaled)
        return;
    event->signaled = true;
    if (event->type & EVT_NOTIFY_SIGNAL)
        QueueNotify(event);
}

void SignalGroup(const EFI_GUID& group) {
    for (auto& [sequence, event] : gHostState->eventOrder)
        if (event->hasGroup && event->group == group)
            SignalOne(event);
    DispatchDownTo(gHostState->tpl);
}

// The wait-side test of CheckEvent and WaitForEvent: a NOTIFY_WAIT event that is not yet
// signalled gets its notify run first (it may signal the event), then the state is taken.
EFI_STATUS TestEvent(HostEvent* event) {
    if (!event->signaled && (event->type & EVT_NOTIFY_WAIT)) {
        QueueNotify(event);
        DispatchDownTo(gHostState->tpl);
    }
    if (event->closed || !event->signaled)
        return EFI_NOT_READY;
    event->signaled = false;
    return EFI_SUCCESS;
}

// The earliest armed timer or scheduled action, if any.
bool NextDeadline(uint64_t* outTime) {
    bool found = false;
    uint64_t best = 0;
    for (auto& [sequence, event] : gHostState->eventOrder)
        if (event->timerArmed && (!found || event->triggerTime < best)) {
            best = event->triggerTime;
            found = true;
        }
    for (const ScheduledAction& action : gHostState->scheduled)
        if (!found || action.time < best) {
            best = action.time;
            found = true;
        }
    *outTime = best;
    return found;
}

bool ValidNotifyTpl(EFI_TPL tpl) { return tpl > TPL_APPLICATION && tpl < TPL_HIGH_LEVEL; }

EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL tpl) { return HostRaiseTpl(tpl); }
VOID EFIAPI BsRestoreTpl(EFI_TPL tpl) { HostRestoreTpl(tpl); }

EFI_STATUS EFIAPI BsCreateEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY function, VOID* context,
                                EFI_EVENT* outEvent) {
    return CreateHostEvent(type, notifyTpl, function, context, nullptr, outEvent);
}

EFI_STATUS EFIAPI BsCreateEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY function, const VOID* context,
                                  const EFI_GUID* group, EFI_EVENT* outEvent) {
    // These two types name their group themselves.
    if (group && (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE))
        return EFI_INVALID_PARAMETER;
    return CreateHostEvent(type, notifyTpl, function, context, group, outEvent);
}

EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT handle, EFI_TIMER_DELAY type, UINT64 triggerTime) {
    HostEvent* event = FindEvent(handle);
    if (!event || !(event->type & EVT_TIMER) || type > TimerRelative)
        return EFI_INVALID_PARAMETER;
    event->timerArmed = false;
    switch (type) {
    case TimerCancel:
        break;
    case TimerRelative:
        event->period = 0;
        event->triggerTime = gHostState->now + (triggerTime ? triggerTime : kTimerTick);
        event->timerArmed = true;
        break;
    case TimerPeriodic:
        event->period = triggerTime ? triggerTime : kTimerTick;
        event->triggerTime = gHostState->now + event->period;
        event->timerArmed = true;
        break;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT handle) {
    HostEvent* event = FindEvent(handle);
    if (!event)
        return EFI_INVALID_PARAMETER;
    SignalHostEvent(event);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT handle) {
    HostEvent* event = FindEvent(handle);
    if (!event || (event->type & EVT_NOTIFY_SIGNAL))
        return EFI_INVALID_PARAMETER;
    // A polling loop must see time pass, or its own time-outs would never come.
    AdvanceClockTo(gHostState->now + gHostState->pollStep);
    return TestEvent(event);
}

EFI_STATUS EFIAPI BsWaitForEvent(UINTN count, EFI_EVENT* handles, UINTN* outIndex) {
    HostFirmware::State& state = *gHostState;
    if (!count || !handles || !outIndex)
        return EFI_INVALID_PARAMETER;
    if (state.tpl != TPL_APPLICATION)
        return EFI_UNSUPPORTED;
    const uint64_t start = state.now;
    unsigned jumps = 0;
    for (;;) {
        for (UINTN i = 0; i < count; i++) {
            HostEvent* event = FindEvent(handles[i]);
            if (!event || (event->type & EVT_NOTIFY_SIGNAL)) {
                *outIndex = i;
                return EFI_INVALID_PARAMETER;
            }
            if (TestEvent(event) == EFI_SUCCESS) {
                *outIndex = i;
                state.idleWaits = 0;
                return EFI_SUCCESS;
            }
        }
        if (state.idleHandler && state.idleHandler())
            continue;
        uint64_t next = 0;
        if (!NextDeadline(&next)) {
            // Nothing is armed and nothing can signal: the wait could only hang.
            if (++state.idleWaits > kMostIdleWaits)
                HostFault("WaitForEvent is called again and again for events nothing can signal");
            return EFI_NOT_READY;
        }
        if (++jumps > kMostClockJumps && state.now - start > kLongestWait)
            HostFault("WaitForEvent waited hours of virtual time: only timers fire, nothing signals the events");
        AdvanceClockTo(next > state.now ? next : state.now);
    }
}

EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT handle) {
    HostFirmware::State& state = *gHostState;
    HostEvent* event = FindEvent(handle);
    if (!event)
        return EFI_INVALID_PARAMETER;
    if (event->queued) {
        auto& queue = state.notifyQueues[event->notifyTpl];
        for (auto it = queue.begin(); it != queue.end(); ++it)
            if (*it == event) {
                queue.erase(it);
                break;
            }
        event->queued = false;
    }
    event->timerArmed = false;
    event->closed = true;
    ForgetRegistrationsOf(event);
    state.eventOrder.erase(event->sequence);
    auto it = state.events.find(event);
    state.closedEvents.push_back(std::move(it->second));
    state.events.erase(it);
    if (state.closedEvents.size() > kClosedEventsKept)
        state.closedEvents.pop_front();
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsStall(UINTN microseconds) {
    const uint64_t limit = (~uint64_t(0) - gHostState->now) / 10;
    AdvanceClockTo(gHostState->now + (microseconds < limit ? microseconds : limit) * 10);
    return EFI_SUCCESS;
}

// The firmware's boot services end here in reality; the host only tells the groups and
// records the call so a test can see a boot reach this point.
EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE imageHandle, UINTN) {
    if (!FindHandle(imageHandle))
        return EFI_INVALID_PARAMETER;
    SignalGroup(kBeforeExitBootServicesGroup);
    SignalGroup(kExitBootServicesGroup);
    gHostState->exitBootServicesCalled = true;
    return EFI_SUCCESS;
}

}  // namespace

void HostFault(const char* message) {
    std::fprintf(stderr, "host firmware: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

HostEvent* FindEvent(EFI_EVENT handle) {
    auto it = gHostState->events.find(static_cast<HostEvent*>(handle));
    return it == gHostState->events.end() ? nullptr : it->second.get();
}

EFI_STATUS CreateHostEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY function, const VOID* context,
                           const EFI_GUID* group, EFI_EVENT* outEvent) {
    HostFirmware::State& state = *gHostState;
    if (!outEvent)
        return EFI_INVALID_PARAMETER;
    const UINT32 known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
    const bool special = type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
    if (!special && (type & ~known))
        return EFI_INVALID_PARAMETER;
    if ((type & EVT_NOTIFY_WAIT) && (type & EVT_NOTIFY_SIGNAL))
        return EFI_INVALID_PARAMETER;
    if ((type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) && (!function || !ValidNotifyTpl(notifyTpl)))
        return EFI_INVALID_PARAMETER;
    auto event = std::make_unique<HostEvent>();
    event->sequence = state.nextSequence++;
    event->type = type;
    event->notifyTpl = notifyTpl;
    event->notifyFunction = function;
    event->notifyContext = const_cast<VOID*>(context);
    if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES)
        group = &kExitBootServicesGroup;
    else if (type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)
        group = &kVirtualAddressChangeGroup;
    if (group) {
        event->hasGroup = true;
        event->group = *group;
    }
    HostEvent* raw = event.get();
    state.eventOrder[raw->sequence] = raw;
    state.events[raw] = std::move(event);
    *outEvent = raw;
    return EFI_SUCCESS;
}

void SignalHostEvent(HostEvent* event) {
    if (event->hasGroup) {
        SignalGroup(event->group);
        return;
    }
    SignalOne(event);
    DispatchDownTo(gHostState->tpl);
}

void SignalEventGroup(const EFI_GUID& group) { SignalGroup(group); }

void AdvanceClockTo(uint64_t target) {
    HostFirmware::State& state = *gHostState;
    for (;;) {
        // The earliest timer or action due by `target`; ties go by creation order.
        HostEvent* timer = nullptr;
        for (auto& [sequence, event] : state.eventOrder)
            if (event->timerArmed && event->triggerTime <= target &&
                (!timer || event->triggerTime < timer->triggerTime))
                timer = event;
        size_t action = state.scheduled.size();
        for (size_t i = 0; i < state.scheduled.size(); i++)
            if (state.scheduled[i].time <= target &&
                (action == state.scheduled.size() || state.scheduled[i].time < state.scheduled[action].time))
                action = i;
        const bool haveAction = action < state.scheduled.size();
        if (!timer && !haveAction)
            break;
        if (timer && (!haveAction || timer->triggerTime <= state.scheduled[action].time)) {
            if (timer->triggerTime > state.now)
                state.now = timer->triggerTime;
            if (timer->period)
                timer->triggerTime += timer->period;
            else
                timer->timerArmed = false;
            SignalHostEvent(timer);
        } else {
            ScheduledAction due = std::move(state.scheduled[action]);
            state.scheduled.erase(state.scheduled.begin() + static_cast<long>(action));
            if (due.time > state.now)
                state.now = due.time;
            due.action();
        }
    }
    if (target > state.now)
        state.now = target;
}

EFI_TPL HostRaiseTpl(EFI_TPL tpl) {
    HostFirmware::State& state = *gHostState;
    if (tpl > TPL_HIGH_LEVEL || tpl < state.tpl)
        HostFault("RaiseTPL to a lower TPL than the current one");
    const EFI_TPL old = state.tpl;
    state.tpl = tpl;
    return old;
}

void HostRestoreTpl(EFI_TPL tpl) {
    if (tpl > gHostState->tpl)
        HostFault("RestoreTPL to a higher TPL than the current one");
    DispatchDownTo(tpl);
}

void InstallEventServices(HostFirmware::State& state) {
    EFI_BOOT_SERVICES& bs = state.bootServices;
    bs.RaiseTPL = BsRaiseTpl;
    bs.RestoreTPL = BsRestoreTpl;
    bs.CreateEvent = BsCreateEvent;
    bs.CreateEventEx = BsCreateEventEx;
    bs.SetTimer = BsSetTimer;
    bs.WaitForEvent = BsWaitForEvent;
    bs.SignalEvent = BsSignalEvent;
    bs.CloseEvent = BsCloseEvent;
    bs.CheckEvent = BsCheckEvent;
    bs.Stall = BsStall;
    bs.ExitBootServices = BsExitBootServices;
}

void ReleaseEvents(HostFirmware::State& state) {
    for (auto& queue : state.notifyQueues)
        queue.clear();
    state.eventOrder.clear();
    state.events.clear();
    state.closedEvents.clear();
    state.scheduled.clear();
}

}  // namespace host
