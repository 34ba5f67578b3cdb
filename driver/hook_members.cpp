// The composition of the hooks: every member list of the built-in table and the defaults the
// runners fall back on. This is one of the few files that names functions of every subsystem;
// the core itself only runs the hooks by id.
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
#include "driver/hook_members.h"
#include "core/password_encode.h"
#include "core/text_date_time.h"
#include "gsetup/graphics_mode.h"
#include "platform/board/platform_hooks.h"

// Every member list, in table order and in the order each list runs. Index 0 is unused so
// that a first index of 0 can mean "absent".
constexpr HOOK_MEMBER gHookMembers[] = {
    HOOK_MEMBER(),
    // 0x01 HOOK_POST_SCREEN_DRAW (first 1)
    DrawPostLogoHook, HideSetupPromptHook, PendingResetHook, Draw4kSetupPromptHook, SignalConsoleReadyGroup,
    Hide4kSetupPromptHook,
    // 0x02 HOOK_BOOT_PASSWORD_CHECK (7)
    CheckBootPasswordHook, RegisterHddUnlockHook,
    // 0x03 HOOK_SETUP_PASSWORD_CHECK (9)
    PromptSetupPasswordHook, LabelBootOptionDrives, SetupEntryNotifyHook,
    // 0x04 HOOK_BEFORE_BOOT_SELECTION (12)
    EmptyHook,
    // 0x05 HOOK_DRIVER_ENTRY (13)
    InitPostMessageAreaHook, InstallPostStatusProtocol,
    // 0x06 HOOK_POST_FLOW_START (15)
    EmptyHook,
    // 0x07 HOOK_KEY_TO_ACTION (16)
    MapKeyToAction,
    // 0x08 HOOK_POST_KEY_POLL (17)
    PollPostHotKeysHook, KeyPollPlatformHook,
    // 0x09 HOOK_BEFORE_LEGACY_BOOT (19)
    EmptyHook, SelectGraphicsModeFromEdid, ClearLegacyRsdpCopyHook,
    // 0x0A HOOK_AFTER_LEGACY_BOOT (22)
    EmptyHook, RetryLegacyGroupHook,
    // 0x0B HOOK_BEFORE_EFI_BOOT (24)
    CancelPostTimerHook, SelectGraphicsModeFromEdid, CopyTablesToLegacyRegionHook, BootNotifyBeforeEfiHook,
    LaunchOsLoaderFallbackHook,
    // 0x0C HOOK_AFTER_EFI_BOOT (29)
    EmptyHook, BootNotifyAfterEfiHook,
    // 0x0D HOOK_BOOT_OPTIONS_SAVED (31)
    EmptyHook, CountBootOptionSavesHook,
    // 0x0E HOOK_DEFAULTS_LOADED (33)
    EmptyHook, UpdateSecureVarPresentHook, RefreshTpmStatusHook,
    // 0x0F HOOK_POST_KEY_WAIT (36)
    EmptyHook,
    // 0x10-0x13 HOOK_RESERVED (37, 38, 39, 40)
    ReturnSuccess, ReturnSuccess, ReturnSuccess, ReturnSuccess,
    // 0x14 HOOK_PASSWORD_ENCODE (41)
    EncodePasswordTextHook,
    // 0x15 HOOK_GET_COLORS (42)
    GetDefaultColorScheme,
    // 0x16 HOOK_INPUT_KEY_REJECTED (43)
    EmptyHook,
    // 0x17 HOOK_USER_DEFAULTS_RESTORED (44)
    EmptyHook,
    // 0x18 HOOK_DEFAULT_CACHES_BUILT (45)
    EmptyHook,
    // 0x19 HOOK_PREVIOUS_VALUES_LOADED (46)
    EmptyHook, UpdateSecureVarPresentHook,
    // 0x1A HOOK_VALUE_CHANGED (48)
    EmptyHook,
    // 0x1B HOOK_BOOT_POPUP (49)
    ShowTextBootMenu,
    // 0x1C HOOK_BOOT_POPUP_SELECTION (50)
    MarkBbsPopupCalledHook,
    // 0x1D HOOK_LOAD_DEFAULTS (51)
    LoadDefaultsHook,
    // 0x1E HOOK_GRAPHICAL_SETUP_START (52)
    ClearCmosFlagHook, EmptyHook, EmptyHook, EmptyHook, DisableSspOnSecuredDrives,
    // 0x1F HOOK_CLICK_TO_ACTION (57)
    MapMouseClickToAction,
    // 0x20 HOOK_BEFORE_BOOT_NOW (58)
    EmptyHook,
    // 0x21 HOOK_POST_SCREEN_INIT (59)
    EmptyHook,
    // 0x22 HOOK_FILTER_SETUP_PAGES (60)
    FilterPagesByBootFlowHook, PatchTextDateTimeMethodsHook, CopyCpuSetupVariableHook, CopyCpuSetupVariableHookSecond,
    // 0x23 HOOK_POST_TEXT_SCREEN (64)
    EmptyHook, SignalConsoleReadyGroup,
    // 0x24 HOOK_RESERVED (66)
    EmptyHookWithArgs,
    // 0x25 HOOK_POST_HOTKEY_FINISHED (67)
    EmptyHook,
    // 0x26 HOOK_SETUP_SCREENS_INIT (68)
    EmptyHook, EmptyHook, PrepareCsmDefaultsHook, InstallSetupServiceHook,
    // 0x27 HOOK_RESERVED: no members (72)
};

namespace {

constexpr UINTN kMemberCount = sizeof(gHookMembers) / sizeof(gHookMembers[0]);
}  // namespace

constexpr HOOK_ENTRY gHookTable[] = {
    {HOOK_POST_SCREEN_DRAW, HOOK_KIND::NoArgs, 1, 6},
    {HOOK_BOOT_PASSWORD_CHECK, HOOK_KIND::BootPassword, 7, 2},
    {HOOK_SETUP_PASSWORD_CHECK, HOOK_KIND::NoArgs, 9, 3},
    {HOOK_BEFORE_BOOT_SELECTION, HOOK_KIND::NoArgs, 12, 1},
    {HOOK_DRIVER_ENTRY, HOOK_KIND::NoArgs, 13, 2},
    {HOOK_POST_FLOW_START, HOOK_KIND::NoArgs, 15, 1},
    {HOOK_KEY_TO_ACTION, HOOK_KIND::KeyToAction, 16, 1},
    {HOOK_POST_KEY_POLL, HOOK_KIND::WithArgs, 17, 2},
    {HOOK_BEFORE_LEGACY_BOOT, HOOK_KIND::NoArgs, 19, 3},
    {HOOK_AFTER_LEGACY_BOOT, HOOK_KIND::NoArgs, 22, 2},
    {HOOK_BEFORE_EFI_BOOT, HOOK_KIND::NoArgs, 24, 5},
    {HOOK_AFTER_EFI_BOOT, HOOK_KIND::NoArgs, 29, 2},
    {HOOK_BOOT_OPTIONS_SAVED, HOOK_KIND::NoArgs, 31, 2},
    {HOOK_DEFAULTS_LOADED, HOOK_KIND::NoArgs, 33, 3},
    {HOOK_POST_KEY_WAIT, HOOK_KIND::NoArgs, 36, 1},
    {HOOK_RESERVED_10, HOOK_KIND::ReturnLast, 37, 1},
    {HOOK_RESERVED_11, HOOK_KIND::ReturnLast, 38, 1},
    {HOOK_RESERVED_12, HOOK_KIND::ReturnLast, 39, 1},
    {HOOK_RESERVED_13, HOOK_KIND::ReturnLast, 40, 1},
    {HOOK_PASSWORD_ENCODE, HOOK_KIND::WithArgs, 41, 1},
    {HOOK_GET_COLORS, HOOK_KIND::GetColors, 42, 1},
    {HOOK_INPUT_KEY_REJECTED, HOOK_KIND::NoArgs, 43, 1},
    {HOOK_USER_DEFAULTS_RESTORED, HOOK_KIND::NoArgs, 44, 1},
    {HOOK_DEFAULT_CACHES_BUILT, HOOK_KIND::NoArgs, 45, 1},
    {HOOK_PREVIOUS_VALUES_LOADED, HOOK_KIND::NoArgs, 46, 2},
    {HOOK_VALUE_CHANGED, HOOK_KIND::NoArgs, 48, 1},
    {HOOK_BOOT_POPUP, HOOK_KIND::NoArgs, 49, 1},
    {HOOK_BOOT_POPUP_SELECTION, HOOK_KIND::NoArgs, 50, 1},
    {HOOK_LOAD_DEFAULTS, HOOK_KIND::WithArgs, 51, 1},
    {HOOK_GRAPHICAL_SETUP_START, HOOK_KIND::NoArgs, 52, 5},
    {HOOK_CLICK_TO_ACTION, HOOK_KIND::ClickToAction, 57, 1},
    {HOOK_BEFORE_BOOT_NOW, HOOK_KIND::NoArgs, 58, 1},
    {HOOK_POST_SCREEN_INIT, HOOK_KIND::NoArgs, 59, 1},
    {HOOK_FILTER_SETUP_PAGES, HOOK_KIND::NoArgs, 60, 4},
    {HOOK_POST_TEXT_SCREEN, HOOK_KIND::NoArgs, 64, 2},
    {HOOK_RESERVED_24, HOOK_KIND::WithArgs, 66, 1},
    {HOOK_POST_HOTKEY_FINISHED, HOOK_KIND::NoArgs, 67, 1},
    {HOOK_SETUP_SCREENS_INIT, HOOK_KIND::NoArgs, 68, 4},
    {HOOK_RESERVED_27, HOOK_KIND::NoArgs, 72, 0},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 72, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};

namespace {

constexpr UINTN kEntryCount = sizeof(gHookTable) / sizeof(gHookTable[0]);

// The table is constant: its shape is proved here, not at run time.
constexpr bool TableIsWellFormed() {
    UINTN next = 1;
    for (UINTN i = 0; i + 1 < kEntryCount; i++) {
        if (!IsHookId(gHookTable[i].Id) || gHookTable[i].First != next)
            return false;
        next += gHookTable[i].Count;
    }
    return next == kMemberCount && gHookTable[kEntryCount - 1].Id == 0 &&
           gHookTable[kEntryCount - 2].Id == HOOK_ENTRY_END;
}
static_assert(TableIsWellFormed(), "hook member indexes must follow each other");

// Reading a union field other than the one a member was built with is not a constant
// expression, so this proves every member has the shape its hook's runner calls.
constexpr bool MemberMatchesKind(const HOOK_MEMBER& member, HOOK_KIND kind) {
    switch (kind) {
    case HOOK_KIND::NoArgs:
    case HOOK_KIND::BootPassword:
        return member.Function != nullptr;
    case HOOK_KIND::WithArgs:
        return member.WithArgs != nullptr;
    case HOOK_KIND::ReturnLast:
        return member.ReturnLast != nullptr;
    case HOOK_KIND::KeyToAction:
        return member.Key != nullptr;
    case HOOK_KIND::GetColors:
        return member.Colors != nullptr;
    case HOOK_KIND::ClickToAction:
        return member.Click != nullptr;
    }
    return false;
}

constexpr bool MembersMatchTheirHooks() {
    for (UINTN i = 0; i + 1 < kEntryCount; i++)
        for (UINTN m = gHookTable[i].First; m < UINTN(gHookTable[i].First) + gHookTable[i].Count; m++)
            if (!MemberMatchesKind(gHookMembers[m], gHookTable[i].Kind))
                return false;
    return true;
}
static_assert(MembersMatchTheirHooks(), "a hook member has the wrong shape for its hook");

}  // namespace

constexpr HOOK_DEFAULTS gHookDefaults = {
    PromptBootPassword,
    MapKeyToAction,
    GetDefaultColorScheme,
    MapMouseClickToAction,
};

constexpr HOOK_TABLE gBuiltInHookTable = {gHookTable, gHookMembers};

VOID InstallSystemHooks() { InstallBuiltInHooks(&gBuiltInHookTable, &gHookDefaults); }
