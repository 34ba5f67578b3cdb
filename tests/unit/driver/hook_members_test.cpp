#include "core/hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/boot_manager_hooks.h"
#include "boot/boot_now_list.h"
#include "boot/hdd_security.h"
#include "boot/key_matching.h"
#include "boot/post_hot_keys.h"
#include "boot/post_key_status.h"
#include "boot/post_logo.h"
#include "boot/post_screen.h"
#include "boot/setup_service.h"
#include "boot/system_password.h"
#include "boot/text_post_popups.h"
#include "core/password_encode.h"
#include "core/text_date_time.h"
#include "gsetup/graphics_mode.h"
#include "platform/board/platform_hooks.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"

namespace {

// ---- The built-in table -----------------------------------------------------------------

TEST(HookTable, EveryHookIdStandsInTableOrderAndTheEndEntryIsEmpty) {
    for (HOOK_ID id = 0xFFFF0001; id <= 0xFFFF0027; id++) {
        UINTN first = 0, last = 0;
        EXPECT_NE(FindHookList(id, &first, &last), 0u) << std::hex << id;
        EXPECT_EQ(gHookTable[id - 0xFFFF0001].Id, id);
    }
    UINTN first = 99, last = 0;
    EXPECT_NE(FindHookList(HOOK_ENTRY_END, &first, &last), 0u);
    EXPECT_EQ(last + 1, first);
    EXPECT_NE(FindHookList(HOOK_RESERVED_27, &first, &last), 0u);
    EXPECT_EQ(last + 1, first);
    // An unknown id: absent, and the out index is cleared.
    first = 99;
    EXPECT_EQ(FindHookList(0xFFFF0030, &first, &last), 0u);
    EXPECT_EQ(first, 0u);
    // A function word's value is never mistaken for an id.
    EXPECT_EQ(FindHookList(0, &first, &last), 0u);
}

// Every hook's members, by name and in order, as the hook table of the design lists them.
struct NamedMember {
    const char* name;
    const void* address;
};
#define MEMBER(f) NamedMember{#f, reinterpret_cast<const void*>(&f)}
const std::vector<std::pair<HOOK_ID, std::vector<NamedMember>>>& DesignedMembers() {
    static const std::vector<std::pair<HOOK_ID, std::vector<NamedMember>>> table = {
        {HOOK_POST_SCREEN_DRAW,
         {MEMBER(DrawPostLogoHook), MEMBER(HideSetupPromptHook), MEMBER(PendingResetHook), MEMBER(Draw4kSetupPromptHook),
          MEMBER(SignalConsoleReadyGroup), MEMBER(Hide4kSetupPromptHook)}},
        {HOOK_BOOT_PASSWORD_CHECK, {MEMBER(CheckBootPasswordHook), MEMBER(RegisterHddUnlockHook)}},
        {HOOK_SETUP_PASSWORD_CHECK,
         {MEMBER(PromptSetupPasswordHook), MEMBER(LabelBootOptionDrives), MEMBER(SetupEntryNotifyHook)}},
        {HOOK_BEFORE_BOOT_SELECTION, {MEMBER(EmptyHook)}},
        {HOOK_DRIVER_ENTRY, {MEMBER(InitPostMessageAreaHook), MEMBER(InstallPostStatusProtocol)}},
        {HOOK_POST_FLOW_START, {MEMBER(EmptyHook)}},
        {HOOK_KEY_TO_ACTION, {MEMBER(MapKeyToAction)}},
        {HOOK_POST_KEY_POLL, {MEMBER(PollPostHotKeysHook), MEMBER(KeyPollPlatformHook)}},
        {HOOK_BEFORE_LEGACY_BOOT, {MEMBER(EmptyHook), MEMBER(SelectGraphicsModeFromEdid), MEMBER(ClearLegacyRsdpCopyHook)}},
        {HOOK_AFTER_LEGACY_BOOT, {MEMBER(EmptyHook), MEMBER(RetryLegacyGroupHook)}},
        {HOOK_BEFORE_EFI_BOOT,
         {MEMBER(CancelPostTimerHook), MEMBER(SelectGraphicsModeFromEdid), MEMBER(CopyTablesToLegacyRegionHook),
          MEMBER(BootNotifyBeforeEfiHook), MEMBER(LaunchOsLoaderFallbackHook)}},
        {HOOK_AFTER_EFI_BOOT, {MEMBER(EmptyHook), MEMBER(BootNotifyAfterEfiHook)}},
        {HOOK_BOOT_OPTIONS_SAVED, {MEMBER(EmptyHook), MEMBER(CountBootOptionSavesHook)}},
        {HOOK_DEFAULTS_LOADED, {MEMBER(EmptyHook), MEMBER(UpdateSecureVarPresentHook), MEMBER(RefreshTpmStatusHook)}},
        {HOOK_POST_KEY_WAIT, {MEMBER(EmptyHook)}},
        {HOOK_RESERVED_10, {MEMBER(ReturnSuccess)}},
        {HOOK_RESERVED_11, {MEMBER(ReturnSuccess)}},
        {HOOK_RESERVED_12, {MEMBER(ReturnSuccess)}},
        {HOOK_RESERVED_13, {MEMBER(ReturnSuccess)}},
        {HOOK_PASSWORD_ENCODE, {MEMBER(EncodePasswordTextHook)}},
        {HOOK_GET_COLORS, {MEMBER(GetDefaultColorScheme)}},
        {HOOK_INPUT_KEY_REJECTED, {MEMBER(EmptyHook)}},
        {HOOK_USER_DEFAULTS_RESTORED, {MEMBER(EmptyHook)}},
        {HOOK_DEFAULT_CACHES_BUILT, {MEMBER(EmptyHook)}},
        {HOOK_PREVIOUS_VALUES_LOADED, {MEMBER(EmptyHook), MEMBER(UpdateSecureVarPresentHook)}},
        {HOOK_VALUE_CHANGED, {MEMBER(EmptyHook)}},
        {HOOK_BOOT_POPUP, {MEMBER(ShowTextBootMenu)}},
        {HOOK_BOOT_POPUP_SELECTION, {MEMBER(MarkBbsPopupCalledHook)}},
        {HOOK_LOAD_DEFAULTS, {MEMBER(LoadDefaultsHook)}},
        {HOOK_GRAPHICAL_SETUP_START,
         {MEMBER(ClearCmosFlagHook), MEMBER(EmptyHook), MEMBER(EmptyHook), MEMBER(EmptyHook),
          MEMBER(DisableSspOnSecuredDrives)}},
        {HOOK_CLICK_TO_ACTION, {MEMBER(MapMouseClickToAction)}},
        {HOOK_BEFORE_BOOT_NOW, {MEMBER(EmptyHook)}},
        {HOOK_POST_SCREEN_INIT, {MEMBER(EmptyHook)}},
        // The processor-setup copy runs twice, once per processor model range.
        {HOOK_FILTER_SETUP_PAGES,
         {MEMBER(FilterPagesByBootFlowHook), MEMBER(PatchTextDateTimeMethodsHook), MEMBER(CopyCpuSetupVariableHook),
          MEMBER(CopyCpuSetupVariableHookSecond)}},
        {HOOK_POST_TEXT_SCREEN, {MEMBER(EmptyHook), MEMBER(SignalConsoleReadyGroup)}},
        {HOOK_RESERVED_24, {MEMBER(EmptyHookWithArgs)}},
        {HOOK_POST_HOTKEY_FINISHED, {MEMBER(EmptyHook)}},
        {HOOK_SETUP_SCREENS_INIT,
         {MEMBER(EmptyHook), MEMBER(EmptyHook), MEMBER(PrepareCsmDefaultsHook), MEMBER(InstallSetupServiceHook)}},
        {HOOK_RESERVED_27, {}},
        {HOOK_ENTRY_END, {}},
    };
    return table;
}
#undef MEMBER

TEST(HookTable, EveryHookHasTheDesignedMembersInOrder) {
    // Names for the addresses, to show a difference by name.
    auto nameOf = [](const void* address) -> std::string {
        for (const auto& [id, members] : DesignedMembers())
            for (const NamedMember& member : members)
                if (member.address == address)
                    return member.name;
        return "unknown member";
    };
    for (const auto& [id, members] : DesignedMembers()) {
        UINTN first = 0, last = 0;
        ASSERT_NE(FindHookList(id, &first, &last), 0u) << std::hex << id;
        std::vector<std::string> actual, expected;
        for (UINTN m = first; m <= last && m >= first; m++) {
            const void* address = nullptr;
            std::memcpy(&address, &gHookMembers[m], sizeof(address));
            actual.push_back(nameOf(address));
        }
        for (const NamedMember& member : members)
            expected.push_back(member.name);
        EXPECT_EQ(actual, expected) << std::hex << id;
    }
}

// ---- The runners' rules over a table of test members --------------------------------------

std::vector<std::string> gCalls;

UINTN First() {
    gCalls.push_back("first");
    return 0;
}
UINTN Second() {
    gCalls.push_back("second");
    return 0;
}
UINTN Default() {
    gCalls.push_back("default");
    return 0;
}
EFI_STATUS WithArgs(UINTN a, UINTN b) {
    gCalls.push_back("args " + std::to_string(a) + " " + std::to_string(b));
    return EFI_SUCCESS;
}
EFI_STATUS DefaultWithArgs(UINTN a, UINTN b) {
    gCalls.push_back("default args " + std::to_string(a) + " " + std::to_string(b));
    return EFI_SUCCESS;
}
UINTN ReturnsSeven(UINTN a) { return 7 + a; }
UINTN ReturnsNine(UINTN a) { return 9 + a; }
UINTN ReturnsDefault(UINTN) { return 42; }
UINTN PasswordLowOne() { return 0x1100 | 1; }
UINTN PasswordLowTwo() { return 0xAB00 | 2; }
UINT32 KeyWriter(GUI_KEY_DATA* key) {
    key->ScanCode = 0x77;
    key->UnicodeChar = u'Z';
    return 5;
}
UINT32 KeyReader(GUI_KEY_DATA* key) {
    gCalls.push_back("key " + std::to_string(key->ScanCode) + " " + std::to_string(key->UnicodeChar));
    return 6;
}
EFI_STATUS DarkColors(UINT8* const colors[kTextUiColorCount]) {
    for (UINTN i = 0; i < kTextUiColorCount; i++)
        if (colors[i])
            *colors[i] = 0x07;
    return EFI_WARN_STALE_DATA;
}
UINT32 ClickNine(const VOID*) { return 9; }

constexpr HOOK_ID kNoArgs = 0xFFFF0001, kEmpty = 0xFFFF0016, kArgs = 0xFFFF0003, kLast = 0xFFFF0004,
                  kLastEmpty = 0xFFFF0005, kAbsent = 0xFFFF0009;

constexpr HOOK_MEMBER kMembers[] = {
    HOOK_MEMBER(), First, Second, WithArgs, WithArgs, ReturnsSeven, ReturnsNine, PasswordLowOne, PasswordLowTwo,
    KeyWriter, KeyReader, DarkColors, ClickNine,
};
constexpr HOOK_ENTRY kEntries[] = {
    {kNoArgs, HOOK_KIND::NoArgs, 1, 2},
    {kEmpty, HOOK_KIND::NoArgs, 3, 0},
    {kArgs, HOOK_KIND::WithArgs, 3, 2},
    {kLast, HOOK_KIND::ReturnLast, 5, 2},
    {kLastEmpty, HOOK_KIND::ReturnLast, 7, 0},
    {HOOK_BOOT_PASSWORD_CHECK, HOOK_KIND::BootPassword, 7, 2},
    {HOOK_KEY_TO_ACTION, HOOK_KIND::KeyToAction, 9, 2},
    {HOOK_GET_COLORS, HOOK_KIND::GetColors, 11, 1},
    {HOOK_CLICK_TO_ACTION, HOOK_KIND::ClickToAction, 12, 1},
    {HOOK_POST_KEY_POLL, HOOK_KIND::WithArgs, 3, 1},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 13, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};
constexpr HOOK_TABLE kTestTable = {kEntries, kMembers};

class HookRunners : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        UseHookTable(&kTestTable);
    }
    void TearDown() override { ResetSubsystems(); }
};

TEST_F(HookRunners, MembersRunInOrderAndTheDefaultOnlyForAnAbsentId) {
    RunHook(kNoArgs, Default);
    RunHook(kEmpty, Default);
    RunHook(kAbsent, Default);
    RunHook(kAbsent, nullptr);
    RunHookWithArgs(kArgs, DefaultWithArgs, 3, 4);
    RunHookWithArgs(kAbsent, DefaultWithArgs, 5, 6);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "second", "default", "args 3 4", "args 3 4", "default args 5 6"}));
}

TEST_F(HookRunners, KeyPollTimerRunsThePollHookWithTheEventAndContext) {
    host::HostFirmware firmware;
    int context = 0;
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PostKeyPollTimerCallback, &context, &timer),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 10000), EFI_SUCCESS);  // every millisecond
    firmware.AdvanceClock(2500);
    const std::string call = "args " + std::to_string(UINTN(timer)) + " " + std::to_string(UINTN(&context));
    EXPECT_EQ(gCalls, std::vector<std::string>(2, call));
    EXPECT_EQ(gBS->CloseEvent(timer), EFI_SUCCESS);
}

TEST_F(HookRunners, ReturnLastGivesTheLastMembersResultOrZeroForAnEmptyList) {
    EXPECT_EQ(RunHookReturnLast(kLast, ReturnsDefault, 1), 10u);
    EXPECT_EQ(RunHookReturnLast(kLastEmpty, ReturnsDefault, 1), 0u);
    EXPECT_EQ(RunHookReturnLast(kAbsent, ReturnsDefault, 1), 42u);
}

TEST_F(HookRunners, BootPasswordResultOrsTheLowBytesIntoTheLastResult) {
    EXPECT_EQ(RunBootPasswordHook(), UINT64(0xAB00 | 3));
}

TEST_F(HookRunners, KeyMembersEachSeeTheOriginalRecordAndTheCallersStaysUntouched) {
    GUI_KEY_DATA key = {};
    key.ScanCode = 2;
    key.UnicodeChar = u'a';
    EXPECT_EQ(RunKeyToActionHook(&key), 6u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"key 2 97"}));
    EXPECT_EQ(key.ScanCode, 2);
    EXPECT_EQ(key.UnicodeChar, u'a');
}

TEST_F(HookRunners, ColourAndClickHooksGiveTheLastMembersResult) {
    UINT8 first = 0, third = 0;
    UINT8* colors[kTextUiColorCount] = {&first, nullptr, &third};
    EXPECT_EQ(RunGetColorsHook(colors), EFI_WARN_STALE_DATA);
    EXPECT_EQ(first, 0x07);
    EXPECT_EQ(third, 0x07);
    EXPECT_EQ(RunClickToActionHook(nullptr), 9u);
}

TEST(HookDefaults, ColoursAndClicksUseTheDefaults) {
    UINT8 values[kTextUiColorCount] = {};
    UINT8* colors[kTextUiColorCount];
    for (UINTN i = 0; i < kTextUiColorCount; i++)
        colors[i] = i == 3 ? nullptr : &values[i];
    EXPECT_EQ(RunGetColorsHook(colors), EFI_SUCCESS);
    EXPECT_EQ(values[0], 0x70);
    EXPECT_EQ(values[1], 0x08);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(values[14], 0x10);
    struct {
        UINT32 kind, action;
    } clicks[] = {{1, 13}, {2, 20}, {4, 9}, {6, 21}, {9, 22}, {3, 0}};
    for (auto& c : clicks)
        EXPECT_EQ(RunClickToActionHook(&c.kind), c.action) << c.kind;
    EXPECT_EQ(RunClickToActionHook(nullptr), 0u);
}

}  // namespace
