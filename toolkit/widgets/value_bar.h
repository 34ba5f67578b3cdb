// CValueBar (kind 1012): a number shown as a bar growing from the left inside a white box,
// as a share of a scale (100 unless the binding gives another): the progress bars.
#pragma once

#include "toolkit/widgets/widget.h"

constexpr UINT32 kValueBarColour = 0xFFF08040;
// A value far above its scale draws the bar past the box, but never wider than this.
constexpr INT64 kMostValueBarWidth = 16384;

// The bar's width for a value of a scale (0: 100) in a box `boxWidth` wide: (box − 2) ×
// share / 100 with share = value × 100 / scale, in 64-bit arithmetic.
INT32 ValueBarWidth(UINT32 value, UINTN scale, INT32 boxWidth);

class CValueBar : public CWidget {
public:
    explicit CValueBar(CDrawNode* parent);

    VOID OnWidthChanged() override;                                // 26
    VOID OnHeightChanged() override;                               // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    // The value's first 32 bits against the scale `size` (0: 100).
    VOID BindData(VOID* value, UINTN size) override;               // 47
    VOID SetState(INT32 state) override;                           // 48
    CDrawNode* GetContentNode() override { return mNode; }         // 53

    CDrawNode* mBarNode = nullptr;  // the node tree holds it
    UINT8 mBound = 0;               // a value was bound: a resize keeps its share
    UINT32 mBoundValue = 0;
    UINTN mBoundScale = 0;

private:
    VOID PlaceBar();
};
