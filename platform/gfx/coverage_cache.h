// Coverage of filled device paths kept for reuse. A layer that paints the same shape again
// in another colour (a button that gains or loses the focus, two buttons of one size) blits
// the kept coverage instead of rasterizing the outline again. Whoever owns the cache
// attaches it to a canvas for the draws it wants cached (SkCanvas::setCoverageCache) and
// detaches it before the cache goes.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/path.h"
#include "platform/gfx/raster.h"

namespace gfx {

class CCoverageCache {
public:
    static constexpr UINT32 kEntries = 16;
    // Larger coverage is not kept (the copy would cost about what rasterizing does).
    static constexpr UINTN kMostBytes = 256 * 1024;

    CCoverageCache() = default;
    ~CCoverageCache() { Clear(); }
    CCoverageCache(const CCoverageCache&) = delete;
    CCoverageCache& operator=(const CCoverageCache&) = delete;

    // Only outlines with curves are worth keeping: straight edges rasterize quickly.
    static bool IsWorthKeeping(const SkPath& path);
    // The kept coverage of the path rasterized with this anti-aliasing inside limit; the
    // mask stays valid until the next Add or Clear.
    bool Find(const SkPath& path, bool antiAlias, const SkIRect& limit, SkMask* out);
    // Keeps a copy in place of the entry used longest ago; nothing when the pool is out.
    void Add(const SkPath& path, bool antiAlias, const SkIRect& limit, const CCoverageBuffer& coverage);
    void Clear();
    UINT32 CountEntries() const;

private:
    struct Entry {
        UINT8* Verbs;  // one block: the verbs, then the points, then the coverage
        const SkPoint* Points;
        const UINT8* Image;
        int VerbCount;
        int PointCount;
        SkPath::FillType Fill;
        bool AntiAlias;
        SkIRect Limit;
        SkIRect Bounds;
        int RowBytes;
        UINT64 LastUse;
    };
    Entry mEntries[kEntries] = {};
    UINT64 mClock = 0;
};

}  // namespace gfx
