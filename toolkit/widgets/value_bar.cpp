// The value bar: the bar node's width is the bound value's share of the box.
#include "toolkit/widgets/value_bar.h"

#include "platform/lib/memory.h"

namespace {

constexpr UINT32 kBoxColour = 0xFFFFFFFF;
constexpr UINTN kDefaultScale = 100;

}  // namespace

INT32 ValueBarWidth(UINT32 value, UINTN scale, INT32 boxWidth) {
    if (scale == 0)
        scale = kDefaultScale;
    // Both products in 64 bits: a 32-bit share of a large value wrapped to a short bar.
    const UINT64 share = static_cast<UINT64>(value) * 100 / scale;
    const INT64 track = boxWidth > 2 ? boxWidth - 2 : 0;
    const UINT64 width = static_cast<UINT64>(track) * share / 100;
    return width > static_cast<UINT64>(kMostValueBarWidth) ? static_cast<INT32>(kMostValueBarWidth)
                                                             : static_cast<INT32>(width);
}

CValueBar::CValueBar(CDrawNode* parent) : CWidget(parent) {
    if (mNode == nullptr || mInnerNode == nullptr)
        return;
    mNode->SetBackgroundColor(kBoxColour);
    mBarNode = new CDrawNode(mInnerNode);
    if (mBarNode == nullptr)
        return;
    mBarNode->SetWidth(2);
    mBarNode->SetX(1);
    mBarNode->SetY(1);
    mBarNode->SetVisible(1);
}

VOID CValueBar::PlaceBar() {
    if (mBarNode == nullptr || mNode == nullptr)
        return;
    if (mBound)
        mBarNode->SetWidth(ValueBarWidth(mBoundValue, mBoundScale, mNode->GetWidth()));
    else if (mInnerNode != nullptr)
        mBarNode->SetWidth(mInnerNode->GetWidth() - 1);
}

VOID CValueBar::OnWidthChanged() {
    CWidget::OnWidthChanged();
    // A bound value keeps its share of the new width.
    PlaceBar();
}

VOID CValueBar::OnHeightChanged() {
    CWidget::OnHeightChanged();
    if (mBarNode != nullptr && mInnerNode != nullptr)
        mBarNode->SetHeight(mInnerNode->GetHeight() - 2);
}

VOID CValueBar::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    if (mBarNode != nullptr && KeptWord(306) != 0)
        mBarNode->SetBackgroundColor(KeptWord(306));
}

VOID CValueBar::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    if (mValue == nullptr || mBarNode == nullptr)
        return;
    mBarNode->SetVisible(1);
    // The first 32 bits; a shorter value has only its own bytes.
    UINT32 number = 0;
    MoveBytes(&number, mValue, size != 0 && size < sizeof(number) ? size : sizeof(number));
    mBound = 1;
    mBoundValue = number;
    mBoundScale = size;
    PlaceBar();
    mBarNode->SetBackgroundColor(kValueBarColour);
}

VOID CValueBar::SetState(INT32 state) {
    CWidget::SetState(state);
    if (state == WIDGET_STATE_GREYED && mBarNode != nullptr && KeptWord(339) != 0)
        mBarNode->SetBackgroundColor(KeptWord(339));
}
