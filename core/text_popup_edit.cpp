// UI_POPUP_EDIT: a prompt with a one-field editor. Its buffers may hold a password, so every
// one of them (the live text, the saved text, the copy a Draw takes) is wiped before it is
// freed.
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/text_popups.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

constexpr UINTN kEditMaxWidth = 90;  // screen columns - 10 on the 100-column screen
constexpr UINTN kEditColorNormal = 13;
constexpr UINTN kEditColorSelected = 14;

// The cast relies on the UI_OBJECT lying at the very start of UI_POPUP_EDIT, so it holds only for
// objects that were allocated at the full edit size, as EditCreate does.
UI_POPUP_EDIT* AsEdit(UI_OBJECT* object) { return reinterpret_cast<UI_POPUP_EDIT*>(object); }

// The count includes the terminator and must not exceed the allocation, since that many characters
// are zeroed. Wiping has to come first, while the memory still belongs to the edit.
VOID WipeAndFree(CHAR16** buffer, UINTN characters) {
    if (*buffer)
        ZeroBytes(*buffer, characters * sizeof(CHAR16));
    FreePoolAndClear(buffer);
}

// The buffer size of the text: the maximum and its terminator.
UINTN TextCapacity(const UI_POPUP_EDIT* edit) { return UINTN(edit->MaxLength) + 1; }

EFI_STATUS EditCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_POPUP_EDIT));
    if (IsError(status))
        return status;
    status = gUiPopupMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    // Set after the parent's Create, so that the edit's own table is the one left in place.
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiPopupEditMethods.Base;
    return EFI_SUCCESS;
}

// Works in two stages. With free FALSE the popup is closed and the screen under it put back, but
// the text, its saved copy and the blank line stay; with TRUE they are wiped or freed as well, and
// the object goes last.
EFI_STATUS EditDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_POPUP_EDIT* edit = AsEdit(object);
    EFI_STATUS status = gUiPopupMethods.Destroy(object, FALSE);
    FreePoolAndClear(&edit->Popup.Title);
    if (edit->SavedScreen && gTextUiScreen.RestoreTextScreen)
        gTextUiScreen.RestoreTextScreen(edit->SavedScreen);
    else
        FreeBuffer(edit->SavedScreen);
    // Cleared so that a Destroy with FALSE followed by one with TRUE does not restore the same
    // screen twice.
    edit->SavedScreen = nullptr;
    if (free) {
        // Before Initialize the text is SetText's copy, of its own length.
        UINTN textLength = edit->Text ? StringLength(edit->Text) + 1 : 0;
        // Takes the larger size so that neither kind of buffer is wiped short. With MaxLength 0
        // and the text "abc", textLength is 4 and TextCapacity is 1, so 4 characters are wiped.
        UINTN capacity = TextCapacity(edit) > textLength ? TextCapacity(edit) : textLength;
        WipeAndFree(&edit->Text, capacity);
        WipeAndFree(&edit->SavedText, TextCapacity(edit));
        FreePoolAndClear(&edit->BlankLine);
        (void)gUiPopupMethods.Destroy(object, TRUE);  // frees the popup's strings and the edit
    }
    return status;
}

// The box height an edit of `maximum` characters takes at `width`; grows with both.
UINTN EditHeight(UINTN baseHeight, UINTN width, UINTN titleWidth, UINTN maximum, UINTN* outWidth) {
    UINTN w = (titleWidth > maximum ? titleWidth : maximum) + 4;
    UINTN height = baseHeight;
    if (w > kEditMaxWidth) {
        height += (w + kEditMaxWidth - 1) / kEditMaxWidth - 1;
        w = kEditMaxWidth;
    }
    (void)width;
    *outWidth = w;
    return height + maximum / w + 3;
}

EFI_STATUS EditInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    EFI_STATUS status = gUiPopupMethods.Initialize(object, control);
    if (IsError(status))
        return status;
    UI_POPUP_EDIT* edit = AsEdit(object);
    UI_CONTROL& base = edit->Popup.Base;
    // Slots left null have no attribute to receive a colour; just the two set below point into
    // this control.
    UINT8* colors[kTextUiColorCount] = {};
    colors[kEditColorNormal] = &base.NormalAttribute;
    colors[kEditColorSelected] = &base.SelectedAttribute;
    (void)RunGetColorsHook(colors);  // a failed hook leaves the colours as they were
    base.Object.CallbackContext = nullptr;
    edit->Popup.Framed = 1;

    const VOID* opcode = reinterpret_cast<const VOID*>(base.Control().Opcode);
    FreePoolAndClear(&edit->Popup.Title);
    edit->Popup.Title = GetUiString(base.Control().HiiHandle, GetQuestionPromptId(opcode)).Release();
    const UINTN titleWidth = UiTextWidth(edit->Popup.Title);

    // A maximum from another driver's IFR that would grow the box past the screen is cut
    // to what the screen holds.
    UINT64 maximum = GetQuestionMaximum(opcode);
    // Keeps the later cast to UINT16 from losing bits: a maximum of 0x10000 would otherwise be
    // stored as 0.
    if (maximum > 0xFFFE)
        maximum = 0xFFFE;
    const UINTN limit = TextUiRows() > 2 ? TextUiRows() - 2 : 1;
    UINTN width = 0;
    // Cuts 90 characters at a time, then single ones, so the loop ends at 0 at the latest. With a
    // base height of 5, a title of 20 and a limit of 23, a maximum of 1000 gives heights 30, 28,
    // 26, 24 and then 22, and stops at 640.
    while (maximum > 0 && EditHeight(base.Height, 0, titleWidth, UINTN(maximum), &width) > limit)
        maximum = maximum > kEditMaxWidth ? maximum - kEditMaxWidth : maximum - 1;
    // Computed again because the loop does not call EditHeight when maximum is 0, which would
    // leave width at 0.
    UINTN height = EditHeight(base.Height, 0, titleWidth, UINTN(maximum), &width);

    // The text set before (any length) goes into a buffer of the maximum; no copy reads or
    // writes past maximum + 1 characters.
    const UINTN capacity = UINTN(maximum) + 1;
    CHAR16* text = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity * sizeof(CHAR16)));
    CHAR16* saved = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity * sizeof(CHAR16)));
    // Both buffers are obtained before the old text is touched, so a failure here leaves Text,
    // SavedText and MaxLength as they were.
    if (!text || !saved) {
        FreeBuffer(text);
        FreeBuffer(saved);
        return EFI_OUT_OF_RESOURCES;
    }
    if (edit->Text) {
        // At most maximum characters are copied into a zeroed buffer one longer, so the terminator
        // is already there. The old buffer is then wiped over its own full length, including any
        // part that was cut off.
        UINTN length = StringLengthBounded(edit->Text, UINTN(maximum));
        MoveBytes(text, edit->Text, length * sizeof(CHAR16));
        WipeAndFree(&edit->Text, StringLength(edit->Text) + 1);
    }
    // Must precede the change of MaxLength, because TextCapacity still has to give the size of the
    // old buffer.
    WipeAndFree(&edit->SavedText, TextCapacity(edit));
    edit->MaxLength = UINT16(maximum);
    edit->Text = text;
    edit->SavedText = saved;
    // Taken once: a repeated Initialize keeps the first saved screen, not one that may already
    // show the popup.
    if (!edit->SavedScreen && gTextUiScreen.SaveTextScreen)
        edit->SavedScreen = gTextUiScreen.SaveTextScreen();
    // Goes through the method table, which leads to EditSetDimensions and so builds BlankLine for
    // the final width.
    return edit->Popup.Base.Object.Methods->SetDimensions(object, UINT16(width), UINT16(height));
}

EFI_STATUS EditSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    EFI_STATUS status = gUiPopupMethods.SetDimensions(object, width, height);
    if (IsError(status))
        return status;
    UI_POPUP_EDIT* edit = AsEdit(object);
    UINTN blanks = width > 2 ? width - 2 : 0;
    // One blank for each column between the two edges, so a width of 40 gives 38. The old line is
    // freed after the new one exists.
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer((blanks + 1) * sizeof(CHAR16)));
    if (!line)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < blanks; i++)
        line[i] = u' ';
    line[blanks] = 0;
    FreePoolAndClear(&edit->BlankLine);
    edit->BlankLine = line;
    return EFI_SUCCESS;
}

// The next line of `p` (a masked text is one line); advances `p` past it.
UINTN TakeLine(CHAR16*& p, bool oneLine) {
    CHAR16* start = p;
    if (oneLine) {
        p += StringLength(p);
        return UINTN(p - start);
    }
    while (*p && *p != u'\n')
        p++;
    UINTN length = UINTN(p - start);
    if (*p)
        *p++ = 0;
    return length;
}

// Works on a copy because masking and line cutting write into the characters they draw. Text must
// hold TextCapacity characters, the size Initialize gives it, as the copy reads that many.
EFI_STATUS EditDraw(UI_OBJECT* object) {
    UI_POPUP_EDIT* edit = AsEdit(object);
    UI_CONTROL& base = edit->Popup.Base;
    if (!edit->Text)
        return EFI_NOT_READY;
    const UINTN capacity = TextCapacity(edit);
    CHAR16* copy = static_cast<CHAR16*>(AllocateCopyBuffer(capacity * sizeof(CHAR16), edit->Text));
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    copy[capacity - 1] = 0;
    EFI_STATUS status = gUiPopupMethods.Draw(object);
    if (IsError(status)) {
        WipeAndFree(&copy, capacity);
        return status;
    }
    const UINTN q = base.Width ? edit->MaxLength / base.Width : 0;
    // The text area is counted up from the bottom. With Height 12, Width 90 and MaxLength 200, q
    // is 2 and firstRow is 8, and the loop below blanks rows 8 and 9. A box too low for this
    // starts at row 0.
    const UINTN firstRow = base.Height > q + 2 ? base.Height - q - 2 : 0;
    for (UINTN r = firstRow; r + 3 <= base.Height && edit->BlankLine; r++)
        UiDrawTextAt(base.Left + 1, base.Top + r, edit->BlankLine, PopupColor(&base));

    CHAR16* lines = copy;
    UINTN lineCount = 0;
    CHAR16* wrapped = nullptr;
    if (!edit->Masked) {
        wrapped = UiWrapText(copy, base.Width > 2 ? base.Width - 2 : 1, &lineCount);
        if (!wrapped) {
            WipeAndFree(&copy, capacity);
            return EFI_NOT_FOUND;
        }
        lines = wrapped;
    }
    // Measured before the loop, since TakeLine replaces newlines with terminators; measured
    // afterwards it would stop at the first line and leave the rest unwiped.
    const UINTN wrappedLength = wrapped ? StringLength(wrapped) + 1 : 0;
    UINTN row = firstRow, lastLength = 0, lastRow = firstRow;
    bool drew = false;
    for (CHAR16* p = lines; row < base.Height && *p; row++) {
        CHAR16* line = p;
        lastLength = TakeLine(p, edit->Masked != 0);
        // Replaces characters in the temporary buffer alone; edit->Text keeps what was typed.
        if (edit->MaskChar)
            for (UINTN i = 0; i < lastLength; i++)
                line[i] = edit->MaskChar;
        CHAR16 saved = line[lastLength];
        line[lastLength] = 0;
        UiDrawTextAt(base.Left + 1, base.Top + row, line, PopupColor(&base));
        line[lastLength] = saved;
        lastRow = row;
        drew = true;
    }
    // An empty text, an empty last line or one wider than the inside of the box takes the other
    // branch, which puts the cursor at the first inner column, one row below the last line drawn
    // or on firstRow if nothing was drawn.
    if (drew && lastLength != 0 && lastLength <= UINTN(base.Width > 2 ? base.Width - 2 : 0)) {
        edit->CursorColumn = UINT16(base.Left + lastLength);
        edit->CursorRow = UINT16(base.Top + lastRow);
    } else {
        edit->CursorColumn = UINT16(base.Left + 1);
        edit->CursorRow = UINT16(base.Top + (drew ? lastRow + 1 : firstRow));
    }
    if (wrapped)
        WipeAndFree(&wrapped, wrappedLength);
    WipeAndFree(&copy, capacity);
    UiMarkRowsDirty(base.Top, base.Top + base.Height);
    return EFI_SUCCESS;
}

// A cancel is reported by a null data pointer. Otherwise data->Text is the live buffer, not a
// copy, so a callback that needs the text after the edit is destroyed must copy it.
VOID ReportText(UI_POPUP_EDIT* edit, bool cancelled) {
    UI_OBJECT& object = edit->Popup.Base.Object;
    if (!object.Callback || !object.CallbackData)
        return;
    auto* data = static_cast<EDIT_RESULT_DATA*>(object.CallbackData);
    const SETUP_CONTROL& control = edit->Popup.Base.Control();
    const VOID* opcode = reinterpret_cast<const VOID*>(control.Opcode);
    data->VariableIndex = control.VariableIndex;
    data->StorageOffset = GetControlStorageOffset(&control);
    data->StorageWidth = UINT32(GetQuestionStorageWidth(opcode));
    data->Text = edit->Text;
    object.Callback(object.CallbackContext, &object, cancelled ? nullptr : data);
}

// Keeps the text as it was before the first change.
VOID SaveBeforeFirstChange(UI_POPUP_EDIT* edit) {
    // State 0 means unchanged since the last select or cancel, and 1 means SavedText holds the
    // text to go back to. Callers must call this before they modify Text.
    if (edit->Popup.Base.State != 0)
        return;
    MoveBytes(edit->SavedText, edit->Text, TextCapacity(edit) * sizeof(CHAR16));
    edit->Popup.Base.State = 1;
}

bool IsLockKey(const GUI_KEY_DATA& key) {
    // Joins the four bytes with the lowest first, so 85, 0, 0, 0 gives 85. Widening before the
    // shift keeps the top byte out of a signed int's sign bit.
    UINT32 code = UINT32(key.Extension[0]) | UINT32(key.Extension[1]) << 8 | UINT32(key.Extension[2]) << 16 |
                  UINT32(key.Extension[3]) << 24;
    return code == 31 || code == 85 || code == 103;
}

// Editing happens at the end of the text only: the direction actions merely redraw. Codes the
// switch does not handle fall through to the key handling below it.
EFI_STATUS EditHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_POPUP_EDIT* edit = AsEdit(object);
    UI_CONTROL& base = edit->Popup.Base;
    if (source->Kind == kUiActionKindNone || source->Kind == kUiActionKindTick)
        return EFI_UNSUPPORTED;
    if (!edit->Text)
        return EFI_NOT_READY;
    UINT32 code = GetPendingActionCode(source);
    if (source->Kind == kUiActionKindClick) {
        const UI_CLICK_DATA& click = source->Data.Click;
        bool outside = click.Row < base.Top || click.Row > UINT32(base.Top) + base.Height || click.Column < base.Left ||
                       click.Column > UINT32(base.Left) + base.Width;
        // Clicking or selecting outside the box thus takes the full cancel path, restoring the
        // text and reporting null.
        if (outside && (code == UiActionClick || code == UiActionSelect))
            code = UiActionCancel;
    }
    switch (code) {
    case UiActionLeft:
    case UiActionRight:
    case UiActionUp:
    case UiActionDown:
    case UiActionNextField:
        return object->Methods->Draw(object);
    case UiActionSelect:
        ReportText(edit, /*cancelled=*/false);
        // Makes the accepted text the new baseline: the next change saves it again, and a later
        // cancel returns to it.
        base.State = 0;
        return object->Methods->Draw(object);
    case UiActionBackspace: {
        UINTN length = StringLengthBounded(edit->Text, edit->MaxLength);
        if (length == 0)
            return EFI_SUCCESS;
        SaveBeforeFirstChange(edit);
        // For "abc" the length is 3 and index 2 becomes the terminator. An empty text has returned
        // already, so the index cannot wrap below zero.
        edit->Text[length - 1] = 0;
        return object->Methods->Draw(object);
    }
    case UiActionCancel:
        // Without a change SavedText may still be the zeroed buffer from Initialize, and copying
        // it would erase the text.
        if (base.State == 1)
            MoveBytes(edit->Text, edit->SavedText, TextCapacity(edit) * sizeof(CHAR16));
        ReportText(edit, /*cancelled=*/true);
        base.State = 0;
        return object->Methods->Draw(object);
    default:
        break;
    }
    if (source->Kind == kUiActionKindClick)
        return EFI_SUCCESS;
    const GUI_KEY_DATA& key = source->Data.Key;
    const CHAR16 character = key.UnicodeChar;
    bool accept = false;
    if (character == 0 || character == u'\r') {
        // Lock keys and empty key events are ignored silently; other keys without a usable
        // character, and a carriage return, go on to the rejection hook.
        if (IsLockKey(key) || (key.ScanCode == 0 && character == 0))
            return EFI_SUCCESS;
    } else if ((character >= 0x20 && character <= 0x7E) || !edit->Masked) {
        // A full text is refused as well: with MaxLength 8, an eighth character is accepted and a
        // ninth is not.
        accept = StringLengthBounded(edit->Text, edit->MaxLength) < edit->MaxLength;
    }
    if (!accept) {
        RunHook(HOOK_INPUT_KEY_REJECTED, nullptr);
        return EFI_SUCCESS;
    }
    SaveBeforeFirstChange(edit);
    UINTN length = StringLengthBounded(edit->Text, edit->MaxLength);
    edit->Text[length] = character;
    // The accept test guarantees length < MaxLength, so length + 1 is at most MaxLength, the last
    // index of the buffer.
    edit->Text[length + 1] = 0;
    return object->Methods->Draw(object);
}

// Draw uses Masked to keep the text on one line and MaskChar to replace its characters;
// HandleAction uses Masked to limit input to 0x20 through 0x7E.
EFI_STATUS EditSetMasked(UI_OBJECT* object, UINT8 masked) {
    UI_POPUP_EDIT* edit = AsEdit(object);
    edit->Masked = masked;
    if (masked == 1)
        edit->MaskChar = u'*';
    return EFI_SUCCESS;
}

EFI_STATUS EditSetText(UI_OBJECT* object, const CHAR16* text) {
    UI_POPUP_EDIT* edit = AsEdit(object);
    // Copied before the old text is wiped, so a failed allocation keeps the old text. The copy is
    // only as long as its content; Initialize moves it into a buffer of the maximum, which drawing
    // and typing count on.
    CHAR16* copy = DuplicateWideString(text ? text : u"");
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    if (edit->Text)
        WipeAndFree(&edit->Text, StringLength(edit->Text) + 1);
    edit->Text = copy;
    return EFI_SUCCESS;
}

}  // namespace

// Slots the edit does not override forward to the popup's table. Base is what EditCreate installs
// in the object, so generic callers reach these functions through UI_OBJECT's Methods.
POPUP_EDIT_METHODS gUiPopupEditMethods = {
    {EditCreate, EditDestroy, EditInitialize, EditDraw, EditHandleAction, ParentSlots<&gUiPopupMethods>::SetCallback,
     SetFocusFlag, ParentSlots<&gUiPopupMethods>::SetPosition, EditSetDimensions,
     ParentSlots<&gUiPopupMethods>::SetAttributes, ReturnNotHandled},
    EditSetMasked,
    EditSetText,
};
