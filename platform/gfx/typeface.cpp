// Typefaces over FreeType faces, and the font host's FreeType library.
#include "platform/gfx/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/gfx/gfx_heap.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/lib/memory.h"

namespace {

// FreeType keeps offsets in signed longs and our sizes in 31 bits; fonts beyond this are
// refused before FreeType sees them.
constexpr size_t kMaxFontSize = 0x7FFFFFFF;

// Created on first use by GetFontHostLibrary and closed by ResetFontHost.
FT_Library gFontHostLibrary = nullptr;
UINT32 gNextTypefaceId = 1;
// Counts typefaces with a live FreeType face; the library may be closed only when it is 0.
UINT32 gOpenTypefaces = 0;
SkTypeface* gDefaultTypeface = nullptr;

// Folds FreeType errors into three failures: not a usable font or face index, out of memory, and,
// for everything else, damaged data. The character map and metrics refusals in OpenFace end up in
// the last group.
EFI_STATUS StatusFromFreeType(FT_Error error) {
    switch (error) {
    case FT_Err_Ok:
        return EFI_SUCCESS;
    case FT_Err_Unknown_File_Format:
    case FT_Err_Invalid_Argument:  // face index beyond the collection
        return EFI_UNSUPPORTED;
    case FT_Err_Out_Of_Memory:
        return EFI_OUT_OF_RESOURCES;
    default:
        return EFI_VOLUME_CORRUPTED;
    }
}

// Fonts come from firmware volumes and user drives. One whose em or overall box is out of
// all proportion (glyphs tens of em across, or an em too small to scale) is refused before
// any glyph is sized from it.
bool HasSaneMetrics(FT_Face face) {
    constexpr FT_Long kMinUnitsPerEm = 16, kMaxUnitsPerEm = 16384, kMaxEmsAcross = 16;
    const FT_Long em = face->units_per_EM;
    if (em < kMinUnitsPerEm || em > kMaxUnitsPerEm)
        return false;
    // Widened before subtracting, so the extremes of the box cannot overflow. With an em of 1000
    // the box may be up to 16000 units wide and high.
    const FT_Long width = FT_Long(face->bbox.xMax) - face->bbox.xMin;
    const FT_Long height = FT_Long(face->bbox.yMax) - face->bbox.yMin;
    const FT_Long lineHeight = FT_Long(face->ascender) - face->descender;
    return width >= 0 && height >= 0 && width <= kMaxEmsAcross * em && height <= kMaxEmsAcross * em &&
           lineHeight <= kMaxEmsAcross * em && FT_Long(face->height) <= kMaxEmsAcross * em;
}

}  // namespace

FT_LibraryRec_* GetFontHostLibrary() {
    // A failed start leaves the pointer null, so the next call tries again.
    if (gFontHostLibrary == nullptr && FT_Init_FreeType(&gFontHostLibrary) != FT_Err_Ok)
        gFontHostLibrary = nullptr;
    return gFontHostLibrary;
}

// Lets go of the default typeface and the cached glyphs first, as these may hold the last
// references. If a typeface is still open the library stays, because closing it would destroy the
// face that the typeface later releases; a later call can finish the job.
void ResetFontHost() {
    SetDefaultTypeface(nullptr);
    SkGlyphCache::PurgeAll();
    if (gFontHostLibrary != nullptr && gOpenTypefaces == 0) {
        FT_Done_FreeType(gFontHostLibrary);
        gFontHostLibrary = nullptr;
    }
}

SkTypeface* GetDefaultTypeface() { return gDefaultTypeface; }

void SetDefaultTypeface(SkTypeface* typeface) {
    // The new reference is taken before the old one is dropped, so setting the current default
    // again cannot destroy it.
    SkSafeRef(typeface);
    SkTypeface* old = gDefaultTypeface;
    gDefaultTypeface = typeface;
    SkSafeUnref(old);
}

// Takes over data when ownsData is set: each failure path frees it, and on success the typeface
// does so in its destructor. Callers must not free it in either case. FreeType reads from data for
// as long as the face exists, so borrowed bytes need keptStream to hold them.
EFI_STATUS SkTypeface::OpenFace(SkStream* keptStream, const UINT8* data, size_t size, bool ownsData,
                                INT32 faceIndex, SkTypeface** out) {
    auto releaseData = [&] {
        if (ownsData)
            GfxFree(const_cast<UINT8*>(data));
    };
    FT_Library library = GetFontHostLibrary();
    if (library == nullptr) {
        releaseData();
        return EFI_OUT_OF_RESOURCES;
    }
    SkTypeface* typeface = new SkTypeface();
    if (typeface == nullptr) {
        releaseData();
        return EFI_OUT_OF_RESOURCES;
    }
    FT_Face face = nullptr;
    // The cast fits even a 32-bit long, because both callers refuse sizes above kMaxFontSize.
    FT_Error error = FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), faceIndex, &face);
    if (error == FT_Err_Ok && (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0)
        error = FT_Err_Unknown_File_Format;  // only outline fonts are drawn
    // charToGlyph looks characters up in the selected map, so a font without a Unicode map is
    // refused.
    if (error == FT_Err_Ok && FT_Select_Charmap(face, FT_ENCODING_UNICODE) != FT_Err_Ok)
        error = FT_Err_Invalid_CharMap_Format;
    if (error == FT_Err_Ok && !HasSaneMetrics(face))
        error = FT_Err_Invalid_File_Format;
    if (error != FT_Err_Ok) {
        // The face goes before the data it reads from.
        if (face != nullptr)
            FT_Done_Face(face);
        releaseData();
        // mFace is still null here, so the destructor returns early and does not lower a count
        // that was never raised.
        delete typeface;
        return StatusFromFreeType(error);
    }
    typeface->mFace = face;
    typeface->mOwnedData = ownsData ? data : nullptr;
    typeface->mStream = keptStream;
    if (keptStream != nullptr)
        keptStream->ref();
    typeface->mUniqueId = gNextTypefaceId++;
    // Skips 0 when the counter wraps.
    if (gNextTypefaceId == 0)
        gNextTypefaceId = 1;
    gOpenTypefaces++;
    *out = typeface;
    return EFI_SUCCESS;
}

EFI_STATUS SkTypeface::Create(SkStream* stream, INT32 faceIndex, SkTypeface** out) {
    if (out == nullptr)
        return EFI_INVALID_PARAMETER;
    *out = nullptr;
    // Rewinding first makes the copy below start at byte 0, wherever the caller left the stream.
    if (stream == nullptr || faceIndex < 0 || !stream->rewind())
        return EFI_INVALID_PARAMETER;
    size_t length = stream->getLength();
    if (length == 0 || length > kMaxFontSize)
        return EFI_INVALID_PARAMETER;
    const void* base = stream->getMemoryBase();
    // Bytes already in memory are used in place; the typeface keeps a reference to the stream,
    // whose buffer must not be replaced meanwhile. Other streams are read into a heap copy and are
    // not needed afterwards.
    if (base != nullptr)
        return OpenFace(stream, static_cast<const UINT8*>(base), length, /*ownsData=*/false, faceIndex, out);
    UINT8* copy = static_cast<UINT8*>(GfxAllocate(length));
    if (copy == nullptr)
        return EFI_OUT_OF_RESOURCES;
    if (!stream->readFully(copy, length)) {
        GfxFree(copy);
        return EFI_VOLUME_CORRUPTED;
    }
    return OpenFace(nullptr, copy, length, /*ownsData=*/true, faceIndex, out);
}

EFI_STATUS SkTypeface::CreateFromData(const void* data, size_t size, INT32 faceIndex, SkTypeface** out) {
    if (out == nullptr)
        return EFI_INVALID_PARAMETER;
    *out = nullptr;
    if (data == nullptr || size == 0 || size > kMaxFontSize || faceIndex < 0)
        return EFI_INVALID_PARAMETER;
    UINT8* copy = static_cast<UINT8*>(GfxAllocate(size));
    if (copy == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // The typeface works from its own copy, so the caller may release data once this returns.
    MoveBytes(copy, data, size);
    return OpenFace(nullptr, copy, size, /*ownsData=*/true, faceIndex, out);
}

SkTypeface::~SkTypeface() {
    if (mFace == nullptr)
        return;  // never opened
    // The face is closed while its bytes still exist; only then are the owned copy and the stream
    // let go.
    FT_Done_Face(mFace);
    if (mOwnedData != nullptr)
        GfxFree(const_cast<UINT8*>(mOwnedData));
    SkSafeUnref(mStream);
    gOpenTypefaces--;
}

INT32 SkTypeface::countGlyphs() const { return static_cast<INT32>(mFace->num_glyphs); }

SkGlyphID SkTypeface::charToGlyph(SkUnichar character) const {
    if (character < 0)
        return 0;
    FT_UInt glyph = FT_Get_Char_Index(mFace, static_cast<FT_ULong>(character));
    // Glyph ids are 16 bits wide; a larger index becomes 0, the missing glyph, instead of being
    // cut down to some other glyph.
    return glyph > 0xFFFF ? 0 : static_cast<SkGlyphID>(glyph);
}

INT32 SkTypeface::getUnitsPerEm() const { return mFace->units_per_EM; }
