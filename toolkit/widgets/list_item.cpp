// List rows and the value-change callback.
#include "toolkit/widgets/list_item.h"

#include "platform/lib/memory.h"

// Turns a click or Enter on a row into a call on a reference-counted item callback that receives
// the row's index. OnClick and the Enter key both go through Activate, which calls the callback's
// Invoke; the callback, not the row, decides what is reported. In an option list the list supplies
// the callback, while the stand-alone item installs one that sends a value change from itself,
// provided its node is still selectable. Texts reach the row as zero-terminated copies in buffers
// allocated here.
VOID CValueChangeCallback::Invoke(UINT32 index) {
    (void)index;
    if (mTarget == nullptr || !mTarget->HasEventTarget() || mTarget->GetNode() == nullptr ||
        !mTarget->GetNode()->GetSelectable())
        return;
    mTarget->SendEvent(WIDGET_EVENT_VALUE_CHANGED, nullptr);
}

CListItem::CListItem(CDrawNode* parent, INT32 width) : CStaticText(parent) {
    if (mNode == nullptr)
        return;
    mNode->SetX(0);
    mNode->SetY(0);
    mNode->SetWidth(width);
    // The row starts without a height of its own; InitFromAttributes and the option list turn on
    // automatic height for the label instead.
    mNode->SetHeight(0);
    if (mInnerNode != nullptr) {
        mInnerNode->SetHorizontalMargin(0);
        mInnerNode->SetVerticalMargin(0);
    }
    if (mLabel != nullptr) {
        mLabel->mWordWrap = 0;
        mLabel->mRightInset = kListItemRightInset;
        if (CDrawNode* labelNode = mLabel->GetNode())
            labelNode->SetForegroundColor(0xFFFFFFFF);
    }
    mNode->SetAcceptsPointer(1);
    mNode->SetSelectable(1);
}

CListItem::~CListItem() {
    if (mItemCallback != nullptr)
        mItemCallback->Release();
    mItemCallback = nullptr;
}

VOID CListItem::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    Activate();
}

VOID CListItem::OnFocusGained(UINTN argument) {
    // The list moves its highlight through its rows: no focus notification leaves a row.
    (void)argument;
    mFocused = 1;
    RepaintByState();
}

VOID CListItem::Activate() {
    if (mItemCallback != nullptr)
        mItemCallback->Invoke(static_cast<UINT32>(mItemIndex));
}

VOID CListItem::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CStaticText::InitFromAttributes(list);
    CDrawNode* labelNode = mLabel != nullptr ? mLabel->GetNode() : nullptr;
    if (labelNode == nullptr || mNode == nullptr)
        return;
    labelNode->SetAutoSizeHeight(1);
    if (CDrawNode* parent = mNode->GetParent())
        labelNode->SetWidth(parent->GetWidth());
}

CItemCallback* CListItem::SetItemCallback(CItemCallback* callback, INT32 index) {
    // The new callback is retained before the old one is released, so setting the same callback
    // again cannot drop its last reference in between.
    if (callback != nullptr)
        callback->Retain();
    if (mItemCallback != nullptr)
        mItemCallback->Release();
    mItemCallback = callback;
    mItemIndex = index;
    return callback;
}

VOID CListItem::BindTextCopy(const CHAR16* text, UINTN length) {
    if (text == nullptr || length == 0)
        return;
    // The extra zeroed character ends the copy: 3 characters take 8 bytes, of which MoveBytes
    // fills 6.
    auto* copy = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (copy == nullptr)
        return;
    MoveBytes(copy, text, length * sizeof(CHAR16));
    BindData(copy, (length + 1) * sizeof(CHAR16));
}

VOID CListItem::BindEmptyText() {
    if (auto* empty = static_cast<CHAR16*>(AllocateZeroedBuffer(sizeof(CHAR16))))
        BindData(empty, sizeof(CHAR16));
}

COptionListItem::COptionListItem(CDrawNode* parent) : CListItem(parent, parent != nullptr ? parent->GetWidth() : 0) {
    auto* callback = new CValueChangeCallback(this);
    if (callback == nullptr)
        return;
    SetItemCallback(callback, 0);
    // SetItemCallback has taken the row's own reference, so the creation reference is given up
    // here.
    callback->Release();
}

UINT8 COptionListItem::OnKey(UINT32 action) {
    if (action == KEY_ACTION_TAB)
        return 0;
    if (action == KEY_ACTION_ENTER) {
        Activate();
        return 1;
    }
    return CWidget::OnKey(action);
}

VOID COptionListItem::OnFocusGained(UINTN argument) {
    // Unlike a row inside a list, this item passes the focus gain on to CWidget, and mFocused is
    // already set when that runs.
    mFocused = 1;
    CWidget::OnFocusGained(argument);
    RepaintByState();
}
