// The screen area of one subtree that is shown and hidden in turn (a drop-down's list), kept
// beside the back buffer in both states, so that the compose that shows or hides it again
// is one copy instead of a compose of the whole area.
//
// Two images of the area are kept: the screen without the subtree (what a hide brings
// back) and the screen with it (what a show brings back). The one the screen shows follows
// the back buffer: where a change reaches the area, the image is taken again from the back
// buffer there, at the next show or hide, before the other image is copied in. The other
// image is only as good as the dirty rectangles say: every change in the area that belongs
// to no node of the subtree (a clock beneath ticking, a dialog over it, a row moving) drops
// it, and the next show or hide composes the area as before. A change inside the subtree
// leaves the image without it as it is; while the subtree is hidden it is composed again
// over the image with it when that is shown. A change of drawing order leaves no dirty
// rectangle while the subtree is hidden, so the image with it keeps the drawing order it
// was taken with (of the subtree among its ancestors' children, and of its own nodes) and
// is used only while that is the same.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/rect.h"
#include "toolkit/toolkit_heap.h"
#include "uefi/base.h"

class CDrawNode;

class CSaveUnder {
public:
    TOOLKIT_HEAP_OBJECT
    CSaveUnder() = default;
    ~CSaveUnder();
    CSaveUnder(const CSaveUnder&) = delete;
    CSaveUnder& operator=(const CSaveUnder&) = delete;

    // The subtree the pixels are kept for, or null.
    CDrawNode* Node() const { return mNode; }
    // Whether the image that a show or hide would bring back is kept.
    BOOLEAN KeepsOtherImage() const { return mNode != nullptr && mImages[mShownAtCompose ? 0 : 1].Valid; }
    const SkIRect& Area() const { return mArea; }
    // Whether `node` is the subtree's root or one of its nodes.
    BOOLEAN Holds(const CDrawNode* node) const;
    // The subtree's visibility changes: whether the area it dirties is held here rather than
    // in the dirty rectangles (the manager then hands each of them to Toggle). `shown` is
    // whether the node was shown before the change. A node other than the kept one takes
    // the place only while nothing is kept.
    BOOLEAN BeginToggle(CDrawNode* node, BOOLEAN shown);
    VOID Toggle(const SkRect& area) { mToggleArea.join(area); }
    // The toggle's area is known: false when it cannot be kept (not whole pixels, too small
    // or larger than `mostPixels`); the caller then composes it as any other dirty area and
    // the place is given up. A change of area drops the kept images; the dirty rectangles
    // already waiting (`count`, `dirty`) are then taken for changes of other nodes.
    BOOLEAN EndToggle(const SkRect& screen, UINT64 mostPixels, UINT32 count, const SkRect* dirty);
    // A dirty area outside a toggle, with the node that caused it (null: unknown) and
    // whether it comes from a change of drawing order. True when it is held here (a change
    // of order within the subtree's area, which a copy of the kept image makes good).
    BOOLEAN Note(const SkRect& area, const CDrawNode* cause, BOOLEAN reorder);
    // Whatever is held (the toggles' and reorders' areas), handed to `add` and forgotten.
    template <typename Add>
    VOID Release(Add add) {
        if (!mToggleArea.isEmpty())
            add(mToggleArea);
        if (!mReorderArea.isEmpty())
            add(mReorderArea);
        mToggleArea.setEmpty();
        mReorderArea.setEmpty();
        mToggled = 0;
    }
    // The drawing order of the subtree among the other nodes and of its own nodes, as one
    // number.
    UINT64 DrawingOrderOf(CDrawNode* root) const;

    // Run before the frame's compose: when the subtree was shown or hidden since the last
    // compose, brings the image it showed up to date from the back buffer and copies the
    // other one in if it is kept, returning true (the area then needs no compose, only a
    // copy to the screen; `stale` is set to what changed inside the subtree since the image
    // was taken, to be composed over it). `root` is the screen's root node.
    BOOLEAN BeforeCompose(CDrawNode* root, const SkBitmap& backBuffer, SkIRect* stale);
    // After a BeforeCompose that returned true and before the compose: the kept image's rows
    // `first` to `first + count` (of the area) into the back buffer, in as many calls as the
    // caller likes (a band at a time, each copied on to the screen while it is in the cache).
    VOID CopyKeptRows(const SkBitmap& backBuffer, INT32 first, INT32 count);
    // Instead of CopyKeptRows, when nothing is composed over the kept image this frame: the
    // caller copies `KeptPixels()` (rows of the area's width) straight on to the screen, and
    // the back buffer is owed them. It keeps the image it held, which is the other kept one,
    // so that the show or hide that comes back to it copies nothing into the back buffer;
    // anything else first pays what is owed (every change of the images, the area or the
    // node, and any other compose).
    const UINT32* KeptPixels() const { return mCopying != nullptr ? mCopying->Pixels : nullptr; }
    VOID OweKeptImage(const SkBitmap& backBuffer);
    BOOLEAN OwesKeptImage() const { return mOwed; }
    // Run after every compose (the frame's changes have been classified).
    VOID AfterCompose(CDrawNode* root);
    // Drops both images: the back buffer does not hold the frame before this one (a frame
    // that is blurred, none composed yet).
    VOID Drop() {
        PayOwedImage();
        mImages[0].Valid = mImages[1].Valid = 0;
        mForeignThisFrame = 1;
    }
    // Forgets the subtree too (it goes away, or the session ends).
    VOID Forget();
    VOID ForgetNode(const CDrawNode* node) {
        if (node != nullptr && node == mNode)
            Forget();
    }
    // How many shows and hides copied a kept image in (for the tests).
    UINT32 mKeptCopies = 0;

private:
    struct IMAGE {
        UINT32* Pixels = nullptr;
        UINT64 Capacity = 0;  // pixels
        UINT8 Valid = 0;
        // Where the back buffer changed since the image was last taken from it (the image
        // the screen shows) or was copied in.
        SkIRect Refresh = SkIRect::MakeEmpty();
    };
    BOOLEAN IsShown(CDrawNode* root) const;
    BOOLEAN Reserve(IMAGE* image, UINT64 pixels);
    VOID Take(IMAGE* image, const SkBitmap& backBuffer, const SkIRect& part) const;
    // The image the screen shows into the back buffer, when it is owed.
    VOID PayOwedImage();

    CDrawNode* mNode = nullptr;
    SkIRect mArea = SkIRect::MakeEmpty();
    IMAGE mImages[2];  // without the subtree, with it
    // The back buffer the images were taken from.
    const VOID* mBufferPixels = nullptr;
    INT32 mBufferWidth = 0;
    INT32 mBufferHeight = 0;
    // What is held during a frame.
    SkRect mToggleArea = SkRect::MakeEmpty();
    SkRect mReorderArea = SkRect::MakeEmpty();
    UINT8 mToggled = 0;
    UINT8 mShownAtCompose = 0;  // also the image the screen shows
    // A change of no node of the subtree reached the area since the last compose: the back
    // buffer no longer holds this frame's pixels there.
    UINT8 mForeignThisFrame = 0;
    // Changes inside the subtree since the last compose, and since the image with it was
    // taken.
    SkIRect mFrameStale = SkIRect::MakeEmpty();
    SkIRect mStale = SkIRect::MakeEmpty();
    // The drawing order at the last compose while shown, and the one the image with the
    // subtree was taken with.
    UINT64 mShownOrder = 0;
    UINT64 mKeptOrder = 0;
    UINT8 mOrderTaken = 0;  // this compose's order is known already
    IMAGE* mCopying = nullptr;  // the image a show or hide copies in, during its compose
    // The back buffer's area still holds the image the screen does not show
    // (mImages[!mShownAtCompose]); the one it shows is owed to it, at `mOwedInto`, a row
    // every `mOwedStride` pixels.
    UINT8 mOwed = 0;
    UINT8 mCopyingInPlace = 0;  // this compose's kept image is in the back buffer already
    UINT32* mOwedInto = nullptr;
    UINTN mOwedStride = 0;
};
