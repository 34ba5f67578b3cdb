// The update index parser.
#include <string>

#include "net_fixture.h"
#include "netupdate/update_index.h"

namespace {

using namespace net_test;

// Builds one index group as three tagged lines, version, date and path, each closed by the same
// line ending. The tests join such groups, run them through AnalyzeIdx by way of Parse and check
// the entries, where entry 0 is both the first group's slot and the overall result.
std::string Group(const char* version, const char* date, const char* path, const char* end = "\r\n") {
    return std::string("<version>") + version + end + "<release-date> " + date + end + "<path>" + path + end;
}

struct Parsed {
    UPDATE_INDEX_ENTRY* entries = nullptr;
    UINTN count = 0;
};

class IndexTest : public NetTest {
protected:
    Parsed Parse(const std::string& text) {
        HTTP_SESSION session{};
        // A buffer of exactly the text's size: nothing may read past it.
        std::vector<char> bytes(text.begin(), text.end());
        Parsed parsed;
        EXPECT_EQ(AnalyzeIdx(&session, bytes.data(), bytes.size(), &parsed.entries), EFI_SUCCESS);
        // The session lives only for this call, so its count is copied out; the entries outlive it
        // through held until TearDown.
        parsed.count = session.IndexEntryCount;
        held.push_back(parsed.entries);
        return parsed;
    }
    void TearDown() override {
        for (UPDATE_INDEX_ENTRY*& entries : held)
            FreeIndexEntries(&entries);  // every entry owns its strings: no double free
        NetTest::TearDown();
    }
    std::vector<UPDATE_INDEX_ENTRY*> held;
};

// Entry 0 starts as the first group, 0601. Group 0602 is newer, so its version, path and name are
// copied there; 0600 is older and the second 0602 only equal, so neither changes it. Blanks before
// a version are skipped.
TEST_F(IndexTest, TheNewestGroupBecomesTheResultAndAnEqualOneDoesNotReplaceIt) {
    Parsed p = Parse(Group("0601", "1/2/2025", "/pub/a/A.zip") + Group(" 0602", "3/4/2026", "/pub/x/y/ABC.zip") +
                     Group("\t0600", "5/6/2024", "/pub/c/C.zip") + Group("0602", "7/8/2027", "/pub/d/D.zip"));
    EXPECT_EQ(p.count, 4u);
    EXPECT_EQ(p.entries[0].Version, 602u);
    EXPECT_EQ(std::u16string(p.entries[0].ROMPath), u"/pub/x/y");
    EXPECT_EQ(std::u16string(p.entries[0].Name), u"ABC.zip");
    EXPECT_EQ(p.entries[0].ReleaseDate.Day, 1);  // the date stays the first group's
    EXPECT_EQ(p.entries[1].ReleaseDate.Month, 4);
    // Years count from 2000, so 2026 is stored as 26.
    EXPECT_EQ(p.entries[1].ReleaseDate.Year, 26);
    // This compares pointers, not text: both names read ABC.zip but must be separate allocations.
    EXPECT_NE(p.entries[0].Name, p.entries[1].Name);
    EXPECT_EQ(std::u16string(p.entries[2].Name), u"C.zip");
}

TEST_F(IndexTest, ASingleGroupIsTheResultEvenBelowTheBaseVersion) {
    Parsed p = Parse(Group("0200", "1/1/2000", "\\pub\\x\\OLD.zip"));
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.entries[0].Version, 200u);
    EXPECT_EQ(std::u16string(p.entries[0].ROMPath), u"\\pub\\x");
    EXPECT_EQ(p.entries[0].ReleaseDate.Year, 0);
}

// Each text stops short of a usable path, yet the parse succeeds and still hands back an entry 0
// to read.
TEST_F(IndexTest, NoGroupKeepsTheBaseVersionAndNoPath) {
    for (const std::string& text : {std::string(), std::string("garbage"), std::string("<version>0700\r\n"),
                                    std::string("<version>0700\r\n<release-date>1/1/2020\r\n")}) {
        Parsed p = Parse(text);
        EXPECT_EQ(p.count, 0u) << text;
        EXPECT_EQ(p.entries[0].Version, kIndexBaseVersion) << text;
        EXPECT_EQ(p.entries[0].ROMPath, nullptr) << text;
    }
}

TEST_F(IndexTest, ATwentyFirstGroupIsIgnored) {
    std::string text;
    for (int i = 0; i < 21; i++)
        text += Group(std::to_string(700 + i).c_str(), "1/1/2030", ("/p/F" + std::to_string(i) + ".zip").c_str());
    Parsed p = Parse(text);
    EXPECT_EQ(p.count, kIndexEntryCount);
    // Versions run from 700 to 720; the twentieth group, 700 + 19, is the last one kept, though
    // 720 is newer.
    EXPECT_EQ(p.entries[0].Version, 719u);
}

TEST_F(IndexTest, PathsAreReadOnTheirOwnLineAndABareLineFeedKeepsTheWholeName) {
    Parsed bare = Parse(Group("0700", "1/1/2030", "/pub/NEW.zip", "\n"));
    // Taking a carriage return for granted would cut a letter and give NEW.zi.
    EXPECT_EQ(std::u16string(bare.entries[0].Name), u"NEW.zip");
    // No separator on the path's line: the "/" of the next line must not be taken.
    Parsed noSeparator = Parse("<version>0700\r\n<release-date>1/1/2030\r\n<path>NEW.zip\r\n/other/X.zip\r\n");
    EXPECT_EQ(noSeparator.count, 0u);
    // An empty name after the separator, and a date without its separators.
    Parsed emptyName = Parse(Group("0700", "1/1/2030", "/pub/"));
    EXPECT_EQ(emptyName.count, 0u);
    EXPECT_EQ(emptyName.entries[0].Version, kIndexBaseVersion);
    Parsed badDate = Parse(Group("0700", "2030", "/pub/N.zip"));
    EXPECT_EQ(badDate.count, 1u);
    // An unreadable date does not drop the group: it still counts, with the day at 0.
    EXPECT_EQ(badDate.entries[0].ReleaseDate.Day, 0);
}

}  // namespace
