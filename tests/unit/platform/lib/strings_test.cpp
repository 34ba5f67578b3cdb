/*
 * Checks the string helpers in their ASCII and UCS-2 forms: comparison, bounded copying, number
 * parsing, pool copies and upper-casing. Comparison is measured against the C library by sign,
 * while the other tests use fixed expected values. Bounded operations are checked for both the
 * status and the text left behind, since a truncated copy still has to be terminated. The pool
 * test runs on a host firmware instance, which can make allocations fail and counts those not yet
 * freed.
 */
#include "platform/lib/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/host_firmware.h"

namespace {

// The C library promises only the sign of a comparison, not its size, so both results are reduced
// to -1, 0 or 1 first.
int Sign(INTN v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(Strings, CompareAgreesWithLibcSignsForBothForms) {
    // The "\x80" pair needs bytes compared as unsigned: 0x80 sorts after 'a' (0x61), but as a
    // signed char it would sort before it.
    const char* cases[][2] = {{"", ""}, {"a", ""}, {"", "a"}, {"abc", "abd"}, {"abc", "ab"}, {"\x80", "a"}, {"Boot", "Boot"}};
    for (auto& c : cases) {
        EXPECT_EQ(Sign(CompareStrings(c[0], c[1])), Sign(std::strcmp(c[0], c[1]))) << c[0] << " " << c[1];
        CHAR16 a[8], b[8];
        ASSERT_EQ(CopyAsciiToWide(a, 8, c[0]), EFI_SUCCESS);
        ASSERT_EQ(CopyAsciiToWide(b, 8, c[1]), EFI_SUCCESS);
        EXPECT_EQ(Sign(CompareStrings(a, b)), Sign(std::strcmp(c[0], c[1])));
        // A limit of 0 makes any two strings equal, and "abc" and "abd" differ only once the limit
        // reaches 3.
        for (UINTN n = 0; n < 4; n++)
            EXPECT_EQ(Sign(CompareStringsAtMost(c[0], c[1], n)), Sign(std::strncmp(c[0], c[1], n)));
    }
    // UCS-2 units compare unsigned: U+FFFF sorts after 'a'.
    EXPECT_GT(CompareStrings(u"\xFFFF", u"a"), 0);
    // A null string compares equal to an empty one. The template argument is spelled out because
    // nullptr gives no character type to deduce.
    EXPECT_EQ(CompareStrings<CHAR16>(nullptr, u""), 0);
}

TEST(Strings, BoundedCopyAndAppendTruncateAndAlwaysTerminate) {
    CHAR16 buffer[6];
    // Five letters and the terminator fill the buffer exactly, so the append that follows has no
    // room and must leave the text alone.
    EXPECT_EQ(CopyString(buffer, 6, u"Setup"), EFI_SUCCESS);
    EXPECT_EQ(AppendStringBounded(buffer, 6, u"X"), EFI_BUFFER_TOO_SMALL);
    EXPECT_TRUE(StringsEqual(buffer, u"Setup"));
    EXPECT_EQ(CopyString(buffer, 3, u"Setup"), EFI_BUFFER_TOO_SMALL);
    EXPECT_TRUE(StringsEqual(buffer, u"Se"));
    // "Se" and "tup!" would need 7 units with the terminator; the 6 available keep "Setup".
    EXPECT_EQ(AppendStringBounded(buffer, 6, u"tup!"), EFI_BUFFER_TOO_SMALL);
    EXPECT_TRUE(StringsEqual(buffer, u"Setup"));
    EXPECT_EQ(CopyString(buffer, 0, u"x"), EFI_INVALID_PARAMETER);
    // A destination with no terminator inside its capacity is not read past it.
    CHAR8 full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(AppendStringBounded(full, 4, "x"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(StringLengthBounded(full, 4), 4u);
}

TEST(Strings, NumbersParseAndReportOverflow) {
    // The consumed count fixes where the end pointer lands: after both digits and prefix in
    // "0x10zz" (4), after all 17 digits on overflow, and after the "0" alone in "0x", where no
    // digit follows the x.
    struct Case {
        const char* text;
        EFI_STATUS status;
        UINT64 value;
        size_t consumed;
    } hex[] = {{"1F", EFI_SUCCESS, 0x1F, 2}, {"0x10zz", EFI_SUCCESS, 0x10, 4}, {"ffffffffffffffff", EFI_SUCCESS, ~0ULL, 16},
               {"10000000000000000", EFI_BUFFER_TOO_SMALL, 0, 17}, {"g", EFI_INVALID_PARAMETER, 0, 0}, {"0x", EFI_SUCCESS, 0, 1}};
    for (auto& c : hex) {
        UINT64 value = 0;
        const CHAR8* end = nullptr;
        EXPECT_EQ(ParseHexNumber(c.text, &value, &end), c.status) << c.text;
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }
    UINT64 value = 0;
    EXPECT_EQ(ParseDecimalNumber(u"18446744073709551615", &value), EFI_SUCCESS);
    EXPECT_EQ(value, ~0ULL);
    EXPECT_EQ(ParseDecimalNumber(u"18446744073709551616", &value), EFI_BUFFER_TOO_SMALL);
}

TEST(Strings, PoolCopiesAndConversions) {
    host::HostFirmware firmware;
    CHAR16* copy = DuplicateWideString(u"Boot0001");
    ASSERT_NE(copy, nullptr);
    StringToUpper(copy);
    EXPECT_TRUE(StringsEqual(copy, u"BOOT0001"));
    FreeBuffer(copy);
    CHAR8* ascii = DuplicateWideReplacingNonAscii(u"caf\u00e9");
    ASSERT_NE(ascii, nullptr);
    EXPECT_STREQ(ascii, "caf?");
    FreeBuffer(ascii);
    // The byte must widen as unsigned; sign extension would give 0xFFE9 instead of 0xE9.
    CHAR16* wide = DuplicateAsciiAsWide("\xe9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0xE9);
    FreeBuffer(wide);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(DuplicateString("x"), nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(UppercaseAsciiLettersTest, OnlyLettersWithinTheCount) {
    // '`' and '{' are the direct neighbours of 'a' and 'z', so they catch a range that is off by
    // one.
    std::u16string text = u"az\u00e9\u00ff09{`AZ";
    // The zero is pushed separately because a string built from a literal stops at its first NUL.
    text.push_back(0);
    text += u"bc";
    std::u16string expected = u"AZ\u00e9\u00ff09{`AZ";
    expected.push_back(0);
    expected += u"BC";
    std::u16string done = text;
    UppercaseAsciiLetters(done.data(), done.size());  // past the NUL too
    EXPECT_EQ(done, expected);

    std::u16string partial = u"abcd";
    UppercaseAsciiLetters(partial.data(), 2);
    EXPECT_EQ(partial, u"ABcd");
    UppercaseAsciiLetters(partial.data(), 0);
    EXPECT_EQ(partial, u"ABcd");
}

}  // namespace
