// Edit box: the range records by width, the lengths a range allows, key sequences per type
// and format (range, step, hex, auto-commit, masking), the state colours, and the handlers
// that destroy the box from under its own keys (run under ASan).
#include <cstring>
#include <string>
#include <vector>

#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/toolkit/widgets/widget_fixture.h"
#include "toolkit/gui_state.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// A range record laid out as the value type's width says.
std::vector<UINT8> RangeRecord(UINT32 type, UINT64 minimum, UINT64 maximum, UINT64 step, UINT8 flags) {
    std::vector<UINT8> record(32, 0xEE);  // bytes the reader must not take
    // Writes the low bytes of value, lowest first, so a wide constant is cut to the field: 0xFB in
    // one byte is -5 to a signed reader.
    auto put = [&](size_t at, UINT64 value, size_t width) {
        for (size_t i = 0; i < width; i++)
            record[at + i] = static_cast<UINT8>(value >> (8 * i));
    };
    put(0, 204, 4);
    // Each layout is minimum, maximum, step, flags, placed by the width. From 2 bytes on the step
    // is narrower than the value, and the 8-byte limits begin at 8 instead of 4. For U8 with
    // 1..200, step 5 and flags 0x10, bytes 4 to 7 are 01 C8 05 10.
    switch (ValueTypeSize(type)) {
    case 1: put(4, minimum, 1), put(5, maximum, 1), put(6, step, 1), record[7] = flags; break;
    case 2: put(4, minimum, 2), put(6, maximum, 2), put(8, step, 1), record[9] = flags; break;
    case 4: put(4, minimum, 4), put(8, maximum, 4), put(12, step, 2), record[14] = flags; break;
    default: put(8, minimum, 8), put(16, maximum, 8), put(24, step, 4), record[28] = flags; break;
    }
    return record;
}

// Minimum and maximum length are two 16-bit numbers at offsets 4 and 6, counted in characters; the
// 201 in front is the same number that NewBox gives SetOptionDataType.
std::vector<UINT8> TextLengthRecord(UINT16 minimum, UINT16 maximum) {
    std::vector<UINT8> record(8, 0);
    record[0] = 201;
    memcpy(&record[4], &minimum, 2);
    memcpy(&record[6], &maximum, 2);
    return record;
}

std::string Narrow(const CHAR16* text) {
    std::string out;
    for (; text != nullptr && *text != 0; text++)
        out += static_cast<char>(*text);
    return out;
}

// What the box reports: "31", "9=<number>" (a number), "9:<text>" (a string with its value
// type in the record), "<action>:<character>" (a password character).
struct EditEvents {
    UINT32 role[2] = {4097, 0};  // first, as in an item record: class, role
    std::vector<std::string> log;
    UINT64 inputStateAtCommit = 0;
    CHAR16 refuse = 0;          // a password character the handler refuses
    CWidget* destroyOnCommit = nullptr;
};

// The handler's context is the EditEvents, which starts as an item record does.
VOID EditHandler(VOID* context, UINT32* event, VOID* value) {
    auto* events = static_cast<EditEvents*>(context);
    const UINT32 code = event[0];
    if (code == EDIT_EVENT_BEFORE_EDIT) {
        // Sent before every character: a run of them is logged once.
        if (events->log.empty() || events->log.back() != "31")
            events->log.push_back("31");
    } else if (code == EDIT_EVENT_COMMIT && event[1] == 0) {
        // A zero second word marks a number. It arrives as a full 64 bits whatever the box's type,
        // and printing it signed makes the log show "9=-2" for a stepped I8 box.
        events->log.push_back("9=" + std::to_string(static_cast<INT64>(*static_cast<UINT64*>(value))));
        events->inputStateAtCommit = gToolkitInputState;
    } else if (code == EDIT_EVENT_COMMIT) {
        events->log.push_back("9:" + Narrow(static_cast<CHAR16*>(value)));
        events->inputStateAtCommit = gToolkitInputState;
    } else if (value != nullptr) {
        CHAR16* character = static_cast<CHAR16*>(value);
        events->log.push_back(std::to_string(code) + ":" + std::string(1, static_cast<char>(*character)));
        // The character is logged before it is refused, so the log also shows the refused ones;
        // writing 0 through the pointer is how the handler says no.
        if (*character == events->refuse)
            *character = 0;
    }
    if (code == EDIT_EVENT_COMMIT && events->destroyOnCommit != nullptr) {
        // Comes last, after the value has been read, and clears the pointer first: the removal
        // destroys the box whose call led here, and must happen only once.
        CDrawNode* node = events->destroyOnCommit->GetNode();
        events->destroyOnCommit = nullptr;
        node->GetParent()->RemoveChild(node);
    }
}

}  // namespace

class EditBoxTest : public WidgetTest {
protected:
    // The hook is global, and the tests' lambdas reach a local counter or a box already destroyed,
    // so it must not outlive the test.
    ~EditBoxTest() override { gEditBoxRangeError = nullptr; }

    // The record is set before the value type, which decides how its bytes are read. An empty
    // record stands for a box without limits: data type 0 and no option data. Range records are
    // passed with data type 201 too, though their own first word is 204.
    CEditBox* NewBox(UINT32 type, const std::vector<UINT8>& record, BOOLEAN autoCommit = FALSE) {
        auto* box = new CEditBox(root);
        box->Release();
        box->SetEventContext(&handler);
        box->SetEventHandler(EditHandler);
        PROPERTY_ENTRY** list = NewList();
        Add(list, 303, 200);
        Add(list, 304, 30);
        AddByte(list, 335, 1);
        if (autoCommit)
            Add(list, 355, 1);
        box->InitFromAttributes(*list);
        box->SetOptionDataType(record.empty() ? 0 : 201);
        if (!record.empty())
            box->SetOptionData(AllocateCopyBuffer(record.size(), record.data()));
        box->SetValueType(type);
        return box;
    }
    // Copies only the low bytes that the type holds, so the box's type must be set by then: 0xFC7C
    // in an I16 box is -900.
    VOID BindNumber(CEditBox* box, UINT64 value) {
        box->BindData(AllocateCopyBuffer(ValueTypeSize(box->mValueType), &value), ValueTypeSize(box->mValueType));
    }
    VOID BindText(CEditBox* box, const CHAR16* text) { box->BindData(DuplicateWideString(text), StringSize(text)); }
    // Keys as the keyboard gives them: digits 15, letters 14, '+' 10, '-' 11, '\b' 12,
    // '\n' Enter, ' ' 24, anything else 0.
    VOID Type(CEditBox* box, const char* keys) {
        // The character travels through the GUI state and only the action is an argument, so both
        // must be set for each key.
        for (const char* k = keys; *k != 0; k++) {
            GUI_STATE* state = GetGuiState();
            state->Key.ScanCode = 0;
            state->Key.UnicodeChar = static_cast<CHAR16>(*k == '\n' ? 0x0D : (*k == '\b' ? 0x08 : *k));
            UINT32 action = 0;
            if (*k >= '0' && *k <= '9')
                action = 15;
            else if ((*k >= 'a' && *k <= 'z') || (*k >= 'A' && *k <= 'Z'))
                action = 14;
            else if (*k == '+')
                action = 10;
            else if (*k == '-')
                action = 11;
            else if (*k == '\b')
                action = 12;
            else if (*k == '\n')
                action = KEY_ACTION_ENTER;
            else if (*k == ' ')
                action = 24;
            // This may destroy the box, so a key that does so must be the last in the string.
            box->OnKey(action);
        }
    }
    std::string Shown(CEditBox* box) { return Narrow(box->ShownText()); }

    EditEvents handler;
};

TEST_F(EditBoxTest, RangeRecordsAreReadAtTheOffsetsOfTheirWidth) {
    struct Case {
        UINT32 type;
        UINT64 minimum, maximum, step;  // as the record holds them
        UINT8 flags;
        INT64 wideMinimum, wideStep;    // read back widened
    };
    // Signed types widen with their sign, and so does the step from its own narrower width: 0xFC18
    // reads as -1000, and the 2-byte step 0xFFFE of an I32 as -2. The unsigned ones here fill with
    // zeros.
    const Case cases[] = {
        {VALUE_TYPE_U8, 1, 200, 5, 0x10, 1, 5},
        {VALUE_TYPE_I8, 0xFB, 10, 0xFF, 0x00, -5, -1},
        {VALUE_TYPE_U16, 300, 60000, 7, 0x20, 300, 7},
        {VALUE_TYPE_I16, 0xFC18, 10, 3, 0x00, -1000, 3},
        {VALUE_TYPE_U32, 70000, 0xFFFFFFFF, 0x1234, 0x10, 70000, 0x1234},
        {VALUE_TYPE_I32, 0xFFFFFFFF, 5, 0xFFFE, 0x00, -1, -2},
        {VALUE_TYPE_U64, 1ull << 40, ~0ull, 0x10000, 0x20, 1ll << 40, 0x10000},
        {VALUE_TYPE_I64, 1ull << 63, 0, 0xFFFFFFFF, 0x00, INT64_MIN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<UINT8> record = RangeRecord(c.type, c.minimum, c.maximum, c.step, c.flags);
        EDIT_NUMERIC_RANGE range;
        ASSERT_TRUE(ReadEditNumericRange(record.data(), c.type, &range));
        EXPECT_EQ(static_cast<INT64>(range.Minimum), c.wideMinimum);
        EXPECT_EQ(static_cast<INT64>(range.Step), c.wideStep);
        EXPECT_EQ(range.DisplayFlags, c.flags);
        if (c.type == VALUE_TYPE_U32)
            EXPECT_EQ(range.Maximum, 0xFFFFFFFFull);  // unsigned: zero-extended
    }
    EDIT_NUMERIC_RANGE range;
    EXPECT_FALSE(ReadEditNumericRange(RangeRecord(VALUE_TYPE_U8, 0, 1, 0, 0).data(), VALUE_TYPE_STRING, &range));
}

TEST_F(EditBoxTest, TheLengthsComeFromBothEndsOfTheRange) {
    struct Case {
        const char* what;
        UINT32 type;
        UINT64 minimum, maximum;
        UINT8 flags;
        UINT16 shortest, longest;
    };
    // The shortest is 0 where 0 lies in the range, as an empty text counts as 0. The longest must
    // fit both ends: "-1000" against "10" gives 5. Unsigned 64-bit in signed decimal needs 20,
    // more than its ends "0" and "-1", since a value between them can be -9223372036854775808. In
    // hexadecimal -5 is shown as 64 bits, FFFFFFFFFFFFFFFB, hence 16.
    const Case cases[] = {
        {"1..255", VALUE_TYPE_U8, 1, 255, 0x00, 1, 3},
        {"0..255: an empty text is 0", VALUE_TYPE_U8, 0, 255, 0x00, 0, 3},
        {"-5..10 takes one digit", VALUE_TYPE_I8, 0xFB, 10, 0x00, 0, 2},
        {"-1000..10 shows its negatives", VALUE_TYPE_I16, 0xFC18, 10, 0x00, 0, 5},
        {"-5..-2", VALUE_TYPE_I8, 0xFB, 0xFE, 0x00, 2, 2},
        {"0..0 still holds a 0", VALUE_TYPE_U8, 0, 0, 0x00, 0, 1},
        {"hex 0x10..0xFFFF", VALUE_TYPE_U16, 0x10, 0xFFFF, 0x20, 2, 4},
        {"unsigned 64-bit", VALUE_TYPE_U64, 100, ~0ull, 0x10, 3, 20},
        {"signed 64-bit", VALUE_TYPE_I64, 1ull << 63, (1ull << 63) - 1, 0x00, 0, 20},
        {"unsigned 64-bit in signed decimal", VALUE_TYPE_U64, 0, ~0ull, 0x00, 0, 20},
        {"-5..10 in hexadecimal", VALUE_TYPE_I8, 0xFB, 10, 0x20, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEditBox* box = NewBox(c.type, RangeRecord(c.type, c.minimum, c.maximum, 1, c.flags));
        EXPECT_EQ(box->mMinimumLength, c.shortest);
        EXPECT_EQ(box->mMaximumLength, c.longest);
        EXPECT_EQ(box->mDisplayFormat, c.flags);
    }
    // Flags outside the three formats leave the lengths alone.
    CEditBox* box = NewBox(VALUE_TYPE_U8, RangeRecord(VALUE_TYPE_U8, 1, 255, 1, 0x40));
    EXPECT_EQ(box->mMaximumLength, 0);
}

TEST_F(EditBoxTest, KeySequencesPerTypeAndFormat) {
    struct Case {
        const char* what;
        UINT32 type;
        UINT64 minimum, maximum, step;
        UINT8 flags;
        BOOLEAN autoCommit;
        UINT64 bound;
        const char* keys;
        const char* shown;
        std::vector<std::string> events;
        int rangeErrors;
    };
    // The step grid starts at the minimum: with 1 and a step of 5 it is 1, 6, 11, so 7 goes down
    // to 6. Typing 5 after 20 and then + gives 30, the committed 20 plus 10; the typed 5 is
    // dropped. A key refused as a letter or for lack of room logs no "31", whereas a step that
    // stays at a limit does.
    const Case cases[] = {
        {"out of range: the old text comes back", VALUE_TYPE_U8, 1, 255, 0, 0x00, FALSE, 12, "\b\b300\n", "12",
         {"31"}, 1},
        {"rounded down onto the step grid", VALUE_TYPE_U8, 1, 255, 5, 0x00, FALSE, 12, "\b\b7\n", "6", {"31", "9=6"},
         0},
        {"an empty text commits 0", VALUE_TYPE_U8, 0, 255, 1, 0x00, FALSE, 5, "\b\n", "", {"31", "9=0"}, 0},
        {"too short for the minimum", VALUE_TYPE_U8, 100, 255, 1, 0x00, FALSE, 150, "\b\b\n", "150", {"31"}, 1},
        {"- at the minimum stays", VALUE_TYPE_U8, 0, 255, 1, 0x00, FALSE, 0, "-", "0", {"31"}, 0},
        {"+ at the maximum stays", VALUE_TYPE_U8, 0, 255, 1, 0x00, FALSE, 255, "+", "255", {"31"}, 0},
        {"+ steps from the committed value", VALUE_TYPE_U8, 0, 255, 10, 0x00, FALSE, 20, "5+", "30", {"31"},
         0},
        {"the box is full", VALUE_TYPE_U8, 0, 255, 1, 0x00, FALSE, 123, "4\n", "123", {"9=123"}, 0},
        {"hex: a becomes A, G is refused", VALUE_TYPE_U16, 0, 0xFFFF, 1, 0x20, FALSE, 0, "\baG\n", "A",
         {"31", "9=10"}, 0},
        {"hex: digits past the range", VALUE_TYPE_U16, 0, 0x7F, 1, 0x20, FALSE, 0xF, "\bff\n", "F", {"31"}, 1},
        {"decimal refuses letters", VALUE_TYPE_U8, 0, 255, 1, 0x00, FALSE, 7, "x\n", "7", {"9=7"}, 0},
        {"auto-commit: the first digit replaces a full box", VALUE_TYPE_U8, 0, 255, 1, 0x00, TRUE, 123, "7", "7",
         {"31"}, 0},
        {"auto-commit: a step commits at once", VALUE_TYPE_U8, 0, 255, 5, 0x00, TRUE, 10, "+", "15",
         {"31", "9=15"}, 0},
        {"auto-commit: a refused letter keeps the value", VALUE_TYPE_U8, 0, 255, 1, 0x00, TRUE, 42, "q", "42", {},
         0},
        {"-5..10 takes 3", VALUE_TYPE_I8, 0xFB, 10, 1, 0x00, FALSE, 0, "\b3\n", "3", {"31", "9=3"}, 0},
        {"negatives are reached by stepping", VALUE_TYPE_I8, 0xFB, 10, 1, 0x00, FALSE, 0, "--\n", "-2",
         {"31", "9=-2"}, 0},
        {"-1000..10 steps to -1000", VALUE_TYPE_I16, 0xFC18, 10, 100, 0x00, FALSE, 0xFC7C, "-\n", "-1000",
         {"31", "9=-1000"}, 0},
        {"a range of 0..0 is edited", VALUE_TYPE_U8, 0, 0, 1, 0x00, FALSE, 0, "\b0\n", "0", {"31", "9=0"}, 0},
        {"signed 64-bit past its top is refused", VALUE_TYPE_I64, 1ull << 63, (1ull << 63) - 1, 1, 0x00, FALSE, 0,
         "\b18446744073709551615\n", "0", {"31"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.log.clear();
        int rangeErrors = 0;
        // The lambda captures nothing, so it reaches this turn's counter through a static pointer,
        // which is aimed anew each time round.
        static int* sErrors;
        sErrors = &rangeErrors;
        gEditBoxRangeError = [](CEditBox*) { (*sErrors)++; };
        CEditBox* box = NewBox(c.type, RangeRecord(c.type, c.minimum, c.maximum, c.step, c.flags), c.autoCommit);
        BindNumber(box, c.bound);
        // The last case types 18446744073709551615, which wraps to -1 as a signed 64-bit number
        // and would then pass the range, so the overflow itself has to be refused.
        Type(box, c.keys);
        EXPECT_EQ(Shown(box), c.shown);
        EXPECT_EQ(handler.log, c.events);
        EXPECT_EQ(rangeErrors, c.rangeErrors);
        root->RemoveChild(box->GetNode());
    }
}

TEST_F(EditBoxTest, StringsAreCheckedForLengthAndStepWithTheirDirection) {
    CEditBox* box = NewBox(VALUE_TYPE_STRING, TextLengthRecord(2, 5));
    // Five is the limit, yet eight characters are bound and shown; the first edit cuts the text to
    // "abcde", and the Backspace then takes the e.
    BindText(box, u"abcdefgh");
    EXPECT_EQ(Shown(box), "abcdefgh");  // bound: shown whole
    Type(box, "\b");
    EXPECT_EQ(Shown(box), "abcd");  // edited cut to the maximum
    // Three Backspaces leave "a", and "ax y" has 4 characters, within 2 to 5, so Enter commits it,
    // space included.
    Type(box, "\b\b\bx y\n");
    EXPECT_EQ(Shown(box), "ax y");
    EXPECT_EQ(handler.log, (std::vector<std::string>{"31", "9:ax y"}));
    // Too short: the committed text comes back without a message.
    handler.log.clear();
    Type(box, "\b\b\b\n");
    EXPECT_EQ(Shown(box), "ax y");
    EXPECT_EQ(handler.log, std::vector<std::string>{"31"});

    // + and - commit an auto-commit string with the direction set only around the commit.
    CEditBox* stepped = NewBox(VALUE_TYPE_STRING, TextLengthRecord(0, 8), TRUE);
    BindText(stepped, u"Auto");
    // The text itself does not change; the owner learns the direction from gToolkitInputState, 2
    // for - and 1 for +, which is 0 again afterwards.
    Type(stepped, "-");
    EXPECT_EQ(handler.log.back(), "9:Auto");
    EXPECT_EQ(handler.inputStateAtCommit, 2u);
    Type(stepped, "+");
    EXPECT_EQ(handler.inputStateAtCommit, 1u);
    EXPECT_EQ(gToolkitInputState, 0u);
    // Without auto-commit + is a character.
    CEditBox* plain = NewBox(VALUE_TYPE_STRING, TextLengthRecord(0, 8));
    BindText(plain, u"a");
    Type(plain, "+");
    EXPECT_EQ(Shown(plain), "a+");
}

TEST_F(EditBoxTest, APasswordIsMaskedOnEveryShowAndWipedBeforeItIsFreed) {
    // The pattern is "Sec" in UTF-16, low byte first, the start of both "Secret" and "Second", so
    // a freed buffer still holding either text counts as a hit.
    firmware.WatchFreedPool({'S', 0, 'e', 0, 'c', 0});
    handler.refuse = u'q';
    CEditBox* box = NewBox(VALUE_TYPE_STRING3, TextLengthRecord(0, 8));
    BindText(box, u"Secret");
    EXPECT_EQ(Shown(box), "******");
    // The x makes seven stars, q is refused through the handler, and Backspace brings it back to
    // six. The Backspace is reported too, as 12, but without a "31" before it.
    Type(box, "xq\b");
    EXPECT_EQ(Shown(box), "******");  // x taken, q refused, Backspace
    EXPECT_EQ(handler.log, (std::vector<std::string>{"31", "14:x", "31", "14:q", "12:\b"}));
    // + is a character of a password; emptied, the focus loss brings the old text back masked.
    Type(box, "+\b\b\b\b\b\b\b");
    box->OnFocusLost(0);
    EXPECT_EQ(Shown(box), "******");
    BindText(box, u"Second");
    EXPECT_EQ(Shown(box), "******");
    // A box without limits has no edit buffer and still shows no plain text.
    CEditBox* bare = NewBox(VALUE_TYPE_STRING3, {});
    BindText(bare, u"Secret");
    EXPECT_EQ(Shown(bare), "");
    // Both boxes go before the count is read, so that the buffers freed with them are checked as
    // well.
    root->RemoveChild(box->GetNode());
    root->RemoveChild(bare->GetNode());
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

TEST_F(EditBoxTest, EnterInAPasswordMovesOnAndReportsOnlyForThePppoeRole) {
    std::vector<UINT32> notes;
    // Counts the Downs that reach the page and reports them as handled; other keys are answered
    // with 0.
    struct DownTaker final : CComponent {
        int* downs;
        explicit DownTaker(int* d) : downs(d) {}
        UINT8 OnKey(UINT32 action) override { return action == KEY_ACTION_DOWN ? (++*downs, 1) : 0; }
    };
    int downs = 0;
    CDrawNode* page = new CDrawNode(root);
    auto* taker = new DownTaker(&downs);
    page->SetComponent(taker);
    taker->Release();
    for (UINT32 role : {0u, kPppoePasswordRole}) {
        handler.role[1] = role;
        handler.log.clear();
        // Built by hand, because NewBox hangs its boxes directly under root, where the DownTaker
        // on the page would not see the key.
        auto* box = new CEditBox(page);
        box->Release();
        box->SetEventContext(&handler);
        box->SetEventHandler(EditHandler);
        std::vector<UINT8> record = TextLengthRecord(0, 8);
        box->SetOptionData(AllocateCopyBuffer(record.size(), record.data()));
        box->SetOptionDataType(201);
        box->SetValueType(VALUE_TYPE_STRING3);
        BindText(box, u"pw");
        EXPECT_EQ(box->OnKey(KEY_ACTION_ENTER), 1);
        // Role 0 moves on in silence; with the PPPoE role the whole text is reported, unmasked and
        // though nothing was typed.
        EXPECT_EQ(handler.log, role == 0 ? std::vector<std::string>{} : std::vector<std::string>{"9:pw"});
    }
    EXPECT_EQ(downs, 2);
}

TEST_F(EditBoxTest, HandlersThatDestroyTheBoxFromItsOwnKeys) {
    // Focus loss of an auto-commit box whose commit handler removes the box.
    CEditBox* box = NewBox(VALUE_TYPE_U8, RangeRecord(VALUE_TYPE_U8, 0, 255, 1, 0), TRUE);
    BindNumber(box, 9);
    // The first digit replaces the 9 rather than making 94, as the box is auto-commit and not
    // edited yet; hence the "9=4" below.
    Type(box, "4");
    handler.destroyOnCommit = box;
    box->OnFocusLost(0);
    EXPECT_EQ(handler.log, (std::vector<std::string>{"31", "9=4"}));
    EXPECT_EQ(root->GetFirstChild()->GetNextSibling(), nullptr);  // the cursor alone is left

    // A range message that rebuilds the screen, and with it the box.
    static CEditBox* sVictim;
    sVictim = NewBox(VALUE_TYPE_U8, RangeRecord(VALUE_TYPE_U8, 10, 20, 1, 0), TRUE);
    BindNumber(sVictim, 15);
    // The hook destroys the box in the middle of the box's own call, so after the message the box
    // must not touch its members.
    gEditBoxRangeError = [](CEditBox* b) {
        EXPECT_EQ(b, sVictim);
        b->GetNode()->GetParent()->RemoveChild(b->GetNode());
    };
    // 3 lies below the minimum 10. Typing it raises no message yet; the release elsewhere is what
    // makes the box check its range.
    Type(sVictim, "3");
    sVictim->OnReleasedElsewhere(0, 0, 0, nullptr);
    EXPECT_EQ(root->GetFirstChild()->GetNextSibling(), nullptr);

    // A step whose commit destroys the box.
    CEditBox* stepped = NewBox(VALUE_TYPE_U8, RangeRecord(VALUE_TYPE_U8, 0, 255, 1, 0), TRUE);
    BindNumber(stepped, 1);
    // With auto-commit the step to 2 commits at once, so the box goes while OnKey is still
    // running.
    handler.destroyOnCommit = stepped;
    Type(stepped, "+");
    EXPECT_EQ(root->GetFirstChild()->GetNextSibling(), nullptr);
}

TEST_F(EditBoxTest, ColoursFollowStateHoverAndFocus) {
    PROPERTY_ENTRY** list = NewList();
    const UINT32 words[][2] = {{305, 0xFF000305}, {306, 0xFF000306}, {314, 0xFF000314}, {315, 0xFF000315},
                               {316, 0xFF000316}, {336, 0xFF000336}, {337, 0xFF000337}, {339, 0xFF000339}};
    for (auto& w : words)
        Add(list, w[0], w[1]);
    // Borders take 1000 to 1004 and fills 1005 to 1009, both in the order normal, focused, greyed,
    // hover, hover with focus, so a fill's code is its border's plus 5.
    for (UINT32 code = 1000; code <= 1009; code++)
        Add(list, code, 0xAA000000 + code);
    auto* box = new CEditBox(root);
    box->Release();
    box->InitFromAttributes(*list);
    struct Case {
        const char* what;
        INT32 state;
        INT32 hover;
        UINT8 focused;
        UINT32 background, text, border, fill;
    };
    // Greyed wins over hover and focus, which are both set in its row. With hover and focus
    // together, background and text are those of hover, while border and fill have a pair of their
    // own.
    const Case cases[] = {
        {"greyed", 1, 1, 1, 0xFF000339, 0xFF000315, 0xAA000000 + 1002, 0xAA000000 + 1007},
        {"hover and focused", 0, 1, 1, 0xFF000337, 0xFF000316, 0xAA000000 + 1004, 0xAA000000 + 1009},
        {"hover", 0, 1, 0, 0xFF000337, 0xFF000316, 0xAA000000 + 1003, 0xAA000000 + 1008},
        {"focused", 0, 0, 1, 0xFF000336, 0xFF000314, 0xAA000000 + 1001, 0xAA000000 + 1006},
        {"normal", 0, 0, 0, 0xFF000306, 0xFF000305, 0xAA000000 + 1000, 0xAA000000 + 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->mState = c.state;
        box->mHover = c.hover;
        box->mFocused = c.focused;
        box->RepaintByState();
        EXPECT_EQ(box->GetNode()->GetBackgroundColor(), c.background);
        EXPECT_EQ(box->GetContentNode()->GetForegroundColor(), c.text);
        EXPECT_EQ(box->mBorderColor, c.border);
        EXPECT_EQ(box->mFillColor, c.fill);
    }
    // A case whose pair is 0 (the base's own hover-and-focused default) keeps the box drawn.
    box->mStateBorderColors[kCaseHoverFocused] = 0;
    box->mStateFillColors[kCaseHoverFocused] = 0;
    box->mHover = 1;
    box->mFocused = 1;
    box->RepaintByState();
    EXPECT_EQ(box->mBorderColor, 0xAA000000u + 1000);
    EXPECT_EQ(box->mFillColor, 0xAA000000u + 1005);
}

namespace {

// The replacement for SetLayout is a plain function, so the fixture's vector and the board's own
// function reach it through globals.
std::vector<UINT8>* gLayouts = nullptr;
EFI_STATUS(EFIAPI* gBoardSetLayout)(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT8) = nullptr;

EFI_STATUS EFIAPI RecordLayout(ON_SCREEN_KEYBOARD_PROTOCOL* keyboard, UINT8 layout) {
    gLayouts->push_back(layout);
    return gBoardSetLayout(keyboard, layout);
}

// The board's keyboard service behind the bridge, its layouts recorded.
class EditBoxKeyboardTest : public EditBoxTest {
protected:
    EditBoxKeyboardTest() {
        EXPECT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
        keyboard = BoardOnScreenKeyboard();
        // Saved before it is replaced; the other way round RecordLayout would call itself without
        // end.
        gBoardSetLayout = keyboard->SetLayout;
        keyboard->SetLayout = RecordLayout;
        gLayouts = &layouts;
        EXPECT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
    }
    ~EditBoxKeyboardTest() override {
        // The vector pointer is cleared after the resets, so a layout call made during them would
        // still find the vector.
        ResetOnScreenKeyboardBridge();
        ResetBoardOnScreenKeyboard();
        ResetRootComponent();
        gLayouts = nullptr;
    }
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = nullptr;
    std::vector<UINT8> layouts;
};

}  // namespace

TEST_F(EditBoxKeyboardTest, AClickShowsTheLayoutOfTheBoxAndEnterOrFocusLossHidesIt) {
    struct Case {
        const char* what;
        UINT32 type;
        UINT8 flags;
        UINT8 layout;
    };
    const Case cases[] = {
        {"decimal: the numeric keypad", VALUE_TYPE_U8, 0x00, 1},
        {"unsigned decimal", VALUE_TYPE_U16, 0x10, 1},
        {"hexadecimal: the full keyboard", VALUE_TYPE_U16, 0x20, 3},
        {"string", VALUE_TYPE_STRING, 0, 3},
        {"password", VALUE_TYPE_STRING3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BOOLEAN text = c.type == VALUE_TYPE_STRING || c.type == VALUE_TYPE_STRING3;
        CEditBox* box = NewBox(c.type, text ? TextLengthRecord(0, 8) : RangeRecord(c.type, 0, 200, 1, c.flags));
        if (text)
            BindText(box, u"ab");
        else
            BindNumber(box, 12);
        layouts.clear();
        box->OnClick(0, 0, 0, nullptr);
        EXPECT_TRUE(keyboard->Visible);
        ASSERT_FALSE(layouts.empty());
        EXPECT_EQ(layouts.back(), c.layout);
        box->OnKey(KEY_ACTION_ENTER);
        EXPECT_FALSE(keyboard->Visible);
        EXPECT_EQ(layouts.back(), 0);  // the layout reset
        // Shown again, so that the focus loss has a keyboard to hide; Enter has already hidden the
        // first one.
        box->OnClick(0, 0, 0, nullptr);
        box->OnFocusLost(0);
        EXPECT_FALSE(keyboard->Visible);
        root->RemoveChild(box->GetNode());
    }
}

