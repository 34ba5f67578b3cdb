// The records of the POST manager's popup slots: menu items, message-box hot keys and
// text-entry fields. Other drivers fill them in, so every count, length and string id is
// checked before use.
#pragma once

#include "uefi/base.h"

// A hot key that ends a message box, or the key that did.
struct POST_MSGBOX_KEY {
    UINT16 ScanCode;
    CHAR16 UnicodeChar;
    UINT32 ShiftState;
};
static_assert(sizeof(POST_MSGBOX_KEY) == 8 && offsetof(POST_MSGBOX_KEY, ShiftState) == 4);

// Item states as the caller gives them to the menu slot.
enum POST_MENU_ITEM_STATE : UINT8 {
    kPostMenuItemNormal = 0,
    kPostMenuItemDisabled = 1,   // shown, not selectable
    kPostMenuItemHidden = 2,     // not shown (a hot-key action of the list)
    kPostMenuItemHiddenHotKey = 3,
};

// A text id of 1 marks an item that is not shown.
constexpr UINT16 kPostMenuItemNotShownId = 1;

typedef EFI_STATUS(EFIAPI* POST_MENU_ITEM_CALLBACK)(VOID* context, VOID* list, UINT16* index);

struct POST_MENU_ITEM {
    UINT16 TextId;  // 0 a separator line
    UINT16 Unused2;
    UINT16 ScanCode;  // the item's hot key; all three 0: none
    CHAR16 UnicodeChar;
    UINT32 ShiftState;
    UINT32 Reserved12;
    POST_MENU_ITEM_CALLBACK Callback;
    VOID* Context;
    UINT8 State;
    UINT8 Reserved33[7];
};
static_assert(sizeof(POST_MENU_ITEM) == 40 && offsetof(POST_MENU_ITEM, ScanCode) == 4 &&
              offsetof(POST_MENU_ITEM, ShiftState) == 8 && offsetof(POST_MENU_ITEM, Callback) == 16 &&
              offsetof(POST_MENU_ITEM, Context) == 24 && offsetof(POST_MENU_ITEM, State) == 32);

enum POST_TEXT_ENTRY_FILTER_KIND : UINT8 {
    kTextEntryFilterDigits = 1,
    kTextEntryFilterLetters = 2,
    kTextEntryFilterLettersAndDigits = 3,
    kTextEntryFilterCaller = 4,
};

struct POST_TEXT_ENTRY_ITEM {
    UINT16 LabelId;
    UINT8 MaxLength;  // characters, at least 1
    UINT8 Filter;
    UINT8 Hidden;  // non-zero: '*' for each character
    UINT8 Reserved5[3];
    CHAR16* Text;  // the initial text; the result on acceptance (MaxLength + 1 characters)
};
static_assert(sizeof(POST_TEXT_ENTRY_ITEM) == 16 && offsetof(POST_TEXT_ENTRY_ITEM, Text) == 8);
