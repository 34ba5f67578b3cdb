// The display surface (the screen and a saved copy of it) and the screen manager: the back
// buffer every frame is drawn into, the scene's root, cursor, tooltip and key-target nodes,
// and the dirty rectangles that are composed and copied to the screen each turn.
#pragma once

#include "platform/gfx/canvas.h"
#include "toolkit/gui_runtime.h"
#include "toolkit/occlusion.h"
#include "toolkit/save_under.h"
#include "uefi/protocol/graphics_output.h"

class CDrawNode;

struct DISPLAY_SURFACE {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput;
    UINT32 ScreenWidth;  // pixels; the row length of every copy to the screen
    UINT32 ScreenHeight;
    UINT32* SavedScreen;  // whole-screen copy made by SaveScreen; null when none
};

DISPLAY_SURFACE* GetDisplaySurface();
VOID SaveScreen(DISPLAY_SURFACE* surface);
VOID RestoreScreen(DISPLAY_SURFACE* surface);
// Copies each rectangle of the back buffer's pixels (rows of screen width) to the screen.
VOID BlitDirtyRects(DISPLAY_SURFACE* surface, UINT32 count, const SkRect* rects, const VOID* pixels);

constexpr UINT32 kMostDirtyRects = 40;

class CScreenManager final : public CBroadcastHandler {
public:
    TOOLKIT_HEAP_OBJECT
    CScreenManager() = default;

    // Slot 0: type 1 repaints the dirty layers, type 2 composes and copies to the screen.
    VOID OnBroadcast(UINT32 type, UINT32 argument) override;

    VOID InvalidateNode(CDrawNode* node);
    // Asks the next turn for a layer walk.
    VOID RequestLayerUpdate();
    // Whether the hidden `node` keeps its subtree's layers. One hidden subtree at a time
    // keeps them, and only while they take no more than the back buffer's bytes: showing a
    // closed drop-down's list again then only composes it. Another subtree that qualifies
    // takes over, and the one before lets its layers go if it is still hidden.
    BOOLEAN KeepsHiddenLayers(CDrawNode* node);
    VOID AddDirtyRect(CDrawNode* node);
    // The same for an area in screen pixels, with the node whose change it shows (null: not
    // known) and whether it comes from a change of drawing order: the kept pixels of a
    // shown and hidden subtree are dropped by any change in their area but the subtree's.
    VOID AddDirtyArea(SkRect area, const CDrawNode* cause = nullptr, UINT8 reorder = 0);
    // Around the dirty areas of a node shown or hidden (CDrawNode::SetVisible): its area may
    // be kept apart, and the pixels kept for its other state copied in (mSaveUnder).
    BOOLEAN BeginVisibilityChange(CDrawNode* node);
    VOID EndVisibilityChange();

    // Session set-up: the root, cursor and tooltip nodes (borrowed; the root component owns
    // them), the screen rectangle from the root's bounds, a back buffer of the root's size
    // and the two broadcast registrations. EFI_OUT_OF_RESOURCES without a back buffer.
    EFI_STATUS BeginSession(CDrawNode* root, CDrawNode* cursor, CDrawNode* tooltip);
    // Forgets every node pointer to a node that is going away.
    VOID ForgetNode(const CDrawNode* node);

    UINT8 mComposeRequested = 0;
    UINT8 mLastFrameBlurred = 0;  // a node blurred the whole back buffer in the last compose
    UINT8 mLayersRequested = 0;
    INT32 mLayerBroadcastSlot = -1;
    INT32 mComposeBroadcastSlot = -1;
    CDrawNode* mRootNode = nullptr;
    CDrawNode* mCursorNode = nullptr;
    CDrawNode* mTooltipNode = nullptr;
    CDrawNode* mKeyTargetNode = nullptr;
    CDrawNode* mKeptHiddenNode = nullptr;  // the hidden subtree whose layers are kept
    SkBitmap mBackBuffer;
    SkCanvas mCanvas;
    UINT32 mDirtyCount = 0;
    SkRect mDirtyRects[kMostDirtyRects] = {};
    SkRect mScreenRect = {};
    // The opaque layers of the compose under way (inactive outside it).
    COcclusionMap mOcclusion;
    // The pixels kept for the subtree shown and hidden last (a drop-down's list).
    CSaveUnder mSaveUnder;
    UINT8 mFrameComposed = 0;  // the back buffer holds a composed frame
    UINT64 mComposedPixels = 0;  // of the dirty rectangles the last compose drew (for the tests)
    CDrawNode* mToggling = nullptr;

private:
    VOID MergeDirtyArea(SkRect area);
    VOID RequestCompose();
};

CScreenManager* GetScreenManager();
// The manager when one was built, without building it.
CScreenManager* PeekScreenManager();
VOID ResetScreenManager();
