// The printer against the C library's snprintf where the formats mean the same, then our
// own conversions.
#include "platform/lib/print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

// Any unit of 0x80 or more becomes '?', so a wide result can be compared with a plain char string.
// The text must be terminated, because the loop stops only at the zero unit.
std::string Narrow(const CHAR16* text) {
    std::string out;
    for (; *text; text++)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Prints through both forms and the C library; all three must agree, result included. Our
// %a (ASCII string) is the C library's %s.
template <typename... Args>
void ExpectLikeLibc(const char* format, Args... args) {
    // The rewriting is done on a copy, because the C library reads %a as a hexadecimal
    // floating-point conversion while the printer under test must still see the format as given.
    std::string libcFormat = format;
    for (size_t i = 0; i < libcFormat.size(); i++) {
        if (libcFormat[i] != '%')
            continue;
        // Flags, width and precision are skipped to reach the conversion letter, so "%-8a" becomes
        // "%-8s" and "%*.*a" becomes "%*.*s".
        size_t j = i + 1;
        while (j < libcFormat.size() && std::strchr("-+ #0123456789.*", libcFormat[j]))
            j++;
        if (j < libcFormat.size() && libcFormat[j] == 'a')
            libcFormat[j] = 's';
        // Going on from the conversion character keeps the second '%' of "100%% %c" from being
        // taken for the start of another conversion.
        i = j;
    }
    char expected[256];
    int expectedLength = std::snprintf(expected, sizeof(expected), libcFormat.c_str(), args...);
    CHAR8 ascii[256];
    // Like snprintf, the result counts the characters without the terminator.
    EXPECT_EQ(FormatString(ascii, sizeof(ascii), format, args...), UINTN(expectedLength)) << format;
    EXPECT_STREQ(ascii, expected) << format;
    // A format has to fit in 64 units with its terminator, since the widening loop below has no
    // bound of its own.
    CHAR16 wideFormat[64];
    for (int i = 0;; i++) {
        wideFormat[i] = CHAR16(UINT8(format[i]));
        // The end is tested after the store, so the terminator is copied as well.
        if (!format[i])
            break;
    }
    CHAR16 wide[256];
    EXPECT_EQ(FormatString(wide, 256, wideFormat, args...), UINTN(expectedLength)) << format;
    EXPECT_EQ(Narrow(wide), expected) << format;
}

TEST(Print, IntegersAgreeWithLibc) {
    ExpectLikeLibc("%d|%i|%u|%x|%X", -42, 7, 4000000000u, 0xbeefu, 0xbeefu);
    // The width includes the sign: -42 under %05d gives "-0042".
    ExpectLikeLibc("[%5d][%-5d][%05d][%+d][% d][%-+6d]", 42, 42, -42, 42, 42, 42);
    // These are the corner cases of the standard: %.0d of 0 prints nothing, a precision switches
    // off the 0 flag (%08.3x of 0xa gives five blanks and "00a"), and %#x of 0 has no prefix.
    ExpectLikeLibc("[%.3d][%8.3d][%.0d][%08.3x][%#x][%#X][%#x]", 7, -7, 0, 0xau, 0xffu, 0xffu, 0u);
    // The smallest value is written as a subtraction because 9223372036854775808 does not fit in a
    // long long literal.
    ExpectLikeLibc("%ld %lu %lx %llx %lld", long(-9000000000), ~0UL, 0x123456789abUL, ~0ULL, (long long)(-9223372036854775807LL - 1));
    ExpectLikeLibc("%d %d", -2147483647 - 1, 2147483647);
    // A negative width taken from an argument means left alignment: -6 with 3 prints "3" and five
    // blanks.
    ExpectLikeLibc("[%*d][%-*d][%*d][%.*d]", 6, 1, 6, 2, -6, 3, 4, 5);
    ExpectLikeLibc("%zu %zx", size_t(123), size_t(0xabc));
    ExpectLikeLibc("100%% %c%c", 'o', 'k');
}

TEST(Print, StringsAgreeWithLibc) {
    // The precision cuts the string before the width pads it, so 6 and 3 turn "Setup" into three
    // blanks and "Set".
    ExpectLikeLibc("[%a][%8a][%-8a][%.2a][%*.*a]", "Setup", "Setup", "Setup", "Setup", 6, 3, "Setup");
}

TEST(Print, WideStringsGuidsAndStatusNames) {
    CHAR16 out[128];
    EFI_GUID guid = {0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}};
    FormatString(out, 128, u"%s=%g", u"Guid", &guid);
    EXPECT_EQ(Narrow(out), "Guid=451175cf-377b-4bbc-b0c3-f592c4920871");
    // A status without a name, such as EfiError(99), prints as its 16-digit value: the error bit
    // on top and 99 as 0x63 at the bottom.
    struct {
        EFI_STATUS status;
        const char* text;
    } statuses[] = {{EFI_SUCCESS, "Success"}, {EFI_NOT_FOUND, "Not Found"}, {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
                    {EFI_WARN_STALE_DATA, "Warning Stale Data"}, {EfiError(99), "0x8000000000000063"}};
    for (auto& s : statuses) {
        CHAR8 text[64];
        FormatString(text, sizeof(text), "%r", s.status);
        EXPECT_STREQ(text, s.text);
    }
    CHAR8 text[64];
    // The padding applies to the status name: "Aborted" has 7 letters, so 5 blanks fill the width
    // of 12.
    FormatString(text, sizeof(text), "[%-12r]", EFI_ABORTED);
    EXPECT_STREQ(text, "[Aborted     ]");
    // The casts give each null the pointer type its conversion expects.
    FormatString(text, sizeof(text), "%s %a %g", (const CHAR16*)nullptr, (const CHAR8*)nullptr, (const EFI_GUID*)nullptr);
    EXPECT_STREQ(text, "(null) (null) (null)");
    FormatString(text, sizeof(text), "%p", (VOID*)0x1234);
    EXPECT_STREQ(text, "0x0000000000001234");
    // UCS-2 text into ASCII output: what ASCII cannot show becomes '?'.
    FormatString(text, sizeof(text), "%s|%c", u"\u00e9t\u00e9", 0x263A);
    EXPECT_STREQ(text, "?t?|?");
}

TEST(Print, NeverWritesPastTheCapacityAndAlwaysTerminates) {
    // Every capacity from 0 to past the text: the bytes after the capacity stay untouched.
    const char* expected = "Boot0003: Not Found";
    for (UINTN capacity = 0; capacity < 24; capacity++) {
        CHAR16 out[32];
        // The fill is a pattern the printer would not produce here, so a stray write shows up in
        // the check below.
        for (auto& c : out)
            c = 0xAAAA;
        UINTN length = FormatString(out, capacity, u"Boot%04x: %r", 3u, EFI_NOT_FOUND);
        EXPECT_EQ(length, 19u);
        for (UINTN i = capacity; i < 32; i++)
            EXPECT_EQ(out[i], 0xAAAA) << capacity;
        // With capacity 0 there is no room even for the terminator, so only the untouched-units
        // check applies.
        if (capacity) {
            // One unit goes to the terminator: capacity 8 keeps the 7 characters "Boot000", and 20
            // is the first capacity that holds all 19.
            UINTN kept = capacity - 1 < 19 ? capacity - 1 : 19;
            EXPECT_EQ(out[kept], 0);
            EXPECT_EQ(Narrow(out), std::string(expected, kept));
        }
    }
    // With a null buffer the printer only counts, whatever capacity is passed.
    EXPECT_EQ(FormatString(static_cast<CHAR8*>(nullptr), 10, "%d", 12345), 5u);
}

TEST(Print, HugeWidthsAndPrecisionsSaturateAndPadWithoutLooping) {
    struct Case {
        const char* format;
        const char* text;  // what fits in 16 characters
        UINTN length;      // of the whole text
    };
    // A width or precision stops at 0xFFFF, but the total does not: the '|' after a saturated
    // field brings the length to 0x10000. For a string the precision is only an upper limit, so
    // "abc" keeps its length of 3.
    const Case cases[] = {
        {"%99999999999999999999d", "               ", 0xFFFF},  // the width saturates, never wraps
        {"%-99999999999999999999d|", "7              ", 0x10000},
        {"%.99999999999999999999d", "000000000000000", 0xFFFF},
        {"%.99999999999999999999a", "abc", 3},
        {"%6666666666r", "               ", 0xFFFF},  // 6.6 billion blanks: counted, not written
    };
    for (const Case& c : cases) {
        CHAR8 out[16];
        UINTN length = 0;
        // The argument must match the conversion, so the letter found in the format decides which
        // one is passed.
        if (std::string(c.format).find('a') != std::string::npos)
            length = FormatString(out, sizeof(out), c.format, "abc");
        else if (std::string(c.format).find('r') != std::string::npos)
            length = FormatString(out, sizeof(out), c.format, EFI_SUCCESS);
        else
            length = FormatString(out, sizeof(out), c.format, 7);
        EXPECT_EQ(length, c.length) << c.format;
        EXPECT_STREQ(out, c.text) << c.format;
    }
    // The smallest int has no positive counterpart in an int. It still counts as a negative width:
    // left-aligned and saturated, with "5" and six blanks fitting in 8 bytes.
    CHAR8 out[8];
    EXPECT_EQ(FormatString(out, sizeof(out), "%*d", -2147483647 - 1, 5), 0xFFFFu);
    EXPECT_STREQ(out, "5      ");
}

TEST(Print, UnknownConversionsPrintAsTheyStand) {
    CHAR8 text[32];
    // No arguments are passed, so an unknown conversion must not fetch one. The '%' that ends the
    // format is printed too.
    FormatString(text, sizeof(text), "%q %5w 50%");
    EXPECT_STREQ(text, "%q %5w 50%");
}

TEST(Print, PoolStringsHoldTheWholeText) {
    host::HostFirmware firmware;
    CHAR16* text = FormatPoolString(u"%s #%d of %d, %r", u"Boot option", 2, 10, EFI_DEVICE_ERROR);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Narrow(text), "Boot option #2 of 10, Device Error");
    FreeBuffer(text);
    // From here on allocations fail, so the formatter has to return null; the count of 0 also
    // shows that the first text was given back.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(FormatPoolString("x%d", 1), nullptr);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
