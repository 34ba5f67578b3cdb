/*
 * Keeps an unordered list of half-open byte ranges and tells, for a pointer, where the range
 * holding it ends. Registering grows a pool array in steps of 16, removal fills the gap with the
 * last entry, and a lookup tries the range that answered last before it scans. The array, its
 * count, its capacity and the last hit are shared state that a reset clears together.
 */
#include "core/ifr_ranges.h"

#include "platform/lib/memory.h"

namespace {

struct IFR_RANGE {
    const UINT8* Start;
    const UINT8* End;
};

constexpr UINTN kRangeStep = 16;
IFR_RANGE* gRanges = nullptr;
UINTN gRangeCount = 0;
UINTN gRangeCapacity = 0;
// The range found last: walks ask about the same package many times in a row.
UINTN gLastHit = 0;

}  // namespace

EFI_STATUS RegisterIfrRange(const VOID* start, UINTN size) {
    if (!start || size == 0)
        return EFI_INVALID_PARAMETER;
    if (gRangeCount == gRangeCapacity) {
        auto* grown = static_cast<IFR_RANGE*>(ReallocatePoolCopy(gRanges, gRangeCapacity * sizeof(IFR_RANGE),
                                                                 (gRangeCapacity + kRangeStep) * sizeof(IFR_RANGE)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        gRanges = grown;
        gRangeCapacity += kRangeStep;
    }
    const auto* bytes = static_cast<const UINT8*>(start);
    gRanges[gRangeCount++] = {bytes, bytes + size};
    return EFI_SUCCESS;
}

VOID UnregisterIfrRange(const VOID* start) {
    for (UINTN i = 0; i < gRangeCount; i++) {
        if (gRanges[i].Start != start)
            continue;
        // Moving the last entry into the gap changes its index, so the remembered hit is reset
        // with it.
        gRanges[i] = gRanges[--gRangeCount];
        gLastHit = 0;
        if (gRangeCount == 0) {
            FreePoolAndClear(&gRanges);
            gRangeCapacity = 0;
        }
        return;
    }
}

const UINT8* FindIfrEnd(const VOID* opcode) {
    const auto* p = static_cast<const UINT8*>(opcode);
    if (!p)
        return nullptr;
    if (gLastHit < gRangeCount && p >= gRanges[gLastHit].Start && p < gRanges[gLastHit].End)
        return gRanges[gLastHit].End;
    for (UINTN i = 0; i < gRangeCount; i++) {
        if (p >= gRanges[i].Start && p < gRanges[i].End) {
            gLastHit = i;
            return gRanges[i].End;
        }
    }
    return nullptr;
}

BOOLEAN IfrOpcodeFits(const UINT8* p, const UINT8* end) {
    if (!p || !end || p >= end || end - p < 2)
        return false;
    // Bit 7 of the second byte is the scope flag, not length: 0x86 means 6 bytes.
    const UINTN length = p[1] & 0x7F;
    return length >= 2 && length <= UINTN(end - p);
}

VOID ResetIfrRanges() {
    FreePoolAndClear(&gRanges);
    gRangeCount = gRangeCapacity = gLastHit = 0;
}
