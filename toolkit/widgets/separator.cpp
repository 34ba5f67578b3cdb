// The separator: one line component under the inner node, kept centred and 2 pixels high.
#include "toolkit/widgets/separator.h"

// Draws a horizontal line through the middle of the widget and keeps it there as the widget
// changes. The line is a decoration on the inner node, so its position is relative to that node
// and has to be worked out again after each resize. Size changes reach the inner node first and
// the line second, because the line takes its measures from there.
CSeparator::CSeparator(CDrawNode* parent) : CWidget(parent) {
    mLine = new CDecoration(mInnerNode, DECORATION_STYLE_LINE, DECORATION_HORIZONTAL);
    if (mLine == nullptr)
        return;
    // The line's node holds it from here on.
    mLine->Release();
    if (mLine->GetNode() != nullptr)
        mLine->GetNode()->SetForegroundColor(kSeparatorDefaultColour);
    PlaceLine();
}

CDrawNode* CSeparator::GetContentNode() { return mLine != nullptr ? mLine->GetNode() : nullptr; }

VOID CSeparator::PlaceLine() {
    CDrawNode* line = GetContentNode();
    if (line == nullptr || mInnerNode == nullptr)
        return;
    line->SetX(0);
    // Halving rounds down and gives the line's top edge: heights 10 and 11 both put it at 5.
    line->SetY(mInnerNode->GetHeight() / 2);
    line->SetWidth(mInnerNode->GetWidth());
    line->SetHeight(kSeparatorLineHeight);
}

VOID CSeparator::OnXChanged() {
    if (CDrawNode* line = GetContentNode())
        line->SetX(0);
}

VOID CSeparator::OnYChanged() {
    if (CDrawNode* line = GetContentNode(); line != nullptr && mInnerNode != nullptr)
        line->SetY(mInnerNode->GetHeight() / 2);
}

VOID CSeparator::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    INT32 width = mNode->GetWidth() - 2 * mInsetX;
    mInnerNode->SetWidth(width > 0 ? width : 0);
    if (CDrawNode* line = GetContentNode())
        line->SetWidth(mInnerNode->GetWidth());
}

VOID CSeparator::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    INT32 height = mNode->GetHeight() - 2 * mInsetY;
    mInnerNode->SetHeight(height > 0 ? height : 0);
    // Must follow the new inner height, which PlaceLine halves.
    PlaceLine();
}

VOID CSeparator::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    // The base keeps a dark default text colour; the line is white unless the list names one.
    UINT32 colour = 0;
    FOR_EACH_PROPERTY_ENTRY(entry, list)
        if (entry->Code == 305)
            colour = PropertyU32(entry);
    if (CDrawNode* line = GetContentNode())
        line->SetForegroundColor(colour != 0 ? colour : kSeparatorDefaultColour);
}

VOID CSeparator::SetState(INT32 state) {
    CWidget::SetState(state);
    // Any state but hidden shows the node again.
    if (mNode != nullptr)
        mNode->SetVisible(state != WIDGET_STATE_HIDDEN);
}
