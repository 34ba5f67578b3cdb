// The focus chain: registration, focus moves and key delivery.
#include "toolkit/focus_chain.h"

#include "toolkit/draw_node.h"
#include "toolkit/screen_manager.h"

namespace {

// The entry comes back zeroed, so it is unlinked until the caller sets its links. Null means out
// of memory.
FOCUS_ENTRY* NewEntry(CDrawNode* node, UINT8 focusable) {
    auto* entry = static_cast<FOCUS_ENTRY*>(AllocateZeroedHeapBlock(sizeof(FOCUS_ENTRY)));
    if (entry != nullptr) {
        entry->Node = node;
        entry->Focusable = focusable;
    }
    return entry;
}

}  // namespace

// Frees the entries only: the nodes are borrowed, and no focus-lost notice goes out, unlike in
// Clear.
CFocusChain::~CFocusChain() {
    for (FOCUS_ENTRY* entry = mFirst; entry != nullptr;) {
        FOCUS_ENTRY* next = entry->Next;
        HeapFree(entry);
        entry = next;
    }
}

FOCUS_ENTRY* CFocusChain::FindEntry(const CDrawNode* node) const {
    if (node == nullptr)
        return nullptr;
    for (FOCUS_ENTRY* entry = mLast; entry != nullptr; entry = entry->Previous)
        if (entry->Node == node)
            return entry;
    return nullptr;
}

VOID CFocusChain::OnKey(UINT32 action) {
    // With nothing focused, the screen manager's key target is the fallback; its answer is ignored
    // and its ancestors are not tried.
    if (mFocused == nullptr) {
        CScreenManager* manager = PeekScreenManager();
        if (manager != nullptr && manager->mKeyTargetNode != nullptr)
            (void)manager->mKeyTargetNode->OnKey(action);
        return;
    }
    CDrawNode* focused = mFocused->Node;
    CDrawNode* target = focused;
    // A forwarding node hands the key to the entry registered right after it, focusable or not. If
    // that node declines, the walk below still climbs from the focused node's parent.
    if (focused->GetForwardKeys() && mFocused->Next != nullptr)
        target = mFocused->Next->Node;
    if (target->OnKey(action))
        return;
    // The handler may have moved or dropped the focus; the walk starts from the node that
    // had it, which is still alive (a destroyed node leaves the chain).
    if (FindEntry(focused) == nullptr)
        return;
    for (CDrawNode* ancestor = focused->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        if (ancestor->OnKey(action))
            return;
}

// Registering a node again changes only its flag and keeps its place in the order. A focused node
// whose flag becomes 0 keeps the focus until EnsureFocus or another move acts.
VOID CFocusChain::AddOrUpdate(CDrawNode* node, UINT8 focusable) {
    if (FOCUS_ENTRY* entry = FindEntry(node)) {
        entry->Focusable = focusable;
        return;
    }
    FOCUS_ENTRY* entry = NewEntry(node, focusable);
    if (entry == nullptr)
        return;
    entry->Previous = mLast;
    if (mLast != nullptr)
        mLast->Next = entry;
    else
        mFirst = entry;
    mLast = entry;
}

VOID CFocusChain::FocusFirst() {
    for (FOCUS_ENTRY* entry = mFirst; entry != nullptr; entry = entry->Next) {
        if (entry->Focusable) {
            SetFocus(entry->Node);
            return;
        }
    }
}

// An unknown or unfocusable node leaves the present focus alone. Setting the focus on the node
// that already has it sends it a lost notice and then a gained one.
VOID CFocusChain::SetFocus(CDrawNode* node) {
    FOCUS_ENTRY* entry = FindEntry(node);
    if (entry == nullptr || !entry->Focusable)
        return;
    if (mFocused != nullptr) {
        CDrawNode* old = mFocused->Node;
        // Cleared before the notice, so that a Blur or SetFocus called from inside it finds no
        // holder and cannot send the same notice twice.
        mFocused = nullptr;
        old->OnFocusLost(0);
    }
    // The lost notice may have changed the chain.
    entry = FindEntry(node);
    if (entry == nullptr)
        return;
    mFocused = entry;
    node->OnFocusGained(0);
}

VOID CFocusChain::Blur(CDrawNode* node) {
    if (mFocused == nullptr || mFocused->Node != node || node == nullptr)
        return;
    mFocused = nullptr;
    node->OnFocusLost(0);
}

// Once the GUI state says Quit, the chain is emptied without a notice to the focused node.
VOID CFocusChain::Clear() {
    GUI_STATE* state = GetGuiState();
    if (mFocused != nullptr && (state == nullptr || !state->Quit)) {
        CDrawNode* old = mFocused->Node;
        mFocused = nullptr;
        old->OnFocusLost(0);
    }
    for (FOCUS_ENTRY* entry = mFirst; entry != nullptr;) {
        FOCUS_ENTRY* next = entry->Next;
        HeapFree(entry);
        entry = next;
    }
    mFirst = mLast = mFocused = nullptr;
}

// The focused entry can have lost its Focusable flag through AddOrUpdate; the focus then moves to
// the oldest focusable entry.
VOID CFocusChain::EnsureFocus() {
    if (mFocused != nullptr && mFocused->Focusable)
        return;
    FocusFirst();
}

// *outNode is written only when an entry is found, so the caller must set it beforehand. Earlier
// and later do not wrap round and find nothing without a focus; the plain first and last kinds
// ignore the Focusable flag.
VOID CFocusChain::FindFocusTarget(UINT8 kind, CDrawNode** outNode) {
    FOCUS_ENTRY* found = nullptr;
    switch (kind) {
    case kFocusEarlier:
        for (FOCUS_ENTRY* entry = mFocused ? mFocused->Previous : nullptr; entry && !found; entry = entry->Previous)
            if (entry->Focusable)
                found = entry;
        break;
    case kFocusLater:
        for (FOCUS_ENTRY* entry = mFocused ? mFocused->Next : nullptr; entry && !found; entry = entry->Next)
            if (entry->Focusable)
                found = entry;
        break;
    case kFocusFirstEntry: found = mFirst; break;
    case kFocusLastEntry: found = mLast; break;
    case kFocusLastFocusable:
        for (FOCUS_ENTRY* entry = mLast; entry && !found; entry = entry->Previous)
            if (entry->Focusable)
                found = entry;
        break;
    case kFocusFirstFocusable:
        for (FOCUS_ENTRY* entry = mFirst; entry && !found; entry = entry->Next)
            if (entry->Focusable)
                found = entry;
        break;
    case kFocusCurrent: found = mFocused; break;
    default: break;
    }
    if (found != nullptr && outNode != nullptr)
        *outNode = found->Node;
}

// The new entries are all focusable and keep the order of the list: A, B with X, Y inserted after
// A becomes A, X, Y, B. A count above kMostFocusRun is cut, so 25 nodes add the first 20.
VOID CFocusChain::InsertAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    FOCUS_ENTRY* entry = FindEntry(anchor);
    if (count == 0 || nodes == nullptr || entry == nullptr)
        return;
    if (count > kMostFocusRun)
        count = kMostFocusRun;
    FOCUS_ENTRY* after = entry->Next;
    FOCUS_ENTRY* previous = entry;
    for (UINT32 i = 0; i < count; i++) {
        FOCUS_ENTRY* added = NewEntry(nodes[i], 1);
        if (added == nullptr)
            break;
        added->Previous = previous;
        previous->Next = added;
        previous = added;
    }
    // Also reached when an allocation failed part way: the entries added so far are kept and
    // joined to the old follower.
    previous->Next = after;
    if (after != nullptr)
        after->Previous = previous;
    else
        mLast = previous;
}

// The order within the list does not matter. In the chain A, B, C, D with anchor A, the list {C,
// B} passes: the walk sees B and C, stops on D, and A is then linked to D.
VOID CFocusChain::RemoveAfter(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    FOCUS_ENTRY* anchorEntry = FindEntry(anchor);
    if (count == 0 || nodes == nullptr || anchorEntry == nullptr || nodes[count - 1] == nullptr)
        return;
    if (FindEntry(nodes[count - 1]) == nullptr)
        return;
    // The listed nodes must be exactly the run of `count` entries after the anchor: linking
    // the anchor to what follows any other run would cut entries out or close a loop.
    FOCUS_ENTRY* walk = anchorEntry->Next;
    for (UINT32 i = 0; i < count; i++, walk = walk->Next) {
        if (walk == nullptr)
            return;
        bool listed = false;
        for (UINT32 j = 0; j < count && !listed; j++)
            listed = nodes[j] == walk->Node;
        if (!listed)
            return;
    }
    // The first entry past the run, or null when the run ends the chain.
    FOCUS_ENTRY* following = walk;
    for (UINT32 i = 0; i < count; i++) {
        FOCUS_ENTRY* entry = FindEntry(nodes[i]);
        if (entry == nullptr)
            continue;  // listed twice: freed already
        if (entry->Previous != nullptr)
            entry->Previous->Next = entry->Next;
        if (entry->Next != nullptr)
            entry->Next->Previous = entry->Previous;
        if (mFirst == entry)
            mFirst = entry->Next;
        if (mLast == entry)
            mLast = entry->Previous;
        // The focus is dropped here without a lost notice.
        if (mFocused == entry)
            mFocused = nullptr;
        HeapFree(entry);
    }
    anchorEntry->Next = following;
    if (following != nullptr)
        following->Previous = anchorEntry;
    else
        mLast = anchorEntry;
}

VOID CFocusChain::ReorderRun(CDrawNode* const* nodes, UINT32 count) {
    // Unlike in InsertAfter, a longer run is refused, not cut: the array below holds kMostFocusRun
    // entries.
    if (nodes == nullptr || count == 0 || count > kMostFocusRun)
        return;
    FOCUS_ENTRY* entries[kMostFocusRun];
    for (UINT32 i = 0; i < count; i++) {
        entries[i] = FindEntry(nodes[i]);
        if (entries[i] == nullptr)
            return;  // not one registered run: nothing changes
        for (UINT32 j = 0; j < i; j++)
            if (entries[j] == entries[i])
                return;
    }
    auto listed = [&](const FOCUS_ENTRY* entry) {
        for (UINT32 i = 0; i < count; i++)
            if (entries[i] == entry)
                return true;
        return false;
    };
    // In A, B, C, D the list {C, B} gives before A, after D and two entries between, so the result
    // is A, C, B, D. The list {B, D} gives a null after, and the count then meets the unlisted C
    // and changes nothing.
    FOCUS_ENTRY* before = nullptr;
    for (FOCUS_ENTRY* entry = mFirst; entry != nullptr && !listed(entry); entry = entry->Next)
        before = entry;
    FOCUS_ENTRY* after = nullptr;
    for (FOCUS_ENTRY* entry = mLast; entry != nullptr && !listed(entry); entry = entry->Previous)
        after = entry;
    // The listed entries must be exactly the run between the two neighbours.
    UINT32 between = 0;
    for (FOCUS_ENTRY* entry = before ? before->Next : mFirst; entry != nullptr && entry != after; entry = entry->Next)
        if (!listed(entry) || ++between > count)
            return;
    if (between != count)
        return;
    // No link is written before this point, so a refused call leaves the chain whole. Entries are
    // relinked, not rebuilt, so mFocused stays valid.
    for (UINT32 i = 0; i < count; i++) {
        entries[i]->Previous = i > 0 ? entries[i - 1] : before;
        entries[i]->Next = i + 1 < count ? entries[i + 1] : after;
    }
    if (before != nullptr)
        before->Next = entries[0];
    else
        mFirst = entries[0];
    if (after != nullptr)
        after->Previous = entries[count - 1];
    else
        mLast = entries[count - 1];
}

VOID CFocusChain::ForgetNode(const CDrawNode* node) {
    FOCUS_ENTRY* entry = FindEntry(node);
    if (entry == nullptr)
        return;
    if (entry->Previous != nullptr)
        entry->Previous->Next = entry->Next;
    else
        mFirst = entry->Next;
    if (entry->Next != nullptr)
        entry->Next->Previous = entry->Previous;
    else
        mLast = entry->Previous;
    // Without this the next key would go through a freed entry.
    if (mFocused == entry)
        mFocused = nullptr;
    HeapFree(entry);
}
