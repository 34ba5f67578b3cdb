/*
 * Builds a framed list on top of gUiPopupMethods and runs it in one of two modes, told apart by
 * Popup.Layout. ListInitialize fills it with a question's options, ListSetMenu with a copy of the
 * caller's records; both measure the items and the title first and end in Layout, which fits the
 * box to the screen and saves what is underneath. ListHandleAction moves Selection and reports a
 * choice or a cancel through the callback, while ListDraw later slides the FirstVisible to
 * LastVisible window after it. Drawing counts the shown items, the hot-key search also the hidden
 * ones. ListDestroy puts the saved screen back.
 */
#include "core/text_popup_list.h"

#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

// Places in the pointer table that Layout hands to the colour hook: 13 leads to NormalAttribute,
// 14 to SelectedAttribute.
constexpr UINTN kListColorForeground = 13;
constexpr UINTN kListColorBackground = 14;
constexpr UINT8 kDisabledForeground = 7;

UI_POPUP_LIST* AsList(UI_OBJECT* object) { return reinterpret_cast<UI_POPUP_LIST*>(object); }

// ListSetMenu writes Layout 1. With any other value the list is in option mode, where StateOf
// answers normal for each item and TextIdOf reads OptionIds.
bool MenuMode(const UI_POPUP_LIST* list) { return list->Popup.Layout == 1; }

// Hidden items are the trailing ones, so the shown items have the indexes below this count. The
// comparison keeps the subtraction from wrapping: 5 items with 2 hidden give 3, 2 items with 2
// hidden give 0.
UINT16 ShownCount(const UI_POPUP_LIST* list) {
    return list->HiddenCount < list->ItemCount ? UINT16(list->ItemCount - list->HiddenCount) : 0;
}

UINT8 StateOf(const UI_POPUP_LIST* list, UINTN index) {
    return MenuMode(list) && list->MenuItems && index < list->ItemCount ? list->MenuItems[index].State
                                                                         : UINT8(kListItemNormal);
}

// In menu mode id 0 marks a separator. It is also the answer for an index past the end or a
// missing array, so callers need no check of their own.
UINT16 TextIdOf(const UI_POPUP_LIST* list, UINTN index) {
    if (index >= list->ItemCount)
        return 0;
    if (MenuMode(list))
        return list->MenuItems ? list->MenuItems[index].TextId : 0;
    return list->OptionIds ? list->OptionIds[index] : 0;
}

// The cursor rests only on items of state 0 that are not separators; states 2 and 3 are
// hot-key entries and never take it.
bool CursorMaySkip(const UI_POPUP_LIST* list, UINTN index) {
    if (!MenuMode(list))
        return false;
    return TextIdOf(list, index) == 0 || StateOf(list, index) != kListItemNormal;
}

// The pointer leads to Selection or, for a hot-key action, to a local of ListHandleAction, so the
// callback has to copy the number during the call.
VOID Report(UI_POPUP_LIST* list, UINT16* index) {
    UI_OBJECT& object = list->Popup.Base.Object;
    if (object.Callback)
        object.Callback(object.CallbackContext, &object, index);
}

EFI_STATUS ListCreate(VOID** inOutObject) {
    // The memory is taken at the list's own size before the base Create runs, because UI_POPUP
    // covers only the first 152 of the 200 bytes. The method table is set last, so it replaces
    // whatever table the base Create left.
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_POPUP_LIST));
    if (IsError(status))
        return status;
    status = gUiPopupMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiPopupListMethods.Base;
    return EFI_SUCCESS;
}

EFI_STATUS ListDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_POPUP_LIST* list = AsList(object);
    // The first base Destroy passes FALSE because the list's own fields are still read below; the
    // object itself goes only with the last call, after the arrays it owns.
    EFI_STATUS status = gUiPopupMethods.Destroy(object, FALSE);
    if (list->SavedScreen && gTextUiScreen.RestoreTextScreen)
        gTextUiScreen.RestoreTextScreen(list->SavedScreen);
    else
        FreeBuffer(list->SavedScreen);
    // Cleared so that a later Destroy, or a new Layout, does not take the used snapshot for a live
    // one.
    list->SavedScreen = nullptr;
    if (free) {
        FreePoolAndClear(&list->OptionIds);
        FreePoolAndClear(&list->MenuItems);
        (void)gUiPopupMethods.Destroy(object, TRUE);  // title, help text, other strings, the list
    }
    return status;
}

// The title: cut after screen columns - 9 characters; the box at least as wide.
VOID TakeTitle(UI_POPUP_LIST* list, UINT16 id) {
    FreePoolAndClear(&list->Popup.Title);
    CHAR16* title = GetUiString(list->StringHandle, id).Release();  // kept as the title
    if (!title)
        return;
    // On 80 columns the limit is 71. A title of 75 narrow characters measures 78 with the 3 added,
    // so it is cut to 71 characters and measured again as 74. With 9 columns or fewer the limit is
    // 1, which keeps the subtraction from wrapping.
    const UINTN limit = TextUiColumns() > 9 ? TextUiColumns() - 9 : 1;
    UINTN w = UiTextWidth(title) + 3;
    if (w > limit) {
        if (StringLength(title) > limit)
            title[limit] = 0;
        w = UiTextWidth(title) + 3;
    }
    list->Popup.Title = title;
    if (list->Popup.Base.Width < w + 4)
        list->Popup.Base.Width = UINT16(w + 4);
}

VOID Layout(UI_POPUP_LIST* list) {
    UI_CONTROL& base = list->Popup.Base;
    const UINTN rows = TextUiRows();
    base.Width = UINT16(base.Width + 4);
    list->Selection = 0;
    list->FirstVisible = 0;
    // The box keeps at least 10 screen rows free. With 25 rows and 30 items the height of 32
    // becomes 15 and LastVisible 12, so 13 items fit between the borders; the extra column is for
    // the scroll bar. With 5 items the height stays 7 and LastVisible is 4. ListDraw tests the
    // same limit, written in items instead of rows.
    if (rows > 10 && base.Height > rows - 10) {
        base.Height = UINT16(rows - 10);
        base.Width = UINT16(base.Width + 1);
        list->LastVisible = UINT16(rows - 13);
    } else {
        list->LastVisible = base.Height >= 3 ? UINT16(base.Height - 3) : 0;
    }
    UINT8* colors[kTextUiColorCount] = {};
    colors[kListColorForeground] = &base.NormalAttribute;
    colors[kListColorBackground] = &base.SelectedAttribute;
    (void)RunGetColorsHook(colors);  // a failed hook leaves the colours as they were
    list->Popup.Framed = 1;
    list->Popup.DrawnOnce = 1;
    // Taken once: a second Layout on the same list must not save a screen that may already show
    // the list itself.
    if (!list->SavedScreen && gTextUiScreen.SaveTextScreen)
        list->SavedScreen = gTextUiScreen.SaveTextScreen();
}

UINTN WidestItem(const UI_POPUP_LIST* list) {
    UINTN widest = 0;
    for (UINTN i = 0; i < list->ItemCount; i++) {
        UINT8 state = StateOf(list, i);
        // Entries in states 2 and 3 do not count towards the width.
        if (state == kListItemHotKeyAction || state == kListItemNotSelectable)
            continue;
        UINTN width = UiTextWidth(GetUiString(list->StringHandle, TextIdOf(list, i)).Get());
        if (width > widest)
            widest = width;
    }
    // Six columns are held back because Layout adds 4 and, for a scrolling list, 1 more: on 80
    // columns an item may claim 74, which makes a box of 79.
    const UINTN limit = TextUiColumns() > 6 ? TextUiColumns() - 6 : 1;
    return widest > limit ? limit : widest;
}

EFI_STATUS ListInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    EFI_STATUS status = gUiPopupMethods.Initialize(object, control);
    if (IsError(status))
        return status;
    UI_POPUP_LIST* list = AsList(object);
    SETUP_CONTROL& record = list->Popup.Base.Control();
    record.HelpStringId = GetQuestionHelpId(reinterpret_cast<const VOID*>(record.Opcode));
    list->StringHandle = record.HiiHandle;
    list->HiddenCount = 0;
    EFI_HII_HANDLE handle = UiHiiHandle(record.HiiHandle);
    UINT64* values = nullptr;
    UINTN count = 0;
    status = GetOneOfOptions(&record, &handle, &list->OptionIds, &values, &count);
    // The list reports an index and not a value, so the values are dropped at once, before the
    // status check, to free them on failure too.
    FreePoolAndClear(&values);
    if (IsError(status))
        return status;
    // GetOneOfOptions receives the handle by address and may change it; the item texts have to be
    // read from the package list it settled on.
    list->StringHandle = reinterpret_cast<UINT64>(handle);
    list->ItemCount = UINT16(count > 0xFFFF ? 0xFFFF : count);
    // TakeTitle only ever widens the box, so the width of the items has to be in place before it,
    // and Layout needs the final size.
    list->Popup.Base.Width = UINT16(WidestItem(list));
    list->Popup.Base.Height = UINT16(list->ItemCount + 2);
    TakeTitle(list, GetQuestionPromptId(reinterpret_cast<const VOID*>(record.Opcode)));
    Layout(list);
    return EFI_SUCCESS;
}

EFI_STATUS ListSetMenu(UI_OBJECT* object, const POPUP_MENU_DATA* menu) {
    if (!menu || (menu->ItemCount && !menu->Items))
        return EFI_INVALID_PARAMETER;
    UI_POPUP_LIST* list = AsList(object);
    UI_CONTROL& base = list->Popup.Base;
    // Menu mode has to be on before WidestItem runs, or the widths would be read from OptionIds
    // instead of the menu's items.
    list->Popup.Layout = 1;
    if (menu->Control)
        MoveBytes(base.ControlBytes, menu->Control, kUiControlRecordSize);
    list->StringHandle = base.Control().HiiHandle;
    list->ItemCount = menu->ItemCount;
    // More hidden items than items would leave a negative number of rows.
    list->HiddenCount = menu->HiddenCount < menu->ItemCount ? menu->HiddenCount : menu->ItemCount;
    base.Height = UINT16(list->ItemCount - list->HiddenCount + 2);
    POST_MENU_ITEM* items = nullptr;
    if (menu->ItemCount) {
        items = static_cast<POST_MENU_ITEM*>(
            AllocateCopyBuffer(UINTN(menu->ItemCount) * sizeof(POST_MENU_ITEM), menu->Items));
        if (!items)
            return EFI_OUT_OF_RESOURCES;
    }
    // The old array goes only after the copy is made, so the caller may pass items that lie in the
    // list's present array.
    FreePoolAndClear(&list->MenuItems);
    list->MenuItems = items;
    base.Width = UINT16(WidestItem(list));
    if (menu->TitleId)
        TakeTitle(list, menu->TitleId);
    if (menu->HelpId) {
        FreePoolAndClear(&list->Popup.Text);
        list->Popup.Text = GetUiString(list->StringHandle, menu->HelpId).Release();
        UINTN widest = 0, lineStart = 0;
        // Measures each line in place by ending the string at the line break for a moment and then
        // putting the character back. CR LF gives an extra empty line of width 0, which changes
        // nothing: "ab", CR, LF, "cdef" measures 2, 0 and 4, so the box becomes at least 8 wide.
        for (UINTN i = 0; list->Popup.Text; i++) {
            CHAR16 c = list->Popup.Text[i];
            if (c == 0 || c == u'\n' || c == u'\r') {
                CHAR16 saved = list->Popup.Text[i];
                list->Popup.Text[i] = 0;
                UINTN width = UiTextWidth(list->Popup.Text + lineStart);
                list->Popup.Text[i] = saved;
                if (width > widest)
                    widest = width;
                lineStart = i + 1;
                if (c == 0)
                    break;
            }
        }
        if (base.Width < widest + 4)
            base.Width = UINT16(widest + 4);
    }
    Layout(list);
    return EFI_SUCCESS;
}

// Keeps the selection inside the window of visible rows.
VOID FollowSelection(UI_POPUP_LIST* list) {
    const UI_CONTROL& base = list->Popup.Base;
    // ListDraw calls this only with more than rows - 12 items shown and more than 12 rows, so n is
    // at least 2 and n - 1 cannot wrap. The span is the number of visible rows less one.
    const UINTN n = ShownCount(list);
    const UINTN span = base.Height >= 3 ? base.Height - 3 : 0;
    const UINTN s = list->Selection;
    if (s < list->FirstVisible) {
        list->FirstVisible = UINT16(s);
        list->LastVisible = UINT16(s + span);
    } else if (s > list->LastVisible) {
        // With 30 items, height 15 and the window at 0 to 12, the span is 12. A step to 13 scrolls
        // by one, to 1 to 13. A jump to 15 puts 15 at the top, giving 15 to 27. A jump to 20 has
        // no full window below it, so 20 becomes the bottom row. The last item, 29, gives 17 to
        // 29.
        if (s + span <= n - 1 && s > UINTN(list->LastVisible) + 1) {
            list->FirstVisible = UINT16(s);
            list->LastVisible = UINT16(s + span);
        } else if (s < n - 1) {
            list->LastVisible = UINT16(s);
            list->FirstVisible = UINT16(s >= span ? s - span : 0);
        } else {
            list->LastVisible = UINT16(n - 1);
            list->FirstVisible = UINT16(n + 1 >= base.Height ? n + 2 - base.Height : 0);
        }
    }
}

VOID DrawScrollBar(UI_POPUP_LIST* list, UINT8 color) {
    const UI_CONTROL& base = list->Popup.Base;
    const UINTN n = ShownCount(list);
    const UINTN column = base.Left + base.Width - 2;
    const CHAR16 up[2] = {0x25B2, 0}, down[2] = {0x25BC, 0}, thumb[2] = {0x2588, 0}, track[2] = {0x2591, 0};
    UiDrawTextAt(column, base.Top + 1, up, color);
    UiDrawTextAt(column, base.Top + base.Height - 2, down, color);
    // The thumb covers the share of the list that is in view. With height 15 and 30 items, the
    // window 0 to 12 gives offsets 0 and 13 * 12 / 30 = 5, so five cells are solid; the window 17
    // to 29 gives 7 and 12, which reaches the last track cell above the down arrow.
    const UINTN from = base.Top + 2 + (base.Height - 2) * list->FirstVisible / (n ? n : 1);
    const UINTN to = base.Top + 2 + (base.Height - 2) * list->LastVisible / (n ? n : 1);
    for (UINTN row = base.Top + 2; row + 3 <= UINTN(base.Top) + base.Height; row++)
        UiDrawTextAt(column, row, row >= from && row < to ? thumb : track, color);
}

EFI_STATUS ListDraw(UI_OBJECT* object) {
    EFI_STATUS status = gUiPopupMethods.Draw(object);
    if (status != EFI_SUCCESS)
        return status;
    UI_POPUP_LIST* list = AsList(object);
    const UI_CONTROL& base = list->Popup.Base;
    const UINT8 color = PopupColor(&base);
    const UINTN rows = TextUiRows();
    list->ScrollBar = 0;
    UINTN reserved = 4;
    const UINTN shown = ShownCount(list);
    // More shown items than this means Layout has cut the height, so the window must follow the
    // selection before the rows below are drawn from it.
    if (rows > 12 && shown > rows - 12) {
        list->ScrollBar = 1;
        reserved = 5;
        FollowSelection(list);
        DrawScrollBar(list, color);
    }
    for (UINTN i = list->FirstVisible; i <= list->LastVisible && i < shown; i++) {
        const UINTN row = base.Top + i - list->FirstVisible + 1;
        const UINT16 id = TextIdOf(list, i);
        const UINT8 state = StateOf(list, i);
        // A selected item without text skips this branch and is drawn as a highlighted entry, so
        // the cursor stays visible even there.
        if (MenuMode(list) && id == 0 && i != list->Selection) {
            if (!list->Popup.Framed || base.Width < 4)
                continue;
            CHAR16* line = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(base.Width) + 1) * sizeof(CHAR16)));
            if (!line)
                continue;
            // Without a scroll bar the line is a left tee, Width - 2 dashes and a right tee,
            // exactly the box width, and the buffer has one more place for the terminator. With a
            // scroll bar it stops short so as not to overwrite the bar's column.
            const UINTN dashes = list->ScrollBar ? base.Width - 4 : base.Width - 2;
            line[0] = 0x251C;
            for (UINTN k = 1; k <= dashes; k++)
                line[k] = 0x2500;
            if (!list->ScrollBar)
                line[dashes + 1] = 0x2524;
            UiDrawTextAt(base.Left, row, line, 0);
            FreePoolAndClear(&line);
            continue;
        }
        PoolPtr<CHAR16> owned = GetUiString(list->StringHandle, id);
        if (!owned)
            owned.Reset(DuplicateWideString(u""));
        CHAR16* text = owned.Get();
        if (!text)
            continue;
        // Text starts at column 2. In a box 20 wide it may take 16 columns, or 15 beside a scroll
        // bar in column 18. Cutting writes into the pool copy, not into the string package.
        if (base.Width > reserved && UiTextWidth(text) > base.Width - reserved) {
            UINT16 fit = UiCharsFitting(text, base.Width - reserved);
            if (fit < StringLength(text))
                text[fit] = 0;
        }
        UINT8 attribute;
        // In menu mode NormalAttribute supplies the foreground and SelectedAttribute the
        // background, and the two are combined with OR. In option mode both are left to
        // PopupColor.
        if (i == list->Selection)
            attribute = MenuMode(list) && state == kListItemDisabled ? UINT8(base.SelectedAttribute | 7)
                                                                      : kHighlightAttribute;
        else if (MenuMode(list))
            attribute = UINT8((state == kListItemDisabled ? kDisabledForeground : base.NormalAttribute) |
                              base.SelectedAttribute);
        else
            attribute = color;
        UiDrawTextAt(base.Left + 2, row, text, attribute);
    }
    // The marked range is larger than the box on both sides; the test keeps Top - 2 from wrapping
    // near the top of the screen.
    UiMarkRowsDirty(base.Top >= 2 ? base.Top - 2 : 0, UINTN(base.Top) + base.Height + 3);
    return EFI_SUCCESS;
}

bool HotKeyMatches(const POST_MENU_ITEM& item, const GUI_KEY_DATA& key) {
    // An item with all three fields zero has no hot key. Without this test it would answer to a
    // key event whose fields are zero as well.
    if (item.ScanCode == 0 && item.UnicodeChar == 0 && item.ShiftState == 0)
        return false;
    if (item.ScanCode != key.ScanCode || item.UnicodeChar != key.UnicodeChar)
        return false;
    return gTextUiScreen.MatchKeyShiftState ? gTextUiScreen.MatchKeyShiftState(key.KeyShiftState, item.ShiftState)
                                            : item.ShiftState == key.KeyShiftState;
}

// The first (or last) item the wrap lands on: any state but 1, 2 and 3; 0 when none.
UINT16 WrapTarget(const UI_POPUP_LIST* list, bool last) {
    // In menu mode the search stays within the shown items, so a wrap to the end cannot land on a
    // hidden one.
    const UINTN n = MenuMode(list) ? ShownCount(list) : list->ItemCount;
    for (UINTN k = 0; k < n; k++) {
        UINTN i = last ? n - 1 - k : k;
        if (!MenuMode(list) || StateOf(list, i) == kListItemNormal)
            return UINT16(i);
    }
    return 0;
}

VOID MoveUp(UI_POPUP_LIST* list) {
    const UINTN start = list->Selection;
    if (list->Selection == 0) {
        list->Selection = MenuMode(list) ? WrapTarget(list, /*last=*/true) : UINT16(list->ItemCount ? list->ItemCount - 1 : 0);
        return;
    }
    // Separators and disabled items are passed over; the walk is bounded by the list.
    for (UINTN steps = 0; steps < list->ItemCount && list->Selection > 0; steps++) {
        list->Selection--;
        if (!CursorMaySkip(list, list->Selection))
            return;
    }
    // The walk stopped at index 0 on an item that cannot take the cursor, so it goes on from the
    // end. With item 0 disabled and items 1 and 2 normal, up from 1 passes 0 and lands on 2.
    if (CursorMaySkip(list, list->Selection))
        list->Selection = MenuMode(list) ? WrapTarget(list, /*last=*/true) : UINT16(start);
}

VOID MoveDown(UI_POPUP_LIST* list) {
    const UINTN n = MenuMode(list) ? ShownCount(list) : list->ItemCount;
    // Written as Selection + 1 >= n so that it also catches a selection beyond the shown items.
    if (n == 0 || list->Selection + 1 >= n) {
        list->Selection = MenuMode(list) ? WrapTarget(list, /*last=*/false) : 0;
        return;
    }
    for (UINTN steps = 0; steps < n && list->Selection + 1 < n; steps++) {
        list->Selection++;
        if (!CursorMaySkip(list, list->Selection))
            return;
    }
    if (CursorMaySkip(list, list->Selection))
        list->Selection = WrapTarget(list, /*last=*/false);
}

EFI_STATUS ListHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    // Ticks and clicks are handed back as unsupported; the owning control decides what they mean
    // while the list is open.
    if (source->Kind == kUiActionKindTick || source->Kind == kUiActionKindClick)
        return EFI_UNSUPPORTED;
    if (source->Kind != kUiActionKindKey)
        return EFI_SUCCESS;
    UI_POPUP_LIST* list = AsList(object);
    const UINTN span = list->Popup.Base.Height >= 3 ? list->Popup.Base.Height - 3 : 0;
    switch (GetPendingActionCode(source)) {
    case UiActionUp:
        MoveUp(list);
        return EFI_SUCCESS;
    case UiActionDown:
        MoveDown(list);
        return EFI_SUCCESS;
    case UiActionPageUp:
        // A page is the visible rows less one, so one row stays in view across the step. With 30
        // items and height 15, page down goes 0, 12, 24, 29 and page up 29, 17, 5, 0. In menu mode
        // the key is taken but nothing moves.
        if (!MenuMode(list))
            list->Selection = list->Selection < span ? 0 : UINT16(list->Selection - span);
        return EFI_SUCCESS;
    case UiActionPageDown:
        if (!MenuMode(list) && list->ItemCount)
            list->Selection = list->Selection + span > UINTN(list->ItemCount - 1) ? UINT16(list->ItemCount - 1)
                                                                                 : UINT16(list->Selection + span);
        return EFI_SUCCESS;
    case UiActionSelect:
        Report(list, &list->Selection);
        return EFI_SUCCESS;
    case UiActionCancel:
        Report(list, nullptr);
        return EFI_SUCCESS;
    default:
        break;
    }
    if (!MenuMode(list) || !list->MenuItems)
        return EFI_SUCCESS;
    const GUI_KEY_DATA& key = source->Data.Key;
    // Begins at the selection and goes round once, so of several items with the same key the
    // nearest at or after the cursor wins: from 3 of 5 the order is 3, 4, 0, 1, 2. Hidden items
    // are included, since their keys are their only use. With no items the loop does not run and
    // the remainder is never taken.
    for (UINTN k = 0; k < list->ItemCount; k++) {
        const UINTN i = (list->Selection + k) % list->ItemCount;
        const POST_MENU_ITEM& item = list->MenuItems[i];
        if (item.State == kListItemDisabled || item.State == kListItemNotSelectable || !HotKeyMatches(item, key))
            continue;
        if (item.State == kListItemHotKeyAction) {
            UINT16 index = UINT16(i);
            Report(list, &index);
        } else {
            list->Selection = UINT16(i);
            Report(list, &list->Selection);
        }
        // Ends the search after one report; nothing of the list is read once the callback has run.
        break;
    }
    return EFI_SUCCESS;
}

}  // namespace

// The common table is the first member, so an object's Methods pointer to Base can also lead to
// SetMenu behind it. The entries are matched by position.
POPUP_LIST_METHODS gUiPopupListMethods = {
    {ListCreate, ListDestroy, ListInitialize, ListDraw, ListHandleAction, ParentSlots<&gUiPopupMethods>::SetCallback,
     SetFocusFlag, ParentSlots<&gUiPopupMethods>::SetPosition, ParentSlots<&gUiPopupMethods>::SetDimensions,
     ParentSlots<&gUiPopupMethods>::SetAttributes, ReturnNotHandled},
    ListSetMenu,
};
