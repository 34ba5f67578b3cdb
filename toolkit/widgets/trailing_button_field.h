// CTrailingButtonField (kind 1022): a one-line entry of an optional state icon, a text and a
// small button at its right end. It reports event 9 with sub-code 3 (open: a click or a
// middle-button press away from the button, F4, Activate) or 0 (the trailing button: a click
// in its zone, Delete).
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/item_callback.h"
#include "toolkit/widgets/widget.h"

constexpr UINT32 WIDGET_EVENT_TRAILING_ACTION = 9;
constexpr UINT32 TRAILING_ACTION_BUTTON = 0;
constexpr UINT32 TRAILING_ACTION_OPEN = 3;
constexpr INT32 kTrailingButtonZone = 23;  // the rightmost pixels a click takes as the button
constexpr UINT16 kScanF4 = 0x0E;
constexpr UINT16 kScanDelete = 0x08;

class CTrailingButtonField;

// The field's click object: its Invoke sends the open action.
class CTrailingOpenAction final : public CItemCallback {
public:
    explicit CTrailingOpenAction(CWidget* field) : CItemCallback(field) {}
    VOID Invoke(UINT32 index) override;
};

class CTrailingButtonField : public CWidget {
public:
    explicit CTrailingButtonField(CDrawNode* parent);
    ~CTrailingButtonField() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;         // 7
    VOID OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 10
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;         // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;    // 16
    UINT8 OnKey(UINT32 action) override;                                            // 21
    VOID OnFocusGained(UINTN argument) override;                                    // 22
    VOID OnFocusLost(UINTN argument) override;                                      // 23
    VOID OnWidthChanged() override;                                                 // 26
    VOID OnHeightChanged() override;                                                // 27
    VOID OnHighlightChanged() override;                                             // 34
    VOID Activate() override;                                                       // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                   // 41
    VOID BindData(VOID* value, UINTN size) override;                                // 47
    VOID SetState(INT32 state) override;                                            // 48
    CDrawNode* GetContentNode() override { return mTextNode; }                      // 53
    VOID RepaintByState() override;                                                 // 61

    // Event 9 with the sub-code, when there is a handler with a valid context and the node is
    // enabled.
    VOID SendTrailingAction(UINT32 subCode);
    BOOLEAN InButtonZone(INT32 x, INT32 y) const;
    BOOLEAN InButtonHoverZone(INT32 x, INT32 y) const;

    CHAR16* mText = nullptr;  // owned; the label shows it
    CLabel* mLabel = nullptr;
    CDrawNode* mTextNode = nullptr;
    CDrawNode* mIconNode = nullptr;
    CDrawNode* mButtonNode = nullptr;
    INT32 mIconMode = 0;          // attribute 352
    INT32 mTextWidthLimit = 200;  // attribute 351
    UINT8 mKeptByte = 0;          // attribute 392
    UINT32 mFocusTextBackground = 0;   // attribute 397
    UINT32 mNormalTextBackground = 0;  // the label node's background at the intake
    UINT16 mSavedTextAlpha = 255;
    UINT16 mButtonPicture = 0;         // attribute 604
    UINT16 mButtonHoverPicture = 0;    // attribute 605
    UINT8 mButtonShown = 0;
    UINT8 mZoneHovered = 0;
    CTrailingOpenAction* mOpenAction = nullptr;  // owned reference

private:
    BOOLEAN IgnoresPointer() const { return mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN; }
    BOOLEAN HasStateIcon() const;
    VOID PlaceButton();
};
