// The hook runners' rules, in a program that links the core library alone: no subsystem
// above the core is there, so this also shows the core needs none of them to link.
#include "core/hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_reset.h"

namespace {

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
// 7, 9 and the default's 42 stay distinct once the argument is added, so the result tells which
// function supplied it.
UINTN ReturnsSeven(UINTN a) { return 7 + a; }
UINTN ReturnsNine(UINTN a) { return 9 + a; }
UINTN ReturnsDefault(UINTN) { return 42; }
// The high bytes of the two password members differ as well as the low bits, so the result shows
// which parts of each were kept.
UINTN PasswordLowOne() { return 0x1100 | 1; }
UINTN PasswordLowTwo() { return 0xAB00 | 2; }
// Overwrites the record it is handed, so that KeyReader, next in the list, would log 119 and 90 if
// both shared one record.
UINT32 KeyWriter(GUI_KEY_DATA* key) {
    key->ScanCode = 0x77;
    key->UnicodeChar = u'Z';
    return 5;
}
UINT32 KeyReader(GUI_KEY_DATA* key) {
    gCalls.push_back("key " + std::to_string(key->ScanCode) + " " + std::to_string(key->UnicodeChar));
    return 6;
}
// Slots may be null and are skipped. The unusual status lets the test tell a passed-on result from
// plain success.
EFI_STATUS DarkColors(UINT8* const colors[kTextUiColorCount]) {
    for (UINTN i = 0; i < kTextUiColorCount; i++)
        if (colors[i])
            *colors[i] = 0x07;
    return EFI_WARN_STALE_DATA;
}
UINT32 ClickNine(const VOID*) { return 9; }

// kEmpty and kLastEmpty have a row with a count of 0, while kAbsent has no row; the runners treat
// these two cases differently.
constexpr HOOK_ID kNoArgs = 0xFFFF0001, kEmpty = 0xFFFF0016, kArgs = 0xFFFF0003, kLast = 0xFFFF0004,
                  kLastEmpty = 0xFFFF0005, kAbsent = 0xFFFF0009;

// Rows in kEntries refer to these by position, so inserting or moving a member means renumbering
// the rows. Slot 0 is an empty member, and First is at 1.
constexpr HOOK_MEMBER kMembers[] = {
    HOOK_MEMBER(), First, Second, WithArgs, WithArgs, ReturnsSeven, ReturnsNine, PasswordLowOne, PasswordLowTwo,
    KeyWriter, KeyReader, DarkColors, ClickNine,
};
// Each row holds an id, its kind, the index of its first member and the member count: kArgs with
// 3, 2 covers slots 3 and 4. The kind has to fit the signature of the members it covers.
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
    // The table in use is shared by the whole program, and HooksWithoutATable expects none to be
    // installed.
    void TearDown() override { ResetCore(); }
};

// kEmpty logs nothing, because a present id with no members still displaces the default. Only
// kAbsent reaches it, and a null default is then skipped.
TEST_F(HookRunners, MembersRunInOrderAndTheDefaultOnlyForAnAbsentId) {
    RunHook(kNoArgs, Default);
    RunHook(kEmpty, Default);
    RunHook(kAbsent, Default);
    RunHook(kAbsent, nullptr);
    RunHookWithArgs(kArgs, DefaultWithArgs, 3, 4);
    RunHookWithArgs(kAbsent, DefaultWithArgs, 5, 6);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "second", "default", "args 3 4", "args 3 4", "default args 5 6"}));
}

TEST_F(HookRunners, ReturnLastGivesTheLastMembersResultOrZeroForAnEmptyList) {
    // The members return 7 + 1 = 8 and then 9 + 1 = 10; the later one wins.
    EXPECT_EQ(RunHookReturnLast(kLast, ReturnsDefault, 1), 10u);
    EXPECT_EQ(RunHookReturnLast(kLastEmpty, ReturnsDefault, 1), 0u);
    EXPECT_EQ(RunHookReturnLast(kAbsent, ReturnsDefault, 1), 42u);
}

TEST_F(HookRunners, BootPasswordResultOrsTheLowBytesIntoTheLastResult) {
    // 0x1101 then 0xAB02: the low bytes combine to 1 | 2 = 3 and the rest comes from the last
    // result, giving 0xAB03. The first member's 0x11 is dropped.
    EXPECT_EQ(RunBootPasswordHook(), UINT64(0xAB00 | 3));
}

TEST_F(HookRunners, KeyMembersEachSeeTheOriginalRecordAndTheCallersStaysUntouched) {
    GUI_KEY_DATA key = {};
    key.ScanCode = 2;
    key.UnicodeChar = u'a';
    EXPECT_EQ(RunKeyToActionHook(&key), 6u);
    // KeyReader runs after KeyWriter yet logs scan code 2 and 97, the code of 'a'.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"key 2 97"}));
    EXPECT_EQ(key.ScanCode, 2);
    EXPECT_EQ(key.UnicodeChar, u'a');
}

TEST_F(HookRunners, ColourAndClickHooksGiveTheLastMembersResult) {
    UINT8 first = 0, third = 0;
    // The slots after the third are null too, as the initialiser leaves them out.
    UINT8* colors[kTextUiColorCount] = {&first, nullptr, &third};
    EXPECT_EQ(RunGetColorsHook(colors), EFI_WARN_STALE_DATA);
    EXPECT_EQ(first, 0x07);
    EXPECT_EQ(third, 0x07);
    EXPECT_EQ(RunClickToActionHook(nullptr), 9u);
}

TEST(HooksWithoutATable, EveryIdIsAbsentAndTheRunnersWithoutADefaultGiveNothing) {
    // Starts at 99 so that the 0 expected below proves the lookup wrote to it even though it found
    // nothing.
    UINTN first = 99, last = 0;
    EXPECT_EQ(FindHookList(HOOK_POST_SCREEN_DRAW, &first, &last), 0u);
    EXPECT_EQ(first, 0u);
    gCalls.clear();
    RunHook(HOOK_POST_SCREEN_DRAW, Default);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"default"}));
    GUI_KEY_DATA key = {};
    EXPECT_EQ(RunBootPasswordHook(), 0u);
    EXPECT_EQ(RunKeyToActionHook(&key), 0u);
    UINT8* colors[kTextUiColorCount] = {};
    EXPECT_EQ(RunGetColorsHook(colors), EFI_UNSUPPORTED);
    EXPECT_EQ(RunClickToActionHook(nullptr), 0u);
}

}  // namespace
