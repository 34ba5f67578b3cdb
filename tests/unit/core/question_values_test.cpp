// Question value helpers on hand-built tables over the host variable store: reloading from
// NVRAM without losing an unsaved edit, saving a page into a store that is missing, and the
// range fallbacks of dates and times.
#include <gtest/gtest.h>

#include "core/question_values.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tables_test::TableBuilder;

class QuestionValues : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    TableBuilder tables;
    // A ONE_OF of one byte at offset 1 of varstore 1, and a DATE at offset 4 kept in the
    // variable; a page of both.
    Bytes ifr = {EFI_IFR_ONE_OF_OP, 15, 1, 0, 2, 0, 0x10, 0, 1, 0, 1, 0, 0, 0, 0,
                 EFI_IFR_DATE_OP,   14, 1, 0, 2, 0, 0x11, 0, 1, 0, 4, 0, 0, 0};
    uint32_t variable = 0;
    const EFI_GUID kGuid = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};

    void SetUp() override {
        tables.Ifr(ifr);
        variable = tables.Variable({0, 1, 0, 0, 0xE8, 0x07, 2, 29}, 1, kVariableEfiStore);
        const uint16_t page = tables.Page();
        SETUP_CONTROL oneOf = {};
        oneOf.VariableIndex = variable;
        oneOf.QuestionId = 0x10;
        oneOf.ControlType = kControlOneOf;
        oneOf.Opcode = reinterpret_cast<uint64_t>(ifr.data());
        tables.Control(page, oneOf);
        SETUP_CONTROL date = oneOf;
        date.QuestionId = 0x11;
        date.ControlType = kControlDate;
        date.Opcode = reinterpret_cast<uint64_t>(ifr.data() + 15);
        tables.Control(page, date);
        tables.Install();
    }
    void TearDown() override {
        tables.Uninstall();
        ResetSubsystems();
    }
    SETUP_CONTROL* Control(uint32_t position) { return GetPageControl(GetSetupPage(1), position); }
    // The NVRAM copy the cache was built from.
    void NvramCopy(const Bytes& bytes) {
        gNvramVariableCopy = AllocateCacheArray(1);
        gNvramVariableCount = 1;
        gNvramVariableCopy[0] = {static_cast<UINT8*>(AllocateCopyBuffer(bytes.size(), bytes.data())), bytes.size()};
    }
};

TEST_F(QuestionValues, RefreshTakesNvramUnlessTheUserEditedTheQuestion) {
    firmware.SeedVariable(u"V0", GetSetupVariable(0)->Guid, 7, {0, 9, 0, 0, 0xE8, 0x07, 2, 29});
    NvramCopy({0, 1, 0, 0, 0xE8, 0x07, 2, 29});
    // Unedited (the cache holds what NVRAM held): the new stored value comes in.
    ASSERT_EQ(ReloadControlValue(Control(0)), EFI_SUCCESS);
    EXPECT_EQ(tables.Cached(variable)[1], 9);
    // Edited and not saved: the edit stays, whatever NVRAM now holds.
    firmware.SeedVariable(u"V0", GetSetupVariable(0)->Guid, 7, {0, 4, 0, 0, 0xE8, 0x07, 2, 29});
    gVariableCache[variable].Buffer[1] = 3;
    ASSERT_EQ(ReloadControlValue(Control(0)), EFI_SUCCESS);
    EXPECT_EQ(tables.Cached(variable)[1], 3);
}

// Once a page is saved or discarded, the cache agrees with the store again: a refresh after
// another writer changed the store takes the new value instead of keeping the old one as an
// unsaved edit.
TEST_F(QuestionValues, RefreshTakesNvramAgainAfterSaveAndDiscard) {
    const EFI_GUID guid = GetSetupVariable(0)->Guid;
    firmware.SeedVariable(u"V0", guid, 7, {0, 1, 0, 0, 0xE8, 0x07, 2, 29});
    NvramCopy({0, 1, 0, 0, 0xE8, 0x07, 2, 29});
    struct Step {
        const char* name;
        bool save;  // else discard
        uint8_t edit, stored, expected;
    } const steps[] = {
        {"saved", true, 5, 9, 9},
        {"discarded", false, 6, 4, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        gVariableCache[variable].Buffer[1] = step.edit;
        ClearVisitedPages();
        ASSERT_EQ(step.save ? SavePageValues(1) : DiscardPageValues(1), EFI_SUCCESS);
        firmware.SeedVariable(u"V0", guid, 7, {0, step.stored, 0, 0, 0xE8, 0x07, 2, 29});
        ASSERT_EQ(ReloadControlValue(Control(0)), EFI_SUCCESS);
        EXPECT_EQ(tables.Cached(variable)[1], step.expected);
    }
}

TEST_F(QuestionValues, SavingAPageCreatesAMissingStore) {
    gVariableCache[variable].Buffer[1] = 5;
    ASSERT_EQ(SavePageValues(1), EFI_SUCCESS);
    auto stored = firmware.FindVariable(u"V0", GetSetupVariable(0)->Guid);
    ASSERT_TRUE(stored);
    ASSERT_GE(stored->data.size(), 8u);
    EXPECT_EQ(stored->data[1], 5);
    EXPECT_EQ(Bytes(stored->data.begin() + 4, stored->data.begin() + 8), (Bytes{0xE8, 0x07, 2, 29}));
    // A page is handled once per request: the visited list keeps it out.
    EXPECT_TRUE(IsPageVisited(1));
    ClearVisitedPages();
    // Discarding puts the stored bytes back into the cache.
    gVariableCache[variable].Buffer[1] = 6;
    ASSERT_EQ(DiscardPageValues(1), EFI_SUCCESS);
    EXPECT_EQ(tables.Cached(variable)[1], 5);
}

// A store that refuses the write fails the save with its status, never a success.
TEST_F(QuestionValues, SavingAPageReportsAStoreThatRefusesTheWrite) {
    gVariableCache[variable].Buffer[1] = 5;
    firmware.FailSetVariable(EFI_WRITE_PROTECTED, u"V0");
    EXPECT_EQ(SavePageValues(1), EFI_WRITE_PROTECTED);
    firmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_FALSE(firmware.FindVariable(u"V0", GetSetupVariable(0)->Guid));
}

TEST_F(QuestionValues, DateAndTimeFieldsOutOfRangeFallBack) {
    EFI_TIME time = {};
    time.Year = 2030;
    time.Month = 13;
    time.Day = 40;
    ASSERT_EQ(SetDateTimeValue(Control(1), &time), EFI_SUCCESS);
    // The stored month and day (2, 29) are in range and stay; the year is taken as given.
    const Bytes cached = tables.Cached(variable);
    EXPECT_EQ(Bytes(cached.begin() + 4, cached.end()), (Bytes{0xEE, 0x07, 2, 29}));
    gVariableCache[variable].Buffer[6] = 77;  // a stored month out of range
    ASSERT_EQ(SetDateTimeValue(Control(1), &time), EFI_SUCCESS);
    EXPECT_EQ(tables.Cached(variable)[6], 1);
    EXPECT_EQ(GetControlValueWidth(Control(1)), 4u);
}

}  // namespace

namespace {

// The variable a condition tests: its question on the control's own page first, then on the
// other pages of the same form set (HII handle) in page order, never another form set's.
// Only SUPPRESS_IF or GRAY_OUT_IF with EQ_ID_VAL(_LIST), one NOT allowed, are read.
TEST(QuestionConditionVariable, TheQuestionIsFoundAcrossThePagesOfItsFormSet) {
    host::HostFirmware firmware;
    TableBuilder tables;
    for (int v = 0; v < 4; v++)
        tables.Variable({0});
    constexpr uint64_t kOther = TableBuilder::kHandle + 1;
    const uint16_t own = tables.Page();
    const uint16_t second = tables.Page(TableBuilder::kHandle, 2);
    const uint16_t foreign = tables.Page(kOther, 3);
    auto question = [&](uint16_t page, uint16_t id, uint32_t variable) {
        SETUP_CONTROL control = {};
        control.ControlType = kControlOneOf;
        control.QuestionId = id;
        control.VariableIndex = variable;
        tables.Control(page, control);
    };
    question(foreign, 7, 3);  // another form set's question 7 comes first in page order
    question(own, 9, 1);
    question(second, 7, 2);
    question(second, 9, 3);   // the own page's question 9 wins
    struct Case {
        Bytes condition;
        uint32_t variable;
    };
    const Bytes eq7 = {EFI_IFR_EQ_ID_VAL_OP, 6, 7, 0, 1, 0};
    const Bytes eq9 = {EFI_IFR_EQ_ID_VAL_OP, 6, 9, 0, 1, 0};
    const Bytes list7 = {EFI_IFR_EQ_ID_VAL_LIST_OP, 8, 7, 0, 1, 0, 1, 0};
    const Bytes notOp = {EFI_IFR_NOT_OP, 2};
    const Bytes end = {EFI_IFR_END_OP, 2};
    auto scope = [&](uint8_t op, std::initializer_list<Bytes> parts) {
        Bytes out = {op, 0x82};
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        out.insert(out.end(), end.begin(), end.end());
        return out;
    };
    std::vector<Case> cases = {
        {scope(EFI_IFR_SUPPRESS_IF_OP, {eq9}), 1},
        {scope(EFI_IFR_GRAY_OUT_IF_OP, {eq7}), 2},
        {scope(EFI_IFR_SUPPRESS_IF_OP, {notOp, list7}), 2},
        {scope(EFI_IFR_SUPPRESS_IF_OP, {notOp, notOp, eq7}), 0},
        {scope(EFI_IFR_DISABLE_IF_OP, {eq7}), 0},
        {scope(EFI_IFR_SUPPRESS_IF_OP, {{EFI_IFR_EQ_ID_VAL_OP, 6, 8, 0, 1, 0}}), 0},
    };
    for (const Case& c : cases)
        tables.Ifr(c.condition);
    tables.Install();
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        SETUP_CONTROL control = {};
        control.PageIndex = own;
        control.ConditionScope = reinterpret_cast<uint64_t>(cases[i].condition.data());
        EXPECT_EQ(FindConditionVariableIndex(&control), cases[i].variable);
    }
    SETUP_CONTROL unhandled = {};
    unhandled.ConditionScope = reinterpret_cast<uint64_t>(cases[1].condition.data());
    unhandled.PageIndex = 0;  // the root page has no HII handle here
    EXPECT_EQ(FindConditionVariableIndex(&unhandled), 0u);
    tables.Uninstall();
    ResetSubsystems();
}

}  // namespace
