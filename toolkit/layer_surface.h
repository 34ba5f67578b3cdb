// CLayerSurface: the cached picture of one drawing node's own content, a canvas over a
// 32-bit ARGB bitmap whose pixels it owns. BoxBlurBitmap: the blur behind dialogs.
#pragma once

#include "platform/gfx/blend.h"
#include "platform/gfx/canvas.h"
#include "toolkit/toolkit_heap.h"

class CLayerSurface {
public:
    TOOLKIT_HEAP_OBJECT
    // Transparent black. Without pixel memory (pool exhausted, or an empty size) the surface
    // has no pixels and draws nothing.
    CLayerSurface(INT32 width, INT32 height);
    ~CLayerSurface();
    CLayerSurface(const CLayerSurface&) = delete;
    CLayerSurface& operator=(const CLayerSurface&) = delete;

    // What each row of the current pixels does to what lies beneath it (one entry a row),
    // worked out on first use after the pixels change; composing skips the transparent
    // ends of rows, copies their opaque runs and leaves out what the runs of later layers
    // hide. Null when it cannot be known: the pixels were handed out to be drawn into
    // behind the surface's back, or there is no memory for the table.
    const gfx::SpanCoverage* GetRowSpans();
    // The longest opaque run of any row (valid with the table).
    INT32 GetWidestOpaqueRun() const { return mWidestOpaqueRun; }
    // A rectangle of the layer every pixel of which is opaque (valid with the table; empty
    // when there is none): the rows around the widest opaque run whose runs all hold it.
    // Composing leaves out whole what lies beneath it (a box's inside, a list item's fill).
    const SkIRect& GetOpaqueCore() const { return mOpaqueCore; }
    // The smallest rectangle of the layer outside which every pixel is transparent black
    // (valid with the table; empty for a blank layer): nothing outside it is drawn.
    const SkIRect& GetInkBounds() const { return mInkBounds; }
    // The smallest rectangle that holds every row's opaque run (valid with the table;
    // empty when no pixel is opaque): the layer hides nothing outside it.
    const SkIRect& GetOpaqueBounds() const { return mOpaqueBounds; }
    // Every pixel is transparent black (valid with the table): composing the layer changes
    // nothing (a box with neither fill nor outline, a button without its picture).
    BOOLEAN IsBlank() const { return mBlank != 0; }
    // The pixels are about to change: the table is worked out again on its next use.
    VOID ForgetRowSpans() {
        mRowSpansValid = 0;
        mUniformRows = 0;
    }
    // Every row of the new pixels is the same (a node that shows only its background
    // colour): the table measures one row and gives it to all.
    VOID SetUniformRows() { mUniformRows = 1; }
    // The pixels are handed out: from now on they may change at any time, so the surface
    // keeps no table.
    VOID SharePixels() { mPixelsShared = 1; }

    SkCanvas mCanvas;
    SkBitmap mBitmap;
    VOID* mPixels = nullptr;
    INT32 mWidth = 0;
    INT32 mHeight = 0;
    gfx::SpanCoverage* mRowSpans = nullptr;
    INT32 mWidestOpaqueRun = 0;
    SkIRect mOpaqueCore = {};
    SkIRect mInkBounds = {};
    SkIRect mOpaqueBounds = {};
    UINT8 mRowSpansValid = 0;
    UINT8 mPixelsShared = 0;
    UINT8 mUniformRows = 0;
    UINT8 mBlank = 0;
};

// The window is 21 pixels, kBoxBlurRadius either side. Blurs the width x height pixels of the
// bitmap in place, horizontally then vertically, edges extended; the result is opaque. Input
// alpha is ignored. Nothing happens when the temporary planes cannot be allocated.
constexpr INT32 kBoxBlurRadius = 10;
VOID BoxBlurBitmap(const SkBitmap* bitmap, INT32 width, INT32 height);

namespace gfx {
class CCoverageCache;
}
// The coverage kept for the layers' repaints (the same shapes painted again in other
// colours), built on first use; UpdateLayer attaches it to a layer's canvas while the
// node paints. Released with the toolkit.
gfx::CCoverageCache* GetLayerCoverageCache();
VOID ReleaseLayerCoverageCache();
