// CAnimatedPageContainer (kind 2010): the top-level container of the static screens. Over the
// page container it keeps the focus inside itself (left, up, right, down and Tab wrap around
// its children) and moves itself by its own hooks, which hold the page at its final position
// (0, 0) unless a caller sets the start, end and final positions.
#pragma once

#include "toolkit/widgets/page_container.h"

constexpr UINT32 kAnimatedPageMilliseconds = 400;

class CAnimatedPageContainer : public CPageContainer {
public:
    explicit CAnimatedPageContainer(CDrawNode* parent);
    ~CAnimatedPageContainer() override;

    VOID OnNotify(UINT32 code) override;  // 33

    // The hooks of both its own animation and the page's slide: a step places the page
    // between the start and end positions, the end places it at the final one.
    VOID OnAnimationStart(UINT32 argument) override;
    VOID OnAnimationStop(UINT32 argument) override;
    VOID OnAnimationStep(UINT32 argument, double progress) override;

    INT32 mStartX = 0;
    INT32 mStartY = 0;
    INT32 mEndX = 0;
    INT32 mEndY = 0;
    INT32 mFinalX = 0;
    INT32 mFinalY = 0;
    CAnimation* mOwnAnimation = nullptr;  // owned
    UINT8 mAnimating = 0;
};
