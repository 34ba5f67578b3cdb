// The hook runners and the password encoding inside the firmware: the built-in table's
// absent-versus-empty rule, the runners' result rules over a table of test members, and a
// password encoded with the salt kept in the firmware's own NVRAM.
#include "core/hooks.h"
#include "core/password_encode.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

// Three groups of checks run one after another, and a failed group does not stop the next. The
// hook functions get no context argument, so they report through the global counters and
// gSeenScanCode, which the checks reset and read around each run. CheckRunnerRules replaces the
// active hook table and has to put the built-in one back, because CheckPasswordEncoding afterwards
// runs its first encoding through a hook.
constexpr const char* kApp = "hooks";

UINTN gDefaultRuns = 0;
UINTN gMemberRuns = 0;
UINT16 gSeenScanCode = 0;

UINTN CountingDefault() {
    gDefaultRuns++;
    return 0;
}
UINTN ReturnLastDefault(UINTN) { return 42; }
UINTN Member() {
    gMemberRuns++;
    return 0;
}
// The two password members differ in both bytes, 0x1101 and 0xAB02, so that the check can tell how
// the runner combines each byte.
UINTN PasswordLowOne() { return 0x1100 | 1; }
UINTN PasswordLowTwo() { return 0xAB00 | 2; }
// Changes the record on purpose: KeyReader, which runs next, would see 0x77 if the two shared one
// copy.
UINT32 KeyWriter(GUI_KEY_DATA* key) {
    key->ScanCode = 0x77;
    return 5;
}
UINT32 KeyReader(GUI_KEY_DATA* key) {
    gSeenScanCode = key->ScanCode;
    return 6;
}

// Entries refer to members by index. Slot 0 is an empty member, so the real ones start at 1;
// moving a member means changing the indexes in kEntries.
constexpr HOOK_MEMBER kMembers[] = {HOOK_MEMBER(), Member, PasswordLowOne, PasswordLowTwo, KeyWriter, KeyReader};
// The last two numbers are the first member's index and the member count: 4, 2 covers KeyWriter
// and KeyReader. HOOK_ENTRY_END points at 6, one past the last member, with a count of 0.
// HOOK_TABLE receives no row count, so the row with id 0 stays last.
constexpr HOOK_ENTRY kEntries[] = {
    {HOOK_POST_SCREEN_DRAW, HOOK_KIND::NoArgs, 1, 1},
    {HOOK_BOOT_PASSWORD_CHECK, HOOK_KIND::BootPassword, 2, 2},
    {HOOK_KEY_TO_ACTION, HOOK_KIND::KeyToAction, 4, 2},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 6, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};
constexpr HOOK_TABLE kTestTable = {kEntries, kMembers};

bool CheckBuiltInTable() {
    bool ok = true;
    gDefaultRuns = 0;
    RunHook(0xFFFF0030, CountingDefault);
    ok &= AppCheck(kApp, gDefaultRuns == 1, "absent id runs the default");
    // Cleared again so that the count of 1 from the absent id cannot hide what the two empty lists
    // do.
    gDefaultRuns = 0;
    RunHook(HOOK_RESERVED_27, CountingDefault);
    RunHook(HOOK_ENTRY_END, CountingDefault);
    ok &= AppCheck(kApp, gDefaultRuns == 0, "empty list runs neither members nor the default");
    // The default would return 42, so EFI_SUCCESS, which is 0, shows that the default's result was
    // not used.
    ok &= AppCheck(kApp, RunHookReturnLast(HOOK_RESERVED_10, ReturnLastDefault, 5) == EFI_SUCCESS,
                   "return-last gives the member's result");
    ok &= AppCheck(kApp, RunHookReturnLast(0xFFFF0031, ReturnLastDefault, 5) == 42,
                   "return-last of an absent id gives the default's result");
    GUI_KEY_DATA enter = {};
    enter.UnicodeChar = 0x0D;
    // Only UnicodeChar is set; the scan code stays 0, so the mapping has to come from the
    // character.
    ok &= AppCheck(kApp, RunKeyToActionHook(&enter) == 9, "Enter maps to select through the built-in table");
    return ok;
}

bool CheckRunnerRules() {
    bool ok = true;
    UseHookTable(&kTestTable);
    gMemberRuns = gDefaultRuns = 0;
    RunHook(HOOK_POST_SCREEN_DRAW, CountingDefault);
    ok &= AppCheck(kApp, gMemberRuns == 1 && gDefaultRuns == 0, "present list runs its members, not the default");
    // The low bytes 1 and 2 combine to 3, while the upper byte is the last member's 0xAB, giving
    // 0xAB03. ORing the whole values would give 0xBB03 instead.
    ok &= AppCheck(kApp, RunBootPasswordHook() == (0xAB00 | 3), "password hook ORs the members' low bytes");
    GUI_KEY_DATA key = {};
    key.ScanCode = 2;
    UINT32 action = RunKeyToActionHook(&key);
    // The 6 is the last member's result. The scan code 2 must survive in two places: in the copy
    // KeyReader got after KeyWriter ran, and in the caller's own record.
    ok &= AppCheck(kApp, action == 6 && gSeenScanCode == 2 && key.ScanCode == 2,
                   "each key member gets its own copy of the record");
    // Without this, the password group would run its hook against the test table, which has no
    // entry for HOOK_PASSWORD_ENCODE.
    UseHookTable(nullptr);
    return ok;
}

bool SlotsDiffer(const UINT8* a, const UINT8* b) { return CompareBytes(a, b, kPasswordSlotSize) != 0; }

bool CheckPasswordEncoding() {
    bool ok = true;
    UINT8 salt[kPasswordSaltSize];
    UINTN size = sizeof(salt);
    UINT32 attributes = 0;
    // Logged, not checked: either answer is valid, depending on whether an earlier run left the
    // salt in NVRAM.
    bool saltBefore = gRT->GetVariable(kPasswordSaltVariableName, &kPasswordSaltVariableGuid, &attributes, &size, salt) == EFI_SUCCESS;
    AppLog(kApp, saltBefore ? "salt present before" : "salt absent before");

    UINT8 slot[kPasswordSlotSize] = {};
    const CHAR16 typed[] = u"Secret";
    // Copies 14 bytes, six characters and the terminator; the rest of the slot stays zero.
    // Encoding then overwrites the text in place.
    MoveBytes(slot, typed, sizeof(typed));
    // Hook arguments travel as integers, hence the cast of the slot's address. The size is in
    // bytes, not characters.
    RunHookWithArgs(HOOK_PASSWORD_ENCODE, EncodePasswordTextHook, UINTN(slot), sizeof(slot));
    ok &= AppCheck(kApp, CompareBytes(slot, kPasswordEncodingMarkerV3, sizeof(kPasswordEncodingMarkerV3)) == 0,
                   "encoded slot starts with the marker");

    // GetVariable writes the size back, so the earlier call may have changed it; it must hold the
    // buffer's full size again.
    size = sizeof(salt);
    EFI_STATUS status = gRT->GetVariable(kPasswordSaltVariableName, &kPasswordSaltVariableGuid, &attributes, &size, salt);
    ok &= AppCheck(kApp,
                   status == EFI_SUCCESS && size == kPasswordSaltSize &&
                       attributes == (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS),
                   "salt variable is 32 bytes, non-volatile, boot service only");

    // The salt is read back from NVRAM, not only kept in memory.
    ResetPasswordEncodeState();
    UINT8 again[kPasswordSlotSize] = {};
    MoveBytes(again, typed, sizeof(typed));
    // This call goes straight to EncodePasswordText, so equal slots also show that the hook path
    // and the direct path agree.
    ok &= AppCheck(kApp, EncodePasswordText(again, sizeof(again)) == EFI_SUCCESS && !SlotsDiffer(slot, again),
                   "same password, same slot after reading the salt back");
    UINT8 lowerSlot[kPasswordSlotSize] = {};
    const CHAR16 lower[] = u"secret";
    MoveBytes(lowerSlot, lower, sizeof(lower));
    ok &= AppCheck(kApp, EncodePasswordText(lowerSlot, sizeof(lowerSlot)) == EFI_SUCCESS && SlotsDiffer(slot, lowerSlot),
                   "the same letters in another case give another slot");
    UINT8 other[kPasswordSlotSize] = {};
    const CHAR16 wrong[] = u"Secret!";
    MoveBytes(other, wrong, sizeof(wrong));
    (void)EncodePasswordText(other, sizeof(other));
    ok &= AppCheck(kApp, SlotsDiffer(slot, other), "another password gives another slot");

    CHAR8 line[128];
    UINTN used = FormatString(line, sizeof(line), "slot ");
    // Each step needs room for two digits and the terminator. Starting after the 5 characters of
    // "slot ", a 128-byte line holds at most 61 bytes of the slot; a longer slot is cut in the
    // log.
    for (UINTN i = 0; i < kPasswordSlotSize && used + 2 < sizeof(line); i++)
        used += FormatString(line + used, sizeof(line) - used, "%02x", UINT32(slot[i]));
    AppLog(kApp, line);
    return ok;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    // Debug print's serial back end, checked by the test's reading of the serial log.
    DebugPrint(DEBUG_ERROR, "HOOKS debug print: %r, %g, %s\n", EFI_NOT_FOUND, &kPasswordSaltVariableGuid, u"wide");
    // Counts groups, not single checks; the failing check is named by its own log line.
    UINTN failed = 0;
    failed += CheckBuiltInTable() ? 0 : 1;
    failed += CheckRunnerRules() ? 0 : 1;
    failed += CheckPasswordEncoding() ? 0 : 1;
    CHAR8 summary[64];
    FormatString(summary, sizeof(summary), "summary: %u of 3 groups failed", UINT32(failed));
    AppLog(kApp, summary);
    return failed ? EFI_ABORTED : EFI_SUCCESS;
}
