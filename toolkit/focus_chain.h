// CFocusChain: which node receives the keyboard. A doubly linked list of the registered
// nodes in registration order with one focused entry; the GUI state's key handler. A key
// goes to the focused node, then up through its ancestors until one handles it.
#pragma once

#include "toolkit/gui_state.h"

struct FOCUS_ENTRY {
    UINT8 Focusable;
    CDrawNode* Node;  // not owned
    FOCUS_ENTRY* Next;      // registered after this one
    FOCUS_ENTRY* Previous;  // registered before this one
};

// FindFocusTarget kinds. The widget classes' move codes are these numbers: they count the
// chain from its newest entry, where "next" is the entry registered before and "last" the
// oldest, which is kind 1 and kind 3 here.
constexpr UINT8 kFocusEarlier = 1;
constexpr UINT8 kFocusLater = 2;
constexpr UINT8 kFocusFirstEntry = 3;
constexpr UINT8 kFocusLastEntry = 4;
constexpr UINT8 kFocusLastFocusable = 5;
constexpr UINT8 kFocusFirstFocusable = 6;
constexpr UINT8 kFocusCurrent = 7;

constexpr UINT32 kMostFocusRun = 20;

class CFocusChain final : public CKeyHandler {
public:
    TOOLKIT_HEAP_OBJECT
    CFocusChain() = default;
    ~CFocusChain();

    VOID OnKey(UINT32 action) override;
    VOID AddOrUpdate(CDrawNode* node, UINT8 focusable) override;
    VOID FocusFirst() override;
    VOID ReorderRun(CDrawNode* const* nodes, UINT32 count) override;
    VOID InsertAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) override;
    VOID RemoveAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) override;
    VOID Clear() override;
    VOID EnsureFocus() override;
    VOID SetFocus(CDrawNode* node) override;
    VOID Blur(CDrawNode* node) override;
    VOID FindFocusTarget(UINT8 kind, CDrawNode** outNode) override;

    CDrawNode* GetFocusedNode() const { return mFocused != nullptr ? mFocused->Node : nullptr; }
    FOCUS_ENTRY* FindEntry(const CDrawNode* node) const;
    // Drops the entry of a node that is going away, without focus notices.
    VOID ForgetNode(const CDrawNode* node);

    FOCUS_ENTRY* mLast = nullptr;   // newest
    FOCUS_ENTRY* mFirst = nullptr;  // oldest
    FOCUS_ENTRY* mFocused = nullptr;
    INT32 mSlot = -1;
};
