// What a key or a click means to the text UI and the widgets (UI_ACTION_CODE). Stored in
// tables and handed between subsystems as numbers: the values never change.
#pragma once

#include "uefi/base.h"

enum UI_ACTION_CODE : UINT32 {
    UiActionNone = 0,
    UiActionLeft = 1,
    UiActionRight = 2,
    UiActionUp = 3,
    UiActionDown = 4,
    UiActionPageUp = 5,
    UiActionPageDown = 6,
    UiActionNextField = 7,      // Tab
    UiActionPreviousField = 8,  // Shift+Tab
    UiActionSelect = 9,         // Enter
    UiActionIncrease = 10,      // '+'
    UiActionDecrease = 11,      // '-'
    UiActionBackspace = 12,
    UiActionCancel = 13,        // Esc
    UiActionLetter = 14,
    UiActionDigit = 15,
    UiActionScrollTextUp = 16,    // 'k'
    UiActionScrollTextDown = 17,  // 'm'
    UiActionFirst = 18,           // Home
    UiActionLast = 19,            // End
    UiActionClick = 20,
    UiActionMouse21 = 21,
    UiActionMouse22 = 22,
    UiActionSpace = 24,
};
