// The drawing node's geometry (alignment, positions, sizes) and the property setters that
// do more than store: they dirty the area, repaint the layer or relink the highlight.
#include "toolkit/draw_node.h"

#include "toolkit/component.h"
#include "toolkit/screen_manager.h"

// ---- Geometry ----

VOID CDrawNode::UpdateDescendantPositions() {
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling) {
        CDrawNode* reference = child->mPositionReference;
        child->mAbsoluteX = reference != nullptr ? reference->mAbsoluteX + child->mX : child->mX;
        child->mAbsoluteY = reference != nullptr ? reference->mAbsoluteY + child->mY : child->mY;
        if (child->mDirty && !child->IsOffScreen())
            if (CScreenManager* manager = PeekScreenManager())
                manager->InvalidateNode(child);
        child->UpdateDescendantPositions();
    }
}

VOID CDrawNode::InvalidateFlattenedFrom(CDrawNode* node) {
    for (; node != nullptr; node = node->mParent)
        if (node->mFlattenSubtree)
            node->InvalidateSnapshot();
}

VOID CDrawNode::Align() {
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
        if (mHorizontalAlign >= kAlignStart && mHorizontalAlign <= kAlignEnd)
            SetX(x);
        if (mVerticalAlign >= kAlignStart && mVerticalAlign <= kAlignEnd)
            SetY(y);
    }
    for (CDrawNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->Align();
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
    if ((mBlurBehind != 0) != (value != 0))
        sBlurBehindNodes += value != 0 ? 1 : static_cast<UINT32>(-1);
    AddOwnDirtyRect();
    mBlurBehind = value;
    AddOwnDirtyRect();
    InvalidateFlattenedFrom(mParent);
}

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
REPAINT_SETTER(ForegroundColor, UINT32)
REPAINT_SETTER(DrawShadow, UINT8)
REPAINT_SETTER(DrawOutline, UINT8)
REPAINT_SETTER(DrawFill, UINT8)
REPAINT_SETTER(ShowImage, UINT8)
REPAINT_SETTER(UseColorMatrix, UINT8)
#undef REPAINT_SETTER

// A colour or a picture is content: the node gets a layer to show it in.
VOID CDrawNode::SetBackgroundColor(UINT32 value) {
    if (value != 0)
        mHasContent = 1;
    if (mBackgroundColor == value)
        return;
    mBackgroundColor = value;
    Invalidate();
}

VOID CDrawNode::SetHasContent(UINT8 value) {
    mHasContent = value;
    Invalidate();
}

VOID CDrawNode::SetLayerScale(float value) {
    mLayerScale = value;
    Invalidate();
}

VOID CDrawNode::SetOpaqueLayer(UINT8 value) {
    mOpaqueLayer = value;
    DropOwnLayer();
    Invalidate();
}

VOID CDrawNode::SetFlattenSubtree(UINT8 value) {
    mFlattenSubtree = value;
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
    // The area it shows or hides may be kept apart (CScreenManager::mSaveUnder).
    CScreenManager* manager = PeekScreenManager();
    const BOOLEAN toggling = manager != nullptr && manager->BeginVisibilityChange(this);
    if (!value)
        AddSubtreeDirtyRects();
    mVisible = value;
    InvalidateFlattenedFrom(mParent);
    for (CDrawNode* node = this; node != nullptr; node = node->mParent)
        node->mSubtreeDirty = 1;
    if (value)
        AddSubtreeDirtyRects();
    if (toggling)
        manager->EndVisibilityChange();
    // Outside the toggle: a repaint is a change of the node, not of its visibility.
    if (value && mLayer == nullptr)
        Invalidate();
    if (CScreenManager* current = GetScreenManager())
        current->RequestLayerUpdate();
    if (mParent != nullptr)
        mParent->OnChildGeometryChanged(mQuietGeometry ? 0 : 1);
}

VOID CDrawNode::SetHorizontalAlign(INT32 value) {
    mHorizontalAlign = value;
    Align();
}

VOID CDrawNode::SetVerticalAlign(INT32 value) {
    mVerticalAlign = value;
    Align();
}

VOID CDrawNode::SetHorizontalMargin(INT32 value) {
    mHorizontalMargin = value;
    Align();
}

VOID CDrawNode::SetVerticalMargin(INT32 value) {
    mVerticalMargin = value;
    Align();
}

VOID CDrawNode::SetPositionReference(CDrawNode* value) {
    sGeometryChanged = 1;
    AddSubtreeDirtyRects();
    mPositionReference = value;
    mAbsoluteX = value != nullptr ? value->mAbsoluteX + mX : mX;
    mAbsoluteY = value != nullptr ? value->mAbsoluteY + mY : mY;
    UpdateDescendantPositions();
    AddSubtreeDirtyRects();
}

VOID CDrawNode::SetKeepInside(UINT8 value) {
    mKeepInside = value;
    if (value)
        KeepInsideClipAncestor();
}

VOID CDrawNode::SetTrackHighlight(UINT8 value) {
    mTrackHighlight = value;
    UpdateHighlight();
}
