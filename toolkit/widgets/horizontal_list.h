// CHorizontalListContainer (kind 2003): its children side by side from the left, spaced by
// attribute 347 (346 the start offset), in a content node that a viewport clips; Left and
// Right move the focus to the neighbouring child that can take it, wrapping round at the ends
// unless attribute 400 makes the list stop there, and scroll that child into view when it lies
// beyond either edge (the tab bar, a bar of buttons).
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
    UINT8 mStopAtEnds = 0;                 // attribute 400: the focus does not wrap round

private:
    CDrawNode* ViewportNode() { return mViewport != nullptr ? mViewport->GetNode() : nullptr; }
    // 1 when the focus moved. At an end of a list that stops there outStopped (optional) is
    // set and Left is told to the ancestors.
    UINT8 MoveBy(BOOLEAN forward, BOOLEAN* outStopped);
    VOID BringIntoView(CDrawNode* target, BOOLEAN forward);
};
