// The typed-value controls: UI_EDIT, the in-place editor; UI_NUMERIC over it, a number in
// hexadecimal, unsigned or signed decimal within its question's range; UI_STRING, a text
// edited in a popup. Also the modal run of an edit popup that the string and password
// controls share.
#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/text_controls.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

// UI_NUMERIC must begin with its UI_EDIT, and both with the object header: EditInitialize and
// EditHandleAction are handed numeric objects and cast them with AsEdit.
UI_EDIT* AsEdit(UI_OBJECT* object) { return reinterpret_cast<UI_EDIT*>(object); }
UI_NUMERIC* AsNumeric(UI_OBJECT* object) { return reinterpret_cast<UI_NUMERIC*>(object); }
UI_STRING* AsString(UI_OBJECT* object) { return reinterpret_cast<UI_STRING*>(object); }

// The text may be a password, as the edit control also serves that opcode, so buffers are cleared
// before they go back to the pool.
VOID WipeText(CHAR16* text, UINTN characters) {
    if (text)
        ZeroBytes(text, characters * sizeof(CHAR16));
}

// ---- Edit ----

EFI_STATUS EditDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_EDIT* edit = AsEdit(object);
    // The length is the one the buffers were allocated with, terminator included. Both are wiped
    // and released before the base Destroy, after which the object may be gone.
    WipeText(edit->Text, UINTN(edit->FieldLength) + 1);
    WipeText(edit->SavedText, UINTN(edit->FieldLength) + 1);
    FreePoolAndClear(&edit->Text);
    FreePoolAndClear(&edit->SavedText);
    return gUiControlMethods.Destroy(object, free);
}

EFI_STATUS EditInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_EDIT* edit = AsEdit(object);
    EFI_STATUS status = InitializePromptControl(&edit->Prompt, record);
    if (IsError(status))
        return status;
    const UINTN width = GetQuestionStorageWidth(ControlOpcode(&edit->Prompt.Base));
    // Three characters for each byte, four for a single byte, at most 24. That holds the longest
    // decimal of each width with its sign: -128 in 4, -32768 in 6, -2147483648 in 12, and the 20
    // digits of a 64-bit number in 24.
    edit->FieldLength = UINT16(width < 2 ? 4 : (width > 8 ? 8 : width) * 3);
    // Earlier buffers are released first, so initializing the same object again does not leak
    // them.
    FreePoolAndClear(&edit->Text);
    FreePoolAndClear(&edit->SavedText);
    edit->Text = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(edit->FieldLength) + 1) * sizeof(CHAR16)));
    edit->SavedText = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(edit->FieldLength) + 1) * sizeof(CHAR16)));
    // If one of the two allocations succeeded, its buffer stays in the object, where EditDestroy
    // releases it.
    if (!edit->Text || !edit->SavedText)
        return EFI_OUT_OF_RESOURCES;
    edit->Mask = ControlOpcode(&edit->Prompt.Base)[0] == EFI_IFR_PASSWORD_OP ? u'*' : 0;
    edit->Editing = 0;
    return EFI_SUCCESS;
}

UINTN VisibleWidth(const UI_EDIT* edit) {
    const UINTN width = edit->Prompt.Base.Width;
    // Two columns beyond the value column are kept free, and the comparison comes before the
    // subtraction so that a narrow control gives 0 and does not wrap. Width 40 with the value at
    // 30 leaves 8, so a 12-character field shows 8.
    const UINTN room = width > UINTN(edit->Prompt.ValueColumn) + 2 ? width - edit->Prompt.ValueColumn - 2 : 0;
    return edit->FieldLength < room ? edit->FieldLength : room;
}

EFI_STATUS EditDraw(UI_OBJECT* object) {
    UI_EDIT* edit = AsEdit(object);
    UI_CONTROL& base = edit->Prompt.Base;
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    const UINT8 attribute = ControlAttribute(&edit->Prompt, state);
    const UINTN valueColumn = edit->Prompt.ValueColumn < base.Width ? edit->Prompt.ValueColumn : base.Width;
    DrawControlPrompt(&edit->Prompt, valueColumn, attribute);
    edit->VisibleWidth = UINT16(VisibleWidth(edit));
    // The mask is written over a copy, so the real text stays intact for editing and for the
    // report.
    CHAR16* shown = DuplicateWideString(edit->Text ? edit->Text : u"");
    if (shown && edit->Mask)
        for (CHAR16* c = shown; *c; c++)
            *c = edit->Mask;
    DrawTextCut(base.Left + valueColumn, base.Top, base.Width - valueColumn, shown, attribute, FALSE);
    // The copy is wiped as well, since without a mask it holds the text itself.
    if (shown)
        WipeText(shown, StringLength(shown));
    FreePoolAndClear(&shown);
    UiFlushTextScreen();
    return status;
}

// Both buffers have the same size, and the whole of it is copied, terminator included.
VOID SaveEditText(UI_EDIT* edit) { MoveBytes(edit->SavedText, edit->Text, (UINTN(edit->FieldLength) + 1) * sizeof(CHAR16)); }
VOID RestoreEditText(UI_EDIT* edit) { MoveBytes(edit->Text, edit->SavedText, (UINTN(edit->FieldLength) + 1) * sizeof(CHAR16)); }

VOID StartEditing(UI_EDIT* edit) {
    // Must run before the text is changed, as it takes the copy that cancelling restores. Later
    // calls in the same edit do nothing, so that copy stays the text from before the first key.
    if (edit->Editing)
        return;
    SaveEditText(edit);
    edit->Editing = 1;
    edit->Prompt.Base.State = kControlActive;
}

// Touches neither text: a caller that wants the old one back calls RestoreEditText as well.
VOID EndEditing(UI_EDIT* edit) {
    edit->Editing = 0;
    edit->Prompt.Base.State = 0;
}

// The class is known by the address of its method table. Overrides written into the slots do not
// change that address, so a patched control still counts as numeric.
bool IsNumericEdit(const UI_EDIT* edit) { return edit->Prompt.Base.Object.Methods == &gUiNumericMethods; }

EFI_STATUS EditHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_EDIT* edit = AsEdit(object);
    if (source->Kind != kUiActionKindKey || !edit->Text)
        return EFI_UNSUPPORTED;
    const UINT32 code = GetPendingActionCode(source);
    switch (code) {
    case UiActionLeft:
    case UiActionRight:
        // There is no cursor inside the text, as keys work at its end. During an edit the two keys
        // are swallowed so that they do not move the focus.
        return edit->Editing ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case UiActionUp:
    case UiActionDown:
        // The typed text is dropped, yet the key is reported as not taken, so it can still move
        // the focus. The numeric control handles these keys itself and commits first.
        if (edit->Editing) {
            RestoreEditText(edit);
            EndEditing(edit);
        }
        return EFI_UNSUPPORTED;
    case UiActionSelect: {
        EndEditing(edit);
        UI_CONTROL* control = &edit->Prompt.Base;
        // The report gets the address of the control pointer and may clear it. After the call the
        // pointer, not edit or object, tells whether there is still a control to draw.
        EFI_STATUS status = ReportControlValue(&control, edit->Text, UINT32((UINTN(edit->FieldLength) + 1) * 2));
        if (control)
            (void)control->Object.Methods->Draw(&control->Object);  // a hidden control draws nothing
        return status;
    }
    case UiActionBackspace: {
        const UINTN length = StringLength(edit->Text);
        // With nothing to delete, the key is left to the caller and no edit begins.
        if (length == 0)
            return EFI_UNSUPPORTED;
        StartEditing(edit);
        edit->Text[length - 1] = 0;
        break;
    }
    case UiActionCancel:
        if (!edit->Editing)
            return EFI_UNSUPPORTED;
        RestoreEditText(edit);
        EndEditing(edit);
        break;
    default: {
        const GUI_KEY_DATA& key = source->Data.Key;
        // Of the controls on this handler, numeric ones alone take characters. The character is
        // not checked here; NumericHandleAction has let through digits of its base or a minus
        // sign.
        if (key.ScanCode || !key.UnicodeChar || !IsNumericEdit(edit))
            return EFI_UNSUPPORTED;
        // The first character replaces the old text instead of extending it: 120 with 5 typed
        // becomes 5. The saved copy still holds 120 for a cancel.
        if (!edit->Editing) {
            StartEditing(edit);
            edit->Text[0] = 0;
        }
        const UINTN length = StringLength(edit->Text);
        // In a full field the key is taken but adds nothing. Otherwise the terminator lands at
        // FieldLength at the latest, the last element of the buffer.
        if (length < edit->FieldLength) {
            edit->Text[length] = key.UnicodeChar;
            edit->Text[length + 1] = 0;
        }
        break;
    }
    }
    (void)object->Methods->Draw(object);  // a hidden control draws nothing
    return EFI_SUCCESS;
}

EFI_STATUS EditSetFocus(UI_OBJECT* object, BOOLEAN focus) {
    UI_EDIT* edit = AsEdit(object);
    if (focus && ControlDrawState(&edit->Prompt.Base) != 0)
        return EFI_UNSUPPORTED;
    if (edit->Prompt.Base.Focus == (focus ? 1 : 0))
        return EFI_SUCCESS;
    // Losing the focus discards an unfinished text; what is to be kept must be reported with Enter
    // before that.
    if (!focus && edit->Editing) {
        RestoreEditText(edit);
        EndEditing(edit);
    }
    edit->Prompt.Base.Focus = focus ? 1 : 0;
    return EFI_SUCCESS;
}

// ---- Numeric ----

bool IsSigned(const UI_NUMERIC* numeric) { return numeric->DisplayBase == kNumericSigned; }

// Reads the low bytes as a signed number of that width: 0xFF is -1 in one byte but 255 in two.
INT64 SignExtend(UINT64 value, UINTN width) {
    switch (width) {
    case 1: return INT8(value);
    case 2: return INT16(value);
    case 4: return INT32(value);
    default: return INT64(value);
    }
}

// Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. In one byte
// 0x1FF becomes 0xFF.
UINT64 Truncate(UINT64 value, UINTN width) { return width >= 8 ? value : value & ((UINT64(1) << (8 * width)) - 1); }

bool InRange(const UI_NUMERIC* numeric, UINT64 value) {
    const UINTN width = numeric->StorageWidth;
    // Signed limits are kept as raw bits, so they are extended before comparing. In one byte, -10
    // to 10 is 0xF6 to 0x0A; compared unsigned, no value would fit between them.
    if (IsSigned(numeric))
        return SignExtend(value, width) >= SignExtend(numeric->Minimum, width) &&
               SignExtend(value, width) <= SignExtend(numeric->Maximum, width);
    return value >= numeric->Minimum && value <= numeric->Maximum;
}

// Value holds the raw bits of the storage width, so signed display extends them first: 0xFE in one
// byte shows as -2. This overwrites Text, so it is not for use in the middle of an edit.
VOID FormatNumericText(UI_NUMERIC* numeric) {
    UI_EDIT& edit = numeric->Edit;
    const UINTN capacity = UINTN(edit.FieldLength) + 1;
    switch (numeric->DisplayBase) {
    case kNumericHex: FormatString(edit.Text, capacity, u"%lx", numeric->Value); break;
    case kNumericUnsigned: FormatString(edit.Text, capacity, u"%lu", numeric->Value); break;
    default: FormatString(edit.Text, capacity, u"%ld", SignExtend(numeric->Value, numeric->StorageWidth)); break;
    }
}

EFI_STATUS NumericInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_NUMERIC* numeric = AsNumeric(object);
    // The edit part comes first: it creates the text buffers that FormatNumericText fills at the
    // end and sets up the control whose opcode is read next.
    EFI_STATUS status = EditInitialize(object, record);
    if (IsError(status))
        return status;
    const UINT8* opcode = ControlOpcode(&numeric->Edit.Prompt.Base);
    const UINTN width = GetQuestionStorageWidth(opcode);
    numeric->StorageWidth = UINT8(width == 1 || width == 2 || width == 4 ? width : 8);
    numeric->DisplayBase = kNumericHex;
    // Another opcode names no display base and keeps hexadecimal.
    if (opcode[0] == EFI_IFR_NUMERIC_OP) {
        const UINT8 display = reinterpret_cast<const EFI_IFR_NUMERIC_HEADER*>(opcode)->Flags & 0x30;
        numeric->DisplayBase = display == 0x20 ? kNumericHex : display == 0x10 ? kNumericUnsigned : kNumericSigned;
    }
    numeric->Minimum = GetQuestionMinimum(opcode);
    numeric->Maximum = GetQuestionMaximum(opcode);
    numeric->Step = GetQuestionStep(opcode);
    numeric->RefreshCountdown = ControlRefreshInterval(*record);
    const SETUP_CONTROL& copy = numeric->Edit.Prompt.Base.Control();
    const UINT16 offset = GetControlStorageOffset(&copy);
    UINT64 value = 0;
    (void)ReadCachedValue(copy.VariableIndex, offset, numeric->StorageWidth, &value, FALSE);  // unread: 0
    // An unusable value is replaced in two steps: first by the one read with the last argument
    // TRUE, then by the nearer end of the range. With a range of 5 to 20 and 0 read, a failed
    // second read leaves 0, which becomes 5; a second value of 50 becomes 20.
    if (!InRange(numeric, value)) {
        UINT64 standard = 0;
        if (!IsError(ReadCachedValue(copy.VariableIndex, offset, numeric->StorageWidth, &standard, TRUE)))
            value = standard;
    }
    if (!InRange(numeric, value)) {
        const bool below = IsSigned(numeric) ? SignExtend(value, width) < SignExtend(numeric->Minimum, width)
                                             : value < numeric->Minimum;
        value = below ? numeric->Minimum : numeric->Maximum;
    }
    // The corrected value is kept in the control and shown, but not written to the cache; that
    // takes a report.
    numeric->Value = value;
    FormatNumericText(numeric);
    return EFI_SUCCESS;
}

// The text in the field's base; FALSE when it is no number of that base.
bool ParseNumericText(const UI_NUMERIC* numeric, UINT64* outValue) {
    const CHAR16* text = numeric->Edit.Text;
    // An empty text or a lone minus stands for the minimum, so Enter on a field deleted to nothing
    // stores the lowest value.
    if (!text[0] || StringsEqual(text, u"-")) {
        *outValue = numeric->Minimum;
        return true;
    }
    bool negative = false;
    // The sign is cut off here and applied after the parse. For the other bases a minus stays in
    // the text.
    if (IsSigned(numeric) && text[0] == u'-') {
        negative = true;
        text++;
    }
    UINT64 value = 0;
    const CHAR16* end = nullptr;
    EFI_STATUS status =
        numeric->DisplayBase == kNumericHex ? ParseHexNumber(text, &value, &end) : ParseDecimalNumber(text, &value, &end);
    // A parser that stopped early has met a foreign character, so a text such as 5-3 is refused
    // whole and not read as 5.
    if (IsError(status) || (end && *end))
        return false;
    if (IsSigned(numeric)) {
        // The negative side reaches one further than the positive, so a magnitude of 2 to the 63rd
        // is accepted with a minus alone.
        if (value > (negative ? UINT64(1) << 63 : (UINT64(1) << 63) - 1))
            return false;
        // Negating in unsigned arithmetic avoids signed overflow for the lowest number. The round
        // trip below then refuses what the width cannot hold: in one byte 200 becomes 0xC8, which
        // reads back as -56, while -2 becomes 0xFE and reads back as -2.
        const INT64 signedValue = negative ? INT64(0 - value) : INT64(value);
        // The width's own range: the stored bytes must read back as the same number.
        if (SignExtend(Truncate(UINT64(signedValue), numeric->StorageWidth), numeric->StorageWidth) != signedValue)
            return false;
        *outValue = Truncate(UINT64(signedValue), numeric->StorageWidth);
        return true;
    }
    // Without this test 300 typed into a one-byte field would be cut to 44 and could pass the
    // range check.
    if (Truncate(value, numeric->StorageWidth) != value)
        return false;
    *outValue = value;
    return true;
}

// Takes the address of the caller's pointer because the report can leave no control behind; the
// caller must then find null and stop using the object.
EFI_STATUS ReportNumber(UI_NUMERIC** inOutNumeric, UINT64 value) {
    UI_NUMERIC* numeric = *inOutNumeric;
    numeric->Value = value;
    FormatNumericText(numeric);
    EndEditing(&numeric->Edit);
    // The report reads from a local, so its data does not lie inside the control, which may be
    // gone before the report returns. StorageWidth bytes are passed, the low ones on a
    // little-endian platform.
    UINT64 stored = value;
    UI_CONTROL* control = &numeric->Edit.Prompt.Base;
    EFI_STATUS status = ReportControlValue(&control, &stored, numeric->StorageWidth);
    *inOutNumeric = reinterpret_cast<UI_NUMERIC*>(control);
    return status;
}

// Enter: the typed text becomes the value when it lies in the range.
EFI_STATUS CommitNumeric(UI_NUMERIC** inOutNumeric) {
    UI_NUMERIC* numeric = *inOutNumeric;
    UINT64 value = 0;
    // Parsing comes first because it sets the value that the range check looks at. A text that
    // fails either test changes nothing stored: the old number is shown again and the user gets
    // the message.
    if (!ParseNumericText(numeric, &value) || !InRange(numeric, value)) {
        RestoreEditText(&numeric->Edit);
        EndEditing(&numeric->Edit);
        FormatNumericText(numeric);
        (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageInvalidInputRange], kButtonsOk);  // the answer is only Ok
        // The popup has drawn over the page, so a full redraw is asked for.
        if (gTextApplication)
            gTextApplication->Redraw = 1;
        // Success here means that the key was dealt with, not that a value was stored.
        return EFI_SUCCESS;
    }
    return ReportNumber(inOutNumeric, value);
}

// Hexadecimal accepts both cases, although FormatNumericText writes lower case. Signed display has
// no case of its own: the caller passes 10 for it.
bool DigitOfBase(CHAR16 c, UINT8 base) {
    switch (base) {
    case 2: return c == u'0' || c == u'1';
    case 8: return c >= u'0' && c <= u'7';
    case kNumericHex: return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    default: return c >= u'0' && c <= u'9';
    }
}

EFI_STATUS NumericHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_NUMERIC* numeric = AsNumeric(object);
    UI_EDIT& edit = numeric->Edit;
    if (source->Kind == kUiActionKindTick) {
        // A tick must not reformat the text while a number is being typed. It is handled before
        // the focus and read-only tests, so such controls still refresh.
        if (edit.Editing)
            return EFI_UNSUPPORTED;
        EFI_STATUS status = CountRefresh(&edit.Prompt.Base, &numeric->RefreshCountdown, source);
        if (!IsError(status)) {
            (void)ReadCachedValue(edit.Prompt.Base.Control().VariableIndex, GetControlStorageOffset(&edit.Prompt.Base.Control()),
                                  numeric->StorageWidth, &numeric->Value, FALSE);  // unread: kept
            FormatNumericText(numeric);
        }
        return status;
    }
    if (!edit.Prompt.Base.Focus || (edit.Prompt.Base.Control().Flags & kControlReadOnly))
        return EFI_UNSUPPORTED;
    // Enter outside an edit is taken without effect, so it does not travel on to another handler.
    if (ActionActivates(&edit.Prompt.Base, source, FALSE))
        return edit.Editing ? CommitNumeric(&numeric) : EFI_SUCCESS;
    // Past this point the source is a key, which the reads of its key data below depend on.
    if (source->Kind != kUiActionKindKey)
        return EFI_UNSUPPORTED;
    const UINT32 code = GetPendingActionCode(source);
    const CHAR16 c = source->Data.Key.UnicodeChar;
    switch (code) {
    case UiActionUp:
    case UiActionDown:
    case UiActionLeft:
    case UiActionRight:
    case UiActionPageUp:
    case UiActionPageDown:
        // The typed text is taken first, then the focus may move.
        if (edit.Editing)
            (void)CommitNumeric(&numeric);  // an out-of-range text was refused with its message
        // The commit may have cleared numeric, so the function returns without touching it again.
        return EFI_UNSUPPORTED;
    case UiActionIncrease:
    case UiActionDecrease: {
        // During an edit plus and minus do not step. A minus is added to the text of a signed
        // field; one placed after digits makes ParseNumericText refuse the text later.
        if (edit.Editing) {
            if (!IsSigned(numeric) || code != UiActionDecrease)
                return EFI_UNSUPPORTED;
            return gUiEditMethods.HandleAction(object, source);  // the sign typed in
        }
        // Without a step, minus opens a new negative number: the old text is saved, then emptied,
        // and the edit handler appends the sign.
        if (numeric->Step == 0) {
            if (IsSigned(numeric) && code == UiActionDecrease) {
                StartEditing(&edit);
                edit.Text[0] = 0;
                return gUiEditMethods.HandleAction(object, source);
            }
            return EFI_UNSUPPORTED;
        }
        const UINT64 next = code == UiActionIncrease ? numeric->Value + numeric->Step : numeric->Value - numeric->Step;
        // Past either end of the range (or around the width) nothing changes.
        const bool wrapped = IsSigned(numeric)
                                 ? (code == UiActionIncrease ? SignExtend(Truncate(next, numeric->StorageWidth), numeric->StorageWidth) <
                                                                   SignExtend(numeric->Value, numeric->StorageWidth)
                                                             : SignExtend(Truncate(next, numeric->StorageWidth), numeric->StorageWidth) >
                                                                   SignExtend(numeric->Value, numeric->StorageWidth))
                                 : (code == UiActionIncrease ? next < numeric->Value : next > numeric->Value);
        // One byte, signed: 127 + 1 reads back as -128, which is below 127, so it counts as
        // wrapped. Unsigned, 250 + 10 is 260 and does not wrap in 64 bits, but its stored form 4
        // differs from it. Unsigned 3 - 5 wraps to a huge number above 3. In all three cases the
        // value stays.
        const UINT64 stored = Truncate(next, numeric->StorageWidth);
        if (wrapped || (!IsSigned(numeric) && stored != next) || !InRange(numeric, stored))
            return EFI_SUCCESS;
        EFI_STATUS status = ReportNumber(&numeric, stored);
        // ReportNumber may have cleared numeric, and then object must not be drawn either, since
        // both are the same control.
        if (numeric)
            (void)object->Methods->Draw(object);  // a hidden control draws nothing
        return status;
    }
    case UiActionCancel:
    case UiActionBackspace:
        return gUiEditMethods.HandleAction(object, source);
    default:
        break;
    }
    // This test keeps other characters out of the text, as EditHandleAction adds what it is given.
    if (!source->Data.Key.ScanCode && DigitOfBase(c, numeric->DisplayBase == kNumericSigned ? 10 : numeric->DisplayBase))
        return gUiEditMethods.HandleAction(object, source);
    // Another key during an edit commits the text and is used up by that; outside an edit it goes
    // on to the caller.
    if (edit.Editing) {
        (void)CommitNumeric(&numeric);  // an out-of-range text was refused with its message
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS NumericGetControlHeight(UI_OBJECT* object, UI_OBJECT*, UINT16* outHeight) {
    UI_NUMERIC* numeric = AsNumeric(object);
    // The number takes one line, so the wrapped prompt alone sets the height; it gets the columns
    // before the value less one, but at least one.
    const UINTN column = numeric->Edit.Prompt.ValueColumn;
    *outHeight = PromptLineCount(&numeric->Edit.Prompt.Base, column > 1 ? column - 1 : 1);
    return EFI_SUCCESS;
}

// This and the forwarders below look the slot up in the edit table when called, so a change to
// that table reaches numeric controls too.
EFI_STATUS NumericSetPosition(UI_OBJECT* object, UINT16 column, UINT16 row) { return gUiEditMethods.SetPosition(object, column, row); }
EFI_STATUS NumericSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    return gUiEditMethods.SetDimensions(object, width, height);
}
EFI_STATUS NumericSetAttributes(UI_OBJECT* object, UINT8 normal, UINT8 selected) {
    return gUiEditMethods.SetAttributes(object, normal, selected);
}
// The numeric part owns no buffers of its own, so the edit's Destroy releases all there is.
EFI_STATUS NumericDestroy(UI_OBJECT* object, BOOLEAN free) { return gUiEditMethods.Destroy(object, free); }
EFI_STATUS NumericDraw(UI_OBJECT* object) { return gUiEditMethods.Draw(object); }
EFI_STATUS NumericSetCallback(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data) {
    return gUiEditMethods.SetCallback(object, context, callback, data);
}

// ---- String ----

UINTN StringMaxLength(const UI_CONTROL* control) {
    // Other opcodes that use this control have no MaxSize at this place, so their limit is the
    // question's maximum.
    const auto* opcode = reinterpret_cast<const EFI_IFR_STRING*>(ControlOpcode(control));
    return opcode->Header.OpCode == EFI_IFR_STRING_OP ? opcode->MaxSize : UINTN(GetQuestionMaximum(opcode));
}

VOID ReadStoredString(UI_STRING* string) {
    const SETUP_CONTROL& record = string->Prompt.Base.Control();
    // Cleared first, so a failed read leaves an empty text. The terminator is set after the read
    // because a stored text may fill all MaxLength characters without one.
    ZeroBytes(string->Text, (UINTN(string->MaxLength) + 1) * sizeof(CHAR16));
    (void)ReadCachedValue(record.VariableIndex, GetControlStorageOffset(&record), UINTN(string->MaxLength) * 2,
                          string->Text, FALSE);  // unread: empty
    string->Text[string->MaxLength] = 0;
}

EFI_STATUS StringDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_STRING* string = AsString(object);
    // Wiped over its full allocated length and released before the base Destroy, which may free
    // the object.
    WipeText(string->Text, UINTN(string->MaxLength) + 1);
    FreePoolAndClear(&string->Text);
    return gUiControlMethods.Destroy(object, free);
}

EFI_STATUS StringInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_STRING* string = AsString(object);
    EFI_STATUS status = InitializePromptControl(&string->Prompt, record);
    if (IsError(status))
        return status;
    const auto* opcode = reinterpret_cast<const EFI_IFR_STRING*>(ControlOpcode(&string->Prompt.Base));
    // Both limits are counted in characters. MaxLength must be set before the allocation and the
    // first read, which take their sizes from it.
    string->MaxLength = UINT16(StringMaxLength(&string->Prompt.Base));
    string->MinLength = opcode->Header.OpCode == EFI_IFR_STRING_OP ? opcode->MinSize : 0;
    FreePoolAndClear(&string->Text);
    string->Text = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(string->MaxLength) + 1) * sizeof(CHAR16)));
    if (!string->Text)
        return EFI_OUT_OF_RESOURCES;
    ReadStoredString(string);
    return EFI_SUCCESS;
}

EFI_STATUS StringDraw(UI_OBJECT* object) {
    UI_STRING* string = AsString(object);
    UI_CONTROL& base = string->Prompt.Base;
    UINTN state = 0;
    // As in EditDraw, EFI_UNSUPPORTED stops the drawing and another status is passed on at the
    // end.
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    const UINT8 attribute = ControlAttribute(&string->Prompt, state);
    const UINTN valueColumn = string->Prompt.ValueColumn < base.Width ? string->Prompt.ValueColumn : base.Width;
    // The prompt shows the focus only while there is no text to show it.
    const UINT8 promptAttribute = string->Text && string->Text[0] && state != 3 ? base.NormalAttribute : attribute;
    DrawControlPrompt(&string->Prompt, valueColumn, promptAttribute);
    DrawTextCut(base.Left + valueColumn, base.Top, base.Width - valueColumn, string->Text, attribute, TRUE);
    return status;
}

EFI_STATUS StringHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_STRING* string = AsString(object);
    // A tick rereads the stored text whether or not the control has the focus; the tests for focus
    // and read-only apply to the edit alone.
    if (source->Kind == kUiActionKindTick) {
        EFI_STATUS status = CountRefresh(&string->Prompt.Base, &string->Prompt.RefreshCountdown, source);
        if (!IsError(status))
            ReadStoredString(string);
        return status;
    }
    if (!string->Prompt.Base.Focus || (string->Prompt.Base.Control().Flags & kControlReadOnly) ||
        !ActionActivates(&string->Prompt.Base, source, FALSE))
        return EFI_UNSUPPORTED;
    CHAR16* typed = nullptr;
    EFI_STATUS status = RunEditPopupModal(&string->Prompt.Base.Control(), nullptr, string->Text, FALSE, &typed);
    // Set before the status is looked at, as the popup may have covered the page even when it was
    // cancelled.
    if (gTextApplication)
        gTextApplication->Redraw = 1;
    if (IsError(status))
        return status == EFI_ABORTED ? EFI_SUCCESS : status;  // cancelled: nothing changes
    const UINTN length = StringLength(typed);
    // An empty text passes whatever the minimum is, so a string can be cleared. With a minimum of
    // 3, two characters are refused and none are accepted.
    if ((length && length < string->MinLength) || length > string->MaxLength) {
        WipeAndFreeString(&typed);
        (void)ShowTextMessagePopup(&gBuiltInMessages[kMessageInvalidInputRange], kButtonsOk);  // the answer is only Ok
        return EFI_ABORTED;
    }
    // The new text, zero-padded to the question's width, is what the store takes.
    const UINTN bytes = UINTN(string->MaxLength) * 2;
    // The two extra bytes keep value terminated even when the text fills all MaxLength characters.
    auto* value = static_cast<CHAR16*>(AllocateZeroedBuffer(bytes + 2));
    if (!value) {
        WipeAndFreeString(&typed);
        return EFI_OUT_OF_RESOURCES;
    }
    MoveBytes(value, typed, length * sizeof(CHAR16));
    WipeAndFreeString(&typed);
    // The old text must be saved before the report, which replaces it.
    SaveQuestionStringForCallback(&string->Prompt.Base.Control(), string->Text);
    UI_CONTROL* control = &string->Prompt.Base;
    status = ReportControlValue(&control, value, UINT32(bytes));
    // From here string is null if the report removed the control, and value is the one buffer left
    // to release.
    string = reinterpret_cast<UI_STRING*>(control);
    if (string) {
        if (IsError(status))
            ReadStoredString(string);  // the previous text stays
        else
            MoveBytes(string->Text, value, bytes);
    }
    FreeBuffer(value);
    // A failed store is answered like a refused text, so the caller sees EFI_ABORTED whatever the
    // cause was.
    return IsError(status) ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS StringGetControlHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    UI_STRING* string = AsString(object);
    const UINTN width = FrameWidthOf(frame), column = string->Prompt.ValueColumn;
    UINTN valueLines = 0;
    // The wrapping is done for its line count, and the text it returns is released at once. Four
    // columns beyond the value column are kept free: a frame of 80 with the value at 30 wraps at
    // 46.
    CHAR16* wrapped = UiWrapText(string->Text, width > column + 4 ? width - column - 4 : 1, &valueLines);
    FreePoolAndClear(&wrapped);
    const UINT16 promptLines = PromptLineCount(&string->Prompt.Base, column > 1 ? column - 1 : 1);
    *outHeight = UINT16(valueLines > promptLines ? valueLines : promptLines);
    return EFI_SUCCESS;
}

}  // namespace

// Gives the run-time override a way to the class's own handler. Once patched, the table slot holds
// the override itself, so going through the slot would recurse.
EFI_STATUS NumericControlOwnAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) { return NumericHandleAction(object, source); }
EFI_STATUS NumericControlOwnDraw(UI_OBJECT* object) { return gUiEditMethods.Draw(object); }

namespace {

// ---- The modal edit popup ----

struct EDIT_RUN {
    // Done ends the loop in RunEditPopupModal. Accepted stays false if the loop is left in another
    // way, which then counts as a cancel.
    bool Done;
    bool Accepted;
};

VOID EditFinished(VOID* context, UI_OBJECT*, VOID* data) {
    auto* run = static_cast<EDIT_RUN*>(context);
    run->Done = true;
    // A null data pointer reports a cancelled edit, another one an accepted text.
    run->Accepted = data != nullptr;
}

}  // namespace

EFI_STATUS RunEditPopupModal(const SETUP_CONTROL* record, const VOID* opcodeOverride, const CHAR16* initial,
                             BOOLEAN masked, CHAR16** outText) {
    *outText = nullptr;
    UI_ACTION_SOURCE* source = gActionSource;
    if (!source)
        return EFI_NOT_READY;
    // Works on a copy, so the override below does not alter the caller's record.
    SETUP_CONTROL header = *record;
    if (opcodeOverride) {
        header.Opcode = reinterpret_cast<UINT64>(opcodeOverride);
        header.HiiHandle = UINT64(-1);  // the override's prompt is one of the system's own strings
    }
    VOID* memory = nullptr;
    EFI_STATUS status = gUiPopupEditMethods.Base.Create(&memory);
    if (IsError(status))
        return status;
    UI_OBJECT* edit = static_cast<UI_OBJECT*>(memory);
    status = gUiPopupEditMethods.SetText(edit, initial);
    if (!IsError(status)) {
        (void)gUiPopupEditMethods.SetMasked(edit, masked ? 1 : 0);  // only stores the flag
        status = edit->Methods->Initialize(edit, &header);
    }
    // The popup holds the address of this local through its callback, so it must be destroyed
    // before the function returns.
    EDIT_RUN run = {};
    // Being static, this keeps its contents between calls, hence the clearing at the end.
    static EDIT_RESULT_DATA data;
    if (!IsError(status)) {
        (void)edit->Methods->SetCallback(edit, &run, EditFinished, &data);  // always succeeds
        while (!run.Done) {
            // The previous key is cleared before the next one is fetched, so it is not handled
            // twice.
            if (source->Kind != kUiActionKindNone)
                (void)source->Methods->ClearAction(source);
            (void)edit->Methods->Draw(edit);  // a box that cannot draw still takes keys
            UiFlushTextScreen();
            if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
                // A source without keys could not finish the popup, so the loop ends and the run
                // counts as cancelled; otherwise it goes round and asks again.
                if (ActionSourceHasNoKeys(source))
                    break;
                continue;
            }
            (void)edit->Methods->HandleAction(edit, source);  // keys it does not take change nothing
        }
        // The text is copied out before the popup is destroyed, since that wipes it. The copy
        // belongs to the caller, who has to wipe and free it.
        if (run.Accepted) {
            *outText = DuplicateWideString(reinterpret_cast<UI_POPUP_EDIT*>(edit)->Text);
            if (!*outText)
                status = EFI_OUT_OF_RESOURCES;
        } else {
            // A separate status lets callers tell a cancel from a failure; StringHandleAction
            // turns it into success.
            status = EFI_ABORTED;
        }
    }
    data = {};
    (void)UiDestroy(edit, TRUE);  // wipes its text and puts the screen back; cannot fail
    return status;
}

// The last slot, the height, answers not handled; the numeric class supplies its own.
CONTROL_METHODS gUiEditMethods = {
    CreateControlOf<sizeof(UI_EDIT), &gUiEditMethods>, EditDestroy, EditInitialize, EditDraw, EditHandleAction,
    ParentSlots<&gUiControlMethods>::SetCallback, EditSetFocus, ParentSlots<&gUiControlMethods>::SetPosition,
    ParentSlots<&gUiControlMethods>::SetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes, ReturnNotHandled,
};

// The focus slot is ControlSetFocus and not EditSetFocus, so EditSetFocus does not restore the old
// text here; NumericHandleAction commits on the keys that move the focus. IsNumericEdit compares
// against this table's address, so numeric objects must keep pointing to it.
CONTROL_METHODS gUiNumericMethods = {
    CreateControlOf<sizeof(UI_NUMERIC), &gUiNumericMethods>, NumericDestroy, NumericInitialize, NumericDraw,
    NumericHandleAction, NumericSetCallback, ControlSetFocus, NumericSetPosition, NumericSetDimensions,
    NumericSetAttributes, NumericGetControlHeight,
};

// Builds on the base control and not on the edit class, because the typing happens in the popup.
CONTROL_METHODS gUiStringMethods = {
    CreateControlOf<sizeof(UI_STRING), &gUiStringMethods>, StringDestroy, StringInitialize, StringDraw,
    StringHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, StringGetControlHeight,
};
