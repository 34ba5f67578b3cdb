// Page containers: focus navigation by mode, the enter slide or fade, the tick timer and the
// keys handed to the event handler.
#include "toolkit/widgets/page_container.h"

#include "toolkit/gui_input.h"

UINT8 gGuiSettled = 1;

namespace {

// The slide reports with its own argument: the widget's built-in animation reports to the
// same hook with 0.
constexpr UINT32 kSlideHookArgument = 1;

// Which of up and down a navigation mode passes up or ignores before anything else.
enum VERTICAL_RULE : UINT8 { kMove, kPassUp, kIgnore };

VERTICAL_RULE UpRule(INT32 mode) {
    switch (mode) {
    case 3: return kIgnore;
    case 4: return kPassUp;
    case 5: return kPassUp;
    case 6: return kIgnore;
    default: return kMove;
    }
}

VERTICAL_RULE DownRule(INT32 mode) {
    switch (mode) {
    case 3: return kPassUp;
    case 4: return kIgnore;
    case 5: return kPassUp;
    case 6: return kIgnore;
    default: return kMove;
    }
}

BOOLEAN IsArrowMode(INT32 mode) { return mode == 0 || mode == 1 || (mode >= 3 && mode <= 6); }

// The page's child that holds `target` (compared by address only: a remembered node is not
// read before it is known to be in the tree), or null.
CDrawNode* ChildHolding(CDrawNode* page, const CDrawNode* target) {
    if (target == nullptr)
        return nullptr;
    for (CDrawNode* child = page->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        // Depth-first through the child's subtree.
        CDrawNode* node = child;
        while (node != nullptr) {
            if (node == target)
                return child;
            if (node->GetFirstChild() != nullptr) {
                node = node->GetFirstChild();
                continue;
            }
            while (node != child && node->GetNextSibling() == nullptr)
                node = node->GetParent();
            node = node == child ? nullptr : node->GetNextSibling();
        }
    }
    return nullptr;
}

}  // namespace

VOID CPageTimerCallback::Tick() {
    if (mPage != nullptr)
        mPage->OnTimer(0);
}

CPageContainer::CPageContainer(CDrawNode* parent) : CWidget(parent) {
    SetClass(CLASS_TOKEN_OF(gPageContainerClassName));
    mTimerCallback.mPage = this;
    mPageAnimation = new CAnimation(this, kSlideHookArgument, kPageSlideMilliseconds, EaseInCubic);
}

CPageContainer::~CPageContainer() {
    // A page that goes away in the middle of its slide must not keep the refresh waiting.
    if (mPlaying)
        gGuiSettled = 1;
    delete mPageAnimation;
    mPageAnimation = nullptr;
    if (CTimerManager* timers = PeekTimerManager())
        timers->StopTimer(mTimer);
    mTimer = kNoTimer;
}

VOID CPageContainer::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        switch (entry->Code) {
        case 353:
            mNavigationMode = PropertyByte(entry);
            break;
        case 354: {
            // One timer per page: a second intake replaces the first rather than leaving it
            // running against this page.
            CTimerManager* timers = GetTimerManager();
            if (timers == nullptr)
                break;
            timers->StopTimer(mTimer);
            UINT8 period = PropertyByte(entry);
            mTimer = period != 0 ? timers->RegisterCallbackTimer(&mTimerCallback, period) : kNoTimer;
            break;
        }
        case 405:
            if (mNode != nullptr)
                mNode->SetClipChildren(1);
            if (mInnerNode != nullptr)
                mInnerNode->SetClipChildren(1);
            break;
        default:
            break;
        }
    }
}

VOID CPageContainer::OnTimer(UINT32 argument) {
    (void)argument;
    SendEvent(WIDGET_EVENT_TICK, nullptr);
}

// ---- Enter animation ----

VOID CPageContainer::PlayEnterAnimation() {
    if (mNode == nullptr || mPageAnimation == nullptr)
        return;
    StopAnimation(mPageAnimation);
    mPlayX = mNode->GetX();
    mPlayY = mNode->GetY();
    if (mHomeX == -1)
        mHomeX = mPlayX;
    else
        mPlayX = mHomeX;
    if (mHomeY == -1)
        mHomeY = mPlayY;
    else
        mPlayY = mHomeY;
    mSlideStartX = mHomeX + mNode->GetWidth();
    mSlideStartY = mHomeY;
    mSlideEndX = mHomeX;
    mSlideEndY = mHomeY;
    if (mFadeOut)
        mNode->SetVisible(1);
    mPlaying = 1;
    PlayAnimation(mPageAnimation);
    gGuiSettled = 0;
}

VOID CPageContainer::OnAnimationStep(UINT32 argument, double progress) {
    if (argument != kSlideHookArgument) {
        CWidget::OnAnimationStep(argument, progress);
        return;
    }
    if (mNode == nullptr)
        return;
    if (mFadeOut) {
        mNode->SetAlpha(static_cast<UINT8>((1.0 - progress) * 255.0));
        return;
    }
    mNode->SetX(static_cast<INT32>((mSlideEndX - mSlideStartX) * progress + mSlideStartX));
    mNode->SetY(static_cast<INT32>((mSlideEndY - mSlideStartY) * progress + mSlideStartY));
}

VOID CPageContainer::CompleteSlide() {
    if (!mPlaying)
        return;
    StopAnimation(mPageAnimation);
    // A stop the animation did not report still ends the slide here.
    if (mPlaying)
        OnAnimationStop(kSlideHookArgument);
}

VOID CPageContainer::OnAnimationStop(UINT32 argument) {
    if (argument != kSlideHookArgument) {
        CWidget::OnAnimationStop(argument);
        return;
    }
    if (mNode != nullptr) {
        if (mFadeOut) {
            mNode->SetAlpha(255);
            mNode->SetVisible(0);
            mFadeOut = 0;
        } else {
            mNode->SetX(mPlayX);
            mNode->SetY(mPlayY);
        }
    }
    mPlaying = 0;
    gGuiSettled = 1;
}

// ---- Keys ----

UINT8 CPageContainer::OnKey(UINT32 action) {
    GUI_STATE* state = GetGuiState();
    CDrawNode* target = nullptr;
    switch (action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_UP:
        if ((target = MoveFocus(FOCUS_MOVE_PREVIOUS)) == nullptr)
            target = MoveFocus(FOCUS_MOVE_LAST_ENTRY);
        break;
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_TAB:
        if ((target = MoveFocus(FOCUS_MOVE_NEXT)) == nullptr)
            target = MoveFocus(FOCUS_MOVE_FIRST_ENTRY);
        break;
    case KEY_ACTION_HOME:
        FocusFirstFocusableNode(state);
        return 1;
    case KEY_ACTION_END:
        // The ancestors below offer End back to this page: it takes it as handled there.
        if (mOfferingEnd)
            return 1;
        target = MoveFocus(FOCUS_MOVE_LAST);
        if (target == nullptr)
            break;
        {
            CComponentHold hold(this);
            SetFocusNode(state, target);
            mOfferingEnd = 1;
            for (CDrawNode* ancestor = target->GetParent(); ancestor != nullptr && mNode != nullptr;
                 ancestor = ancestor->GetParent())
                if (ancestor->GetComponent() != nullptr && ancestor->OnKey(KEY_ACTION_END))
                    break;
            mOfferingEnd = 0;
        }
        return 1;
    default:
        break;
    }
    if (target != nullptr) {
        SetFocusNode(state, target);
        return 1;
    }
    UINT8 handled = 0;
    SendEvent(action, &handled);
    return handled;
}

// ---- Focus navigation ----

BOOLEAN CPageContainer::AncestorIsRoot() {
    for (CDrawNode* node = mNode != nullptr ? mNode->GetParent() : nullptr; node != nullptr; node = node->GetParent())
        if (node->GetComponent() != nullptr)
            return node->GetComponent() == GetRootComponent();
    return FALSE;
}

BOOLEAN CPageContainer::FocusSibling(BOOLEAN forward, BOOLEAN wrap) {
    CDrawNode* anchor = ChildHolding(mNode, mNode->GetLinkedNode());
    CDrawNode* start = anchor != nullptr ? (forward ? anchor->GetNextSibling() : anchor->GetPreviousSibling())
                                         : (forward ? mNode->GetFirstChild() : mNode->GetLastChild());
    CDrawNode* found = forward ? mNode->FindNextCandidate(start) : mNode->FindPreviousCandidate(start);
    // The wrapped search covers the children once more, from the other end.
    if (found == nullptr && wrap && anchor != nullptr)
        found = forward ? mNode->FindNextCandidate(mNode->GetFirstChild())
                        : mNode->FindPreviousCandidate(mNode->GetLastChild());
    if (found == nullptr)
        return FALSE;
    SetFocusNode(GetGuiState(), found);
    return TRUE;
}

VOID CPageContainer::TakeFocusNotice() {
    mNode->SetLinkedNode(gFocusNode);
    gFocusNode = mNode;
    mNode->PostNotify(NOTIFY_FOCUS_GAINED);
}

VOID CPageContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr || mNode->GetParent() == nullptr)
        return;
    CRootComponent* rootComponent = GetRootComponent();
    if (rootComponent != nullptr && (mNode == rootComponent->mRootNode || mNode == rootComponent->GetNode()))
        return;
    const INT32 mode = mNavigationMode;
    if (mode == 7) {
        mNode->PostNotify(code);
        return;
    }
    if (IsArrowMode(mode)) {
        const BOOLEAN atRoot = AncestorIsRoot();
        const BOOLEAN wrap = atRoot || mode == 0 || mode == 3 || mode == 4 || mode == 5;
        if (code == NOTIFY_KEY_UP || code == NOTIFY_KEY_DOWN) {
            VERTICAL_RULE rule = code == NOTIFY_KEY_UP ? UpRule(mode) : DownRule(mode);
            if (rule == kPassUp) {
                mNode->PostNotify(code);
                return;
            }
            if (rule == kIgnore)
                return;
        }
        switch (code) {
        case NOTIFY_KEY_LEFT:
        case NOTIFY_KEY_UP:
        case NOTIFY_KEY_RIGHT:
        case NOTIFY_KEY_DOWN: {
            BOOLEAN forward = code == NOTIFY_KEY_RIGHT || code == NOTIFY_KEY_DOWN;
            if (!FocusSibling(forward, wrap) && !wrap && mode != 6)
                mNode->PostNotify(code);
            return;
        }
        case NOTIFY_KEY_TAB:
            mNode->PostNotify(code);
            return;
        case NOTIFY_FOCUS_GAINED: {
            CComponentHold hold(this);
            TakeFocusNotice();
            if (mNode != nullptr)
                mNode->UpdateHighlight();
            return;
        }
        case NOTIFY_CONTENT_CHANGED:
            // The page's own box does not depend on its children, whose areas are composed
            // again by their own changes: repainting it here cost a full frame.
            mNode->PostNotify(code);
            return;
        default:
            return;
        }
    }
    // Mode 2 and every other mode.
    switch (code) {
    case NOTIFY_KEY_LEFT:
        if (!FocusSibling(FALSE, FALSE))
            mNode->PostNotify(code);
        return;
    case NOTIFY_KEY_RIGHT:
        if (!FocusSibling(TRUE, FALSE))
            mNode->PostNotify(code);
        return;
    case NOTIFY_KEY_TAB:
        FocusSibling(TRUE, TRUE);
        return;
    case NOTIFY_FOCUS_GAINED:
        TakeFocusNotice();
        return;
    case NOTIFY_CONTENT_CHANGED:
        mNode->PostNotify(code);  // no repaint of the page's own box (above)
        return;
    default:
        return;
    }
}

// ---- The advanced mode's setup page ----

CKavoSetupPageContainer::CKavoSetupPageContainer(CDrawNode* parent) : CPageContainer(parent) {
    SetClass(CLASS_TOKEN_OF(gSetupPageContainerClassName));
}

VOID CKavoSetupPageContainer::OnWidthChanged() { CElement::OnWidthChanged(); }

VOID CKavoSetupPageContainer::OnHeightChanged() { CElement::OnHeightChanged(); }

VOID CKavoSetupPageContainer::OnNotify(UINT32 code) {
    if (mNode == nullptr || mNode->GetParent() == nullptr)
        return;
    CRootComponent* rootComponent = GetRootComponent();
    if (rootComponent != nullptr && (mNode == rootComponent->mRootNode || mNode == rootComponent->GetNode()))
        return;
    CDrawNode* list = nullptr;
    for (CDrawNode* child = mNode->GetFirstChild(); child != nullptr && list == nullptr; child = child->GetNextSibling())
        if (child->GetComponent() != nullptr && child->GetComponent()->IsClass(CLASS_TOKEN_OF(gHorizontalListContainerClassName)))
            list = child;
    switch (code) {
    case NOTIFY_KEY_LEFT:
    case NOTIFY_KEY_RIGHT:
        if (list != nullptr)
            list->GetComponent()->OnKey(code == NOTIFY_KEY_LEFT ? KEY_ACTION_LEFT : KEY_ACTION_RIGHT);
        return;
    case NOTIFY_KEY_TAB:
        mNode->PostNotify(code);
        return;
    case NOTIFY_FOCUS_GAINED: {
        CComponentHold hold(this);
        TakeFocusNotice();
        if (mNode == nullptr)
            return;
        mNode->UpdateHighlight();
        // Coming back from a page inside: report the item that regains the focus.
        CDrawNode* linked = mNode->GetLinkedNode();
        if (linked == nullptr || linked->GetComponent() == nullptr ||
            !linked->GetComponent()->IsClass(CLASS_TOKEN_OF(gPageContainerClassName)))
            return;
        CDrawNode* deepest = linked;
        for (UINT32 steps = 0; deepest->GetLinkedNode() != nullptr && steps < 1000; steps++)
            deepest = deepest->GetLinkedNode();
        // Remembered focus nodes come from gFocusNode, which only widgets and pages write.
        auto* widget = static_cast<CWidget*>(deepest->GetComponent());
        VOID* record = widget != nullptr ? widget->GetEventContext() : nullptr;
        SendEvent(WIDGET_EVENT_FOCUS_RECORD, record);
        return;
    }
    default:
        return;
    }
}
