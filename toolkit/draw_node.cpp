// The drawing node: tree, geometry, listeners, events and properties. Repaint and compose
// are in draw_node_compose.cpp.
#include "toolkit/draw_node.h"

#include "platform/lib/memory.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/layer_surface.h"
#include "toolkit/picture_loader.h"
#include "toolkit/screen_manager.h"

// Each picture setter reads this pointer when it is called, so a replacement takes effect from the
// next call on. A null source or a null entry in it gives the node no picture instead of a
// failure.
const NODE_PICTURE_SOURCE* gNodePictureSource = &kPictureLoaderNodeSource;
// Counts the live nodes whose mBlurBehind is nonzero, hidden ones included. SetBlurBehind adjusts
// it when the flag turns on or off and the destructor takes back what a dying node still holds, so
// every other write to mBlurBehind would unbalance it.
UINT32 CDrawNode::sBlurBehindNodes = 0;
UINT8 CDrawNode::sSkipCleanSubtrees = 0;
// Raised when a node is linked in, sized, given another position reference or really moved. It
// starts at 1, so the first reader treats the geometry as new.
UINT8 CDrawNode::sGeometryChanged = 1;

namespace {

// Entries added each time a node's listener table is full: the first listener allocates 100 slots,
// the 101st makes the table 200.
constexpr UINT32 kListenerTableStep = 100;

}  // namespace

// A node made without a parent keeps its creation reference, which the maker must release, as the
// root component does when it tears its scene down. A node made with a parent belongs to that
// parent's child list from the start.
CDrawNode::CDrawNode(CDrawNode* parent) {
    if (parent == nullptr)
        return;
    parent->AddChild(this);
    // The parent's child list now holds the only reference.
    mReferenceCount--;
    mBackgroundColor = 0;
    // The foreground colour is copied once. A later change on the parent does not reach children
    // that already exist.
    mForegroundColor = parent->mForegroundColor;
}

CDrawNode::~CDrawNode() {
    // Read by RemoveChild, which does not report departing children to a layout once destruction
    // has begun.
    mDestroying = 1;
    if (mBlurBehind)
        sBlurBehindNodes--;
    // The member is cleared before the release, so nothing that runs from here on can reach the
    // layout through this node.
    if (mLayout != nullptr) {
        CNodeLayout* layout = mLayout;
        mLayout = nullptr;
        layout->Release();
    }
    // RemoveChild advances mFirstChild and drops the list's reference, so the loop ends with an
    // empty list. A child that somebody else still holds survives as a node without a parent.
    while (mFirstChild != nullptr)
        RemoveChild(mFirstChild);
    delete mLayer;
    mLayer = nullptr;
    delete mSnapshot;
    mSnapshot = nullptr;
    if (mParent != nullptr) {
        // Still linked (destroyed by a holder other than the parent's list).
        CDrawNode* parent = mParent;
        // The links are mended by hand because RemoveChild would also drop this node's count,
        // which must not happen again while it is being destroyed.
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
    // SetNode(nullptr) makes the component drop the reference that stood for its node, which may
    // delete it. The pointer is therefore cleared first and the component is not used afterwards.
    // The root component clears mComponent itself before its scene goes, so that this step passes
    // it by.
    if (mComponent != nullptr) {
        CComponent* component = mComponent;
        mComponent = nullptr;
        component->SetNode(nullptr);
    }
    // Gives back the reference AddListener took for each used slot. The whole capacity is walked
    // because removals leave holes between used slots.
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

// The node may be gone on return, so a caller must not touch it again unless it holds another
// reference.
VOID CDrawNode::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

// The test is strict: a node is not its own ancestor, and null gives FALSE. Callers that also mean
// the node itself, such as RemoveChild, compare the pointers separately.
BOOLEAN CDrawNode::IsAncestorOf(const CDrawNode* node) const {
    for (const CDrawNode* walk = node != nullptr ? node->mParent : nullptr; walk != nullptr; walk = walk->mParent)
        if (walk == this)
            return TRUE;
    return FALSE;
}

// Adds up 4 bytes for each layer pixel and stops once the sum passes the limit, so a result above
// the limit is only a lower bound. With a limit of 10,000,000, a 1920 by 1080 layer takes
// 8,294,400 and the first child is walked with the remaining 1,705,600.
UINT64 CDrawNode::SubtreeLayerBytes(UINT64 limit) const {
    UINT64 bytes = mLayer != nullptr && mLayer->mPixels != nullptr
                       ? static_cast<UINT64>(mLayer->mWidth) * static_cast<UINT64>(mLayer->mHeight) * 4
                       : 0;
    // The loop condition also guards the subtraction: limit - bytes is unsigned and is computed
    // only while bytes does not exceed limit.
    for (const CDrawNode* child = mFirstChild; child != nullptr && bytes <= limit; child = child->mNextSibling)
        bytes += child->SubtreeLayerBytes(limit - bytes);
    return bytes;
}

// The result is positive when the other node lies to the right of this one: from a node at 100 to
// one at 250 it is 150. The vertical offset works the same way downwards.
INT32 CDrawNode::GetOffsetXOf(CDrawNode* other) { return other->GetAbsoluteX() - GetAbsoluteX(); }
INT32 CDrawNode::GetOffsetYOf(CDrawNode* other) { return other->GetAbsoluteY() - GetAbsoluteY(); }

// Multiplies the alphas up to the root, taking 255 as opaque and rounding down at each level. A
// node at 128 under a parent at 128 gets 128 * 128 / 255 = 64, and one ancestor at 0 makes the
// result 0.
UINT8 CDrawNode::GetEffectiveAlpha() {
    UINT32 alpha = mAlpha;
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent)
        alpha = alpha * parent->mAlpha / 255;
    return static_cast<UINT8>(alpha);
}

// Sets the parent pointer and the positions that follow from it, but links no siblings and takes
// no reference. AddChild does both around this call.
VOID CDrawNode::SetParent(CDrawNode* parent) {
    mParent = parent;
    // A position can be counted from a node other than the parent: the parent may name one in
    // mChildReference for its children. It is used only by a child that has no reference yet and
    // does not opt out; in the other cases the parent itself is the reference.
    if (parent != nullptr && parent->mChildReference != nullptr && mPositionReference == nullptr &&
        !mIgnoreParentReference)
        mPositionReference = parent->mChildReference;
    else
        mPositionReference = parent;
    // An absolute position is the reference's absolute position plus the node's own offset: a
    // reference at 200 and mX of 30 give 230. Without a reference the offset is the absolute
    // position.
    mAbsoluteX = mPositionReference != nullptr ? mPositionReference->mAbsoluteX + mX : mX;
    mAbsoluteY = mPositionReference != nullptr ? mPositionReference->mAbsoluteY + mY : mY;
    UpdateDescendantPositions();
}

// Takes no reference here, because a new component's count of 2 already includes one for its node.
// A component that is to outlive its node must be given an extra one first, as the root component
// does with AddRef.
VOID CDrawNode::SetComponent(CComponent* component) {
    mComponent = component;
    if (component != nullptr)
        component->SetNode(this);
}

// Appends the child, which makes it the front-most of its siblings, and takes a reference on it.
// The child must not be in another list, since nothing here unlinks it from a former parent. The
// layout is not told; that is a separate call to NotifyLayout.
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
    // Must come before the marking below, which climbs from the child through mParent.
    child->SetParent(this);
    child->mReferenceCount++;
    sGeometryChanged = 1;
    child->MarkSubtreeDirty();
    return child;
}

// Kept apart from AddChild, so whoever adds a child to a node with a layout calls this once the
// child is in the list.
VOID CDrawNode::NotifyLayout(CDrawNode* child) {
    if (mLayout != nullptr)
        mLayout->ChildAdded(this, child);
}

// Unlinks the child and drops the list's reference, which may destroy it. A caller that wants to
// keep the child must hold its own reference before calling. A null child or one with another
// parent is ignored.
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
    // The area is reported while the child is still linked and still has its place in the tree.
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
    // Cleared so that a later AddChild can pick up the new parent's mChildReference, which
    // SetParent gives only to a node without a reference.
    child->mPositionReference = nullptr;
    // The layout hears of the child while it is still alive: the reference this list held
    // may be its last.
    if (mLayout != nullptr && !mDestroying)
        mLayout->ChildRemoved(this, child);
    // This comes last because the child pointer may be dead afterwards.
    child->Release();
}

// The end of the list is the front. The early return for the last child also guarantees a next
// sibling, which the relinking below uses without a test. The node stays in the list, so its
// reference count does not change.
VOID CDrawNode::MoveChildToFront(CDrawNode* child) {
    if (child == nullptr || child->mParent != this || child == mLastChild)
        return;
    // Must run before the relinking: the siblings that the child passes are those after it in the
    // old order.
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

// The event is sent even when the node was already in front or has no parent.
VOID CDrawNode::BringToFront() {
    if (mParent != nullptr)
        mParent->MoveChildToFront(this);
    NotifyListeners(kNodeEventFront);
}

// The start of the list is the back. With siblings A B C D, sending C back gives C A B D, so only
// A and B are passed and D keeps its place above C.
VOID CDrawNode::MoveChildToBack(CDrawNode* child) {
    if (child == nullptr || child->mParent != this || child == mFirstChild)
        return;
    AddReorderDirtyRects(child, mFirstChild, child);
    // The previous sibling exists, because the first child was turned away above.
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

// Where a subtree draws, in screen rectangles: the layers of its visible nodes, each cut to
// the clip it is composed in. A rotated, outset or flattened node draws outside what a walk
// of rectangles can tell: the walk then gives up (`exact` false).
struct DRAWN_RECTS {
    // Bounds the stack space of each record. When all the slots are used, further rectangles are
    // merged into the last one.
    static constexpr UINT32 kMost = 16;
    SkRect Rects[kMost];
    UINT32 Count = 0;
    bool Exact = true;
};

// Appends the rectangles this subtree draws. `clip` is the area it is composed in and narrows on
// the way down, while `cull`, if given, is an area of interest that stays the same. Once Exact is
// false the remaining calls return at once, and the rectangles collected so far are not the whole
// answer.
VOID CDrawNode::CollectDrawnRects(DRAWN_RECTS* drawn, const SkRect& clip, const SkRect* cull) {
    if (!mVisible || !drawn->Exact)
        return;
    if (mRotation != 0 || mOutsetDirtyArea || mFlattenSubtree) {
        drawn->Exact = false;
        return;
    }
    SkRect bounds = GetBounds();
    // As the compose: a node outside its clip draws nothing, its children included.
    if (!SkRect::Intersects(bounds, clip))
        return;
    bounds.intersect(clip);
    // Only what meets `cull` is asked for: a clipping node outside it keeps its children
    // outside it too.
    const bool meets = cull == nullptr || SkRect::Intersects(bounds, *cull);
    // A blank layer (known from its row table) draws nothing, nor does a node whose last
    // paint was blank and that has not changed since (it keeps no layer).
    const bool blank = (mLayer != nullptr && !mDirty && mLayer->GetRowSpans() != nullptr && mLayer->IsBlank()) ||
                       (mLayer == nullptr && mPaintedBlank);
    // A layer counts as blank only while the node is not dirty, because a pending repaint may put
    // something into it. A node with neither content nor layer adds no rectangle, but its children
    // are still visited.
    if (meets && !blank && (mHasContent || mLayer != nullptr)) {
        // The 17th rectangle is joined into slot 15, which may then cover more than is drawn but
        // not less. The result can cause extra composing, but no missed pixels.
        if (drawn->Count < DRAWN_RECTS::kMost)
            drawn->Rects[drawn->Count++] = bounds;
        else
            drawn->Rects[DRAWN_RECTS::kMost - 1].join(bounds);
    }
    // Only a clipping node may be passed over here, since the children of a node that does not
    // clip can reach into `cull` while the node itself lies outside it.
    if (mClipChildren && !meets)
        return;
    // Children of a clipping node are cut to its bounds, which have already been cut to the clip
    // above; other children inherit the clip unchanged.
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->CollectDrawnRects(drawn, mClipChildren ? bounds : clip, cull);
}

// `child` is about to be drawn after the siblings from `first` up to `end` (moved to the
// front) or before them (moved to the back): the pixels change only where it and they both
// draw.
VOID CDrawNode::AddReorderDirtyRects(CDrawNode* child, CDrawNode* first, CDrawNode* end) {
    CScreenManager* manager = PeekScreenManager();
    if (manager == nullptr || manager->mRootNode == nullptr)
        return;
    SkRect clip = manager->mScreenRect;
    // The nearest clipping ancestor narrows the screen rectangle, because neither the child nor
    // its siblings show outside it. The root node is left out, as the screen rectangle is the
    // starting point already.
    if (CDrawNode* ancestor = child->GetClipAncestor(); ancestor != nullptr && ancestor != manager->mRootNode)
        clip.intersect(ancestor->GetBounds());
    DRAWN_RECTS moved;
    child->CollectDrawnRects(&moved, clip, nullptr);
    // Without exact rectangles for the moved child there is nothing to intersect with, so the
    // areas of its whole subtree are dirtied instead.
    if (!moved.Exact) {
        child->AddSubtreeDirtyRects();
        return;
    }
    // A child that draws nothing looks the same at any place in the order.
    if (moved.Count == 0)
        return;
    // The rectangle around everything the child draws serves as the cull for the siblings, so that
    // their subtrees contribute only what could overlap it.
    SkRect reach = moved.Rects[0];
    for (UINT32 i = 1; i < moved.Count; i++)
        reach.join(moved.Rects[i]);
    // `end` is not included, and a null `end` means the walk runs to the end of the list.
    for (CDrawNode* sibling = first; sibling != nullptr && sibling != end; sibling = sibling->mNextSibling) {
        if (sibling == child)
            continue;
        DRAWN_RECTS passed;
        sibling->CollectDrawnRects(&passed, clip, &reach);
        for (UINT32 i = 0; i < moved.Count; i++) {
            if (!passed.Exact) {
                // An inexact sibling might draw anywhere, so everything the moved child draws is
                // taken as overlapped.
                manager->AddDirtyArea(moved.Rects[i]);
                continue;
            }
            for (UINT32 j = 0; j < passed.Count; j++) {
                // A fresh copy is needed for each pair, because intersect writes its result into
                // the rectangle. A moved span of 0 to 100 and a passed one of 60 to 200 dirty only
                // 60 to 100.
                SkRect overlap = moved.Rects[i];
                if (overlap.intersect(passed.Rects[j]))
                    manager->AddDirtyArea(overlap);
            }
        }
        // All the moved rectangles have now been dirtied in full, so further siblings could add
        // nothing.
        if (!passed.Exact)
            return;
    }
}

VOID CDrawNode::AddOwnDirtyRect() {
    if (CScreenManager* manager = PeekScreenManager())
        manager->AddDirtyRect(this);
}

// Asks for a repaint and hands the node to the screen manager directly. The blank mark is cleared
// because the coming paint may draw something.
VOID CDrawNode::Invalidate() {
    mDirty = 1;
    mPaintedBlank = 0;
    if (CScreenManager* manager = GetScreenManager())
        manager->InvalidateNode(this);
}

// Unlike Invalidate, this tells the listeners and leaves marks up the tree, without handing the
// node to the screen manager.
VOID CDrawNode::MarkDirty() {
    NotifyListeners(kNodeEventDirty);
    mDirty = 1;
    mPaintedBlank = 0;
    MarkSubtreeDirty();
}

// Stops at the first node already marked, relying on the rule that a marked node has marked
// ancestors. This keeps repeated calls cheap; code that clears marks in the middle of a path must
// restore the whole path, as SetVisible does.
VOID CDrawNode::MarkSubtreeDirty() {
    for (CDrawNode* node = this; node != nullptr && !node->mSubtreeDirty; node = node->mParent)
        node->mSubtreeDirty = 1;
}

// The node holds a reference on the listener until it is removed or the node dies. Adding the same
// listener twice fills two slots and takes two references, so it needs two removals.
EFI_STATUS CDrawNode::AddListener(CNodeListener* listener, UINT64 mask) {
    if (listener == nullptr)
        return EFI_INVALID_PARAMETER;
    // Starts as the capacity, which stands for no hole found. After the table has grown, the same
    // index is the first of the new slots.
    UINT32 free = mListenerCapacity;
    for (UINT32 i = 0; i < mListenerCapacity; i++) {
        if (mListeners[i].Listener == nullptr) {
            free = i;
            break;
        }
    }
    if (free == mListenerCapacity) {
        UINT32 capacity = mListenerCapacity + kListenerTableStep;
        // Zeroed memory makes the new slots read as empty. If the allocation fails, the old table
        // and its listeners are untouched.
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

// Removes the first matching entry only and leaves a hole for AddListener to fill; the table does
// not shrink. A null listener is refused because it would match the empty slots.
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
    // Counting the used slots ends the walk early: with three listeners in a table of 100, it
    // stops after the third one found.
    for (UINT32 i = 0; i < mListenerCapacity && seen < mListenerCount; i++) {
        // A copy, because the listener's Event may cause the table to be reallocated while the
        // entry is in use.
        NODE_LISTENER_ENTRY entry = mListeners[i];
        if (entry.Listener == nullptr)
            continue;
        // Counted before the mask is tested, since mListenerCount includes listeners that do not
        // want this event.
        seen++;
        if ((entry.Mask & code) != 0)
            entry.Listener->Event();
    }
}

// Frees the layer and marks the node for repainting, as its pixels are lost. A node without a
// layer is left exactly as it was, so the size setters deal separately with one whose last paint
// was blank.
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

// More than a query: a node found off the screen loses the layers of its whole subtree, so callers
// should not use this as a harmless test.
UINT8 CDrawNode::IsOffScreen() {
    CScreenManager* manager = PeekScreenManager();
    CDrawNode* root = manager != nullptr ? manager->mRootNode : nullptr;
    bool off = !mVisible;
    if (!off && root != nullptr) {
        INT64 x = mAbsoluteX;
        INT64 y = mAbsoluteY;
        // The sums are made in 64 bits so that large positions cannot overflow. Touching an edge
        // still counts as on the screen: x of -50 with width 50 ends at 0, which is not below 0.
        // Without a root node only visibility decides.
        off = (x < 0 && x + mWidth < 0) || x > root->mWidth || (y < 0 && y + mHeight < 0) || y > root->mHeight;
    }
    // A hidden subtree may keep its layers (see CScreenManager::KeepsHiddenLayers); one off
    // the screen lets them go (the rows of a long list below the view).
    if (off && (mVisible || manager == nullptr || !manager->KeepsHiddenLayers(this)))
        DropLayers();
    return off ? 1 : 0;
}

// The plain rectangle of the node, without rotation or dirty outset. The far edges are added in 64
// bits before the conversion to float.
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

// Makes the layer on demand at the node's current size and returns null if that fails. Setting the
// width or height drops the layer, so the pointer must not be kept across such a call.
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

// The right and bottom edges are outside: a node at 10 with width 5 contains 10 to 14, and a node
// of zero size contains no point.
UINT8 CDrawNode::ContainsPoint(INT32 x, INT32 y) {
    INT64 left = mAbsoluteX;
    INT64 top = mAbsoluteY;
    return x >= left && x < left + mWidth && y >= top && y < top + mHeight;
}

// Compares plain rectangles only: visibility and clipping ancestors play no part. Without a scene
// the answer is 0.
UINT8 CDrawNode::IntersectsScreen() {
    CScreenManager* manager = PeekScreenManager();
    if (manager == nullptr || manager->mRootNode == nullptr)
        return 0;
    return SkRect::Intersects(GetBounds(), manager->mRootNode->GetBounds()) ? 1 : 0;
}

// Searches depth first, a node before its children and siblings from back to front. If an id
// occurs more than once, the first match in that order is returned.
CDrawNode* CDrawNode::FindById(INT32 id) {
    if (mId == id)
        return this;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        if (CDrawNode* found = child->FindById(id))
            return found;
    return nullptr;
}

// This call and the five after it pass straight to the component. Without one, queries answer 0
// and the rest do nothing; the parent is not asked.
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

// Starts at the parent, so the node's own mClipChildren does not count. With no clipping ancestor
// the root node stands in, and the result is null when there is no screen manager.
CDrawNode* CDrawNode::GetClipAncestor() {
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent)
        if (parent->mClipChildren)
            return parent;
    CScreenManager* manager = PeekScreenManager();
    return manager != nullptr ? manager->mRootNode : nullptr;
}

// Shifts the node by the smallest distance that cures one overlapping edge per axis, left and top
// being tested first. In an ancestor spanning 0 to 800, a node spanning 750 to 850 gets dx = 800 -
// 850 = -50.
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
    // The distance was measured on absolute bounds but is added to the relative offset, since
    // moving a node by dx changes both by the same amount.
    SetX(mX + dx);
    SetY(mY + dy);
}

// Returns the front-most node under the point. With acceptingOnly, a child's result that does not
// accept the pointer is passed over and the siblings behind it are tried.
CDrawNode* CDrawNode::HitTest(INT32 x, INT32 y, UINT8 acceptingOnly) {
    if (!mVisible)
        return nullptr;
    // Only a clipping node hides its children outside its own area; otherwise a child that sticks
    // out can still be hit where the parent cannot.
    if (!(mClipChildren && !ContainsPoint(x, y))) {
        // Goes from last to first because the last child is drawn in front.
        for (CDrawNode* child = mLastChild; child != nullptr; child = child->mPreviousSibling) {
            CDrawNode* result = child->HitTest(x, y, acceptingOnly);
            if (result == nullptr)
                continue;
            if (!acceptingOnly || result->mAcceptsPointer)
                return result;
        }
    }
    // The node offers itself without looking at its own mAcceptsPointer; the caller one level up
    // does that. The outermost call can therefore return a node that does not accept the pointer.
    return ContainsPoint(x, y) ? this : nullptr;
}

// Sizes the node to the farthest right and bottom edges of its visible children, measured from its
// own origin. Both start at 0, so a node without visible children shrinks to 0, and children at
// negative offsets do not widen it on that side.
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
    // The two extras go to the width only: children reaching 200 with extras of 8 and 8 give 216,
    // while the height gets the bare extent.
    if (right != mWidth && (mAutoSize || mAutoSizeWidth))
        SetWidth(right + mAutoSizeExtraA + mAutoSizeExtraB);
    if (bottom != mHeight && (mAutoSize || mAutoSizeHeight))
        SetHeight(bottom);
}

// Called by a child's setters. The fit comes first so that the layout then arranges the children
// in the new size; a child with mQuietGeometry set passes 0 and skips the relayout step.
VOID CDrawNode::OnChildGeometryChanged(UINT8 relayout) {
    FitToChildren();
    if (relayout)
        Relayout();
}

// The event goes out even when the node has no layout.
VOID CDrawNode::Relayout() {
    if (mLayout != nullptr)
        mLayout->Arrange(this);
    NotifyListeners(kNodeEventRelayout);
}

// The node holds a reference on its layout until another replaces it or the node dies, and the new
// layout arranges the children at once. Null is ignored: it does not remove the present layout.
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

// Reaches this node first, then each subtree from back to front. The next sibling is read after
// the child's own broadcast, so a handler must leave the child being visited in its list.
VOID CDrawNode::BroadcastNotify(UINT32 code) {
    OnNotify(code);
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->BroadcastNotify(code);
}

VOID CDrawNode::OnNotify(UINT32 code) {
    if (mComponent != nullptr)
        mComponent->OnNotify(code);
}

// Climbs past ancestors without a component and tells only the nearest one that has one. The node
// itself is not told.
VOID CDrawNode::NotifyAncestor(UINT32 code) {
    for (CDrawNode* parent = mParent; parent != nullptr; parent = parent->mParent) {
        if (parent->mComponent != nullptr) {
            parent->OnNotify(code);
            return;
        }
    }
}

// Searches from `start` along its siblings and down into each of them. A candidate must have a
// component and be enabled and selectable. A hidden node is skipped with its subtree, while one
// that is merely disabled or not selectable still has its children searched.
CDrawNode* CDrawNode::FindCandidate(CDrawNode* start, bool forward) {
    for (CDrawNode* node = start; node != nullptr; node = forward ? node->mNextSibling : node->mPreviousSibling) {
        if (!node->mVisible)
            continue;
        if (node->mComponent != nullptr && node->mEnabled && node->mSelectable)
            return node;
        // A container is entered at its linked node before its full child list is tried. Going
        // forward, the linked node itself may be the answer; going backward, the search begins
        // with the sibling before it.
        if (node->mLinkedNode != nullptr) {
            CDrawNode* linkedStart = forward ? node->mLinkedNode : node->mLinkedNode->mPreviousSibling;
            if (CDrawNode* found = FindCandidate(linkedStart, forward))
                return found;
        }
        // The full list is still searched, because the walk from the linked node covers only the
        // siblings on one side of it.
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
    // The size is taken from the member, since the array parameter is really a pointer. The values
    // are copied, so the caller's array need not outlive the call.
    MoveBytes(mColorMatrix, matrix, sizeof(mColorMatrix));
    Invalidate();
}

// The common end of all the picture setters. Null clears the picture and its size but leaves
// mHasContent as it was. The node does not free the picture it replaces.
VOID CDrawNode::ApplyPicture(SkBitmap* picture) {
    mPicture = picture;
    if (picture != nullptr)
        mHasContent = 1;
    mPictureWidth = picture != nullptr ? picture->width() : 0;
    mPictureHeight = picture != nullptr ? picture->height() : 0;
    Invalidate();
}

VOID CDrawNode::SetPicture(SkBitmap* picture) { ApplyPicture(picture); }

// A null guid, like a source that cannot look pictures up this way, clears the present picture
// instead of keeping it.
VOID CDrawNode::SetImageById(const EFI_GUID* guid, UINT16 id) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    ApplyPicture(source != nullptr && source->ByIdOrGuid != nullptr && guid != nullptr ? source->ByIdOrGuid(guid, id)
                                                                                       : nullptr);
}

VOID CDrawNode::SetImagePixels(const UINT32* pixels, UINTN length, const VOID* key) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    // The node's current width and height go to the source with the pixels, so the node must have
    // its size before this call.
    ApplyPicture(source != nullptr && source->FromPixels != nullptr
                     ? source->FromPixels(pixels, length, mWidth, mHeight, key)
                     : nullptr);
}

VOID CDrawNode::SetImageName(const CHAR8* name) {
    const NODE_PICTURE_SOURCE* source = gNodePictureSource;
    ApplyPicture(source != nullptr && source->ByName != nullptr && name != nullptr ? source->ByName(name) : nullptr);
}

// Without a component the answer is 0, the same as the base component gives. Keys are not passed
// up to the parent node.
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
// The base component's handlers call the parent node, so an event climbs on either path until a
// component overrides the handler or the root is reached.
BUBBLING_POINTER_EVENT(OnLeftDown)
BUBBLING_POINTER_EVENT(OnLeftUp)
BUBBLING_POINTER_EVENT(OnReleasedElsewhere)
BUBBLING_POINTER_EVENT(OnHover)
BUBBLING_POINTER_EVENT(OnHoverLeave)
#undef BUBBLING_POINTER_EVENT

VOID CDrawNode::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // Unlike the events above, a click reaching a node without a component ends there. The base
    // component does pass clicks to its parent node, so a click climbs only through an unbroken
    // run of nodes with components. The middle button follows the same rule.
    if (mComponent != nullptr)
        mComponent->OnClick(x, y, flags, hit);
}

VOID CDrawNode::OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mComponent != nullptr)
        mComponent->OnMiddleButton(x, y, flags, hit);
}

VOID CDrawNode::OnDrag(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    // A drag does not climb at all: the base component's OnDrag is empty, so only the component of
    // this very node can act on it.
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

// Moves the highlight to the node at the end of the mLinkedNode chain. The flag is set before
// OnHighlightChanged is called, so the component sees the new state. If the end of the chain has
// not changed, its component hears of both the unmarking and the marking.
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
    // Remembered so that the next call can unmark it. RemoveChild clears this pointer when the
    // node leaves the tree, which keeps it from dangling.
    mHighlightedDescendant = deepest;
    if (deepest != nullptr) {
        deepest->SetHighlighted(1);
        if (deepest->mComponent != nullptr)
            deepest->mComponent->OnHighlightChanged();
    }
}

// ---- Geometry ----

VOID CDrawNode::UpdateDescendantPositions() {
    // Each child's position is settled before its own children are visited, since they usually
    // count from it.
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling) {
        CDrawNode* reference = child->mPositionReference;
        child->mAbsoluteX = reference != nullptr ? reference->mAbsoluteX + child->mX : child->mX;
        child->mAbsoluteY = reference != nullptr ? reference->mAbsoluteY + child->mY : child->mY;
        // The test needs the new position, so it follows the two assignments. A dirty node that
        // this move leaves on the screen is handed to the manager for repainting; a dirty one
        // found off the screen loses its layers in the test.
        if (child->mDirty && !child->IsOffScreen())
            if (CScreenManager* manager = PeekScreenManager())
                manager->InvalidateNode(child);
        child->UpdateDescendantPositions();
    }
}

VOID CDrawNode::InvalidateFlattenedFrom(CDrawNode* node) {
    // Goes all the way up, because flattened nodes can be nested and each snapshot in the chain
    // contains the changed node. Callers usually start at the parent: how a node is placed does
    // not alter its own snapshot.
    for (; node != nullptr; node = node->mParent)
        if (node->mFlattenSubtree)
            node->InvalidateSnapshot();
}

VOID CDrawNode::Align() {
    // Works out the position from the parent's size. With a parent 800 wide and a node 300 wide,
    // centre gives 250 and end with a margin of 20 gives 800 - 20 - 300 = 480. Centring ignores
    // the margin.
    if (mParent != nullptr) {
        INT32 x = mX;
        INT32 y = mY;
        switch (mHorizontalAlign) {
        case kAlignStart: x = mHorizontalMargin; break;
        case kAlignCentre: x = (mParent->mWidth - mWidth) / 2; break;
        case kAlignEnd: x = mParent->mWidth - mHorizontalMargin - mWidth; break;
        default: break;
        }
        switch (mVerticalAlign) {
        case kAlignStart: y = mVerticalMargin; break;
        case kAlignCentre: y = (mParent->mHeight - mHeight) / 2; break;
        case kAlignEnd: y = mParent->mHeight - mVerticalMargin - mHeight; break;
        default: break;
        }
        // An axis with no alignment is left alone entirely, so its setter sends no events.
        if (mHorizontalAlign >= kAlignStart && mHorizontalAlign <= kAlignEnd)
            SetX(x);
        if (mVerticalAlign >= kAlignStart && mVerticalAlign <= kAlignEnd)
            SetY(y);
    }
    // The children follow because their places may depend on this node's size, which the size
    // setters have just changed when they call this.
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->Align();
}

// Children may stick out of a node that does not clip them: a move dirties where every
// visible descendant outside the node's own area was, and where it lands.
VOID CDrawNode::AddSubtreeDirtyRects() {
    AddOwnDirtyRect();
    if (!mVisible || mClipChildren || mFirstChild == nullptr || PeekScreenManager() == nullptr)
        return;
    const SkRect own = GetBounds();
    // What sticks out of the node is seen only inside its clip ancestor: when the node covers
    // all of that area (a list's content under its viewport), nothing outside it can show,
    // and the descendants (a thousand rows) need not be visited.
    if (CDrawNode* clip = GetClipAncestor(); clip != nullptr && clip->mRotation == 0 && own.contains(clip->GetBounds()))
        return;
    // Descendants are measured against this node's rectangle, which has already been dirtied, so
    // those inside it add nothing.
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->AddDescendantDirtyRects(own);
}

VOID CDrawNode::AddDescendantDirtyRects(const SkRect& covered) {
    if (!mVisible)
        return;
    // A rotated or outset node can draw outside its bounds, so lying inside the covered area does
    // not excuse it.
    if (mRotation != 0 || mOutsetDirtyArea || !covered.contains(GetBounds()))
        AddOwnDirtyRect();
    if (mClipChildren)
        return;
    // The same covered rectangle is passed down: a child can stick out of it even when its parent
    // does not.
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->AddDescendantDirtyRects(covered);
}

// A position set to where the node already is moves nothing: no area is dirtied and the
// next layer walk may still skip clean subtrees.
#define POSITION_SETTER(Name, Field, Absolute, Event, Notice)                                 \
    VOID CDrawNode::Set##Name(INT32 value) {                                                  \
        bool changed = Field != value;                                                        \
        const INT32 absolute = mPositionReference != nullptr ? mPositionReference->Absolute + value : value; \
        const bool moved = changed || absolute != Absolute;                                   \
        if (moved) {                                                                          \
            sGeometryChanged = 1;                                                             \
            AddSubtreeDirtyRects();                                                           \
        }                                                                                     \
        Field = value;                                                                        \
        Absolute = absolute;                                                                  \
        if (moved) {                                                                          \
            UpdateDescendantPositions();                                                      \
            AddSubtreeDirtyRects();                                                           \
            InvalidateFlattenedFrom(mParent);                                                 \
        }                                                                                     \
        NotifyListeners(Event);                                                               \
        if (mComponent != nullptr)                                                            \
            mComponent->Notice();                                                             \
        if (changed && mParent != nullptr)                                                    \
            mParent->OnChildGeometryChanged(mQuietGeometry ? 0 : 1);                          \
    }
// The old area is dirtied before the field is written and the new one afterwards. The absolute
// position is compared too, because it can be stale when the offset is unchanged. Listeners and
// the component hear of every call, even one that moves nothing, while the parent hears only of a
// changed offset.
POSITION_SETTER(X, mX, mAbsoluteX, kNodeEventX, OnXChanged)
POSITION_SETTER(Y, mY, mAbsoluteY, kNodeEventY, OnYChanged)
#undef POSITION_SETTER

#define SIZE_SETTER(Name, Field, Event, Notice)                    \
    VOID CDrawNode::Set##Name(INT32 value) {                       \
        bool changed = Field != value;                             \
        sGeometryChanged = 1;                                      \
        AddOwnDirtyRect();                                         \
        Field = value;                                             \
        if (mLayout != nullptr)                                    \
            mLayout->Arrange(this);                                \
        if (mParent != nullptr)                                    \
            mParent->Relayout();                                   \
        DropOwnLayer();                                            \
        if (mPaintedBlank) {                                       \
            mPaintedBlank = 0; /* another size may paint */        \
            mDirty = 1;                                            \
        }                                                          \
        Align();                                                   \
        if (CScreenManager* manager = GetScreenManager())          \
            manager->InvalidateNode(this);                         \
        NotifyListeners(Event);                                    \
        if (mComponent != nullptr)                                 \
            mComponent->Notice();                                  \
        if (changed && mParent != nullptr)                         \
            mParent->OnChildGeometryChanged(mQuietGeometry ? 0 : 1); \
        if (mKeepInside)                                           \
            KeepInsideClipAncestor();                              \
    }
SIZE_SETTER(Width, mWidth, kNodeEventWidth, OnWidthChanged)
SIZE_SETTER(Height, mHeight, kNodeEventHeight, OnHeightChanged)
#undef SIZE_SETTER

// ---- Properties whose setters do more than store ----

// The area is composed again around the change.
#define DIRTY_AREA_SETTER(Name, Type)      \
    VOID CDrawNode::Set##Name(Type value) { \
        AddOwnDirtyRect();                 \
        m##Name = value;                   \
        AddOwnDirtyRect();                 \
        InvalidateFlattenedFrom(mParent);  \
    }
DIRTY_AREA_SETTER(Rotation, INT32)
DIRTY_AREA_SETTER(PivotX, INT32)
DIRTY_AREA_SETTER(PivotY, INT32)
DIRTY_AREA_SETTER(Alpha, UINT8)
DIRTY_AREA_SETTER(ClipChildren, UINT8)
DIRTY_AREA_SETTER(OutsetDirtyArea, UINT8)
DIRTY_AREA_SETTER(DirtyOutset, INT32)
#undef DIRTY_AREA_SETTER

VOID CDrawNode::SetBlurBehind(UINT8 value) {
    // Only a change between zero and nonzero counts, so going from 1 to 2 leaves the total alone.
    // Adding the largest UINT32 wraps round to subtract one: 3 becomes 2.
    if ((mBlurBehind != 0) != (value != 0))
        sBlurBehindNodes += value != 0 ? 1 : static_cast<UINT32>(-1);
    AddOwnDirtyRect();
    mBlurBehind = value;
    AddOwnDirtyRect();
    InvalidateFlattenedFrom(mParent);
}

// A hidden node rules out its whole subtree, so this can be FALSE while sBlurBehindNodes, which
// ignores visibility, is above zero.
BOOLEAN CDrawNode::HasVisibleBlurBehind() {
    if (!mVisible)
        return FALSE;
    if (mBlurBehind)
        return TRUE;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        if (child->HasVisibleBlurBehind())
            return TRUE;
    return FALSE;
}

// The layer is repainted.
#define REPAINT_SETTER(Name, Type)         \
    VOID CDrawNode::Set##Name(Type value) { \
        if (m##Name == value)              \
            return;                        \
        m##Name = value;                   \
        Invalidate();                      \
    }
// Setting the value a property already has costs nothing. A real change repaints this node's own
// layer and leaves its position and size alone.
REPAINT_SETTER(ForegroundColor, UINT32)
REPAINT_SETTER(DrawShadow, UINT8)
REPAINT_SETTER(DrawOutline, UINT8)
REPAINT_SETTER(DrawFill, UINT8)
REPAINT_SETTER(ShowImage, UINT8)
REPAINT_SETTER(UseColorMatrix, UINT8)
#undef REPAINT_SETTER

// A colour or a picture is content: the node gets a layer to show it in.
VOID CDrawNode::SetBackgroundColor(UINT32 value) {
    // Done before the comparison, so a colour that is already set still makes the node count as
    // having content. Setting 0 does not take that back; SetHasContent does.
    if (value != 0)
        mHasContent = 1;
    if (mBackgroundColor == value)
        return;
    mBackgroundColor = value;
    Invalidate();
}

VOID CDrawNode::SetHasContent(UINT8 value) {
    // There is no comparison with the old value here, so every call asks for a repaint.
    mHasContent = value;
    Invalidate();
}

VOID CDrawNode::SetLayerScale(float value) {
    mLayerScale = value;
    Invalidate();
}

VOID CDrawNode::SetOpaqueLayer(UINT8 value) {
    mOpaqueLayer = value;
    // The present layer was made under the former setting, so it is discarded and not painted
    // over. Invalidate then hands the node to the screen manager.
    DropOwnLayer();
    Invalidate();
}

VOID CDrawNode::SetFlattenSubtree(UINT8 value) {
    mFlattenSubtree = value;
    // InvalidateFlattenedFrom passes over nodes that are not flattened, so a snapshot left from an
    // earlier time may have missed changes and must not be used again.
    mSnapshotValid = 0;
    AddOwnDirtyRect();
}

VOID CDrawNode::SetVisible(UINT8 value) {
    if (mVisible == value)
        return;
    // Hidden: the old area is composed away, with whatever of the subtree sticks out of it;
    // shown: the node repaints where it is, unless it kept its layer while hidden, and the
    // subtree's kept layers are composed again. Only this subtree leaves or reaches the
    // screen: the next layer walk goes down to it (it drops or keeps the layers of a hidden
    // node) rather than over the whole tree. The walk that found this node hidden left the
    // marks below it standing and its own cleared: the path is marked again whole.
    if (!value)
        AddSubtreeDirtyRects();
    // The hidden case dirties before this line and the shown case after it, because
    // AddSubtreeDirtyRects goes no further than the node's own area while mVisible is 0.
    mVisible = value;
    InvalidateFlattenedFrom(mParent);
    for (CDrawNode* node = this; node != nullptr; node = node->mParent)
        node->mSubtreeDirty = 1;
    if (value) {
        AddSubtreeDirtyRects();
        if (mLayer == nullptr)
            Invalidate();
    }
    if (CScreenManager* manager = GetScreenManager())
        manager->RequestLayerUpdate();
    // Hidden children are left out when the parent fits itself to its children, so showing or
    // hiding one can change the parent's size.
    if (mParent != nullptr)
        mParent->OnChildGeometryChanged(mQuietGeometry ? 0 : 1);
}

// Takes effect at once and aligns the whole subtree again. A value outside the start, centre and
// end settings leaves the present position as it is.
VOID CDrawNode::SetHorizontalAlign(INT32 value) {
    mHorizontalAlign = value;
    Align();
}

VOID CDrawNode::SetVerticalAlign(INT32 value) {
    mVerticalAlign = value;
    Align();
}

// The margin matters only for start and end alignment, where it is the distance kept from that
// side of the parent.
VOID CDrawNode::SetHorizontalMargin(INT32 value) {
    mHorizontalMargin = value;
    Align();
}

VOID CDrawNode::SetVerticalMargin(INT32 value) {
    mVerticalMargin = value;
    Align();
}

// Changes what the offset is counted from, not the place in the tree. Null makes mX and mY
// absolute. No reference is taken on `value`, so it must stay alive while it is used here.
// Listeners and the component are not told.
VOID CDrawNode::SetPositionReference(CDrawNode* value) {
    sGeometryChanged = 1;
    AddSubtreeDirtyRects();
    mPositionReference = value;
    mAbsoluteX = value != nullptr ? value->mAbsoluteX + mX : mX;
    mAbsoluteY = value != nullptr ? value->mAbsoluteY + mY : mY;
    UpdateDescendantPositions();
    AddSubtreeDirtyRects();
}


// Switching this on moves the node inside at once, and the size setters check again after each
// change. The position setters do not, and switching it off moves nothing.
VOID CDrawNode::SetKeepInside(UINT8 value) {
    mKeepInside = value;
    if (value)
        KeepInsideClipAncestor();
}

VOID CDrawNode::SetTrackHighlight(UINT8 value) {
    mTrackHighlight = value;
    // Switching tracking on marks the end of the present chain immediately. Switching it off
    // leaves the current mark in place, because UpdateHighlight then does nothing.
    UpdateHighlight();
}
