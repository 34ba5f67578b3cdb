// Typed values: the text of every type, text back into values, digit counts, option data.
#include <string>

#include "platform/lib/memory.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/widgets/typed_value.h"

namespace {

class TypedValueTest : public ToolkitTest {
protected:
    // The text, freed on return; "<null>" for none.
    std::string Text(PoolPtr<CHAR16> text) {
        if (!text)
            return "<null>";
        std::string out;
        for (const CHAR16* p = text.Get(); *p; p++)
            out += static_cast<char>(*p);
        return out;
    }
    // The parsed 64-bit number, or "<null>" / "<untouched>".
    std::string Parse(const CHAR16* text, UINT32 type, UINT8 mode) {
        VOID* sentinel = reinterpret_cast<VOID*>(0x1);
        VOID* result = sentinel;
        TextToValue(text, type, mode, &result);
        if (result == sentinel)
            return "<untouched>";
        if (result == nullptr)
            return "<null>";
        UINT64 value;
        MoveBytes(&value, result, sizeof(value));
        FreeBuffer(result);
        return std::to_string(static_cast<INT64>(value));
    }
};

TEST_F(TypedValueTest, EveryTypeShowsItsText) {
    struct Case {
        UINT32 type;
        UINT8 mode;
        UINT64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {VALUE_TYPE_U8, 0, 0xFF, "255"},
        {VALUE_TYPE_I8, 0, 0xFF, "-1"},
        {VALUE_TYPE_U16, 0x10, 0xFFFF, "65535"},
        {VALUE_TYPE_I16, 0, 0x8000, "-32768"},
        {VALUE_TYPE_I32, 0x20, 0x80000000, "FFFFFFFF80000000"},  // sign-extended first
        {VALUE_TYPE_U32, 0x20, 0x80000000, "80000000"},
        {VALUE_TYPE_U64, 0x20, 10, "A"},
        {VALUE_TYPE_U64, 48, 10, ""},  // an unknown mode: empty, not null
        {VALUE_TYPE_U64, 0, 0, "0"},
        {VALUE_TYPE_U64, 0x10, 0, "0"},
        // Unsigned mode keeps 2^63 and above positive; the signed mode shows INT64_MIN whole.
        {VALUE_TYPE_U64, 0x10, 0xFFFFFFFFFFFFFFFFull, "18446744073709551615"},
        {VALUE_TYPE_U64, 0x10, 0x8000000000000000ull, "9223372036854775808"},
        {VALUE_TYPE_I64, 0, 0x8000000000000000ull, "-9223372036854775808"},
        {VALUE_TYPE_I64, 0, 0xFFFFFFFFFFFFFFFFull, "-1"},
        {VALUE_TYPE_BOOLEAN, 0, 2, "1"},
        {VALUE_TYPE_BOOLEAN, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(ValueToText(&c.bytes, c.type, c.mode)), c.text) << c.type << " " << int(c.mode);
    }
    const UINT8 time[16] = {0xE8, 0x07, 3, 7, 9, 5, 59};
    EXPECT_EQ(Text(ValueToText(time, VALUE_TYPE_DATE, 0)), "03/07/2024");
    EXPECT_EQ(Text(ValueToText(time, VALUE_TYPE_TIME, 0)), "09:05:59");
    EXPECT_EQ(Text(ValueToText(time, VALUE_TYPE_TIME_HM, 0)), "09:05");
    const CHAR16 string[] = u"Boot";
    for (UINT32 type : {VALUE_TYPE_STRING, VALUE_TYPE_STRING2, VALUE_TYPE_STRING3, VALUE_TYPE_HIDDEN_STRING})
        EXPECT_EQ(Text(ValueToText(string, type, 0)), "Boot");
    EXPECT_EQ(Text(ValueToText(string, 117, 0)), "<null>");
    EXPECT_EQ(Text(ValueToText(nullptr, VALUE_TYPE_U8, 0)), "<null>");
}

TEST_F(TypedValueTest, AKnownSizeBoundsTheRead) {
    const UINT8 one = 7;
    EXPECT_EQ(Text(ValueToText(&one, VALUE_TYPE_U32, 0, 1)), "<null>");  // 4 bytes from 1
    EXPECT_EQ(Text(ValueToText(&one, VALUE_TYPE_U8, 0, 1)), "7");
    const UINT8 time[4] = {0xE8, 0x07, 3, 7};
    EXPECT_EQ(Text(ValueToText(time, VALUE_TYPE_TIME, 0, sizeof(time))), "<null>");
    const CHAR16 unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(Text(ValueToText(unterminated, VALUE_TYPE_STRING, 0, sizeof(unterminated))), "abc");
}

TEST_F(TypedValueTest, TextParsesBackByModeAndType) {
    struct Case {
        const CHAR16* text;
        UINT32 type;
        UINT8 mode;
        const char* result;
    };
    const Case cases[] = {
        {u"1F", VALUE_TYPE_U16, 0x20, "31"},
        {u"1G", VALUE_TYPE_U16, 0x20, "<null>"},
        {u"1F", VALUE_TYPE_U16, 0x10, "1"},
        {u" -12", VALUE_TYPE_I32, 0x10, "-12"},
        {u"\t+34x", VALUE_TYPE_I32, 0, "34"},
        {u"", VALUE_TYPE_U8, 0, "0"},
        {u"abc", VALUE_TYPE_U8, 0, "0"},
        {u"99999999999999999999", VALUE_TYPE_U64, 0x10, "-1"},  // beyond 64 bits: all ones
        {u"ff", VALUE_TYPE_U8, 48, "255"},                      // another mode: the hex value
        {u"zz", VALUE_TYPE_U8, 48, "<untouched>"},
        {u"", VALUE_TYPE_U8, 0x20, "0"},                        // an empty text is hex 0
        {u"00000000000000001", VALUE_TYPE_U64, 0x20, "1"},      // leading zeros fit
        {u"10000000000000000", VALUE_TYPE_U64, 0x20, "<null>"},  // 17 digits do not
        {u"1", VALUE_TYPE_BOOLEAN, 0, "<untouched>"},
        {u"1", VALUE_TYPE_DATE, 0, "<untouched>"},
        {u"1", VALUE_TYPE_TIME, 0, "<untouched>"},
        {u"secret", VALUE_TYPE_HIDDEN_STRING, 0, "<null>"},
        {u"1", VALUE_TYPE_TIME_HM, 0, "<null>"},
        {u"1", 999, 0, "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text, c.type, c.mode), c.result) << c.type << " " << int(c.mode);
    VOID* copy = nullptr;
    TextToValue(u"Name", VALUE_TYPE_STRING3, 0, &copy);
    EXPECT_EQ(Text(PoolPtr<CHAR16>(static_cast<CHAR16*>(copy))), "Name");
}

TEST_F(TypedValueTest, DigitCountsByMode) {
    struct Case {
        UINT64 bytes;
        UINT32 type;
        UINT8 mode;
        UINT16 digits;
    };
    const Case cases[] = {
        {0, VALUE_TYPE_U32, 0, 0},         {0, VALUE_TYPE_U32, 0x10, 0},     {0, VALUE_TYPE_U32, 0x20, 0},
        {0xFF, VALUE_TYPE_I8, 0, 2},       {0xFF, VALUE_TYPE_U8, 0, 3},      {0x80, VALUE_TYPE_I8, 0, 4},
        {0xFFFF, VALUE_TYPE_U16, 0x20, 4}, {12345, VALUE_TYPE_U32, 0x10, 5}, {12345, VALUE_TYPE_U32, 7, 0},
        {0x8000000000000000ull, VALUE_TYPE_I64, 0, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountValueDigits(&c.bytes, c.mode, c.type), c.digits) << c.bytes;
}

TEST_F(TypedValueTest, OptionDataIsReleasedByItsType) {
    // Under ASan a leak or a double free shows here; a 202 record with count 0 still lets
    // its array go, and a record's texts and fixed display text go with it.
    for (UINT8 count : {0, 3}) {
        auto* list = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
        list->Type = OPTION_DATA_OPTION_LIST;
        list->Count = count;
        auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(3 * sizeof(OPTION_ENTRY_RECORD)));
        for (UINT8 i = 0; i < count; i++)
            entries[i].Text = static_cast<CHAR16*>(AllocateCopyBuffer(sizeof(u"On"), u"On"));
        list->Entries = entries;
        list->FixedDisplayText = static_cast<CHAR16*>(AllocateCopyBuffer(sizeof(u"Auto"), u"Auto"));
        ReleaseOptionData(list, OPTION_DATA_OPTION_LIST);
    }
    ReleaseOptionData(AllocateZeroedBuffer(16), OPTION_DATA_TEXT_LENGTH);
    // Every numeric range record goes, whatever its width and sign (a question row builds
    // one each time its page is rebuilt).
    for (UINT32 type = 204; type <= 211; type++)
        ReleaseOptionData(AllocateZeroedBuffer(16), type);
    ReleaseOptionData(nullptr, OPTION_DATA_OPTION_LIST);
    VOID* kept = AllocateZeroedBuffer(16);
    ReleaseOptionData(kept, 203);  // an entry belongs to its list: alone it releases nothing
    FreeBuffer(kept);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(TypedValueTest, ItemTextTakesAPrefix) {
    const UINT8 value = 42;
    EXPECT_EQ(Text(BuildItemValueText(u"> ", &value, VALUE_TYPE_U8, 1)), "> 42");
    EXPECT_EQ(Text(BuildItemValueText(nullptr, &value, VALUE_TYPE_U8, 1)), "42");
}

}  // namespace
