// The option lists of setup questions that only POST knows: the platform language, the boot
// order, the driver order and the devices of one legacy group. The question's ONE_OF_OPTION
// list is rewritten in a private copy of its IFR (CloneControlIfr), one option per item,
// with a "Disabled" entry where the order allows removal.
//
// The first opcode after the question in the form's IFR is the template of every option: it
// must be a ONE_OF_OPTION long enough for a 16-bit value, else the question keeps its list.
// A question rebuilt again starts from its form's IFR, never from the copy of the last
// build, so a storage offset is moved once; the copies and the strings of earlier builds
// are reused or freed, never left behind.
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"

// The deciding EQ_ID_VAL or EQ_ID_VAL_LIST of the control's condition, with its variable.
const UINT8* GetControlVariableBuffer(const SETUP_CONTROL* control, UINT32* inOutVariableIndex);

EFI_STATUS BuildLanguageOptionList(SETUP_CONTROL* control);
// `selected` is the index into gBootOptions / gDriverOptions, or the position in the group,
// of the option that takes the default flag.
EFI_STATUS BuildBootOrderOptionList(SETUP_CONTROL* control, UINTN selected);
EFI_STATUS BuildDriverOrderOptionList(SETUP_CONTROL* control, UINTN selected);
EFI_STATUS BuildBbsPriorityOptionList(SETUP_CONTROL* control, UINTN selected);

// The string of option n's display name in `package`: one id per option, kept while the
// package stays the list's, its text brought up to date in place.
UINT16 GetBootOptionStringId(UINT64 package, UINTN optionIndex);
UINT16 GetDriverOptionStringId(UINT64 package, UINTN optionIndex);

// Frees the copies and caches (host tests, release).
VOID ResetSetupOptionLists();
