// Key services and a pointer adapter for the tests: the extended key protocol (the board's,
// optionally with its key event, signalled while keys wait) or the simple text input ex
// protocol on the console-in handle, fed from queues, and a pointer adapter that reports
// queued pointer states.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "platform/lib/globals.h"
#include "system/extended_key_input.h"
#include "toolkit/gui_state.h"

// Installs one of the two key services on the console-in handle; the GUI state must be
// built afterwards so that it finds it. `keyEvent`: the extended service has a key event
// that is signalled while keys wait, as the board's driver has.
class FakeKeyService {
public:
    explicit FakeKeyService(bool extended, bool keyEvent = false) : mExtended(extended) {
        mShell.extended = {nullptr, ReadExtended, nullptr};
        if (extended && keyEvent)
            EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, Check, this, &mShell.extended.WaitForKey),
                      EFI_SUCCESS);
        mShell.ex = {};
        mShell.ex.ReadKeyStrokeEx = ReadEx;
        mShell.owner = this;
        EFI_HANDLE handle = gST->ConsoleInHandle;
        if (extended)
            EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kExtendedKeyInputProtocolGuid, EFI_NATIVE_INTERFACE, &mShell.extended),
                      EFI_SUCCESS);
        else
            EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kSimpleTextInputExProtocolGuid, EFI_NATIVE_INTERFACE, &mShell.ex), EFI_SUCCESS);
    }
    ~FakeKeyService() {
        if (mExtended)
            (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &mShell.extended);
        else
            (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kSimpleTextInputExProtocolGuid, &mShell.ex);
        if (mShell.extended.WaitForKey)
            (void)gBS->CloseEvent(mShell.extended.WaitForKey);
    }
    FakeKeyService(const FakeKeyService&) = delete;
    FakeKeyService& operator=(const FakeKeyService&) = delete;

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
        EXTENDED_KEY_INPUT_PROTOCOL extended;
        EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ex;
        FakeKeyService* owner;
    };
    static FakeKeyService* OwnerOfExtended(EXTENDED_KEY_INPUT_PROTOCOL* p) {
        return reinterpret_cast<Shell*>(p)->owner;
    }
    static FakeKeyService* OwnerOfEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* p) {
        return reinterpret_cast<Shell*>(reinterpret_cast<UINT8*>(p) - offsetof(Shell, ex))->owner;
    }
    static EFI_STATUS EFIAPI ReadExtended(EXTENDED_KEY_INPUT_PROTOCOL* This, GUI_KEY_DATA* key) {
        FakeKeyService* self = OwnerOfExtended(This);
        if (self->mKeys.empty())
            return EFI_NOT_READY;
        *key = self->mKeys.front();
        self->mKeys.pop_front();
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI ReadEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, EFI_KEY_DATA* key) {
        FakeKeyService* self = OwnerOfEx(This);
        if (self->mKeys.empty())
            return EFI_NOT_READY;
        const GUI_KEY_DATA& k = self->mKeys.front();
        key->Key = {k.ScanCode, k.UnicodeChar};
        key->KeyState = {k.KeyShiftState, k.KeyToggleState};
        self->mKeys.pop_front();
        return EFI_SUCCESS;
    }

    static VOID EFIAPI Check(EFI_EVENT event, VOID* context) {
        if (!static_cast<FakeKeyService*>(context)->mKeys.empty())
            (void)gBS->SignalEvent(event);
    }

    bool mExtended;
    Shell mShell;
    std::deque<GUI_KEY_DATA> mKeys;
};

class FakePointerAdapter final : public CPointerAdapter {
public:
    EFI_STATUS ReadPointer(POINTER_STATE* out) override {
        if (states.empty())
            return EFI_NOT_READY;
        *out = states.front();
        states.pop_front();
        return EFI_SUCCESS;
    }
    void Move(INT32 x, INT32 y, UINT8 left = 0, UINT8 right = 0, UINT8 middle = 0) {
        states.push_back({x, y, left, right, middle, 0, 0});
    }
    std::deque<POINTER_STATE> states;
};
