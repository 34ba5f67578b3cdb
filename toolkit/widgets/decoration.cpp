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
    const INT32 width = mNode->GetWidth();
    const INT32 height = mNode->GetHeight();
    // A crisp line: no anti-aliasing, stroked as thick as the node across it (0 is the
    // hairline), through the middle by whole pixels.
    SkPaint paint;
    paint.setAntiAlias(false);
    paint.setStyle(SkPaint::kStroke_Style);
    paint.setColor(mNode->GetForegroundColor());
    const INT32 thickness = mDirection == DECORATION_VERTICAL ? width : height;
    if (thickness >= 0)
        paint.setStrokeWidth(SkIntToScalar(thickness));
    if (mDirection == DECORATION_VERTICAL)
        canvas->drawLine(SkIntToScalar(width / 2), 0, SkIntToScalar(width / 2), SkIntToScalar(height), paint);
    else
        canvas->drawLine(0, SkIntToScalar(height / 2), SkIntToScalar(width), SkIntToScalar(height / 2), paint);
}
