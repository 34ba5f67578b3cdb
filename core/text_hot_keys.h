// The hot keys and mouse regions of the text application: a hot key answers one key
// (scan code, character and a shift-state pattern), a hot click a mouse click inside one
// rectangle; each calls its callback with its data and takes the action off the source.
#pragma once

#include "core/text_app_layout.h"
#include "core/text_ui_object.h"

// One row of the setup's hot-key table, which the setup front end supplies.
struct SETUP_HOT_KEY_ENTRY {
    UINT16 ScanCode;
    UINT16 UnicodeChar;
    UINT32 ShiftPattern;
    UI_CALLBACK Handler;  // handler(context, hot-key object, data)
    UINT64 Flags;         // 0 or 1: the hot key's data
};
static_assert(sizeof(SETUP_HOT_KEY_ENTRY) == 24);

struct UI_HOTKEY {
    UI_OBJECT Object;
    UINT16 ScanCode;
    UINT16 UnicodeChar;
    UINT32 ShiftPattern;
    UINT64 Data;
};
static_assert(sizeof(UI_HOTKEY) == 48);

struct UI_HOTCLICK {
    UI_OBJECT Object;
    INT32 Left;
    INT32 Top;
    INT32 Right;  // inclusive
    INT32 Bottom;
    UINT64 Data;
};
static_assert(sizeof(UI_HOTCLICK) == 56);

// Initialize takes a SETUP_HOT_KEY_ENTRY (hot key) or a HOT_CLICK_ROW (hot click) in place
// of the control record; the callback comes through SetCallback.
extern CONTROL_METHODS gUiHotKeyMethods;
extern CONTROL_METHODS gUiHotClickMethods;

// Whether a key is one of the table's: same scan code and character, shift state matching.
BOOLEAN IsHotKeyOf(const SETUP_HOT_KEY_ENTRY* table, UINTN count, const GUI_KEY_DATA* key);

// The setup's hot keys: 13 rows, for F3, F4, F7, F8, F9, F12, F6, F10, F2, F5, F1, Esc and
// F11 in this order. The text application's own table until a front end puts in another.
constexpr UINTN kSetupHotKeyCount = 13;
extern const SETUP_HOT_KEY_ENTRY gTextSetupHotKeys[kSetupHotKeyCount];
extern const SETUP_HOT_KEY_ENTRY* gSetupHotKeys;
