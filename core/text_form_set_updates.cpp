// Form sets that other drivers add, remove or change while the text application runs. The
// HII database's notifications are queued as they come (core/dynamic_pages.h); a page takes
// them in after an action, when none of its controls has a list or editor open. Every page
// object is then made again: the merge replaced the page and control records the controls
// copied, and a removed or changed form set's IFR, which they point into, is freed.
#include "core/dynamic_pages.h"
#include "core/setup_tables.h"
#include "core/text_app.h"
#include "core/text_frame_callbacks.h"
#include "core/text_page_history.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"

namespace {

// The page shown and its focused question, by what survives a rebuild.
struct SHOWN_PAGE {
    UINTN Index;
    UINT64 HiiHandle;
    UINT16 FormId;
    UINT16 QuestionId;
};

SHOWN_PAGE RememberShownPage(const UI_APPLICATION* app) {
    SHOWN_PAGE shown = {app->CurrentPage, 0, 0, 0};
    UI_PAGE* page = GetTextPage(app->CurrentPage);
    if (!page)
        return shown;
    shown.HiiHandle = page->Header().HiiHandle;
    shown.FormId = page->Header().FormId;
    const UI_FRAME* main = GetMainFrame(page);
    if (main && main->Controls && main->CurrentControl >= 0 && UINT32(main->CurrentControl) < main->ControlCount &&
        main->Controls[main->CurrentControl])
        shown.QuestionId = reinterpret_cast<UI_CONTROL*>(main->Controls[main->CurrentControl])->Control().QuestionId;
    return shown;
}

VOID DestroyPageObjects(UI_APPLICATION* app) {
    for (UINT32 i = 0; app->Pages && i < app->PageCount; i++) {
        if (app->Pages[i])
            (void)UiDestroy(&app->Pages[i]->Object, TRUE);  // a page's Destroy cannot fail
        app->Pages[i] = nullptr;
    }
}

// The empty page array takes the page table's count (pages only grow: a removed page stays
// in the table as an empty one). Allocation failure keeps the old array and its count.
VOID FitPageArray(UI_APPLICATION* app) {
    const UINT32 count = GetPageCount();
    if (count <= app->PageCount) {
        app->PageCount = count;
        return;
    }
    auto* pages = static_cast<UI_PAGE**>(AllocateZeroedBuffer(count * sizeof(UI_PAGE*)));
    if (!pages) {
        LogError(EFI_OUT_OF_RESOURCES, u"text setup: pages past %u not shown", app->PageCount);
        return;
    }
    FreePoolAndClear(&app->Pages);
    app->Pages = pages;
    app->PageCount = count;
}

// The page to show: the same page where it is still there, else its nearest parent that is,
// else the root page.
UINTN PageToShow(const SHOWN_PAGE& shown) {
    if (GetTextPage(shown.Index) && GetTextPage(shown.Index)->Header().HiiHandle == shown.HiiHandle &&
        GetTextPage(shown.Index)->Header().FormId == shown.FormId)
        return shown.Index;
    for (UINTN p = 1; p < gTextApplication->PageCount; p++) {
        const UI_PAGE* page = GetTextPage(p);
        if (page && page->Header().HiiHandle == shown.HiiHandle && page->Header().FormId == shown.FormId)
            return p;
    }
    UINTN p = shown.Index;
    for (UINTN step = 0; step < gTextApplication->PageCount && p != 0; step++) {
        const SETUP_PAGE* record = GetSetupPage(p);
        if (!record || record->ParentPageIndex == p)
            break;
        p = record->ParentPageIndex;
        if (GetTextPage(p))
            return p;
    }
    return 0;
}

}  // namespace

EFI_STATUS TakeInFormSetUpdates(UI_APPLICATION* app) {
    if (!app || !gPackageNotifyPending)
        return EFI_SUCCESS;
    const SHOWN_PAGE shown = RememberShownPage(app);
    // The controls go while the records and IFR they point into are still there.
    DestroyPageObjects(app);
    const EFI_STATUS drained = DrainPackageNotifications();
    if (IsError(drained))
        LogError(drained, u"text setup: form set update");
    FitPageArray(app);
    UI_APPLICATION* previous = gTextApplication;
    gTextApplication = app;  // the menu bars look for their tabs while they are made
    EFI_STATUS result = drained;
    for (UINT32 i = 0; i < app->PageCount; i++) {
        app->CurrentPage = i;
        const EFI_STATUS status = MakeTextPage(app, i, GetSetupPage(i));
        if (IsError(status) && !IsError(result))
            result = status;  // that page stays without an object; the others are made
    }
    app->CurrentPage = UINT32(PageToShow(shown));
    if (shown.QuestionId && app->CurrentPage == shown.Index)
        FocusQuestion(GetMainFrame(GetTextPage(app->CurrentPage)), shown.QuestionId);
    gTextApplication = previous;
    app->Redraw = 1;
    app->RedrawLevel = 2;
    return result;
}
