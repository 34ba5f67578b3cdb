// The animated page container: wrap-around focus moves and the position hooks.
#include "toolkit/widgets/animated_page_container.h"

#include "toolkit/gui_input.h"

namespace {

// The built-in node animation of every widget reports with 0; the page's slide with 1; the
// container's own animation with 2.
constexpr UINT32 kNodeAnimationArgument = 0;
constexpr UINT32 kOwnAnimationArgument = 2;

}  // namespace

CAnimatedPageContainer::CAnimatedPageContainer(CDrawNode* parent) : CPageContainer(parent) {
    mOwnAnimation = new CAnimation(this, kOwnAnimationArgument, kAnimatedPageMilliseconds, EaseLinear);
}

CAnimatedPageContainer::~CAnimatedPageContainer() {
    // The animation leaves the manager's table itself, and only from a slot it holds.
    delete mOwnAnimation;
    mOwnAnimation = nullptr;
}

VOID CAnimatedPageContainer::OnAnimationStart(UINT32 argument) {
    if (argument == kNodeAnimationArgument || mFadeOut)
        CPageContainer::OnAnimationStart(argument);
}

VOID CAnimatedPageContainer::OnAnimationStop(UINT32 argument) {
    if (argument == kNodeAnimationArgument || mFadeOut) {
        CPageContainer::OnAnimationStop(argument);
        return;
    }
    if (mNode != nullptr) {
        mNode->SetX(mFinalX);
        mNode->SetY(mFinalY);
    }
    mAnimating = 0;
    // The page's slide ended through this hook: the refresh of setup values may go on.
    if (argument != kOwnAnimationArgument) {
        mPlaying = 0;
        gGuiSettled = 1;
    }
}

VOID CAnimatedPageContainer::OnAnimationStep(UINT32 argument, double progress) {
    if (argument == kNodeAnimationArgument || mFadeOut) {
        CPageContainer::OnAnimationStep(argument, progress);
        return;
    }
    if (mNode == nullptr)
        return;
    mNode->SetX(static_cast<INT32>((mEndX - mStartX) * progress + mStartX));
    mNode->SetY(static_cast<INT32>((mEndY - mStartY) * progress + mStartY));
}

VOID CAnimatedPageContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr)
        return;
    switch (code) {
    case NOTIFY_KEY_LEFT:
    case NOTIFY_KEY_UP:
        // Without a candidate among the children the search ends with the focus unchanged.
        FocusSibling(FALSE, TRUE);
        return;
    case NOTIFY_KEY_RIGHT:
    case NOTIFY_KEY_DOWN:
    case NOTIFY_KEY_TAB:
        FocusSibling(TRUE, TRUE);
        return;
    case NOTIFY_FOCUS_GAINED: {
        CComponentHold hold(this);
        TakeFocusNotice();
        if (mNode != nullptr)
            mNode->UpdateHighlight();
        return;
    }
    default:
        return;
    }
}
