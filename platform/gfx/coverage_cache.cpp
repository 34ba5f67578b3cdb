// The kept coverage of filled device paths.
#include "platform/gfx/coverage_cache.h"

#include "platform/gfx/gfx_heap.h"
#include "platform/lib/memory.h"

namespace gfx {

namespace {

bool SameRect(const SkIRect& a, const SkIRect& b) {
    return a.fLeft == b.fLeft && a.fTop == b.fTop && a.fRight == b.fRight && a.fBottom == b.fBottom;
}

}  // namespace

// Verbs are read only after inverse fills and paths with a failed allocation are turned down. One
// quadratic or cubic verb is then enough to accept the path.
bool CCoverageCache::IsWorthKeeping(const SkPath& path) {
    if (path.isInverseFillType() || path.allocationFailed())
        return false;
    const UINT8* verbs = path.verbs();
    for (int i = 0; i < path.countVerbs(); i++)
        if (verbs[i] == SkPath::kQuad_Verb || verbs[i] == SkPath::kCubic_Verb)
            return true;
    return false;
}

bool CCoverageCache::Find(const SkPath& path, bool antiAlias, const SkIRect& limit, SkMask* out) {
    for (Entry& entry : mEntries) {
        // The cheap fields go first, and the equal counts are what keep the byte comparisons below
        // inside the entry's block.
        if (entry.Verbs == nullptr || entry.VerbCount != path.countVerbs() || entry.PointCount != path.countPoints() ||
            entry.Fill != path.getFillType() || entry.AntiAlias != antiAlias || !SameRect(entry.Limit, limit))
            continue;
        // Points match bit for bit, so 0.0 and -0.0 differ; that costs a miss and never returns a
        // wrong shape.
        if (CompareBytes(entry.Verbs, path.verbs(), static_cast<UINTN>(entry.VerbCount)) != 0 ||
            CompareBytes(entry.Points, path.points(), static_cast<UINTN>(entry.PointCount) * sizeof(SkPoint)) != 0)
            continue;
        // The mask handed out points into the entry's own block, and the new clock value makes
        // this entry the last one to be replaced.
        entry.LastUse = ++mClock;
        *out = {entry.Image, entry.Bounds, static_cast<UINT32>(entry.RowBytes), SkMask::kA8_Format};
        return true;
    }
    return false;
}

void CCoverageCache::Add(const SkPath& path, bool antiAlias, const SkIRect& limit, const CCoverageBuffer& coverage) {
    const SkIRect& bounds = coverage.Bounds();
    const UINTN imageBytes = static_cast<UINTN>(coverage.RowBytes()) * static_cast<UINTN>(bounds.height());
    if (imageBytes == 0 || imageBytes > kMostBytes)
        return;
    // Rounding the verbs up to a multiple of 8 keeps the points behind them aligned: 5 verbs take
    // 8 bytes, 8 stay 8, 9 take 16.
    const UINTN verbBytes = (static_cast<UINTN>(path.countVerbs()) + 7) & ~static_cast<UINTN>(7);
    const UINTN pointBytes = static_cast<UINTN>(path.countPoints()) * sizeof(SkPoint);
    // Allocating before a slot is chosen means that a failure leaves every kept entry intact.
    auto* block = static_cast<UINT8*>(GfxAllocate(verbBytes + pointBytes + imageBytes));
    if (block == nullptr)
        return;
    // A free slot ends the search at once; in a full table the smallest LastUse wins.
    Entry* slot = &mEntries[0];
    for (Entry& entry : mEntries) {
        if (entry.Verbs == nullptr) {
            slot = &entry;
            break;
        }
        if (entry.LastUse < slot->LastUse)
            slot = &entry;
    }
    // Verbs is the start of the single block, so this also releases the old points and coverage.
    GfxFree(slot->Verbs);
    MoveBytes(block, path.verbs(), static_cast<UINTN>(path.countVerbs()));
    MoveBytes(block + verbBytes, path.points(), pointBytes);
    UINT8* image = block + verbBytes + pointBytes;
    // Rows are addressed by device y but stored from 0: with fTop 10, row 12 lands at 2 *
    // RowBytes.
    for (int y = bounds.fTop; y < bounds.fBottom; y++)
        MoveBytes(image + static_cast<UINTN>(y - bounds.fTop) * static_cast<UINTN>(coverage.RowBytes()), coverage.Row(y),
                  static_cast<UINTN>(coverage.RowBytes()));
    *slot = {block,  reinterpret_cast<const SkPoint*>(block + verbBytes), image, path.countVerbs(), path.countPoints(),
             path.getFillType(), antiAlias, limit, bounds, coverage.RowBytes(), ++mClock};
}

void CCoverageCache::Clear() {
    for (Entry& entry : mEntries) {
        GfxFree(entry.Verbs);
        // A null Verbs marks the slot free, so a later Clear or the destructor does not release
        // the block twice.
        entry = {};
    }
}

UINT32 CCoverageCache::CountEntries() const {
    UINT32 count = 0;
    for (const Entry& entry : mEntries)
        count += entry.Verbs != nullptr;
    return count;
}

}  // namespace gfx
