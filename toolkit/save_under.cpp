// The kept pixels of a subtree that is shown and hidden in turn (toolkit/save_under.h).
#include "toolkit/save_under.h"

#include "platform/lib/checked_math.h"
#include "toolkit/draw_node.h"

namespace {

// A smaller toggle is composed about as quickly as it is copied.
constexpr UINT64 kFewestKeptPixels = 64 * 64;

SkIRect WholePixels(const SkRect& area) {
    SkIRect out;
    area.roundOut(&out);
    return out;
}

bool IsWhole(SkScalar value) { return value == static_cast<SkScalar>(static_cast<INT64>(value)); }

// A node's address into the hash in one step: the order is hashed at every show, over
// every node of the subtree.
VOID Mix(UINT64* hash, const CDrawNode* node) {
    *hash = (*hash ^ reinterpret_cast<UINTN>(node)) * 0x100000001B3ULL;
    *hash ^= *hash >> 29;
}

// A row of the kept image in or out: the processor's string move (the driver's memcpy),
// quicker over a list's width than a loop of vector moves.
VOID CopyRow(UINT32* destination, const UINT32* source, INT32 count) {
    if (count > 0)
        __builtin_memcpy(destination, source, static_cast<UINTN>(count) * sizeof(UINT32));
}

// Every node of a subtree, in drawing order (a node, then its children first to last).
VOID HashSubtree(const CDrawNode* node, UINT64* hash) {
    for (; node != nullptr; node = node->mNextSibling) {
        Mix(hash, node);
        if (node->mFirstChild != nullptr) {
            HashSubtree(node->mFirstChild, hash);
            Mix(hash, nullptr);
        }
    }
}

}  // namespace

CSaveUnder::~CSaveUnder() {
    HeapFree(mImages[0].Pixels);
    HeapFree(mImages[1].Pixels);
}

BOOLEAN CSaveUnder::Holds(const CDrawNode* node) const {
    return mNode != nullptr && node != nullptr && (node == mNode || mNode->IsAncestorOf(node));
}

VOID CSaveUnder::PayOwedImage() {
    if (!mOwed)
        return;
    mOwed = 0;
    const IMAGE& owed = mImages[mShownAtCompose];
    if (owed.Pixels == nullptr || mOwedInto == nullptr)
        return;
    const UINTN width = static_cast<UINTN>(mArea.width());
    for (INT32 row = 0; row < mArea.height(); row++)
        CopyRow(mOwedInto + static_cast<UINTN>(row) * mOwedStride, owed.Pixels + static_cast<UINTN>(row) * width,
                mArea.width());
}

VOID CSaveUnder::OweKeptImage(const SkBitmap& backBuffer) {
    if (mCopying == nullptr || mCopying->Pixels == nullptr || !mCopying->Refresh.isEmpty() ||
        mCopying != &mImages[mShownAtCompose] || backBuffer.getPixels() == nullptr) {
        CopyKeptRows(backBuffer, 0, mArea.height());
        return;
    }
    if (mCopyingInPlace)
        return;  // what the back buffer holds is the image the screen showed before
    mOwed = 1;
    mOwedInto = backBuffer.getAddr32(mArea.fLeft, mArea.fTop);
    mOwedStride = backBuffer.rowBytes() / sizeof(UINT32);
}

VOID CSaveUnder::Forget() {
    PayOwedImage();
    mNode = nullptr;
    mArea.setEmpty();
    for (IMAGE& image : mImages) {
        image.Valid = 0;
        image.Refresh.setEmpty();
    }
    mToggleArea.setEmpty();
    mReorderArea.setEmpty();
    mToggled = 0;
    mFrameStale.setEmpty();
    mStale.setEmpty();
    mShownOrder = mKeptOrder = 0;
}

BOOLEAN CSaveUnder::BeginToggle(CDrawNode* node, BOOLEAN shown) {
    if (node == nullptr)
        return FALSE;
    if (node != mNode) {
        if (KeepsOtherImage())
            return FALSE;
        // The caller released what the last subtree held. What this frame changed before
        // is of unknown nodes.
        Forget();
        mNode = node;
        mShownAtCompose = shown ? 1 : 0;
        mForeignThisFrame = 1;
    }
    return TRUE;
}

BOOLEAN CSaveUnder::EndToggle(const SkRect& screen, UINT64 mostPixels, UINT32 count, const SkRect* dirty) {
    mToggled = 1;
    SkRect area = mToggleArea;
    if (area.isEmpty() || !area.intersect(screen)) {
        // Nothing on the screen: nothing to keep or compose, and what was kept is elsewhere.
        PayOwedImage();
        mImages[0].Valid = mImages[1].Valid = 0;
        mArea.setEmpty();
        return TRUE;
    }
    const SkIRect whole = WholePixels(area);
    const UINT64 pixels = static_cast<UINT64>(whole.width()) * static_cast<UINT64>(whole.height());
    if (!IsWhole(area.fLeft) || !IsWhole(area.fTop) || !IsWhole(area.fRight) || !IsWhole(area.fBottom) ||
        pixels < kFewestKeptPixels || pixels > mostPixels)
        return FALSE;
    if (whole != mArea) {
        // Another place: what the dirty rectangles hold met the area without being told apart.
        PayOwedImage();
        mImages[0].Valid = mImages[1].Valid = 0;
        mArea = whole;
        for (UINT32 i = 0; i < count; i++)
            if (SkIRect::Intersects(WholePixels(dirty[i]), mArea))
                mForeignThisFrame = 1;
    }
    return TRUE;
}

BOOLEAN CSaveUnder::Note(const SkRect& area, const CDrawNode* cause, BOOLEAN reorder) {
    if (mNode == nullptr || mArea.isEmpty())
        return FALSE;
    const SkIRect whole = WholePixels(area);
    SkIRect met = whole;
    if (!met.intersect(mArea))
        return FALSE;
    IMAGE& shown = mImages[mShownAtCompose];
    if (Holds(cause)) {
        // A change of order inside the area: a copy brings the order it was taken with.
        if (reorder && mArea.contains(whole)) {
            mReorderArea.join(area);
            return TRUE;
        }
        mFrameStale.join(met);
        shown.Refresh.join(met);
        if (!mShownAtCompose)
            mStale.join(met);
        return FALSE;
    }
    mForeignThisFrame = 1;
    shown.Refresh.join(met);
    mImages[mShownAtCompose ? 0 : 1].Valid = 0;
    return FALSE;
}

BOOLEAN CSaveUnder::IsShown(CDrawNode* root) const {
    for (CDrawNode* node = mNode; node != nullptr; node = node->mParent) {
        if (!node->mVisible)
            return FALSE;
        if (node == root)
            return TRUE;
    }
    return FALSE;
}

UINT64 CSaveUnder::DrawingOrderOf(CDrawNode* root) const {
    // Whether another node is drawn before or after the subtree is settled where their
    // paths from the root part: by the order of the children of one of the subtree's
    // ancestors. Those children lists and the subtree's own nodes are the whole order the
    // image with the subtree depends on (an order change among the other nodes changes
    // what the screen shows there, and its dirty rectangles drop the image).
    UINT64 hash = 0xCBF29CE484222325ULL;
    if (mNode == nullptr || root == nullptr)
        return 0;
    Mix(&hash, mNode);
    if (mNode->mFirstChild != nullptr)
        HashSubtree(mNode->mFirstChild, &hash);
    for (const CDrawNode* node = mNode; node != root && node->mParent != nullptr; node = node->mParent) {
        Mix(&hash, nullptr);
        for (const CDrawNode* sibling = node->mParent->mFirstChild; sibling != nullptr; sibling = sibling->mNextSibling)
            Mix(&hash, sibling);
    }
    return hash | 1;  // 0 is "not known"
}

BOOLEAN CSaveUnder::Reserve(IMAGE* image, UINT64 pixels) {
    if (pixels <= image->Capacity)
        return image->Pixels != nullptr;
    UINTN bytes = 0;
    if (!CheckedMultiply(static_cast<UINTN>(pixels), sizeof(UINT32), &bytes))
        return FALSE;
    HeapFree(image->Pixels);
    image->Pixels = static_cast<UINT32*>(HeapAllocate(bytes));
    image->Capacity = image->Pixels != nullptr ? pixels : 0;
    return image->Pixels != nullptr;
}

// The back buffer's pixels of `part` (inside the area) into the image.
VOID CSaveUnder::Take(IMAGE* image, const SkBitmap& backBuffer, const SkIRect& part) const {
    const UINTN width = static_cast<UINTN>(mArea.width());
    for (INT32 y = part.fTop; y < part.fBottom; y++)
        CopyRow(image->Pixels + static_cast<UINTN>(y - mArea.fTop) * width + (part.fLeft - mArea.fLeft),
                backBuffer.getAddr32(part.fLeft, y), part.width());
}

BOOLEAN CSaveUnder::BeforeCompose(CDrawNode* root, const SkBitmap& backBuffer, SkIRect* stale) {
    stale->setEmpty();
    if (mNode == nullptr)
        return FALSE;
    const BOOLEAN shown = mToggled ? IsShown(root) : mShownAtCompose;
    mToggled = 0;
    // Owed the image the screen shows, the back buffer holds the other: a show or hide back
    // to it with nothing else changed in the area needs it in no copy.
    mCopyingInPlace = 0;
    if (mOwed) {
        const bool back = (shown ? 1 : 0) != mShownAtCompose && !mForeignThisFrame && mFrameStale.isEmpty() &&
                          mImages[0].Valid && mImages[1].Valid &&
                          mImages[mShownAtCompose].Refresh.isEmpty() && backBuffer.getPixels() == mBufferPixels &&
                          mOwedInto == (backBuffer.getPixels() != nullptr ? backBuffer.getAddr32(mArea.fLeft, mArea.fTop)
                                                                          : nullptr);
        if (back) {
            mOwed = 0;
            mCopyingInPlace = 1;
        } else {
            PayOwedImage();
        }
    }
    if (shown == mShownAtCompose || mArea.isEmpty()) {
        // Shown and hidden again, or off the screen: what is held is composed.
        SkIRect held = WholePixels(mToggleArea);
        held.join(WholePixels(mReorderArea));
        if (held.intersect(mArea))
            mImages[mShownAtCompose].Refresh.join(held);
        return FALSE;
    }
    const UINT64 pixels = static_cast<UINT64>(mArea.width()) * static_cast<UINT64>(mArea.height());
    const bool sameBuffer = backBuffer.getPixels() != nullptr && backBuffer.getPixels() == mBufferPixels &&
                            backBuffer.width() == mBufferWidth && backBuffer.height() == mBufferHeight;
    const bool inside = SkIRect::MakeWH(backBuffer.width(), backBuffer.height()).contains(mArea) &&
                        backBuffer.getPixels() != nullptr;
    if (!sameBuffer)
        mImages[0].Valid = mImages[1].Valid = 0;
    mBufferPixels = backBuffer.getPixels();
    mBufferWidth = backBuffer.width();
    mBufferHeight = backBuffer.height();

    // The image the screen showed: the back buffer holds it as the frame before this one,
    // unless a change of another node met the area since.
    IMAGE& left = mImages[mShownAtCompose];
    if (mForeignThisFrame || !inside) {
        left.Valid = 0;
    } else if (left.Valid) {
        SkIRect part = left.Refresh;
        if (part.intersect(mArea))
            Take(&left, backBuffer, part);
    } else if (Reserve(&left, pixels)) {
        Take(&left, backBuffer, mArea);
        left.Valid = 1;
    }
    left.Refresh.setEmpty();
    const UINT64 earlierOrder = mShownOrder;
    if (left.Valid && mShownAtCompose) {
        mKeptOrder = earlierOrder;
        mStale = mFrameStale;
    }

    mShownAtCompose = shown ? 1 : 0;
    if (shown) {
        mShownOrder = DrawingOrderOf(root);
        mOrderTaken = 1;
    }
    IMAGE& wanted = mImages[mShownAtCompose];
    const bool copy = wanted.Valid && inside && (!shown || (mKeptOrder != 0 && mKeptOrder == mShownOrder));
    if (!copy && mCopyingInPlace) {
        // Composed whole: whatever the back buffer holds there is drawn over.
        mCopyingInPlace = 0;
    }
    if (copy) {
        mCopying = &wanted;
        if (shown)
            *stale = mStale;
        // What this frame composes over it.
        wanted.Refresh = mFrameStale;
        wanted.Refresh.join(*stale);
        mKeptCopies++;
        return TRUE;
    }
    // Composed whole this frame: taken whole at the next show or hide.
    wanted.Valid = inside && Reserve(&wanted, pixels) ? 1 : 0;
    wanted.Refresh = mArea;
    return FALSE;
}
VOID CSaveUnder::CopyKeptRows(const SkBitmap& backBuffer, INT32 first, INT32 count) {
    if (mCopying == nullptr || mCopying->Pixels == nullptr || mCopyingInPlace)
        return;
    const UINTN width = static_cast<UINTN>(mArea.width());
    for (INT32 row = first; row < first + count && row < mArea.height(); row++)
        CopyRow(backBuffer.getAddr32(mArea.fLeft, mArea.fTop + row), mCopying->Pixels + static_cast<UINTN>(row) * width,
                mArea.width());
}

VOID CSaveUnder::AfterCompose(CDrawNode* root) {
    mCopying = nullptr;
    mCopyingInPlace = 0;
    mForeignThisFrame = 0;
    mFrameStale.setEmpty();
    if (mNode == nullptr)
        return;
    // Shown or hidden with an ancestor (or taken into or out of the tree): the images were
    // not followed through it.
    const BOOLEAN shown = IsShown(root);
    if (shown != mShownAtCompose) {
        PayOwedImage();
        mImages[0].Valid = mImages[1].Valid = 0;
        mShownAtCompose = shown ? 1 : 0;
    }
    if (shown && !mOrderTaken)
        mShownOrder = DrawingOrderOf(root);
    mOrderTaken = 0;
}
