// Dirty tracking of the drawing node: which screen rectangles a change of the tree makes
// the screen manager compose again, and the dirty marks the layer walk follows.
#include "toolkit/draw_node.h"

#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

// Where a subtree draws, in screen rectangles: the layers of its visible nodes, each cut to
// the clip it is composed in. A rotated, outset or flattened node draws outside what a walk
// of rectangles can tell: the walk then gives up (`exact` false).
struct DRAWN_RECTS {
    static constexpr UINT32 kMost = 16;
    SkRect Rects[kMost];
    // A node that draws there; null for rectangles joined from both sides of `Saved`.
    const CDrawNode* Owners[kMost];
    UINT32 Count = 0;
    bool Exact = true;
    // When set, rectangles past kMost join one of the same side: in that subtree or not.
    const CSaveUnder* Saved = nullptr;
};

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
    // paint was blank and that has not changed since (it keeps no layer). Asked only of a
    // node that counts: the layer is another object to reach, and most nodes a reorder
    // passes lie outside the moved one.
    if (meets && (mHasContent || mLayer != nullptr) &&
        !((mLayer != nullptr && !mDirty && mLayer->GetRowSpans() != nullptr && mLayer->IsBlank()) ||
          (mLayer == nullptr && mPaintedBlank))) {
        if (drawn->Count < DRAWN_RECTS::kMost) {
            drawn->Owners[drawn->Count] = this;
            drawn->Rects[drawn->Count++] = bounds;
        } else {
            UINT32 into = DRAWN_RECTS::kMost - 1;
            const bool held = drawn->Saved != nullptr && drawn->Saved->Holds(this);
            bool same = false;
            for (UINT32 k = DRAWN_RECTS::kMost; drawn->Saved != nullptr && k-- > 0;) {
                if (drawn->Owners[k] != nullptr && (drawn->Saved->Holds(drawn->Owners[k]) != 0) == held) {
                    into = k;
                    same = true;
                    break;
                }
            }
            drawn->Rects[into].join(bounds);
            if (!same)
                drawn->Owners[into] = nullptr;
        }
    }
    if (mClipChildren && !meets)
        return;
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
    if (CDrawNode* ancestor = child->GetClipAncestor(); ancestor != nullptr && ancestor != manager->mRootNode)
        clip.intersect(ancestor->GetBounds());
    const CSaveUnder& saved = manager->mSaveUnder;
    DRAWN_RECTS moved;
    if (saved.Node() != nullptr)
        moved.Saved = &saved;
    child->CollectDrawnRects(&moved, clip, nullptr);
    if (!moved.Exact) {
        child->AddSubtreeDirtyRects();
        return;
    }
    if (moved.Count == 0)
        return;
    SkRect reach = moved.Rects[0];
    for (UINT32 i = 1; i < moved.Count; i++)
        reach.join(moved.Rects[i]);
    // Where the kept pixels of a shown subtree (the manager's save-under) meet the order
    // change, the change is that subtree's when either of the two layers is in it: the
    // pixels without it stay the same.
    for (CDrawNode* sibling = first; sibling != nullptr && sibling != end; sibling = sibling->mNextSibling) {
        if (sibling == child)
            continue;
        DRAWN_RECTS passed;
        passed.Saved = moved.Saved;
        sibling->CollectDrawnRects(&passed, clip, &reach);
        for (UINT32 i = 0; i < moved.Count; i++) {
            const CDrawNode* mover = moved.Owners[i];
            if (!passed.Exact) {
                manager->AddDirtyArea(moved.Rects[i], saved.Holds(mover) ? mover : nullptr, 1);
                continue;
            }
            for (UINT32 j = 0; j < passed.Count; j++) {
                SkRect overlap = moved.Rects[i];
                if (!overlap.intersect(passed.Rects[j]))
                    continue;
                const CDrawNode* cause = saved.Holds(mover) ? mover
                                         : saved.Holds(passed.Owners[j]) ? passed.Owners[j]
                                                                         : nullptr;
                manager->AddDirtyArea(overlap, cause, 1);
            }
        }
        if (!passed.Exact)
            return;
    }
}

VOID CDrawNode::AddOwnDirtyRect() {
    if (CScreenManager* manager = PeekScreenManager())
        manager->AddDirtyRect(this);
}

VOID CDrawNode::Invalidate() {
    mDirty = 1;
    mPaintedBlank = 0;
    if (CScreenManager* manager = GetScreenManager())
        manager->InvalidateNode(this);
}

VOID CDrawNode::MarkDirty() {
    NotifyListeners(kNodeEventDirty);
    mDirty = 1;
    mPaintedBlank = 0;
    MarkSubtreeDirty();
}

VOID CDrawNode::MarkSubtreeDirty() {
    for (CDrawNode* node = this; node != nullptr && !node->mSubtreeDirty; node = node->mParent)
        node->mSubtreeDirty = 1;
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
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->AddDescendantDirtyRects(own);
}

VOID CDrawNode::AddDescendantDirtyRects(const SkRect& covered) {
    if (!mVisible)
        return;
    if (mRotation != 0 || mOutsetDirtyArea || !covered.contains(GetBounds()))
        AddOwnDirtyRect();
    if (mClipChildren)
        return;
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->AddDescendantDirtyRects(covered);
}
