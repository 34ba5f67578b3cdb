// CButton (kind 1002): a push button: a main picture with a text label on it and an optional
// icon before, after or above the text, each visual case with its own pictures and colours.
// It reports activation to its event handler, and on request its focus and pointer changes.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/item_callback.h"
#include "toolkit/widgets/widget.h"

// Styles (attribute 352).
constexpr UINT32 BUTTON_STYLE_TEXT = 0;
constexpr UINT32 BUTTON_STYLE_ICON_BEFORE = 1;
constexpr UINT32 BUTTON_STYLE_ICON_AFTER = 2;
constexpr UINT32 BUTTON_STYLE_ICON_ABOVE = 3;

// Events the button sends.
constexpr UINT32 WIDGET_EVENT_ACTIVATED = 9;
constexpr UINT32 WIDGET_EVENT_FOCUS_GAINED = 26;
constexpr UINT32 WIDGET_EVENT_FOCUS_LOST = 27;
constexpr UINT32 WIDGET_EVENT_POINTER_ENTERED = 28;
constexpr UINT32 WIDGET_EVENT_POINTER_LEFT = 29;

// The picture a node was last given, so that a repaint in the same case loads nothing.
struct BUTTON_SHOWN_PICTURE {
    UINT8 Valid;
    UINT16 Id;
    EFI_GUID Guid;
};

class CButton : public CWidget {
public:
    explicit CButton(CDrawNode* parent);
    ~CButton() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    UINT8 OnKey(UINT32 action) override;                                          // 21
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    VOID OnHighlightChanged() override;                                           // 34
    VOID Activate() override;                                                     // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID BindData(VOID* value, UINTN size) override;                              // 47
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override { return mPictureNode; }                 // 53
    VOID RepaintByState() override;                                               // 61

    // The hover and focus pictures of the slots 3 and 1 (SetHoverImageData, SetFocusImageData)
    // and their has-image bytes.
    VOID SetHoverImage(UINTN size, const VOID* data, UINT16 id);
    VOID SetFocusImage(UINTN size, const VOID* data, UINT16 id);
    // Shows a text (a copy; the button owns it) with the layout of BindData.
    VOID SetText(const CHAR16* text);
    // Sends the activation events (the activation callback's Invoke).
    VOID Fire();

    CHAR16* mDisplayText = nullptr;  // owned; the label shows it
    CLabel* mLabel = nullptr;
    CDrawNode* mPictureNode = nullptr;
    CDrawNode* mIconNode = nullptr;
    UINT32 mStyle = BUTTON_STYLE_TEXT;
    INT32 mLabelWidth = 200;
    UINT8 mActivateOnFocus = 0;
    UINT32 mLabelFocusedBackground = 0;
    UINT32 mLabelBackground = 0;
    UINT16 mSavedPictureAlpha = 255;
    UINT8 mReportWhenNotFocusable = 0;
    UINT8 mReportPointer = 0;
    CItemCallback* mActivationCallback = nullptr;  // owned reference
    BUTTON_SHOWN_PICTURE mShownPicture = {};
    BUTTON_SHOWN_PICTURE mShownIcon = {};

protected:
    // Lays out and shows mDisplayText as BindData does; `fromSetText` limits styles 1 and 2
    // to the case where the picture node takes the label's width.
    VOID LayOutText(BOOLEAN fromSetText);
    VOID ShowText(CHAR16* text);
    BOOLEAN HasIcons() const;
    VOID SendIfReporting(UINT32 code, UINT32 value);
    VOID ShowPicture(CDrawNode* node, const EFI_GUID* guid, UINT16 id, BUTTON_SHOWN_PICTURE* shown);
};
