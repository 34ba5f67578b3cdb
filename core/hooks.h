// The core's extension points: numbered hooks, each with a list of members fixed at build
// time in one constant table that the composition installs (driver/hook_members.h). Running a
// hook runs every member in table order; an id that has no entry in the table runs the
// default the caller names instead. An id that stands in the table with no members is
// present: nothing runs, not even the default. Until a table is installed every id is absent.
#pragma once

#include "system/gui_key_data.h"
#include "uefi/base.h"

typedef UINT64 HOOK_ID;

// Stored values: the ids are the hooks' identity and never change.
constexpr HOOK_ID HOOK_ENTRY_END = 0xFFFF0000;
constexpr HOOK_ID HOOK_POST_SCREEN_DRAW = 0xFFFF0001;
constexpr HOOK_ID HOOK_BOOT_PASSWORD_CHECK = 0xFFFF0002;
constexpr HOOK_ID HOOK_SETUP_PASSWORD_CHECK = 0xFFFF0003;
constexpr HOOK_ID HOOK_BEFORE_BOOT_SELECTION = 0xFFFF0004;
constexpr HOOK_ID HOOK_DRIVER_ENTRY = 0xFFFF0005;
constexpr HOOK_ID HOOK_POST_FLOW_START = 0xFFFF0006;
constexpr HOOK_ID HOOK_KEY_TO_ACTION = 0xFFFF0007;
constexpr HOOK_ID HOOK_POST_KEY_POLL = 0xFFFF0008;
constexpr HOOK_ID HOOK_BEFORE_LEGACY_BOOT = 0xFFFF0009;
constexpr HOOK_ID HOOK_AFTER_LEGACY_BOOT = 0xFFFF000A;
constexpr HOOK_ID HOOK_BEFORE_EFI_BOOT = 0xFFFF000B;
constexpr HOOK_ID HOOK_AFTER_EFI_BOOT = 0xFFFF000C;
constexpr HOOK_ID HOOK_BOOT_OPTIONS_SAVED = 0xFFFF000D;
constexpr HOOK_ID HOOK_DEFAULTS_LOADED = 0xFFFF000E;
constexpr HOOK_ID HOOK_POST_KEY_WAIT = 0xFFFF000F;
constexpr HOOK_ID HOOK_RESERVED_10 = 0xFFFF0010;
constexpr HOOK_ID HOOK_RESERVED_11 = 0xFFFF0011;
constexpr HOOK_ID HOOK_RESERVED_12 = 0xFFFF0012;
constexpr HOOK_ID HOOK_RESERVED_13 = 0xFFFF0013;
constexpr HOOK_ID HOOK_PASSWORD_ENCODE = 0xFFFF0014;
constexpr HOOK_ID HOOK_GET_COLORS = 0xFFFF0015;
constexpr HOOK_ID HOOK_INPUT_KEY_REJECTED = 0xFFFF0016;
constexpr HOOK_ID HOOK_USER_DEFAULTS_RESTORED = 0xFFFF0017;
constexpr HOOK_ID HOOK_DEFAULT_CACHES_BUILT = 0xFFFF0018;
constexpr HOOK_ID HOOK_PREVIOUS_VALUES_LOADED = 0xFFFF0019;
constexpr HOOK_ID HOOK_VALUE_CHANGED = 0xFFFF001A;
constexpr HOOK_ID HOOK_BOOT_POPUP = 0xFFFF001B;
constexpr HOOK_ID HOOK_BOOT_POPUP_SELECTION = 0xFFFF001C;
constexpr HOOK_ID HOOK_LOAD_DEFAULTS = 0xFFFF001D;
constexpr HOOK_ID HOOK_GRAPHICAL_SETUP_START = 0xFFFF001E;
constexpr HOOK_ID HOOK_CLICK_TO_ACTION = 0xFFFF001F;
constexpr HOOK_ID HOOK_BEFORE_BOOT_NOW = 0xFFFF0020;
constexpr HOOK_ID HOOK_POST_SCREEN_INIT = 0xFFFF0021;
constexpr HOOK_ID HOOK_FILTER_SETUP_PAGES = 0xFFFF0022;
constexpr HOOK_ID HOOK_POST_TEXT_SCREEN = 0xFFFF0023;
constexpr HOOK_ID HOOK_RESERVED_24 = 0xFFFF0024;
constexpr HOOK_ID HOOK_POST_HOTKEY_FINISHED = 0xFFFF0025;
constexpr HOOK_ID HOOK_SETUP_SCREENS_INIT = 0xFFFF0026;
constexpr HOOK_ID HOOK_RESERVED_27 = 0xFFFF0027;

// An id has bits 16 to 31 all set.
constexpr bool IsHookId(UINT64 word) { return (word & 0xFFFF0000u) == 0xFFFF0000u && (word >> 32) == 0; }

// The number of colour attributes of the text UI that HOOK_GET_COLORS fills.
constexpr UINTN kTextUiColorCount = 15;

// Member shapes, one per runner kind. Members of hooks without a result return a status
// that the runners ignore.
typedef UINTN (*HOOK_FUNCTION)();                                      // no arguments
typedef EFI_STATUS (*HOOK_FUNCTION_WITH_ARGS)(UINTN argument1, UINTN argument2);
typedef UINTN (*HOOK_FUNCTION_RETURN_LAST)(UINTN argument);
typedef UINT32 (*HOOK_KEY_FUNCTION)(GUI_KEY_DATA* key);                 // key record -> action
typedef EFI_STATUS (*HOOK_COLORS_FUNCTION)(UINT8* const colors[kTextUiColorCount]);
typedef UINT32 (*HOOK_CLICK_FUNCTION)(const VOID* click);               // click record -> action

enum class HOOK_KIND : UINT8 { NoArgs, WithArgs, ReturnLast, BootPassword, KeyToAction, GetColors, ClickToAction };

// One member: the field that is set is the one of its hook's kind.
union HOOK_MEMBER {
    HOOK_FUNCTION Function;
    HOOK_FUNCTION_WITH_ARGS WithArgs;
    HOOK_FUNCTION_RETURN_LAST ReturnLast;
    HOOK_KEY_FUNCTION Key;
    HOOK_COLORS_FUNCTION Colors;
    HOOK_CLICK_FUNCTION Click;

    constexpr HOOK_MEMBER() : Function(nullptr) {}
    constexpr HOOK_MEMBER(HOOK_FUNCTION f) : Function(f) {}
    constexpr HOOK_MEMBER(HOOK_FUNCTION_WITH_ARGS f) : WithArgs(f) {}
    constexpr HOOK_MEMBER(HOOK_FUNCTION_RETURN_LAST f) : ReturnLast(f) {}
    constexpr HOOK_MEMBER(HOOK_KEY_FUNCTION f) : Key(f) {}
    constexpr HOOK_MEMBER(HOOK_COLORS_FUNCTION f) : Colors(f) {}
    constexpr HOOK_MEMBER(HOOK_CLICK_FUNCTION f) : Click(f) {}
};

// One hook: its members are Members[First] to Members[First + Count - 1] of its table, in the
// order they run. Members[0] is unused, so a first index of 0 means "absent".
struct HOOK_ENTRY {
    HOOK_ID Id;
    HOOK_KIND Kind;
    UINT16 First;
    UINT16 Count;
};

// A table and its members. The entries end with HOOK_ENTRY_END (an empty list) and then an
// entry whose id is 0.
struct HOOK_TABLE {
    const HOOK_ENTRY* Entries;
    const HOOK_MEMBER* Members;
};

// What the runners of the hooks with results run when their id is absent from the table.
// These live in higher subsystems, so the composition hands them over with its table and the
// core reaches them only through this record. A null entry returns 0 (the colours:
// EFI_UNSUPPORTED).
struct HOOK_DEFAULTS {
    HOOK_FUNCTION BootPassword;         // HOOK_BOOT_PASSWORD_CHECK
    HOOK_KEY_FUNCTION KeyToAction;      // HOOK_KEY_TO_ACTION
    HOOK_COLORS_FUNCTION Colors;        // HOOK_GET_COLORS
    HOOK_CLICK_FUNCTION ClickToAction;  // HOOK_CLICK_TO_ACTION
};

// Installs the system's built-in table and defaults (both borrowed: they are constants of the
// composition). The runners use the table from then on, except while UseHookTable names another.
VOID InstallBuiltInHooks(const HOOK_TABLE* table, const HOOK_DEFAULTS* defaults);

// Makes the runners use `table` (borrowed: it must outlive its use), or the built-in table
// again for null. Only tests of the runners' rules do this; the system runs the built-in table.
VOID UseHookTable(const HOOK_TABLE* table);

// The first member index of the id's list, or 0 when the id is absent. `outLast` is the
// index of the last member, one less than the first for an empty list. Both outs are
// optional; the first is cleared on entry.
UINTN FindHookList(HOOK_ID id, UINTN* outFirst, UINTN* outLast);

// Runs every member with no arguments, or the default when the id is absent.
VOID RunHook(HOOK_ID id, HOOK_FUNCTION defaultFunction);
// Runs the members in turn (or the default when the id is absent) until one refuses, with
// EFI_SECURITY_VIOLATION or EFI_ACCESS_DENIED: that refusal, else success. For checks whose
// refusal must stop the caller; any other status of a member is its own business.
EFI_STATUS RunHookUntilRefused(HOOK_ID id, HOOK_FUNCTION defaultFunction);
// Runs every member with the two pointer-sized arguments, or the default with them.
VOID RunHookWithArgs(HOOK_ID id, HOOK_FUNCTION_WITH_ARGS defaultFunction, UINTN argument1, UINTN argument2);
// The last member's result (0 for an empty list), or the default's when the id is absent.
UINTN RunHookReturnLast(HOOK_ID id, HOOK_FUNCTION_RETURN_LAST defaultFunction, UINTN argument);

// HOOK_BOOT_PASSWORD_CHECK: the last member's result with its low byte replaced by the OR of
// every member's low byte (0 for an empty list); the boot-password prompt when absent.
UINT64 RunBootPasswordHook();
// HOOK_KEY_TO_ACTION: each member gets a fresh copy of the key, so none can change what the
// next one sees; the last member's action code (0 for an empty list). MapKeyToAction on a
// copy when absent. The caller's record is never written.
UINT32 RunKeyToActionHook(const GUI_KEY_DATA* key);
// HOOK_GET_COLORS: every member (or GetDefaultColorScheme) gets the 15 out pointers, of which
// a null one means that colour is not wanted; the last result.
EFI_STATUS RunGetColorsHook(UINT8* const colors[kTextUiColorCount]);
// HOOK_CLICK_TO_ACTION: the last member's action code, or MapMouseClickToAction when absent.
UINT32 RunClickToActionHook(const VOID* click);

// The shared do-nothing members.
UINTN EmptyHook();
EFI_STATUS EmptyHookWithArgs(UINTN argument1, UINTN argument2);
// The one-argument form of the shared operation that does nothing and succeeds.
UINTN ReturnSuccess(UINTN argument);
