// The display surface and the screen manager: dirty rectangles, the two drawing phases and
// the copy of the back buffer to the screen.
#include "toolkit/screen_manager.h"

#include "platform/gfx/matrix.h"
#include "platform/lib/checked_math.h"
#include "platform/lib/memory.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"

namespace {

// Turns changes in the node tree into pixels on the screen, in two phases driven by broadcasts.
// The first phase repaints layers from the root down. Changed screen areas are gathered in a short
// list of dirty rectangles, or held by mSaveUnder around a show or hide, and the second phase
// redraws those areas in the back buffer and copies them out with Blt. BeginSession has to come
// first: without a root node, areas are dropped and neither phase draws. The surface and the
// manager are built on first use and last until ResetScreenManager.
DISPLAY_SURFACE* gDisplaySurface = nullptr;
CScreenManager* gScreenManager = nullptr;

}  // namespace

// Zeroed memory leaves GraphicsOutput null, so the copy functions return early until it is set. A
// failed allocation returns null and is tried again on the next call, so callers have to test the
// result.
DISPLAY_SURFACE* GetDisplaySurface() {
    if (gDisplaySurface == nullptr)
        gDisplaySurface = static_cast<DISPLAY_SURFACE*>(AllocateZeroedHeapBlock(sizeof(DISPLAY_SURFACE)));
    return gDisplaySurface;
}

VOID SaveScreen(DISPLAY_SURFACE* surface) {
    if (surface == nullptr || surface->GraphicsOutput == nullptr || surface->GraphicsOutput->Mode == nullptr ||
        surface->GraphicsOutput->Mode->Info == nullptr)
        return;
    // The old copy goes first, so the early returns below leave SavedScreen null and not a picture
    // of another size.
    HeapFree(surface->SavedScreen);
    surface->SavedScreen = nullptr;
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = surface->GraphicsOutput->Mode->Info;
    UINTN width = info->HorizontalResolution;
    UINTN height = info->VerticalResolution;
    UINTN bytes = 0;
    // At four bytes per pixel, 1920 by 1080 needs 7680 * 1080 = 8294400 bytes. The checked product
    // stops a size that overflows UINTN from becoming a small buffer that Blt would write past.
    if (width == 0 || height == 0 || !CheckedMultiply(width * 4, height, &bytes))
        return;
    surface->SavedScreen = static_cast<UINT32*>(HeapAllocate(bytes));
    if (surface->SavedScreen == nullptr)
        return;
    (void)surface->GraphicsOutput->Blt(surface->GraphicsOutput,
                                       reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(surface->SavedScreen),
                                       EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height, width * 4);
}

// Keeps the copy after drawing it, so it can be restored again. The buffer has the size of the
// mode SaveScreen saw, while the dimensions here come from the current mode, so the mode must not
// change in between.
VOID RestoreScreen(DISPLAY_SURFACE* surface) {
    if (surface == nullptr || surface->SavedScreen == nullptr || surface->GraphicsOutput == nullptr ||
        surface->GraphicsOutput->Mode == nullptr || surface->GraphicsOutput->Mode->Info == nullptr)
        return;
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = surface->GraphicsOutput->Mode->Info;
    UINTN width = info->HorizontalResolution;
    (void)surface->GraphicsOutput->Blt(surface->GraphicsOutput,
                                       reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(surface->SavedScreen),
                                       EfiBltBufferToVideo, 0, 0, 0, 0, width, info->VerticalResolution, width * 4);
}

VOID BlitDirtyRects(DISPLAY_SURFACE* surface, UINT32 count, const SkRect* rects, const VOID* pixels) {
    if (surface == nullptr || surface->GraphicsOutput == nullptr || pixels == nullptr)
        return;
    // Source and destination share the same coordinates. Only the left and top edges are checked
    // here, so the rectangles must already be clipped, as MergeDirtyArea does against mScreenRect.
    for (UINT32 i = 0; i < count; i++) {
        INT32 left = static_cast<INT32>(rects[i].fLeft);
        INT32 top = static_cast<INT32>(rects[i].fTop);
        INT32 width = static_cast<INT32>(rects[i].fRight - rects[i].fLeft);
        INT32 height = static_cast<INT32>(rects[i].fBottom - rects[i].fTop);
        // Emptied entries of the list have nothing to copy.
        if (width <= 0 || height <= 0 || left < 0 || top < 0)
            continue;
        (void)surface->GraphicsOutput->Blt(
            surface->GraphicsOutput,
            reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(const_cast<VOID*>(pixels)), EfiBltBufferToVideo,
            static_cast<UINTN>(left), static_cast<UINTN>(top), static_cast<UINTN>(left), static_cast<UINTN>(top),
            static_cast<UINTN>(width), static_cast<UINTN>(height), static_cast<UINTN>(surface->ScreenWidth) * 4);
    }
}

CScreenManager* GetScreenManager() {
    if (gScreenManager == nullptr)
        gScreenManager = new CScreenManager();
    return gScreenManager;
}

CScreenManager* PeekScreenManager() { return gScreenManager; }

// Pointers handed out earlier by GetScreenManager or GetDisplaySurface dangle after this. Both
// globals return to null, so the next getter call builds a new object.
VOID ResetScreenManager() {
    delete gScreenManager;
    gScreenManager = nullptr;
    if (gDisplaySurface != nullptr) {
        HeapFree(gDisplaySurface->SavedScreen);
        HeapFree(gDisplaySurface);
        gDisplaySurface = nullptr;
    }
}

EFI_STATUS CScreenManager::BeginSession(CDrawNode* root, CDrawNode* cursor, CDrawNode* tooltip) {
    mRootNode = root;
    mCursorNode = cursor;
    mTooltipNode = tooltip;
    // The old session's state is cleared before the root is tested, so even a failing call leaves
    // no dirty rectangles or kept pixels from the session before.
    mDirtyCount = 0;
    mSaveUnder.Forget();
    mFrameComposed = 0;
    mToggling = nullptr;
    mScreenRect = root != nullptr ? root->GetBounds() : SkRect::MakeEmpty();
    // The canvas is given an empty bitmap first, so it no longer draws into the back buffer that
    // is reset next.
    mCanvas.setBitmapDevice(SkBitmap());
    mBackBuffer.reset();
    if (root == nullptr)
        return EFI_INVALID_PARAMETER;
    if (!mBackBuffer.setConfig(SkBitmap::kARGB_8888_Config, root->GetWidth(), root->GetHeight()) ||
        !mBackBuffer.allocPixels()) {
        mBackBuffer.reset();
        return EFI_OUT_OF_RESOURCES;
    }
    mBackBuffer.eraseColor(0xFF000000);
    mCanvas.setBitmapDevice(mBackBuffer);
    GUI_STATE* state = GetGuiState();
    // A slot of 0 or more is already registered, so a second session on the same manager does not
    // register the handler twice.
    if (mLayerBroadcastSlot < 0)
        mLayerBroadcastSlot = RegisterBroadcastHandler(state, this, GUI_BROADCAST_UPDATE_LAYERS, 0);
    if (mComposeBroadcastSlot < 0)
        mComposeBroadcastSlot = RegisterBroadcastHandler(state, this, GUI_BROADCAST_COMPOSE, 1);
    if (cursor != nullptr) {
        cursor->SetX(root->GetWidth() / 2);
        cursor->SetY(root->GetHeight() / 2);
    }
    return EFI_SUCCESS;
}

// Has to run before a node is destroyed, because the pointers here are borrowed. Losing the root
// also discards the pending rectangles and kept pixels, as they describe a scene that no longer
// exists.
VOID CScreenManager::ForgetNode(const CDrawNode* node) {
    if (mRootNode == node) {
        mRootNode = nullptr;
        mDirtyCount = 0;
        mSaveUnder.Forget();
    }
    mSaveUnder.ForgetNode(node);
    if (mToggling == node)
        mToggling = nullptr;
    if (mCursorNode == node)
        mCursorNode = nullptr;
    if (mTooltipNode == node)
        mTooltipNode = nullptr;
    if (mKeyTargetNode == node)
        mKeyTargetNode = nullptr;
    if (mKeptHiddenNode == node)
        mKeptHiddenNode = nullptr;
}

// The node must not be null. Nothing is painted here: the mark is picked up by the layer walk of a
// later broadcast, so several changes to one node cost one repaint.
VOID CScreenManager::InvalidateNode(CDrawNode* node) {
    node->MarkDirty();
    RequestLayerUpdate();
}

BOOLEAN CScreenManager::KeepsHiddenLayers(CDrawNode* node) {
    // A hidden node inside the kept subtree is kept with it.
    if (mKeptHiddenNode != nullptr && mKeptHiddenNode != node && !mKeptHiddenNode->GetVisible() &&
        mKeptHiddenNode->IsAncestorOf(node))
        return TRUE;
    // Counted each time: the subtree may have grown while it was shown.
    const UINT64 budget = static_cast<UINT64>(mBackBuffer.rowBytes()) * static_cast<UINT64>(mBackBuffer.height());
    const UINT64 bytes = node->SubtreeLayerBytes(budget);
    // With nothing to keep, or too much, the node gives up the slot if it held it. Its own layers
    // are not dropped here; FALSE only reports that they are not kept.
    if (bytes == 0 || bytes > budget) {
        if (node == mKeptHiddenNode)
            mKeptHiddenNode = nullptr;
        return FALSE;
    }
    CDrawNode* previous = mKeptHiddenNode;
    mKeptHiddenNode = node;
    // A previous subtree that is visible again still needs its layers, and one inside the new
    // subtree is now kept as part of it, so neither is dropped.
    if (previous != nullptr && previous != node && !previous->GetVisible() && !node->IsAncestorOf(previous))
        previous->DropLayers();
    return TRUE;
}

VOID CScreenManager::RequestLayerUpdate() {
    // The flag folds any number of requests into one until OnBroadcast clears it.
    if (!mLayersRequested) {
        if (GUI_STATE* state = GetGuiState())
            state->LayerUpdateRequest = 1;
        mLayersRequested = 1;
    }
}

VOID CScreenManager::AddDirtyRect(CDrawNode* node) {
    if (mRootNode == nullptr)
        return;
    SkRect r = node->GetBounds();
    if (node->GetOutsetDirtyArea()) {
        SkScalar outset = SkIntToScalar(node->GetDirtyOutset());
        r.outset(outset, outset);
    }
    INT32 rotation = node->GetRotation();
    if (rotation != 0) {
        SkMatrix matrix;
        matrix.setRotate(SkIntToScalar(rotation), SkIntToScalar(node->GetAbsoluteX() + node->GetPivotX()),
                         SkIntToScalar(node->GetAbsoluteY() + node->GetPivotY()));
        SkRect rotated;
        matrix.mapRect(&rotated, r);
        // Casting cuts towards zero, so one pixel is added on each side to cover the fractions: a
        // right edge of 120.7 becomes 121, and a left edge of -0.5 becomes -1. The unrotated
        // bounds stay in the union.
        r.join(SkIntToScalar(static_cast<INT32>(rotated.fLeft) - 1), SkIntToScalar(static_cast<INT32>(rotated.fTop) - 1),
               SkIntToScalar(static_cast<INT32>(rotated.fRight) + 1),
               SkIntToScalar(static_cast<INT32>(rotated.fBottom) + 1));
    }
    AddDirtyArea(r, node);
}

VOID CScreenManager::RequestCompose() {
    if (!mComposeRequested) {
        if (GUI_STATE* state = GetGuiState())
            state->ComposeRequest = 1;
        mComposeRequested = 1;
    }
}

// Sends an area one of three ways: to the toggle in progress, to mSaveUnder if it takes charge of
// it, or to the dirty list. The first two still request a compose, since that is where held areas
// are settled.
VOID CScreenManager::AddDirtyArea(SkRect r, const CDrawNode* cause, UINT8 reorder) {
    if (mRootNode == nullptr || !SkRect::Intersects(r, mScreenRect))
        return;
    if (mToggling != nullptr) {
        mSaveUnder.Toggle(r);
        RequestCompose();
        return;
    }
    if (mSaveUnder.Note(r, cause, reorder)) {
        RequestCompose();
        return;
    }
    MergeDirtyArea(r);
}

namespace {

// Hidden ancestors count, and so does the root's own flag, because visibility is tested before the
// root is recognised. A node that is not attached below the root gives FALSE.
BOOLEAN IsShownUnder(const CDrawNode* node, const CDrawNode* root) {
    for (; node != nullptr; node = node->mParent) {
        if (!node->mVisible)
            return FALSE;
        if (node == root)
            return TRUE;
    }
    return FALSE;
}

}  // namespace

// After TRUE the caller must call EndVisibilityChange, since until then each area that touches the
// screen goes to mSaveUnder. Changes do not nest: a second one started meanwhile gets FALSE and
// its areas join the first.
BOOLEAN CScreenManager::BeginVisibilityChange(CDrawNode* node) {
    if (mRootNode == nullptr || mToggling != nullptr || node == nullptr)
        return FALSE;
    // Another subtree takes the place only while nothing is kept: what the last one held
    // goes to the dirty rectangles first.
    if (mSaveUnder.Node() != node && !mSaveUnder.KeepsOtherImage())
        mSaveUnder.Release([this](const SkRect& area) { MergeDirtyArea(area); });
    if (!mSaveUnder.BeginToggle(node, IsShownUnder(node, mRootNode)))
        return FALSE;
    mToggling = node;
    return TRUE;
}

VOID CScreenManager::EndVisibilityChange() {
    // For a back buffer of 1920 by 1080 the limit is 2073600 / 4 = 518400 pixels.
    mToggling = nullptr;
    // A quarter of the screen at most: the pixels are kept beside the back buffer.
    const UINT64 most = static_cast<UINT64>(mBackBuffer.width()) * static_cast<UINT64>(mBackBuffer.height()) / 4;
    if (!mSaveUnder.EndToggle(mScreenRect, most, mDirtyCount, mDirtyRects)) {
        // The held areas must reach the dirty list before Forget, or the screen would keep showing
        // the old pixels there.
        mSaveUnder.Release([this](const SkRect& area) { MergeDirtyArea(area); });
        mSaveUnder.Forget();
    }
}

VOID CScreenManager::MergeDirtyArea(SkRect r) {
    if (!SkRect::Intersects(r, mScreenRect))
        return;
    // Clipping on entry keeps every stored rectangle inside the screen, which BlitDirtyRects
    // relies on.
    r.intersect(mScreenRect);
    UINT32 hit = mDirtyCount;
    for (UINT32 i = 0; i < mDirtyCount; i++) {
        if (SkRect::Intersects(mDirtyRects[i], r)) {
            hit = i;
            break;
        }
    }
    // The first entry touched grows to the bounding box: (40,40,80,80) joined with (10,10,50,50)
    // becomes (10,10,80,80). Later entries that the grown box touches are absorbed too. Earlier
    // ones are not tested again, so the list covers every area but its entries may overlap.
    if (hit < mDirtyCount) {
        SkRect& entry = mDirtyRects[hit];
        entry.join(r);
        entry.intersect(mScreenRect);
        for (UINT32 j = hit + 1; j < mDirtyCount; j++) {
            if (!SkRect::Intersects(mDirtyRects[j], entry))
                continue;
            entry.join(mDirtyRects[j]);
            // An absorbed entry is emptied in place and still counts in mDirtyCount, so users of
            // the list must accept empty rectangles.
            mDirtyRects[j].setEmpty();
        }
    } else if (mDirtyCount == kMostDirtyRects) {
        // With all 40 entries in use and none touched, the list collapses to the whole screen:
        // more drawing, but no area is lost.
        mDirtyRects[0] = mScreenRect;
        mDirtyCount = 1;
    } else {
        mDirtyRects[mDirtyCount++] = r;
    }
    RequestCompose();
}

VOID CScreenManager::OnBroadcast(UINT32 type, UINT32 argument) {
    (void)argument;
    if (type == GUI_BROADCAST_UPDATE_LAYERS) {
        // Cleared first: a node made dirty during the walk (a paint that changes another
        // node) asks for the next turn's walk again.
        mLayersRequested = 0;
        if (mRootNode != nullptr) {
            // Clean subtrees may be skipped only if no geometry changed since the last walk. The
            // change flag is cleared before UpdateLayer, so a change made during the walk is seen
            // by the next one.
            CDrawNode::sSkipCleanSubtrees = CDrawNode::sGeometryChanged ? 0 : 1;
            CDrawNode::sGeometryChanged = 0;
            mRootNode->UpdateLayer();
            CDrawNode::sSkipCleanSubtrees = 0;
        }
    } else if (type == GUI_BROADCAST_COMPOSE) {
        if (mRootNode != nullptr) {
            // A node that blurs what lies behind it blurs the whole back buffer: all of it
            // must be this frame's, or the pixels outside the dirty rectangles would be
            // blurred again on every compose and drift.
            // The first frame without it is drawn whole as well: the blurred pixels go.
            const bool blurred = CDrawNode::sBlurBehindNodes != 0 && mRootNode->HasVisibleBlurBehind();
            // A shown or hidden subtree whose other state is kept: that image is copied in,
            // and only what changed inside the subtree since it was taken is composed over
            // it.
            SkIRect copied = SkIRect::MakeEmpty();
            SkIRect stale;
            // Kept pixels are of no use when this frame or the last one is blurred, or when the
            // back buffer holds no composed frame yet.
            if (blurred || mLastFrameBlurred || !mFrameComposed)
                mSaveUnder.Drop();
            bool copiedToScreen = false;
            if (mSaveUnder.BeforeCompose(mRootNode, mBackBuffer, &stale)) {
                // The area is read before Release. The empty callback discards the held areas,
                // because the kept image already covers them; only the stale part is drawn again.
                copied = mSaveUnder.Area();
                mSaveUnder.Release([](const SkRect&) {});
                if (!stale.isEmpty())
                    MergeDirtyArea(SkRect::Make(stale));
                // The short way to the screen is open only if no dirty rectangle touches the
                // copied area, as otherwise nodes must be composed over the image in the back
                // buffer.
                bool alone = !blurred && !mLastFrameBlurred;
                for (UINT32 i = 0; alone && i < mDirtyCount; i++)
                    alone = !SkRect::Intersects(mDirtyRects[i], SkRect::Make(copied));
                // Nothing is composed over it: it goes from the kept image straight on to the
                // screen, and the back buffer keeps the image it holds until it needs the other
                // (a show or hide back to it copies nothing in).
                if (alone)
                    mSaveUnder.OweKeptImage(mBackBuffer);
                DISPLAY_SURFACE* surface = GetDisplaySurface();
                // The kept pixels are packed to the area's own width, so Blt reads from 0, 0 with
                // a row length of that width and not the screen's.
                if (alone && mSaveUnder.OwesKeptImage()) {
                    if (surface != nullptr && surface->GraphicsOutput != nullptr)
                        (void)surface->GraphicsOutput->Blt(
                            surface->GraphicsOutput,
                            reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(const_cast<UINT32*>(mSaveUnder.KeptPixels())),
                            EfiBltBufferToVideo, 0, 0, static_cast<UINTN>(copied.fLeft), static_cast<UINTN>(copied.fTop),
                            static_cast<UINTN>(copied.width()), static_cast<UINTN>(copied.height()),
                            static_cast<UINTN>(copied.width()) * 4);
                } else if (alone) {
                    // No image is owed, so the back buffer itself holds the right pixels for this
                    // area and they are copied from there.
                    const SkRect area = SkRect::Make(copied);
                    BlitDirtyRects(surface, 1, &area, mBackBuffer.getPixels());
                }
                // Must come before the compose below, which draws the dirty parts over these rows.
                if (!alone)
                    mSaveUnder.CopyKeptRows(mBackBuffer, 0, copied.height());
                copiedToScreen = alone;
            } else {
                // No kept image fits, so the held areas become ordinary dirty rectangles and are
                // composed.
                mSaveUnder.Release([this](const SkRect& area) { MergeDirtyArea(area); });
            }
            if (blurred || mLastFrameBlurred) {
                mDirtyRects[0] = mScreenRect;
                mDirtyCount = 1;
            }
            mLastFrameBlurred = blurred;
            // What no node covers reads black, not the previous frame: a cursor over an
            // uncovered area would otherwise leave a trail. A scene whose first layer is
            // opaque and covers the screen (a screen's background) needs no clearing.
            if (!mRootNode->CoversWithOpaqueLayer(mScreenRect)) {
                for (UINT32 i = 0; i < mDirtyCount; i++) {
                    SkIRect area;
                    // Rounded outwards, so pixels that a rectangle covers only in part are cleared
                    // as well.
                    mDirtyRects[i].roundOut(&area);
                    mBackBuffer.eraseArea(area, 0xFF000000);
                }
            }
            SkRect clip = mScreenRect;
            mComposedPixels = 0;
            for (UINT32 i = 0; i < mDirtyCount; i++)
                mComposedPixels += static_cast<UINT64>(mDirtyRects[i].width() * mDirtyRects[i].height());
            if (mDirtyCount > 0) {
                // The map describes this scene and these rectangles only, so it is built for each
                // compose and cleared straight after.
                mOcclusion.Build(mRootNode, mCanvas, clip, mDirtyCount, mDirtyRects);
                if (mOcclusion.CanComposeInBands())
                    ComposeInBands(mOcclusion, mBackBuffer, mDirtyCount, mDirtyRects);
                else
                    mRootNode->Compose(&mCanvas, mDirtyCount, mDirtyRects, &clip, 0, 0);
                mOcclusion.Clear();
            }
            mSaveUnder.AfterCompose(mRootNode);
            mFrameComposed = 1;
            // Copied out only now, so that the screen gets the kept image together with what was
            // composed over it.
            if (!copied.isEmpty() && !copiedToScreen) {
                const SkRect area = SkRect::Make(copied);
                BlitDirtyRects(GetDisplaySurface(), 1, &area, mBackBuffer.getPixels());
            }
            BlitDirtyRects(GetDisplaySurface(), mDirtyCount, mDirtyRects, mBackBuffer.getPixels());
        }
        mDirtyCount = 0;
        // Cleared last, unlike the layer flag: while it is set, the MergeDirtyArea calls made
        // during the compose do not ask for another turn.
        mComposeRequested = 0;
    }
}
