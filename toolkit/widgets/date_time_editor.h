// CDateEditor (kind 1010) and CTimeEditor (kind 1011): a bound EFI_TIME shown as one line of
// text that Enter turns into a pop-up editor in place: three fields (day, month, year or
// hour, minute, second), an up and a down arrow for each, "Set" and "Cancel". The owner is
// told to pause its refresh of date and time values while the pop-up is open.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/row_layout.h"

// Events the editors send.
constexpr UINT32 DATE_TIME_EVENT_REFRESH = 23;  // value: a 32-bit word, 3001 pause, 3002 resume
constexpr UINT32 kDateTimeRefreshPause = 3001;
constexpr UINT32 kDateTimeRefreshResume = 3002;
constexpr UINT32 kDateTimeFields = 3;
constexpr UINT32 kDateTimePictureSlots = 12;  // up, down, Set, Cancel x normal, hover, focus

// The days of a month of the Gregorian calendar (31 for a month outside 1 to 12).
UINT8 DaysInMonth(UINT32 month, UINT32 year);

class CDateTimeEditor;

// The deferred update that runs the editor's height-changed operation when the pop-up node
// was arranged.
class CDateTimePopupFit final : public CDeferredUpdate {
public:
    explicit CDateTimePopupFit(CDateTimeEditor* editor) : mEditor(editor) {}
    VOID Update() override;
    CDateTimeEditor* mEditor;  // null once the editor is gone
};

// A field of the open pop-up: a label that takes the focus. It tells its editor when it gains
// or loses the focus, so that the editor's row hears of the focus as it does from a widget.
class CDateTimeField final : public CLabel {
public:
    CDateTimeField(CDrawNode* parent, CDateTimeEditor* editor) : CLabel(parent), mEditor(editor) {}
    VOID OnFocusGained(UINTN argument) override;  // 22
    VOID OnFocusLost(UINTN argument) override;    // 23
    CDateTimeEditor* mEditor;  // null once the editor is gone
};

class CDateTimeEditor : public CWidget {
public:
    // `time`: the time editor (hour, minute, second) rather than the date editor.
    CDateTimeEditor(CDrawNode* parent, BOOLEAN time);
    ~CDateTimeEditor() override;

    VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 6
    VOID OnClick(INT32, INT32, UINT32, CDrawNode*) override {}                          // 7
    VOID OnHover(INT32, INT32, UINT32, CDrawNode*) override {}                          // 15
    VOID OnHoverLeave(INT32, INT32, UINT32, CDrawNode*) override {}                     // 16
    UINT8 OnKey(UINT32 action) override;                                                 // 21
    VOID OnFocusGained(UINTN argument) override;                                         // 22
    VOID OnFocusLost(UINTN argument) override;                                           // 23
    VOID OnWidthChanged() override;                                                      // 26
    VOID OnHeightChanged() override;                                                     // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                        // 41
    VOID BindData(VOID* value, UINTN size) override;                                     // 47
    VOID SetState(INT32 state) override;                                                 // 48
    // Kept without releasing the previous record: the editor never owns its option data.
    VOID SetOptionData(VOID* data) override { mOptionData = data; }                      // 50
    CDrawNode* GetContentNode() override;                                                // 53
    VOID RepaintByState() override;                                                      // 61

    VOID Open();
    VOID Close();
    // Steps working field 0, 1 or 2 up or down by the editor's rules and shows it.
    VOID StepField(UINT32 field, BOOLEAN up);
    // An arrow's activation: steps its field, whose node then takes the focus.
    VOID ArrowActivated(UINT32 field, BOOLEAN up);
    // Event 9 writes the fields into the bound value (an impossible day clamped to the
    // month's last) and reports it; 13 writes nothing; both close. Others are ignored.
    VOID SetRoutine(UINT32 event);
    VOID CancelRoutine(UINT32 event);
    // A field took or gave up the focus: the ancestors (the row) are told as if the editor
    // had, since the pop-up is the editor's.
    VOID FieldFocusChanged(BOOLEAN gained);

    BOOLEAN mIsTime;
    CLabel* mSummaryLabel = nullptr;  // the node tree holds the labels, buttons and nodes
    CHAR16* mSummaryText = nullptr;   // owned
    UINT8 mPopupOpen = 0;
    CDrawNode* mPopupNode = nullptr;
    CRowLayout* mRowLayout = nullptr;  // the pop-up node's reference
    INT32 mLastContentHeight = -1;
    CButton* mUpButtons[kDateTimeFields] = {};
    CButton* mDownButtons[kDateTimeFields] = {};
    CButton* mSetButton = nullptr;
    CButton* mCancelButton = nullptr;
    CDateTimeField* mFieldLabels[kDateTimeFields] = {};
    CHAR16* mFieldTexts[kDateTimeFields] = {};  // owned
    INT32 mWorking[kDateTimeFields] = {};       // day, month, year or hour, minute, second
    CDrawNode* mFocusNodes[kDateTimeFields] = {};
    CHAR16* mSetText = nullptr;  // owned
    CHAR16* mCancelText = nullptr;
    UINT16 mPictureIds[kDateTimePictureSlots] = {};
    EFI_GUID* mPictureGuids[kDateTimePictureSlots] = {};  // owned 16-byte buffers
    CDateTimePopupFit* mPopupFit = nullptr;              // owned reference

private:
    VOID ShowFieldText(UINT32 field);
    VOID HighlightField(UINT32 field, BOOLEAN on);
    // The field whose label node is `node`, or -1.
    INT32 FieldOfNode(const CDrawNode* node) const;
    BOOLEAN IsOwnNode(CDrawNode* node);
    VOID ApplySlotPicture(UINT32 slot);
    VOID SizeButtonsFromFields();
    CButton* ButtonOf(UINT32 group, UINT32 index) const;
    VOID SendRefresh(UINT32 word);
    CButton* NewButton(WIDGET_EVENT_HANDLER handler);
};

class CDateEditor final : public CDateTimeEditor {
public:
    explicit CDateEditor(CDrawNode* parent) : CDateTimeEditor(parent, FALSE) {}
};

class CTimeEditor final : public CDateTimeEditor {
public:
    explicit CTimeEditor(CDrawNode* parent) : CDateTimeEditor(parent, TRUE) {}
};
