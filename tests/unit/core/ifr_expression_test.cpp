// The IFR expression evaluator on hand-made expressions: every operation's result and type,
// question references through the setup tables and the cache, strings through a package
// list, and the faults a hostile form set can provoke (self-referring rules, zero divisors,
// opcodes of length 0 or past the package, unsigned comparison).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "system/language_entry.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_ranges.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "support/hii_package_builder.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/unicode_collation.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tables_test::TableBuilder;

// The form set's strings, ids from 1.
const std::u16string kStrings[] = {u"abcb", u"b",    u"a,b,c", u",",     u"abcdef", u"12ab", u"09",
                                   u"0x1A", u"26",   u"true",  u"false", u"TeSt",   u"",     u"a*"};
// Ids follow the order of kStrings, starting at 1 with one id per entry, so the two lists must
// change together. A text inserted in the middle of one list alone would shift every later id;
// kPattern, the fourteenth name, is id 14 and u"a*".
enum : uint16_t { kAbcb = 1, kB, kCommaList, kComma, kAbcdef, k12ab, kDigits, kHex, k26, kTrue, kFalse, kTest, kEmpty, kPattern };

// Encodes one opcode. The second byte holds the total length, header included, in its low 7 bits
// and the scope flag in bit 7, so a body may have at most 125 bytes. U8(5) comes out with length
// 3; a SUPPRESS_IF with an empty body and a scope has 0x82 there.
Bytes Op(uint8_t code, Bytes body = {}, bool scope = false) {
    Bytes out{code, uint8_t((2 + body.size()) | (scope ? 0x80 : 0))};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes U8(uint8_t v) { return Op(EFI_IFR_UINT8_OP, {v}); }
// The operand is laid out low byte first, as IFR stores its numbers, whatever the byte order of
// the host. The opcode is 10 bytes long.
Bytes U64(uint64_t v) {
    Bytes body;
    for (int i = 0; i < 8; i++) body.push_back(uint8_t(v >> (8 * i)));
    return Op(EFI_IFR_UINT64_OP, body);
}
// The operand is a string id and not the text itself, so the evaluator has to fetch the text from
// the package list that SetUp registers.
Bytes Str(uint16_t id) { return Op(EFI_IFR_STRING_REF1_OP, {uint8_t(id), uint8_t(id >> 8)}); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// VALUE { expression } as a DEFAULT's value carries it.
Bytes Value(std::initializer_list<Bytes> parts) {
    // The scope bit on VALUE and the closing END belong together: the END marks where the
    // expression stops. Value({U8(1)}) is 2 + 3 + 2 = 7 bytes.
    return Cat({Op(EFI_IFR_VALUE_OP, {}, true), Cat(parts), Op(EFI_IFR_END_OP)});
}

// ASCII case mapping and a pattern match where '*' stands for any tail: enough for the
// evaluator's use of the collation protocol.
VOID EFIAPI Lower(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
    for (; *s; s++)
        if (*s >= u'A' && *s <= u'Z') *s = CHAR16(*s + 32);
}
VOID EFIAPI Upper(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
    for (; *s; s++)
        if (*s >= u'a' && *s <= u'z') *s = CHAR16(*s - 32);
}
// The text comes first and the pattern second. A text that ends early fails the comparison on its
// terminator, so the loop does not run past it. With "a*" and "abcb", 'a' matches, the loop stops
// at '*' and the result is true.
BOOLEAN EFIAPI Match(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s, CHAR16* p) {
    for (; *p && *p != u'*'; p++, s++)
        if (*s != *p) return false;
    // Without a '*' the text must end exactly where the pattern does; a longer text is no match.
    return *p == u'*' || *s == 0;
}

// Runs one expression at a time against a real string package, a small collation protocol and
// setup tables. Tests that need questions or rules add them to the tables and set the page before
// the first Evaluate; the others get an empty page made for them.
class IfrExpression : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the members below use its services until they
    // are gone.
    host::HostFirmware firmware;
    // Held by pointer so that TearDown can destroy it at a chosen moment, before the other members
    // go.
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    EFI_HII_HANDLE handle = nullptr;
    TableBuilder tables;
    EFI_UNICODE_COLLATION_PROTOCOL collation = {};
    EFI_HANDLE collationHandle = nullptr;
    LANGUAGE_ENTRY languages[1] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0}};
    // Registered ranges are raw pointers into these byte vectors. When the outer vector grows it
    // moves its elements, and a moved vector keeps its heap buffer, so addresses registered
    // earlier stay valid.
    std::vector<Bytes> kept;  // expressions stay alive (and registered) for the test

    void SetUp() override {
        Bytes blocks;
        // One block per text gives each the next id, the empty text included; skipping it would
        // shift kPattern.
        for (const std::u16string& text : kStrings) blocks = hii_test::Cat({blocks, hii_test::Ucs2Block(text)});
        const EFI_GUID listGuid = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
        Bytes list = hii_test::PackageList({hii_test::StringPackage("en-US", hii_test::Cat({blocks, hii_test::End()}))},
                                           listGuid);
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  nullptr, &handle),
                  EFI_SUCCESS);
        // The global points at a member of this fixture, so it must not be used once the fixture
        // is gone. The count has to match the array's single entry.
        gLanguageTable = languages;
        gLanguageCount = 1;
        collation.StrLwr = Lower;
        collation.StrUpr = Upper;
        collation.MetaiMatch = Match;
        ASSERT_EQ(gBS->InstallProtocolInterface(&collationHandle, const_cast<EFI_GUID*>(&kUnicodeCollation2ProtocolGuid), EFI_NATIVE_INTERFACE,
                                                &collation),
                  EFI_SUCCESS);
    }
    // The subsystems are reset while the HII host still exists, and the host goes last, so that
    // cleanup which touches HII still finds its protocols.
    void TearDown() override {
        tables.Uninstall();
        ResetSubsystems();
        hii.reset();
    }

    // A page of the package list with the given controls installed.
    uint16_t page = 0;
    // Page 0 means that the test has chosen none. A test that builds its own page assigns it to
    // the member first, and then no second page is made.
    void InstallTables() {
        if (page == 0)
            page = tables.Page(reinterpret_cast<uint64_t>(handle));
        tables.Install();
    }

    // Evaluates a registered copy of the expression. The copy matters: callers pass temporaries,
    // while the range and the context need an address that outlives the call. A null result for
    // the consumed length is replaced by a local.
    EFI_STATUS Evaluate(const Bytes& expression, EXPRESSION_VALUE* result, UINTN* consumed = nullptr) {
        // Tables are installed once per test, on first use. Controls a test needs must therefore
        // be added before its first evaluation.
        if (!gPageTable)
            InstallTables();
        kept.push_back(expression);
        const Bytes& bytes = kept.back();
        RegisterIfrRange(bytes.data(), bytes.size());
        SETUP_CONTROL context = {};
        context.HiiHandle = reinterpret_cast<uint64_t>(handle);
        context.PageIndex = page;
        // The question that THIS refers to. The question test gives id 7 the value 0x1234, which
        // its "this" case expects.
        context.QuestionId = 7;
        context.ConditionScope = reinterpret_cast<uint64_t>(bytes.data());
        UINTN ignored = 0;
        return EvaluateExpression(&context, result, consumed ? consumed : &ignored);
    }
    // Reads all 8 value bytes whatever the type, so the checks also require the upper bytes of a
    // narrow result to be zero: a kValueUint8 of 5 must read as 5.
    uint64_t Number(const EXPRESSION_VALUE& value) {
        uint64_t n;
        memcpy(&n, value.Value, 8);
        return n;
    }
    // A string result carries an id in its first two bytes, low byte first. Computed texts such as
    // "cde" are not in kStrings, so the evaluator must have added them to the list at this handle
    // for the lookup to succeed.
    std::u16string Text(const EXPRESSION_VALUE& value) {
        EXPECT_EQ(value.Type, kValueString);
        const PoolPtr<CHAR16> text = GetHiiString(handle, uint16_t(value.Value[0] | value.Value[1] << 8));
        if (!text) return u"<missing>";
        return std::u16string(text.Get());
    }
};

// Operands are pushed left to right, so the last one written is on top. CONDITIONAL takes its
// condition from the deepest place: TRUE, 5, 7 gives 5. FIND and SPAN count from 0: in "abcb" a
// search for "b" from 2 gives 3, and from 4 gives all ones. SPAN reads "09" as the range 0 to 9,
// so flag 1 stops at the 'a' of "12ab", index 2.
TEST_F(IfrExpression, NumberResultsByOperation) {
    // What FIND returns for no match, and also what 1 - 2 wraps to in 64 bits.
    const uint64_t kOnes = ~uint64_t(0);
    struct Case {
        const char* name;
        Bytes expression;
        // The type is checked along with the number because it varies: a pushed byte stays
        // kValueUint8, while arithmetic on bytes gives kValueUint64, as in 3 + 3 = 6 from DUP and
        // ADD.
        uint8_t type;
        // Worked values: a shift by 65 uses 65 mod 64 = 1, so 1 becomes 2. The modulo case is 2^33
        // - (2^32 + 1) = 2^32 - 1, or 0xFFFFFFFF, which a divisor cut to 32 bits would miss.
        uint64_t value;
    } cases[] = {
        {"conditional true", Cat({Op(EFI_IFR_TRUE_OP), U8(5), U8(7), Op(EFI_IFR_CONDITIONAL_OP)}), kValueUint8, 5},
        {"conditional false", Cat({Op(EFI_IFR_FALSE_OP), U8(5), U8(7), Op(EFI_IFR_CONDITIONAL_OP)}), kValueUint8, 7},
        {"version", Op(EFI_IFR_VERSION_OP), kValueUint16, 0x0231},
        {"to uint of 0x1A", Cat({Str(kHex), Op(EFI_IFR_TO_UINT_OP)}), kValueUint64, 26},
        {"to uint of 26", Cat({Str(k26), Op(EFI_IFR_TO_UINT_OP)}), kValueUint64, 0},
        {"find from 2", Cat({Str(kAbcb), Str(kB), U8(2), Op(EFI_IFR_FIND_OP, {0})}), kValueUint64, 3},
        {"find from 4", Cat({Str(kAbcb), Str(kB), U8(4), Op(EFI_IFR_FIND_OP, {0})}), kValueUint64, kOnes},
        {"find of the empty text", Cat({Str(kAbcb), Str(kEmpty), U8(1), Op(EFI_IFR_FIND_OP, {0})}), kValueUint64, 1},
        {"span outside 09", Cat({Str(k12ab), Str(kDigits), U8(0), Op(EFI_IFR_SPAN_OP, {1})}), kValueUint64, 2},
        {"span inside 09", Cat({Str(k12ab), Str(kDigits), U8(2), Op(EFI_IFR_SPAN_OP, {0})}), kValueUint64, 4},
        {"length", Cat({Str(kAbcdef), Op(EFI_IFR_LENGTH_OP)}), kValueUint64, 6},
        {"shift by the low 6 bits", Cat({U8(1), U8(65), Op(EFI_IFR_SHIFT_LEFT_OP)}), kValueUint64, 2},
        {"subtract wraps", Cat({U8(1), U8(2), Op(EFI_IFR_SUBTRACT_OP)}), kValueUint64, kOnes},
        {"bitwise not", Cat({Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_BITWISE_NOT_OP)}), kValueUint64, kOnes},
        // The whole right operand counts: its low 32 bits alone would be 0.
        {"multiply by 2^32", Cat({U8(2), U64(uint64_t(1) << 32), Op(EFI_IFR_MULTIPLY_OP)}), kValueUint64,
         uint64_t(2) << 32},
        {"divide by 2^32", Cat({U64(uint64_t(6) << 32), U64(uint64_t(1) << 32), Op(EFI_IFR_DIVIDE_OP)}), kValueUint64, 6},
        {"modulo by 2^32 + 1", Cat({U64(uint64_t(1) << 33), U64((uint64_t(1) << 32) + 1), Op(EFI_IFR_MODULO_OP)}),
         kValueUint64, 0xFFFFFFFFu},
        {"divide by zero", Cat({U8(9), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_DIVIDE_OP)}), kValueUndefined, 0},
        {"modulo by zero", Cat({U8(9), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_MODULO_OP)}), kValueUndefined, 0},
        // Unsigned order: ONES is the largest number.
        {"ones above zero", Cat({Op(EFI_IFR_ONES_OP), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_GREATER_THAN_OP)}), kValueBoolean, 1},
        {"ones not below zero", Cat({Op(EFI_IFR_ONES_OP), Op(EFI_IFR_ZERO_OP), Op(EFI_IFR_LESS_THAN_OP)}), kValueBoolean, 0},
        {"strings by text", Cat({Str(kAbcb), Str(kB), Op(EFI_IFR_LESS_THAN_OP)}), kValueBoolean, 1},
        {"to boolean of true", Cat({Str(kTrue), Op(EFI_IFR_TO_BOOLEAN_OP)}), kValueBoolean, 1},
        {"to boolean of another text", Cat({Str(kTest), Op(EFI_IFR_TO_BOOLEAN_OP)}), kValueOther, 0},
        {"match", Cat({Str(kPattern), Str(kAbcb), Op(EFI_IFR_MATCH_OP)}), kValueBoolean, 1},
        {"and, or, not", Cat({Op(EFI_IFR_TRUE_OP), Op(EFI_IFR_FALSE_OP), Op(EFI_IFR_OR_OP), Op(EFI_IFR_NOT_OP)}),
         kValueBoolean, 0},
        {"dup", Cat({U8(3), Op(EFI_IFR_DUP_OP), Op(EFI_IFR_ADD_OP)}), kValueUint64, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPRESSION_VALUE result;
        // Division by zero belongs here too: the evaluation succeeds, and the result type alone
        // tells that there is no value.
        ASSERT_EQ(Evaluate(Value({c.expression}), &result), EFI_SUCCESS);
        EXPECT_EQ(result.Type, c.type);
        // These two types carry no number, so their value bytes are left unchecked.
        if (c.type != kValueUndefined && c.type != kValueOther)
            EXPECT_EQ(Number(result), c.value);
    }
}

// Positions and token numbers start at 0: MID of "abcdef" from 2 for 3 gives "cde", and token 1 of
// "a,b,c" is "b". A position or token out of range gives an empty text and not an error. With an
// empty delimiter the whole text is token 0. The TO_STRING byte picks the format: for 255, 1 gives
// decimal, 2 lower-case hex and 3 upper-case hex.
TEST_F(IfrExpression, StringResultsByOperation) {
    struct Case {
        const char* name;
        Bytes expression;
        std::u16string text;
    } cases[] = {
        {"to string hex", Cat({U64(255), Op(EFI_IFR_TO_STRING_OP, {2})}), u"ff"},
        {"to string upper hex", Cat({U64(255), Op(EFI_IFR_TO_STRING_OP, {3})}), u"FF"},
        {"to string decimal", Cat({U64(255), Op(EFI_IFR_TO_STRING_OP, {1})}), u"255"},
        {"to string of a boolean", Cat({Op(EFI_IFR_FALSE_OP), Op(EFI_IFR_TO_STRING_OP, {0})}), u"False"},
        {"mid", Cat({Str(kAbcdef), U8(2), U8(3), Op(EFI_IFR_MID_OP)}), u"cde"},
        {"mid from the end", Cat({Str(kAbcdef), U8(6), U8(3), Op(EFI_IFR_MID_OP)}), u""},
        {"token 1", Cat({Str(kCommaList), Str(kComma), U8(1), Op(EFI_IFR_TOKEN_OP)}), u"b"},
        {"token 5", Cat({Str(kCommaList), Str(kComma), U8(5), Op(EFI_IFR_TOKEN_OP)}), u""},
        {"token with an empty delimiter", Cat({Str(kCommaList), Str(kEmpty), U8(0), Op(EFI_IFR_TOKEN_OP)}), u"a,b,c"},
        {"token 3 with an empty delimiter", Cat({Str(kCommaList), Str(kEmpty), U8(3), Op(EFI_IFR_TOKEN_OP)}), u""},
        {"catenate", Cat({Str(kB), Str(kComma), Op(EFI_IFR_CATENATE_OP)}), u"b,"},
        {"to lower", Cat({Str(kTest), Op(EFI_IFR_TO_LOWER_OP)}), u"test"},
        {"to upper", Cat({Str(kTest), Op(EFI_IFR_TO_UPPER_OP)}), u"TEST"},
        {"string ref2 of a missing id", Cat({U64(0x7777), Op(EFI_IFR_STRING_REF2_OP)}), u""},
        {"string ref2", Cat({U8(kB), Op(EFI_IFR_STRING_REF2_OP)}), u"b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPRESSION_VALUE result;
        ASSERT_EQ(Evaluate(Value({c.expression}), &result), EFI_SUCCESS);
        // An empty result must still be an id that resolves: for the missing id 0x7777 the test
        // wants u"", and "<missing>" would fail it.
        EXPECT_EQ(Text(result), c.text);
    }
}

TEST_F(IfrExpression, MalformedExpressionsFailWithoutFaulting) {
    // The second opcode claims length 0. A walk that advanced by that length would stay on it
    // forever, so it must be refused. It is written by hand because Op cannot produce a length
    // below 2.
    Bytes zeroLength = Cat({Op(EFI_IFR_VALUE_OP, {}, true), U8(1)});
    zeroLength.insert(zeroLength.end(), {EFI_IFR_UINT8_OP, 0x00, 0x00});
    // The opcode claims 10 bytes, but the registered range ends after 4 of them, so reading its
    // operand would leave the buffer.
    Bytes pastTheEnd = Cat({Op(EFI_IFR_VALUE_OP, {}, true), U8(1), Bytes{EFI_IFR_UINT64_OP, 10, 1, 2}});
    // Here the opcode lies wholly inside the range, but its 3 bytes leave one for a 4-byte
    // operand. Reading it anyway would take in the END that follows. The status differs from the
    // two cases above, which break the walk itself.
    Bytes shortField = Cat({Op(EFI_IFR_VALUE_OP, {}, true), Bytes{EFI_IFR_UINT32_OP, 3, 1}, Op(EFI_IFR_END_OP)});
    struct Case {
        const char* name;
        Bytes expression;
        EFI_STATUS status;
    } cases[] = {
        {"two values left", Value({U8(1), U8(2)}), EFI_INVALID_PARAMETER},
        {"no value left", Value({}), EFI_ACCESS_DENIED},
        {"and of numbers", Value({U8(1), U8(1), Op(EFI_IFR_AND_OP)}), EFI_INVALID_PARAMETER},
        {"pop of the empty stack", Value({Op(EFI_IFR_NOT_OP)}), EFI_ACCESS_DENIED},
        {"a string with a number", Value({Str(kB), U8(1), Op(EFI_IFR_EQUAL_OP)}), EFI_INVALID_PARAMETER},
        {"span from past the end", Value({Str(kB), Str(kDigits), U8(5), Op(EFI_IFR_SPAN_OP, {0})}), EFI_UNSUPPORTED},
        {"to string format 4", Value({U8(1), Op(EFI_IFR_TO_STRING_OP, {4})}), EFI_UNSUPPORTED},
        {"opcode of length 0", zeroLength, EFI_COMPROMISED_DATA},
        {"opcode past the package", pastTheEnd, EFI_COMPROMISED_DATA},
        {"opcode too short for its field", shortField, EFI_INVALID_PARAMETER},
        {"question ref2 above 0xFFFF", Value({U64(0x10000), Op(EFI_IFR_QUESTION_REF2_OP)}), EFI_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPRESSION_VALUE result;
        EXPECT_EQ(Evaluate(c.expression, &result), c.status);
        // The result is not initialized here, so this also requires the evaluator to set the type
        // when it fails.
        EXPECT_EQ(result.Type, kValueOther);
    }
    // Nothing stays behind on the value stack for the next evaluation.
    EXPRESSION_VALUE result;
    // Several cases above fail with values already pushed. If one were left over, this expression
    // would end with two values and return EFI_INVALID_PARAMETER.
    ASSERT_EQ(Evaluate(Value({U8(4)}), &result), EFI_SUCCESS);
    EXPECT_EQ(Number(result), 4u);
}

TEST_F(IfrExpression, ConsumedBytesAndStartOpcodes) {
    EXPRESSION_VALUE result;
    UINTN consumed = 0;
    // A SUPPRESS_IF's expression ends at the statement it encloses.
    Bytes suppress = Cat({Op(EFI_IFR_SUPPRESS_IF_OP, {}, true), Op(EFI_IFR_TRUE_OP), Op(EFI_IFR_SUBTITLE_OP, {1, 0, 0, 0, 0}),
                          Op(EFI_IFR_END_OP)});
    ASSERT_EQ(Evaluate(suppress, &result, &consumed), EFI_SUCCESS);
    // 2 bytes of SUPPRESS_IF and 2 of TRUE. The subtitle is not counted, so the start plus this
    // length is the address of the enclosed statement.
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(result.Type, kValueBoolean);
    // A VALUE's END is consumed with it.
    ASSERT_EQ(Evaluate(Value({U8(1)}), &result, &consumed), EFI_SUCCESS);
    EXPECT_EQ(consumed, 7u);
    // Not a start opcode: nothing is evaluated.
    ASSERT_EQ(Evaluate(Op(EFI_IFR_SUBTITLE_OP, {1, 0, 0, 0, 0}), &result, &consumed), EFI_SUCCESS);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(result.Type, kValueOther);
    // IFR that no form package holds is never read.
    Bytes unregistered = Value({U8(1)});
    // Calls the evaluator directly, because the Evaluate helper would register the bytes first.
    SETUP_CONTROL context = {};
    context.ConditionScope = reinterpret_cast<uint64_t>(unregistered.data());
    EXPECT_EQ(EvaluateExpression(&context, &result, &consumed), EFI_INVALID_PARAMETER);
}

// References must reach past the context's own page: the expressions run on the page of question
// 7, and question 9 is on the other one. Both read the same cached variable.
TEST_F(IfrExpression, QuestionReferencesReadTheCache) {
    // Page 1 holds question 7 (a 16-bit NUMERIC at offset 2 of variable 0); page 2 of the
    // same package list holds question 9 (a byte at offset 0).
    Bytes ifr = Cat({Op(EFI_IFR_NUMERIC_OP, {1, 0, 2, 0, 7, 0, 1, 0, 2, 0, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 0, 0xFF, 0xFF, 1, 0}),
                     Op(EFI_IFR_ONE_OF_OP, {1, 0, 2, 0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})});
    tables.Ifr(ifr);
    // Question 9 reads the byte at offset 0, 0x44. Question 7 reads two bytes at offset 2, low
    // byte first: 0x34, 0x12 is 0x1234.
    const uint32_t variable = tables.Variable({0x44, 0, 0x34, 0x12});
    page = tables.Page(reinterpret_cast<uint64_t>(handle));
    const uint16_t other = tables.Page(reinterpret_cast<uint64_t>(handle), 2);
    SETUP_CONTROL numeric = {};
    numeric.VariableIndex = variable;
    numeric.QuestionId = 7;
    numeric.ControlType = kControlNumeric;
    numeric.Opcode = reinterpret_cast<uint64_t>(ifr.data());
    tables.Control(page, numeric);
    // The copy keeps the variable index, so both controls share one variable and differ in id,
    // type and opcode.
    SETUP_CONTROL oneOf = numeric;
    oneOf.QuestionId = 9;
    oneOf.ControlType = kControlOneOf;
    // The NUMERIC's length byte serves as the offset of the ONE_OF behind it. That works only
    // while the NUMERIC opens no scope, since the scope bit would add 0x80.
    oneOf.Opcode = reinterpret_cast<uint64_t>(ifr.data() + ifr[1]);
    tables.Control(other, oneOf);
    InstallTables();

    struct Case {
        const char* name;
        Bytes expression;
        // Each expression compares, so 1 means equal and 0 not equal. The list case holds 1 and
        // 0x1234, and question 7 matches the second. The shortened list claims 0xFFFF entries but
        // has room for the single value 1, so nothing matches.
        uint64_t value;
    } cases[] = {
        {"eq id val", Op(EFI_IFR_EQ_ID_VAL_OP, {7, 0, 0x34, 0x12}), 1},
        {"eq id val on another page", Op(EFI_IFR_EQ_ID_VAL_OP, {9, 0, 0x44, 0}), 1},
        {"eq id id", Op(EFI_IFR_EQ_ID_ID_OP, {7, 0, 9, 0}), 0},
        {"eq id val list", Op(EFI_IFR_EQ_ID_VAL_LIST_OP, {7, 0, 2, 0, 1, 0, 0x34, 0x12}), 1},
        // The list stops where the opcode does, whatever its count says.
        {"eq id val list cut short", Op(EFI_IFR_EQ_ID_VAL_LIST_OP, {7, 0, 0xFF, 0xFF, 1, 0}), 0},
        {"this", Cat({Op(EFI_IFR_THIS_OP), U64(0x1234), Op(EFI_IFR_EQUAL_OP)}), 1},
        {"question ref1", Cat({Op(EFI_IFR_QUESTION_REF1_OP, {9, 0}), U8(0x44), Op(EFI_IFR_EQUAL_OP)}), 1},
        {"question ref2", Cat({U8(7), Op(EFI_IFR_QUESTION_REF2_OP), U64(0x1234), Op(EFI_IFR_EQUAL_OP)}), 1},
        {"question ref3", Cat({U8(9), Op(EFI_IFR_QUESTION_REF3_OP), U8(0x44), Op(EFI_IFR_EQUAL_OP)}), 1},
        {"unknown question reads 0", Op(EFI_IFR_EQ_ID_VAL_OP, {0x55, 0, 0, 0}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPRESSION_VALUE result;
        ASSERT_EQ(Evaluate(Cat({Op(EFI_IFR_SUPPRESS_IF_OP, {}, true), c.expression, Op(EFI_IFR_END_OP)}), &result),
                  EFI_SUCCESS);
        EXPECT_EQ(result.Type, kValueBoolean);
        EXPECT_EQ(Number(result), c.value);
    }
    EXPRESSION_VALUE value = {};
    value.Type = kValueUint64;
    value.Value[0] = 0x21;
    // Question 9 is found although the page passed is that of question 7.
    ASSERT_EQ(SetQuestionValueById(9, page, &value), EFI_SUCCESS);
    // The value is 64 bits wide but the question is one byte, so only 0x44 becomes 0x21; the bytes
    // of question 7 stay as they were.
    EXPECT_EQ(tables.Cached(variable), (Bytes{0x21, 0, 0x34, 0x12}));
}

TEST_F(IfrExpression, RuleRefersToItselfGivesUndefined) {
    // RULE 1 { RULE_REF 1 }: without a bound each reference would evaluate the rule again.
    Bytes rule = Cat({Op(EFI_IFR_RULE_OP, {1}, true), Op(EFI_IFR_RULE_REF_OP, {1}), Op(EFI_IFR_END_OP)});
    tables.Ifr(rule);
    page = tables.Page(reinterpret_cast<uint64_t>(handle));
    SETUP_CONTROL control = {};
    control.ControlType = kControlRule;
    // For a rule control this field holds the rule number that RULE_REF names.
    control.QuestionId = 1;
    control.Opcode = reinterpret_cast<uint64_t>(rule.data());
    // The rule's expression starts after its 3-byte header: opcode, length and rule number.
    control.ConditionScope = reinterpret_cast<uint64_t>(rule.data() + 3);
    tables.Control(page, control);
    InstallTables();
    EXPRESSION_VALUE result;
    ASSERT_EQ(Evaluate(Value({Op(EFI_IFR_RULE_REF_OP, {1})}), &result), EFI_SUCCESS);
    // The endless reference ends as an undefined value with a success status, so a form with such
    // a rule can still be processed.
    EXPECT_EQ(result.Type, kValueUndefined);

    // A rule that does not refer to itself gives its value, and the stacks of the
    // expression around the reference are kept.
    const Bytes truth = Cat({Op(EFI_IFR_TRUE_OP), Op(EFI_IFR_END_OP)});
    // Overwrites the rule in place, since the control points into this buffer and a reallocation
    // would leave it dangling. The new body is 4 bytes against the old 5; the byte left over lies
    // behind the END and is not reached.
    std::copy(truth.begin(), truth.end(), rule.begin() + 3);
    // FALSE waits on the stack while the rule is evaluated and gives TRUE; OR then needs both. A
    // reference that cleared the stack would leave OR without its second operand.
    ASSERT_EQ(Evaluate(Value({Op(EFI_IFR_FALSE_OP), Op(EFI_IFR_RULE_REF_OP, {1}), Op(EFI_IFR_OR_OP)}), &result),
              EFI_SUCCESS);
    EXPECT_EQ(result.Type, kValueBoolean);
    EXPECT_EQ(Number(result), 1u);
}

TEST_F(IfrExpression, StacksGrowPastTheirFirstHundredEntries) {
    Bytes many;
    // All the pushes come before the first ADD, so the stack really gets 250 deep; adding as it
    // went would keep it at two entries.
    for (int i = 0; i < 250; i++) many = Cat({many, Op(EFI_IFR_ONE_OP)});
    for (int i = 0; i < 249; i++) many = Cat({many, Op(EFI_IFR_ADD_OP)});
    EXPRESSION_VALUE result;
    ASSERT_EQ(Evaluate(Value({many}), &result), EFI_SUCCESS);
    EXPECT_EQ(Number(result), 250u);
    // An exhausted pool is reported, never a fault.
    Bytes more;
    // More pushes than before, so that the stack has to grow again even if it kept its room from
    // the first evaluation.
    for (int i = 0; i < 400; i++) more = Cat({more, Op(EFI_IFR_ONE_OP)});
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(Evaluate(Value({more}), &result), EFI_OUT_OF_RESOURCES);
    // Lifts the limit before TearDown, whose cleanup should not run under a failing pool.
    firmware.FailAllocationsAfter(-1);
}

TEST_F(IfrExpression, ConditionScopeLength) {
    // By offset: SUPPRESS_IF at 0, EQ_ID_VAL at 2, GRAY_OUT_IF at 8, ONE_OF at 10, and its END at
    // 16. The ENDs at 18 and 20 close GRAY_OUT_IF and SUPPRESS_IF.
    Bytes ifr = Cat({Op(EFI_IFR_SUPPRESS_IF_OP, {}, true), Op(EFI_IFR_EQ_ID_VAL_OP, {1, 0, 2, 0}),
                     Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true), Op(EFI_IFR_ONE_OF_OP, {1, 0, 2, 0}, true), Op(EFI_IFR_END_OP),
                     Op(EFI_IFR_END_OP), Op(EFI_IFR_END_OP)});
    tables.Ifr(ifr);
    EXPECT_EQ(GetConditionScopeLength(ifr.data()), 8u);      // its header and EQ_ID_VAL
    // The inner ONE_OF opens a scope, so its END counts with it. The length runs from 8 to 18 and
    // leaves out the END of GRAY_OUT_IF itself.
    EXPECT_EQ(GetConditionScopeLength(ifr.data() + 8), 2u + 6u + 2u);  // GRAY_OUT_IF, ONE_OF { }
    EXPECT_EQ(GetConditionScopeLength(ifr.data() + 2), 0u);  // not a condition
    // A scope that runs off the package has no length.
    Bytes open = Cat({Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true), Op(EFI_IFR_ONE_OF_OP, {1, 0, 2, 0}, true)});
    tables.Ifr(open);
    EXPECT_EQ(GetConditionScopeLength(open.data()), 0u);
}

}  // namespace
