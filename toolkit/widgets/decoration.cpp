// Simple figures painted on a component's node.
#include "toolkit/widgets/decoration.h"

#include "platform/gfx/canvas.h"

CDecoration::CDecoration(CDrawNode* parent, UINT32 style, UINT8 direction) : mStyle(style), mDirection(direction) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    node->SetHasContent(1);
}

VOID CDecoration::Paint(SkCanvas* canvas) {
    if (mNode == nullptr || canvas == nullptr || mStyle != DECORATION_STYLE_LINE)
        return;
    const SkScalar width = SkIntToScalar(mNode->GetWidth());
    const SkScalar height = SkIntToScalar(mNode->GetHeight());
    SkPaint paint;
    paint.setColor(mNode->GetForegroundColor());
    paint.setStrokeWidth(mDirection == DECORATION_VERTICAL ? width : height);
    if (mDirection == DECORATION_VERTICAL)
        canvas->drawLine(width / 2, 0, width / 2, height, paint);
    else
        canvas->drawLine(0, height / 2, width, height / 2, paint);
}
