// The text-entry box of the POST manager: a titled box of labelled one-line fields, each a
// core edit popup drawn as "[text]". Fields may be hidden (a password): their buffers are the
// edits', which wipe them before they are freed.
#include "boot/road/key_matching.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINT16 kTextEntryControlType = 19;
constexpr UINTN kEntryColorNormal = 13;
constexpr UINTN kEntryColorSelected = 14;
constexpr UINT64 kFieldDirtyLastRow = 24;

// The edit is given pointers to Opcode and Data, so the array of fields must stay where it is
// until the edits are destroyed.
struct ENTRY_FIELD {
    UI_POPUP_EDIT* Edit;
    EFI_IFR_STRING Opcode;
    EDIT_RESULT_DATA Data;
};

// Starts zeroed and owns the popup, the edits and the array. The title opcode lives here and not
// on BuildBox's stack, so the pointer given to Initialize outlasts that call.
struct ENTRY_BOX {
    UI_POPUP* Outer;
    EFI_IFR_SUBTITLE TitleOpcode;
    ENTRY_FIELD* Fields;
    UINT16 Count;
    UINTN FieldColumn;  // from the box's left edge
};

// The field the loop works on: DrawTextEntryField reads it.
UINTN gCurrentField = 0;
// Set only while RunTextEntryLoop runs. It tells the draw routine which box is open, and it makes
// a nested call to ShowPostTextEntryBox fail.
ENTRY_BOX* gRunningBox = nullptr;

// The loop acts on the key codes itself and the texts are read from the edits afterwards, so what
// an edit reports is dropped.
VOID IgnoreFieldResult(VOID*, UI_OBJECT*, VOID*) {}

UI_OBJECT* ObjectOf(UI_POPUP_EDIT* edit) { return &edit->Popup.Base.Object; }

// Letters and digits are the ASCII ones. `text` is the field as it stands before `c` is added,
// since the loop asks before the edit handles the key. A caller filter that is null, or a filter
// value not listed, lets the character through.
bool PassesFilter(const POST_TEXT_ENTRY_ITEM& item, UINT16 index, CHAR16 c, const CHAR16* text,
                  POST_TEXT_ENTRY_FILTER filter) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    switch (item.Filter) {
    case kTextEntryFilterDigits: return digit;
    case kTextEntryFilterLetters: return letter;
    case kTextEntryFilterLettersAndDigits: return digit || letter;
    case kTextEntryFilterCaller: return !filter || filter(index, c, text);
    default: return true;
    }
}

// Stands in for the edits' own Draw while a box runs. The cast needs the UI_OBJECT to lie at the
// very start of UI_POPUP_EDIT; ObjectOf goes the other way.
EFI_STATUS DrawTextEntryField(UI_OBJECT* object) {
    auto* edit = reinterpret_cast<UI_POPUP_EDIT*>(object);
    const UI_CONTROL& base = edit->Popup.Base;
    bool current = false;
    if (gRunningBox && gCurrentField < gRunningBox->Count)
        current = gRunningBox->Fields[gCurrentField].Edit == edit;
    const UINT8 boxColor = PopupColor(&base);
    const UINT8 frame = current ? kHighlightAttribute : boxColor;
    // The label ends to the left of the bracket; the test on Left keeps Left - 2 from going below
    // zero.
    if (edit->Popup.Title && base.Left >= 2)
        DrawTextJustified(0, base.Left - 2, base.Top, 2, edit->Popup.Title, frame);
    // With Left 20 and MaxLength 8 the brackets stand in columns 20 and 29, and the text has
    // columns 21 to 28.
    DrawTextAt(base.Left, base.Top, u"[", frame);
    DrawTextAt(base.Left + edit->MaxLength + 1, base.Top, u"]", frame);
    if (current && edit->BlankLine)
        FillTextRect(base.Left + 1, base.Top, edit->MaxLength, 1, base.NormalAttribute);
    if (edit->Text && edit->Text[0]) {
        UINTN length = StringLengthBounded(edit->Text, edit->MaxLength);
        // One character more than the text, and zeroed, so the copy is terminated. If the
        // allocation fails the field is drawn without its text and the draw still succeeds.
        CHAR16* shown = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
        if (shown) {
            for (UINTN i = 0; i < length; i++)
                shown[i] = edit->MaskChar ? edit->MaskChar : edit->Text[i];
            DrawTextAt(base.Left + 1, base.Top, shown, current ? kHighlightAttribute : boxColor);
            // Without a mask character this copy holds what the user typed, so it is cleared
            // before the memory goes back to the pool.
            ZeroBytes(shown, length * sizeof(CHAR16));
            FreeBuffer(shown);
        }
    }
    // The last row is the smaller of 24 and the screen's last one: 24 on a screen of 31 rows, 19
    // on one of 20. The loop marks the rows of the box itself.
    MarkTextRowsDirty(0, kFieldDirtyLastRow < gTextScreenRows ? kFieldDirtyLastRow : gTextScreenRows - 1);
    return EFI_SUCCESS;
}

// The cursor goes to the cell after the last character: with Left 20 and three characters, column
// 24. A full field would put it on the closing bracket, which is why it is hidden then.
VOID PlaceConsoleCursor(const UI_POPUP_EDIT* edit) {
    if (!gST->ConOut)
        return;
    UINTN length = StringLengthBounded(edit->Text, edit->MaxLength);
    const UI_CONTROL& base = edit->Popup.Base;
    (void)gST->ConOut->SetAttribute(gST->ConOut, PopupColor(&base));
    (void)gST->ConOut->SetCursorPosition(gST->ConOut, base.Left + length + 1, base.Top);
    (void)gST->ConOut->EnableCursor(gST->ConOut, length < edit->MaxLength);  // hidden when full
}

// 0 accepted, 1 cancelled; an error when no keys can come.
EFI_STATUS RunTextEntryLoop(ENTRY_BOX& box, const POST_TEXT_ENTRY_ITEM* items, POST_TEXT_ENTRY_FILTER filter,
                            UINTN* outResult) {
    *outResult = 1;
    VOID* memory = nullptr;
    EFI_STATUS status = gUiActionSourceMethods.Create(&memory);
    if (IsError(status))
        return status;  // without keys nothing is accepted
    auto* source = static_cast<UI_ACTION_SOURCE*>(memory);
    UI_OBJECT* outer = &box.Outer->Base.Object;
    (void)outer->Methods->Draw(outer);  // centres the box: the fields are placed from it
    const UI_CONTROL& frame = box.Outer->Base;
    // Field i goes on row Top + 1 + i, which leaves row Top to the frame. SetPosition needs the
    // position that the Draw above worked out.
    for (UINT16 i = 0; i < box.Count; i++) {
        UI_OBJECT* field = ObjectOf(box.Fields[i].Edit);
        (void)field->Methods->SetPosition(field, UINT16(frame.Left + box.FieldColumn), UINT16(frame.Top + i + 1));
        box.Fields[i].Edit->Popup.Base.Height = 1;
    }
    // The index is a global and still holds the value from the box shown before.
    gCurrentField = 0;
    bool running = true;
    // Each pass clears the last action, redraws the frame and then the fields on top of it,
    // flushes, and waits for one action. The `continue` statements below rely on the clearing and
    // redrawing being done here.
    while (running) {
        if (source->Kind != kUiActionKindNone)
            (void)source->Methods->ClearAction(source);
        (void)outer->Methods->Draw(outer);
        for (UINT16 i = 0; i < box.Count; i++) {
            box.Fields[i].Edit->Popup.Base.State = i == gCurrentField ? 1 : 0;
            UI_OBJECT* field = ObjectOf(box.Fields[i].Edit);
            (void)field->Methods->Draw(field);
        }
        // From two rows above the frame, or row 0 if there are not two, to one row below it.
        MarkTextRowsDirty(frame.Top >= 2 ? frame.Top - 2 : 0, frame.Top + frame.Height);
        FlushTextScreen();
        PlaceConsoleCursor(box.Fields[gCurrentField].Edit);
        // EFI_UNSUPPORTED can just mean that no action came this time. It ends the box only when
        // the source has no keys at all, since the loop could then never finish.
        if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
            if (ActionSourceHasNoKeys(source)) {
                status = EFI_NOT_READY;
                break;
            }
            continue;
        }
        if (source->Kind != kUiActionKindKey)
            continue;
        const UINT32 code = GetPendingActionCode(source);
        // Movement keys and cancel go back to the loop's test, so the edit does not see them. Up
        // and Down stop at the first and last field and do not wrap.
        switch (code) {
        case UiActionUp:
            if (gCurrentField > 0)
                gCurrentField--;
            continue;
        case UiActionDown:
        case UiActionNextField:
            if (gCurrentField + 1 < box.Count)
                gCurrentField++;
            continue;
        case UiActionFirst:
            gCurrentField = 0;
            continue;
        // Count is at least 1, because ShowPostTextEntryBox refuses an empty item list.
        case UiActionLast:
            gCurrentField = box.Count - 1;
            continue;
        // The result is still 1 from the start of the function, which means cancelled.
        case UiActionCancel:
            running = false;
            continue;
        default:
            break;
        }
        UI_POPUP_EDIT* edit = box.Fields[gCurrentField].Edit;
        // Characters below 0x20, such as the carriage return 0x0D, skip the filter and go to the
        // edit. A character that the filter refuses is dropped before the edit sees it.
        const CHAR16 c = source->Data.Key.UnicodeChar;
        // The filter sees every character typed, punctuation included.
        if (c >= 0x20 && code != UiActionBackspace &&
            !PassesFilter(items[gCurrentField], UINT16(gCurrentField), c, edit->Text, filter))
            continue;
        (void)ObjectOf(edit)->Methods->HandleAction(ObjectOf(edit), source);  // edits the field's own text
        // With three fields, Select on field 0 or 1 moves to the next one, and on field 2 it
        // accepts the whole box.
        if (code == UiActionSelect) {
            if (gCurrentField + 1 < box.Count) {
                gCurrentField++;
            } else {
                *outResult = 0;
                running = false;
            }
        }
    }
    (void)source->Methods->Destroy(source, TRUE);  // closes its timer; cannot fail
    return status;
}

// Copes with a box that BuildBox left half done: Fields may be null and entries at the end may
// have no edit. The edits go before the array, because their opcodes and result data lie in it.
VOID DestroyBox(ENTRY_BOX& box) {
    for (UINT16 i = box.Count; box.Fields && i > 0; i--)
        if (box.Fields[i - 1].Edit)
            (void)UiDestroy(ObjectOf(box.Fields[i - 1].Edit), TRUE);  // wipes its text; cannot fail
    FreePoolAndClear(&box.Fields);
    if (box.Outer)
        (void)UiDestroy(&box.Outer->Base.Object, TRUE);
    box.Outer = nullptr;
}

// Needs a zeroed box. On an error it returns at once and leaves what it has made in `box`; the
// caller runs DestroyBox in either case.
EFI_STATUS BuildBox(EFI_HANDLE hiiHandle, UINT16 titleId, const POST_TEXT_ENTRY_ITEM* items, UINT16 count,
                    ENTRY_BOX& box) {
    const UINT64 handle = reinterpret_cast<UINT64>(hiiHandle);
    VOID* memory = nullptr;
    EFI_STATUS status = gUiPopupMethods.Create(&memory);
    if (IsError(status))
        return status;
    box.Outer = static_cast<UI_POPUP*>(memory);
    box.TitleOpcode = {};
    box.TitleOpcode.Header = {EFI_IFR_SUBTITLE_OP, UINT8(sizeof(EFI_IFR_SUBTITLE))};
    box.TitleOpcode.Statement.Prompt = titleId;
    SETUP_CONTROL record = MakePopupRecord(handle, &box.TitleOpcode, kTextEntryControlType);
    UI_OBJECT* outer = &box.Outer->Base.Object;
    status = outer->Methods->Initialize(outer, &record);
    if (IsError(status))
        return status;
    // The hook gets pointers to the two attributes and null for the other colours. It has to run
    // before the fields are made, because they copy both attributes from the outer popup.
    UINT8* colors[kTextUiColorCount] = {};
    colors[kEntryColorNormal] = &box.Outer->Base.NormalAttribute;
    colors[kEntryColorSelected] = &box.Outer->Base.SelectedAttribute;
    (void)RunGetColorsHook(colors);  // a failed hook leaves the colours as they were
    box.Outer->Framed = 1;
    box.Outer->Layout = 1;
    box.Outer->Title = GetUiString(handle, titleId).Release();
    if (!box.Outer->Title)
        return EFI_UNSUPPORTED;

    box.Fields = static_cast<ENTRY_FIELD*>(AllocateZeroedBuffer(UINTN(count) * sizeof(ENTRY_FIELD)));
    if (!box.Fields)
        return EFI_OUT_OF_RESOURCES;
    // Set once the array exists, so the count does not speak of fields that have no memory.
    box.Count = count;
    UINTN widestLabel = 0, longest = 0;
    for (UINT16 i = 0; i < count; i++) {
        ENTRY_FIELD& field = box.Fields[i];
        memory = nullptr;
        status = gUiPopupEditMethods.Base.Create(&memory);
        if (IsError(status))
            return status;
        field.Edit = static_cast<UI_POPUP_EDIT*>(memory);
        UI_OBJECT* edit = ObjectOf(field.Edit);
        // The edit is initialized from an IFR string opcode, so one is built here with the label
        // as its prompt and the length limit as its MaxSize.
        field.Opcode.Header = {EFI_IFR_STRING_OP, UINT8(sizeof(EFI_IFR_STRING))};
        field.Opcode.Question.Header.Prompt = items[i].LabelId;
        field.Opcode.MaxSize = items[i].MaxLength;
        // The caller's buffer holds at most MaxLength characters and a terminator; read no more.
        const UINTN length = StringLengthBounded(items[i].Text, items[i].MaxLength);
        // SetText takes no length, so it gets a terminated copy cut at MaxLength.
        CHAR16* initial = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
        if (!initial)
            return EFI_OUT_OF_RESOURCES;
        MoveBytes(initial, items[i].Text, length * sizeof(CHAR16));
        status = gUiPopupEditMethods.SetText(edit, initial);
        // Cleared and freed before the status is looked at, so a failed SetText leaves no copy of
        // the text behind.
        ZeroBytes(initial, length * sizeof(CHAR16));
        FreeBuffer(initial);
        if (IsError(status))
            return status;
        (void)gUiPopupEditMethods.SetMasked(edit, items[i].Hidden ? 1 : 0);  // only stores the flag
        SETUP_CONTROL fieldRecord = MakePopupRecord(handle, &field.Opcode, kTextEntryControlType);
        status = edit->Methods->Initialize(edit, &fieldRecord);
        if (IsError(status))
            return status;
        field.Edit->Popup.Framed = 0;
        field.Edit->Popup.Layout = 0;
        field.Edit->Popup.Base.NormalAttribute = box.Outer->Base.NormalAttribute;
        field.Edit->Popup.Base.SelectedAttribute = box.Outer->Base.SelectedAttribute;
        (void)edit->Methods->SetCallback(edit, nullptr, IgnoreFieldResult, &field.Data);  // always succeeds
        UINTN labelWidth = GetTextCellWidth(field.Edit->Popup.Title);
        widestLabel = labelWidth > widestLabel ? labelWidth : widestLabel;
        longest = items[i].MaxLength > longest ? items[i].MaxLength : longest;
    }
    // The 12 columns are 6 before the bracket, 2 for the brackets and 4 after them. A label of 10
    // and a text of 20 give a width of 42, with the brackets in columns 16 and 37.
    UINTN width = widestLabel + longest + 12;
    const UINTN titleWidth = GetTextCellWidth(box.Outer->Title);
    // A wider title sets the width, and label and field are centred under it. With a title of 50,
    // a label of 10 and a text of 20, the width is 58 and the field starts at 10 + 26 / 2 = 23,
    // which leaves 13 columns free on each side.
    if (titleWidth > width) {
        width = titleWidth + 8;
        box.FieldColumn = widestLabel + (width - longest - widestLabel - 2) / 2;
    } else {
        box.FieldColumn = widestLabel + 6;
    }
    const UINTN height = UINTN(count) + 2;
    // A screen of 80 by 25 takes a box of at most 78 by 23, so 21 fields. The test comes before
    // the casts to UINT16, so a size that is too large is refused and not cut down.
    if (width > gTextScreenColumns - 2 || height > gTextScreenRows - 2)
        return EFI_UNSUPPORTED;
    box.Outer->Base.Width = UINT16(width);
    box.Outer->Base.Height = UINT16(height);
    return EFI_SUCCESS;
}

}  // namespace

// The callers' buffers are written only when the last field is accepted; a cancel gives
// EFI_ABORTED and leaves them as they were. Each buffer needs room for MaxLength characters and a
// terminator.
EFI_STATUS ShowPostTextEntryBox(EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items, UINT16 itemCount,
                                POST_TEXT_ENTRY_FILTER filter) {
    if (!hiiHandle)
        return EFI_UNSUPPORTED;
    if (!items || itemCount == 0)
        return EFI_INVALID_PARAMETER;
    for (UINT16 i = 0; i < itemCount; i++)
        if (!items[i].Text || items[i].MaxLength < 1)
            return EFI_INVALID_PARAMETER;
    if (gRunningBox)
        return EFI_ALREADY_STARTED;  // the Draw slot is already taken by the running box

    const BOOLEAN cursorVisible = gST->ConOut && gST->ConOut->Mode ? gST->ConOut->Mode->CursorVisible : FALSE;
    // The box runs at TPL_APPLICATION; every way out goes back to the caller's level.
    const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    // Raising the level first is how the caller's level is learned, as RaiseTPL returns the old
    // one.
    gBS->RestoreTPL(TPL_APPLICATION);

    ENTRY_BOX box = {};
    EFI_STATUS status = BuildBox(hiiHandle, titleId, items, itemCount, box);
    UINTN result = 1;
    if (!IsError(status)) {
        // Edits find Draw through this shared table, so the swap is kept to the time of the loop.
        // The loop's exits all return here, where the old routine is put back.
        auto ownDraw = gUiPopupEditMethods.Base.Draw;
        gUiPopupEditMethods.Base.Draw = DrawTextEntryField;
        gRunningBox = &box;
        if (gST->ConOut) {
            (void)gST->ConOut->EnableCursor(gST->ConOut, TRUE);
            (void)gST->ConOut->SetAttribute(gST->ConOut, PopupColor(&box.Outer->Base));
        }
        status = RunTextEntryLoop(box, items, filter, &result);
        gRunningBox = nullptr;
        gUiPopupEditMethods.Base.Draw = ownDraw;
        if (gST->ConOut)
            (void)gST->ConOut->EnableCursor(gST->ConOut, cursorVisible);
        if (!IsError(status) && result == 0) {
            for (UINT16 i = 0; i < itemCount; i++) {
                const UI_POPUP_EDIT* edit = box.Fields[i].Edit;
                // The length is at most MaxLength, so with a limit of 8 the terminator lands at
                // index 8 at the latest.
                UINTN length = StringLengthBounded(edit->Text, items[i].MaxLength);
                MoveBytes(items[i].Text, edit->Text, length * sizeof(CHAR16));
                items[i].Text[length] = 0;
            }
        } else if (!IsError(status)) {
            status = EFI_ABORTED;
        }
    }
    // Comes after the copy above, because the edits own the texts that are copied.
    DestroyBox(box);
    if (callerTpl > TPL_APPLICATION)
        (void)gBS->RaiseTPL(callerTpl);
    return status;
}
