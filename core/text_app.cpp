// The text-mode setup application and its pages. The application owns one page object per
// setup page, the action source, the hot keys and the mouse regions; a page lays out its six
// frames from the layout table and fills them: the page's controls in the main frame, a text
// block in the title, help, legend and bottom frames, the tabs in the menu bar.
//
// The root page (index 0) shows six built-in label lines in place of its own controls: the
// setup's name, a blank line, the three key hints of the screens, the items and the exit, and
// a blank line. The tabs of the menu bar lead from there.
#include "core/condition_state.h"
#include "core/setup_data.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_hot_keys.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "uefi/hii_ifr.h"

namespace {

UI_APPLICATION* AsApplication(UI_OBJECT* object) { return reinterpret_cast<UI_APPLICATION*>(object); }
UI_PAGE* AsPage(UI_OBJECT* object) { return reinterpret_cast<UI_PAGE*>(object); }
UI_CONTAINER_METHODS* ContainerOf(UI_OBJECT* object) { return reinterpret_cast<UI_CONTAINER_METHODS*>(object->Methods); }

// The index the page being added has; pages learn theirs when they are made.
UINT32 gPageBeingAdded = 0;

constexpr UINTN kRootLabelCount = 6;
const UINT16 kRootLabelIds[kRootLabelCount] = {STR_TEXT_SETUP_WELCOME, 0, STR_TEXT_SETUP_HINT_SCREENS,
                                               STR_TEXT_SETUP_HINT_CHANGE, STR_TEXT_SETUP_HINT_EXIT, 0};

// The statements of the root page's label lines (never changed).
struct ROOT_LABELS {
    EFI_IFR_SUBTITLE Opcodes[kRootLabelCount];
    ROOT_LABELS() : Opcodes{} {
        for (UINTN i = 0; i < kRootLabelCount; i++) {
            Opcodes[i].Header = {EFI_IFR_SUBTITLE_OP, UINT8(sizeof(EFI_IFR_SUBTITLE))};
            Opcodes[i].Statement.Prompt = kRootLabelIds[i];
        }
    }
};
const ROOT_LABELS& RootLabels() {
    static const ROOT_LABELS labels;
    return labels;
}

SETUP_CONTROL FrameRecord(UI_FRAME* frame, UINT16 controlType, UINT64 hiiHandle) {
    SETUP_CONTROL record = {};
    record.HiiHandle = hiiHandle;
    record.ControlType = controlType;
    record.PageIndex = UINT16(frame->PageIndex);
    record.DestinationPageIndex = kNoDestinationPage;
    record.Flags = kControlMadeByWalk;
    record.Opcode = reinterpret_cast<UINT64>(frame->TextOpcode);
    return record;
}

VOID SetFrameText(UI_FRAME* frame, UINT64 hiiHandle, UINT16 id) {
    auto* opcode = reinterpret_cast<EFI_IFR_SUBTITLE*>(frame->TextOpcode);
    opcode->Header = {EFI_IFR_SUBTITLE_OP, UINT8(sizeof(EFI_IFR_SUBTITLE))};
    opcode->Statement.Prompt = id;
    if (frame->ControlCount && frame->Controls[0])
        reinterpret_cast<UI_CONTROL*>(frame->Controls[0])->Control().HiiHandle = hiiHandle;
}

// The text block of a title, help, legend or bottom frame, inside its border.
EFI_STATUS FillTextFrame(UI_FRAME* frame) {
    SetFrameText(frame, UINT64(-1), frame->Layout.FrameType == kFrameBottom ? UINT16(STR_VERSION_LINE) : UINT16(0));
    frame->TextRecord = FrameRecord(frame, kControlSubtitle, UINT64(-1));
    EFI_STATUS status = gUiFrameMethods.Add(&frame->Object, &frame->TextRecord);
    if (IsError(status))
        return status;
    UI_OBJECT* block = frame->Controls[frame->ControlCount - 1];
    const UINTN inset = frame->Layout.Border ? 1 : 0;
    const bool scrolls = frame->Layout.FrameType == kFrameHelp || frame->Layout.FrameType == kFrameLegend;
    UINTN width = frame->Layout.Width > 2 * inset ? frame->Layout.Width - 2 * inset : 1;
    if (scrolls && width > 1)
        width--;
    const UINTN height = frame->Layout.Height > 2 * inset ? frame->Layout.Height - 2 * inset : 1;
    status = block->Methods->SetDimensions(block, UINT16(width), UINT16(height));
    if (IsError(status))
        return status;
    (void)block->Methods->SetPosition(block, UINT16(frame->Layout.Left + inset), UINT16(frame->Layout.Top + inset));  // stores the two
    auto* control = reinterpret_cast<UI_CONTROL*>(block);
    control->NormalAttribute = frame->Layout.Foreground;
    control->SelectedAttribute = frame->Layout.Background;
    control->FrameKind = frame->Layout.FrameType;
    return EFI_SUCCESS;
}

EFI_STATUS FillMenuBar(UI_FRAME* frame, const SETUP_PAGE& page) {
    SetFrameText(frame, page.HiiHandle, 0);
    frame->TextRecord = FrameRecord(frame, kControlMenuBar, page.TitleStringId ? page.HiiHandle : UINT64(-1));
    EFI_STATUS status = gUiFrameMethods.Add(&frame->Object, &frame->TextRecord);
    if (IsError(status))
        return status;
    UI_OBJECT* bar = frame->Controls[frame->ControlCount - 1];
    (void)bar->Methods->SetPosition(bar, frame->Layout.Left, frame->Layout.Top);  // stores the two
    auto* control = reinterpret_cast<UI_CONTROL*>(bar);
    control->NormalAttribute = UINT8(frame->Layout.Foreground | frame->Layout.Background);
    control->SelectedAttribute = UINT8(frame->Layout.Background | 0x0F);
    return EFI_SUCCESS;
}

EFI_STATUS FillMainFrame(UI_FRAME* frame, const SETUP_PAGE* page) {
    if (frame->PageIndex == 0) {
        // The root page: the built-in label lines in place of its controls.
        for (UINTN i = 0; i < kRootLabelCount; i++) {
            SETUP_CONTROL record = FrameRecord(frame, kControlPromptLine, UINT64(-1));
            record.Opcode = reinterpret_cast<UINT64>(&RootLabels().Opcodes[i]);
            EFI_STATUS status = gUiFrameMethods.Add(&frame->Object, &record);
            if (IsError(status))
                return status;
        }
        return EFI_SUCCESS;
    }
    for (UINT32 i = 0; i < page->ControlCount; i++) {
        const SETUP_CONTROL* control = GetPageControl(page, i);
        if (!control)
            continue;
        EFI_STATUS status = gUiFrameMethods.Add(&frame->Object, control);
        if (status == EFI_OUT_OF_RESOURCES)
            return status;
        // A statement without a class, or one that cannot be shown, makes no object.
    }
    (void)FocusFirstControl(frame);  // a page without a selectable control has no focus
    return EFI_SUCCESS;
}

// ---- Page ----

EFI_STATUS PageCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_PAGE));
    if (IsError(status))
        return status;
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = reinterpret_cast<CONTROL_METHODS*>(&gUiPageMethods);
    return EFI_SUCCESS;
}

EFI_STATUS PageDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_PAGE* page = AsPage(object);
    for (UINT32 i = 0; page->Frames && i < page->FrameCount; i++)
        (void)UiDestroy(&page->Frames[i]->Object, TRUE);  // a frame's Destroy cannot fail
    FreePoolAndClear(&page->Frames);
    page->FrameCount = 0;
    for (UINT32 i = 0; page->HotKeys && i < page->HotKeyCount; i++)
        (void)UiDestroy(page->HotKeys[i], TRUE);
    FreePoolAndClear(&page->HotKeys);
    page->HotKeyCount = 0;
    return gUiObjectMethods.Destroy(object, free);
}

EFI_STATUS PageInitialize(UI_OBJECT* object, const VOID* record) {
    const auto* setupPage = static_cast<const SETUP_PAGE*>(record);
    if (!setupPage)
        return EFI_INVALID_PARAMETER;
    UI_PAGE* page = AsPage(object);
    // The header and the first control offsets that follow it, as far as the page has them.
    const UINTN offsets = setupPage->ControlCount < 2 ? setupPage->ControlCount : 2;
    MoveBytes(page->HeaderBytes, setupPage, sizeof(SETUP_PAGE) + offsets * sizeof(UINT32));
    const UINT32 index = gPageBeingAdded;
    page->Frames = static_cast<UI_FRAME**>(AllocateZeroedBuffer(kFramesPerPage * sizeof(UI_FRAME*)));
    if (!page->Frames)
        return EFI_OUT_OF_RESOURCES;
    for (UINT32 i = 0; i < kFramesPerPage; i++) {
        VOID* memory = nullptr;
        EFI_STATUS status = gUiFrameMethods.Create(&memory);
        if (IsError(status))
            return status;
        UI_FRAME* frame = static_cast<UI_FRAME*>(memory);
        page->Frames[i] = frame;
        page->FrameCount = i + 1;
        frame->PageIndex = index;
        status = gUiFrameMethods.Initialize(&frame->Object, &gFrameLayout[i]);
        if (IsError(status))
            return status;
        switch (frame->Layout.FrameType) {
        case kFrameMain: status = FillMainFrame(frame, setupPage); break;
        case kFrameTitle:
        case kFrameHelp:
        case kFrameLegend:
        case kFrameBottom: status = FillTextFrame(frame); break;
        case kFrameMenuBar: status = FillMenuBar(frame, *setupPage); break;
        case kFrameEmpty: break;
        default: status = EFI_INVALID_PARAMETER; break;
        }
        if (IsError(status))
            return status;
    }
    return EFI_SUCCESS;
}

UI_FRAME* FrameOfType(UI_PAGE* page, UINT32 type) {
    for (UINT32 i = 0; page->Frames && i < page->FrameCount; i++)
        if (page->Frames[i] && page->Frames[i]->Layout.FrameType == type)
            return page->Frames[i];
    return nullptr;
}

UI_PROMPT_CONTROL* CurrentControl(UI_FRAME* frame) {
    if (!frame || frame->CurrentControl < 0 || UINT32(frame->CurrentControl) >= frame->ControlCount)
        return nullptr;
    return reinterpret_cast<UI_PROMPT_CONTROL*>(frame->Controls[frame->CurrentControl]);
}

VOID SetPageTexts(UI_PAGE* page) {
    UI_FRAME* main = GetMainFrame(page);
    if (UI_FRAME* help = FrameOfType(page, kFrameHelp)) {
        const UI_PROMPT_CONTROL* current = CurrentControl(main);
        if (current && current->HelpId)
            SetFrameText(help, current->Base.Control().HiiHandle, current->HelpId);
        else
            SetFrameText(help, UINT64(-1), STR_NO_HELP);
    }
    if (UI_FRAME* title = FrameOfType(page, kFrameTitle)) {
        const SETUP_PAGE& header = page->Header();
        if (header.Reserved12)
            SetFrameText(title, header.HiiHandle, header.Reserved12);
        else
            SetFrameText(title, UINT64(-1), gScreenStrings ? gScreenStrings->TitleStringId : UINT16(0));
    }
    if (UI_FRAME* legend = FrameOfType(page, kFrameLegend))
        SetFrameText(legend, UINT64(-1), STR_KEY_LEGEND);
}

EFI_STATUS PageDraw(UI_OBJECT* object) {
    UI_PAGE* page = AsPage(object);
    UI_FRAME* main = GetMainFrame(page);
    for (UINTN pass = 0; pass < 2; pass++) {
        SetPageTexts(page);
        const INT32 focusBefore = main ? main->CurrentControl : -1;
        const UI_PROMPT_CONTROL* current = CurrentControl(main);
        if (current && current->Base.State == kControlActive) {
            // A control with its own list or editor open: only the main frame.
            return ContainerOf(&main->Object)->Draw(&main->Object);
        }
        for (UINT32 i = 0; i < page->FrameCount; i++)
            (void)ContainerOf(&page->Frames[i]->Object)->Draw(&page->Frames[i]->Object);  // a frame draws what it can
        // Drawing moved the focus (a control became hidden): its help is shown too.
        if (!main || main->CurrentControl == focusBefore)
            break;
    }
    return EFI_SUCCESS;
}

EFI_STATUS PageHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PAGE* page = AsPage(object);
    const UINT32 index = gTextApplication ? gTextApplication->CurrentPage : 0;
    EFI_STATUS status = EFI_UNSUPPORTED;
    for (UINT32 type = 0; type <= kFrameBottom && status == EFI_UNSUPPORTED; type++)
        if (UI_FRAME* frame = FrameOfType(page, type))
            status = ContainerOf(&frame->Object)->HandleAction(&frame->Object, source);
    for (UINT32 i = 0; status == EFI_UNSUPPORTED && page->HotKeys && i < page->HotKeyCount; i++)
        status = page->HotKeys[i]->Methods->HandleAction(page->HotKeys[i], source);
    if (status == EFI_UNSUPPORTED && source->Kind != kUiActionKindTick && GetPendingActionCode(source) == UiActionCancel)
        status = LeaveTextPage(index);
    // A control changed what the others show (its own action has returned): the page is
    // made again over the new values, the focus kept where it was.
    if (gTextPageValuesChanged && gTextApplication && !PageHasActiveControl(page)) {
        gTextPageValuesChanged = FALSE;
        if (IsError(RebuildTextPageKeepingFocus(gTextApplication, index)))
            LogError(EFI_OUT_OF_RESOURCES, u"text page %u not made again", index);
    }
    // Form sets other drivers added, removed or changed meanwhile are taken in here, between
    // actions, never while a control has its list or editor open. `page` may be gone after.
    if (gTextApplication && !PageHasActiveControl(page))
        (void)TakeInFormSetUpdates(gTextApplication);  // a failure is logged; the pages show what is there
    if (!IsError(status) && gTextApplication && GetTextPage(gTextApplication->CurrentPage))
        (void)PushPageHistory(index, gTextApplication->CurrentPage);  // a history that cannot grow keeps its entries
    return status;
}

// ---- Application ----

EFI_STATUS ApplicationCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_APPLICATION));
    if (IsError(status))
        return status;
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    auto* app = static_cast<UI_APPLICATION*>(*inOutObject);
    app->Object.Methods = reinterpret_cast<CONTROL_METHODS*>(&gUiApplicationMethods);
    app->Redraw = 1;
    return EFI_SUCCESS;
}

VOID DestroyPages(UI_APPLICATION* app) {
    for (UINT32 i = 0; app->Pages && i < app->PageCount; i++)
        if (app->Pages[i])
            (void)UiDestroy(&app->Pages[i]->Object, TRUE);  // a page's Destroy cannot fail
    FreePoolAndClear(&app->Pages);
    app->PageCount = 0;
}

EFI_STATUS ApplicationDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_APPLICATION* app = AsApplication(object);
    if (app->ActionSource) {
        if (gActionSource == app->ActionSource)
            gActionSource = nullptr;
        (void)app->ActionSource->Methods->Destroy(app->ActionSource, TRUE);  // closes its timer
        app->ActionSource = nullptr;
    }
    DestroyPages(app);
    for (UINT32 i = 0; app->HotKeys && i < app->HotKeyCount; i++)
        (void)UiDestroy(app->HotKeys[i], TRUE);
    FreePoolAndClear(&app->HotKeys);
    app->HotKeyCount = 0;
    for (UINT32 i = 0; app->HotClicks && i < app->HotClickCount; i++)
        (void)UiDestroy(app->HotClicks[i], TRUE);
    FreePoolAndClear(&app->HotClicks);
    app->HotClickCount = 0;
    if (gTextApplication == app)
        gTextApplication = nullptr;
    return gUiObjectMethods.Destroy(object, free);
}

EFI_STATUS ApplicationAddPage(UI_OBJECT* object, const VOID* record) {
    UI_APPLICATION* app = AsApplication(object);
    const auto* setupPage = static_cast<const SETUP_PAGE*>(record);
    const UINTN count = app->PageCount;
    auto* pages = static_cast<UI_PAGE**>(
        ReallocatePoolCopy(app->Pages, count * sizeof(UI_PAGE*), (count + 1) * sizeof(UI_PAGE*)));
    if (!pages)
        return EFI_OUT_OF_RESOURCES;
    app->Pages = pages;
    app->Pages[count] = nullptr;
    app->PageCount++;
    return MakeTextPage(app, count, setupPage);
}

EFI_STATUS ApplicationInitialize(UI_OBJECT* object, const VOID*) {
    UI_APPLICATION* app = AsApplication(object);
    SelectPopupTextLayout();
    VOID* memory = nullptr;
    EFI_STATUS status = gUiActionSourceMethods.Create(&memory);
    if (IsError(status))
        return status;
    app->ActionSource = static_cast<UI_ACTION_SOURCE*>(memory);
    gActionSource = app->ActionSource;
    // The pages see the application while they are made (the menu bar looks for its tabs).
    UI_APPLICATION* previous = gTextApplication;
    gTextApplication = app;
    for (UINT32 i = 0; i < GetPageCount(); i++) {
        app->CurrentPage = i;
        status = gUiApplicationMethods.Add(object, GetSetupPage(i));
        if (status == EFI_OUT_OF_RESOURCES)
            break;
        // A page that cannot be made stays a null entry: the others still work.
    }
    app->CurrentPage = 0;
    gTextApplication = previous;
    if (status == EFI_OUT_OF_RESOURCES)
        return status;
    app->HotKeys = static_cast<UI_OBJECT**>(AllocateZeroedBuffer(kSetupHotKeyCount * sizeof(UI_OBJECT*)));
    app->HotClicks = static_cast<UI_OBJECT**>(AllocateZeroedBuffer(kHotClickRowCount * sizeof(UI_OBJECT*)));
    if (!app->HotKeys || !app->HotClicks)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; gSetupHotKeys && i < kSetupHotKeyCount; i++) {
        memory = nullptr;
        status = gUiHotKeyMethods.Create(&memory);
        if (IsError(status))
            return status;
        UI_OBJECT* key = static_cast<UI_OBJECT*>(memory);
        app->HotKeys[app->HotKeyCount++] = key;
        (void)key->Methods->Initialize(key, reinterpret_cast<const SETUP_CONTROL*>(&gSetupHotKeys[i]));  // the row is there
        (void)key->Methods->SetCallback(key, app, gSetupHotKeys[i].Handler, nullptr);  // always succeeds
    }
    for (UINTN i = 0; i < kHotClickRowCount; i++) {
        memory = nullptr;
        status = gUiHotClickMethods.Create(&memory);
        if (IsError(status))
            return status;
        UI_OBJECT* click = static_cast<UI_OBJECT*>(memory);
        app->HotClicks[app->HotClickCount++] = click;
        (void)click->Methods->Initialize(click, reinterpret_cast<const SETUP_CONTROL*>(&gHotClickRows[i]));  // the row is there
        (void)click->Methods->SetCallback(click, app, HotClickHandlerOf(gHotClickRows[i].Role), nullptr);  // always succeeds
    }
    return EFI_SUCCESS;
}

EFI_STATUS ApplicationHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_APPLICATION* app = AsApplication(object);
    for (UINT32 i = 0; i < app->HotKeyCount; i++)
        if (!IsError(app->HotKeys[i]->Methods->HandleAction(app->HotKeys[i], source)))
            return EFI_SUCCESS;
    UINTN first = 0;
    if (source->Kind == kUiActionKindClick && GetHotClickRowsOfScreen(&first))
        for (UINTN i = first; i < first + kHotClickRowsPerScreen && i < app->HotClickCount; i++)
            if (!IsError(app->HotClicks[i]->Methods->HandleAction(app->HotClicks[i], source)))
                return EFI_SUCCESS;
    if (source->Kind == kUiActionKindKey) {
        // Lock keys and partial keys are taken: nothing else should act on them.
        const GUI_KEY_DATA& key = source->Data.Key;
        UINT32 keyCode = 0;
        MoveBytes(&keyCode, key.Extension, sizeof(keyCode));
        if (keyCode == 0x1F || keyCode == 0x67 || keyCode == 0x55 || (!key.ScanCode && !key.UnicodeChar))
            return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

}  // namespace

UI_CONTAINER_METHODS gUiApplicationMethods = {
    ApplicationCreate, ApplicationDestroy, ApplicationInitialize, MethodReturnSuccess<>, ApplicationHandleAction,
    ParentSlots<&gUiObjectMethods>::SetCallback, ApplicationAddPage,
};

UI_CONTAINER_METHODS gUiPageMethods = {
    PageCreate, PageDestroy, PageInitialize, PageDraw, PageHandleAction, ParentSlots<&gUiObjectMethods>::SetCallback,
    nullptr,
};

EFI_STATUS MakeTextPage(UI_APPLICATION* app, UINTN pageIndex, const SETUP_PAGE* setupPage) {
    if (!app || pageIndex >= app->PageCount || app->Pages[pageIndex])
        return EFI_INVALID_PARAMETER;
    // The root page shows the application's own lines, whatever form set it stands for. A
    // page whose form set was removed (its placeholder handle until the update ends) has none.
    if (!setupPage || ((setupPage->HiiHandle == 0 || setupPage->HiiHandle == kPagePlaceholderHandle) && pageIndex != 0))
        return EFI_SUCCESS;  // counted, so the indexes stay those of the page table
    VOID* memory = nullptr;
    EFI_STATUS status = gUiPageMethods.Create(&memory);
    if (IsError(status))
        return status;
    UI_PAGE* page = static_cast<UI_PAGE*>(memory);
    gPageBeingAdded = UINT32(pageIndex);
    status = gUiPageMethods.Initialize(&page->Object, setupPage);
    if (IsError(status)) {
        (void)UiDestroy(&page->Object, TRUE);
        return status;
    }
    app->Pages[pageIndex] = page;
    return EFI_SUCCESS;
}

EFI_STATUS RebuildTextPage(UI_APPLICATION* app, UINTN pageIndex) {
    if (!app || pageIndex >= app->PageCount || !app->Pages[pageIndex])
        return EFI_NOT_FOUND;
    UI_PAGE* page = app->Pages[pageIndex];
    (void)gUiPageMethods.Destroy(&page->Object, FALSE);  // keeps the object for the new contents
    ZeroBytes(reinterpret_cast<UINT8*>(page) + sizeof(UI_OBJECT), sizeof(UI_PAGE) - sizeof(UI_OBJECT));
    gPageBeingAdded = UINT32(pageIndex);
    return gUiPageMethods.Initialize(&page->Object, GetSetupPage(pageIndex));
}

EFI_STATUS RebuildTextPageKeepingFocus(UI_APPLICATION* app, UINTN pageIndex) {
    const UI_FRAME* before = GetMainFrame(GetTextPage(pageIndex));
    const INT32 focused = before ? before->CurrentControl : -1;
    RETURN_IF_ERROR(RebuildTextPage(app, pageIndex));
    UI_FRAME* main = GetMainFrame(GetTextPage(pageIndex));
    app->Redraw = 1;
    if (!main || !main->Controls || focused < 0 || UINT32(focused) >= main->ControlCount || !main->Controls[focused] ||
        focused == main->CurrentControl)
        return EFI_SUCCESS;
    if (main->CurrentControl >= 0 && UINT32(main->CurrentControl) < main->ControlCount &&
        main->Controls[main->CurrentControl])
        (void)main->Controls[main->CurrentControl]->Methods->SetFocus(main->Controls[main->CurrentControl],
                                                                       FALSE);  // losing it cannot be refused
    if (!IsError(main->Controls[focused]->Methods->SetFocus(main->Controls[focused], TRUE)))
        main->CurrentControl = focused;
    return EFI_SUCCESS;
}
