// The text menu of the POST manager (over the core's selection list) and the text boot menu.
#include "boot/options/boot_now_list.h"
#include "boot/options/load_options.h"
#include "boot/road/boot_flow.h"
#include "boot/road/key_matching.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/text_popup_list.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "system/post_manager_protocol.h"
#include "system/post_status.h"

namespace {

// One run of the menu: the caller's items and the order the list shows them in.
struct MENU_RUN {
    POST_MENU_ITEM* CallerItems;  // borrowed: the caller's array
    UINT16 Count;
    UINT16* CallerIndex;  // list position -> index in the caller's array
    // How many entries at the end of the list are hidden; BuildListItems counts them anew each
    // time.
    UINT16 HiddenCount;
    UINT16 TitleId;
    UINT16 HelpId;
    UI_POPUP_LIST* List;
    UINT16* Selection;  // the caller's, written when an item is chosen
    bool Done;
    // EFI_ABORTED until something else is stored, so a menu that just ends counts as not chosen.
    EFI_STATUS Result;
    SETUP_CONTROL Record;  // last: the header only (its flexible tail is never used)
};

bool IsHiddenState(UINT8 state) { return state == kPostMenuItemHidden || state == kPostMenuItemHiddenHotKey; }
bool IsUnselectable(UINT8 state) { return state != kPostMenuItemNormal; }

// The list's copy: shown items first, then the hidden ones (the list's trailing count).
EFI_STATUS BuildListItems(MENU_RUN& run, POST_MENU_ITEM** outItems) {
    // The caller frees this array. CallerIndex is rewritten along with it, so the two describe the
    // same order.
    auto* items = static_cast<POST_MENU_ITEM*>(AllocateZeroedBuffer(UINTN(run.Count) * sizeof(POST_MENU_ITEM)));
    if (!items)
        return EFI_OUT_OF_RESOURCES;
    UINTN n = 0;
    // Pass 0 takes the shown items and pass 1 the hidden ones, each in the caller's order. If the
    // second of three items is hidden, CallerIndex becomes 0, 2, 1 and HiddenCount 1.
    for (int pass = 0; pass < 2; pass++)
        for (UINT16 i = 0; i < run.Count; i++) {
            if (IsHiddenState(run.CallerItems[i].State) != (pass == 1))
                continue;
            items[n] = run.CallerItems[i];
            run.CallerIndex[n++] = i;
        }
    run.HiddenCount = 0;
    for (UINT16 i = 0; i < run.Count; i++)
        run.HiddenCount = UINT16(run.HiddenCount + (IsHiddenState(run.CallerItems[i].State) ? 1 : 0));
    *outItems = items;
    return EFI_SUCCESS;
}

// Used for the first fill and for each later refill. The array is freed as soon as SetMenu
// returns, whether it worked or not; later code reads the items from the list's MenuItems.
EFI_STATUS GiveMenu(MENU_RUN& run) {
    POST_MENU_ITEM* items = nullptr;
    EFI_STATUS status = BuildListItems(run, &items);
    if (IsError(status))
        return status;
    POPUP_MENU_DATA data = {};
    data.TitleId = run.TitleId;
    data.ItemCount = run.Count;
    data.Items = items;
    data.HelpId = run.HelpId;
    data.Control = &run.Record;
    data.HiddenCount = run.HiddenCount;
    status = gUiPopupListMethods.SetMenu(&run.List->Popup.Base.Object, &data);
    FreeBuffer(items);
    return status;
}

// Context is left out: the callback and its context are read from the caller's array at the moment
// of the choice, so a new context needs no refill.
bool SameItem(const POST_MENU_ITEM& a, const POST_MENU_ITEM& b) {
    return a.TextId == b.TextId && a.State == b.State && a.Callback == b.Callback && a.ScanCode == b.ScanCode &&
           a.UnicodeChar == b.UnicodeChar && a.ShiftState == b.ShiftState;
}

// Moves the selection by handing the list a made-up key press; scan code 2 is the down arrow in
// UEFI. The source lives on the stack and did not come from Create, so it is not destroyed.
VOID HandDownKey(UI_POPUP_LIST* list) {
    UI_ACTION_SOURCE down = {};
    down.Methods = &gUiActionSourceMethods;
    down.Kind = kUiActionKindKey;
    down.Data.Key.ScanCode = 2;
    (void)list->Popup.Base.Object.Methods->HandleAction(&list->Popup.Base.Object, &down);  // moves only
}

// An item callback may have changed the caller's items: the list follows them.
VOID ResyncPostMenu(MENU_RUN& run) {
    // CallerIndex still describes the order of the last fill, so position k in the list is
    // compared with the caller's item it came from.
    UI_POPUP_LIST* list = run.List;
    bool differs = false;
    for (UINT16 k = 0; k < run.Count && !differs; k++)
        differs = !SameItem(list->MenuItems[k], run.CallerItems[run.CallerIndex[k]]);
    if (differs) {
        // The position is kept across the refill, not the item. If 5 items now have 2 hidden ones,
        // 3 are shown: position 2 stays, and position 3 goes back to 0.
        const UINT16 selection = list->Selection;
        if (IsError(GiveMenu(run))) {
            run.Done = true;
            run.Result = EFI_OUT_OF_RESOURCES;
            return;
        }
        const UINT16 shown = UINT16(run.Count - run.HiddenCount);
        list->Selection = selection < shown ? selection : 0;
    }
    // The selection may now rest on an item that cannot be chosen. A disabled one is left by a
    // step down. A hidden one without a callback, as when no shown item remains, ends the menu
    // with the result it already has.
    const POST_MENU_ITEM& current = run.CallerItems[run.CallerIndex[list->Selection]];
    if (current.State == kPostMenuItemDisabled)
        HandDownKey(list);
    else if (IsHiddenState(current.State) && !current.Callback)
        run.Done = true;
}

// The list reports a position in its own order, which CallerIndex turns into the caller's index:
// with the order 0, 2, 1, position 1 is item 2. The caller's selection is written even for an item
// with a callback, after which the menu stays open.
VOID PostMenuItemCallback(VOID* context, UI_OBJECT* object, VOID* data) {
    auto& run = *static_cast<MENU_RUN*>(context);
    auto* index = static_cast<UINT16*>(data);
    if (!index || *index >= run.Count)
        return;  // a cancel: the loop ends the menu
    const UINT16 callerIndex = run.CallerIndex[*index];
    const POST_MENU_ITEM& item = run.CallerItems[callerIndex];
    *run.Selection = callerIndex;
    if (item.Callback) {
        // The callback gets a pointer to a copy, so writing through it does not change the
        // caller's selection.
        UINT16 chosen = callerIndex;
        (void)item.Callback(item.Context, object, &chosen);  // the caller's own business
        ResyncPostMenu(run);
        return;
    }
    run.Done = true;
    run.Result = EFI_SUCCESS;
}

// An item whose scan code, character and shift state are all zero has no hot key and matches
// nothing.
bool MatchesKey(const POST_MENU_ITEM& item, const GUI_KEY_DATA& key) {
    return (item.ScanCode || item.UnicodeChar || item.ShiftState) && item.ScanCode == key.ScanCode &&
           item.UnicodeChar == key.UnicodeChar && MatchKeyShiftState(key.KeyShiftState, item.ShiftState);
}

}  // namespace

EFI_STATUS ShowPostMenu(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items, UINT16 count,
                        UINT16* selection) {
    // The selection is read as well as written: it names the item to start on, so it must be a
    // valid index on entry.
    if (!selection || !items || count == 0 || *selection >= count)
        return EFI_INVALID_PARAMETER;
    for (UINT16 i = 0; i < count; i++)
        if (items[i].State > kPostMenuItemHiddenHotKey)
            return EFI_INVALID_PARAMETER;
    // This changes the caller's own array. It must come before the search for a starting item,
    // which goes by State.
    for (UINT16 i = 0; i < count; i++)
        if (items[i].TextId == kPostMenuItemNotShownId)
            items[i].State = kPostMenuItemHidden;

    MENU_RUN run = {};
    run.CallerItems = items;
    run.Count = count;
    run.TitleId = titleId;
    run.HelpId = helpId;
    run.Selection = selection;
    run.Result = EFI_ABORTED;
    // A null handle becomes all ones, which stands for the system's own strings.
    run.Record = MakePopupRecord(hiiHandle ? reinterpret_cast<UINT64>(hiiHandle) : UINT64(-1), nullptr);
    run.CallerIndex = static_cast<UINT16*>(AllocateZeroedBuffer(UINTN(count) * sizeof(UINT16)));
    if (!run.CallerIndex)
        return EFI_OUT_OF_RESOURCES;

    // The first item to show: the caller's, or the first selectable one.
    UINT16 start = *selection;
    // `count` means that none was found. With the states disabled, hidden, normal and a selection
    // of 0, the start becomes 2.
    if (IsUnselectable(items[start].State)) {
        start = count;
        for (UINT16 i = 0; i < count && start == count; i++)
            if (!IsUnselectable(items[i].State))
                start = i;
    }
    // Nothing can be chosen, so the menu is refused before the key source and the list are made.
    if (start == count) {
        FreeBuffer(run.CallerIndex);
        return EFI_UNSUPPORTED;
    }

    VOID* sourceMemory = nullptr;
    EFI_STATUS status = gUiActionSourceMethods.Create(&sourceMemory);
    if (IsError(status)) {
        FreeBuffer(run.CallerIndex);
        return status;
    }
    auto* source = static_cast<UI_ACTION_SOURCE*>(sourceMemory);
    VOID* listMemory = nullptr;
    status = gUiPopupListMethods.Base.Create(&listMemory);
    // Stored even if Create failed: the pointer is then null and the cleanup below skips the list.
    run.List = static_cast<UI_POPUP_LIST*>(listMemory);
    if (!IsError(status))
        status = GiveMenu(run);
    if (!IsError(status)) {
        UI_POPUP_LIST* list = run.List;
        UI_OBJECT* object = &list->Popup.Base.Object;
        // `start` is an index in the caller's array, while the list counts in its own order, which
        // is known only after GiveMenu.
        for (UINT16 k = 0; k < count; k++)
            if (run.CallerIndex[k] == start)
                list->Selection = k;
        const UINT8 color = PopupColor(&list->Popup.Base);
        // The colour byte is split between the two: 0x1F gives 0x0F for normal and 0x10 for
        // selected.
        list->Popup.Base.NormalAttribute = color & 0x0F;
        list->Popup.Base.SelectedAttribute = color & 0xF0;
        (void)object->Methods->SetCallback(object, &run, PostMenuItemCallback, nullptr);  // always succeeds
        (void)object->Methods->Draw(object);  // a list that cannot draw still takes keys
        FlushTextScreen();
        // Done can be set inside HandleAction, through the item callback and the resync, or by the
        // key tests at the end of the pass.
        while (!run.Done) {
            if (source->Kind != kUiActionKindNone)
                (void)source->Methods->ClearAction(source);
            (void)object->Methods->Draw(object);
            FlushTextScreen();
            if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
                // When no key can come, waiting on would hang; otherwise the loop simply tries
                // again.
                if (ActionSourceHasNoKeys(source)) {
                    run.Result = EFI_NOT_READY;  // nothing can end the menu
                    break;
                }
                continue;
            }
            // Kind, key and code are taken before HandleAction, so the tests after it do not
            // depend on what it leaves in the source.
            const bool isKey = source->Kind == kUiActionKindKey;
            const GUI_KEY_DATA key = source->Data.Key;
            const UINT32 code = GetPendingActionCode(source);
            (void)object->Methods->HandleAction(object, source);  // the callback reports the choice
            // If the callback has ended the menu, its result must stand and not be replaced by
            // EFI_ABORTED below.
            if (!isKey || run.Done)
                continue;
            // The hot key of a hidden item closes the menu as a cancel would, with EFI_ABORTED.
            bool hotKeyEnds = false;
            for (UINT16 k = 0; k < count && !hotKeyEnds; k++)
                hotKeyEnds = list->MenuItems[k].State == kPostMenuItemHiddenHotKey && MatchesKey(list->MenuItems[k], key);
            if (hotKeyEnds) {
                run.Done = true;
                run.Result = EFI_ABORTED;
            } else if (code == UiActionSelect) {
                // Select did not end the menu, so an item callback may have run and changed the
                // strings. The old title is freed before the new one is fetched.
                if (titleId) {
                    FreePoolAndClear(&list->Popup.Title);
                    list->Popup.Title = GetUiString(run.Record.HiiHandle, titleId).Release();
                }
                ResyncPostMenu(run);
            } else if (code == UiActionCancel) {
                run.Done = true;
                run.Result = EFI_ABORTED;
            }
        }
        // Reached only when the list was built; otherwise `status` keeps the error from Create or
        // GiveMenu.
        status = run.Result;
    }
    if (run.List)
        (void)UiDestroy(&run.List->Popup.Base.Object, TRUE);  // puts the screen back; cannot fail
    (void)source->Methods->Destroy(source, TRUE);                // closes its timer; cannot fail
    FreeBuffer(run.CallerIndex);
    // Marks the whole screen, so the flush also repaints what lay under the menu.
    MarkTextRowsDirty(0, gTextScreenRows - 1);
    FlushTextScreen();
    return status;
}

// Leaves the choice in globals: gEnterSetupRequest for the setup row, gBootNowSelection for the
// other outcomes.
EFI_STATUS ShowTextBootMenu() {
    POST_MANAGER_PROTOCOL* manager = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID**>(&manager));
    if (IsError(status) || !manager)
        return IsError(status) ? status : EFI_NOT_FOUND;
    ClearTextScreen();
    const UINT16 entries = CountBootNowEntries();
    // The extra row is Enter Setup. With 3 boot entries it has index 3, which is how the choice is
    // told apart below.
    const UINTN count = UINTN(entries) + 1;
    auto* items = static_cast<POST_MENU_ITEM*>(AllocateZeroedBuffer(count * sizeof(POST_MENU_ITEM)));
    if (!items)
        return EFI_OUT_OF_RESOURCES;
    // Entries that are disabled, have no name or get no string id keep their row with the
    // not-shown id. Row i therefore stays boot entry i and the selection needs no translation.
    for (UINT16 i = 0; i < entries; i++) {
        const CHAR16* name = GetBootNowEntryName(i, 0, 0);
        UINT16 id = kPostMenuItemNotShownId;
        if (name && !IsBootNowEntryDisabled(i, 0, 0, FALSE)) {
            id = AddStringInAllLanguages(gHiiHandle, name);
            if (id == 0xFFFF)
                id = kPostMenuItemNotShownId;
        }
        items[i].TextId = id;
    }
    items[entries].TextId = STR_ENTER_SETUP;
    UINT16 selection = 0;
    status = manager->DisplayMenu(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, UINT16(count), &selection);
    if (status == EFI_ABORTED) {
        RunHook(HOOK_BEFORE_BOOT_SELECTION, EmptyHook);
        gBootNowSelection = 0;
    } else if (IsError(status)) {
        gBootNowSelection = 0;
    } else if (selection == entries) {
        gEnterSetupRequest = 1;
    } else {
        gBootNowSelection = selection;
    }
    FreeBuffer(items);
    // Written whatever the menu returned. Without the non-volatile attribute the variable lasts
    // until the next reset.
    UINT32 flow = 0;
    EFI_STATUS written = gRT->SetVariable(const_cast<CHAR16*>(u"BootFlow"), &kBootFlowVariableGuid,
                                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(flow), &flow);
    // An error from the menu, a cancel included, comes before the status of the write.
    return IsError(status) ? status : written;
}
