// The drawing node: tree, listeners, layers, hit testing, focus and events. Dirty tracking
// is in draw_node_dirty_rects.cpp, geometry and property setters in draw_node_properties.cpp,
// repaint and compose in draw_node_compose.cpp.
#include "toolkit/draw_node.h"

#include "platform/lib/memory.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/layer_surface.h"
#include "toolkit/picture_loader.h"
#include "toolkit/screen_manager.h"

const NODE_PICTURE_SOURCE* gNodePictureSource = &kPictureLoaderNodeSource;
UINT32 CDrawNode::sBlurBehindNodes = 0;
UINT8 CDrawNode::sSkipCleanSubtrees = 0;
UINT8 CDrawNode::sGeometryChanged = 1;

namespace {

constexpr UINT32 kListenerTableStep = 100;

}  // namespace

CDrawNode::CDrawNode(CDrawNode* parent) {
    if (parent == nullptr)
        return;
    parent->AddChild(this);
    // The parent's child list now holds the only reference.
    mReferenceCount--;
    mBackgroundColor = 0;
    mForegroundColor = parent->mForegroundColor;
}

CDrawNode::~CDrawNode() {
    mDestroying = 1;
    if (mBlurBehind)
        sBlurBehindNodes--;
    if (mLayout != nullptr) {
        CNodeLayout* layout = mLayout;
        mLayout = nullptr;
        layout->Release();
    }
    while (mFirstChild != nullptr)
        RemoveChild(mFirstChild);
    delete mLayer;
    mLayer = nullptr;
    delete mSnapshot;
    mSnapshot = nullptr;
    if (mParent != nullptr) {
        // Still linked (destroyed by a holder other than the parent's list).
        CDrawNode* parent = mParent;
        if (mPreviousSibling != nullptr)
            mPreviousSibling->mNextSibling = mNextSibling;
        else
            parent->mFirstChild = mNextSibling;
        if (mNextSibling != nullptr)
            mNextSibling->mPreviousSibling = mPreviousSibling;
        else
            parent->mLastChild = mPreviousSibling;
        mParent = nullptr;
    }
    // Focus, hover, capture, timers and the screen manager must not keep pointing here.
    ForgetDestroyedNode(this);
    if (mComponent != nullptr) {
        CComponent* component = mComponent;
        mComponent = nullptr;
        component->SetNode(nullptr);
    }
    for (UINT32 i = 0; i < mListenerCapacity; i++) {
        if (mListeners[i].Listener != nullptr) {
            CNodeListener* listener = mListeners[i].Listener;
            mListeners[i].Listener = nullptr;
            listener->Release();
        }
    }
    HeapFree(mListeners);
    mListeners = nullptr;
}

VOID CDrawNode::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

BOOLEAN CDrawNode::IsAncestorOf(const CDrawNode* node) const {
    for (const CDrawNode* walk = node != nullptr ? node->mParent : nullptr; walk != nullptr; walk = walk->mParent)
        if (walk == this)
            return TRUE;
    return FALSE;
}

UINT64 CDrawNode::SubtreeLayerBytes(UINT64 limit) const {
    UINT64 bytes = mLayer != nullptr && mLayer->mPixels != nullptr
                       ? static_cast<UINT64>(mLayer->mWidth) * static_cast<UINT64>(mLayer->mHeight) * 4
                       : 0;
    for (const CDrawNode* child = mFirstChild; child != nullptr && bytes <= limit; child = child->mNextSibling)
        bytes += child->SubtreeLayerBytes(limit - bytes);
    return bytes;
}

INT32 CDrawNode::GetOffsetXOf(CDrawNode* other) { return other->GetAbsoluteX() - GetAbsoluteX(); }
INT32 CDrawNode::GetOffsetYOf(CDrawNode* other) { return other->GetAbsoluteY() - GetAbsoluteY(); }

UINT8 CDrawNode::GetEffectiveAlpha() {
    UINT32 alpha = mAlpha;
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent)
        alpha = alpha * parent->mAlpha / 255;
    return static_cast<UINT8>(alpha);
}

VOID CDrawNode::SetParent(CDrawNode* parent) {
    mParent = parent;
    if (parent != nullptr && parent->mChildReference != nullptr && mPositionReference == nullptr &&
        !mIgnoreParentReference)
        mPositionReference = parent->mChildReference;
    else
        mPositionReference = parent;
    mAbsoluteX = mPositionReference != nullptr ? mPositionReference->mAbsoluteX + mX : mX;
    mAbsoluteY = mPositionReference != nullptr ? mPositionReference->mAbsoluteY + mY : mY;
    UpdateDescendantPositions();
}

VOID CDrawNode::SetComponent(CComponent* component) {
    mComponent = component;
    if (component != nullptr)
        component->SetNode(this);
}

CDrawNode* CDrawNode::AddChild(CDrawNode* child) {
    if (child == nullptr)
        return nullptr;
    child->mPreviousSibling = mLastChild;
    child->mNextSibling = nullptr;
    if (mLastChild != nullptr)
        mLastChild->mNextSibling = child;
    else
        mFirstChild = child;
    mLastChild = child;
    child->SetParent(this);
    child->mReferenceCount++;
    sGeometryChanged = 1;
    child->MarkSubtreeDirty();
    return child;
}

VOID CDrawNode::NotifyLayout(CDrawNode* child) {
    if (mLayout != nullptr)
        mLayout->ChildAdded(this, child);
}

VOID CDrawNode::RemoveChild(CDrawNode* child) {
    if (child == nullptr || child->mParent != this)
        return;
    // The containers above remember their last focus and marked node by pointer: one that
    // leaves the tree must not stay remembered (the page containers start their searches
    // from it).
    for (CDrawNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent) {
        if (ancestor->mLinkedNode != nullptr &&
            (ancestor->mLinkedNode == child || child->IsAncestorOf(ancestor->mLinkedNode)))
            ancestor->mLinkedNode = nullptr;
        if (ancestor->mHighlightedDescendant != nullptr &&
            (ancestor->mHighlightedDescendant == child || child->IsAncestorOf(ancestor->mHighlightedDescendant)))
            ancestor->mHighlightedDescendant = nullptr;
    }
    child->AddOwnDirtyRect();
    if (child->mPreviousSibling != nullptr)
        child->mPreviousSibling->mNextSibling = child->mNextSibling;
    else
        mFirstChild = child->mNextSibling;
    if (child->mNextSibling != nullptr)
        child->mNextSibling->mPreviousSibling = child->mPreviousSibling;
    else
        mLastChild = child->mPreviousSibling;
    child->mNextSibling = child->mPreviousSibling = nullptr;
    child->mParent = nullptr;
    child->mPositionReference = nullptr;
    // The layout hears of the child while it is still alive: the reference this list held
    // may be its last.
    if (mLayout != nullptr && !mDestroying)
        mLayout->ChildRemoved(this, child);
    child->Release();
}

VOID CDrawNode::MoveChildToFront(CDrawNode* child) {
    if (child == nullptr || child->mParent != this || child == mLastChild)
        return;
    AddReorderDirtyRects(child, child->mNextSibling, nullptr);
    if (child->mPreviousSibling != nullptr)
        child->mPreviousSibling->mNextSibling = child->mNextSibling;
    else
        mFirstChild = child->mNextSibling;
    child->mNextSibling->mPreviousSibling = child->mPreviousSibling;
    child->mPreviousSibling = mLastChild;
    child->mNextSibling = nullptr;
    mLastChild->mNextSibling = child;
    mLastChild = child;
}

VOID CDrawNode::BringToFront() {
    if (mParent != nullptr)
        mParent->MoveChildToFront(this);
    NotifyListeners(kNodeEventFront);
}

VOID CDrawNode::MoveChildToBack(CDrawNode* child) {
    if (child == nullptr || child->mParent != this || child == mFirstChild)
        return;
    AddReorderDirtyRects(child, mFirstChild, child);
    child->mPreviousSibling->mNextSibling = child->mNextSibling;
    if (child->mNextSibling != nullptr)
        child->mNextSibling->mPreviousSibling = child->mPreviousSibling;
    else
        mLastChild = child->mPreviousSibling;
    child->mNextSibling = mFirstChild;
    child->mPreviousSibling = nullptr;
    mFirstChild->mPreviousSibling = child;
    mFirstChild = child;
}

VOID CDrawNode::SendToBack() {
    if (mParent != nullptr)
        mParent->MoveChildToBack(this);
}

EFI_STATUS CDrawNode::AddListener(CNodeListener* listener, UINT64 mask) {
    if (listener == nullptr)
        return EFI_INVALID_PARAMETER;
    UINT32 free = mListenerCapacity;
    for (UINT32 i = 0; i < mListenerCapacity; i++) {
        if (mListeners[i].Listener == nullptr) {
            free = i;
            break;
        }
    }
    if (free == mListenerCapacity) {
        UINT32 capacity = mListenerCapacity + kListenerTableStep;
        auto* table = static_cast<NODE_LISTENER_ENTRY*>(HeapAllocateZeroed(capacity * sizeof(NODE_LISTENER_ENTRY)));
        if (table == nullptr)
            return EFI_OUT_OF_RESOURCES;
        if (mListeners != nullptr)
            MoveBytes(table, mListeners, mListenerCapacity * sizeof(NODE_LISTENER_ENTRY));
        HeapFree(mListeners);
        mListeners = table;
        mListenerCapacity = capacity;
    }
    mListeners[free] = {listener, mask};
    mListenerCount++;
    listener->AddRef();
    return EFI_SUCCESS;
}

VOID CDrawNode::RemoveListener(CNodeListener* listener) {
    for (UINT32 i = 0; i < mListenerCapacity; i++) {
        if (mListeners[i].Listener != listener || listener == nullptr)
            continue;
        mListeners[i].Listener = nullptr;
        mListenerCount--;
        listener->Release();
        return;
    }
}

VOID CDrawNode::NotifyListeners(UINT32 code) {
    // By index: an Event may add or remove listeners, and the table may move.
    UINT32 seen = 0;
    for (UINT32 i = 0; i < mListenerCapacity && seen < mListenerCount; i++) {
        NODE_LISTENER_ENTRY entry = mListeners[i];
        if (entry.Listener == nullptr)
            continue;
        seen++;
        if ((entry.Mask & code) != 0)
            entry.Listener->Event();
    }
}

VOID CDrawNode::DropOwnLayer() {
    if (mLayer == nullptr)
        return;
    mDirty = 1;
    MarkSubtreeDirty();
    delete mLayer;
    mLayer = nullptr;
}

VOID CDrawNode::DropLayers() {
    DropOwnLayer();
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->DropLayers();
}

UINT8 CDrawNode::IsOffScreen() {
    CScreenManager* manager = PeekScreenManager();
    CDrawNode* root = manager != nullptr ? manager->mRootNode : nullptr;
    bool off = !mVisible;
    if (!off && root != nullptr) {
        INT64 x = mAbsoluteX;
        INT64 y = mAbsoluteY;
        off = (x < 0 && x + mWidth < 0) || x > root->mWidth || (y < 0 && y + mHeight < 0) || y > root->mHeight;
    }
    // A hidden subtree may keep its layers (see CScreenManager::KeepsHiddenLayers); one off
    // the screen lets them go (the rows of a long list below the view).
    if (off && (mVisible || manager == nullptr || !manager->KeepsHiddenLayers(this)))
        DropLayers();
    return off ? 1 : 0;
}

SkRect CDrawNode::GetBounds() {
    return SkRect::MakeLTRB(static_cast<SkScalar>(mAbsoluteX), static_cast<SkScalar>(mAbsoluteY),
                            static_cast<SkScalar>(static_cast<INT64>(mAbsoluteX) + mWidth),
                            static_cast<SkScalar>(static_cast<INT64>(mAbsoluteY) + mHeight));
}

// Both hand the layer's pixels out to be drawn into outside a repaint.
CLayerSurface* CDrawNode::GetLayer() {
    if (mLayer != nullptr)
        mLayer->SharePixels();
    return mLayer;
}

VOID* CDrawNode::GetLayerPixels() {
    mHasContent = 1;
    mPaintedBlank = 0;
    if (mLayer == nullptr)
        mLayer = new CLayerSurface(mWidth, mHeight);
    if (mLayer == nullptr)
        return nullptr;
    mLayer->SharePixels();
    return mLayer->mPixels;
}

UINT8 CDrawNode::ContainsPoint(INT32 x, INT32 y) {
    INT64 left = mAbsoluteX;
    INT64 top = mAbsoluteY;
    return x >= left && x < left + mWidth && y >= top && y < top + mHeight;
}

UINT8 CDrawNode::IntersectsScreen() {
    CScreenManager* manager = PeekScreenManager();
    if (manager == nullptr || manager->mRootNode == nullptr)
        return 0;
    return SkRect::Intersects(GetBounds(), manager->mRootNode->GetBounds()) ? 1 : 0;
}

CDrawNode* CDrawNode::FindById(INT32 id) {
    if (mId == id)
        return this;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        if (CDrawNode* found = child->FindById(id))
            return found;
    return nullptr;
}

UINTN CDrawNode::ForwardQuery29(UINTN argument1, UINTN argument2) {
    return mComponent != nullptr ? mComponent->Query29(argument1, argument2) : 0;
}
VOID CDrawNode::Forward30(UINTN argument1, UINTN argument2) {
    if (mComponent != nullptr)
        mComponent->Operation30(argument1, argument2);
}
UINTN CDrawNode::ForwardQuery31(UINTN argument1, UINTN argument2) {
    return mComponent != nullptr ? mComponent->Query31(argument1, argument2) : 0;
}
VOID CDrawNode::Forward32(UINTN argument1, UINTN argument2) {
    if (mComponent != nullptr)
        mComponent->Operation32(argument1, argument2);
}
VOID CDrawNode::OnFocusGained(UINTN argument) {
    if (mComponent != nullptr)
        mComponent->OnFocusGained(argument);
}
VOID CDrawNode::OnFocusLost(UINTN argument) {
    if (mComponent != nullptr)
        mComponent->OnFocusLost(argument);
}

CDrawNode* CDrawNode::GetClipAncestor() {
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent)
        if (parent->mClipChildren)
            return parent;
    CScreenManager* manager = PeekScreenManager();
    return manager != nullptr ? manager->mRootNode : nullptr;
}

VOID CDrawNode::KeepInsideClipAncestor() {
    CDrawNode* ancestor = GetClipAncestor();
    if (ancestor == nullptr)
        return;
    SkRect a = ancestor->GetBounds();
    SkRect n = GetBounds();
    if (a.contains(n))
        return;
    INT32 dx = 0;
    INT32 dy = 0;
    if (n.fLeft < a.fLeft)
        dx = static_cast<INT32>(a.fLeft - n.fLeft);
    else if (n.fRight > a.fRight)
        dx = static_cast<INT32>(a.fRight - n.fRight);
    if (n.fTop < a.fTop)
        dy = static_cast<INT32>(a.fTop - n.fTop);
    else if (n.fBottom > a.fBottom)
        dy = static_cast<INT32>(a.fBottom - n.fBottom);
    SetX(mX + dx);
    SetY(mY + dy);
}

CDrawNode* CDrawNode::HitTest(INT32 x, INT32 y, UINT8 acceptingOnly) {
    if (!mVisible)
        return nullptr;
    if (!(mClipChildren && !ContainsPoint(x, y))) {
        for (CDrawNode* child = mLastChild; child != nullptr; child = child->mPreviousSibling) {
            CDrawNode* result = child->HitTest(x, y, acceptingOnly);
            if (result == nullptr)
                continue;
            if (!acceptingOnly || result->mAcceptsPointer)
                return result;
        }
    }
    return ContainsPoint(x, y) ? this : nullptr;
}

VOID CDrawNode::FitToChildren() {
    if (!mAutoSize && !mAutoSizeWidth && !mAutoSizeHeight)
        return;
    INT32 right = 0;
    INT32 bottom = 0;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling) {
        if (!child->mVisible)
            continue;
        if (child->mX + child->mWidth > right)
            right = child->mX + child->mWidth;
        if (child->mY + child->mHeight > bottom)
            bottom = child->mY + child->mHeight;
    }
    if (right != mWidth && (mAutoSize || mAutoSizeWidth))
        SetWidth(right + mAutoSizeExtraA + mAutoSizeExtraB);
    if (bottom != mHeight && (mAutoSize || mAutoSizeHeight))
        SetHeight(bottom);
}

VOID CDrawNode::OnChildGeometryChanged(UINT8 relayout) {
    FitToChildren();
    if (relayout)
        Relayout();
}

VOID CDrawNode::Relayout() {
    if (mLayout != nullptr)
        mLayout->Arrange(this);
    NotifyListeners(kNodeEventRelayout);
}

CNodeLayout* CDrawNode::SetLayout(CNodeLayout* layout) {
    if (layout == nullptr)
        return nullptr;
    if (mLayout != nullptr && mLayout != layout)
        mLayout->Release();
    mLayout = layout;
    layout->Retain();
    layout->Arrange(this);
    return layout;
}

VOID CDrawNode::BroadcastNotify(UINT32 code) {
    OnNotify(code);
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->BroadcastNotify(code);
}

VOID CDrawNode::OnNotify(UINT32 code) {
    if (mComponent != nullptr)
        mComponent->OnNotify(code);
}

VOID CDrawNode::NotifyAncestor(UINT32 code) {
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent) {
        if (parent->mComponent != nullptr) {
            parent->OnNotify(code);
            return;
        }
    }
}

CDrawNode* CDrawNode::FindCandidate(CDrawNode* start, bool forward) {
    for (CDrawNode* node = start; node != nullptr; node = forward ? node->mNextSibling : node->mPreviousSibling) {
        if (!node->mVisible)
            continue;
        if (node->mComponent != nullptr && node->mEnabled && node->mSelectable)
            return node;
        if (node->mLinkedNode != nullptr) {
            CDrawNode* linkedStart = forward ? node->mLinkedNode : node->mLinkedNode->mPreviousSibling;
            if (CDrawNode* found = FindCandidate(linkedStart, forward))
                return found;
        }
        if (CDrawNode* found = FindCandidate(forward ? node->mFirstChild : node->mLastChild, forward))
            return found;
    }
    return nullptr;
}

CDrawNode* CDrawNode::FindNextCandidate(CDrawNode* start) { return FindCandidate(start, true); }
CDrawNode* CDrawNode::FindPreviousCandidate(CDrawNode* start) { return FindCandidate(start, false); }

VOID CDrawNode::SetColorMatrix(const float matrix[20]) {
    if (matrix == nullptr)
        return;
    MoveBytes(mColorMatrix, matrix, sizeof(mColorMatrix));
    Invalidate();
}

VOID CDrawNode::ApplyPicture(SkBitmap* picture) {
    mPicture = picture;
    if (picture != nullptr)
        mHasContent = 1;
    mPictureWidth = picture != nullptr ? picture->width() : 0;
    mPictureHeight = picture != nullptr ? picture->height() : 0;
    Invalidate();
}

VOID CDrawNode::SetPicture(SkBitmap* picture) { ApplyPicture(picture); }

VOID CDrawNode::SetImageById(const EFI_GUID* guid, UINT16 id) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    ApplyPicture(source != nullptr && source->ByIdOrGuid != nullptr && guid != nullptr ? source->ByIdOrGuid(guid, id)
                                                                                       : nullptr);
}

VOID CDrawNode::SetImagePixels(const UINT32* pixels, UINTN length, const VOID* key) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    ApplyPicture(source != nullptr && source->FromPixels != nullptr
                     ? source->FromPixels(pixels, length, mWidth, mHeight, key)
                     : nullptr);
}

VOID CDrawNode::SetImageName(const CHAR8* name) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    ApplyPicture(source != nullptr && source->ByName != nullptr && name != nullptr ? source->ByName(name) : nullptr);
}

UINT8 CDrawNode::OnKey(UINT32 action) { return mComponent != nullptr ? mComponent->OnKey(action) : 0; }

VOID CDrawNode::Forward3(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mComponent != nullptr)
        mComponent->Operation3(x, y, flags, hit);
}

// Pointer events go to the component, or without one to the parent node, which then sees
// positions relative to this node as given.
#define BUBBLING_POINTER_EVENT(Operation)                               \
    VOID CDrawNode::Operation(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) { \
        if (mComponent != nullptr)                                      \
            mComponent->Operation(x, y, flags, hit);                    \
        else if (mParent != nullptr)                                    \
            mParent->Operation(x, y, flags, hit);                       \
    }
BUBBLING_POINTER_EVENT(OnLeftDown)
BUBBLING_POINTER_EVENT(OnLeftUp)
BUBBLING_POINTER_EVENT(OnReleasedElsewhere)
BUBBLING_POINTER_EVENT(OnHover)
BUBBLING_POINTER_EVENT(OnHoverLeave)
#undef BUBBLING_POINTER_EVENT

VOID CDrawNode::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mComponent != nullptr)
        mComponent->OnClick(x, y, flags, hit);
}

VOID CDrawNode::OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mComponent != nullptr)
        mComponent->OnMiddleButton(x, y, flags, hit);
}

VOID CDrawNode::OnDrag(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mComponent != nullptr)
        mComponent->OnDrag(x, y, flags, hit);
}

VOID CDrawNode::OnTimer(UINT32 argument) {
    if (mComponent != nullptr)
        mComponent->OnTimer(argument);
}

VOID CDrawNode::UpdateHighlight() {
    if (mTrackHighlight)
        MarkLastFocusPath();
}

VOID CDrawNode::MarkLastFocusPath() {
    if (mHighlightedDescendant != nullptr) {
        mHighlightedDescendant->SetHighlighted(0);
        if (mHighlightedDescendant->mComponent != nullptr)
            mHighlightedDescendant->mComponent->OnHighlightChanged();
    }
    CDrawNode* deepest = mLinkedNode;
    // Bounded: a chain that loops back must not hang.
    for (UINT32 steps = 0; deepest != nullptr && deepest->mLinkedNode != nullptr && steps < 1000; steps++)
        deepest = deepest->mLinkedNode;
    mHighlightedDescendant = deepest;
    if (deepest != nullptr) {
        deepest->SetHighlighted(1);
        if (deepest->mComponent != nullptr)
            deepest->mComponent->OnHighlightChanged();
    }
}
