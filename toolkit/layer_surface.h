// CLayerSurface: the cached picture of one drawing node's own content, a canvas over a
// 32-bit ARGB bitmap whose pixels it owns. BoxBlurBitmap: the blur behind dialogs.
#pragma once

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

    SkCanvas mCanvas;
    SkBitmap mBitmap;
    VOID* mPixels = nullptr;
    INT32 mWidth = 0;
    INT32 mHeight = 0;
};

// The window is 21 pixels (10 either side); the radius argument is kept for the call shape
// and is always 10. Blurs the width x height pixels of the bitmap in place, horizontally
// then vertically, edges extended; the result is opaque. Input alpha is ignored. Nothing
// happens when the temporary planes cannot be allocated.
constexpr INT32 kBoxBlurRadius = 10;
VOID BoxBlurBitmap(const SkBitmap* bitmap, INT32 radius, INT32 width, INT32 height);
