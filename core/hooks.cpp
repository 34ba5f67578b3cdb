/*
 * Runs the lists of functions attached to numbered hooks. A runner looks its id up in the table in
 * use, checks that the entry has the kind it can call, then calls the members in order; the
 * runners differ in how they turn the members' results into one. An absent id goes to a default,
 * taken from the caller or from the installed defaults record. Three pointers hold the shared
 * state, and they start at empty constants, so a hook can run before anything is installed.
 */
#include "core/hooks.h"

#include "platform/lib/memory.h"

UINTN EmptyHook() { return EFI_SUCCESS; }
EFI_STATUS EmptyHookWithArgs(UINTN, UINTN) { return EFI_SUCCESS; }
UINTN ReturnSuccess(UINTN) { return EFI_SUCCESS; }

namespace {

// The table of a program that installs none: every id is absent.
constexpr HOOK_ENTRY kNoEntries[] = {{HOOK_ENTRY_END, HOOK_KIND::NoArgs, 0, 0}, {0, HOOK_KIND::NoArgs, 0, 0}};
constexpr HOOK_MEMBER kNoMembers[] = {HOOK_MEMBER()};
constexpr HOOK_TABLE kNoTable = {kNoEntries, kNoMembers};
constexpr HOOK_DEFAULTS kNoDefaults = {};

// These three are never null: the setters put a constant or the built-in table in place of a null
// argument, so the code below uses them unchecked.
const HOOK_TABLE* gBuiltInTable = &kNoTable;
const HOOK_DEFAULTS* gDefaults = &kNoDefaults;
const HOOK_TABLE* gTableInUse = &kNoTable;

// Every slot inside an entry's range must hold a function of the entry's kind, because the runners
// call it without a null test.
const HOOK_MEMBER& Member(UINTN index) { return gTableInUse->Members[index]; }

// The scan stops at id 0, not at HOOK_ENTRY_END, so a table needs that last zero entry. If an id
// stands twice, the first entry wins.
const HOOK_ENTRY* FindEntry(HOOK_ID id) {
    for (const HOOK_ENTRY* entry = gTableInUse->Entries; entry->Id; entry++)
        if (entry->Id == id)
            return entry;
    return nullptr;
}

// The entry of `id` when it stands in the table with the kind its runner expects. A kind
// mismatch is our own mistake in the table; it runs nothing rather than call a member
// with the wrong arguments.
const HOOK_ENTRY* FindEntryOfKind(HOOK_ID id, HOOK_KIND kind, bool* outAbsent) {
    const HOOK_ENTRY* entry = FindEntry(id);
    *outAbsent = entry == nullptr;
    // Null with *outAbsent false means a wrong kind; the runners then skip the default as well as
    // the members.
    return entry && entry->Kind == kind ? entry : nullptr;
}

}  // namespace

VOID InstallBuiltInHooks(const HOOK_TABLE* table, const HOOK_DEFAULTS* defaults) {
    // Must be read before gBuiltInTable changes; afterwards the comparison would fail and the
    // runners would stay on the old table.
    const bool builtInInUse = gTableInUse == gBuiltInTable;
    gBuiltInTable = table ? table : &kNoTable;
    gDefaults = defaults ? defaults : &kNoDefaults;
    if (builtInInUse)
        gTableInUse = gBuiltInTable;
}

VOID UseHookTable(const HOOK_TABLE* table) { gTableInUse = table ? table : gBuiltInTable; }

UINTN FindHookList(HOOK_ID id, UINTN* outFirst, UINTN* outLast) {
    if (outFirst)
        *outFirst = 0;
    const HOOK_ENTRY* entry = FindEntry(id);
    if (!entry)
        return 0;
    if (outFirst)
        *outFirst = entry->First;
    // First 5 and Count 3 give 7; Count 0 gives 4, so a loop from first to last runs zero times.
    // For an absent id *outLast is not written.
    if (outLast)
        *outLast = UINTN(entry->First) + entry->Count - 1;
    return entry->First;
}

VOID RunHook(HOOK_ID id, HOOK_FUNCTION defaultFunction) {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(id, HOOK_KIND::NoArgs, &absent);
    if (absent) {
        if (defaultFunction)
            (void)defaultFunction();
        return;
    }
    if (entry)
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++)
            (void)Member(i).Function();
}

namespace {
bool IsRefusal(UINTN status) { return status == EFI_SECURITY_VIOLATION || status == EFI_ACCESS_DENIED; }
}  // namespace

EFI_STATUS RunHookUntilRefused(HOOK_ID id, HOOK_FUNCTION defaultFunction) {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(id, HOOK_KIND::NoArgs, &absent);
    if (absent) {
        const UINTN status = defaultFunction ? defaultFunction() : EFI_SUCCESS;
        // The default follows the members' rule: a status that is not a refusal becomes success.
        return IsRefusal(status) ? EFI_STATUS(status) : EFI_SUCCESS;
    }
    for (UINTN i = entry ? entry->First : 0; entry && i < UINTN(entry->First) + entry->Count; i++) {
        const UINTN status = Member(i).Function();
        // Members after the refusing one do not run.
        if (IsRefusal(status))
            return EFI_STATUS(status);
    }
    return EFI_SUCCESS;
}

VOID RunHookWithArgs(HOOK_ID id, HOOK_FUNCTION_WITH_ARGS defaultFunction, UINTN argument1, UINTN argument2) {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(id, HOOK_KIND::WithArgs, &absent);
    if (absent) {
        if (defaultFunction)
            (void)defaultFunction(argument1, argument2);
        return;
    }
    if (entry)
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++)
            (void)Member(i).WithArgs(argument1, argument2);
}

UINTN RunHookReturnLast(HOOK_ID id, HOOK_FUNCTION_RETURN_LAST defaultFunction, UINTN argument) {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(id, HOOK_KIND::ReturnLast, &absent);
    if (absent)
        return defaultFunction ? defaultFunction(argument) : 0;
    UINTN result = 0;
    if (entry)
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++)
            result = Member(i).ReturnLast(argument);
    return result;
}

// Members returning 0x101 and then 0x200 give 0x201: the upper bits come from the last, the low
// byte is 0x01 | 0x00. A default's result is passed on unmixed.
UINT64 RunBootPasswordHook() {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(HOOK_BOOT_PASSWORD_CHECK, HOOK_KIND::BootPassword, &absent);
    if (absent)
        return gDefaults->BootPassword ? gDefaults->BootPassword() : 0;
    UINT64 last = 0;
    UINT8 lowBytes = 0;
    if (entry) {
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++) {
            last = Member(i).Function();
            lowBytes = UINT8(lowBytes | UINT8(last));
        }
    }
    return (last & ~UINT64(0xFF)) | lowBytes;
}

UINT32 RunKeyToActionHook(const GUI_KEY_DATA* key) {
    // A null key becomes an all-zero record, so members and default still get a valid pointer.
    GUI_KEY_DATA original = {};
    if (key)
        MoveBytes(&original, key, sizeof(original));
    GUI_KEY_DATA copy = original;
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(HOOK_KEY_TO_ACTION, HOOK_KIND::KeyToAction, &absent);
    if (absent)
        return gDefaults->KeyToAction ? gDefaults->KeyToAction(&copy) : 0;
    UINT32 action = 0;
    if (entry) {
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++) {
            // Undoes whatever the previous member wrote to its copy.
            copy = original;
            action = Member(i).Key(&copy);
        }
    }
    return action;
}

EFI_STATUS RunGetColorsHook(UINT8* const colors[kTextUiColorCount]) {
    // Stands in for a null argument, so the callee can index all 15 entries and finds each colour
    // not wanted.
    UINT8* none[kTextUiColorCount] = {};
    UINT8* const* pointers = colors ? colors : none;
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(HOOK_GET_COLORS, HOOK_KIND::GetColors, &absent);
    if (absent)
        return gDefaults->Colors ? gDefaults->Colors(pointers) : EFI_UNSUPPORTED;
    // Stays success when the id is present but its list is empty.
    EFI_STATUS status = EFI_SUCCESS;
    if (entry)
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++)
            status = Member(i).Colors(pointers);
    return status;
}

// Unlike the key record, the click record is not copied: each member gets the caller's own
// pointer, null included.
UINT32 RunClickToActionHook(const VOID* click) {
    bool absent = false;
    const HOOK_ENTRY* entry = FindEntryOfKind(HOOK_CLICK_TO_ACTION, HOOK_KIND::ClickToAction, &absent);
    if (absent)
        return gDefaults->ClickToAction ? gDefaults->ClickToAction(click) : 0;
    UINT32 action = 0;
    if (entry)
        for (UINTN i = entry->First; i < UINTN(entry->First) + entry->Count; i++)
            action = Member(i).Click(click);
    return action;
}
