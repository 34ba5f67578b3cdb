// The POST menu over the selection list and the text-entry box, with scripted keys on the
// 100 x 31 text screen: cursor moves and wraps past separators and disabled items, hot keys,
// bad records, the scroll bar, filters, cancel, hidden fields and the caller's TPL.
#include <cstring>

#include "boot/options/boot_now_list.h"
#include "boot/road/boot_flow.h"
#include "boot/road/post_manager.h"
#include "core/text_popup_list.h"
#include "strings/string_ids.h"
#include "text_popup_scene.h"

namespace {

using namespace popup_test;

// Starts from a zeroed record, so a field that is not passed, such as Callback, stays null. State
// 0 is an item that shows and can be selected, and text id 0 makes a separator.
POST_MENU_ITEM Item(UINT16 text, UINT8 state = 0, UINT16 scan = 0, CHAR16 character = 0) {
    POST_MENU_ITEM item = {};
    item.TextId = text;
    item.State = state;
    item.ScanCode = scan;
    item.UnicodeChar = character;
    return item;
}

class TextPostMenu : public PopupScene {
protected:
    // Static because the menu calls back through a plain function pointer that carries no fixture.
    // It outlives a test, so a test clears it before relying on it.
    static inline std::string seen;
    // Returning EFI_SUCCESS leaves the menu open, so the snapshot is taken while the menu is still
    // on the screen, and a further key is needed to end it.
    static EFI_STATUS EFIAPI RecordScreen(VOID*, VOID*, UINT16*) {
        seen = Screen();
        return EFI_SUCCESS;
    }
};

// The table runs over six items: 0 Yes, 1 separator, 2 disabled No, 3 Cancel with hot key c, 4 Ok,
// 5 hidden with F1. Down from 0 therefore passes 1 and 2 and lands on 3, while up from 0 wraps to
// 4, because the hidden item 5 cannot hold the cursor.
TEST_F(TextPostMenu, TheCursorSkipsSeparatorsAndDisabledItemsAndWraps) {
    struct Case {
        const char* name;
        UINT16 start;
        std::vector<Key> script;
        EFI_STATUS status;
        UINT16 selection;
    } const cases[] = {
        {"down passes the separator and the disabled item", 0, {{kScanDown, 0}, {0, u'\r'}}, EFI_SUCCESS, 3},
        {"up from the first wraps to the last", 0, {{kScanUp, 0}, {0, u'\r'}}, EFI_SUCCESS, 4},
        {"down from the last wraps to the first", 4, {{kScanDown, 0}, {0, u'\r'}}, EFI_SUCCESS, 0},
        {"a disabled start moves to the first selectable", 2, {{0, u'\r'}}, EFI_SUCCESS, 0},
        {"esc aborts", 0, {{kScanEsc, 0}}, EFI_ABORTED, 0},
        {"a hidden hot key aborts", 0, {{kScanF1, 0}}, EFI_ABORTED, 0},
        {"a hot key of a shown item chooses it", 0, {{0, u'c'}}, EFI_SUCCESS, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because ShowPostMenu may write to the State of the caller's
        // items.
        POST_MENU_ITEM items[] = {Item(STR_YES), Item(0), Item(STR_NO, kPostMenuItemDisabled),
                                  Item(STR_CANCEL, 0, 0, u'c'), Item(STR_OK),
                                  Item(STR_ERROR, kPostMenuItemHiddenHotKey, kScanF1, 0)};
        // The whole script is queued before the call, since ShowPostMenu returns only once a key
        // has ended the menu.
        for (const Key& key : c.script)
            keys->Push(key);
        UINT16 selection = c.start;
        EXPECT_EQ(ShowPostMenu(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, 6, &selection), c.status);
        // The selection is compared on success only; the value listed in the aborting cases is a
        // filler.
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(selection, c.selection);
        // A key left over would mean that the menu ended too early, and it would also be read by
        // the next case.
        EXPECT_EQ(keys->Pending(), 0u);
    }
}

TEST_F(TextPostMenu, TheMenuShowsTitleHelpAndItemsAndPutsTheScreenBack) {
    // Taken before the first run, so the comparison after it shows that closing the menu restores
    // what it covered.
    const std::string before = Screen();
    POST_MENU_ITEM items[] = {Item(STR_YES), Item(STR_NO), Item(kPostMenuItemNotShownId)};
    keys->Push({kScanDown, 0});
    keys->Push({0, u'\r'});
    UINT16 selection = 0;
    // The screen as the menu draws it is read back through an item callback of a second run.
    ASSERT_EQ(ShowPostMenu(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, 3, &selection), EFI_SUCCESS);
    EXPECT_EQ(selection, 1);
    // The menu writes the hidden state into the caller's own record, so the second run below
    // starts with this item already hidden.
    EXPECT_EQ(items[2].State, kPostMenuItemHidden);  // text id 1: not shown
    EXPECT_EQ(Screen(), before);

    seen.clear();
    // With a callback set, Enter on the item runs it instead of ending the menu. That is why the
    // second run needs Esc and returns EFI_ABORTED.
    items[0].Callback = RecordScreen;
    keys->Push({0, u'\r'});  // runs the callback: the menu goes on
    keys->Push({kScanEsc, 0});
    // The first run left 1 here. Only item 0 has the callback, so the cursor has to start there
    // again.
    selection = 0;
    EXPECT_EQ(ShowPostMenu(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, items, 3, &selection), EFI_ABORTED);
    EXPECT_NE(seen.find("Please select boot device:"), std::string::npos) << seen;
    EXPECT_NE(seen.find("ENTER to select boot device"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Yes"), std::string::npos);
    EXPECT_NE(seen.find("No"), std::string::npos);
}

// No keys are queued, so these calls have to return on their own, before the menu waits for input.
TEST_F(TextPostMenu, BadMenuRecordsAreRefused) {
    POST_MENU_ITEM items[] = {Item(STR_YES), Item(STR_NO)};
    // The records themselves are valid, but neither item can take the cursor. That gives
    // EFI_UNSUPPORTED, unlike the malformed arguments, which give EFI_INVALID_PARAMETER.
    POST_MENU_ITEM hidden[] = {Item(STR_YES, kPostMenuItemHidden), Item(STR_NO, kPostMenuItemDisabled)};
    POST_MENU_ITEM badState[] = {Item(STR_YES, 9)};
    // With two items the valid selections are 0 and 1, so 2 is the first value out of range.
    UINT16 selection = 0, outOfRange = 2;
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, nullptr, 2, &selection), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, items, 2, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, items, 0, &selection), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, items, 2, &outOfRange), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, badState, 1, &selection), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostMenu(nullptr, 0, 0, hidden, 2, &selection), EFI_UNSUPPORTED);
}

// The screen has 31 rows, so the box is 31 - 10 = 21 high. Two of those rows hold no items, which
// leaves 19: a list of 19 just fits and one of 20 is the shortest that scrolls. The 19 case runs
// first, so no arrow from the scrolling list can still be on the screen when its absence is
// checked.
TEST_F(TextPostMenu, ALongListScrollsInABoxOfScreenRowsLessTen) {
    for (UINT16 count : {UINT16(19), UINT16(20)}) {
        SCOPED_TRACE(count);
        std::vector<POST_MENU_ITEM> items(count, Item(STR_OK));
        VOID* memory = nullptr;
        ASSERT_EQ(gUiPopupListMethods.Base.Create(&memory), EFI_SUCCESS);
        auto* list = static_cast<UI_POPUP_LIST*>(memory);
        SETUP_CONTROL record = MakePopupRecord(UINT64(-1), nullptr);
        POPUP_MENU_DATA data = {};
        data.ItemCount = count;
        data.Items = items.data();
        data.Control = &record;
        data.HiddenCount = 500;  // more than there are: bounded
        ASSERT_EQ(gUiPopupListMethods.SetMenu(&list->Popup.Base.Object, &data), EFI_SUCCESS);
        EXPECT_EQ(list->HiddenCount, count);
        // Setting the menu a second time on the same object replaces the first data, so the sizes
        // and the drawing below belong to a list with nothing hidden.
        data.HiddenCount = 0;
        ASSERT_EQ(gUiPopupListMethods.SetMenu(&list->Popup.Base.Object, &data), EFI_SUCCESS);
        // Copied now because the list is freed before the width is checked.
        const UINT16 width = list->Popup.Base.Width;
        EXPECT_EQ(list->Popup.Base.Height, 21);
        ASSERT_EQ(list->Popup.Base.Object.Methods->Draw(&list->Popup.Base.Object), EFI_SUCCESS);
        EXPECT_EQ(list->ScrollBar, count == 20 ? 1 : 0);
        EXPECT_EQ(ScreenHas("\u25B2"), count == 20);
        UiDestroy(&list->Popup.Base.Object, TRUE);
        if (count == 20)
            EXPECT_GT(width, 0);
    }
}

TEST_F(TextPostMenu, TheTextBootMenuOffersSetupAndWritesTheBootFlow) {
    gPostStatus = kPostKeyWait;
    EFI_HANDLE handle = nullptr;
    // A null handle asks the firmware to create a new one. The protocol is removed from it at the
    // end, so that later tests do not find it.
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kPostManagerProtocolGuid, EFI_NATIVE_INTERFACE, &gPostManager), EFI_SUCCESS);
    struct Case {
        Key key;
        EFI_STATUS status;
        UINT8 setupRequest;
    } const cases[] = {{{0, u'\r'}, EFI_SUCCESS, 1}, {{kScanEsc, 0}, EFI_ABORTED, 0}};
    for (const Case& c : cases) {
        gEnterSetupRequest = 0;
        // A non-zero start value, so the 0 expected after Esc can only have been written by the
        // menu.
        gBootNowSelection = 7;
        keys->Push(c.key);
        EXPECT_EQ(ShowTextBootMenu(), c.status);
        EXPECT_EQ(gEnterSetupRequest, c.setupRequest);
        if (c.status == EFI_ABORTED)
            EXPECT_EQ(gBootNowSelection, 0);
        // The variable has to exist after Enter as well as after Esc, holding four zero bytes in
        // both cases.
        auto flow = firmware.FindVariable(u"BootFlow", kBootFlowVariableGuid);
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->data, std::vector<uint8_t>(4, 0));
    }
    (void)gBS->UninstallProtocolInterface(handle, &kPostManagerProtocolGuid, &gPostManager);
}

class TextEntryBox : public PopupScene {
protected:
    // Eight characters and the terminator, matching the MaxLength of 8 in items[0]; second has
    // four and the terminator in the same way. Raising a MaxLength without its buffer would let
    // the box write past the end.
    CHAR16 first[9] = u"";
    CHAR16 second[5] = u"ab";
    POST_TEXT_ENTRY_ITEM items[2] = {};
    void SetUp() override {
        PopupScene::SetUp();
        // The first field accepts digits only and shows its text. The second has no filter, is
        // hidden, and starts from the "ab" already in its buffer.
        items[0] = {STR_ENTER_PASSWORD, 8, kTextEntryFilterDigits, 0, {}, first};
        items[1] = {STR_ENTER_USER_PASSWORD, 4, 0, 1, {}, second};
    }
};

TEST_F(TextEntryBox, EnterOnTheLastFieldAcceptsAndAFilterDropsWhatItRefuses) {
    // The digits filter keeps 1 and 2 of these five keys. Enter then moves to the second field,
    // because only Enter on the last one accepts the box.
    keys->Type(u"a1-b2");
    keys->Push({0, u'\r'});
    keys->Push({0, 0x08});  // Backspace: "a"
    keys->Type(u"xyz");
    keys->Push({0, u'\r'});
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, items, 2, nullptr), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(first), u"12");
    EXPECT_EQ(std::u16string(second), u"axyz");
}

TEST_F(TextEntryBox, EscLeavesTheBuffersAndTheCallersTplComesBackOnEveryPath) {
    // Raised above the usual level, so that a box that returned at a fixed level instead of the
    // caller's would be noticed.
    EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
    keys->Type(u"55");
    keys->Push({kScanEsc, 0});
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, items, 2, nullptr), EFI_ABORTED);
    EXPECT_EQ(firmware.CurrentTpl(), TPL_CALLBACK);
    EXPECT_EQ(std::u16string(first), u"");
    EXPECT_EQ(std::u16string(second), u"ab");
    // An early refusal (no title string) restores it too.
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, 0x7777, items, 2, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(firmware.CurrentTpl(), TPL_CALLBACK);
    gBS->RestoreTPL(old);
    // A copy of a good record with one field spoilt at a time, so the refusal can only come from
    // that field.
    POST_TEXT_ENTRY_ITEM bad = items[0];
    bad.MaxLength = 0;
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, &bad, 1, nullptr), EFI_INVALID_PARAMETER);
    bad = items[0];
    bad.Text = nullptr;
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, &bad, 1, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowPostTextEntryBox(nullptr, STR_ENTER_PASSWORD, items, 2, nullptr), EFI_UNSUPPORTED);
}

TEST_F(TextEntryBox, AHiddenFieldShowsStarsAndLeavesNoCopyInFreedPool) {
    firmware.WatchFreedPool({'Q', 0, 'W', 0, 'E', 0});
    // Leaves the first field empty and moves on to the hidden one.
    keys->Push({0, u'\r'});
    keys->Type(u"QWE");
    keys->Push({0, u'\r'});
    EXPECT_EQ(ShowPostTextEntryBox(gHiiHandle, STR_ENTER_PASSWORD, items, 2, nullptr), EFI_SUCCESS);
    // The field starts with "ab", so Q and W fill it to its maximum of four and E is dropped.
    EXPECT_EQ(std::u16string(second), u"abQW");  // four characters at most
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
    // What reached the console: stars, never the text.
    EXPECT_EQ(firmware.ConsoleText().find(u"QW"), std::u16string::npos);
    // One star for each of the four characters in the full field.
    EXPECT_NE(firmware.ConsoleText().find(u"****"), std::u16string::npos);
}

}  // namespace
