// The options a one-of, ordered list or check box shows now, by the condition states of
// the SUPPRESS_IFs inside its scope, and the value widths that follow from them.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"

// The options currently visible: string ids and values in new arrays that replace (and
// free) the arrays passed in. A CHECKBOX gives Disabled (0) and Enabled (1) from the
// system's own strings, with gHiiHandle in outHandle; other questions leave outHandle as it
// is. For a callback question outCallback is set to 1 and outQuestionId to its id.
EFI_STATUS GetOneOfOptions(const SETUP_CONTROL* control, EFI_HII_HANDLE* outHandle, UINT16** inOutStringIds,
                           UINT64** inOutValues, UINTN* outCount, UINT8* outCallback = nullptr,
                           UINT16* outQuestionId = nullptr);
// The first visible option's value type and width: (1, 2), (2, 4), (3, 8) or (0, 1). Both
// outputs stay as they were when no option is visible.
VOID GetFirstOptionValueType(const SETUP_CONTROL* control, UINT8* outValueType, UINT8* outWidth);
// The bytes an ORDERED_LIST stores: its container count times the width of its first
// visible option's value (one byte without options). Every user of an ordered list's width
// asks here.
UINTN GetOrderedListWidth(const SETUP_CONTROL* control);
// The bytes a control's value takes, by its control type.
UINTN GetControlValueWidth(const SETUP_CONTROL* control);
