// The text screen on the host console: drawing into the cell model, colour sequences, wide
// glyphs from the HII font, wrapping, and a flush that sends only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "boot/language_table.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "support/hii_package_builder.h"
#include "support/subsystem_reset.h"

namespace {

constexpr CHAR16 kWide = 0x4E2D;  // a CJK glyph: two cells in the HII font

// Records the console calls the flush makes, then passes them on.
struct ConsoleLog {
    static inline std::vector<std::string> calls;
    static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL saved;

    static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
        std::string line = "out ";
        for (const CHAR16* p = text; *p; p++)
            line += *p < 0x80 ? char(*p) : '#';
        calls.push_back(line);
        return saved.OutputString(self, text);
    }
    static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
        calls.push_back("at " + std::to_string(column) + "," + std::to_string(row));
        return saved.SetCursorPosition(self, column, row);
    }
    static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
        calls.push_back("attr " + std::to_string(attribute));
        return saved.SetAttribute(self, attribute);
    }
    static void Install() {
        saved = *gST->ConOut;
        gST->ConOut->OutputString = OutputString;
        gST->ConOut->SetCursorPosition = SetCursorPosition;
        gST->ConOut->SetAttribute = SetAttribute;
        calls.clear();
    }
    static void Remove() { *gST->ConOut = saved; }
    // The text sent, without the cursor and attribute calls.
    static std::string Output() {
        std::string all;
        for (const std::string& call : calls)
            if (call.rfind("out ", 0) == 0)
                all += call.substr(4);
        return all;
    }
};

class TextScreen : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();

    void SetUp() override {
        ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 2), EFI_SUCCESS);  // 100 x 31
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
    }
    void TearDown() override {
        ResetSubsystems();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    static CHAR16 CharAt(UINTN column, UINTN row) { return gActiveTextScreen->Characters[row * 100 + column]; }
    static UINT8 AttrAt(UINTN column, UINTN row) { return gActiveTextScreen->Attributes[row * 100 + column]; }
    static std::u16string RowText(UINTN row, UINTN from, UINTN count) {
        return std::u16string(gActiveTextScreen->Characters + row * 100 + from, count);
    }
    // Flushes every row once, so the shadow holds the screen.
    static void FlushAll() {
        MarkTextRowsDirty(0, gTextScreenRows - 1);
        FlushTextScreen();
    }
};

TEST_F(TextScreen, ColourSequencesSetTheAttributeFromTheArgument) {
    struct Case {
        std::u16string text;
        UINT8 attribute;
        UINT8 expected;  // of the cell after the sequence
    } cases[] = {
        {u"\x1b[1;31;40mX", 0x07, 0x0C},  // bright red on black
        {u"\x1b[44mX", 0x07, 0x17},       // only the background changes
        {u"\x1b[1;37;44mX", 0x02, 0x1F},
        {u"\x1b[mX", 0x1E, 0x1E},  // restores the argument
        {u"\x1b[0;32;47mX", 0x0F, 0x72},
    };
    for (const Case& c : cases) {
        ResetTextScreenBuffer();
        DrawTextAt(3, 2, c.text.c_str(), c.attribute);
        SCOPED_TRACE(std::string(c.text.begin() + 1, c.text.end()));
        EXPECT_EQ(CharAt(3, 2), u'X');
        EXPECT_EQ(AttrAt(3, 2), c.expected);
    }
    // Sequences switch within one text; the cells after a sequence take its attribute.
    ResetTextScreenBuffer();
    DrawTextAt(0, 0, u"a\x1b[1;33;41mb\x1b[mc", 0x07);
    EXPECT_EQ(RowText(0, 0, 3), u"abc");
    EXPECT_EQ(AttrAt(0, 0), 0x07);
    EXPECT_EQ(AttrAt(1, 0), 0x4E);
    EXPECT_EQ(AttrAt(2, 0), 0x07);
}

TEST_F(TextScreen, OverlongSequenceIsDrawnAsText) {
    // Nine characters between '[' and 'm': not a sequence of this model.
    DrawTextAt(0, 0, u"\x1b[1;31;4000mZ", 0x07);
    EXPECT_EQ(CharAt(0, 0), 0x1B);
    EXPECT_EQ(RowText(0, 1, 12), u"[1;31;4000mZ");
    // Eight are one: the sequence takes no cell.
    ResetTextScreenBuffer();
    DrawTextAt(0, 0, u"\x1b[1;31;400mZ", 0x07);
    EXPECT_EQ(CharAt(0, 0), u'Z');
}

TEST_F(TextScreen, DrawingBoundsAndAttributeZero) {
    DrawTextAt(0, 31, u"below", 0x07);
    DrawTextAt(0, 40, u"below", 0x07);
    for (UINTN i = 0; i < kTextScreenCells; i++)
        ASSERT_EQ(gActiveTextScreen->Characters[i], u' ');

    // Text past the row's end goes on at the next row; nothing beyond the last cell.
    DrawTextAt(98, 3, u"abcd", 0x1F);
    EXPECT_EQ(RowText(3, 98, 2), u"ab");
    EXPECT_EQ(RowText(4, 0, 2), u"cd");
    DrawTextAt(98, 30, u"xyz", 0x1F);
    EXPECT_EQ(RowText(30, 98, 2), u"xy");

    // Attribute 0 keeps the cells' attributes (frames are drawn that way).
    FillTextRect(10, 10, 5, 1, 0x4F);
    DrawTextAt(10, 10, u"frame", 0);
    EXPECT_EQ(RowText(10, 10, 5), u"frame");
    EXPECT_EQ(AttrAt(12, 10), 0x4F);
}

TEST_F(TextScreen, WideGlyphTakesTwoCellsAndLeavesTheSecond) {
    ASSERT_TRUE(IsWideGlyph(kWide));
    ASSERT_FALSE(IsWideGlyph(u'A'));
    gActiveTextScreen->Characters[5 * 100 + 1] = u'q';
    const CHAR16 text[] = {u'A', kWide, u'B', 0};
    DrawTextAt(0, 5, text, 0x07);
    EXPECT_EQ(CharAt(0, 5), u'A');
    EXPECT_EQ(CharAt(1, 5), kWide);
    EXPECT_EQ(CharAt(2, 5), u' ');  // the glyph's right half keeps what the cell held
    EXPECT_EQ(CharAt(3, 5), u'B');
    EXPECT_EQ(GetCharsFittingWidth(text, 2), 1);
    EXPECT_EQ(GetCharsFittingWidth(text, 3), 2);
    // The UEFI width markers take no cell.
    const CHAR16 marked[] = {0xFFF1, u'C', 0xFFF0, u'D', 0};
    DrawTextAt(0, 6, marked, 0x07);
    EXPECT_EQ(RowText(6, 0, 2), u"CD");
}

TEST_F(TextScreen, RectanglesStopShortOfTheLastRowAndColumn) {
    FillTextRect(95, 28, 10, 10, 0x30);
    EXPECT_EQ(AttrAt(95, 28), 0x30);
    EXPECT_EQ(AttrAt(98, 29), 0x30);
    EXPECT_EQ(AttrAt(99, 29), 0x07);  // the last column
    EXPECT_EQ(AttrAt(95, 30), 0x07);  // the last row

    // A wide glyph the console shows just left of a rectangle loses its half inside it.
    const CHAR16 wide[] = {kWide, 0};
    DrawTextAt(9, 12, wide, 0x07);
    FlushAll();
    FillTextRect(10, 12, 4, 1, 0x17);
    EXPECT_EQ(CharAt(9, 12), u' ');

    DrawTextWindow(20, 15, 10, 4, 0x1F, /*frame=*/TRUE, /*shadow=*/TRUE);
    EXPECT_EQ(CharAt(20, 15), 0x250C);
    EXPECT_EQ(CharAt(29, 15), 0x2510);
    EXPECT_EQ(CharAt(20, 18), 0x2514);
    EXPECT_EQ(CharAt(29, 18), 0x2518);
    EXPECT_EQ(CharAt(20, 16), 0x2502);
    EXPECT_EQ(CharAt(25, 16), u' ');
    EXPECT_EQ(AttrAt(20, 15), 0x1F);  // the frame kept the window's attribute
    EXPECT_EQ(AttrAt(31, 19), 0x00);  // the shadow
}

TEST_F(TextScreen, JustifiedText) {
    DrawTextJustified(10, 20, 0, 0, u"abcd", 0x07);  // centred: (20 - 4 - 10) / 2 = 3
    EXPECT_EQ(RowText(0, 13, 4), u"abcd");
    DrawTextJustified(10, 20, 1, 2, u"abcd", 0x07);  // right: ends at column 20
    EXPECT_EQ(RowText(1, 16, 4), u"abcd");
    DrawTextJustified(10, 14, 2, 0, u"abcdefgh", 0x07);  // too wide: cut to the span
    EXPECT_EQ(RowText(2, 10, 5), u"abcd ");
    DrawTextJustified(10, 20, 3, 1, u"left", 0x07);
    EXPECT_EQ(RowText(3, 10, 4), u"left");
}

TEST_F(TextScreen, FlushSendsOnlyWhatChanged) {
    DrawTextAt(0, 0, u"Main   Advanced   Boot   Security   Exit", 0x1F);
    DrawTextAt(0, 7, u"a row whose end changes later: 0000", 0x07);
    FlushAll();
    // The console now shows the model.
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 40), RowText(0, 0, 40));
    EXPECT_EQ(firmware.ConsoleCellAt(0, 0).attribute, 0x1F);
    EXPECT_EQ(firmware.ConsoleRow(7).substr(0, 35), RowText(7, 0, 35));
    EXPECT_EQ(gDirtyRowFirst, kNoDirtyRow);

    ConsoleLog::Install();
    // Identical content: nothing goes out.
    DrawTextAt(0, 7, u"a row whose end changes later: 0000", 0x07);
    MarkTextRowsDirty(0, 30);
    FlushTextScreen();
    EXPECT_TRUE(ConsoleLog::calls.empty());

    // A change at the far end of a row sends the row's tail only.
    DrawTextAt(31, 7, u"1234", 0x07);
    MarkTextRowsDirty(7, 7);
    FlushTextScreen();
    ConsoleLog::Remove();
    std::string sent = ConsoleLog::Output();
    EXPECT_EQ(sent.substr(0, 4), "1234");
    EXPECT_LT(sent.size(), 70u);  // not the whole row of 99 cells
    EXPECT_EQ(firmware.ConsoleRow(7).substr(0, 35), u"a row whose end changes later: 1234");
}

TEST_F(TextScreen, FlushSkipsAnUnchangedHeadAndTail) {
    std::u16string row(99, u'.');
    DrawTextAt(0, 3, row.c_str(), 0x07);
    FlushAll();
    ConsoleLog::Install();
    DrawTextAt(50, 3, u"XY", 0x07);
    MarkTextRowsDirty(3, 3);
    FlushTextScreen();
    ConsoleLog::Remove();
    EXPECT_EQ(ConsoleLog::Output(), "XY");
    EXPECT_NE(std::find(ConsoleLog::calls.begin(), ConsoleLog::calls.end(), "at 50,3"), ConsoleLog::calls.end());
    EXPECT_EQ(firmware.ConsoleRow(3).substr(48, 6), u"..XY..");
}

TEST_F(TextScreen, AChangeNextToAWideGlyphAlsoOverwritesItsRightHalf) {
    struct Case {
        const char* what;
        std::vector<std::pair<UINTN, std::u16string>> before;  // column, text, on a row of dots
        UINTN column;
        std::u16string after;
        std::string sent;
    } cases[] = {
        // The old glyph under the change was wide: its right half goes too.
        {"narrow over wide", {{15, u"中"}}, 15, u"A", "A."},
        // A new wide glyph whose second cell held the left half of an old wide one (the log
        // shows a wide glyph as '#').
        {"wide over the left of a wide", {{15, u"x"}, {16, u"中"}}, 15, u"字", "#."},
    };
    for (const Case& c : cases) {
        std::u16string dots(40, u'.');
        DrawTextAt(0, 3, dots.c_str(), 0x07);
        for (const auto& [column, text] : c.before)
            DrawTextAt(column, 3, text.c_str(), 0x07);
        FlushAll();
        ConsoleLog::Install();
        DrawTextAt(c.column, 3, c.after.c_str(), 0x07);
        MarkTextRowsDirty(3, 3);
        FlushTextScreen();
        ConsoleLog::Remove();
        EXPECT_EQ(ConsoleLog::Output(), c.sent) << c.what;
    }
}

TEST_F(TextScreen, BottomRightCellNeverReachesTheConsole) {
    std::u16string full(100, u'#');
    DrawTextAt(0, 29, full.c_str(), 0x07);
    DrawTextAt(0, 30, full.c_str(), 0x07);
    DrawTextAt(0, 0, u"top", 0x07);
    FlushAll();
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 3), u"top");  // nothing scrolled
    EXPECT_EQ(firmware.ConsoleCellAt(98, 30).character, u'#');
    EXPECT_EQ(firmware.ConsoleCellAt(99, 30).character, u' ');

    // The cell-by-cell fallback without memory keeps the same rule and the dirty range.
    firmware.ClearConsoleText();
    DrawTextAt(0, 30, std::u16string(100, u'%').c_str(), 0x07);
    MarkTextRowsDirty(30, 30);
    firmware.FailAllocationsAfter(0);
    FlushTextScreen();
    firmware.FailAllocationsAfter(-1);
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 3), u"top");
    EXPECT_EQ(firmware.ConsoleCellAt(98, 30).character, u'%');
    EXPECT_EQ(firmware.ConsoleCellAt(99, 30).character, u' ');
    EXPECT_EQ(gDirtyRowFirst, 30u);
}

TEST_F(TextScreen, ContentDrawnAgainAfterAClearReachesTheConsole) {
    DrawTextAt(4, 4, u"same text", 0x07);
    FlushAll();
    ClearTextScreen();
    EXPECT_EQ(firmware.ConsoleRow(4).substr(4, 9), u"         ");
    DrawTextAt(4, 4, u"same text", 0x07);
    MarkTextRowsDirty(4, 4);
    FlushTextScreen();
    EXPECT_EQ(firmware.ConsoleRow(4).substr(4, 9), u"same text");
}

TEST_F(TextScreen, SaveAndRestore) {
    DrawTextAt(0, 0, u"saved", 0x07);
    FlushAll();
    TEXT_SCREEN_BUFFER* copy = SaveTextScreen();
    ASSERT_NE(copy, nullptr);
    DrawTextAt(0, 0, u"later", 0x07);
    FlushAll();

    // A buffer stamped "SACT" is not a saved copy: nothing happens, nothing is freed.
    TEXT_SCREEN_BUFFER* active = SaveTextScreen();
    active->Signature[1] = 'A';
    active->Signature[2] = 'C';
    active->Signature[3] = 'T';
    RestoreTextScreen(active);
    EXPECT_EQ(RowText(0, 0, 5), u"later");
    FreeBuffer(active);

    firmware.ClearConsoleText();
    RestoreTextScreen(copy);  // consumes the copy
    EXPECT_EQ(RowText(0, 0, 5), u"saved");
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 5), u"saved");
    EXPECT_GT(firmware.ConsoleText().size(), 3000u);  // every row rewritten
    EXPECT_EQ(gActiveTextScreen->Signature[1], 'A');
}

std::u16string Wrap(const std::u16string& text, UINTN width, UINTN* lines) {
    CHAR16* wrapped = WrapTextToWidth(text.c_str(), width, lines);
    std::u16string result = wrapped ? std::u16string(wrapped) : u"<null>";
    FreePoolAndClear(&wrapped);
    return result;
}

TEST_F(TextScreen, WrappingBreaksAtBlanksAndCarriesTheColour) {
    UINTN lines = 0;
    EXPECT_EQ(Wrap(u"one two three", 8, &lines), u"one two\nthree\n");
    EXPECT_EQ(lines, 2u);
    // A word longer than the width is hard-broken.
    EXPECT_EQ(Wrap(u"abcdefghij", 4, &lines), u"abcd\nefgh\nij\n");
    EXPECT_EQ(lines, 3u);
    // CR LF, LF and CR each end a paragraph.
    EXPECT_EQ(Wrap(u"a\r\nb\nc\rd", 10, &lines), u"a\nb\nc\nd\n");
    EXPECT_EQ(lines, 4u);
    // The colour sequence is repeated at the start of every following line.
    // The sequence counts in the width it starts in, the carried copy does not.
    EXPECT_EQ(Wrap(u"\x1b[32mgreen text runs on and on", 12, &lines),
              u"\x1b[32mgreen\n\x1b[32mtext runs\n\x1b[32mon and on\n");
    // A line that starts with its own sequence gets no carried one.
    EXPECT_EQ(Wrap(u"\x1b[32mab\n\x1b[31mcd", 12, &lines), u"\x1b[32mab\n\x1b[31mcd\n");
}

TEST_F(TextScreen, DrawTextLinesStopsAtMaxLines) {
    DrawTextLines(2, 4, 6, 2, u"alpha beta gamma delta", 0x07);
    EXPECT_EQ(RowText(4, 2, 6), u"alpha ");
    EXPECT_EQ(RowText(5, 2, 6), u"beta  ");
    EXPECT_EQ(RowText(6, 2, 6), u"      ");
}

TEST_F(TextScreen, SmallStringFunctions) {
    struct NumberCase {
        std::u16string text;
        UINTN radix;
        UINT64 expected;
    } numbers[] = {
        {u"123x", 10, 123}, {u"1aF", 16, 0x1AF}, {u"-42", 32, UINT64(-42)}, {u"-42", 10, 0}, {u"77", 8, 0}, {u"12a", 10, 12},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(ParseWideNumber(c.text.c_str(), c.radix), c.expected) << c.radix;

    CHAR16 buffer[5];
    EXPECT_EQ(std::u16string(FormatTwoDigits(7, buffer)), u"07");
    EXPECT_EQ(std::u16string(FormatTwoDigits(42, buffer)), u"42");

    CHAR8* ascii = WideToAsciiString(u"A\x0142");  // the low byte of each character
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(UINT8(ascii[1]), 0x42);
    CHAR16* wide = AsciiToWideString(ascii);
    EXPECT_EQ(std::u16string(wide), u"AB");
    FreeBuffer(ascii);
    FreeBuffer(wide);
}

// A package list of one string package per language, each holding its language's name.
std::vector<uint8_t> StringPackageList(const std::vector<std::string>& languages) {
    constexpr EFI_GUID kListGuid = {0x5A, 0, 0, {}};  // any GUID of our own
    std::vector<hii_test::Bytes> packages;
    for (const std::string& language : languages)
        packages.push_back(hii_test::StringPackage(
            language,
            hii_test::Cat({hii_test::Ucs2Block(std::u16string(language.begin(), language.end())), hii_test::End()})));
    return hii_test::PackageList(packages, kListGuid);
}

// The system's package list becomes one string package per language, and the language
// table lists them.
class AddedStrings : public TextScreen {
protected:
    void UseLanguages(const std::vector<std::string>& languages) {
        std::vector<uint8_t> list = StringPackageList(languages);
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  nullptr, &gHiiHandle),
                  EFI_SUCCESS);
        for (const std::string& language : languages)
            mCodes.emplace_back(language.begin(), language.end());
        for (std::u16string& code : mCodes)
            mTable.push_back({nullptr, code.data(), nullptr, 0});
        gLanguageTable = mTable.data();
        gLanguageCount = mTable.size();
    }
    void ExpectInEveryLanguage(UINT16 id, const std::u16string& expected) {
        for (const LANGUAGE_ENTRY& entry : mTable) {
            const PoolPtr<CHAR16> text = GetHiiString(gHiiHandle, id, entry.WideCode);
            ASSERT_NE(text.Get(), nullptr);
            EXPECT_EQ(std::u16string(text.Get()), expected) << std::string(entry.WideCode, entry.WideCode + 5);
        }
    }
    std::vector<std::u16string> mCodes;
    std::vector<LANGUAGE_ENTRY> mTable;
};

TEST_F(AddedStrings, AddStringInAllLanguagesGivesOneIdForEveryLanguage) {
    UseLanguages({"en-US", "fr-FR", "ja-JP"});
    UINT16 id = AddStringInAllLanguages(gHiiHandle, u"Boot Device 3");
    ASSERT_NE(id, 0xFFFF);
    ExpectInEveryLanguage(id, u"Boot Device 3");
    ResetBoot();  // no language table
    EXPECT_EQ(AddStringInAllLanguages(gHiiHandle, u"x"), 0xFFFF);
}

// Firmware whose new strings exist, empty, in the list's other languages, and whose French
// package refuses the first id it is asked to set.
decltype(EFI_HII_STRING_PROTOCOL::NewString) gRealNewString = nullptr;
decltype(EFI_HII_STRING_PROTOCOL::SetString) gRealSetString = nullptr;
bool gFrenchRefused = false;
EFI_STATUS EFIAPI NewStringInOneLanguage(const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE handle, EFI_STRING_ID* id,
                                         const CHAR8* language, const CHAR16* languageName, const EFI_STRING text,
                                         const EFI_FONT_INFO* font) {
    RETURN_IF_ERROR(gRealNewString(self, handle, id, language, languageName, text, font));
    for (const CHAR8* other : {"en-US", "fr-FR"})
        if (std::string(other) != language)
            (void)gRealSetString(self, handle, *id, other, const_cast<CHAR16*>(u""), nullptr);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetStringRefusingFrenchOnce(const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE handle, EFI_STRING_ID id,
                                              const CHAR8* language, const EFI_STRING text, const EFI_FONT_INFO* font) {
    if (std::string(language) == "fr-FR" && !gFrenchRefused) {
        gFrenchRefused = true;
        return EFI_NOT_FOUND;
    }
    return gRealSetString(self, handle, id, language, text, font);
}

TEST_F(AddedStrings, AddStringInAllLanguagesGivesARecreatedIdToTheFirstLanguageToo) {
    UseLanguages({"en-US", "fr-FR"});
    EFI_HII_STRING_PROTOCOL* strings = hii->String();
    gRealNewString = strings->NewString;
    gRealSetString = strings->SetString;
    strings->NewString = NewStringInOneLanguage;
    strings->SetString = SetStringRefusingFrenchOnce;
    gFrenchRefused = false;
    const UINT16 id = AddStringInAllLanguages(gHiiHandle, u"Boot Device 3");
    strings->NewString = gRealNewString;
    strings->SetString = gRealSetString;
    ASSERT_NE(id, 0xFFFF);
    EXPECT_TRUE(gFrenchRefused);
    ExpectInEveryLanguage(id, u"Boot Device 3");
}

int gTimerFired = 0;
VOID EFIAPI CountTick(EFI_EVENT, VOID* context) { *static_cast<int*>(context) += 1; }

TEST_F(TextScreen, TimerEventSignalsAndIsClosedAgain) {
    int& fired = gTimerFired;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(CreateTimerEvent(&event, CountTick, &fired, TimerPeriodic, 1000000, TPL_CALLBACK), EFI_SUCCESS);
    firmware.AdvanceClock(350000);
    EXPECT_EQ(fired, 3);
    CloseEventAndClear(&event);
    EXPECT_EQ(event, nullptr);
    firmware.AdvanceClock(200000);
    EXPECT_EQ(fired, 3);
    CloseEventAndClear(&event);  // nothing for a cleared variable
}

}  // namespace
