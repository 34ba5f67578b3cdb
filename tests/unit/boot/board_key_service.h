// A stand-in for the board's extended key service on the console-in handle, fed by the
// test, with a key event that is signalled while keys wait (as the board's driver has).
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "platform/lib/globals.h"
#include "system/extended_key_input.h"

namespace boot_test {

class BoardKeyService {
public:
    BoardKeyService() {
        mShell.owner = this;
        mShell.protocol.ReadKey = Read;
        EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, Check, this, &mShell.protocol.WaitForKey), EFI_SUCCESS);
        EFI_HANDLE handle = gST->ConsoleInHandle;
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kGuid, EFI_NATIVE_INTERFACE, &mShell.protocol), EFI_SUCCESS);
    }
    ~BoardKeyService() {
        (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kGuid, &mShell.protocol);
        (void)gBS->CloseEvent(mShell.protocol.WaitForKey);
    }
    void Push(UINT16 scan, CHAR16 character, UINT32 shift = 0, UINT8 toggle = 0) {
        GUI_KEY_DATA key = {};
        key.ScanCode = scan;
        key.UnicodeChar = character;
        key.KeyShiftState = shift;
        key.KeyToggleState = toggle;
        mKeys.push_back(key);
    }
    size_t Pending() const { return mKeys.size(); }

private:
    struct Shell {
        EXTENDED_KEY_INPUT_PROTOCOL protocol = {};
        BoardKeyService* owner = nullptr;
    };
    static EFI_STATUS EFIAPI Read(EXTENDED_KEY_INPUT_PROTOCOL* protocol, GUI_KEY_DATA* key) {
        BoardKeyService* self = reinterpret_cast<Shell*>(protocol)->owner;
        if (self->mKeys.empty())
            return EFI_NOT_READY;
        *key = self->mKeys.front();
        self->mKeys.pop_front();
        return EFI_SUCCESS;
    }
    static VOID EFIAPI Check(EFI_EVENT event, VOID* context) {
        if (!static_cast<BoardKeyService*>(context)->mKeys.empty())
            (void)gBS->SignalEvent(event);
    }
    static inline EFI_GUID kGuid = EXTENDED_KEY_INPUT_PROTOCOL_GUID;
    Shell mShell;
    std::deque<GUI_KEY_DATA> mKeys;
};

}  // namespace boot_test
