// Events, timers and task priority levels of the host firmware, on its virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"

namespace {

constexpr EFI_GUID kGroup = {0x3333cccc, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherGroup = {0x4444dddd, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each notify appends its name and the TPL it ran at.
struct Trace {
    std::string log;
};
// Passed as the notify context, so it must outlive any signal of its event. Probes sharing one
// Trace show the order in which their notifies ran.
struct Probe {
    Trace* trace;
    char name;
    EFI_EVENT alsoSignal = nullptr;
};

VOID EFIAPI Record(EFI_EVENT, VOID* context) {
    auto* probe = static_cast<Probe*>(context);
    // RaiseTPL returns the level it replaces, which is how the current TPL is read here; it is put
    // back at once.
    const EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(tpl);
    // Logged before the further signal, so a notify that runs inside SignalEvent appears after the
    // one that caused it. TPL_CALLBACK prints as 8 and TPL_NOTIFY as 16, giving entries such as
    // "a8 ".
    probe->trace->log += probe->name + std::to_string(tpl) + " ";
    if (probe->alsoSignal)
        gBS->SignalEvent(probe->alsoSignal);
}

// Without a probe the event has no notify function and can only be polled or waited for. A failed
// creation is reported but does not stop the test, and the handle returned is then whatever the
// call left in event.
EFI_EVENT MakeEvent(UINT32 type, EFI_TPL tpl, Probe* probe, const EFI_GUID* group = nullptr) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(gBS->CreateEventEx(type, tpl, probe ? Record : nullptr, probe, group, &event), EFI_SUCCESS);
    return event;
}

TEST(HostEvents, NotifiesRunByTplWhenRestoredAndAtOnceBelowIt) {
    host::HostFirmware firmware;
    Trace trace;
    Probe a{&trace, 'a'};
    Probe b{&trace, 'b'};
    Probe c{&trace, 'c'};
    EFI_EVENT ea = MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &a);
    EFI_EVENT eb = MakeEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &b);
    EFI_EVENT ec = MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &c);

    // At TPL_HIGH_LEVEL none of the three notifies may run, so the signals pile up until the
    // restore.
    EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(old, TPL_APPLICATION);
    gBS->SignalEvent(ea);
    gBS->SignalEvent(eb);
    gBS->SignalEvent(ec);
    gBS->SignalEvent(ea);  // already pending: runs once
    EXPECT_EQ(trace.log, "");
    gBS->RestoreTPL(old);
    // The higher TPL goes first although it was signalled second; a and c share a level and keep
    // their signalling order.
    EXPECT_EQ(trace.log, "b16 a8 c8 ");
    EXPECT_EQ(firmware.CurrentTpl(), TPL_APPLICATION);

    // At TPL_CALLBACK only the TPL_NOTIFY notify may run; the others wait for the restore.
    trace.log.clear();
    old = gBS->RaiseTPL(TPL_CALLBACK);
    gBS->SignalEvent(ea);
    gBS->SignalEvent(eb);
    EXPECT_EQ(trace.log, "b16 ");
    gBS->RestoreTPL(old);
    EXPECT_EQ(trace.log, "b16 a8 ");

    // A notify that signals a higher one is interrupted by it; one of its own TPL waits.
    trace.log.clear();
    a.alsoSignal = eb;
    c.alsoSignal = ea;
    // At application level c runs at once. Its signal of a has to wait for c to return, since both
    // run at TPL_CALLBACK; a then signals b, which outranks it.
    gBS->SignalEvent(ec);
    EXPECT_EQ(trace.log, "c8 a8 b16 ");
}

TEST(HostEvents, TimersFireAsTheClockAdvances) {
    host::HostFirmware firmware;
    Trace trace;
    Probe once{&trace, 'o'};
    Probe tick{&trace, 't'};
    EFI_EVENT oneShot = MakeEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &once);
    EFI_EVENT periodic = MakeEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &tick);
    // SetTimer counts in units of 100 ns, while AdvanceClock and Stall take microseconds, so 25000
    // here is reached after 2500 there.
    ASSERT_EQ(gBS->SetTimer(oneShot, TimerRelative, 25000), EFI_SUCCESS);  // 2.5 ms
    ASSERT_EQ(gBS->SetTimer(periodic, TimerPeriodic, 10000), EFI_SUCCESS);  // every 1 ms

    // Stops one microsecond short of the one-shot timer; only the periodic ticks at 1 ms and 2 ms
    // have passed.
    firmware.AdvanceClock(2499);
    EXPECT_EQ(trace.log, "t16 t16 ");
    // Stall moves the virtual clock too, and so fires timers that become due.
    gBS->Stall(1);
    EXPECT_EQ(trace.log, "t16 t16 o8 ");
    EXPECT_EQ(firmware.Now(), 25000u);
    firmware.AdvanceClock(10000);
    // The clock now stands at 12.5 ms, so ticks 1 to 12 have fired, while the one-shot timer has
    // not fired again.
    EXPECT_EQ(std::count(trace.log.begin(), trace.log.end(), 't'), 12);
    EXPECT_EQ(std::count(trace.log.begin(), trace.log.end(), 'o'), 1);

    // Cancelled, it fires no more; a timer that is due while the TPL is raised waits.
    ASSERT_EQ(gBS->SetTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(oneShot, TimerRelative, 10), EFI_SUCCESS);
    trace.log.clear();
    // TPL_NOTIFY holds back the TPL_CALLBACK notify even though its timer falls due after 1 µs of
    // the 5000.
    const EFI_TPL old = gBS->RaiseTPL(TPL_NOTIFY);
    firmware.AdvanceClock(5000);
    EXPECT_EQ(trace.log, "");
    gBS->RestoreTPL(old);
    EXPECT_EQ(trace.log, "o8 ");

    EXPECT_EQ(gBS->SetTimer(MakeEvent(0, 0, nullptr), TimerRelative, 1), EFI_INVALID_PARAMETER);  // not a timer
}

TEST(HostEvents, CheckEventPollsAndTakesTheSignal) {
    host::HostFirmware firmware;
    EFI_EVENT timer = MakeEvent(EVT_TIMER, 0, nullptr);
    ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 50000), EFI_SUCCESS);  // 5 ms
    int polls = 0;
    // The bound of 1000 ends the loop should the timer never fire.
    while (gBS->CheckEvent(timer) == EFI_NOT_READY && polls < 1000)
        polls++;
    // Four checks find the timer unsignalled; the fifth brings the clock to 5 ms and succeeds, so
    // it is not counted.
    EXPECT_EQ(polls, 4);  // each poll lets 1 ms pass
    EXPECT_EQ(gBS->CheckEvent(timer), EFI_NOT_READY);  // the signal was taken

    Trace trace;
    Probe probe{&trace, 's'};
    // An event whose notify runs on signal cannot be polled.
    EXPECT_EQ(gBS->CheckEvent(MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &probe)), EFI_INVALID_PARAMETER);

    // A NOTIFY_WAIT event's notify runs on each check until it signals.
    Probe waiter{&trace, 'w'};
    EFI_EVENT wait = MakeEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, &waiter);
    // Set after creation because the probe needs the event's own handle. The notify then signals
    // the event it belongs to, and the same CheckEvent call reports success.
    waiter.alsoSignal = wait;
    EXPECT_EQ(gBS->CheckEvent(wait), EFI_SUCCESS);
    EXPECT_EQ(trace.log, "w8 ");
}

TEST(HostEvents, WaitForEventJumpsToTheNextTimerAndFailsWhenNothingCanCome) {
    host::HostFirmware firmware;
    EFI_EVENT never = MakeEvent(0, 0, nullptr);
    EFI_EVENT timer = MakeEvent(EVT_TIMER, 0, nullptr);
    // Three seconds in 100 ns units, passed on the virtual clock without real waiting.
    ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 3 * 10000000ull), EFI_SUCCESS);
    EFI_EVENT events[] = {gST->ConIn->WaitForKey, never, timer};
    // 99 is no valid index, so the check below proves that WaitForEvent wrote one.
    UINTN index = 99;
    ASSERT_EQ(gBS->WaitForEvent(3, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(firmware.Now(), 3 * 10000000ull);

    // A key that comes later ends the wait at its time.
    firmware.PushKeyAfter(1500, EFI_INPUT_KEY{SCAN_F2, 0});
    ASSERT_EQ(gBS->WaitForEvent(3, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(firmware.Now(), 3 * 10000000ull + 15000);

    // Nothing armed, no key to come: an error instead of a hang.
    EFI_INPUT_KEY key{};
    // Takes the key out of the queue; otherwise WaitForKey would be ready again and the next wait
    // would succeed.
    ASSERT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_SUCCESS);
    // A count of 2 leaves the timer out, so only the key event and the one never signalled remain.
    EXPECT_EQ(gBS->WaitForEvent(2, events, &index), EFI_NOT_READY);
    // ... unless the idle handler makes something happen.
    firmware.SetIdleHandler([&] {
        firmware.PushKeys(u"\r");
        return true;
    });
    ASSERT_EQ(gBS->WaitForEvent(2, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);

    Trace trace;
    Probe probe{&trace, 's'};
    EFI_EVENT signalType = MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &probe);
    EXPECT_EQ(gBS->WaitForEvent(1, &signalType, &index), EFI_INVALID_PARAMETER);
    // Waiting is refused above TPL_APPLICATION, even for an event type that was accepted before.
    const EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
    EXPECT_EQ(gBS->WaitForEvent(1, &timer, &index), EFI_UNSUPPORTED);
    gBS->RestoreTPL(old);
}

TEST(HostEvents, SignallingOneMemberSignalsTheGroup) {
    host::HostFirmware firmware;
    Trace trace;
    Probe a{&trace, 'a'};
    Probe b{&trace, 'b'};
    Probe other{&trace, 'x'};
    Probe exit{&trace, 'e'};
    EFI_EVENT ea = MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &a, &kGroup);
    // The handle is not kept: this event is reached only through its group.
    MakeEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &b, &kGroup);
    MakeEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &other, &kOtherGroup);
    EFI_EVENT exitEvent = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &exit, &exitEvent), EFI_SUCCESS);

    gBS->SignalEvent(ea);
    // Signalling a alone runs b as well, and b first for its higher TPL. The event in the other
    // group stays silent.
    EXPECT_EQ(trace.log, "b16 a8 ");
    trace.log.clear();
    ASSERT_EQ(gBS->CloseEvent(ea), EFI_SUCCESS);
    EXPECT_EQ(gBS->SignalEvent(ea), EFI_INVALID_PARAMETER);  // stale handle
    ASSERT_EQ(gBS->ExitBootServices(gImageHandle, 0), EFI_SUCCESS);
    // Leaving boot services runs the exit event only; b is still open in its group but is not
    // signalled.
    EXPECT_EQ(trace.log, "e8 ");
    EXPECT_TRUE(firmware.ExitBootServicesCalled());

    // A configuration table's GUID names the group told of its change.
    trace.log.clear();
    int table = 0;
    ASSERT_EQ(gBS->InstallConfigurationTable(&kOtherGroup, &table), EFI_SUCCESS);
    EXPECT_EQ(trace.log, "x8 ");
    EXPECT_EQ(gST->NumberOfTableEntries, 1u);
    // A null table asks for removal, which fails because nothing was installed under this GUID.
    EXPECT_EQ(gBS->InstallConfigurationTable(&kGroup, nullptr), EFI_NOT_FOUND);
}

TEST(HostEvents, CreateEventRefusesBadTypesAndTpls) {
    host::HostFirmware firmware;
    Trace trace;
    Probe probe{&trace, 'p'};
    EFI_EVENT event = nullptr;
    struct Case {
        UINT32 type;
        EFI_TPL tpl;
        bool withFunction;
    };
    // In order: both notify kinds at once, a notify type without a function, a notify TPL too low,
    // one too high, and a type bit that is not accepted. Each row is meant to have a single fault,
    // so that a refusal points to one check.
    const Case refused[] = {
        {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true},
        {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false},
        {EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true},
        {EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true},
        {0x00000001, TPL_CALLBACK, true},
    };
    for (const Case& c : refused)
        EXPECT_EQ(gBS->CreateEvent(c.type, c.tpl, c.withFunction ? Record : nullptr, &probe, &event),
                  EFI_INVALID_PARAMETER)
            << c.type;
    // The exit type already implies its group, so naming another one with it is refused.
    EXPECT_EQ(gBS->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &probe, &kGroup, &event),
              EFI_INVALID_PARAMETER);
    // The type is valid here; the call is refused for having nowhere to store the handle.
    EXPECT_EQ(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
