// CRowLayout: places a node's children one after another in rows, left to right from the
// top-left corner, starting a new row when a child would cross the right edge; in its
// right-aligned mode right to left from the bottom-right corner. Pinned children (a node
// being dragged) keep their place and the others flow around them. After each arrangement
// it keeps the height the children need (mContentHeight), which its owner reads.
#pragma once

#include "toolkit/draw_node.h"

constexpr UINT32 kRowLayoutRightAligned = 3;
constexpr UINT64 kRowLayoutCapacityStep = 200;

class CRowLayout final : public CNodeLayout {
public:
    TOOLKIT_HEAP_OBJECT
    // Starts with the creator's reference and an empty item order of 200 entries.
    CRowLayout();

    VOID Arrange(CDrawNode* container) override;                      // 0
    VOID ChildAdded(CDrawNode* container, CDrawNode* child) override;    // 1
    // The child leaves the item order too, so that no later reorder links a freed node.
    VOID ChildRemoved(CDrawNode* container, CDrawNode* child) override;  // 2
    VOID ApplyItemOrder(CDrawNode* container) override;                   // 9
    VOID Retain() override { AddRef(); }                                  // 10
    VOID Release() override;                                              // 11

    // Pixels, already multiplied by the screen scale of their axis. A negative spacing is
    // refused (the value stays as it was): it would make the overlap search go back onto
    // the obstacle it just left, for ever.
    VOID SetLeftMargin(INT32 value) { mLeftMargin = value; }
    VOID SetTopMargin(INT32 value) { mTopMargin = value; }
    BOOLEAN SetHorizontalSpacing(INT32 value);
    BOOLEAN SetVerticalSpacing(INT32 value);
    VOID SetMode(UINT32 mode) { mMode = mode; }
    VOID AddRef() { mReferenceCount++; }
    // Appends the node to the item order (growing it by 200 entries when full).
    // EFI_INVALID_PARAMETER for null, EFI_OUT_OF_RESOURCES when it cannot grow.
    EFI_STATUS AddItem(CDrawNode* item);

    INT32 mLeftMargin = 0;
    INT32 mTopMargin = 0;
    INT32 mHorizontalSpacing = 0;
    INT32 mVerticalSpacing = 0;
    INT32 mContentHeight = -1;    // -1 until the first arrangement
    CDrawNode** mItemOrder = nullptr;  // owned pool array of mCapacity + 1 entries, null-ended
    UINT16 mItemCount = 0;
    UINT64 mCapacity = kRowLayoutCapacityStep;  // also the placed children an arrangement remembers
    UINT32 mMode = 0;
    INT32 mReferenceCount = 1;

private:
    ~CRowLayout();
    VOID ComputeContentHeight(CDrawNode* container);
    UINT8 mArranging = 0;
};
