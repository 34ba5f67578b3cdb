// Bitmap shape, pixel ownership and erase.
#include "platform/gfx/bitmap.h"

#include "platform/gfx/gfx_heap.h"
#include "platform/lib/memory.h"

// Owned pixels: the header and the pixel memory are one allocation, shared by copies.
struct SkBitmap::PixelStorage {
    // Changed with plain arithmetic, not atomically, so bitmaps sharing one block must not be
    // copied or destroyed concurrently.
    INT32 references;
    UINT32 reserved[3];  // keeps the pixels 16-byte aligned after the header
};


namespace {

// Sanity limit: keeps every byte offset inside 31 bits, so int row math never overflows.
constexpr UINT64 kMaxBitmapBytes = 0x7FFFFFFF;

}  // namespace

SkBitmap::SkBitmap(const SkBitmap& other) { *this = other; }

SkBitmap& SkBitmap::operator=(const SkBitmap& other) {
    if (this == &other)
        return *this;
    // The new reference is counted before the old one is dropped, so when both bitmaps already
    // share a block its count goes 2, 3, 2 and never nears zero. mLockCount is left out: it
    // belongs to the object, not the pixels.
    if (other.mStorage)
        other.mStorage->references++;
    ReleaseStorage();
    mPixels = other.mPixels;
    mStorage = other.mStorage;
    mConfig = other.mConfig;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mRowBytes = other.mRowBytes;
    mOpaque = other.mOpaque;
    return *this;
}

SkBitmap::~SkBitmap() { ReleaseStorage(); }

void SkBitmap::ReleaseStorage() {
    // Borrowed pixels have no storage, so they are just forgotten. The shape is kept, which
    // allocPixels and setPixels rely on.
    if (mStorage && --mStorage->references == 0)
        GfxFree(mStorage);
    mStorage = nullptr;
    mPixels = nullptr;
}

int SkBitmap::bytesPerPixel() const {
    switch (mConfig) {
    case kA8_Config: return 1;
    case kARGB_8888_Config: return 4;
    default: return 0;
    }
}

void SkBitmap::reset() {
    ReleaseStorage();
    mConfig = kNo_Config;
    mWidth = mHeight = mRowBytes = 0;
    mOpaque = false;
}

bool SkBitmap::setConfig(Config config, int width, int height, int rowBytes) {
    reset();
    int bytesPerPixel = config == kARGB_8888_Config ? 4 : config == kA8_Config ? 1 : 0;
    if (bytesPerPixel == 0 || width < 0 || height < 0 || rowBytes < 0)
        return false;
    UINT64 minRow = static_cast<UINT64>(width) * static_cast<UINT64>(bytesPerPixel);
    UINT64 row = rowBytes == 0 ? minRow : static_cast<UINT64>(rowBytes);
    // For width 10 at 4 bytes per pixel minRow is 40: a rowBytes of 48 passes, 36 is too short and
    // 42 would misalign pixels. Limiting row first keeps the 64-bit product from overflowing and
    // the cast to int exact, even when height is 0.
    if (row < minRow || row % static_cast<UINT64>(bytesPerPixel) != 0 || row > kMaxBitmapBytes ||
        row * static_cast<UINT64>(height) > kMaxBitmapBytes)
        return false;
    mConfig = config;
    mWidth = width;
    mHeight = height;
    mRowBytes = static_cast<int>(row);
    return true;
}

bool SkBitmap::allocPixels() {
    if (mConfig == kNo_Config)
        return false;
    // The old pixels go first, so a failed allocation leaves the shape set but no pixels.
    ReleaseStorage();
    UINTN bytes = getSize();
    // An empty bitmap still gets one byte, so its pixel pointer is not null, though readyToDraw
    // stays false.
    PixelStorage* storage = static_cast<PixelStorage*>(GfxAllocate(sizeof(PixelStorage) + (bytes ? bytes : 1)));
    if (!storage)
        return false;
    storage->references = 1;
    mStorage = storage;
    mPixels = storage + 1;
    return true;
}

// Call after setConfig, which would drop the pointer again.
void SkBitmap::setPixels(void* pixels) {
    ReleaseStorage();
    mPixels = pixels;
}

void SkBitmap::swap(SkBitmap& other) {
    SkBitmap temp(*this);
    *this = other;
    other = temp;
}

SkPMColor SkBitmap::getPixel32(int x, int y) const {
    if (!readyToDraw() || x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    // Alpha alone, with zero colour channels: 0x80 becomes 0x80000000.
    if (mConfig == kA8_Config)
        return static_cast<SkPMColor>(*getAddr8(x, y)) << 24;
    return *getAddr32(x, y);
}

void SkBitmap::eraseColor(SkColor color) const { eraseArea(bounds(), color); }

void SkBitmap::eraseArea(const SkIRect& area, SkColor color) const {
    SkIRect r = area;
    // The address helpers below do not check bounds, so clipping has to come first.
    if (!readyToDraw() || !r.intersect(bounds()))
        return;
    if (mConfig == kA8_Config) {
        for (int y = r.fTop; y < r.fBottom; y++)
            SetBytes(getAddr8(r.fLeft, y), static_cast<UINTN>(r.width()), static_cast<UINT8>(SkColorGetA(color)));
        return;
    }
    SkPMColor pixel = SkPreMultiplyColor(color);
    for (int y = r.fTop; y < r.fBottom; y++) {
        UINT32* row = getAddr32(r.fLeft, y);
        int count = r.width();
        if (pixel == 0) {
            ZeroBytes(row, static_cast<UINTN>(count) * 4);
            continue;
        }
        for (int x = 0; x < count; x++)
            row[x] = pixel;
    }
}

bool SkBitmap::copyTo(SkBitmap* out) const {
    if (!readyToDraw() || mConfig != kARGB_8888_Config || !out)
        return false;
    // Built aside, so out is untouched on failure and may even be this bitmap.
    SkBitmap copy;
    if (!copy.setConfig(kARGB_8888_Config, mWidth, mHeight) || !copy.allocPixels())
        return false;
    // Row by row, because the source rows may carry padding while the copy's are packed.
    for (int y = 0; y < mHeight; y++)
        MoveBytes(copy.getAddr32(0, y), getAddr32(0, y), static_cast<UINTN>(mWidth) * 4);
    copy.setIsOpaque(mOpaque);
    *out = copy;
    return true;
}
