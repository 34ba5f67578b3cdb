// TrueType fonts from firmware volumes and user drives, loaded and measured through the
// graphics kit: the input is the font file. A face FreeType accepts is measured at two sizes,
// with and without hinting, in UTF-8 and UTF-16, and a line is broken and its carets placed.
#include <cstdlib>
#include <cstring>

#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/text_measure.h"
#include "platform/gfx/typeface.h"
#include "platform/host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    if (size > 262144)
        return 0;
    const size_t before = firmware->OutstandingAllocations();
    SkTypeface* typeface = nullptr;
    if (!IsError(SkTypeface::CreateFromData(data, size, 0, &typeface)) && typeface) {
        const char narrow[] = "Ab1 Hi \xE4\xB8\xAD";
        // A surrogate pair (an emoji) ends the run.
        const char16_t wide[] = {u'A', u'b', u'1', u' ', u'H', u'i', 0x4E2D, 0xD83D, 0xDE00, 0};
        for (SkScalar textSize : {SkScalar(11), SkScalar(48)}) {
            for (bool hinting : {false, true}) {
                SkPaint paint;
                paint.setTypeface(typeface);
                paint.setTextSize(textSize);
                paint.setAntiAlias(true);
                paint.setHinting(hinting ? SkPaint::kNormal_Hinting : SkPaint::kNo_Hinting);
                SkRect bounds;
                (void)paint.measureText(narrow, sizeof(narrow) - 1, &bounds);
                paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
                (void)paint.measureText(wide, sizeof(wide) - 2, &bounds);
                SkGlyphCache* cache = SkGlyphCache::DetachCache(
                    typeface, SkDescriptor::Make(typeface, textSize, nullptr, hinting));
                if (cache) {
                    SkScalar measured = 0;
                    (void)SkBreakTextRun(cache, wide, sizeof(wide) - 2, SkPaint::kUTF16_TextEncoding, 40, &measured);
                    SkScalar carets[16];
                    (void)SkGetTextCaretPositions(cache, wide, sizeof(wide) - 2, SkPaint::kUTF16_TextEncoding, carets,
                                                  16);
                    SkGlyphCache::AttachCache(cache);
                }
                paint.reset();
            }
        }
        SkSafeUnref(typeface);
    }
    ResetFontHost();
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
