// The edit box: limits from the option record, typing, stepping, the range check on Enter,
// the password mask, the state colours and the on-screen keyboard.
#include "toolkit/widgets/edit_box.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/focus_chain.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/gui_state.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"
#include "toolkit/widgets/typed_value.h"

EDIT_BOX_RANGE_ERROR_FUNCTION gEditBoxRangeError = nullptr;

namespace {

constexpr UINT32 kKeyActionPlus = 10;
constexpr UINT32 kKeyActionMinus = 11;
constexpr UINT32 kKeyActionBackspace = 12;
constexpr UINT32 kKeyActionLetter = 14;
constexpr UINT32 kKeyActionSpace = 24;
constexpr UINT32 kEventBackspace = 12;
// A password character the handler gives back as one of these is refused.
constexpr CHAR16 kRefusedCharacter = 0x2000;
constexpr UINT32 kBorderColour = 0x33FFFFFF;
// Bits of gToolkitInputState while a string box commits by + or - (gEditStepDirection).
constexpr UINT64 kStepUpBit = 1;
constexpr UINT64 kStepDownBit = 2;
// Keyboard layouts the box asks for.
constexpr UINT32 kKeyboardNumeric = 1;
constexpr UINT32 kKeyboardHex = 2;
constexpr UINT32 kKeyboardText = 3;

BOOLEAN IsSignedNumberType(UINT32 type) { return type >= VALUE_TYPE_I8 && type <= VALUE_TYPE_I64; }

// Little-endian field of `size` bytes, widened (sign-extended when asked).
UINT64 ReadField(const UINT8* record, UINTN offset, UINTN size, BOOLEAN signExtend) {
    UINT64 value = 0;
    for (UINTN i = 0; i < size; i++)
        value |= static_cast<UINT64>(record[offset + i]) << (8 * i);
    if (signExtend && size < 8 && ((value >> (8 * size - 1)) & 1))
        value |= ~0ull << (8 * size);
    return value;
}

// The widened value as a 128-bit number of the value type's sign, so that sums and
// differences of two 64-bit values never wrap.
__int128 Wide(UINT64 value, BOOLEAN isSigned) {
    return isSigned ? static_cast<__int128>(static_cast<INT64>(value)) : static_cast<__int128>(value);
}

UINT16 DigitCount(UINT64 magnitude, UINT32 radix) {
    UINT16 count = 0;
    for (; magnitude != 0; magnitude /= radix)
        count++;
    return count;
}

// Characters of the value's text in the format; 0 has no digits (and `zeroHasOne` gives it
// its one character "0").
UINT16 TextLengthOf(UINT64 value, UINT8 format, BOOLEAN zeroHasOne) {
    if (value == 0)
        return zeroHasOne ? 1 : 0;
    if (format == NUMBER_DISPLAY_SIGNED) {
        const INT64 number = static_cast<INT64>(value);
        return number < 0 ? static_cast<UINT16>(1 + DigitCount(0 - value, 10)) : DigitCount(value, 10);
    }
    return DigitCount(value, format == NUMBER_DISPLAY_HEX ? 16 : 10);
}

// Zeroes every character of the buffer before it is freed: it may have held a password.
VOID WipeAndFree(CHAR16** buffer, UINTN characters) {
    if (buffer == nullptr || *buffer == nullptr)
        return;
    volatile CHAR16* p = *buffer;
    for (UINTN i = 0; i < characters; i++)
        p[i] = 0;
    FreePoolAndClear(buffer);
}

VOID WipeAndFreeText(CHAR16** text) {
    if (text != nullptr && *text != nullptr)
        WipeAndFree(text, StringLength(*text) + 1);
}

}  // namespace

// ---- Ranges and numbers ----

BOOLEAN ReadEditNumericRange(const VOID* record, UINT32 valueType, EDIT_NUMERIC_RANGE* range) {
    if (record == nullptr || range == nullptr)
        return FALSE;
    const UINT8* bytes = static_cast<const UINT8*>(record);
    const BOOLEAN isSigned = IsSignedNumberType(valueType);
    UINTN minimumAt, width, maximumAt, stepAt, stepWidth, flagsAt;
    switch (valueType) {
    case VALUE_TYPE_U8:
    case VALUE_TYPE_I8: minimumAt = 4, width = 1, maximumAt = 5, stepAt = 6, stepWidth = 1, flagsAt = 7; break;
    case VALUE_TYPE_U16:
    case VALUE_TYPE_I16: minimumAt = 4, width = 2, maximumAt = 6, stepAt = 8, stepWidth = 1, flagsAt = 9; break;
    case VALUE_TYPE_U32:
    case VALUE_TYPE_I32: minimumAt = 4, width = 4, maximumAt = 8, stepAt = 12, stepWidth = 2, flagsAt = 14; break;
    case VALUE_TYPE_U64:
    case VALUE_TYPE_I64: minimumAt = 8, width = 8, maximumAt = 16, stepAt = 24, stepWidth = 4, flagsAt = 28; break;
    default: return FALSE;
    }
    range->Minimum = ReadField(bytes, minimumAt, width, isSigned);
    range->Maximum = ReadField(bytes, maximumAt, width, isSigned);
    range->Step = ReadField(bytes, stepAt, stepWidth, isSigned);
    range->DisplayFlags = bytes[flagsAt];
    return TRUE;
}

BOOLEAN ParseEditNumber(const CHAR16* text, UINT32 valueType, UINT8 format, UINT64* value) {
    if (text == nullptr || value == nullptr || !IsNumericValueType(valueType))
        return FALSE;
    if (format == NUMBER_DISPLAY_HEX) {
        UINT64 number = 0;
        UINTN significant = 0;
        for (const CHAR16* p = text; *p != 0; p++) {
            const int digit = *p < 0x80 ? HexDigitValue(static_cast<CHAR8>(*p)) : -1;
            if (digit < 0)
                return FALSE;
            if (significant != 0 || digit != 0)
                significant++;
            if (significant > 16)
                return FALSE;
            number = (number << 4) | static_cast<UINT64>(digit);
        }
        *value = number;
        return TRUE;
    }
    if (format != NUMBER_DISPLAY_SIGNED && format != NUMBER_DISPLAY_UNSIGNED)
        return FALSE;
    const CHAR16* p = text;
    const BOOLEAN negative = format == NUMBER_DISPLAY_SIGNED && *p == u'-';
    if (negative && *++p == 0)
        return FALSE;
    UINT64 magnitude = 0;
    for (; *p != 0; p++) {
        if (*p < u'0' || *p > u'9')
            return FALSE;
        const UINT64 digit = static_cast<UINT64>(*p - u'0');
        if (magnitude > (~0ull - digit) / 10)
            return FALSE;
        magnitude = magnitude * 10 + digit;
    }
    if (format == NUMBER_DISPLAY_SIGNED) {
        // The signed reading holds -2^63 to 2^63 - 1; anything else would come back as
        // another number.
        if (negative ? magnitude > (1ull << 63) : magnitude > (1ull << 63) - 1)
            return FALSE;
        *value = negative ? 0 - magnitude : magnitude;
        return TRUE;
    }
    *value = magnitude;
    return TRUE;
}

BOOLEAN IsEditValueInRange(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range) {
    if (!IsNumericValueType(valueType))
        return FALSE;
    const BOOLEAN isSigned = IsSignedNumberType(valueType);
    const __int128 number = Wide(value, isSigned);
    return number >= Wide(range.Minimum, isSigned) && number <= Wide(range.Maximum, isSigned);
}

UINT64 StepEditValue(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range, BOOLEAN up) {
    const BOOLEAN isSigned = IsSignedNumberType(valueType);
    const __int128 step = Wide(range.Step, isSigned);
    const __int128 next = up ? Wide(value, isSigned) + step : Wide(value, isSigned) - step;
    if (next < Wide(range.Minimum, isSigned) || next > Wide(range.Maximum, isSigned))
        return value;
    return static_cast<UINT64>(next);
}

UINT64 SnapEditValueToStep(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range) {
    const BOOLEAN isSigned = IsSignedNumberType(valueType);
    __int128 step = Wide(range.Step, isSigned);
    if (step < 0)
        step = -step;  // a signed record's step is sign-extended; the grid is the same
    const __int128 offset = Wide(value, isSigned) - Wide(range.Minimum, isSigned);
    if (step == 0 || offset <= 0)
        return value;
    // Both fit 64 bits: the offset of a value in range, the step's magnitude.
    const UINT64 remainder = static_cast<UINT64>(offset) % static_cast<UINT64>(step);
    return value - remainder;
}

VOID EditLengthsOfRange(UINT32 valueType, UINT8 format, const EDIT_NUMERIC_RANGE& range, UINT16* minimum,
                        UINT16* maximum) {
    // The range is ordered as the value type's sign says; the texts read it as the format
    // does. Where the two differ, the texts jump at one point inside the range (2^63 for an
    // unsigned value in signed decimal, -1 to 0 for a signed value in an unsigned form), and
    // the text beside that jump is the widest.
    const BOOLEAN typeSigned = IsSignedNumberType(valueType);
    const BOOLEAN formatSigned = format == NUMBER_DISPLAY_SIGNED;
    BOOLEAN crossesJump = FALSE;
    UINT64 besideJump = 0;
    if (formatSigned && !typeSigned) {
        crossesJump = range.Minimum < (1ull << 63) && range.Maximum >= (1ull << 63);
        besideJump = 1ull << 63;
    } else if (!formatSigned && typeSigned) {
        crossesJump = static_cast<INT64>(range.Minimum) < 0 && static_cast<INT64>(range.Maximum) >= 0;
        besideJump = ~0ull;
    }
    // The longest text of the ends (a negative end's sign counted once, 0 as "0").
    UINT16 longest = TextLengthOf(range.Minimum, format, TRUE);
    const UINT16 maximumText = TextLengthOf(range.Maximum, format, TRUE);
    if (maximumText > longest)
        longest = maximumText;
    if (crossesJump && TextLengthOf(besideJump, format, TRUE) > longest)
        longest = TextLengthOf(besideJump, format, TRUE);
    *maximum = longest;
    // The shortest text a value of the range takes: none when 0 is in it (an empty text is
    // 0), else the digits of the end nearer to 0.
    const __int128 low = Wide(range.Minimum, typeSigned);
    const __int128 high = Wide(range.Maximum, typeSigned);
    if (low <= 0 && high >= 0)
        *minimum = 0;
    else if (high < 0)
        *minimum = TextLengthOf(range.Maximum, format, FALSE);
    else
        *minimum = TextLengthOf(range.Minimum, format, FALSE);
}

// ---- The box ----

CEditBox::CEditBox(CDrawNode* parent) : CWidget(parent) {
    mFillColor = kBorderColour;
    mBorderColor = mStateBorderColors[kCaseNormal];
    if (mNode != nullptr) {
        mNode->SetDrawOutline(1);
        mNode->SetDrawFill(1);
        mNode->SetDrawShadow(1);
    }
    mLabel = new CLabel(mInnerNode);
    if (mLabel == nullptr)
        return;
    // The label's node holds it from here on.
    mLabel->Release();
    mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 20.0f);
    mLabel->mVerticalAlignment = 0;
}

CEditBox::~CEditBox() {
    // While the node lives the label may still show one of the buffers: it lets go first.
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(nullptr);
    FreeEditBuffers();
    WipeAndFreeText(&mSavedText);
    if (IsPasswordBox() && mValue != nullptr)
        WipeAndFree(reinterpret_cast<CHAR16**>(&mValue),
                    mValueSize != 0 ? mValueSize / sizeof(CHAR16)
                                    : StringLength(static_cast<const CHAR16*>(mValue)) + 1);
}

BOOLEAN CEditBox::IsNumberBox() const { return IsNumericValueType(mValueType); }

BOOLEAN CEditBox::IsPasswordBox() const { return mValueType == VALUE_TYPE_STRING3; }

const CHAR16* CEditBox::ShownText() const { return mNode != nullptr && mLabel != nullptr ? mLabel->mText : nullptr; }

UINT32 CEditBox::EventContextRole() const {
    // The event context is the item's record, whose second word is the item's role.
    if (!HasEventTarget())
        return 0;
    return static_cast<const UINT32*>(mEventContext)[1];
}

BOOLEAN CEditBox::ReadRange(EDIT_NUMERIC_RANGE* range) const { return ReadEditNumericRange(mOptionData, mValueType, range); }

// ---- Pointer, focus and geometry ----

VOID CEditBox::OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    // A press on the keyboard's own window is typing, not a click elsewhere.
    if (!OnScreenKeyboardOverlayIsPressed())
        HideOnScreenKeyboard();
    CComponentHold hold(this);
    if (!CommitIfEdited())
        return;
    RepaintByState();
}

VOID CEditBox::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    UINT32 layout = 0;
    if (mValueType == VALUE_TYPE_STRING || IsPasswordBox())
        layout = kKeyboardText;
    else if (mDisplayFormat == NUMBER_DISPLAY_SIGNED || mDisplayFormat == NUMBER_DISPLAY_UNSIGNED)
        layout = kKeyboardNumeric;
    else if (mDisplayFormat == NUMBER_DISPLAY_HEX)
        layout = kKeyboardHex;
    (void)ShowOnScreenKeyboard(layout);  // without a keyboard the box is typed into as before
    RepaintByState();
}

VOID CEditBox::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
}

VOID CEditBox::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
}

VOID CEditBox::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CEditBox::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    CComponentHold hold(this);
    if (mLength == 0 && mSavedText != nullptr && mEditBuffer != nullptr) {
        RestoreSavedText();
        ShowEditText();
    }
    if (!CommitIfEdited())
        return;
    RepaintByState();
    HideOnScreenKeyboard();
}

BOOLEAN CEditBox::CommitIfEdited() {
    // Inside an Enter (a range message moving the focus) there is nothing more to commit.
    if (mAutoCommit && mEdited && !mCommitting) {
        (void)OnKey(KEY_ACTION_ENTER);
        if (mNode == nullptr)
            return FALSE;  // the commit's handler destroyed the box
        mEdited = 0;
    }
    return mNode != nullptr;
}

VOID CEditBox::OnWidthChanged() {
    CWidget::OnWidthChanged();
    CDrawNode* labelNode = GetContentNode();
    if (labelNode != nullptr && mInnerNode != nullptr && !labelNode->GetAutoSizeWidth())
        labelNode->SetWidth(mInnerNode->GetWidth());
}

VOID CEditBox::OnHeightChanged() {
    CWidget::OnHeightChanged();
    CDrawNode* labelNode = GetContentNode();
    if (labelNode != nullptr && mInnerNode != nullptr && !labelNode->GetAutoSizeHeight())
        labelNode->SetHeight(mInnerNode->GetHeight());
}

CDrawNode* CEditBox::GetContentNode() {
    return mNode != nullptr && mLabel != nullptr ? mLabel->GetNode() : nullptr;
}

// ---- Attributes, type, value, state ----

VOID CEditBox::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    CDrawNode* labelNode = GetContentNode();
    if (labelNode == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 312:
            mLabel->mVerticalAlignment = PropertyByte(entry);
            labelNode->Invalidate();
            break;
        case 333: labelNode->SetX(PropertyI32(entry)); break;
        case 355: mAutoCommit = 1; break;
        default: break;
        }
    }
    // The label borrows the widget's font GUID (a new intake freed the old one).
    mLabel->mFontGuid = mFontGuid;
    if (mFontSize != 0) {
        mLabel->mFontSize = ClampFontSize(mFontSize);
        labelNode->Invalidate();
    }
    if (KeptWord(305) != 0)
        labelNode->SetForegroundColor(KeptWord(305));
    if (KeptWord(306) == 0)
        mKeptWords[5] = mNode->GetBackgroundColor();
}

VOID CEditBox::SetValueType(UINT32 code) {
    CWidget::SetValueType(code);
    if (mOptionData == nullptr)
        return;
    if (IsNumericValueType(code)) {
        EDIT_NUMERIC_RANGE range;
        if (!ReadRange(&range))
            return;
        const UINT8 flags = range.DisplayFlags;
        if (flags != NUMBER_DISPLAY_SIGNED && flags != NUMBER_DISPLAY_UNSIGNED && flags != NUMBER_DISPLAY_HEX)
            return;
        mDisplayFormat = flags;
        EditLengthsOfRange(code, flags, range, &mMinimumLength, &mMaximumLength);
        return;
    }
    if (code == VALUE_TYPE_STRING || code == VALUE_TYPE_STRING3) {
        const UINT8* record = static_cast<const UINT8*>(mOptionData);
        mMinimumLength = static_cast<UINT16>(record[4] | (record[5] << 8));
        mMaximumLength = static_cast<UINT16>(record[6] | (record[7] << 8));
        return;
    }
    mMinimumLength = 0;
    mMaximumLength = 0;
}

VOID CEditBox::SetOptionData(VOID* data) {
    CWidget::SetOptionData(data);
    if (mValueType != 0)
        SetValueType(mValueType);
}

VOID CEditBox::BindData(VOID* value, UINTN size) {
    // A password's value buffer is wiped before the base frees it.
    if (IsPasswordBox() && mValue != nullptr && value != mValue)
        WipeAndFree(reinterpret_cast<CHAR16**>(&mValue),
                    mValueSize != 0 ? mValueSize / sizeof(CHAR16)
                                    : StringLength(static_cast<const CHAR16*>(mValue)) + 1);
    CWidget::BindData(value, size);
    CDrawNode* labelNode = GetContentNode();
    if (labelNode == nullptr)
        return;
    // The label may show a buffer about to go.
    mLabel->SetText(u"");
    FreeEditBuffers();
    mLength = 0;
    if (mValue != nullptr) {
        CHAR16* text = ValueToText(mValue, mValueType, mDisplayFormat, mValueSize).Release();  // kept as the saved text
        LetGo(mSavedText);
        WipeAndFreeText(&mSavedText);
        mSavedText = text;
        // Every editable box with limits has an edit buffer, one of a maximum of 0 too.
        const BOOLEAN editable = IsNumberBox() || mValueType == VALUE_TYPE_STRING || IsPasswordBox();
        if (editable && (mOptionData != nullptr || mMaximumLength != 0))
            (void)AllocateEditBuffers();  // without one the box only shows its value
    }
    if (mSavedText != nullptr && mEditBuffer != nullptr)
        RestoreSavedText();
    // A password is only ever shown masked; the others show the whole saved text.
    if (IsPasswordBox())
        ShowEditText();
    else
        ShowText(mSavedText != nullptr ? mSavedText : u"");
    if (mNode == nullptr)
        return;
    if (labelNode->GetAutoSizeHeight())
        mNode->SetHeight(labelNode->GetHeight() + 2 * mInsetY);
    if (labelNode->GetAutoSizeWidth())
        mNode->SetWidth(labelNode->GetWidth() + 2 * mInsetX);
}

VOID CEditBox::SetState(INT32 state) {
    CWidget::SetState(state);
    if (state != WIDGET_STATE_HIDDEN)
        RepaintByState();
}

VOID CEditBox::RepaintByState() {
    CDrawNode* labelNode = GetContentNode();
    if (mNode == nullptr || labelNode == nullptr)
        return;
    const UINT32 visualCase = VisualCase();
    UINT32 background, text;
    switch (visualCase) {
    case kCaseGreyed: background = KeptWord(339), text = KeptWord(315); break;
    case kCaseHoverFocused:
    case kCaseHover: background = KeptWord(337), text = KeptWord(316); break;
    case kCaseFocused: background = KeptWord(336), text = KeptWord(314); break;
    default: background = KeptWord(306), text = KeptWord(305); break;
    }
    // The normal background is applied even when it is 0: it takes a hover colour back.
    if (background != mNode->GetBackgroundColor() && (background != 0 || visualCase == kCaseNormal))
        mNode->SetBackgroundColor(background);
    if (text != 0 && text != labelNode->GetForegroundColor())
        labelNode->SetForegroundColor(text);
    // 0 keeps the current colour, as the base reads its state colours: the base's own
    // hover-and-focused pair is 0, which would make a hovered, focused box vanish.
    UINT32 border = mStateBorderColors[visualCase];
    UINT32 fill = mStateFillColors[visualCase];
    if (border == 0)
        border = mBorderColor;
    if (fill == 0)
        fill = mFillColor;
    if (border != mBorderColor || fill != mFillColor) {
        mBorderColor = border;
        mFillColor = fill;
        mNode->Invalidate();
    }
}

// ---- Buffers and what is shown ----

BOOLEAN CEditBox::AllocateEditBuffers() {
    const UINTN capacity = static_cast<UINTN>(mMaximumLength) + 1;
    CHAR16* edit = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity * sizeof(CHAR16)));
    CHAR16* mask = nullptr;
    if (edit != nullptr && IsPasswordBox())
        mask = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity * sizeof(CHAR16)));
    if (edit == nullptr || (IsPasswordBox() && mask == nullptr)) {
        FreeBuffer(edit);
        return FALSE;
    }
    FreeEditBuffers();
    mEditBuffer = edit;
    mMaskBuffer = mask;
    mEditCapacity = capacity;
    return TRUE;
}

VOID CEditBox::LetGo(const CHAR16* buffer) {
    // A label never shows a freed text: it is handed an empty one first.
    if (buffer != nullptr && ShownText() == buffer)
        ShowText(u"");
}

VOID CEditBox::FreeEditBuffers() {
    LetGo(mEditBuffer);
    LetGo(mMaskBuffer);
    WipeAndFree(&mEditBuffer, mEditCapacity);
    WipeAndFree(&mMaskBuffer, mEditCapacity);
    mEditCapacity = 0;
}

VOID CEditBox::RestoreSavedText() {
    if (mEditBuffer == nullptr || mSavedText == nullptr)
        return;
    UINTN length = StringLengthBounded(mSavedText, mMaximumLength);
    if (length >= mEditCapacity)
        length = mEditCapacity - 1;
    MoveBytes(mEditBuffer, mSavedText, length * sizeof(CHAR16));
    mEditBuffer[length] = 0;
    mLength = static_cast<UINT16>(length);
}

BOOLEAN CEditBox::TakeNumberText(CHAR16* text) {
    if (text == nullptr)
        return FALSE;
    const UINTN length = StringLength(text);
    // A failed allocation keeps the old buffer and text.
    if (length > mMaximumLength || !AllocateEditBuffers()) {
        WipeAndFreeText(&text);
        return FALSE;
    }
    MoveBytes(mEditBuffer, text, length * sizeof(CHAR16));
    mEditBuffer[length] = 0;
    mLength = static_cast<UINT16>(length);
    // The label may show the old saved text: it gets the new one first.
    ShowEditText();
    LetGo(mSavedText);
    WipeAndFreeText(&mSavedText);
    mSavedText = text;
    return TRUE;
}

VOID CEditBox::ShowText(const CHAR16* text) {
    if (mNode != nullptr && mLabel != nullptr)
        mLabel->SetText(text);
}

VOID CEditBox::ShowEditText() {
    if (mEditBuffer == nullptr) {
        ShowText(IsPasswordBox() || mSavedText == nullptr ? u"" : mSavedText);
        return;
    }
    if (mLength >= mEditCapacity)
        mLength = static_cast<UINT16>(mEditCapacity - 1);
    mEditBuffer[mLength] = 0;
    if (!IsPasswordBox()) {
        ShowText(mEditBuffer);
        return;
    }
    // One mask character per character typed, on every show.
    if (mMaskBuffer == nullptr) {
        ShowText(u"");
        return;
    }
    for (UINTN i = 0; i < mLength; i++)
        mMaskBuffer[i] = mMaskCharacter;
    mMaskBuffer[mLength] = 0;
    ShowText(mMaskBuffer);
}

// ---- Keys ----

UINT8 CEditBox::OnKey(UINT32 action) {
    CComponentHold hold(this);
    UINT8 handled;
    switch (action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_TAB: handled = CWidget::OnKey(action); break;
    case KEY_ACTION_ENTER: handled = Enter(); break;
    case kKeyActionPlus:
    case kKeyActionMinus: handled = StepKey(action); break;
    case kKeyActionBackspace: handled = Backspace(); break;
    case kKeyActionSpace: handled = Space(); break;
    default: handled = TypeKey(action, FALSE); break;
    }
    if (handled && mNode != nullptr)
        ShowEditText();
    return handled;
}

BOOLEAN CEditBox::AcceptsCharacter(CHAR16* character) const {
    if (mValueType == VALUE_TYPE_STRING || IsPasswordBox())
        return TRUE;
    const CHAR16 c = *character;
    if (c >= u'0' && c <= u'9')
        return TRUE;
    if (mDisplayFormat != NUMBER_DISPLAY_HEX)
        return FALSE;
    if (c >= u'a' && c <= u'f') {
        *character = static_cast<CHAR16>(c - u'a' + u'A');
        return TRUE;
    }
    return c >= u'A' && c <= u'F';
}

BOOLEAN CEditBox::OfferPasswordCharacter(UINT32 event, CHAR16* character) {
    if (!HasEventTarget())
        return TRUE;
    UINT32 record[4] = {event, 0, 0, 0};
    mEventHandler(mEventContext, record, character);
    return *character != 0 && *character != kRefusedCharacter;
}

UINT8 CEditBox::TypeKey(UINT32 action, BOOLEAN stepKey) {
    if (!stepKey) {
        if (GetKeyScanCode() != 0 || mEditBuffer == nullptr)
            return CWidget::OnKey(action);
        const BOOLEAN replace = mAutoCommit && !mEdited;
        if (!replace && mLength >= mMaximumLength)
            return CWidget::OnKey(action);
    }
    CHAR16 character = GetKeyChar();
    if (character == 0)
        return 0;
    // A character the box cannot hold changes nothing (a replacing first key would
    // otherwise empty the box for it).
    if (!AcceptsCharacter(&character))
        return 1;
    if (!stepKey) {
        SendEvent(EDIT_EVENT_BEFORE_EDIT, nullptr);
        if (mNode == nullptr || mEditBuffer == nullptr)
            return 1;
    }
    // A password character goes to the handler before anything changes: a refused one
    // leaves the box as it was.
    if (IsPasswordBox()) {
        if (!OfferPasswordCharacter(action, &character))
            return 0;
        if (mNode == nullptr || mEditBuffer == nullptr)
            return 1;
    }
    if (!stepKey) {
        if (mAutoCommit && !mEdited)
            mLength = 0;
        mEdited = 1;
    }
    if (mLength + 1u >= mEditCapacity)
        return 1;
    if (mMaskBuffer != nullptr)
        mMaskBuffer[mLength] = mMaskCharacter;
    mEditBuffer[mLength++] = character;
    return 1;
}

UINT8 CEditBox::Backspace() {
    if (mLength == 0 || mEditBuffer == nullptr)
        return 0;
    if (!mEdited) {
        SendEvent(EDIT_EVENT_BEFORE_EDIT, nullptr);
        if (mNode == nullptr || mEditBuffer == nullptr)
            return 1;
    }
    mLength--;
    mEdited = 1;
    if (IsPasswordBox()) {
        CHAR16 character = GetKeyChar();
        (void)OfferPasswordCharacter(kEventBackspace, &character);  // told only; nothing to refuse
    }
    return 1;
}

UINT8 CEditBox::Space() {
    if (mValueType != VALUE_TYPE_STRING || mEditBuffer == nullptr || mLength >= mMaximumLength ||
        mLength + 1u >= mEditCapacity)
        return 0;
    mEdited = 1;
    mEditBuffer[mLength++] = u' ';
    return 1;
}

UINT8 CEditBox::StepKey(UINT32 action) {
    const BOOLEAN up = action == kKeyActionPlus;
    if (IsPasswordBox()) {
        if (GetKeyScanCode() != 0 || mEditBuffer == nullptr || mLength >= mMaximumLength)
            return 0;
        return TypeKey(action, TRUE);
    }
    if (IsNumberBox()) {
        if (mSavedText == nullptr)
            return 0;
        SendEvent(EDIT_EVENT_BEFORE_EDIT, nullptr);
        if (mNode == nullptr || mSavedText == nullptr)
            return 0;
        EDIT_NUMERIC_RANGE range;
        UINT64 value = 0;
        // From the last committed value: digits typed since are dropped.
        if (!ReadRange(&range) || !ParseEditNumber(mSavedText, mValueType, mDisplayFormat, &value))
            return 0;
        value = StepEditValue(value, mValueType, range, up);
        (void)TakeNumberText(ValueToText(&value, mValueType, mDisplayFormat, sizeof(value)).Release());  // too long: kept
        if (mAutoCommit)
            (void)Enter();
        return 0;
    }
    if (mValueType == VALUE_TYPE_STRING) {
        if (!mAutoCommit) {
            (void)OnKey(kKeyActionLetter);  // typed as a character; the key travels on all the same
            return 0;
        }
        gToolkitInputState |= up ? kStepUpBit : kStepDownBit;
        (void)Enter();
        gToolkitInputState &= ~(up ? kStepUpBit : kStepDownBit);
        return 0;
    }
    return 0;
}

VOID CEditBox::SendCommitEvent(VOID* value, UINT32 valueType) {
    if (!HasEventTarget())
        return;
    // The record's second word carries the value type of a string's text.
    UINT32 record[4] = {EDIT_EVENT_COMMIT, valueType, 0, 0};
    mEventHandler(mEventContext, record, value);
}

namespace {
CDrawNode* FocusedNode() {
    CDrawNode* focused = nullptr;
    if (GUI_STATE* state = GetGuiState())
        FindFocusTarget(state, FOCUS_MOVE_CURRENT, &focused);
    return focused;
}
}  // namespace

UINT8 CEditBox::Enter() {
    // Cleared first: a focus change that the Enter causes commits nothing a second time.
    mEdited = 0;
    if (mEditBuffer == nullptr) {
        HideOnScreenKeyboard();
        return 0;
    }
    mCommitting = 1;
    UINT8 handled = 1;
    mEditBuffer[mLength < mEditCapacity ? mLength : mEditCapacity - 1] = 0;
    if (IsPasswordBox()) {
        // Down goes to the nearest ancestor that takes it (the next field). The last box of a
        // list has none there (the list keeps the focus on it): Tab then moves on past the
        // list, to the dialog's Ok, as a person pressing Enter in the last box expects.
        handled = 0;
        const UINT32 offers[] = {KEY_ACTION_DOWN, KEY_ACTION_TAB};
        for (UINT32 offered : offers) {
            if (offered == KEY_ACTION_TAB && !(handled && mNode != nullptr && FocusedNode() == mNode))
                break;
            handled = 0;
            for (CDrawNode* node = mNode != nullptr ? mNode->GetParent() : nullptr; node != nullptr;
                 node = node->GetParent()) {
                if (node->GetComponent() != nullptr && node->OnKey(offered)) {
                    handled = 1;
                    break;
                }
            }
        }
        if (mNode != nullptr && mEditBuffer != nullptr && EventContextRole() == kPppoePasswordRole)
            SendCommitEvent(mEditBuffer, VALUE_TYPE_STRING3);
    } else if (mValueType == VALUE_TYPE_STRING) {
        if (mLength < mMinimumLength || mLength > mMaximumLength) {
            RestoreSavedText();
        } else {
            SendCommitEvent(mEditBuffer, VALUE_TYPE_STRING);
            // The committed text is the one an abandoned edit comes back to.
            if (mNode != nullptr && mEditBuffer != nullptr) {
                CHAR16* saved = DuplicateWideString(mEditBuffer);
                if (saved != nullptr) {
                    ShowEditText();
                    WipeAndFreeText(&mSavedText);
                    mSavedText = saved;
                }
            }
        }
    } else {
        EDIT_NUMERIC_RANGE range;
        UINT64 value = 0;
        const BOOLEAN valid = mLength >= mMinimumLength && ReadRange(&range) &&
                              ParseEditNumber(mEditBuffer, mValueType, mDisplayFormat, &value) &&
                              IsEditValueInRange(value, mValueType, range);
        if (!valid) {
            // The old text first: the message may rebuild the screen and this box with it.
            RestoreSavedText();
            ShowEditText();
            if (gEditBoxRangeError != nullptr)
                gEditBoxRangeError(this);
        } else {
            const UINT64 snapped = SnapEditValueToStep(value, mValueType, range);
            if (snapped != value)
                (void)TakeNumberText(ValueToText(&snapped, mValueType, mDisplayFormat, sizeof(snapped)).Release());  // too long: the typed text stays
            UINT64 committed = 0;
            if (ParseEditNumber(mEditBuffer, mValueType, mDisplayFormat, &committed)) {
                if (HasEventTarget() && mNode != nullptr && mNode->GetSelectable())
                    SendEvent(EDIT_EVENT_COMMIT, &committed);
                if (mNode != nullptr && mEditBuffer != nullptr) {
                    CHAR16* saved = DuplicateWideString(mEditBuffer);
                    if (saved != nullptr) {
                        ShowEditText();
                        WipeAndFreeText(&mSavedText);
                        mSavedText = saved;
                    }
                }
            }
        }
    }
    // The caller holds the box, so its fields outlive a handler that destroyed its node.
    mCommitting = 0;
    mEdited = 0;
    HideOnScreenKeyboard();
    return handled;
}
