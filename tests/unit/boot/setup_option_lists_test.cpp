// The option lists of setup's order and language questions over a hand-built ONE_OF whose
// template option follows it: the options written into the question's copy, the hidden
// options left out, the default flag, the BBS offset moved once however often the list is
// rebuilt, string ids kept across rebuilds, and a template that is no option.
#include <gtest/gtest.h>

#include "boot/language_table.h"
#include "boot/options/setup_option_lists.h"
#include "boot_fixture.h"
#include "core/ifr_question.h"
#include "platform/lib/little_endian.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

namespace {

using namespace boot_test;

struct Option {
    uint16_t text;
    uint8_t flags;
    uint16_t value;
    bool operator==(const Option&) const = default;
};

class OptionListsTest : public BootTest {
protected:
    // ONE_OF (prompt 3, help 4, varstore offset 2, 16-bit) with one template option, END.
    Bytes mIfr = {EFI_IFR_ONE_OF_OP | 0, 0x80 | 14, 3, 0, 4, 0, 0x10, 0, 1, 0, 2, 0, 0x01, 0,
                  EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, 1, 0, 0, EFI_IFR_END_OP, 2};
    tables_test::TableBuilder mTables;

    OptionListsTest() {
        mIfr[1] = 0x80 | 14;
        mTables.Ifr(mIfr);
        mTables.Variable({0, 0});
        const uint16_t page = mTables.Page(UINT64(UINTN(gHiiHandle)));
        SETUP_CONTROL oneOf = {};
        oneOf.QuestionId = 0x10;
        oneOf.ControlType = kControlOneOf;
        oneOf.Opcode = reinterpret_cast<uint64_t>(mIfr.data());
        mTables.Control(page, oneOf);
        mTables.Install();
        BuildLanguageList();
    }
    ~OptionListsTest() override {
        ResetSetupOptionLists();
        mTables.Uninstall();
    }
    SETUP_CONTROL* Control() { return GetPageControl(GetSetupPage(1), 0); }
    const UINT8* Question() { return reinterpret_cast<const UINT8*>(Control()->Opcode); }
    std::vector<Option> Options() {
        std::vector<Option> out;
        const UINT8* p = Question() + IfrLength(Question());
        for (; p[0] == EFI_IFR_ONE_OF_OPTION_OP; p += IfrLength(p))
            out.push_back({ReadLittleEndian16(p + 2), p[4], ReadLittleEndian16(p + 6)});
        EXPECT_EQ(p[0], EFI_IFR_END_OP);
        return out;
    }
    std::u16string Text(uint16_t id) {
        const PoolPtr<CHAR16> text = GetHiiString(gHiiHandle, id);
        return std::u16string(text ? text.Get() : u"<none>");
    }
};

// Three boot options with the second hidden; selected index 2, then 1 (hidden: no default).
TEST_F(OptionListsTest, TheBootOrderListLeavesHiddenOptionsOutAndReusesItsStrings) {
    SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"First", FilePath(u"\\a.efi")));
    SeedBoot(2, LoadOption(LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Hidden", FilePath(u"\\h.efi")));
    SeedBoot(3, LoadOption(LOAD_OPTION_ACTIVE, u"Third", FilePath(u"\\c.efi")));
    SeedBootOrder({1, 2, 3});
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(EnumeratedNumbers(), (std::vector<uint16_t>{1, 2, 3}));
    ASSERT_EQ(BuildBootOrderOptionList(Control(), 2), EFI_SUCCESS);
    const std::vector<Option> first = Options();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].value, 1u);
    EXPECT_EQ(first[0].flags, 0x01);
    EXPECT_EQ(first[1].value, 3u);
    EXPECT_EQ(first[1].flags, 0x11);
    EXPECT_EQ(first[2].value, gSpareBootOptionNumber);
    EXPECT_EQ(Text(first[0].text), u"First");
    EXPECT_EQ(Text(first[1].text), u"Third");
    EXPECT_EQ(Text(first[2].text), u"Disabled");
    EXPECT_EQ(Control()->HelpStringId, 4u);

    // Built again: the same ids, the copy of the first build freed.
    const size_t allocations = mFirmware.OutstandingAllocations();
    ASSERT_EQ(BuildBootOrderOptionList(Control(), 1), EFI_SUCCESS);
    const std::vector<Option> second = Options();
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(second[i].text, first[i].text) << i;
    for (const Option& o : second) EXPECT_EQ(o.flags, 0x01);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), allocations);
}

// A group of four devices, position 0 selected: five options; the storage offset moves by
// the group's offset + 6 once, however often the list is built.
TEST_F(OptionListsTest, TheBbsListMovesTheOffsetOnce) {
    BOOT_OPTION_ENTRY group = {};
    LEGACY_DEVICE_ENTRY devices[4] = {};
    for (int i = 0; i < 4; i++) {
        devices[i].BbsIndex = uint16_t(10 + i);
        devices[i].Name[0] = char16_t(u'A' + i);
    }
    group.Devices = devices;
    group.DeviceCount = 4;
    group.GroupOffset = 20;
    gCurrentLegacyGroup = &group;
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(BuildBbsPriorityOptionList(Control(), 0), EFI_SUCCESS);
        EXPECT_EQ(GetQuestionStorageOffset(Question()), 2 + 20 + 6) << round;
        const std::vector<Option> options = Options();
        ASSERT_EQ(options.size(), 5u);
        EXPECT_EQ(options[0], (Option{options[0].text, 0x11, 10}));
        EXPECT_EQ(Text(options[3].text), u"D");
        EXPECT_EQ(options[4].value, gSpareBootOptionNumber);
    }
    gCurrentLegacyGroup = nullptr;
}

// The first opcode after the question must be an option long enough for its value.
TEST_F(OptionListsTest, ATemplateThatIsNoOptionLeavesTheQuestionAlone) {
    SeedBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"First", FilePath(u"\\a.efi")));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    const UINT64 before = Control()->Opcode;
    for (const Bytes& patch : {Bytes{EFI_IFR_ONE_OF_OPTION_OP, 6}, Bytes{EFI_IFR_SUBTITLE_OP, 8}}) {
        mIfr[14] = patch[0];
        mIfr[15] = patch[1];
        EXPECT_EQ(BuildBootOrderOptionList(Control(), 0), EFI_UNSUPPORTED);
        EXPECT_EQ(Control()->Opcode, before);
    }
}

// Languages: one option per language, values by index; the question then reads the
// system's strings.
TEST_F(OptionListsTest, TheLanguageListNamesEachLanguage) {
    ASSERT_GE(gLanguageCount, 1u);
    ASSERT_EQ(BuildLanguageOptionList(Control()), EFI_SUCCESS);
    const std::vector<Option> options = Options();
    ASSERT_EQ(options.size(), gLanguageCount);
    EXPECT_EQ(options[0].value, 0u);
    EXPECT_EQ(options[0].flags, 0x01);
    EXPECT_EQ(Text(options[0].text), u"English");
    EXPECT_EQ(Control()->HiiHandle, ~UINT64(0));
    const size_t allocations = mFirmware.OutstandingAllocations();
    ASSERT_EQ(BuildLanguageOptionList(Control()), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), allocations);
}

}  // namespace
