// Question value helpers on hand-built tables over the host variable store: reloading from
// NVRAM without losing an unsaved edit, saving a page into a store that is missing, and the
// range fallbacks of dates and times.
#include <gtest/gtest.h>

#include "core/form_callbacks.h"
#include "core/question_options.h"
#include "core/question_values.h"
#include "core/ifr_ranges.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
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
        ASSERT_EQ(gNvramVariableCopy.Resize(1), EFI_SUCCESS);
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

namespace {

constexpr EFI_GUID kGuidCheckbox = {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}};

Bytes GuidOp(const EFI_GUID& guid, uint8_t length = 18) {
    Bytes op = {EFI_IFR_GUID_OP, length};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
    op.insert(op.end(), bytes, bytes + 16);
    op.resize(length, 0);
    return op;
}

// A CHECKBOX is the GUID kind when the GUID opcode of that kind lies within its own scope, at
// any depth; another GUID, a short one, one after the scope or a box without a scope is not.
TEST(GuidCheckbox, OnlyTheKindsGuidInsideTheBoxsScopeCounts) {
    host::HostFirmware firmware;
    const Bytes box = {EFI_IFR_CHECKBOX_OP, 0x80 | 14, 1, 0, 2, 0, 5, 0, 1, 0, 0, 0, 0, 0};
    const Bytes plainBox = {EFI_IFR_CHECKBOX_OP, 14, 1, 0, 2, 0, 5, 0, 1, 0, 0, 0, 0, 0};
    const Bytes end = {EFI_IFR_END_OP, 2};
    const Bytes defaultScope = {EFI_IFR_DEFAULT_OP, 0x80 | 5, 0, 0, EFI_IFR_TYPE_OTHER};
    const EFI_GUID other = {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB7}};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes ifr;
        UINT16 type;
    } const cases[] = {
        {"the kind's GUID in the scope", cat({box, GuidOp(kGuidCheckbox), end}), kControlGuidCheckbox},
        {"a longer GUID opcode of the kind", cat({box, GuidOp(kGuidCheckbox, 20), end}), kControlGuidCheckbox},
        {"nested in a DEFAULT's scope", cat({box, defaultScope, GuidOp(kGuidCheckbox), end, end}), kControlGuidCheckbox},
        {"another GUID", cat({box, GuidOp(other), end}), kControlCheckbox},
        {"a GUID opcode too short to hold one", cat({box, GuidOp(kGuidCheckbox, 17), end}), kControlCheckbox},
        {"the GUID after the box's scope", cat({box, end, GuidOp(kGuidCheckbox)}), kControlCheckbox},
        {"a box without a scope", cat({plainBox, GuidOp(kGuidCheckbox)}), kControlCheckbox},
        {"the scope runs past the IFR", cat({box, defaultScope, end}), kControlCheckbox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableBuilder tables;
        tables.Ifr(c.ifr);
        tables.Install();
        SETUP_CONTROL control = {};
        control.Opcode = reinterpret_cast<uint64_t>(c.ifr.data());
        EXPECT_EQ(GetCheckboxControlType(&control), c.type);
        tables.Uninstall();
        ResetSubsystems();
    }
    EXPECT_EQ(GetCheckboxControlType(nullptr), kControlCheckbox);
}

// The copy holds the conditions, then the question's own opcode, then zeroed room for the
// options; the control points at the copy, which the IFR walks may read. A question too long
// for its room, or no opcode, gives no copy and leaves the control as it was.
TEST(CloneControlIfr, CopiesConditionsAndQuestionWithRoomForTheOptions) {
    host::HostFirmware firmware;
    const Bytes condition = {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_FALSE_OP, 2};
    const Bytes oneOf = {EFI_IFR_ONE_OF_OP, 0x80 | 15, 1, 0, 2, 0, 5, 0, 1, 0, 0, 0, 0, EFI_IFR_NUMERIC_SIZE_1, 0};
    Bytes longQuestion = {EFI_IFR_STRING_OP, 0x80 | 41};
    longQuestion.resize(41, 0);
    struct Case {
        const char* name;
        Bytes ifr;
        size_t conditions;  // bytes before the question; SIZE_MAX: no condition scope
        UINTN slots;
        bool copied;
    } const cases[] = {
        {"a question alone", oneOf, SIZE_MAX, 3, true},
        {"with its condition scope", [&] { Bytes b = condition; b.insert(b.end(), oneOf.begin(), oneOf.end()); return b; }(),
         condition.size(), 2, true},
        {"no option slots", oneOf, SIZE_MAX, 0, true},
        {"a question longer than its room", longQuestion, SIZE_MAX, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableBuilder tables;
        tables.Ifr(c.ifr);
        tables.Install();
        SETUP_CONTROL control = {};
        const size_t before = c.conditions == SIZE_MAX ? 0 : c.conditions;
        control.Opcode = reinterpret_cast<uint64_t>(c.ifr.data() + before);
        if (c.conditions != SIZE_MAX)
            control.ConditionScope = reinterpret_cast<uint64_t>(c.ifr.data());
        const SETUP_CONTROL original = control;
        UINT8* copy = CloneControlIfr(c.slots, &control);
        if (!c.copied) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(control.Opcode, original.Opcode);
            EXPECT_EQ(control.ConditionScope, original.ConditionScope);
        } else {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(control.Opcode, reinterpret_cast<uint64_t>(copy));
            UINT8* start = copy - before;
            if (c.conditions != SIZE_MAX)
                EXPECT_EQ(control.ConditionScope, reinterpret_cast<uint64_t>(start));
            else
                EXPECT_EQ(control.ConditionScope, 0u);
            const size_t size = before + c.slots * kCloneOptionSlotSize + kCloneQuestionRoom;
            EXPECT_EQ(Bytes(start, start + before + oneOf.size()), c.ifr);
            EXPECT_EQ(Bytes(start + c.ifr.size(), start + size), Bytes(size - c.ifr.size(), 0));
            // Registered as IFR, to the end of its room.
            EXPECT_EQ(FindIfrEnd(copy), start + size);
            UnregisterIfrRange(start);
            FreeBuffer(start);
        }
        tables.Uninstall();
        ResetSubsystems();
    }
    SETUP_CONTROL empty = {};
    EXPECT_EQ(CloneControlIfr(1, &empty), nullptr);
    EXPECT_EQ(CloneControlIfr(1, nullptr), nullptr);
}

// Where a DATE, a TIME or a REF's date/time keeps its value, by the storage bits: the
// variable (through the cache), the real-time clock, the wake-up timer, or nowhere.
struct ClockCalls {
    static inline std::vector<std::string> calls;
    static EFI_STATUS EFIAPI GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
        calls.push_back("GetTime");
        *time = {};
        time->Year = 2031;
        time->Hour = 7;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI SetTime(EFI_TIME*) {
        calls.push_back("SetTime");
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME* time) {
        calls.push_back("GetWakeupTime");
        *time = {};
        time->Year = 2032;
        time->Hour = 8;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN enable, EFI_TIME*) {
        calls.push_back(enable ? "SetWakeupTime on" : "SetWakeupTime off");
        return EFI_SUCCESS;
    }
};

TEST(DateTimeStorage, EachStorageKindGoesWhereItsBitsSay) {
    host::HostFirmware firmware;
    EFI_RUNTIME_SERVICES saved = *gRT;
    gRT->GetTime = ClockCalls::GetTime;
    gRT->SetTime = ClockCalls::SetTime;
    gRT->GetWakeupTime = ClockCalls::GetWakeupTime;
    gRT->SetWakeupTime = ClockCalls::SetWakeupTime;
    auto dateOrTime = [](uint8_t op, uint8_t storage) {
        // Question header with storage at offset 2 of varstore 1, then the flags byte.
        return Bytes{op, 14, 1, 0, 2, 0, 0x11, 0, 1, 0, 2, 0, 0, storage};
    };
    auto ref = [](uint8_t flags) { return Bytes{EFI_IFR_REF_OP, 15, 1, 0, 2, 0, 0x12, 0, 0, 0, 0, 0, flags, 0, 0}; };
    struct Case {
        const char* name;
        Bytes ifr;
        UINT16 type;
        EFI_STATUS status;
        std::vector<std::string> calls;  // of a read, then a write
        UINT16 readYearOrHour;           // a DATE's year, else the hour read
    } const cases[] = {
        {"date in the variable", dateOrTime(EFI_IFR_DATE_OP, 0x00), kControlDate, EFI_SUCCESS, {}, 0x07E8},
        {"time in the variable", dateOrTime(EFI_IFR_TIME_OP, 0x00), kControlTime, EFI_SUCCESS, {}, 0xE8},
        {"date in the clock", dateOrTime(EFI_IFR_DATE_OP, 0x10), kControlDate, EFI_SUCCESS, {"GetTime", "SetTime"}, 2031},
        {"time in the clock", dateOrTime(EFI_IFR_TIME_OP, 0x10), kControlTime, EFI_SUCCESS, {"GetTime", "SetTime"}, 7},
        {"date in the wake-up timer", dateOrTime(EFI_IFR_DATE_OP, 0x20), kControlDate, EFI_SUCCESS,
         {"GetWakeupTime", "SetWakeupTime on"}, 2032},
        {"time of storage 0x30", dateOrTime(EFI_IFR_TIME_OP, 0x30), kControlTime, EFI_UNSUPPORTED, {}, 0},
        {"a REF's flags: the clock", ref(0x10), kControlRef, EFI_SUCCESS, {"GetTime", "SetTime"}, 7},
        {"a REF's flags: the wake-up timer", ref(0x20), kControlRef, EFI_SUCCESS, {"GetWakeupTime", "SetWakeupTime on"}, 8},
        // Other flag bits (read-only 0x01, callback 0x04) do not change the storage.
        {"date in the clock, other flags set", dateOrTime(EFI_IFR_DATE_OP, 0x15), kControlDate, EFI_SUCCESS,
         {"GetTime", "SetTime"}, 2031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockCalls::calls.clear();
        TableBuilder tables;
        tables.Ifr(c.ifr);
        const uint32_t variable = tables.Variable({0, 0, 0xE8, 0x07, 2, 29}, 1, kVariableEfiStore);
        const uint16_t page = tables.Page();
        SETUP_CONTROL control = {};
        control.VariableIndex = variable;
        control.QuestionId = 0x11;
        control.ControlType = c.type;
        control.Opcode = reinterpret_cast<uint64_t>(c.ifr.data());
        tables.Control(page, control);
        tables.Install();
        const SETUP_CONTROL* installed = GetPageControl(GetSetupPage(1), 0);
        EFI_TIME read = {};
        EXPECT_EQ(GetDateTimeValue(installed, &read), c.status);
        EFI_TIME written = {};
        written.Year = 2040;
        written.Month = 3;
        written.Day = 4;
        written.Hour = 5;
        written.Minute = 6;
        written.Second = 7;
        EXPECT_EQ(SetDateTimeValue(installed, &written), c.status);
        EXPECT_EQ(ClockCalls::calls, c.calls);
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(c.ifr[0] == EFI_IFR_DATE_OP ? read.Year : read.Hour, c.readYearOrHour);
        const Bytes cached = tables.Cached(variable);
        Bytes expected = {0, 0, 0xE8, 0x07, 2, 29};
        if (c.calls.empty() && c.status == EFI_SUCCESS)
            expected = c.ifr[0] == EFI_IFR_DATE_OP ? Bytes{0, 0, 0xF8, 0x07, 3, 4} : Bytes{0, 0, 5, 6, 7, 29};
        EXPECT_EQ(cached, expected);  // the clock's kinds never touch the variable
        tables.Uninstall();
        ResetSubsystems();
    }
    *gRT = saved;
}

}  // namespace
