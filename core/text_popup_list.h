// The selection-list popup: a framed vertical list with one highlighted entry that scrolls
// when the list is longer than the screen allows. Option mode lists a question's visible
// options; menu mode lists POST_MENU_ITEM records with separators, disabled entries and
// hot keys. The choice goes to the owner through the object's callback:
// callback(context, list, pointer to the chosen index), null for cancel.
#pragma once

#include "core/text_popups.h"
#include "system/post_popup_records.h"

struct UI_POPUP_LIST {
    UI_POPUP Popup;
    VOID* SavedScreen;   // the screen before the first draw, put back by Destroy
    UINT64 StringHandle;  // the package list the item texts are read from
    UINT16 Selection;
    UINT16 FirstVisible;
    UINT16 LastVisible;
    UINT16 ItemCount;
    UINT16* OptionIds;          // option mode (owned)
    POST_MENU_ITEM* MenuItems;  // menu mode: a copy of the caller's items (owned)
    UINT8 ScrollBar;
    UINT16 HiddenCount;  // menu mode: trailing items never drawn (hot-key-only entries)
};
static_assert(offsetof(UI_POPUP_LIST, SavedScreen) == 152 && offsetof(UI_POPUP_LIST, Selection) == 168 &&
              offsetof(UI_POPUP_LIST, OptionIds) == 176 && offsetof(UI_POPUP_LIST, HiddenCount) == 194 &&
              sizeof(UI_POPUP_LIST) == 200);

// Item states the list knows (menu mode).
enum LIST_ITEM_STATE : UINT8 {
    kListItemNormal = 0,
    kListItemDisabled = 1,     // drawn grey, skipped by the cursor
    kListItemHotKeyAction = 2,  // reported without moving the selection
    kListItemNotSelectable = 3,
};

struct POPUP_MENU_DATA {
    UINT16 TitleId;  // 0: no title
    UINT16 ItemCount;
    UINT32 Reserved4;
    POST_MENU_ITEM* Items;  // borrowed: the list copies them
    UINT16 HelpId;          // 0: no help
    UINT8 Reserved18[6];
    const SETUP_CONTROL* Control;  // a record to copy into the control, or null
    UINT16 HiddenCount;
    UINT8 Reserved34[6];
};
static_assert(offsetof(POPUP_MENU_DATA, Items) == 8 && offsetof(POPUP_MENU_DATA, HelpId) == 16 &&
              offsetof(POPUP_MENU_DATA, Control) == 24 && offsetof(POPUP_MENU_DATA, HiddenCount) == 32);

struct POPUP_LIST_METHODS {
    CONTROL_METHODS Base;
    EFI_STATUS (*SetMenu)(UI_OBJECT* object, const POPUP_MENU_DATA* menu);  // 11
};
extern POPUP_LIST_METHODS gUiPopupListMethods;
