// The IFR question accessors on hand-made opcodes: ranges, storage, visible options and the
// SUPPRESS_IF compare value, and opcodes too short for the fields asked of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config_string.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/question_options.h"
#include "core/setup_tables.h"
#include "ifr_builder.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "support/subsystem_reset.h"

namespace {

using ifr::Builder;

// Owns the two arrays GetOneOfOptions hands out and frees them at scope end, even when an ASSERT
// leaves the test early. The null start values matter because the call frees whatever arrays are
// passed in.
struct Options {
    UINT16* ids = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    ~Options() {
        FreeBuffer(ids);
        FreeBuffer(values);
    }
};

// The control keeps the bare address of the opcode, so the bytes behind it must outlive the
// control and must not move. Finish building before calling this.
SETUP_CONTROL ControlFor(const uint8_t* opcode) {
    SETUP_CONTROL control = {};
    control.HiiHandle = 0x1234;
    control.Opcode = reinterpret_cast<UINT64>(opcode);
    return control;
}

class IfrQuestion : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    void TearDown() override {
        ResetSubsystems();
        // The test's local variables are gone by now and the subsystems have let go of theirs, so
        // a count above zero is a leak. This gives every test in the fixture a leak check.
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
};

TEST_F(IfrQuestion, NumericRangesFollowTheSizeBits) {
    // The low bits of the flags select 1, 2, 4 or 8 bytes for each of the three range values. In
    // the second row the maximum is the bytes 0x2C, 1, which read little-endian give 0x012C, or
    // 300. The 8-byte row has a maximum with the top bit set, so a signed or 32-bit reading would
    // show.
    struct Case {
        uint8_t sizeFlags;
        std::vector<uint8_t> range;  // minimum, maximum, step little-endian of that size
        uint64_t minimum, maximum, step;
        UINTN width;
    } cases[] = {
        {0, {1, 200, 3}, 1, 200, 3, 1},
        {1, {5, 0, 0x2C, 1, 5, 0}, 5, 300, 5, 2},
        {2, {0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0, 0x10, 0, 0, 0}, 0, 0x1FFFF, 16, 4},
        {3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0, 0, 0, 0, 0}, 1, 0x8000000000000000, 2, 8},
    };
    for (const Case& c : cases) {
        Builder b;
        std::vector<uint8_t> body = Builder::Question(10, 11, 1, 1, 0x20, 0);
        body.push_back(c.sizeFlags);
        body.insert(body.end(), c.range.begin(), c.range.end());
        b.Bytes().push_back(EFI_IFR_NUMERIC_OP);
        // The length covers the two header bytes, the 11-byte question header, the flags and the
        // range: 17 for the 1-byte row and 38 for the 8-byte row. All stay below 0x80, so the
        // scope bit is clear.
        b.Bytes().push_back(uint8_t(2 + body.size()));
        b.Bytes().insert(b.Bytes().end(), body.begin(), body.end());
        // Exactly the opcode's bytes, so an over-read shows under the address sanitizer.
        std::vector<uint8_t> exact(b.Bytes());
        SCOPED_TRACE(int(c.sizeFlags));
        EXPECT_EQ(GetQuestionMinimum(exact.data()), c.minimum);
        EXPECT_EQ(GetQuestionMaximum(exact.data()), c.maximum);
        EXPECT_EQ(GetQuestionStep(exact.data()), c.step);
        EXPECT_EQ(GetQuestionStorageWidth(exact.data()), c.width);
        EXPECT_EQ(GetQuestionStorageOffset(exact.data()), 0x20);
        EXPECT_EQ(GetQuestionPromptId(exact.data()), 10);
        EXPECT_EQ(GetQuestionHelpId(exact.data()), 11);
    }
}

TEST_F(IfrQuestion, StorageWidthsAndStringIdsByOpcode) {
    Builder b;
    // The builder calls return positions, and b.At turns them into addresses only after the last
    // opcode is in, because adding bytes can move the buffer.
    size_t text = b.Op(EFI_IFR_TEXT_OP, {7, 0, 8, 0, 9, 0});
    size_t string = b.QuestionOp(EFI_IFR_STRING_OP, Builder::Question(1, 2, 3, 1, 4, 0), {6, 20, 0}, false);
    size_t password = b.QuestionOp(EFI_IFR_PASSWORD_OP, Builder::Question(1, 2, 3, 1, 4, 0), {2, 0, 16, 0}, false);
    size_t date = b.QuestionOp(EFI_IFR_DATE_OP, Builder::Question(1, 2, 3, 1, 4, 0), {0}, false);
    size_t time = b.QuestionOp(EFI_IFR_TIME_OP, Builder::Question(1, 2, 3, 1, 4, 0), {0}, false);
    size_t ordered = b.QuestionOp(EFI_IFR_ORDERED_LIST_OP, Builder::Question(1, 2, 3, 1, 4, 0), {8, 0}, false);
    size_t form = b.Op(EFI_IFR_FORM_OP, {1, 0, 0x44, 0});
    size_t subtitle = b.Op(EFI_IFR_SUBTITLE_OP, {0x55, 0, 0, 0, 0});
    // A RESET_BUTTON is a statement: its record ends before a question's varstore fields.
    size_t reset = b.Op(EFI_IFR_RESET_BUTTON_OP, {0x21, 0, 0x22, 0, 0, 0});

    // The record does carry a prompt id, 7, but the accessor answers 0 for a text opcode, while
    // the help id 8 is read from it as usual.
    EXPECT_EQ(GetQuestionPromptId(b.At(text)), 0);
    EXPECT_EQ(GetQuestionHelpId(b.At(text)), 8);
    // The string's limits are single bytes, 6 and 20, and its width is 20 characters of two bytes.
    // The password's limits are 16-bit values, 2 and 16, which gives 32.
    EXPECT_EQ(GetQuestionStorageWidth(b.At(string)), 40u);
    EXPECT_EQ(GetQuestionMinimum(b.At(string)), 6u);
    EXPECT_EQ(GetQuestionMaximum(b.At(string)), 20u);
    EXPECT_EQ(GetQuestionStorageWidth(b.At(password)), 32u);
    EXPECT_EQ(GetQuestionMinimum(b.At(password)), 2u);
    // A date is stored as a 2-byte year with a month and a day byte, a time as three single bytes.
    EXPECT_EQ(GetQuestionStorageWidth(b.At(date)), 4u);
    EXPECT_EQ(GetQuestionStorageWidth(b.At(time)), 3u);
    // An ordered list gives no width of its own, so callers must be ready for 0 from a real
    // question too.
    EXPECT_EQ(GetQuestionStorageWidth(b.At(ordered)), 0u);
    // The title follows the form id in a form, but comes first in a subtitle. Other opcodes, such
    // as the text one, give 0.
    EXPECT_EQ(GetTitleStringId(b.At(form)), 0x44);
    EXPECT_EQ(GetTitleStringId(b.At(subtitle)), 0x55);
    EXPECT_EQ(GetTitleStringId(b.At(text)), 0);
    // The prompt lies within this 8-byte record and is read. The storage offset would start at
    // byte 10, past its end, so that answer is 0.
    EXPECT_EQ(GetQuestionPromptId(b.At(reset)), 0x21);
    EXPECT_EQ(GetQuestionStorageOffset(b.At(reset)), 0);
    EXPECT_EQ(GetQuestionStorageOffset(b.At(text)), 0);
    EXPECT_EQ(GetQuestionHelpId(nullptr), 0);
    EXPECT_EQ(GetQuestionStorageWidth(nullptr), 0u);
}

TEST_F(IfrQuestion, ShortOpcodesAnswerZeroInsteadOfReadingPastThem) {
    // A NUMERIC cut after its flags, a PASSWORD cut after its question header.
    std::vector<uint8_t> numeric = {EFI_IFR_NUMERIC_OP, 14};
    std::vector<uint8_t> question = Builder::Question(1, 2, 3, 4, 5, 0);
    numeric.insert(numeric.end(), question.begin(), question.end());
    // The flags are the last of the 14 bytes and promise 8-byte limits that aren't there. The
    // accessors must trust the record's length over the flags.
    numeric.push_back(EFI_IFR_NUMERIC_SIZE_8);
    std::vector<uint8_t> password = {EFI_IFR_PASSWORD_OP, 13};
    password.insert(password.end(), question.begin(), question.end());
    EXPECT_EQ(GetQuestionMaximum(numeric.data()), 0u);
    EXPECT_EQ(GetQuestionStep(numeric.data()), 0u);
    // The width depends on the missing maximum and so is 0, but the storage offset lies inside the
    // 13 bytes and is still read.
    EXPECT_EQ(GetQuestionStorageWidth(password.data()), 0u);
    EXPECT_EQ(GetQuestionStorageOffset(password.data()), 5);
}

TEST_F(IfrQuestion, CheckboxGivesDisabledThenEnabledFromOwnStrings) {
    Builder b;
    size_t checkbox = b.QuestionOp(EFI_IFR_CHECKBOX_OP, Builder::Question(1, 2, 0x31, 1, 4, EFI_IFR_FLAG_CALLBACK), {0},
                                   false);
    SETUP_CONTROL control = ControlFor(b.At(checkbox));
    // The control carries 0x1234, so getting 0x77 back proves that the handle comes from this
    // global and not from the control. The caller must look up the option strings with the
    // returned handle.
    gHiiHandle = reinterpret_cast<EFI_HII_HANDLE>(0x77);
    EFI_HII_HANDLE handle = nullptr;
    Options options;
    UINT8 callback = 0;
    UINT16 questionId = 0;
    ASSERT_EQ(GetOneOfOptions(&control, &handle, &options.ids, &options.values, &options.count, &callback, &questionId),
              EFI_SUCCESS);
    ASSERT_EQ(options.count, 2u);
    EXPECT_EQ(handle, gHiiHandle);
    // Index 0 is the disabled choice with value 0 and index 1 the enabled one with value 1, so an
    // option's index equals its value here.
    EXPECT_EQ(options.ids[0], 6);
    EXPECT_EQ(options.values[0], 0u);
    EXPECT_EQ(options.ids[1], 5);
    EXPECT_EQ(options.values[1], 1u);
    // The callback flag in the question header comes back as 1, along with the question's id.
    EXPECT_EQ(callback, 1);
    EXPECT_EQ(questionId, 0x31);
}

// A ONE_OF whose options 3, 4 and 5 sit in a SUPPRESS_IF with the given condition.
Builder OneOfWithSuppressed(uint8_t conditionOpcode, size_t* outOneOf) {
    // Option i has string id 100 + i and value i, so a result shows at once which options were
    // kept. The position passed out stays right for the returned builder, whereas an address taken
    // here might not.
    Builder b;
    *outOneOf = b.QuestionOp(EFI_IFR_ONE_OF_OP, Builder::Question(1, 2, 3, 1, 4, 0),
                             {EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1}, true);
    for (int i = 0; i < 3; i++)
        b.Option(uint16_t(100 + i), uint64_t(i));
    // The condition must come directly after the SUPPRESS_IF. The End below closes that scope and
    // the next one closes the question.
    b.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
    b.Op(conditionOpcode);
    for (int i = 3; i < 6; i++)
        b.Option(uint16_t(100 + i), uint64_t(i));
    b.End();
    for (int i = 6; i < 10; i++)
        b.Option(uint16_t(100 + i), uint64_t(i));
    b.End();
    b.Option(999, 99);  // after the question's scope: never one of its options
    return b;
}

TEST_F(IfrQuestion, OptionsUnderAHoldingSuppressIfAreLeftOut) {
    size_t oneOf = 0;
    Builder hidden = OneOfWithSuppressed(EFI_IFR_TRUE_OP, &oneOf);
    // The tests whose options sit under a condition register the whole byte range first; those
    // without a condition get by without it.
    ASSERT_EQ(RegisterIfrRange(hidden.Bytes().data(), hidden.Bytes().size()), EFI_SUCCESS);
    SETUP_CONTROL control = ControlFor(hidden.At(oneOf));
    Options options;
    EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(0x55);
    ASSERT_EQ(GetOneOfOptions(&control, &handle, &options.ids, &options.values, &options.count), EFI_SUCCESS);
    ASSERT_EQ(options.count, 7u);
    EXPECT_EQ(handle, reinterpret_cast<EFI_HII_HANDLE>(0x55));  // only a checkbox sets it
    // Options 3 to 5 are dropped and the later ones move up, so an index in the arrays is no
    // longer the option's value.
    const UINT64 expected[] = {0, 1, 2, 6, 7, 8, 9};
    for (UINTN i = 0; i < 7; i++)
        EXPECT_EQ(options.values[i], expected[i]);

    Builder shown = OneOfWithSuppressed(EFI_IFR_FALSE_OP, &oneOf);
    ASSERT_EQ(RegisterIfrRange(shown.Bytes().data(), shown.Bytes().size()), EFI_SUCCESS);
    control = ControlFor(shown.At(oneOf));
    // The filled arrays of the first call go in again; the call frees them and stores new ones, so
    // nothing leaks by reusing the structure.
    ASSERT_EQ(GetOneOfOptions(&control, &handle, &options.ids, &options.values, &options.count), EFI_SUCCESS);
    EXPECT_EQ(options.count, 10u);
    // Ten options with 109 as the last also show that the option after the question's scope was
    // not taken.
    EXPECT_EQ(options.ids[9], 109);
}

TEST_F(IfrQuestion, TwelveOptionsGrowTheArraysOnce) {
    Builder b;
    size_t oneOf = b.QuestionOp(EFI_IFR_ONE_OF_OP, Builder::Question(1, 2, 3, 1, 4, 0),
                                {EFI_IFR_NUMERIC_SIZE_2, 0, 0, 0xFF, 0xFF, 1, 0}, true);
    for (int i = 0; i < 12; i++)
        b.Option(uint16_t(200 + i), uint64_t(0x1000 + i), EFI_IFR_TYPE_NUM_SIZE_16);
    b.End();
    SETUP_CONTROL control = ControlFor(b.At(oneOf));
    Options options;
    size_t before = firmware.OutstandingAllocations();
    ASSERT_EQ(GetOneOfOptions(&control, nullptr, &options.ids, &options.values, &options.count), EFI_SUCCESS);
    ASSERT_EQ(options.count, 12u);
    EXPECT_EQ(options.values[11], 0x100Bu);
    // Just the final id and value arrays are left; the smaller ones they replaced during the
    // growth have been freed.
    EXPECT_EQ(firmware.OutstandingAllocations(), before + 2);
    // Calling again frees the arrays passed in.
    ASSERT_EQ(GetOneOfOptions(&control, nullptr, &options.ids, &options.values, &options.count), EFI_SUCCESS);
    EXPECT_EQ(firmware.OutstandingAllocations(), before + 2);

    // The value 0xEE can't be a right answer here, so it shows whether the call wrote to the
    // outputs.
    UINT8 type = 0xEE, width = 0xEE;
    GetFirstOptionValueType(&control, &type, &width);
    // Type 1 is the 16-bit number type the options were built with, hence a width of 2 bytes.
    EXPECT_EQ(type, 1);
    EXPECT_EQ(width, 2);
}

TEST_F(IfrQuestion, OptionsSurviveAnExhaustedPool) {
    Builder b;
    size_t oneOf = b.QuestionOp(EFI_IFR_ONE_OF_OP, Builder::Question(1, 2, 3, 1, 4, 0), {0, 0, 9, 1}, true);
    for (int i = 0; i < 12; i++)
        b.Option(uint16_t(i + 1), uint64_t(i));
    b.End();
    SETUP_CONTROL control = ControlFor(b.At(oneOf));
    // Twelve options take four allocations, two arrays to begin with and two larger ones. Allowing
    // 0 to 3 makes each of them fail in turn, and 4 is the first limit that succeeds.
    for (long allowed = 0; allowed <= 4; allowed++) {
        Options options;
        firmware.FailAllocationsAfter(allowed);
        EFI_STATUS status = GetOneOfOptions(&control, nullptr, &options.ids, &options.values, &options.count);
        // The limit is lifted at once, so that it affects nothing but the call under test.
        firmware.FailAllocationsAfter(-1);
        EXPECT_EQ(status, allowed < 4 ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS) << allowed;
        // After a failure the caller gets null and a count of 0, not a partial list. That the
        // arrays already allocated were freed is checked in TearDown.
        EXPECT_EQ(options.ids == nullptr, allowed < 4);
        EXPECT_EQ(options.count, allowed < 4 ? 0u : 12u);
    }
}

TEST_F(IfrQuestion, ZeroLengthOpcodeEndsTheOptionWalk) {
    Builder b;
    size_t oneOf = b.QuestionOp(EFI_IFR_ONE_OF_OP, Builder::Question(1, 2, 3, 1, 4, 0), {0, 0, 9, 1}, true);
    b.Option(1, 1);
    b.Bytes().push_back(EFI_IFR_ONE_OF_OPTION_OP);
    b.Bytes().push_back(0);  // length 0 would make the walk stand still
    b.End();
    SETUP_CONTROL control = ControlFor(b.At(oneOf));
    Options options;
    // The valid option before the broken one doesn't save the call: the result is an error, not a
    // shortened list.
    EXPECT_TRUE(IsError(GetOneOfOptions(&control, nullptr, &options.ids, &options.values, &options.count)));
    UINT8 type = 0xEE, width = 0xEE;
    GetFirstOptionValueType(&control, &type, &width);
    // The first option's type is found before the walk gets to the broken record, so this still
    // answers type 0, one byte wide.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(width, 1);
}

TEST_F(IfrQuestion, FirstOptionValueTypeIsKeptWithoutAVisibleOption) {
    Builder b;
    size_t oneOf = b.QuestionOp(EFI_IFR_ONE_OF_OP, Builder::Question(1, 2, 3, 1, 4, 0), {0, 0, 9, 1}, true);
    b.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
    b.Op(EFI_IFR_TRUE_OP);
    b.Option(1, 1, EFI_IFR_TYPE_NUM_SIZE_16);
    b.End();
    b.End();
    ASSERT_EQ(RegisterIfrRange(b.Bytes().data(), b.Bytes().size()), EFI_SUCCESS);
    SETUP_CONTROL control = ControlFor(b.At(oneOf));
    UINT8 type = 0xEE, width = 0xEE;
    GetFirstOptionValueType(&control, &type, &width);
    // With its one option suppressed the question has nothing to report, and both outputs are left
    // untouched. A caller must therefore set defaults before the call.
    EXPECT_EQ(type, 0xEE);
    EXPECT_EQ(width, 0xEE);
}

TEST_F(IfrQuestion, SuppressIfCompareValue) {
    Builder b;
    size_t outer = b.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
    // The operands are a question id and the value compared with it, both little-endian: question
    // 1 with 11 here, and question 2 with 0x1234 in the inner condition.
    b.Op(EFI_IFR_EQ_ID_VAL_OP, {1, 0, 11, 0});
    size_t inner = b.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
    b.Op(EFI_IFR_EQ_ID_VAL_OP, {2, 0, 0x34, 0x12});
    size_t enclosed = b.QuestionOp(EFI_IFR_ACTION_OP, Builder::Question(1, 2, 3, 0, 0, 0), {0, 0}, false);
    b.End();
    size_t afterInner = b.Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0});
    b.End();
    size_t outside = b.Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0});

    EXPECT_EQ(GetSuppressIfCompareValue(b.At(outer), b.At(enclosed)), 0x1234);
    // The innermost SUPPRESS_IF that still encloses the later opcode counts: the inner one
    // closed before it.
    EXPECT_EQ(GetSuppressIfCompareValue(b.At(outer), b.At(afterInner)), 11);
    // The search starts at its first argument, so beginning at the inner condition finds the same
    // value without seeing the outer one.
    EXPECT_EQ(GetSuppressIfCompareValue(b.At(inner), b.At(enclosed)), 0x1234);
    // 0xFFFF means that no enclosing SUPPRESS_IF was found: here both scopes have closed before
    // the later opcode. A start that isn't a SUPPRESS_IF, or is null, gives the same answer.
    EXPECT_EQ(GetSuppressIfCompareValue(b.At(outer), b.At(outside)), 0xFFFF);
    EXPECT_EQ(GetSuppressIfCompareValue(b.At(enclosed), b.At(outside)), 0xFFFF);
    EXPECT_EQ(GetSuppressIfCompareValue(nullptr, b.At(outside)), 0xFFFF);
}

TEST_F(IfrQuestion, SuppressIfCompareValueReadsNothingAtOrAfterTheLaterOpcode) {
    // A fuzzed input: a SUPPRESS_IF at +6 whose EQ_ID_VAL search ran on past the buffer.
    std::vector<uint8_t> input;
    {
        // The path is relative, so the test must run from the top of the source tree.
        FILE* file = fopen("tests/fuzz/regressions/ifr_question/suppress-if-compare-without-scope", "rb");
        ASSERT_NE(file, nullptr);
        // An int keeps the end-of-file mark apart from a data byte of 0xFF.
        int c;
        while ((c = fgetc(file)) != EOF) input.push_back(uint8_t(c));
        fclose(file);
    }
    // The indexes 6 and 16 used next rely on this size.
    ASSERT_EQ(input.size(), 18u);
    EXPECT_EQ(GetSuppressIfCompareValue(&input[6], &input[16]), 0xFFFF);
    // The same with the scope bit set: the search stops at the later opcode.
    std::vector<uint8_t> scoped(input.begin(), input.begin() + 16);
    // The scope flag is the top bit of the length byte, which follows the opcode byte at 6.
    scoped[7] |= 0x80;
    // The copy holds exactly 16 bytes, so the later opcode's address is one past its end. Reading
    // there would leave the allocation, which the address sanitizer reports.
    EXPECT_EQ(GetSuppressIfCompareValue(&scoped[6], scoped.data() + 16), 0xFFFF);
}

TEST_F(IfrQuestion, NameValueQuestionsOfTheCurrentPageStoreAtOffsetZero) {
    // One page (index 1) of package list 0xAB and two variables: a name/value store with
    // varstore id 5 of that package list, and a buffer store with id 6.
    alignas(8) static uint8_t pages[sizeof(SETUP_PAGE) * 2] = {};
    auto* page = reinterpret_cast<SETUP_PAGE*>(pages + sizeof(SETUP_PAGE));
    page->HiiHandle = 0xAB;
    page->PageIndex = 1;
    // The table holds the page count and then one offset per page, counted from gSetupData, so
    // page 1 starts one SETUP_PAGE in.
    std::vector<UINT32> pageTable = {2, 0, UINT32(sizeof(SETUP_PAGE))};
    alignas(8) static uint8_t variables[16 + 2 * sizeof(SETUP_VARIABLE)] = {};
    // The layout is a count followed by offsets, here counted from the start of the table itself.
    // The three words take 12 bytes; starting the records at 16 keeps them aligned to 8.
    UINT32 header[3] = {2, 16, UINT32(16 + sizeof(SETUP_VARIABLE))};
    std::memcpy(variables, header, sizeof(header));
    auto* nameValue = reinterpret_cast<SETUP_VARIABLE*>(variables + 16);
    nameValue->Flags = kVariableNameValue;
    nameValue->VarStoreId = 5;
    nameValue->HiiHandle = 0xAB;
    // Its flags stay zero from the static initialiser, and that is what makes it a buffer store
    // here.
    auto* buffer = reinterpret_cast<SETUP_VARIABLE*>(variables + 16 + sizeof(SETUP_VARIABLE));
    buffer->VarStoreId = 6;
    buffer->HiiHandle = 0xAB;
    gSetupData = pages;
    gPageTable = pageTable.data();
    gVariableTable = reinterpret_cast<UINT32*>(variables);

    Builder b;
    size_t inNameValue = b.QuestionOp(EFI_IFR_CHECKBOX_OP, Builder::Question(1, 2, 3, 5, 0x17, 0), {0}, false);
    size_t inBuffer = b.QuestionOp(EFI_IFR_CHECKBOX_OP, Builder::Question(1, 2, 3, 6, 0x18, 0), {0}, false);
    gQuestionCurrentPage = 1;
    // Both questions have a nonzero offset in their opcode, so the 0 can only come from the match
    // with the name/value store: same package list, varstore id 5.
    EXPECT_EQ(GetQuestionStorageOffset(b.At(inNameValue)), 0);
    EXPECT_EQ(GetQuestionStorageOffset(b.At(inBuffer)), 0x18);
    // On a page of another package list the same varstore id is a buffer store's.
    page->HiiHandle = 0xCD;
    EXPECT_EQ(GetQuestionStorageOffset(b.At(inNameValue)), 0x17);
}

}  // namespace
