// The history of the pages the user went through in the text application, and the lookups
// over the controls of its current page.
//
// The history is a list of {page, the page it was entered from}. The page the walk started
// on is its first entry, so Esc on the first page reached can still go back to it. Cutting
// the history back to an entry only shortens the count: the entries are plain values and
// nothing in them is owned, so a cut never frees anything.
#include "core/text_page_history.h"

#include "platform/lib/memory.h"

UI_APPLICATION* gTextApplication = nullptr;
BOOLEAN gTextPageValuesChanged = FALSE;

namespace {

constexpr UINTN kHistoryGrowth = 20;

PAGE_HISTORY_ENTRY* gPageHistory = nullptr;
UINTN gPageHistoryCount = 0;
UINTN gPageHistoryCapacity = 0;
// The page index the history started from: the search for a predecessor begins there.
UINTN gPageHistoryStart = 0;

bool EntryIsPage(const PAGE_HISTORY_ENTRY& entry, const UI_PAGE* page) {
    return entry.PageHandle == page->Header().HiiHandle && entry.FormId == page->Header().FormId;
}

// The history index of a page; gPageHistoryCount when it is not in the history.
UINTN FindEntry(const UI_PAGE* page) {
    for (UINTN i = 0; i < gPageHistoryCount; i++) {
        if (EntryIsPage(gPageHistory[i], page))
            return i;
    }
    return gPageHistoryCount;
}

EFI_STATUS Append(const UI_PAGE* page) {
    if (gPageHistoryCount == gPageHistoryCapacity) {
        const UINTN capacity = gPageHistoryCapacity + kHistoryGrowth;
        auto* grown = static_cast<PAGE_HISTORY_ENTRY*>(ReallocatePoolCopy(
            gPageHistory, gPageHistoryCapacity * sizeof(PAGE_HISTORY_ENTRY), capacity * sizeof(PAGE_HISTORY_ENTRY)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;  // the old history stays as it was
        gPageHistory = grown;
        gPageHistoryCapacity = capacity;
    }
    PAGE_HISTORY_ENTRY& entry = gPageHistory[gPageHistoryCount];
    entry = {};
    entry.PageHandle = page->Header().HiiHandle;
    entry.FormId = page->Header().FormId;
    if (gPageHistoryCount > 0) {
        entry.PreviousPageHandle = gPageHistory[gPageHistoryCount - 1].PageHandle;
        entry.PreviousFormId = gPageHistory[gPageHistoryCount - 1].FormId;
    }
    gPageHistoryCount++;
    return EFI_SUCCESS;
}

}  // namespace

UI_PAGE* GetTextPage(UINTN pageIndex) {
    if (!gTextApplication || !gTextApplication->Pages || pageIndex >= gTextApplication->PageCount)
        return nullptr;
    return gTextApplication->Pages[pageIndex];
}

UI_FRAME* GetMainFrame(UI_PAGE* page) {
    if (!page || !page->Frames)
        return nullptr;
    for (UINT32 i = 0; i < page->FrameCount; i++) {
        if (page->Frames[i] && page->Frames[i]->Layout.FrameType == kFrameMain)
            return page->Frames[i];
    }
    return nullptr;
}

UI_OBJECT* FindPageControlByQuestion(UINT64 hiiHandle, UINT16 controlType, UINT16 questionId) {
    UI_FRAME* frame = gTextApplication ? GetMainFrame(GetTextPage(gTextApplication->CurrentPage)) : nullptr;
    if (!frame || !frame->Controls)
        return nullptr;
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
        auto* control = reinterpret_cast<UI_CONTROL*>(frame->Controls[i]);
        if (!control)
            continue;
        const SETUP_CONTROL& record = control->Control();
        if (record.HiiHandle == hiiHandle && record.ControlType == controlType && record.QuestionId == questionId)
            return &control->Object;
    }
    return nullptr;
}

BOOLEAN PageHasActiveControl(const UI_PAGE* page) {
    if (!page || !page->Frames)
        return FALSE;
    for (UINT32 i = 0; i < page->FrameCount; i++) {
        const UI_FRAME* frame = page->Frames[i];
        if (!frame || !frame->Controls || frame->CurrentControl < 0 || UINT32(frame->CurrentControl) >= frame->ControlCount)
            continue;
        const auto* control = reinterpret_cast<const UI_CONTROL*>(frame->Controls[frame->CurrentControl]);
        if (control && control->State == 1)
            return TRUE;
    }
    return FALSE;
}

EFI_STATUS FindPageInHistory(UINTN pageIndex, UINTN* outPage, UINTN* outEntry) {
    if (outEntry)
        *outEntry = 0;
    const UI_PAGE* page = GetTextPage(pageIndex);
    if (!page || !outPage)
        return EFI_NOT_FOUND;
    const UINTN entry = FindEntry(page);
    if (entry == gPageHistoryCount || entry == 0)
        return EFI_NOT_FOUND;
    if (outEntry)
        *outEntry = entry;
    // From the page the history started on, then round to the pages before it.
    const UINTN count = gTextApplication->PageCount;
    for (UINTN step = 0; step < count; step++) {
        const UINTN candidate = (gPageHistoryStart + step) % count;
        const UI_PAGE* other = gTextApplication->Pages[candidate];
        if (other && other->Header().HiiHandle == gPageHistory[entry].PreviousPageHandle &&
            other->Header().FormId == gPageHistory[entry].PreviousFormId) {
            *outPage = candidate;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS PushPageHistory(UINTN fromPage, UINTN toPage) {
    if (fromPage == toPage)
        return EFI_SUCCESS;
    const UI_PAGE* target = GetTextPage(toPage);
    if (!target)
        return EFI_ABORTED;
    if (!gPageHistory) {
        const UINTN capacity = gTextApplication->PageCount + kHistoryGrowth;
        gPageHistory = static_cast<PAGE_HISTORY_ENTRY*>(AllocateZeroedBuffer(capacity * sizeof(PAGE_HISTORY_ENTRY)));
        if (!gPageHistory)
            return EFI_OUT_OF_RESOURCES;
        gPageHistoryCapacity = capacity;
        gPageHistoryCount = 0;
        gPageHistoryStart = fromPage;
        if (const UI_PAGE* from = GetTextPage(fromPage))
            (void)Append(from);  // within the capacity just allocated: cannot fail
    }
    const UINTN existing = FindEntry(target);
    if (existing < gPageHistoryCount) {
        // Back to a page already gone through (the first entry included): cut just after it.
        gPageHistoryCount = existing + 1;
        return EFI_SUCCESS;
    }
    return Append(target);
}

UINTN GetPageHistoryCount() { return gPageHistoryCount; }

const PAGE_HISTORY_ENTRY* GetPageHistoryEntry(UINTN index) {
    return index < gPageHistoryCount ? &gPageHistory[index] : nullptr;
}

VOID ResetTextApplicationState() {
    gTextApplication = nullptr;
    gFrameLayout = gFrameLayout80x24;
    gTextAppLayout = {2, 24, 27, 2};
    FreePoolAndClear(&gPageHistory);
    gPageHistoryCount = 0;
    gPageHistoryCapacity = 0;
    gPageHistoryStart = 0;
}
