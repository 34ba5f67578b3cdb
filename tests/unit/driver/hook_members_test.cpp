/*
 * Checks the table that maps hook ids to ranges of members, then runs hooks and looks at what they
 * leave in the variable store, the protocol database or the caller's buffers. Most hook runs are
 * handed a default that counts its calls, so a count still at 0 shows that the hook's members ran
 * instead. The fixture gives each behaviour test its own host firmware and resets the subsystems
 * afterwards; the table test and the colour and click test run without one.
 */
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
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/subsystem_reset.h"
#include "system/post_key_status_protocol.h"
#include "system/setup_service_protocol.h"

namespace {

// ---- The built-in table -----------------------------------------------------------------

TEST(HookTable, EveryHookIdStandsInTableOrderAndTheEndEntryIsEmpty) {
    // The ids are consecutive, so an id's index is its distance from 0xFFFF0001: 0xFFFF0027 stands
    // at index 0x26. An entry inserted out of order would break this for the ids after it.
    for (HOOK_ID id = 0xFFFF0001; id <= 0xFFFF0027; id++) {
        UINTN first = 0, last = 0;
        EXPECT_NE(FindHookList(id, &first, &last), 0u) << std::hex << id;
        EXPECT_EQ(gHookTable[id - 0xFFFF0001].Id, id);
    }
    UINTN first = 99, last = 0;
    EXPECT_NE(FindHookList(HOOK_ENTRY_END, &first, &last), 0u);
    // The range is inclusive at both ends, so an empty one has its last index just before its
    // first. The sum is unsigned and also holds when first is 0 and last has wrapped round.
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

// ---- What each hook id does when the system runs it -------------------------------------

// Every variable of the store by name, with its bytes.
std::vector<std::pair<std::u16string, std::vector<UINT8>>> AllVariables() {
    // The walk starts from an empty name, and each call reads the previous name and GUID to find
    // the next, so both must live outside the loop.
    std::vector<std::pair<std::u16string, std::vector<UINT8>>> variables;
    CHAR16 name[256] = {};
    EFI_GUID guid = {};
    for (;;) {
        // The call overwrites the size with the length of the name it found, so the full buffer
        // size is set again each time.
        UINTN nameSize = sizeof(name);
        if (IsError(gRT->GetNextVariableName(&nameSize, name, &guid)))
            return variables;
        // A value of up to 4096 bytes is cut to its real size; if the read fails, the entry keeps
        // 4096 zero bytes.
        std::vector<UINT8> data(4096);
        UINTN size = data.size();
        if (!IsError(gRT->GetVariable(name, &guid, nullptr, &size, data.data())))
            data.resize(size);
        variables.push_back({std::u16string(name), data});
    }
}

// Matches on the name alone, whatever the vendor GUID, and the first match wins. A missing
// variable gives an empty vector.
std::vector<UINT8> VariableNamed(const std::u16string& name) {
    for (const auto& [variableName, data] : AllVariables())
        if (variableName == name)
            return data;
    return {};
}

// LocateHandleBuffer allocates the array for its caller, so it is freed here. A failed call counts
// as 0 handles.
UINTN HandleCount() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        return 0;
    FreeBuffer(handles);
    return count;
}

bool Installed(const EFI_GUID& protocol) {
    VOID* interface = nullptr;
    return !IsError(gBS->LocateProtocol(&protocol, nullptr, &interface));
}

UINTN gDefaultsRun = 0;
// Stands in as the fallback of a hook; the counter tells whether it was called.
UINTN CountDefault() {
    gDefaultsRun++;
    return 0;
}
EFI_STATUS CountDefaultWithArgs(UINTN, UINTN) {
    gDefaultsRun++;
    return EFI_SUCCESS;
}
// 99 differs from EFI_SUCCESS, so a result that came from this default cannot pass for a member's.
UINTN DefaultNinetyNine(UINTN) { return 99; }

// The counter is global and has to be cleared before each test. TearDown runs before mFirmware is
// destroyed, so the subsystems are reset while the firmware still exists.
class HookBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override { gDefaultsRun = 0; }
    void TearDown() override { ResetSubsystems(); }
    host::HostFirmware mFirmware;
};

// The ids with nothing to do on this board run their members, not the default, and those
// leave the variable store and the protocol database as they were.
TEST_F(HookBehaviourTest, TheQuietHooksChangeNothing) {
    const HOOK_ID quiet[] = {HOOK_BEFORE_BOOT_SELECTION, HOOK_POST_FLOW_START,      HOOK_POST_KEY_WAIT,
                             HOOK_INPUT_KEY_REJECTED,    HOOK_USER_DEFAULTS_RESTORED, HOOK_DEFAULT_CACHES_BUILT,
                             HOOK_VALUE_CHANGED,         HOOK_BEFORE_BOOT_NOW,       HOOK_POST_SCREEN_INIT,
                             HOOK_POST_HOTKEY_FINISHED};
    // Taken before any hook runs; each hook is compared with this same state, so a change is
    // reported at the hook that made it.
    const auto variables = AllVariables();
    const UINTN handles = HandleCount();
    for (HOOK_ID id : quiet) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        RunHook(id, CountDefault);
        EXPECT_EQ(gDefaultsRun, 0u);
        EXPECT_EQ(AllVariables(), variables);
        EXPECT_EQ(HandleCount(), handles);
    }
    RunHookWithArgs(HOOK_RESERVED_24, CountDefaultWithArgs, 1, 2);
    EXPECT_EQ(gDefaultsRun, 0u);
    // The reserved slots answer success through their member.
    for (HOOK_ID id : {HOOK_RESERVED_10, HOOK_RESERVED_11, HOOK_RESERVED_12, HOOK_RESERVED_13})
        EXPECT_EQ(RunHookReturnLast(id, DefaultNinetyNine, 0), EFI_SUCCESS) << std::hex << id;
}

TEST_F(HookBehaviourTest, TheStartUpHooksInstallTheirServices) {
    // Absent beforehand, so finding it afterwards proves that the hook installed it.
    EXPECT_FALSE(Installed(kPostKeyStatusProtocolGuid));
    RunHook(HOOK_DRIVER_ENTRY, CountDefault);
    EXPECT_TRUE(Installed(kPostKeyStatusProtocolGuid));

    EXPECT_FALSE(Installed(kSetupServiceProtocolGuid));
    RunHook(HOOK_SETUP_SCREENS_INIT, CountDefault);
    EXPECT_TRUE(Installed(kSetupServiceProtocolGuid));
    EXPECT_EQ(gDefaultsRun, 0u);
}

TEST_F(HookBehaviourTest, SavedBootOptionsAreCounted) {
    RunHook(HOOK_BOOT_OPTIONS_SAVED, CountDefault);
    RunHook(HOOK_BOOT_OPTIONS_SAVED, CountDefault);
    // Two runs give a count of 2, stored as a 32-bit little-endian number.
    EXPECT_EQ(VariableNamed(u"SetUpdateCountVar"), (std::vector<UINT8>{2, 0, 0, 0}));
}

// The password-encoding hook encodes as the core's encoder does; the key hook maps keys as
// the key matcher does.
TEST_F(HookBehaviourTest, TheEncodingAndKeyHooksGiveTheirUnitsResults) {
    CHAR16 typed[20] = u"Secret1";
    CHAR16 expected[20] = u"Secret1";
    ASSERT_EQ(EncodePasswordText(expected, sizeof(expected)), EFI_SUCCESS);
    // The size is in bytes, 40 for the 20 characters, and the hook changes the buffer in place.
    RunHookWithArgs(HOOK_PASSWORD_ENCODE, CountDefaultWithArgs, reinterpret_cast<UINTN>(typed), sizeof(typed));
    EXPECT_EQ(std::memcmp(typed, expected, sizeof(typed)), 0);
    // 16 bytes cover the seven characters and the terminator. Without this check, an encoder that
    // left the text alone would pass the comparison above.
    EXPECT_NE(std::memcmp(typed, u"Secret1", 16), 0);

    UINT32 mapped = 0;
    for (UINT16 scan : {UINT16(0x0017), UINT16(0x0014), UINT16(0x0001), UINT16(0x0002)}) {
        GUI_KEY_DATA key = {};
        key.ScanCode = scan;
        // The matcher and the hook each get their own key data, so neither can see a change made
        // by the other.
        GUI_KEY_DATA copy = key;
        const UINT32 action = MapKeyToAction(&copy);
        EXPECT_EQ(RunKeyToActionHook(&key), action) << scan;
        mapped |= action;
    }
    // At least one of the scan codes must map to an action; otherwise two mappers that answer 0 to
    // everything would agree.
    EXPECT_NE(mapped, 0u);
    EXPECT_EQ(gDefaultsRun, 0u);
}

TEST(HookDefaults, ColoursAndClicksUseTheDefaults) {
    UINT8 values[kTextUiColorCount] = {};
    UINT8* colors[kTextUiColorCount];
    // Slot 3 has no destination: the hook must pass over the null pointer and still fill the later
    // slots, such as 14.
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
    // The hook takes a pointer to the click kind. Kind 3 has no action and gives 0, as does the
    // null pointer below.
    for (auto& c : clicks)
        EXPECT_EQ(RunClickToActionHook(&c.kind), c.action) << c.kind;
    EXPECT_EQ(RunClickToActionHook(nullptr), 0u);
}

}  // namespace
