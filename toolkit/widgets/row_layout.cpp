// Row layout: children placed in rows around the pinned ones, and the height they need.
#include "toolkit/widgets/row_layout.h"

#include "platform/lib/memory.h"

namespace {

// The gaps of the right-aligned mode, fixed: 10 pixels from the right edge, 15 between
// neighbours.
constexpr INT64 kRightEdgeGap = 10;
constexpr INT64 kRightNeighbourGap = 15;

struct RECT_F {
    float Left;
    float Top;
    float Right;
    float Bottom;
};

RECT_F RectOf(INT64 x, INT64 y, INT64 width, INT64 height) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width), static_cast<float>(y + height)};
}

RECT_F NodeRect(CDrawNode* node) {
    return RectOf(node->GetX(), node->GetY(), node->GetWidth(), node->GetHeight());
}

// Touching edges do not overlap, and an empty rectangle overlaps nothing.
BOOLEAN Overlap(const RECT_F& a, const RECT_F& b) {
    if (!(a.Left < a.Right && a.Top < a.Bottom) || !(b.Left < b.Right && b.Top < b.Bottom))
        return FALSE;
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

CDrawNode* FirstOverlap(CDrawNode* const* placed, UINT64 count, const RECT_F& rect) {
    for (UINT64 i = 0; i < count; i++)
        if (Overlap(NodeRect(placed[i]), rect))
            return placed[i];
    return nullptr;
}

// Positions are 32-bit: a search that would leave that range stops at its edge.
BOOLEAN FitsInt32(INT64 value) { return value >= -2147483647LL - 1 && value <= 2147483647LL; }

}  // namespace

CRowLayout::CRowLayout() {
    mItemOrder = static_cast<CDrawNode**>(AllocateZeroedBuffer((mCapacity + 1) * sizeof(CDrawNode*)));
    if (mItemOrder == nullptr)
        mCapacity = 0;
}

CRowLayout::~CRowLayout() { FreePoolAndClear(&mItemOrder); }

VOID CRowLayout::Release() {
    if (--mReferenceCount == 0)
        delete this;
}

BOOLEAN CRowLayout::SetHorizontalSpacing(INT32 value) {
    if (value < 0)
        return FALSE;
    mHorizontalSpacing = value;
    return TRUE;
}

BOOLEAN CRowLayout::SetVerticalSpacing(INT32 value) {
    if (value < 0)
        return FALSE;
    mVerticalSpacing = value;
    return TRUE;
}

EFI_STATUS CRowLayout::AddItem(CDrawNode* item) {
    // A null entry would end the order early and hide every item after it.
    if (item == nullptr)
        return EFI_INVALID_PARAMETER;
    if (mItemCount == 0xFFFF)
        return EFI_OUT_OF_RESOURCES;
    if (mItemOrder == nullptr || mItemCount >= mCapacity) {
        const UINT64 capacity = mCapacity + kRowLayoutCapacityStep;
        VOID* grown = ReallocatePoolCopy(mItemOrder, mItemOrder != nullptr ? (mCapacity + 1) * sizeof(CDrawNode*) : 0,
                                         (capacity + 1) * sizeof(CDrawNode*));
        if (grown == nullptr)
            return EFI_OUT_OF_RESOURCES;
        mItemOrder = static_cast<CDrawNode**>(grown);
        mCapacity = capacity;
    }
    mItemOrder[mItemCount++] = item;
    mItemOrder[mItemCount] = nullptr;
    return EFI_SUCCESS;
}

VOID CRowLayout::ChildAdded(CDrawNode* container, CDrawNode* child) {
    // An order that cannot grow keeps the child out of the reorder; it is still arranged.
    (void)AddItem(child);
    Arrange(container);
}

VOID CRowLayout::ChildRemoved(CDrawNode* container, CDrawNode* child) {
    for (UINT16 i = 0; i < mItemCount; i++) {
        if (mItemOrder[i] != child)
            continue;
        MoveBytes(&mItemOrder[i], &mItemOrder[i + 1], (mItemCount - i - 1) * sizeof(CDrawNode*));
        mItemOrder[--mItemCount] = nullptr;
        break;
    }
    Arrange(container);
}

VOID CRowLayout::ApplyItemOrder(CDrawNode* container) {
    if (container == nullptr)
        return;
    // Relinks only when the order holds exactly the container's children; any other order
    // (an item that left, a child never added) would cut children out or link strangers.
    UINT32 children = 0;
    for (CDrawNode* child = container->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        children++;
    BOOLEAN same = mItemCount != 0 && children == mItemCount;
    for (UINT16 i = 0; same && i < mItemCount; i++)
        same = mItemOrder[i]->GetParent() == container;
    if (same) {
        for (UINT16 i = 0; i < mItemCount; i++) {
            mItemOrder[i]->SetPreviousSibling(i > 0 ? mItemOrder[i - 1] : nullptr);
            mItemOrder[i]->SetNextSibling(i + 1 < mItemCount ? mItemOrder[i + 1] : nullptr);
        }
        container->SetFirstChild(mItemOrder[0]);
        container->SetLastChild(mItemOrder[mItemCount - 1]);
    }
    Arrange(container);
}

VOID CRowLayout::Arrange(CDrawNode* container) {
    // Placing a child moves it, which asks its parent to arrange again: that inner call
    // would redo this one from the start, child by child.
    if (container == nullptr || mArranging)
        return;
    // The first capacity's list fits on the stack (rows hold a few widgets and arrange
    // often); a grown capacity takes it from the pool.
    CDrawNode* inPlace[kRowLayoutCapacityStep + 1];
    CDrawNode** placed = inPlace;
    if (mCapacity > kRowLayoutCapacityStep) {
        placed = static_cast<CDrawNode**>(AllocateBuffer((mCapacity + 1) * sizeof(CDrawNode*)));
        if (placed == nullptr)
            return;
    }
    mArranging = 1;
    const BOOLEAN rightAligned = mMode == kRowLayoutRightAligned;
    UINT64 placedCount = 0;
    auto remember = [&](CDrawNode* node) {
        if (placedCount < mCapacity)
            placed[placedCount] = node;
        placedCount++;
    };
    auto first = [&]() { return rightAligned ? container->GetLastChild() : container->GetFirstChild(); };
    auto next = [&](CDrawNode* node) { return rightAligned ? node->GetPreviousSibling() : node->GetNextSibling(); };
    for (CDrawNode* child = first(); child != nullptr; child = next(child))
        if (child->GetQuietGeometry())
            remember(child);

    const INT64 containerWidth = container->GetWidth();
    const INT64 containerHeight = container->GetHeight();
    for (CDrawNode* child = first(); child != nullptr; child = next(child)) {
        if (child->GetQuietGeometry())
            continue;
        const INT64 w = child->GetWidth();
        const INT64 h = child->GetHeight();
        INT64 x = rightAligned ? containerWidth - w - kRightEdgeGap : mLeftMargin;
        INT64 y = rightAligned ? containerHeight - h : mTopMargin;
        // Each step leaves the obstacle: right of it (x grows past its right edge) or below
        // it (y grows past its bottom), since the spacings are never negative; the search
        // ends when nothing overlaps or a position would leave the 32-bit range.
        while (FitsInt32(x) && FitsInt32(y) && FitsInt32(x + w) && FitsInt32(y + h)) {
            CDrawNode* obstacle =
                FirstOverlap(placed, placedCount < mCapacity ? placedCount : mCapacity, RectOf(x, y, w, h));
            if (obstacle == nullptr)
                break;
            const INT64 obstacleBottom = static_cast<INT64>(obstacle->GetY()) + obstacle->GetHeight();
            if (rightAligned) {
                x = obstacle->GetX() - w - kRightNeighbourGap;
                if (x < 0) {
                    x = mLeftMargin;
                    y = obstacleBottom + mVerticalSpacing;
                }
            } else {
                x = static_cast<INT64>(obstacle->GetX()) + obstacle->GetWidth() + mHorizontalSpacing;
                if (x + w > containerWidth) {
                    x = mLeftMargin;
                    y = obstacleBottom + mVerticalSpacing;
                }
            }
        }
        if (!FitsInt32(x) || !FitsInt32(y)) {
            x = x < 0 ? (FitsInt32(x) ? x : -2147483647LL - 1) : (FitsInt32(x) ? x : 2147483647LL);
            y = y < 0 ? (FitsInt32(y) ? y : -2147483647LL - 1) : (FitsInt32(y) ? y : 2147483647LL);
        }
        // A child already in its place is left alone (a move dirties its whole subtree).
        if (child->GetX() != static_cast<INT32>(x))
            child->SetX(static_cast<INT32>(x));
        if (child->GetY() != static_cast<INT32>(y))
            child->SetY(static_cast<INT32>(y));
        remember(child);
    }
    ComputeContentHeight(container);
    if (placed != inPlace)
        FreeBuffer(placed);
    mArranging = 0;
}

VOID CRowLayout::ComputeContentHeight(CDrawNode* container) {
    // Over the leading run of visible children: it stops at the first hidden one.
    INT64 top = 0;
    INT64 bottom = 0;
    BOOLEAN any = FALSE;
    for (CDrawNode* child = container->GetFirstChild(); child != nullptr && child->GetVisible();
         child = child->GetNextSibling()) {
        const INT64 childTop = child->GetY();
        const INT64 childBottom = childTop + child->GetHeight();
        if (!any || childTop < top)
            top = childTop;
        if (!any || childBottom > bottom)
            bottom = childBottom;
        any = TRUE;
    }
    const INT64 height = top == bottom ? 0 : bottom + 2 * static_cast<INT64>(mTopMargin) - top;
    mContentHeight = FitsInt32(height) ? static_cast<INT32>(height) : (height < 0 ? 0 : 0x7FFFFFFF);
}
