/*
 * Runs the bundled libraries on small known inputs and compares the results with fixed values or
 * properties. The checks are independent of each other and report through an EFI_STATUS whose
 * value hints at the stage that failed. For PNG, damaged input must also be refused. CheckFreeType
 * works on a font from its caller and hands back the size of the rendered glyph.
 */
#include "tests/dependencies/dependency_check.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>
#include <png.h>
#include <stdlib.h>
#include <uthash.h>
#include <zlib.h>

#include "tests/dependencies/dependency_check_samples.h"
#include "platform/lib/heap.h"
#include "platform/lib/lzma_resource.h"
#include "platform/lib/memory.h"

namespace {

// Without the terminator, since the packed samples hold only the characters.
constexpr UINTN kTextLength = sizeof(kDependencyCheckText) - 1;

// ---- libpng ---------------------------------------------------------------------------

struct PngSource {
    const UINT8* Data;
    UINTN Size;
    // Never exceeds Size, because PngRead checks before it advances; the subtraction there cannot
    // wrap.
    UINTN Offset;
};

void PngRead(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng expects all `length` bytes and the callback has no way to report fewer, so a short
    // source must end in png_error, which does not return.
    if (length > source->Size - source->Offset)
        png_error(png, "truncated");
    MoveBytes(out, source->Data + source->Offset, length);
    source->Offset += length;
}

// An error handler must not return to libpng. This one jumps to the setjmp in DecodeSamplePng and
// drops the message.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

constexpr UINTN kPngRowBytes = kPngSampleSize * 4;

// Decodes the sample's format (16x16, 8-bit RGBA) into `pixels`.
EFI_STATUS DecodeSamplePng(const UINT8* data, UINTN size, UINT8* pixels) {
    // libpng also returns null when its version does not match the header's string, so that case
    // is reported as EFI_OUT_OF_RESOURCES too.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return EFI_OUT_OF_RESOURCES;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return EFI_OUT_OF_RESOURCES;
    }
    PngSource source{data, size, 0};
    png_bytep rows[kPngSampleSize];
    for (UINTN y = 0; y < kPngSampleSize; y++)
        rows[y] = pixels + y * kPngRowBytes;
    // Nothing set after this point is read on the error path but `png` and `info`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return EFI_VOLUME_CORRUPTED;
    }
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    // Must come before png_read_image, which writes whole rows: a larger image would run past
    // `pixels`. png_error takes the same cleanup path as a decoding failure.
    if (png_get_image_width(png, info) != kPngSampleSize || png_get_image_height(png, info) != kPngSampleSize ||
        png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA ||
        png_get_rowbytes(png, info) != kPngRowBytes)
        png_error(png, "unexpected format");
    png_read_image(png, rows);
    // Reads the chunks after the image data, so damage at the end of the file is noticed as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return EFI_SUCCESS;
}

// ---- uthash ---------------------------------------------------------------------------

struct NumberEntry {
    UINT32 Key;
    UINT32 Value;
    // uthash links the entries through this member instead of copying them, so they must stay in
    // place while the table exists.
    UT_hash_handle hh;
};

}  // namespace

EFI_STATUS CheckZlib() {
    UINT8 text[kTextLength];
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(kZlibSample);
    stream.avail_in = sizeof(kZlibSample);
    stream.next_out = text;
    stream.avail_out = sizeof(text);
    if (inflateInit(&stream) != Z_OK)
        return EFI_OUT_OF_RESOURCES;
    // Z_FINISH asks for the whole stream in one call. The buffer has exactly the expected length,
    // so longer output cannot reach Z_STREAM_END.
    int result = inflate(&stream, Z_FINISH);
    UINTN produced = sizeof(text) - stream.avail_out;
    (void)inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != kTextLength || CompareBytes(text, kDependencyCheckText, kTextLength))
        return EFI_VOLUME_CORRUPTED;
    // 0 and 1 are the starting values that CRC-32 and Adler-32 define.
    if (crc32(0, text, kTextLength) != kDependencyCheckTextCrc32 ||
        adler32(1, text, kTextLength) != kDependencyCheckTextAdler32)
        return EFI_CRC_ERROR;
    return EFI_SUCCESS;
}

EFI_STATUS CheckPng() {
    UINT8* pixels = static_cast<UINT8*>(HeapAllocate(kPngRowBytes * kPngSampleSize));
    UINT8* broken = static_cast<UINT8*>(HeapAllocate(sizeof(kPngSample)));
    EFI_STATUS status = pixels && broken ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    if (!IsError(status))
        status = DecodeSamplePng(kPngSample, sizeof(kPngSample), pixels);
    for (UINT32 y = 0; y < kPngSampleSize && !IsError(status); y++) {
        for (UINT32 x = 0; x < kPngSampleSize; x++) {
            const UINT8* p = pixels + y * kPngRowBytes + x * 4;
            // The sample is a computed pattern: x = 3, y = 5 must give 48, 80, 48, 240. The alpha
            // value stays positive, with 255 - 225 = 30 in the last corner.
            if (p[0] != UINT8(x * 16) || p[1] != UINT8(y * 16) || p[2] != UINT8((x ^ y) * 8) ||
                p[3] != UINT8(255 - x * y)) {
                status = EFI_COMPROMISED_DATA;
                // Leaves only the inner loop; the outer one ends on its status test.
                break;
            }
        }
    }
    if (!IsError(status)) {
        // The last byte of the header chunk's CRC (signature 8, length 4, type 4, data 13).
        MoveBytes(broken, kPngSample, sizeof(kPngSample));
        // The sum is 32, the last of the four CRC bytes at 29 to 32. Only the checksum is wrong,
        // so a decoder that skips it would accept the file.
        broken[8 + 4 + 4 + 13 + 3] ^= 0x01;
        // The second call passes half of the file, which makes PngRead run out of data. Both
        // decodes may overwrite `pixels`, since its contents have already been compared.
        if (DecodeSamplePng(broken, sizeof(kPngSample), pixels) != EFI_VOLUME_CORRUPTED ||
            DecodeSamplePng(kPngSample, sizeof(kPngSample) / 2, pixels) != EFI_VOLUME_CORRUPTED)
            status = EFI_PROTOCOL_ERROR;
    }
    HeapFree(broken);
    HeapFree(pixels);
    return status;
}

EFI_STATUS CheckFreeType(const VOID* font, UINTN fontSize, GlyphCheckResult* outGlyph) {
    // FreeType counts in `long`, 32 bits on the driver image.
    if (!font || fontSize == 0 || fontSize > 0x7FFFFFFF || !outGlyph)
        return EFI_INVALID_PARAMETER;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library))
        return EFI_OUT_OF_RESOURCES;
    FT_Face face = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    // FreeType reads from `font` in place, so the memory must last until FT_Done_Face. Index 0
    // means that the font has no 'A'; without that test FT_Load_Char would render the
    // missing-glyph shape instead.
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(font), static_cast<FT_Long>(fontSize), 0, &face))
        status = EFI_UNSUPPORTED;
    else if (FT_Set_Pixel_Sizes(face, 0, 16) || FT_Get_Char_Index(face, 'A') == 0 ||
             FT_Load_Char(face, 'A', FT_LOAD_RENDER))
        status = EFI_NOT_FOUND;
    if (!IsError(status)) {
        // The bitmap belongs to the face's glyph slot and must be read before the face is
        // released.
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // Counts pixels that are not blank. At least a fifth is required: a 10 by 12 box has 120
        // pixels, so 24 pass and 23 fail. Rows are `pitch` bytes apart, which may differ from the
        // width.
        UINT32 covered = 0;
        for (UINT32 y = 0; y < bitmap.rows; y++)
            for (UINT32 x = 0; x < bitmap.width; x++)
                covered += bitmap.buffer[static_cast<INTN>(y) * bitmap.pitch + x] != 0;
        // Anti-aliased: grey levels, and a letter covers a fair part of its box.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0 ||
            covered * 5 < bitmap.width * bitmap.rows)
            status = EFI_COMPROMISED_DATA;
        // Also filled in when the coverage test fails, but left untouched when no glyph was
        // rendered.
        outGlyph->Width = bitmap.width;
        outGlyph->Height = bitmap.rows;
    }
    if (face)
        (void)FT_Done_Face(face);
    (void)FT_Done_FreeType(library);
    return status;
}

EFI_STATUS CheckLzma() {
    UINT8 text[kTextLength];
    // A decoder failure keeps its own status; EFI_COMPROMISED_DATA below means that decoding
    // succeeded with the wrong text.
    RETURN_IF_ERROR(DecodeLzmaResource(kLzmaSample, sizeof(kLzmaSample), text, sizeof(text)));
    return CompareBytes(text, kDependencyCheckText, kTextLength) ? EFI_COMPROMISED_DATA : EFI_SUCCESS;
}

EFI_STATUS CheckUthash() {
    constexpr UINT32 kCount = 100;
    NumberEntry* entries = static_cast<NumberEntry*>(HeapAllocateZeroed(kCount * sizeof(NumberEntry)));
    if (!entries)
        return EFI_OUT_OF_RESOURCES;
    NumberEntry* table = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    // The table's bucket array comes from malloc; a failed allocation ends the check.
#undef uthash_nonfatal_oom
// Assigns the local `status`, so HASH_ADD needs a variable of that name in scope; the loop
// conditions then stop the work.
#define uthash_nonfatal_oom(entry) (status = EFI_OUT_OF_RESOURCES)
    for (UINT32 i = 0; i < kCount && !IsError(status); i++) {
        // HASH_ADD does not look for duplicates, so the keys must differ. The largest is 99 * 7919
        // = 783981.
        entries[i].Key = i * 7919;
        entries[i].Value = i;
        HASH_ADD(hh, table, Key, sizeof(UINT32), &entries[i]);
    }
    for (UINT32 i = 0; i < kCount && !IsError(status); i++) {
        UINT32 key = i * 7919;
        NumberEntry* found = nullptr;
        HASH_FIND(hh, table, &key, sizeof(UINT32), found);
        if (!found || found->Value != i)
            status = EFI_NOT_FOUND;
    }
    // Not a multiple of 7919, so it was never added and must not be found.
    UINT32 missing = 1;
    NumberEntry* found = nullptr;
    HASH_FIND(hh, table, &missing, sizeof(UINT32), found);
    if (found && !IsError(status))
        status = EFI_COMPROMISED_DATA;
    // Frees the table's own memory but not the entries. It reaches the table through them, so it
    // must run before HeapFree.
    HASH_CLEAR(hh, table);
    HeapFree(entries);
    return status;
}

EFI_STATUS CheckMbedCrypto() {
    static constexpr UINT8 kAbcSha256[32] = {
        0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
        0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    // PBKDF2-HMAC-SHA256, password "password", salt "salt", 4096 iterations, 32 bytes.
    static constexpr UINT8 kPbkdf2[32] = {
        0xc5, 0xe4, 0x78, 0xd5, 0x92, 0x88, 0xc8, 0x41, 0xaa, 0x53, 0x0d, 0xb6, 0x84, 0x5c, 0x4c, 0x8d,
        0x96, 0x28, 0x93, 0xa0, 0x01, 0xce, 0x4e, 0x11, 0xa4, 0x96, 0x38, 0x73, 0xaa, 0x98, 0x13, 0x4a};
    UINT8 digest[32];
    // The final 0 selects SHA-256 rather than SHA-224. Returning here needs no cleanup because the
    // context does not exist yet.
    if (mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>("abc"), 3, digest, 0) != 0 ||
        CompareBytes(digest, kAbcSha256, sizeof(digest)))
        return EFI_COMPROMISED_DATA;

    mbedtls_md_context_t context;
    // Makes the context valid for mbedtls_md_free even when the setup fails.
    mbedtls_md_init(&context);
    EFI_STATUS status = EFI_SUCCESS;
    // PBKDF2 runs on HMAC, and only a setup with hmac = 1 allocates the room for its pads.
    if (mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), /*hmac=*/1) != 0)
        status = EFI_OUT_OF_RESOURCES;
    else if (mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const unsigned char*>("password"), 8,
                                       reinterpret_cast<const unsigned char*>("salt"), 4, 4096, sizeof(digest),
                                       digest) != 0 ||
             CompareBytes(digest, kPbkdf2, sizeof(digest)))
        status = EFI_COMPROMISED_DATA;
    mbedtls_md_free(&context);
    return status;
}
