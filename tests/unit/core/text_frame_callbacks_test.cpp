// The frame callbacks of the text application over the demo board's variable cache: values
// stored, the system's passwords stored only in the one-way form, pages and tabs switched.
#include "core/password_encode.h"
#include "core/password_record.h"
#include "core/text_block.h"
#include "core/text_frame_callbacks.h"
#include "core/text_page_history.h"
#include "setupdata_support.h"

namespace setupdata_test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class TextFrameCallbacks : public SetupDataTest {
protected:
    UI_CONTROL control = {};
    void SetUp() override {
        BindDemoBoard();
        mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBs, std::vector<uint8_t>(81, 0));
        mFirmware.SeedVariable(u"Setup", kBoardSetupGuid, kNvBs | EFI_VARIABLE_RUNTIME_ACCESS, std::vector<uint8_t>(64, 0));
        // The image must be bound and the variables seeded by now, because the cache is built from
        // the image's variable list and the stored contents.
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        // A variable of the board's own form sets to stand for another driver's store.
        for (UINT32 i = 0; i < GetVariableCount() && other == kNone; i++) {
            // Leaves out the variables with a special role and asks for at least 8 bytes, since
            // the tests below write up to byte 8 of the chosen one.
            if (i != kVariableIndexLanguage && i != kVariableIndexPassword && i != kVariableIndexHddSecurity &&
                gVariableCache[i].Buffer && gVariableCache[i].Size >= 8)
                other = i;
        }
        ASSERT_NE(other, kNone);
    }
    static constexpr UINT32 kNone = 0xFFFFFFFF;
    UINT32 other = kNone;
    // Passes its arguments through the shared record, as the callback expects, and returns the
    // status the callback leaves there. Offset and width are in bytes. The text may be a literal,
    // so the callback must not write to it.
    EFI_STATUS StorePassword(UINT32 variable, UINT32 offset, UINT32 width, const CHAR16* text) {
        gStorePasswordRecord.Index = variable;
        gStorePasswordRecord.Offset = offset;
        gStorePasswordRecord.Width = width;
        gStorePasswordRecord.Value = const_cast<CHAR16*>(text);
        StorePasswordCallback(nullptr, &control.Object, &gStorePasswordRecord);
        return gStorePasswordRecord.Result;
    }
    // Returns a copy, so a snapshot taken before a store still shows the old bytes afterwards.
    static std::vector<uint8_t> Cached(UINTN index) {
        return std::vector<uint8_t>(gVariableCache[index].Buffer, gVariableCache[index].Buffer + gVariableCache[index].Size);
    }
    static bool HoldsText(const std::vector<uint8_t>& bytes, const std::u16string& text) {
        // Looks for the text's UTF-16 bytes at any byte position, without the terminator, so text
        // cut short or stored at an odd offset is found too.
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        return std::search(bytes.begin(), bytes.end(), begin, begin + 2 * text.size()) != bytes.end();
    }
};

TEST_F(TextFrameCallbacks, AValueIsStoredInTheCacheAndAResetQuestionMarksTheReset) {
    const UINT16 value = 0xA55A;
    // The result starts as EFI_NOT_STARTED, so a success seen afterwards was set by the callback.
    // Offset and width are both 2: the value goes to bytes 2 and 3, low byte first, 5A then A5.
    gStoreValueRecord = {kCallbackStoreValue, 32, other, 2, 2, 0, const_cast<UINT16*>(&value), EFI_NOT_STARTED};
    gResetRequired = 0;
    StoreValueCallback(nullptr, &control.Object, &gStoreValueRecord);
    EXPECT_EQ(gStoreValueRecord.Result, EFI_SUCCESS);
    EXPECT_EQ(gVariableCache[other].Buffer[2], 0x5A);
    EXPECT_EQ(gVariableCache[other].Buffer[3], 0xA5);
    EXPECT_EQ(gResetRequired, 0);
    // The same store again with the flag set: the question's flag, not the change of value, asks
    // for the reset.
    control.Control().Flags = kControlResetRequired;
    StoreValueCallback(nullptr, &control.Object, &gStoreValueRecord);
    EXPECT_EQ(gResetRequired, 1);
    // Indexes run from 0, so the count itself is the first invalid one.
    gStoreValueRecord.Index = GetVariableCount();  // no such variable
    StoreValueCallback(nullptr, &control.Object, &gStoreValueRecord);
    EXPECT_EQ(gStoreValueRecord.Result, EFI_INVALID_PARAMETER);
}

TEST_F(TextFrameCallbacks, TheSystemsPasswordsNeverReachAVariableAsText) {
    // Set before the first store, so that every pool buffer freed from here on is searched for
    // "Secr" in UTF-16. No hits at the end means that working copies of the text were wiped before
    // they were freed.
    mFirmware.WatchFreedPool({'S', 0, 'e', 0, 'c', 0, 'r', 0});
    // The administrator slot: the one-way form, which the check then opens.
    ASSERT_EQ(StorePassword(kVariableIndexPassword, 40, 40, u"Secret7"), EFI_SUCCESS);
    const auto record = Cached(kVariableIndexPassword);
    // The administrator slot starts at byte 40, and the encoded form opens with the seven-byte
    // marker.
    EXPECT_EQ(std::memcmp(record.data() + 40, kPasswordEncodingMarkerV3, 7), 0);
    EXPECT_FALSE(HoldsText(record, u"Secret7"));
    EXPECT_FALSE(HoldsText(record, u"SECRET7"));
    BOOLEAN matched = FALSE;
    ASSERT_EQ(CheckStoredPassword(kPasswordSlotAdministrator, u"Secret7", &matched), EFI_SUCCESS);
    EXPECT_TRUE(matched);
    // A wrong password is not an error: the status is still success and the answer is in
    // `matched`, which is TRUE from the check before and so has to be cleared by this call.
    ASSERT_EQ(CheckStoredPassword(kPasswordSlotAdministrator, u"secret7", &matched), EFI_SUCCESS);
    EXPECT_FALSE(matched);  // the text as typed: case counts
    // A question that straddles the slots, and the disk passwords, store nothing.
    EXPECT_EQ(StorePassword(kVariableIndexPassword, 20, 40, u"Secret7"), EFI_INVALID_PARAMETER);
    // Bytes 20 to 59 of the call above cross the slot boundary at 40. Here only byte 80 is left of
    // the 81-byte record, far short of 40.
    EXPECT_EQ(StorePassword(kVariableIndexPassword, 80, 40, u"Secret7"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Cached(kVariableIndexPassword), record);
    // The test does not require a disk password variable, so this part is skipped if the image has
    // none or its cache entry is empty.
    if (GetVariableCount() > kVariableIndexHddSecurity && gVariableCache[kVariableIndexHddSecurity].Buffer) {
        const auto before = Cached(kVariableIndexHddSecurity);
        EXPECT_EQ(StorePassword(kVariableIndexHddSecurity, 0, 64, u"Secret7"), EFI_UNSUPPORTED);
        EXPECT_EQ(Cached(kVariableIndexHddSecurity), before);
    }
    EXPECT_EQ(mFirmware.FreedPoolWatchHits(), 0u);
}

TEST_F(TextFrameCallbacks, AnotherDriversPasswordGoesToItsStoreOrItsCallback) {
    const auto before = Cached(other);
    // With this flag set the store reports success but leaves the cache alone.
    control.Control().Flags = kControlCallback;
    ASSERT_EQ(StorePassword(other, 0, 8, u"abcdef"), EFI_SUCCESS);
    EXPECT_EQ(Cached(other), before);  // the question's callback takes it
    control.Control().Flags = 0;
    ASSERT_EQ(StorePassword(other, 0, 8, u"abcdef"), EFI_SUCCESS);  // cut at the question's width
    const auto after = Cached(other);
    // Eight bytes hold four UTF-16 characters, so "abcd" fills the width and the fifth character
    // is dropped.
    EXPECT_TRUE(HoldsText(after, u"abcd"));
    EXPECT_FALSE(HoldsText(after, u"abcde"));
    EXPECT_EQ(StorePassword(GetVariableCount(), 0, 8, u"ab"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(StorePassword(other, 0, 8, nullptr), EFI_INVALID_PARAMETER);
}

// Stands in for the control's own focus method and just notes the state. The cast relies on Object
// being the first member of UI_CONTROL.
EFI_STATUS RecordFocus(UI_OBJECT* object, BOOLEAN focus) {
    reinterpret_cast<UI_CONTROL*>(object)->Focus = focus;
    return EFI_SUCCESS;
}

TEST_F(TextFrameCallbacks, PagesAndTabsBecomeCurrentAndTheTargetQuestionTakesTheFocus) {
    // A copy, so replacing SetFocus does not alter the global method table.
    CONTROL_METHODS methods = gUiControlMethods;
    methods.SetFocus = RecordFocus;
    UI_CONTROL controls[3] = {};
    UI_OBJECT* list[3] = {};
    for (UINT16 i = 0; i < 3; i++) {
        controls[i].Object.Methods = &methods;
        // The questions are numbered 10, 11 and 12, distinct from their positions 0 to 2, so a
        // mix-up of number and position would show.
        controls[i].Control().QuestionId = UINT16(10 + i);
        list[i] = &controls[i].Object;
    }
    controls[0].Focus = 1;
    UI_SUBTITLE help = {};
    // Starts the help text scrolled down, so that the tab switch can be seen to bring it back to
    // the top.
    help.FirstLine = 4;
    UI_OBJECT* helpList[1] = {&help.Base.Object};
    UI_FRAME main = {}, helpFrame = {};
    main.Layout.FrameType = kFrameMain;
    main.Controls = list;
    main.ControlCount = 3;
    main.CurrentControl = 0;
    helpFrame.Layout.FrameType = kFrameHelp;
    helpFrame.Controls = helpList;
    helpFrame.ControlCount = 1;
    UI_FRAME* frames[2] = {&main, &helpFrame};
    UI_PAGE pageZero = {}, pageTwo = {};
    pageTwo.Frames = frames;
    pageTwo.FrameCount = 2;
    UI_PAGE* pages[3] = {&pageZero, nullptr, &pageTwo};
    UI_APPLICATION application = {};
    application.Pages = pages;
    application.PageCount = 3;
    // The callbacks find the application through this global; their frame argument does not lead
    // to it.
    gTextApplication = &application;

    gGoToPageRecord.Index = 1;  // no page object: the current page stays
    gGoToPageRecord.Offset = 0;
    GoToPageCallback(&main, nullptr, &gGoToPageRecord);
    EXPECT_EQ(gGoToPageRecord.Result, EFI_NOT_FOUND);
    EXPECT_EQ(application.CurrentPage, 0u);
    EXPECT_EQ(application.Redraw, 0);

    gGoToPageRecord.Index = 2;
    // For a page jump the offset carries a question number: 12 is the third control, so the
    // current control becomes 2 and the focus leaves control 0.
    gGoToPageRecord.Offset = 12;
    GoToPageCallback(&main, nullptr, &gGoToPageRecord);
    EXPECT_EQ(gGoToPageRecord.Result, EFI_SUCCESS);
    EXPECT_EQ(application.CurrentPage, 2u);
    EXPECT_EQ(application.Redraw, 1);
    EXPECT_EQ(application.RedrawLevel, 2u);
    EXPECT_EQ(main.CurrentControl, 2);
    EXPECT_EQ(controls[0].Focus, 0);
    EXPECT_EQ(controls[2].Focus, 1);

    // Back to page 0, so the tab switch has a change to make.
    application.CurrentPage = 0;
    gSelectTabRecord.Index = 2;
    SelectTabCallback(&main, nullptr, &gSelectTabRecord);
    EXPECT_EQ(application.CurrentPage, 2u);
    // A tab switch asks for redraw level 1, where the jump to a question asked for 2.
    EXPECT_EQ(application.RedrawLevel, 1u);
    EXPECT_EQ(help.FirstLine, 0);
    // A record of another kind is not taken.
    application.CurrentPage = 0;
    // This record still holds index 2, a valid page, so the record's kind is what keeps the
    // current page at 0.
    SelectTabCallback(&main, nullptr, &gGoToPageRecord);
    EXPECT_EQ(application.CurrentPage, 0u);
}

}  // namespace
}  // namespace setupdata_test
