// Typefaces: one face of a TrueType/OpenType font (or of a collection), opened by FreeType
// from bytes in memory, with the identity the glyph cache keys on.
#pragma once

#include "platform/gfx/stream.h"

typedef INT32 SkUnichar;
typedef UINT16 SkGlyphID;

struct FT_FaceRec_;
struct FT_LibraryRec_;

class SkTypeface : public SkRefCnt {
public:
    // Opens face faceIndex of the font in the stream. A stream that has its bytes in memory
    // (a memory stream over a firmware-volume section, say) is kept referenced and read in
    // place; any other stream is read into a heap copy first. Errors, with *out null:
    // EFI_INVALID_PARAMETER (no stream, empty or oversized data, negative index),
    // EFI_UNSUPPORTED (FreeType does not recognise the bytes as a font, or the face index is
    // not in it), EFI_VOLUME_CORRUPTED (it recognised them but cannot use them),
    // EFI_OUT_OF_RESOURCES.
    static EFI_STATUS Create(SkStream* stream, INT32 faceIndex, SkTypeface** out);
    // The same from a buffer, which is copied.
    static EFI_STATUS CreateFromData(const void* data, size_t size, INT32 faceIndex, SkTypeface** out);

    ~SkTypeface() override;

    // Distinct for every typeface made during the driver's life; never 0.
    UINT32 uniqueID() const { return mUniqueId; }
    INT32 countGlyphs() const;
    // Glyph 0 (the missing-glyph box) when the font has no glyph for the character.
    SkGlyphID charToGlyph(SkUnichar character) const;
    // Font units per em (0 for fonts without scalable outlines).
    INT32 getUnitsPerEm() const;

    // The FreeType face, for the glyph cache.
    FT_FaceRec_* GetFace() const { return mFace; }

private:
    SkTypeface() = default;
    static EFI_STATUS OpenFace(SkStream* keptStream, const UINT8* data, size_t size, bool ownsData,
                               INT32 faceIndex, SkTypeface** out);

    FT_FaceRec_* mFace = nullptr;
    SkStream* mStream = nullptr;      // referenced while FreeType reads its memory
    const UINT8* mOwnedData = nullptr;  // heap copy, when the bytes were not in memory
    UINT32 mUniqueId = 0;
};

// The one FreeType library instance of the kit, created on first use. Null when FreeType
// cannot be initialised (out of memory).
FT_LibraryRec_* GetFontHostLibrary();
// Releases the default typeface, every glyph cache and then the FreeType library once no
// typeface is open any more; host tests call it to start fresh.
void ResetFontHost();

// The font host's default typeface: what a paint without a typeface measures and draws
// with. A session makes the first font it loads the default; null until then, and a paint
// without a typeface then draws and measures nothing.
SkTypeface* GetDefaultTypeface();
// Keeps a reference to the new default and drops the old one; null clears it.
void SetDefaultTypeface(SkTypeface* typeface);
