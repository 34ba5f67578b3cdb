/*
 * Builds the list of bootable entries that menus show, lets the user pick from it in a text popup,
 * and boots the pick. BuildBootNowList fills the shared item array and must succeed with at least
 * one entry before the popup will open. The popup only records its result in gBootNowSelection;
 * BootFromBootNowSelection reads that index later and does the launching. The index refers to the
 * list as built, so ResetBootNowList clears both together.
 */
#include "boot/options/boot_now_list.h"

#include "boot/launch/boot_launch.h"
#include "boot/road/post_manager.h"
#include "boot/text/text_screen.h"
#include "core/console_key_claims.h"
#include "core/hooks.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

BOOT_NOW_ITEM* gBootNowItems = nullptr;
UINT32 gBootNowItemCount = 0;
UINT16 gBootNowSelection = 0;

namespace {

constexpr UINT32 kBootNowCountAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT16 kUnreadableCount = 2;

// The popup's geometry and marks.
constexpr UINTN kPopupFrameColumn = 17, kPopupWidth = 35, kPopupNameColumn = 20, kPopupFirstRow = 10;
constexpr UINTN kPopupVisibleRows = 8, kPopupMarkColumn = 50;
// 25 kept characters and three dots make exactly 28, so a shortened name is not shortened again
// when the popup opens a second time.
constexpr UINTN kPopupNameLimit = 28, kPopupNameKept = 25;
constexpr UINT8 kPopupNormal = 0x07, kPopupSelected = 0x0F;
constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanEscape = 0x17;

// The names go first, because the only pointers to them lie in the array.
VOID FreeBootNowItems() {
    for (UINT32 i = 0; gBootNowItems && i < gBootNowItemCount; i++)
        FreePoolAndClear(&gBootNowItems[i].DisplayName);
    FreePoolAndClear(&gBootNowItems);
    gBootNowItemCount = 0;
}

// The popup's view: the first visible entry and the chosen one.
struct POPUP_VIEW {
    // The key loop keeps Top <= Current < Top + 8 and the visible rows within the list, so drawing
    // needs no check of its own.
    UINTN Top;
    UINTN Current;
};

UINTN VisibleRows() { return gBootNowItemCount < kPopupVisibleRows ? gBootNowItemCount : kPopupVisibleRows; }

VOID DrawPopupNames(const POPUP_VIEW& view) {
    // 29 spaces and a terminator: enough to wipe a 28-character name before a shorter one is drawn
    // over it.
    CHAR16 blanks[kPopupWidth - 5];
    for (CHAR16& c : blanks) c = u' ';
    blanks[kPopupWidth - 6] = 0;
    for (UINTN row = 0; row < VisibleRows(); row++) {
        const UINTN entry = view.Top + row;
        DrawTextAt(kPopupNameColumn, kPopupFirstRow + row, blanks, kPopupNormal);
        const CHAR16* name = gBootNowItems[entry].DisplayName ? gBootNowItems[entry].DisplayName : u"";
        DrawTextAt(kPopupNameColumn, kPopupFirstRow + row, name, entry == view.Current ? kPopupSelected : kPopupNormal);
    }
    // The marks say entries are hidden above or below.
    if (gBootNowItemCount > kPopupVisibleRows) {
        // A blank is drawn where no mark is due, to wipe the old one. With 10 entries, Top 0 shows
        // only the lower mark and Top 2 only the upper one, since 2 + 8 reaches the end.
        DrawTextAt(kPopupMarkColumn, kPopupFirstRow, view.Top ? u"\u25B2" : u" ", kPopupSelected);
        DrawTextAt(kPopupMarkColumn, kPopupFirstRow + VisibleRows() - 1,
                   view.Top + kPopupVisibleRows < gBootNowItemCount ? u"\u25BC" : u" ", kPopupSelected);
    }
    // Every row is marked, not just the names, because DrawPopupFrame draws without flushing and
    // relies on this call.
    MarkTextRowsDirty(0, gTextScreenRows - 1);
    FlushTextScreen();
}

VOID DrawPopupFrame() {
    ClearTextScreen();
    DrawTextAt(30, 8, u"BBS MENU", kPopupSelected);
    DrawBoxFrame(kPopupFrameColumn, 7, kPopupWidth, 3);
    // The title box covers rows 7 to 9 and the list box starts on row 9, so they share a line. The
    // tee pieces must be drawn after both boxes to replace the corners there.
    DrawBoxFrame(kPopupFrameColumn, 9, kPopupWidth, VisibleRows() + 2);
    if (gTextScreenRows > 9) {
        DrawTextAt(kPopupFrameColumn + kPopupWidth - 1, 9, u"\u2524", kPopupSelected);
        DrawTextAt(kPopupFrameColumn, 9, u"\u251C", kPopupSelected);
    }
}

// Long names become their first 25 characters and "...", in place.
VOID ShortenBootNowNames() {
    for (UINT32 i = 0; i < gBootNowItemCount; i++) {
        CHAR16* name = gBootNowItems[i].DisplayName;
        if (name && StringLength(name) > kPopupNameLimit)
            (void)CopyString(name + kPopupNameKept, 4, u"...");  // fits: the name is longer than the limit
    }
}

}  // namespace

EFI_STATUS BuildBootNowList() {
    if (gCoreUpcalls.PrepareSetupDisplayOnce)
        (void)gCoreUpcalls.PrepareSetupDisplayOnce();  // its own prompt tells the user what failed
    UINT16 count = CountBootNowEntries();
    // A count for other drivers; the list works without it.
    (void)gRT->SetVariable(u"BootNowCount", &kBootNowCountGuid, kBootNowCountAttributes, sizeof(count), &count);
    RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
    gTextScreenColumns = kTextScreenMaxColumns;
    gTextScreenRows = kTextScreenMaxRows;
    UINTN size = sizeof(count);
    if (IsError(gRT->GetVariable(u"BootNowCount", &kBootNowCountGuid, nullptr, &size, &count)) || size != sizeof(count))
        count = kUnreadableCount;
    // The old list goes before the count is tested, so a count of 0 succeeds with an empty list.
    FreeBootNowItems();
    if (count == 0)
        return EFI_SUCCESS;
    gBootNowItems = static_cast<BOOT_NOW_ITEM*>(AllocateZeroedBuffer(UINTN(count) * sizeof(BOOT_NOW_ITEM)));
    if (!gBootNowItems)
        return EFI_OUT_OF_RESOURCES;
    for (UINT16 i = 0; i < count; i++) {
        const CHAR16* name = GetBootNowEntryName(i, 0, 0);
        // A failed copy leaves a null name and does not stop the build; the popup draws it as
        // empty text.
        gBootNowItems[i].DisplayName = DuplicateString(name ? name : u"");
        gBootNowItems[i].BootNowIndex = i;
    }
    // Set only after the items are filled, so the count does not cover unfinished ones.
    gBootNowItemCount = count;
    return EFI_SUCCESS;
}

EFI_STATUS BootFromBootNowSelection() {
    if (gEnterSetupRequest == 1)
        return EFI_SUCCESS;
    EFI_STATUS status = LaunchBootNowEntry(gBootNowSelection);
    const UINT16 count = CountBootNowEntries();
    // The setup's cached orders say what is disabled while there is a cache; otherwise the
    // options' own active bits.
    const BOOLEAN checkOrder = !gVariableCache.IsEmpty();
    for (UINT16 i = 0; i < count; i++) {
        // The chosen entry has had its try already. The status returned is that of the last launch
        // made, not of the chosen entry.
        if (i == gBootNowSelection || IsBootNowEntryDisabled(i, 0, 0, checkOrder))
            continue;
        status = LaunchBootNowEntry(i);
    }
    return status;
}

EFI_STATUS ShowBbsPopupMenu() {
    if (!gST || !gST->ConOut || !gST->ConIn || !gBootNowItems || gBootNowItemCount == 0)
        return EFI_NOT_READY;
    ShortenBootNowNames();
    POPUP_VIEW view = {0, 0};
    DrawPopupFrame();
    DrawPopupNames(view);
    const ConsoleKeyClaim claim;  // the popup reads the keys, not the POST key poll
    EFI_INPUT_KEY key;
    // Drops keys typed before the popup appeared, so an earlier Enter cannot choose an entry
    // unseen.
    while (gST->ConIn->ReadKeyStroke(gST->ConIn, &key) == EFI_SUCCESS) {
    }
    for (;;) {
        UINTN which = 0;
        RETURN_IF_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &which));
        // The event can fire without a key to read; the loop then waits again.
        if (IsError(gST->ConIn->ReadKeyStroke(gST->ConIn, &key)))
            continue;
        if (key.ScanCode == kScanEscape) {
            gBootNowSelection = 0;
            RunHook(HOOK_BEFORE_BOOT_SELECTION, EmptyHook);
            return EFI_SUCCESS;
        }
        if (key.UnicodeChar == u'\r' && view.Current < gBootNowItemCount) {
            gBootNowSelection = UINT16(view.Current);
            return EFI_SUCCESS;
        }
        // The choice stops at both ends and the view moves just far enough to show it: Down from
        // entry 7 to 8 with Top 0 makes Top 1.
        if (key.ScanCode == kScanUp && view.Current > 0) {
            view.Current--;
            if (view.Current < view.Top)
                view.Top = view.Current;
        } else if (key.ScanCode == kScanDown && view.Current + 1 < gBootNowItemCount) {
            view.Current++;
            if (view.Current >= view.Top + kPopupVisibleRows)
                view.Top = view.Current - kPopupVisibleRows + 1;
        }
        DrawPopupNames(view);
    }
}

VOID ResetBootNowList() {
    FreeBootNowItems();
    gBootNowSelection = 0;
}
