// Page containers: one screen page whose children are its rows, lists and buttons. The page
// moves the keyboard focus among them by its navigation mode when a child sends a key
// notification, slides in from the right or fades out, reports a periodic tick, and hands the
// keys it does not take to its event handler. CKavoSetupPageContainer is the advanced mode's
// setup page: it passes left and right to the horizontal list inside it.
#pragma once

#include "toolkit/widgets/widget.h"

constexpr UINT32 WIDGET_EVENT_TICK = 23;
constexpr UINT32 WIDGET_EVENT_FOCUS_RECORD = 30;
constexpr UINT32 kPageSlideMilliseconds = 400;

// While 0, a drop-down list is open or a page slides: the refresh of setup values waits.
extern UINT8 gGuiSettled;

class CPageContainer;

// The page's timer callback: event 23 to the page's handler.
class CPageTimerCallback final : public CTickTarget {
public:
    VOID Tick() override;
    CPageContainer* mPage = nullptr;
};

class CPageContainer : public CWidget {
public:
    explicit CPageContainer(CDrawNode* parent);
    // Stops the animation and the 354 timer.
    ~CPageContainer() override;

    // Left, Up, Right, Down, Tab, Home and End move the focus through the focus chain,
    // wrapping; what it does not take goes to the event handler with a handled byte.
    UINT8 OnKey(UINT32 action) override;                           // 21
    VOID OnTimer(UINT32 argument) override;                        // 28
    VOID OnNotify(UINT32 code) override;                           // 33: focus navigation
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    CDrawNode* GetContentNode() override { return mNode; }         // 53

    VOID OnAnimationStop(UINT32 argument) override;
    VOID OnAnimationStep(UINT32 argument, double progress) override;

    // Slides the page in from its width to the right of its home position (the position of
    // the first play), or with mFadeOut set fades it out and hides it.
    VOID PlayEnterAnimation();
    // Ends a running slide at once as its last step would: a leaving page is hidden, an
    // entering one put at its resting position.
    VOID CompleteSlide();

    CPageTimerCallback mTimerCallback;
    INT32 mSlideStartX = 0;
    INT32 mSlideStartY = 0;
    INT32 mSlideEndX = 0;
    INT32 mSlideEndY = 0;
    INT32 mPlayX = 0;
    INT32 mPlayY = 0;
    INT32 mHomeX = -1;
    INT32 mHomeY = -1;
    CAnimation* mPageAnimation = nullptr;  // owned
    INT32 mNavigationMode = 1;             // attribute 353
    UINT8 mPlaying = 0;
    TIMER_ID mTimer = kNoTimer;            // attribute 354
    UINT8 mFadeOut = 0;
    UINT8 mOfferingEnd = 0;  // End is being offered to the focused node's ancestors

protected:
    // Searches the visible siblings from the remembered focus node's neighbour for a node that
    // can take the focus; with `wrap` once more from the page's first (last) child.
    BOOLEAN FocusSibling(BOOLEAN forward, BOOLEAN wrap);
    BOOLEAN AncestorIsRoot();
    VOID TakeFocusNotice();
};

class CKavoSetupPageContainer : public CPageContainer {
public:
    explicit CKavoSetupPageContainer(CDrawNode* parent);

    UINT8 OnKey(UINT32 action) override { (void)action; return 0; }  // 21
    VOID OnWidthChanged() override;                                   // 26
    VOID OnHeightChanged() override;                                  // 27
    VOID OnNotify(UINT32 code) override;                              // 33
};
