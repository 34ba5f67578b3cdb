#include "driver/hook_members.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/boot_manager_hooks.h"
#include "boot/options/boot_now_list.h"
#include "boot/passwords/hdd_security.h"
#include "boot/road/key_matching.h"
#include "boot/road/post_hot_keys.h"
#include "boot/road/post_key_status.h"
#include "boot/post_screen/post_logo.h"
#include "boot/post_screen/post_screen.h"
#include "boot/setup_service.h"
#include "boot/passwords/system_password.h"
#include "boot/text/text_post_popups.h"
#include "core/password_encode.h"
#include "core/text_date_time.h"
#include "gsetup/graphics_mode.h"
#include "platform/board/platform_hooks.h"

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
