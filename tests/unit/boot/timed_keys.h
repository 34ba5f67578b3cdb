// The board's extended key service on the console-in handle, with keys that arrive at set
// times of the virtual clock, as a person types them: a key can then wait in the queue while
// a timer fires. The key event is signalled once a key has arrived. When every key has been
// read and the clock is ten seconds past the last arrival, reads fail, so a box that lost its
// keys ends instead of waiting for ever.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "system/extended_key_input.h"

namespace boot_test {

class TimedKeys {
public:
    explicit TimedKeys(host::HostFirmware& firmware) : mFirmware(firmware) {
        mShell.owner = this;
        mShell.protocol.ReadKey = Read;
        EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, Check, this, &mShell.protocol.WaitForKey), EFI_SUCCESS);
        EFI_HANDLE handle = gST->ConsoleInHandle;
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kExtendedKeyInputProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &mShell.protocol),
                  EFI_SUCCESS);
    }
    ~TimedKeys() {
        (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &mShell.protocol);
        (void)gBS->CloseEvent(mShell.protocol.WaitForKey);
    }
    TimedKeys(const TimedKeys&) = delete;
    TimedKeys& operator=(const TimedKeys&) = delete;

    // The key arrives when the clock (100 ns units) reaches `time`; keys arrive in order.
    void At(uint64_t time, UINT16 scan, CHAR16 character) {
        GUI_KEY_DATA key = {};
        key.ScanCode = scan;
        key.UnicodeChar = character;
        mKeys.push_back({time, key});
        mLastArrival = time;
    }
    size_t Pending() const { return mKeys.size(); }

private:
    struct Timed {
        uint64_t arrival;
        GUI_KEY_DATA key;
    };
    struct Shell {
        EXTENDED_KEY_INPUT_PROTOCOL protocol = {};
        TimedKeys* owner = nullptr;
    };
    static constexpr uint64_t kGiveUpAfter = 100000000;  // 10 s

    bool Arrived() const { return !mKeys.empty() && mKeys.front().arrival <= mFirmware.Now(); }

    static EFI_STATUS EFIAPI Read(EXTENDED_KEY_INPUT_PROTOCOL* protocol, GUI_KEY_DATA* out) {
        TimedKeys* self = reinterpret_cast<Shell*>(protocol)->owner;
        if (self->Arrived()) {
            *out = self->mKeys.front().key;
            self->mKeys.pop_front();
            return EFI_SUCCESS;
        }
        if (self->mKeys.empty() && self->mFirmware.Now() > self->mLastArrival + kGiveUpAfter)
            return EFI_DEVICE_ERROR;
        return EFI_NOT_READY;
    }
    static VOID EFIAPI Check(EFI_EVENT event, VOID* context) {
        if (static_cast<TimedKeys*>(context)->Arrived())
            (void)gBS->SignalEvent(event);
    }

    host::HostFirmware& mFirmware;
    Shell mShell;
    std::deque<Timed> mKeys;
    uint64_t mLastArrival = 0;
};

}  // namespace boot_test
