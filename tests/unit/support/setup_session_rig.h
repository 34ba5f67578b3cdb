// What a graphical setup session needs of the firmware, for the tests that open one: a
// display (a host graphics output with its modes), the firmware mouse service with a
// scripted position and button state and a log of the operations called, and the keys. A
// session is left by Esc, which asks "Exit Without Saving", and Enter on its Ok: PushLeave
// queues both.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "board/firmware_mouse.h"
#include "platform/host/host_graphics.h"
#include "platform/lib/globals.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include "toolkit/gui_state.h"
#include "uefi/protocol/simple_text_input_ex.h"

class FakeFirmwareMouse {
public:
    FakeFirmwareMouse() {
        mShell.protocol = {};
        mShell.protocol.Update = Update;
        mShell.protocol.SetRange = SetRange;
        mShell.protocol.Resume = Resume;
        mShell.protocol.Suspend = Suspend;
        mShell.protocol.GetPosition = GetPosition;
        mShell.protocol.SetMode = SetMode;
        mShell.protocol.GetButtonEvent = GetButtonEvent;
        mShell.protocol.Stop = Stop;
        mShell.protocol.SetCursorStyle = SetCursorStyle;
        mShell.owner = this;
    }
    FakeFirmwareMouse(const FakeFirmwareMouse&) = delete;
    FakeFirmwareMouse& operator=(const FakeFirmwareMouse&) = delete;
    ~FakeFirmwareMouse() { Uninstall(); }

    void Install() {
        EXPECT_EQ(gBS->InstallProtocolInterface(&mHandle, &guid, EFI_NATIVE_INTERFACE, &mShell.protocol), EFI_SUCCESS);
    }
    void Uninstall() {
        if (mHandle)
            (void)gBS->UninstallProtocolInterface(mHandle, &guid, &mShell.protocol);
        mHandle = nullptr;
    }
    FIRMWARE_MOUSE_PROTOCOL* Protocol() { return &mShell.protocol; }

    // Each GetPosition takes the next queued position, or repeats the last one.
    std::deque<std::pair<INT32, INT32>> positions;
    std::deque<UINT32> buttons;  // the same for GetButtonEvent
    INT32 x = 0, y = 0;
    UINT32 button = kMouseButtonNone;
    // Operation numbers in call order (1 update ... 16 cursor style), and their arguments.
    std::vector<int> calls;
    std::vector<INT32> range;
    UINT32 mode = 0, style = 0;

private:
    struct Shell {
        FIRMWARE_MOUSE_PROTOCOL protocol;
        FakeFirmwareMouse* owner;
    };
    static FakeFirmwareMouse* Of(FIRMWARE_MOUSE_PROTOCOL* p) { return reinterpret_cast<Shell*>(p)->owner; }
    static EFI_STATUS EFIAPI Update(FIRMWARE_MOUSE_PROTOCOL* p) { return Of(p)->Log(1); }
    static EFI_STATUS EFIAPI SetRange(FIRMWARE_MOUSE_PROTOCOL* p, INT32 a, INT32 b, INT32 c, INT32 d) {
        Of(p)->range = {a, b, c, d};
        return Of(p)->Log(2);
    }
    static EFI_STATUS EFIAPI Resume(FIRMWARE_MOUSE_PROTOCOL* p) { return Of(p)->Log(3); }
    static EFI_STATUS EFIAPI Suspend(FIRMWARE_MOUSE_PROTOCOL* p) { return Of(p)->Log(4); }
    static EFI_STATUS EFIAPI GetPosition(FIRMWARE_MOUSE_PROTOCOL* p, INT32* x, INT32* y, INT32* z) {
        FakeFirmwareMouse* self = Of(p);
        if (!self->positions.empty()) {
            self->x = self->positions.front().first;
            self->y = self->positions.front().second;
            self->positions.pop_front();
        }
        *x = self->x;
        *y = self->y;
        *z = 0;
        return self->Log(6);
    }
    static EFI_STATUS EFIAPI SetMode(FIRMWARE_MOUSE_PROTOCOL* p, UINT32 mode) {
        Of(p)->mode = mode;
        return Of(p)->Log(8);
    }
    static EFI_STATUS EFIAPI GetButtonEvent(FIRMWARE_MOUSE_PROTOCOL* p, UINT32* event) {
        FakeFirmwareMouse* self = Of(p);
        if (!self->buttons.empty()) {
            self->button = self->buttons.front();
            self->buttons.pop_front();
        }
        *event = self->button;
        return self->Log(9);
    }
    static EFI_STATUS EFIAPI Stop(FIRMWARE_MOUSE_PROTOCOL* p) { return Of(p)->Log(12); }
    static EFI_STATUS EFIAPI SetCursorStyle(FIRMWARE_MOUSE_PROTOCOL* p, UINT32 style) {
        Of(p)->style = style;
        return Of(p)->Log(16);
    }
    EFI_STATUS Log(int operation) {
        calls.push_back(operation);
        return EFI_SUCCESS;
    }

    static inline EFI_GUID guid = kFirmwareMouseProtocolGuid;
    Shell mShell;
    EFI_HANDLE mHandle = nullptr;
};

// Build it before anything builds the GUI state, which finds the key service at its start.
// With `leaveEverySession`, each session reads one Esc once its queued keys are read, and
// Enter when that Esc put up the confirm dialog (its Ok leaves without saving; a session
// whose screens did not come up leaves on the Esc alone), so a test that opens sessions
// through the road or SendForm sees each of them end.
class SetupSessionRig {
public:
    explicit SetupSessionRig(std::vector<std::pair<UINT32, UINT32>> modes = {{1024, 768}},
                             bool leaveEverySession = true)
        : display(std::make_unique<host::HostGraphicsOutput>(std::move(modes))), mLeave(leaveEverySession) {
        mShell.ex = {};
        mShell.ex.ReadKeyStrokeEx = Read;
        mShell.owner = this;
        EFI_HANDLE handle = gST->ConsoleInHandle;
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &exGuid, EFI_NATIVE_INTERFACE, &mShell.ex), EFI_SUCCESS);
        mouse.Install();
    }
    ~SetupSessionRig() { (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &exGuid, &mShell.ex); }
    SetupSessionRig(const SetupSessionRig&) = delete;
    SetupSessionRig& operator=(const SetupSessionRig&) = delete;

    void Push(UINT16 scan, CHAR16 character = 0) { keys.push_back({{scan, character}, {}}); }
    // Esc on a top-level page, then Ok of the confirm dialog it opens.
    void PushLeave() {
        Push(0x17);
        Push(0, u'\r');
    }

    std::unique_ptr<host::HostGraphicsOutput> display;
    FakeFirmwareMouse mouse;
    std::deque<EFI_KEY_DATA> keys;
    // Runs before a queued key is handed out: the turn has composed its frame by then.
    std::function<void(const EFI_KEY_DATA&)> beforeKey;

private:
    struct Shell {
        EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ex;
        SetupSessionRig* owner;
    };
    static EFI_STATUS EFIAPI Read(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, EFI_KEY_DATA* key) {
        SetupSessionRig* self = reinterpret_cast<Shell*>(This)->owner;
        if (!self->keys.empty()) {
            *key = self->keys.front();
            self->keys.pop_front();
            if (self->beforeKey)
                self->beforeKey(*key);
            return EFI_SUCCESS;
        }
        const UINT64 session = gGraphicalSetupSessions.SessionCount;
        if (!self->mLeave) {
            // A session still running long after its last key was never left: the test fails
            // rather than hangs.
            if (++self->mIdleReads == kMostIdleReads) {
                ADD_FAILURE() << "the session still runs " << kMostIdleReads << " turns after its last key";
                if (GUI_STATE* state = GetGuiState()) {
                    state->Quit = 1;
                    state->ModalExit = 1;
                }
            }
            return EFI_NOT_READY;
        }
        if (session == self->mLeft) {
            if (self->mConfirmed == session || gConfirmDialog == nullptr || gCurrentScreen != gConfirmDialog)
                return EFI_NOT_READY;
            self->mConfirmed = session;  // Ok, focused when the dialog opens
            *key = {{0, u'\r'}, {}};
            return EFI_SUCCESS;
        }
        self->mLeft = session;
        *key = {{0x17, 0}, {}};
        return EFI_SUCCESS;
    }
    static inline EFI_GUID exGuid = kSimpleTextInputExProtocolGuid;
    Shell mShell;
    bool mLeave;
    UINT64 mLeft = 0;
    UINT64 mConfirmed = 0;
    static constexpr UINT64 kMostIdleReads = 1000;
    UINT64 mIdleReads = 0;
};
