// The controls that move between pages: a submenu (REF) goes to its target page, and the
// menu bar of a page shows the top-level pages as tabs and selects one with left and right.
#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/setup_data.h"
#include "core/text_controls.h"
#include "core/upcalls.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr CHAR16 kSubmenuMark = u'\u25BA';
constexpr CHAR16 kScrolledLeftMark = u'\u25C4';
constexpr UINT8 kSubmenuStyleAttribute = 0x1F;

UI_PROMPT_CONTROL* AsPrompt(UI_OBJECT* object) { return reinterpret_cast<UI_PROMPT_CONTROL*>(object); }
UI_MENU* AsMenu(UI_OBJECT* object) { return reinterpret_cast<UI_MENU*>(object); }

// ---- Submenu ----

EFI_STATUS SubmenuInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    return InitializePromptControl(AsPrompt(object), record);
}

EFI_STATUS SubmenuDraw(UI_OBJECT* object) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    UI_CONTROL& base = control->Base;
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    UINT8 attribute = control->Style == 1 ? kSubmenuStyleAttribute : ControlAttribute(control, state);
    CHAR16* prompt = ReadControlPrompt(&base);
    CHAR16* line = FormatPoolString(u"%c %s", control->Style == 2 ? u' ' : kSubmenuMark, prompt ? prompt : u"");
    FreePoolAndClear(&prompt);
    // The mark stands in the margin, two columns left of the control.
    const UINTN left = base.Left >= 2 ? base.Left - 2 : 0;
    const UINTN columns = base.Width + (base.Left - left);
    if (control->Style == 1) {
        const UINTN valueColumn = control->ValueColumn + (base.Left - left);
        DrawTextCut(left, base.Top, valueColumn < columns ? valueColumn : columns, line, attribute, TRUE);
        PoolPtr<CHAR16> label = GetUiString(UINT64(-1), STR_SUBMENU_VALUE);
        CHAR16* value = FormatPoolString(u"[%s]", label ? label.Get() : u"");
        if (valueColumn < columns)
            DrawTextCut(left + valueColumn, base.Top, columns - valueColumn, value, attribute, TRUE);
        FreePoolAndClear(&value);
    } else {
        DrawTextCut(left, base.Top, columns, line, attribute, TRUE);
    }
    FreePoolAndClear(&line);
    UiMarkRowsDirty(base.Top, base.Top);
    return status;
}

// Tells the frame to go to `page` (the REF's target question focused there).
VOID GoToPage(UI_OBJECT* object, UINT32 page, UINT16 targetQuestion) {
    CONTROL_CALLBACK_RECORD* record = &gGoToPageRecord;
    record->Kind = kCallbackGoToPage;
    record->Size = 12;
    record->Index = page;
    record->Offset = targetQuestion;
    record->Width = 0;
    record->Value = nullptr;
    record->Result = EFI_SUCCESS;
    if (object->Callback)
        object->Callback(object->CallbackContext, object, record);
}

// The page table's own record of a control (a special action may change it, as driver
// health leads the REF to a driver's form).
SETUP_CONTROL* TableRecordOf(const SETUP_CONTROL& header) {
    const SETUP_PAGE* page = GetSetupPage(header.PageIndex);
    for (UINT32 c = 0; page && c < page->ControlCount; c++) {
        SETUP_CONTROL* record = GetPageControl(page, c);
        if (record && record->Opcode == header.Opcode)
            return record;
    }
    return nullptr;
}

EFI_STATUS SubmenuHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_PROMPT_CONTROL* control = AsPrompt(object);
    if (source->Kind == kUiActionKindTick)
        return CountRefresh(&control->Base, &control->RefreshCountdown, source);
    if (!ActionActivates(&control->Base, source, FALSE))
        return EFI_UNSUPPORTED;
    const SETUP_CONTROL header = control->Base.Control();
    const auto* ref = reinterpret_cast<const EFI_IFR_REF2*>(ControlOpcode(&control->Base));
    const UINT16 target = ref->Header.Length() >= sizeof(EFI_IFR_REF2) ? ref->QuestionId : 0;
    if (header.Flags & kControlCallback) {
        EFI_STATUS status = InvokeActionCallback(&header, EFI_BROWSER_ACTION_CHANGED);
        if (IsError(status) && status != EFI_UNSUPPORTED) {
            // The driver refused: the page stays.
            GoToPage(object, header.PageIndex, 0);
            return EFI_SUCCESS;
        }
        // The callback may have rebuilt the page.
        object = FindPageControlByQuestion(header.HiiHandle, header.ControlType, header.QuestionId);
        if (!object)
            return EFI_SUCCESS;
    }
    // The boot manager's special action of the REF (a boot, an exit action ...) keeps the
    // page; one that only prepares the page it leads to lets the REF go on.
    SETUP_CONTROL* tableRecord = TableRecordOf(header);
    if (tableRecord && gCoreUpcalls.RunSpecialAction && gCoreUpcalls.RunSpecialAction(tableRecord))
        return EFI_SUCCESS;
    const UINT16 destination = tableRecord ? tableRecord->DestinationPageIndex : header.DestinationPageIndex;
    if (destination == kNoDestinationPage || !GetTextPage(destination))
        return EFI_SUCCESS;
    GoToPage(object, destination, target);
    return gGoToPageRecord.Result;
}

EFI_STATUS SubmenuGetControlHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    (void)frame;  // one row: the prompt is cut, never wrapped
    (void)object;
    *outHeight = 1;
    return EFI_SUCCESS;
}

// ---- Menu bar ----

// A form of a top-level page's form set that no REF of that page leads to: the intake hangs
// such a form below the set's first form, where no key could reach it. The board's own pages
// are such forms (Advanced, Boot ... below Main), as the graphical setup's tabs show them.
bool IsUnreachedForm(UINTN index, const SETUP_PAGE& page) {
    const UINTN parentIndex = page.ParentPageIndex;
    const SETUP_PAGE* parent = parentIndex != 0 && parentIndex != index ? GetSetupPage(parentIndex) : nullptr;
    if (!parent || parent->ParentPageIndex != 0 || parent->HiiHandle != page.HiiHandle)
        return false;
    for (UINT32 c = 0; c < parent->ControlCount; c++) {
        const SETUP_CONTROL* control = GetPageControl(parent, c);
        if (control && control->ControlType == kControlRef && control->DestinationPageIndex == index)
            return false;
    }
    return true;
}

// The top-level pages, in page order: the tabs. Every page the root leads to is one (the
// top-level flag they carry is not looked at: it is set on each of them), and so is a form
// nothing leads to below one of them.
bool IsTab(UINTN index) {
    const SETUP_PAGE* page = GetSetupPage(index);
    return index != 0 && page && page->HiiHandle != 0 &&
           (page->ParentPageIndex == 0 || IsUnreachedForm(index, *page)) && GetTextPage(index);
}

// The tab a page is reached from: itself, or the top-level page above it.
UINTN TabOf(UINTN index) {
    for (UINTN step = 0; step < GetPageCount() && !IsTab(index); step++) {
        const SETUP_PAGE* page = GetSetupPage(index);
        if (!page || page->ParentPageIndex == index)
            return index;
        index = page->ParentPageIndex;
    }
    return index;
}

EFI_STATUS MenuInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    EFI_STATUS status = InitializePromptControl(AsPrompt(object), record);
    if (IsError(status))
        return status;
    AsMenu(object)->PageIndex = record->PageIndex;
    return EFI_SUCCESS;
}

CHAR16* TabTitle(UINTN index) {
    const SETUP_PAGE* page = GetSetupPage(index);
    return page ? GetUiString(page->HiiHandle, page->TitleStringId).Release() : nullptr;
}

EFI_STATUS MenuDraw(UI_OBJECT* object) {
    UI_MENU* menu = AsMenu(object);
    UI_CONTROL& base = menu->Prompt.Base;
    const UINTN pageIndex = menu->PageIndex;
    // The root page shows every tab, none of them current.
    const bool belowTab = pageIndex != 0 && !IsTab(pageIndex);
    const UINTN current = TabOf(pageIndex);
    UiFillTextRect(base.Left, base.Top, base.Width, 1, base.NormalAttribute);
    // The tabs that fit from the first one shown; the current tab is always among them.
    UINTN width = menu->TabRowWidth ? menu->TabRowWidth : base.Width;
    if (menu->FirstTab > current)
        menu->FirstTab = UINT16(current);
    for (;;) {
        UINTN used = menu->FirstTab > 0 ? 2 : 0;
        bool currentShown = false;
        for (UINTN i = menu->FirstTab; i < GetPageCount() && used < width; i++) {
            if (belowTab ? i != current : !IsTab(i))
                continue;
            CHAR16* title = TabTitle(i);
            used += UiTextWidth(title) + 2;
            FreePoolAndClear(&title);
            if (used <= width && i == current)
                currentShown = true;
        }
        if (currentShown || menu->FirstTab >= current)
            break;
        menu->FirstTab++;
    }
    UINTN column = base.Left;
    const UINTN end = base.Left + width;
    if (menu->FirstTab > 0 && !belowTab) {
        const CHAR16 mark[] = {kScrolledLeftMark, u' ', 0};
        UiDrawTextAt(column, base.Top, mark, base.NormalAttribute);
        column += 2;
    }
    bool more = false;
    for (UINTN i = belowTab ? 0 : menu->FirstTab; i < GetPageCount(); i++) {
        if (belowTab ? i != current : !IsTab(i))
            continue;
        if (column >= end) {
            more = true;
            break;
        }
        CHAR16* title = TabTitle(i);
        CHAR16* tab = FormatPoolString(u" %s ", title ? title : u"");
        FreePoolAndClear(&title);
        const UINT8 attribute = i == current ? base.SelectedAttribute : base.NormalAttribute;
        const UINTN columns = end - column;
        if (UiTextWidth(tab) > columns)
            more = true;
        DrawTextCut(column, base.Top, columns, tab, attribute, TRUE);
        column += UiTextWidth(tab);
        FreePoolAndClear(&tab);
    }
    if (more && !belowTab) {
        const CHAR16 mark[] = {kSubmenuMark, 0};
        UiDrawTextAt(TextUiColumns() - 1, base.Top, mark, base.NormalAttribute);
    }
    UiMarkRowsDirty(base.Top, base.Top);
    return EFI_SUCCESS;
}

EFI_STATUS MenuHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_MENU* menu = AsMenu(object);
    if (source->Kind != kUiActionKindKey)
        return EFI_UNSUPPORTED;
    const UINT32 code = GetPendingActionCode(source);
    if ((code != UiActionLeft && code != UiActionRight) || IsModalPage(menu->PageIndex))
        return EFI_UNSUPPORTED;
    if (menu->PageIndex != 0 && !IsTab(menu->PageIndex))
        return EFI_SUCCESS;  // below a tab the bar shows that tab alone
    const UINTN count = GetPageCount();
    UINTN next = menu->PageIndex;  // from the root, right goes to the first tab and left to the last
    for (UINTN step = 0; step < count; step++) {
        next = code == UiActionRight ? (next + 1) % count : (next + count - 1) % count;
        if (IsTab(next))
            break;
    }
    if (next == menu->PageIndex)
        return EFI_SUCCESS;
    CONTROL_CALLBACK_RECORD* record = &gSelectTabRecord;
    record->Kind = kCallbackSelectTab;
    record->Size = 12;
    record->Index = UINT32(next);
    record->Result = EFI_SUCCESS;
    if (object->Callback)
        object->Callback(object->CallbackContext, object, record);
    return record->Result;
}

// Once set, the bar keeps the focus until it is cleared.
EFI_STATUS MenuSetFocus(UI_OBJECT* object, BOOLEAN focus) {
    AsMenu(object)->Prompt.Base.Focus = focus ? 1 : 0;
    return EFI_SUCCESS;
}

EFI_STATUS MenuSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    AsMenu(object)->TabRowWidth = width > 2 ? UINT16(width - 2) : 0;
    return gUiControlMethods.SetDimensions(object, width, height);
}

EFI_STATUS MenuSetTabWidth(UI_OBJECT* object, UINTN width, UINTN) {
    AsMenu(object)->TabRowWidth = width > 2 ? UINT16(width - 2) : 0;
    return EFI_SUCCESS;
}

}  // namespace

TEXT_CONTROL_METHODS gUiSubmenuMethods = {{
    CreateTextControlOf<sizeof(UI_SUBMENU), &gUiSubmenuMethods>, ControlBaseDestroy, SubmenuInitialize, SubmenuDraw,
    SubmenuHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, SubmenuGetControlHeight}, nullptr};

TEXT_CONTROL_METHODS gUiMenuMethods = {{
    CreateTextControlOf<sizeof(UI_MENU), &gUiMenuMethods>, ControlBaseDestroy, MenuInitialize, MenuDraw,
    MenuHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, MenuSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, MenuSetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes,
    ReturnNotHandled}, MenuSetTabWidth};
