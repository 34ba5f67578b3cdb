// String blocks of every standard type, and malformed blocks refused without over-read.
#include <gtest/gtest.h>

#include "platform/host/hii_host.h"
#include "support/hii_package_builder.h"

namespace {

using namespace hii_test;
using Decoded = std::vector<std::pair<uint16_t, std::u16string>>;

// Runs the decoder over the blocks and hands back whatever list it built. The status check is a
// non-fatal EXPECT, so the list comes back after a mismatch too, and a wrong status and a wrong
// list are reported separately.
Decoded Decode(const Bytes& blocks, EFI_STATUS expected = EFI_SUCCESS) {
    Decoded out;
    // An exact-size heap copy: ASan reports any read past the blocks.
    std::vector<uint8_t> exact(blocks.begin(), blocks.end());
    EXPECT_EQ(host::DecodeStringBlocks(exact.data(), exact.size(), &out), expected);
    return out;
}

// Ids start at 1 and are never stored in the blocks: each text, duplicate or skipped slot moves
// the counter on, so one miscounted block shifts every id after it. Mixing all the types in one
// stream makes such a shift show up in the later entries.
TEST(StringBlocks, EveryStandardBlockTypeAssignsIdsInOrder) {
    // Counts and lengths are little-endian. SKIP2 with 0x00, 0x01 skips 0x0100 = 256 ids, 15 + 256
    // = 271, the id of the last text. An extension's length covers its own header: EXT1 with 4 is
    // type, subtype, length and one data byte.
    Bytes blocks = Cat({
        Ucs2Block(u"one"),                                        // 1
        Bytes{EFI_HII_SIBT_STRING_UCS2_FONT, 0x02, 't', 0, 'w', 0, 'o', 0, 0, 0},  // 2
        Bytes{EFI_HII_SIBT_STRINGS_UCS2, 2, 0, 'a', 0, 0, 0, 'b', 0, 0, 0},          // 3, 4
        Bytes{EFI_HII_SIBT_STRINGS_UCS2_FONT, 1, 1, 0, 'c', 0, 0, 0},                // 5
        Bytes{EFI_HII_SIBT_SKIP1, 3},                                                // 6-8 skipped
        Bytes{EFI_HII_SIBT_STRING_SCSU, 'S', 'c', 's', 'u', 0},                      // 9
        Bytes{EFI_HII_SIBT_STRING_SCSU_FONT, 1, 'x', 0},                             // 10
        Bytes{EFI_HII_SIBT_STRINGS_SCSU, 2, 0, 'p', 0, 'q', 0},                      // 11, 12
        Bytes{EFI_HII_SIBT_STRINGS_SCSU_FONT, 1, 1, 0, 'r', 0},                      // 13
        Bytes{EFI_HII_SIBT_DUPLICATE, 1, 0},                                         // 14 = "one"
        Bytes{EFI_HII_SIBT_SKIP2, 0x00, 0x01},                                       // 15-270 skipped
        // A FONT block (EXT2, 4+1+2+4 bytes, name "F") and EXT1/EXT4 blocks assign no id.
        Bytes{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 15, 0, 1, 19, 0, 0, 0, 0, 0, 'F', 0, 0, 0},
        Bytes{EFI_HII_SIBT_EXT1, 0x77, 4, 0xAA},
        Bytes{EFI_HII_SIBT_EXT4, 0x78, 7, 0, 0, 0, 0xBB},
        Ucs2Block(u"last"),  // 271
        End(),
    });
    // Skipped ids have no entry, while a duplicate gets its own entry with the copied text. Font
    // ids and extension data leave no trace in the list.
    Decoded expected = {{1, u"one"}, {2, u"two"}, {3, u"a"},  {4, u"b"},  {5, u"c"},   {9, u"Scsu"},
                        {10, u"x"},  {11, u"p"},  {12, u"q"}, {13, u"r"}, {14, u"one"}, {271, u"last"}};
    EXPECT_EQ(Decode(blocks), expected);
}

// Each text ends at a zero byte that is not part of a tag's operand. In the first text 0x9F under
// window 2 gives U+0400 + 0x1F = U+041F. In the third the operand 0xFD places window 1 at U+3040
// and selects it, so 0x82 becomes U+3042.
TEST(StringBlocks, ScsuWindowsQuotesAndUnicodeMode) {
    // 0xE9 in window 0 (U+0080..) is U+00E9; SC2 selects window 2 (Cyrillic, U+0400..);
    // SQ0 quotes from static window 0; SQU quotes one UTF-16 unit; SCU switches to Unicode
    // mode, UC0 back; SD1 with 0x68 defines window 1 at U+AC00 + 0x68 * 0x80 ... (Hangul).
    Bytes blocks = Cat({
        Bytes{EFI_HII_SIBT_STRING_SCSU, 'C', 'a', 'f', 0xE9, 0x12, 0x9F, 0x01, 0x41, 0x0E, 0x4E, 0x2D, 0},
        Bytes{EFI_HII_SIBT_STRING_SCSU, 0x0F, 0x65, 0xE5, 0x67, 0x2C, 0xE0, '!', 0},
        Bytes{EFI_HII_SIBT_STRING_SCSU, 0x19, 0xFD, 0x82, 0x93, 0},  // window 1 = U+3040 (hiragana)
        End(),
    });
    Decoded expected = {{1, u"Caf\u00e9\u041fA\u4e2d"}, {2, u"\u65e5\u672c!"}, {3, u"\u3042\u3053"}};
    EXPECT_EQ(Decode(blocks), expected);
}

// Each case expects the same status, and the list Decode returns is dropped, so what the decoder
// leaves in its output after a failure is not pinned here.
TEST(StringBlocks, MalformedBlocksAreRefused) {
    struct Case {
        const char* what;
        Bytes blocks;
    };
    // Cases with an END block are complete apart from one defect, so a missing END cannot be the
    // reason for the refusal. For the character past UCS-2, tag 0x0B with 0x00, 0x01 places a
    // window at U+10080, beyond one 16-bit unit. For the last case, skipping 65535 ids from 1 puts
    // the next text at 0x10000.
    const Case cases[] = {
        {"no END block", Ucs2Block(u"text")},
        {"UCS-2 text without terminator", Bytes{EFI_HII_SIBT_STRING_UCS2, 'a', 0, 'b'}},
        {"odd byte after UCS-2 text", Bytes{EFI_HII_SIBT_STRING_UCS2, 'a', 0}},
        {"SCSU text without terminator", Bytes{EFI_HII_SIBT_STRING_SCSU, 'a', 'b'}},
        {"SCSU quote cut off", Bytes{EFI_HII_SIBT_STRING_SCSU, 0x0E, 0x4E}},
        {"SCSU reserved tag", Bytes{EFI_HII_SIBT_STRING_SCSU, 0x0C, 0, EFI_HII_SIBT_END}},
        {"SCSU reserved window", Bytes{EFI_HII_SIBT_STRING_SCSU, 0x18, 0x00, 0, EFI_HII_SIBT_END}},
        {"SCSU quoted U+0000 inside a text", Bytes{EFI_HII_SIBT_STRING_SCSU, 'a', 0x01, 0x00, 'b', 0, EFI_HII_SIBT_END}},
        {"SCSU character past UCS-2", Bytes{EFI_HII_SIBT_STRING_SCSU, 0x0B, 0x00, 0x01, 0x80, 0, EFI_HII_SIBT_END}},
        {"count past the end", Bytes{EFI_HII_SIBT_STRINGS_UCS2, 5, 0, 'a', 0, 0, 0, EFI_HII_SIBT_END}},
        {"count field cut off", Bytes{EFI_HII_SIBT_STRINGS_UCS2, 5}},
        {"font id cut off", Bytes{EFI_HII_SIBT_STRING_UCS2_FONT}},
        {"duplicate of an unknown id", Bytes{EFI_HII_SIBT_DUPLICATE, 9, 0, EFI_HII_SIBT_END}},
        {"duplicate cut off", Bytes{EFI_HII_SIBT_DUPLICATE, 9}},
        {"skip cut off", Bytes{EFI_HII_SIBT_SKIP2, 1}},
        {"extension longer than the blocks", Bytes{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 0x40, 0, EFI_HII_SIBT_END}},
        {"extension shorter than its header", Bytes{EFI_HII_SIBT_EXT1, 0x77, 1, EFI_HII_SIBT_END}},
        {"extension length cut off", Bytes{EFI_HII_SIBT_EXT4, 0x78, 9, 0}},
        {"unknown block type", Bytes{0x55, EFI_HII_SIBT_END}},
        {"ids past 0xFFFF", Cat({Bytes{EFI_HII_SIBT_SKIP2, 0xFF, 0xFF}, Ucs2Block(u"x"), End()})},
    };
    for (const Case& c : cases) {
        // A mismatch is reported at the EXPECT inside Decode, the same place for every case, so
        // the trace is what tells which case failed.
        SCOPED_TRACE(c.what);
        Decode(c.blocks, EFI_INVALID_PARAMETER);
    }
}

}  // namespace
