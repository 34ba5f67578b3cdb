// Repeated controls: a template control of a form (its deciding condition compares against
// 0xFFFF) stands for one row per entry of a list — boot options, legacy device groups,
// languages, hard disks, driver-health entries, run-time form sets, driver options. Each
// copy is a private copy of the template's record and IFR with its compared value set to the
// entry's number; the copies' prompts come from the entry.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "gsetup/setup_item_event.h"
#include "uefi/base.h"

// The compare value that marks a template.
constexpr UINT32 kRepeatedControlTemplateValue = 0xFFFF;
// The value of the changed callback a template with action flag bit 3 sends before it is
// expanded.
constexpr UINT64 kRepeatedControlExpandCallbackValue = 0xFFFE;
constexpr UINT8 kActionFlagExpandCallback = 0x08;

// Which list a template repeats over (the action record's kind).
enum : UINT8 {
    kRepeatBootNowEntries = 1,
    kRepeatSetupEntries = 3,  // setup variable 4: a u16 count, then {HII handle, prompt id, second id}
    kRepeatLanguages = 5,
    kRepeatLegacyGroups = 7,
    kRepeatHardDisks = 8,
    kRepeatRunTimeFormSets = 14,
    kRepeatDriverHealth = 16,
    kRepeatControllerHealth = 17,
    kRepeatDriverOptions = 18,
};

// Modes of ExpandRepeatedControl.
constexpr UINT32 kExpandRepointRows = 0;  // the rows from *node on take the new copies
constexpr UINT32 kExpandBuildRows = 1;    // a question row per copy under the node

// The template's action record when the control is a template, else null.
const SETUP_ACTION_RECORD* GetRepeatedControlAction(const SETUP_CONTROL* control);

// Expands the template into its copies (see the modes). Mode 0 moves *inOutNode past the rows
// it re-pointed and stops when the rows run out. A copy that cannot be made is left out. The
// number of copies is the first u16 of the variable the template's condition tests (one for
// "PlatformLangCodes"), never more than the variables the copies read and write can hold.
EFI_STATUS ExpandRepeatedControl(ITEM_NODE** inOutNode, SETUP_CONTROL* templateControl,
                                 const SETUP_ACTION_RECORD* action, UINT32 mode);
// Sets a reference copy's prompt (and for some kinds its target) from its entry, by kind.
VOID SetRepeatedControlPrompt(ITEM_NODE* node, SETUP_CONTROL* copy, UINT8 kind, UINTN entry, UINT32 mode);
// The rows of every template of the page expanded again in place, the old copies freed (their
// widgets first: the page may be on the screen); the delete-option flag follows the page's
// last control. When anything was rebuilt the rows take the page's properties again, the tree
// goes to DIRTY_RECREATE and the frame gives the focus back to its last question.
VOID RebuildRepeatedControls(ITEM_NODE* pageTree, const SETUP_PAGE* page);
// Whether a template of the page has rows that no longer follow its list: its count variable
// changed since they were made, or a form set taken in again left them re-pointed at a list
// of another length.
BOOLEAN RepeatedRowsAreOutdated(const SETUP_PAGE* page);

// The prompt of a one-of copy: the template's prompt text (one space when it has none) with
// its first "%d" replaced by the copy's number. The text is another driver's: it is never
// used as a format. A new pool string, or null.
CHAR16* NumberRepeatedControlPrompt(const CHAR16* prompt, UINTN number);

// The title of a legacy device group by its BBS device type (and, for hard drives, its
// description: "USB" names a USB group).
const CHAR16* GetLegacyGroupTitle(UINT16 bbsType, const CHAR16* description);

// Whether the control is one of the copies made here; the copies' template (null otherwise).
const SETUP_CONTROL* GetRepeatedControlTemplate(const SETUP_CONTROL* control);

// Set while the rebuilt page's last control stores into variable 9 or 25: the confirm
// dialog's message box then leaves the page's rows alone.
extern UINT8 gDeleteOptionFlag;

// Frees the copies that the list's rows hold (before the rows themselves go).
VOID FreeRowCopies(ITEM_NODE* controlList);

// Frees every copy (the session's end) and the start state (host tests).
VOID ReleaseRepeatedControls();
