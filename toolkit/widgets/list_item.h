// List rows: CListItem, a static text that reports its activation through an item callback
// (the rows of an option list), and COptionListItem (kind 1013), a list item placed on a
// screen by itself that reports its activation to its owner as a value change.
#pragma once

#include "toolkit/widgets/item_callback.h"
#include "toolkit/widgets/static_text.h"

constexpr UINT32 WIDGET_EVENT_VALUE_CHANGED = 9;
constexpr UINT32 WIDGET_EVENT_ESCAPE = 13;
constexpr INT32 kListItemRightInset = 10;

// The value-change callback (kind 1013 and the check box): event 9 without a value on the
// target, when it has an event target and a focusable node.
class CValueChangeCallback final : public CItemCallback {
public:
    explicit CValueChangeCallback(CWidget* target) : CItemCallback(target) {}
    VOID Invoke(UINT32 index) override;
};

class CListItem : public CStaticText {
public:
    // A row `width` pixels wide under `parent` (borrowed), focusable and hit by the pointer.
    CListItem(CDrawNode* parent, INT32 width);
    ~CListItem() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 7
    VOID OnFocusGained(UINTN argument) override;                             // 22
    VOID Activate() override;                                                // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;            // 41
    CDrawNode* GetContentNode() override { return nullptr; }                 // 53
    // Keeps a reference to the callback (the previous one is let go) and the index it
    // reports; returns the callback.
    virtual CItemCallback* SetItemCallback(CItemCallback* callback, INT32 index);  // 62

    // Binds a copy of `length` characters of `text` (the option texts belong to the option
    // data); length 0 or a failed copy binds nothing.
    VOID BindTextCopy(const CHAR16* text, UINTN length);
    // Shows no text (a row reused for an option without one lets its old text go).
    VOID BindEmptyText();

    CItemCallback* mItemCallback = nullptr;  // one reference
    INT32 mItemIndex = 0;
};

class COptionListItem final : public CListItem {
public:
    // As the widget factory builds kind 1013: as wide as the parent, with a value-change
    // callback of index 0.
    explicit COptionListItem(CDrawNode* parent);

    UINT8 OnKey(UINT32 action) override;          // 21
    VOID OnFocusGained(UINTN argument) override;  // 22
};
