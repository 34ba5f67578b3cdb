// CDecoration: a component that paints a simple figure on its own node by style. Style 1 is
// a straight line through the middle of the node, as thick as the node is high (horizontal)
// or wide (vertical), in the node's foreground colour.
#pragma once

#include "toolkit/component.h"

constexpr UINT32 DECORATION_STYLE_LINE = 1;
constexpr UINT8 DECORATION_HORIZONTAL = 0;
constexpr UINT8 DECORATION_VERTICAL = 1;

class CDecoration : public CComponent {
    // CLineDecoration is the same class: the separator's line (style 1, horizontal).
public:
    // Builds its node under `parent` (borrowed). Reference count 2, as every component.
    CDecoration(CDrawNode* parent, UINT32 style, UINT8 direction);

    VOID Paint(SkCanvas* canvas) override;  // 2

    UINT32 mStyle;
    UINT8 mDirection;
};

using CLineDecoration = CDecoration;
