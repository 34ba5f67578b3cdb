// CHorizontalListContainer (kind 2003): its children side by side from the left, spaced by
// attribute 347 (346 the start offset), in a content node that a viewport clips; Left and
// Right move the focus to the neighbouring child that can take it and scroll that child into
// view when it lies beyond either edge (the tab bar, a bar of buttons).
#pragma once

#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/widget.h"

class CHorizontalListContainer : public CWidget {
public:
    explicit CHorizontalListContainer(CDrawNode* parent);
    ~CHorizontalListContainer() override;

    UINT8 OnKey(UINT32 action) override;                           // 21
    VOID OnWidthChanged() override;                                // 26
    VOID OnHeightChanged() override;                               // 27
    VOID OnNotify(UINT32 code) override;                           // 33
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    CDrawNode* GetContentNode() override { return mContent; }      // 53

    CScrollViewport* mViewport = nullptr;  // one reference
    CDrawNode* mContent = nullptr;         // its width follows its children
    CLinearLayout* mLayout = nullptr;      // one reference; arranges the content's children

private:
    CDrawNode* ViewportNode() { return mViewport != nullptr ? mViewport->GetNode() : nullptr; }
    UINT8 MoveBy(BOOLEAN forward);
    VOID BringIntoView(CDrawNode* target, BOOLEAN forward);
};
