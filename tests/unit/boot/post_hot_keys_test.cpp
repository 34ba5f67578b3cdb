// The POST key poll: which key asks for what, with and without modifiers, a burst, a
// decision already made, Tab off the logo, F8's message once, a missing key service; the
// Key#### table's load by the global GUID with "BootOptionSupport"; and the operating
// system's boot-to-firmware-UI request.
#include <memory>
#include <string>
#include <vector>

#include "board_key_service.h"
#include "boot/road/boot_flow.h"
#include "boot/road/post_hot_keys.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_screen.h"
#include "boot_fixture.h"
#include "core/hooks.h"
#include "uefi/protocol/simple_text_input_ex.h"

namespace {

using namespace boot_test;

constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

class PostHotKeysTest : public BootTest {
protected:
    void SetUp() override {
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
        mKeys = std::make_unique<BoardKeyService>();
    }
    void TearDown() override {
        mKeys.reset();
        ReleaseTextScreenBuffers();
        FreeGlyphWidthCache();
    }
    // One Key#### hot key (one key) for Boot#### `option`, which exists.
    void SeedKeyOption(const std::u16string& name, uint32_t keyData, uint16_t option, uint16_t scan, uint16_t character,
                       const EFI_GUID& guid = kGlobalVariableGuid) {
        const Bytes boot = LoadOption(1, u"hot", FilePath(u"\\hot.efi"));
        SeedBoot(option, boot);
        UINT32 crc = 0;
        ASSERT_EQ(gBS->CalculateCrc32(const_cast<uint8_t*>(boot.data()), boot.size(), &crc), EFI_SUCCESS);
        Bytes key;
        PutU32(key, keyData | 1u << 30);
        PutU32(key, crc);
        PutU16(key, option);
        PutU16(key, scan);
        PutU16(key, character);
        mFirmware.SeedVariable(name, guid, kNvBsRt, key);
    }
    void ClearDecision() {
        gEnterSetupRequest = 0;
        gBootFlow = 0;
        gHotKeyBootOption = ~UINT64(0);
    }

    std::unique_ptr<BoardKeyService> mKeys;
};

TEST_F(PostHotKeysTest, WhatEachKeyAsksFor) {
    // Ctrl+DEL and Shift+F5 (shift and control, either side) boot Boot0007 and Boot0008.
    SeedKeyOption(u"Key0001", 1u << 9, 7, 0x08, 0);
    SeedKeyOption(u"Key0002", 1u << 8 | 1u << 9, 8, 0x0F, 0);
    LoadHotKeyOptions();
    ASSERT_EQ(gHotKeyOptionCount, 2u);
    struct Case {
        const char* name;
        UINT16 scan;
        CHAR16 character;
        UINT32 shift;
        UINT8 setup;
        UINT32 flow;
        UINT64 option;
    } const cases[] = {
        {"DEL", 0x08, 0, 0, 1, 0, ~UINT64(0)},
        {"DEL, state valid", 0x08, 0, kValid, 1, 0, ~UINT64(0)},
        {"F2", 0x0C, 0, 0, 1, 0, ~UINT64(0)},
        {"'.'", 0, u'.', 0, 1, 0, ~UINT64(0)},
        {"F8", 0x12, 0, 0, 0, 6, ~UINT64(0)},
        {"Ctrl+DEL", 0x08, 0, kValid | EFI_LEFT_CONTROL_PRESSED, 0, 0xA, 7},
        {"Alt+F2", 0x0C, 0, kValid | EFI_LEFT_ALT_PRESSED, 0, 0, ~UINT64(0)},
        {"left Shift + right Ctrl + F5", 0x0F, 0, kValid | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_CONTROL_PRESSED, 0, 0xA, 8},
        {"Shift+F5", 0x0F, 0, kValid | EFI_RIGHT_SHIFT_PRESSED, 0, 0, ~UINT64(0)},
        {"F5", 0x0F, 0, 0, 0, 0, ~UINT64(0)},
        {"'a'", 0, u'a', 0, 0, 0, ~UINT64(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDecision();
        mKeys->Push(c.scan, c.character, c.shift);
        // A poll ends on an empty buffer, or once a key made the decision.
        EXPECT_EQ(PollPostHotKeysHook(0, 0), c.setup || c.flow ? EFI_SUCCESS : EFI_NOT_READY);
        EXPECT_EQ(gEnterSetupRequest, c.setup);
        EXPECT_EQ(gBootFlow, c.flow);
        EXPECT_EQ(gHotKeyBootOption, c.option);
    }
}

TEST_F(PostHotKeysTest, OneKeyPerBurstAndNoneAfterADecision) {
    mKeys->Push(0, u'x');
    mKeys->Push(0x08, 0);  // dropped with the burst
    mKeys->Push(0x12, 0);
    EXPECT_EQ(PollPostHotKeysHook(0, 0), EFI_NOT_READY);
    EXPECT_EQ(mKeys->Pending(), 0u);
    EXPECT_EQ(gEnterSetupRequest, 0);
    EXPECT_EQ(gBootFlow, 0u);

    // A partial key is no key.
    mKeys->Push(0, 0, 0, kKeyToggleStateExposed);
    EXPECT_EQ(PollPostHotKeysHook(0, 0), EFI_NOT_READY);

    mKeys->Push(0x0C, 0);
    EXPECT_EQ(PollPostHotKeysHook(0, 0), EFI_SUCCESS);
    EXPECT_EQ(gEnterSetupRequest, 1);
    // Decided: later keys are left where they are.
    mKeys->Push(0x12, 0);
    EXPECT_EQ(PollPostHotKeysHook(0, 0), EFI_SUCCESS);
    EXPECT_EQ(mKeys->Pending(), 1u);
    EXPECT_EQ(gBootFlow, 0u);
}

TEST_F(PostHotKeysTest, F8PrintsItsMessageOnce) {
    for (int i = 0; i < 2; i++) {
        ClearDecision();
        mKeys->Push(0x12, 0);
        (void)PollPostHotKeysHook(0, 0);
        EXPECT_EQ(gBootFlow, 6u);
    }
    const std::u16string screen(gActiveTextScreen->Characters, gActiveTextScreen->Characters + kTextScreenCells);
    const size_t first = screen.find(u"Entering Boot Menu...");
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(screen.find(u"Entering Boot Menu...", first + 1), std::u16string::npos);
}

TEST_F(PostHotKeysTest, TabAndShiftTabLeaveTheLogo) {
    for (UINT32 shift : {0u, kValid | EFI_LEFT_SHIFT_PRESSED}) {
        gQuietBootMode = 1;
        mKeys->Push(0, 9, shift);
        (void)PollPostHotKeysHook(0, 0);
        EXPECT_EQ(gQuietBootMode, 0);
    }
    // Without the logo Tab does nothing.
    mKeys->Push(0, 9);
    (void)PollPostHotKeysHook(0, 0);
    EXPECT_EQ(gQuietBootMode, 0);
    EXPECT_EQ(gEnterSetupRequest, 0);
}

TEST_F(PostHotKeysTest, NoKeyServiceChangesNothing) {
    mKeys.reset();
    EXPECT_EQ(PollPostHotKeysHook(0, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(gEnterSetupRequest, 0);
    EXPECT_EQ(gBootFlow, 0u);
}

// Only the global-variable GUID holds Key#### options; "BootOptionSupport" gains bit 0 and a
// key count of 1, keeps its other bits and its attributes (6 when it was absent).
TEST_F(PostHotKeysTest, LoadTakesOnlyGlobalKeyOptionsAndMarksSupport) {
    const EFI_GUID vendor = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    SeedKeyOption(u"Key0001", 0, 7, 0x0B, 0, vendor);
    SeedKeyOption(u"Key0002", 0, 8, 0x0E, 0);
    SeedKeyOption(u"Key00021", 0, 9, 0x0D, 0);  // not a Key#### name
    LoadHotKeyOptions();
    ASSERT_EQ(gHotKeyOptionCount, 1u);
    EXPECT_EQ(gHotKeyOptions[0].BootOption, 8);
    auto support = mFirmware.FindVariable(u"BootOptionSupport", kGlobalVariableGuid);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->attributes, 6u);
    EXPECT_EQ(support->data, (Bytes{1, 1, 0, 0}));  // hot keys of one key stroke

    mFirmware.SeedVariable(u"BootOptionSupport", kGlobalVariableGuid, kNvBsRt, {0x02, 0x03, 0, 0});
    LoadHotKeyOptions();
    support = mFirmware.FindVariable(u"BootOptionSupport", kGlobalVariableGuid);
    EXPECT_EQ(support->attributes, kNvBsRt);
    EXPECT_EQ(support->data, (Bytes{0x03, 0x01, 0, 0}));
}

TEST_F(PostHotKeysTest, BootToFirmwareUiBecomesBootFlowFour) {
    // Absent: written as 0 with attributes 7.
    EXPECT_EQ(HandleOsIndicationsBootToUi(), EFI_SUCCESS);
    auto indications = mFirmware.FindVariable(u"OsIndications", kGlobalVariableGuid);
    ASSERT_TRUE(indications);
    EXPECT_EQ(indications->attributes, 7u);
    EXPECT_EQ(indications->data, Bytes(8, 0));
    EXPECT_EQ(mFirmware.FindVariable(u"OsIndicationsSupported", kGlobalVariableGuid)->data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(mFirmware.FindVariable(u"BootFlow", kBootFlowVariableGuid));

    mFirmware.SeedVariable(u"OsIndications", kGlobalVariableGuid, kNvBsRt, {3, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(HandleOsIndicationsBootToUi(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.FindVariable(u"OsIndications", kGlobalVariableGuid)->data, (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
    const auto flow = mFirmware.FindVariable(u"BootFlow", kBootFlowVariableGuid);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->data, (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(flow->attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS));
}

// The key-poll timer's notify function runs HOOK_POST_KEY_POLL's members with the event and
// its context, here over a table with one recording member.
std::vector<std::string> gPollCalls;
EFI_STATUS RecordPoll(UINTN event, UINTN context) {
    gPollCalls.push_back("args " + std::to_string(event) + " " + std::to_string(context));
    return EFI_SUCCESS;
}
constexpr HOOK_MEMBER kPollMembers[] = {HOOK_MEMBER(), RecordPoll};
constexpr HOOK_ENTRY kPollEntries[] = {
    {HOOK_POST_KEY_POLL, HOOK_KIND::WithArgs, 1, 1},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 2, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};
constexpr HOOK_TABLE kPollTable = {kPollEntries, kPollMembers};

TEST_F(BootTest, KeyPollTimerRunsThePollHookWithTheEventAndContext) {
    gPollCalls.clear();
    UseHookTable(&kPollTable);
    int context = 0;
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PostKeyPollTimerCallback, &context, &timer),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 10000), EFI_SUCCESS);  // every millisecond
    mFirmware.AdvanceClock(2500);
    const std::string call = "args " + std::to_string(UINTN(timer)) + " " + std::to_string(UINTN(&context));
    EXPECT_EQ(gPollCalls, std::vector<std::string>(2, call));
    EXPECT_EQ(gBS->CloseEvent(timer), EFI_SUCCESS);
    UseHookTable(nullptr);
}

}  // namespace
