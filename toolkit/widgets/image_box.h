// Three small picture widgets on one layout of two stacked picture nodes:
// - CImageBox (kind 1005): a picture with normal and greyed looks and a hover picture drawn
//   on a second node over it;
// - CLabeledImage (kind 1017): an image box with a text label on the picture, centred or at
//   a given offset;
// - CCheckBox (kind 1021): its pictures follow a ticked byte the owner writes; a click or
//   Enter reports a value change (event 9 without a value).
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/item_callback.h"
#include "toolkit/widgets/widget.h"

class CImageBox : public CWidget {
public:
    explicit CImageBox(CDrawNode* parent);

    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override { return mPictureNode; }                 // 53
    VOID RepaintByState() override;                                               // 61

    CDrawNode* mPictureNode = nullptr;
    CDrawNode* mOverlayNode = nullptr;  // over the picture: the hover picture
};

class CLabeledImage final : public CImageBox {
public:
    explicit CLabeledImage(CDrawNode* parent);
    ~CLabeledImage() override;

    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    // The value is the label's text (UTF-16, `size` bytes with its terminator).
    VOID BindData(VOID* value, UINTN size) override;               // 47
    VOID SetState(INT32 state) override;                           // 48

    CLabel* mLabel = nullptr;  // on the picture node; the node tree holds it
    INT32 mLabelX = -1;        // attributes 403 and 404; −1 centres
    INT32 mLabelY = -1;
};

class CCheckBox final : public CWidget {
public:
    explicit CCheckBox(CDrawNode* parent);
    ~CCheckBox() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    UINT8 OnKey(UINT32 action) override;                                          // 21
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    VOID Activate() override;                                                     // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override { return mPictureNode; }                 // 53
    VOID RepaintByState() override;                                               // 61

    CDrawNode* mPictureNode = nullptr;
    CDrawNode* mMarkNode = nullptr;  // over the picture: the focus mark
    CItemCallback* mValueChange = nullptr;  // one reference
    UINT8 mTicked = 0;  // written by the owner
};
