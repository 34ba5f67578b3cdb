// CEditBox (kind 1006): the one-line text entry. It edits a bound number (decimal or
// hexadecimal), string or password (shown as mask characters), takes its limits from its
// option record, types characters from the keyboard or the on-screen keyboard, steps numbers
// with + and -, checks the range on Enter and reports the result to its event handler.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/widget.h"

// Events the box sends.
constexpr UINT32 EDIT_EVENT_COMMIT = 9;        // the committed value or text
constexpr UINT32 EDIT_EVENT_BEFORE_EDIT = 31;  // before a typed character, step or first Backspace

// The role of the online update's PPPoE password item: Enter in its box reports the text.
constexpr UINT32 kPppoePasswordRole = 0x1003A;

// The numeric range records of the option data, by the width of the value type: minimum,
// maximum, step (narrower than the value) and the display flags byte.
struct EDIT_NUMERIC_RANGE {
    UINT64 Minimum;  // widened: zero-extended for 101-104, sign-extended for 110-113
    UINT64 Maximum;
    UINT64 Step;     // the same, sign-extended for the signed types
    UINT8 DisplayFlags;
};
// Reads the range record of a numeric value type; FALSE for any other type or no record.
BOOLEAN ReadEditNumericRange(const VOID* record, UINT32 valueType, EDIT_NUMERIC_RANGE* range);

// The edit box's own reading of a number's text: digits of the display format (0 signed
// decimal, 16 unsigned decimal, 32 hexadecimal) with one leading '-' in format 0; an empty
// text is 0. FALSE for any other character or a number the value type cannot hold.
BOOLEAN ParseEditNumber(const CHAR16* text, UINT32 valueType, UINT8 format, UINT64* value);
// Whether the widened value lies in the range, compared as the value type's sign says.
BOOLEAN IsEditValueInRange(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range);
// + (up) adds the step, - subtracts it, only while the result stays in the range.
UINT64 StepEditValue(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range, BOOLEAN up);
// Rounds the value down onto the step grid that starts at the minimum (a value in range).
UINT64 SnapEditValueToStep(UINT64 value, UINT32 valueType, const EDIT_NUMERIC_RANGE& range);
// The shortest and longest texts the range's values take in the format (the sign counted
// once, never less than one character for the longest).
VOID EditLengthsOfRange(UINT32 valueType, UINT8 format, const EDIT_NUMERIC_RANGE& range, UINT16* minimum,
                        UINT16* maximum);

class CEditBox;
// The setup session's answer to a number the range refuses: the message box "ERROR" /
// "Invalid Input Range" with an Ok button, then the current screen shown again with the
// focus on the box's item. It may destroy the box.
// The graphical setup sets it for its sessions; while it is null (outside a session) the box
// only puts its last committed text back.
typedef VOID (*EDIT_BOX_RANGE_ERROR_FUNCTION)(CEditBox* box);
extern EDIT_BOX_RANGE_ERROR_FUNCTION gEditBoxRangeError;

class CEditBox : public CWidget {
public:
    explicit CEditBox(CDrawNode* parent);
    // Wipes and frees the saved text, the edit and mask buffers (and a bound password).
    ~CEditBox() override;

    VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 6
    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;              // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;              // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;         // 16
    UINT8 OnKey(UINT32 action) override;                                                 // 21
    VOID OnFocusGained(UINTN argument) override;                                         // 22
    VOID OnFocusLost(UINTN argument) override;                                           // 23
    VOID OnWidthChanged() override;                                                      // 26
    VOID OnHeightChanged() override;                                                     // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                        // 41
    VOID SetValueType(UINT32 code) override;                                             // 44
    VOID BindData(VOID* value, UINTN size) override;                                     // 47
    VOID SetState(INT32 state) override;                                                 // 48
    // The base's, then the limits again when the value type came first.
    VOID SetOptionData(VOID* data) override;                                             // 50
    CDrawNode* GetContentNode() override;                                                // 53
    VOID RepaintByState() override;                                                      // 61

    BOOLEAN IsNumberBox() const;
    BOOLEAN IsPasswordBox() const;
    // The text shown now (the edit text, the mask or the saved text).
    const CHAR16* ShownText() const;

    CHAR16* mSavedText = nullptr;   // owned: the last bound or committed value's text
    CHAR16 mMaskCharacter = u'*';
    CHAR16* mEditBuffer = nullptr;  // owned: mEditCapacity characters
    CHAR16* mMaskBuffer = nullptr;  // owned, passwords only: mEditCapacity characters
    UINT16 mLength = 0;
    UINT16 mMinimumLength = 0;
    UINT16 mMaximumLength = 0;
    UINT8 mDisplayFormat = 0;
    CLabel* mLabel = nullptr;       // on the inner node; the node tree holds it
    UINT8 mAutoCommit = 0;          // attribute 355
    UINT8 mEdited = 0;              // a typing key since the last commit or abandon
    UINTN mEditCapacity = 0;        // characters of the edit and mask buffers

private:
    UINT8 TypeKey(UINT32 action, BOOLEAN stepKey);
    UINT8 Backspace();
    UINT8 Space();
    UINT8 StepKey(UINT32 action);
    UINT8 Enter();
    // A pointer-ending or focus-ending commit of an auto-commit edit; FALSE when the box
    // went away under it.
    BOOLEAN CommitIfEdited();
    BOOLEAN ReadRange(EDIT_NUMERIC_RANGE* range) const;
    // Offers a password character to the handler with the action as event; FALSE when it is
    // refused (0 or 0x2000). The handler may replace it.
    BOOLEAN OfferPasswordCharacter(UINT32 event, CHAR16* character);
    BOOLEAN AcceptsCharacter(CHAR16* character) const;
    // New edit (and mask) buffers of the maximum length + 1; FALSE keeps the old ones.
    BOOLEAN AllocateEditBuffers();
    VOID FreeEditBuffers();
    VOID LetGo(const CHAR16* buffer);
    // The saved text (at most the maximum length) into the edit buffer; the length follows.
    VOID RestoreSavedText();
    // The new text becomes the saved text and the edit text when it fits the maximum length.
    BOOLEAN TakeNumberText(CHAR16* text);
    // Terminates the edit text at the length and shows it (a password as its mask).
    VOID ShowEditText();
    VOID ShowText(const CHAR16* text);
    VOID SendCommitEvent(VOID* value, UINT32 valueType);
    UINT32 EventContextRole() const;

    UINT8 mCommitting = 0;  // an Enter is running: a focus loss inside it commits nothing more
};
