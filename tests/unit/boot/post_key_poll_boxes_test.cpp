// The POST key poll and the boxes that wait for keys while its 0.5-s timer runs: each key is
// typed on a tick of the poll, so the poll would see it first; every box of the POST manager
// (message boxes, menu, text entry, the progress box between two updates, an override's box)
// still gets every key, and after the box the poll takes a hot key again. Another driver's
// key-status poll leaves a claimed key where it is.
#include <memory>
#include <string>
#include <vector>

#include "boot/post_screen/post_screen.h"
#include "boot/road/post_key_status.h"
#include "boot/road/post_manager.h"
#include "core/console_key_claims.h"
#include "core/text_popups.h"
#include "platform/lib/events.h"
#include "strings/string_ids.h"
#include "system/post_screen_override.h"
#include "text_popup_scene.h"
#include "timed_keys.h"

namespace {

using namespace popup_test;

constexpr uint64_t kPollPeriod = 5000000;  // 0.5 s in 100 ns units
constexpr UINT16 kScanF2 = 0x0C;

CHAR16* W(const CHAR16* text) { return const_cast<CHAR16*>(text); }

class PostKeyPollBoxes : public PopupScene {
protected:
    std::unique_ptr<boot_test::TimedKeys> typed;
    uint64_t mPollStart = 0;

    void SetUp() override {
        PopupScene::SetUp();
        keys.reset();  // the scene's scripted keys give way to keys typed in time
        typed = std::make_unique<boot_test::TimedKeys>(firmware);
        StartPostKeyPolling();
        ASSERT_NE(gPostKeyPollTimer, nullptr);
        mPollStart = firmware.Now();
    }
    void TearDown() override {
        typed.reset();
        PopupScene::TearDown();
    }

    // Each key arrives exactly when a tick of the poll fires, one tick apart, from the next
    // tick on: the tick runs before anyone else can read it.
    void TypeOnPollTicks(const std::vector<Key>& script) {
        uint64_t tick = mPollStart + ((firmware.Now() - mPollStart) / kPollPeriod + 1) * kPollPeriod;
        for (const Key& key : script) {
            typed->At(tick, key.scan, key.character);
            tick += kPollPeriod;
        }
    }
    // With no box open the poll runs again: F2 typed on a tick asks for setup.
    void ExpectThePollTakesAHotKey() {
        EXPECT_FALSE(ConsoleKeysClaimed());
        gEnterSetupRequest = 0;
        TypeOnPollTicks({{kScanF2, 0}});
        firmware.AdvanceClock(1000000);
        EXPECT_EQ(gEnterSetupRequest, 1);
        EXPECT_EQ(typed->Pending(), 0u);
        gEnterSetupRequest = 0;
    }
};

TEST_F(PostKeyPollBoxes, EveryBoxOfThePostManagerGetsEveryKeyTypedIntoIt) {
    struct Case {
        const char* name;
        std::vector<Key> script;
        bool (*run)();
    } const cases[] = {
        {"slot 4: Ok/Cancel, Right and Enter", {{kScanRight, 0}, {0, u'\r'}},
         [] {
             UINT8 button = 0x77;
             return PostManagerMessageBox(W(u"Four"), W(u"Right, Enter"), kButtonsOkCancel, &button) == EFI_SUCCESS &&
                    button == 1;
         }},
        {"slot 14: three buttons, Right, Right and Enter", {{kScanRight, 0}, {kScanRight, 0}, {0, u'\r'}},
         [] {
             UINT16 ids[] = {STR_YES, STR_NO, STR_CANCEL};
             UINT8 button = 0x77;
             return PostManagerMessageBoxEx(W(u"Fourteen"), W(u"Right, Right, Enter"), nullptr, 2, kButtonsCustom, ids,
                                            3, nullptr, 0, &button, nullptr) == EFI_SUCCESS &&
                    button == 2;
         }},
        {"the text box behind slot 14, called by the system itself: Right and Enter", {{kScanRight, 0}, {0, u'\r'}},
         [] {
             UINT8 button = 0x77;
             return ShowPostMessageBox(W(u"Own"), W(u"Right, Enter"), nullptr, 2, kButtonsYesNo, nullptr, 0, nullptr,
                                       0, &button, nullptr) == EFI_SUCCESS &&
                    button == 1;
         }},
        {"slot 13: the menu, Down, Down and Enter", {{kScanDown, 0}, {kScanDown, 0}, {0, u'\r'}},
         [] {
             POST_MENU_ITEM items[3] = {};
             items[0].TextId = STR_YES;
             items[1].TextId = STR_NO;
             items[2].TextId = STR_CANCEL;
             UINT16 selection = 0;
             return PostManagerDisplayMenu(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, 3, &selection) == EFI_SUCCESS && selection == 2;
         }},
        {"slot 17: a field typed into, then Enter", {{0, u'a'}, {0, u'b'}, {0, u'1'}, {0, u'2'}, {0, u'\r'}},
         [] {
             CHAR16 text[9] = u"";
             POST_TEXT_ENTRY_ITEM item = {STR_ENTER_PASSWORD, 8, 0, 0, {}, text};
             return PostManagerTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, &item, 1, nullptr) == EFI_SUCCESS &&
                    std::u16string(text) == u"ab12";
         }},
        {"slot 15: Esc typed while the caller works reaches the next update", {{kScanEsc, 0}},
         [] {
             VOID* box = nullptr;
             POST_MSGBOX_KEY key = {};
             bool ok = PostManagerProgressBox(1, W(u"Progress"), W(u"Copying"), nullptr, 0, &box, nullptr) ==
                       EFI_SUCCESS;
             (void)gBS->Stall(1500000);  // the work between two updates
             ok &= PostManagerProgressBox(2, nullptr, nullptr, nullptr, 50, &box, &key) == EFI_SUCCESS;
             ok &= PostManagerProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr) == EFI_SUCCESS;
             return ok && key.ScanCode == kScanEsc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeOnPollTicks(c.script);
        EXPECT_TRUE(c.run());
        EXPECT_EQ(typed->Pending(), 0u);
        EXPECT_EQ(gEnterSetupRequest, 0);
        ExpectThePollTakesAHotKey();
    }
}

// An override that draws its own box and reads its own keys, three of them.
struct KeyReadingOverride {
    static inline UINTN keysRead = 0;
    static EFI_STATUS EFIAPI Accept(UINT32, BOOLEAN, VOID*, VOID*) { return EFI_SUCCESS; }
    static EFI_STATUS EFIAPI Initialize(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
    static EFI_STATUS EFIAPI MessageBoxEx(CHAR16*, CHAR16*, CHAR16*, UINT32, UINT8, UINT16*, UINT16, POST_MSGBOX_KEY*,
                                          UINT16, UINT8* outButton, POST_MSGBOX_KEY*) {
        VOID* found = nullptr;
        if (IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &found)))
            return EFI_NOT_FOUND;
        auto* input = static_cast<EXTENDED_KEY_INPUT_PROTOCOL*>(found);
        for (keysRead = 0; keysRead < 3;) {
            GUI_KEY_DATA key = {};
            const EFI_STATUS status = input->ReadKey(input, &key);
            if (status == EFI_SUCCESS)
                keysRead++;
            else if (status != EFI_NOT_READY)
                break;
            (void)gBS->Stall(1000);
        }
        *outButton = UINT8(keysRead);
        return EFI_SUCCESS;
    }
};

TEST_F(PostKeyPollBoxes, AnOverridesBoxGetsItsKeysAndAKeyStatusPollLeavesAClaimedKey) {
    POST_SCREEN_OVERRIDE_PROTOCOL protocol = {};
    protocol.SetSharedData = KeyReadingOverride::Accept;
    protocol.Initialize = KeyReadingOverride::Initialize;
    protocol.MessageBoxEx = KeyReadingOverride::MessageBoxEx;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kPostScreenOverrideProtocolGuid, EFI_NATIVE_INTERFACE, &protocol),
              EFI_SUCCESS);
    TypeOnPollTicks({{0, u'x'}, {0, u'y'}, {0, u'z'}});
    UINT8 button = 0;
    EXPECT_EQ(PostManagerMessageBoxEx(W(u"T"), W(u"M"), nullptr, 2, kButtonsOk, nullptr, 0, nullptr, 0, &button,
                                      nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(button, 3);
    ExpectThePollTakesAHotKey();
    EXPECT_EQ(gBS->UninstallProtocolInterface(handle, &kPostScreenOverrideProtocolGuid, &protocol), EFI_SUCCESS);
    ResetPostManager();

    // While a box of ours has the keys, another driver's poll of the key status reads none.
    CloseEventAndClear(&gPostKeyPollTimer);
    typed->At(firmware.Now(), kScanF2, 0);
    UINT8 setup = 0;
    UINT32 flow = 0;
    {
        const ConsoleKeyClaim claim;
        EXPECT_EQ(PollPostKeyStatus(&setup, &flow), EFI_NOT_READY);
        EXPECT_EQ(typed->Pending(), 1u);
    }
    EXPECT_EQ(PollPostKeyStatus(&setup, &flow), EFI_SUCCESS);
    EXPECT_EQ(setup, 1);
    EXPECT_EQ(typed->Pending(), 0u);
}

}  // namespace
