// The password dialog over the demo board's Security page (its administrator password, a
// one-way slot of the password record), another driver's two password questions (one kept
// in its store, one by its callback) and a disk's password (the board's ATA security model):
// the check's outcomes as a table, the attempts limit, the on-screen keyboard kept,
// the confirm dialog's two password codes, and a session that sets, retries and clears the
// board's password by keys, with the dialog's golden frame. SETUP_UPDATE_GOLDEN=1 rewrites it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boot/passwords/hdd_security.h"
#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/password_question.h"
#include "core/password_record.h"
#include "core/save_changes.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/password_dialog.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "gsetup/setup_screens.h"
#include "platform/board/hdd_security/ata_security.h"
#include "platform/host/debug_output.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "support/frame_session_fixture.h"
#include "support/hii_package_builder.h"
#include "support/password_fixtures.h"
#include "support/setup_session_rig.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "toolkit/widgets/widget.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
const EFI_GUID kPasswordRecordGuid = {0xA677B49D, 0xF229, 0x45DD, {0x95, 0x96, 0x72, 0x9D, 0xAB, 0x51, 0x27, 0x7F}};
constexpr UINT16 kStoreQuestion = 0x601;     // kept in the driver's store, no callback
constexpr UINT16 kCallbackQuestion = 0x602;  // kept by the driver's callback

// The other driver keeps its callback question's password itself (password_fixtures.h).
using password_test::gPasswordDriver;

Bytes Op(uint8_t code, Bytes body = {}, bool scope = false) {
    Bytes out{code, uint8_t((2 + body.size()) | (scope ? 0x80 : 0))};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes PasswordOp(UINT16 prompt, UINT16 id, UINT16 offset, UINT8 flags) {
    // Question header (prompt, help, id, varstore 1, offset, flags), then 0 to 4 characters.
    return Op(EFI_IFR_PASSWORD_OP,
              {uint8_t(prompt), 0, 2, 0, uint8_t(id), uint8_t(id >> 8), 1, 0, uint8_t(offset), 0, flags, 0, 0, 4, 0},
              true);
}

class PasswordDialog : public frame_test::FrameSession {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpBoard());
        firmware.SeedVariable(u"VXAKVLSetup", kPasswordRecordGuid, kNvBs, Bytes(81, 0));
        gPasswordDriver.Reset(kCallbackQuestion);
        ResetPasswordDialog();
    }
    void TearDown() override {
        gPasswordDriver.forms = nullptr;
        FrameSession::TearDown();
    }

    // Another driver's form set beside the board's: a store of 16 bytes and its two questions.
    void PublishDriverForms() {
        const EFI_GUID guid = {0x08080808, 0x0808, 0x0808, {8, 8, 8, 8, 8, 8, 8, 8}};
        Bytes formSet(reinterpret_cast<const uint8_t*>(&guid), reinterpret_cast<const uint8_t*>(&guid) + 16);
        formSet.insert(formSet.end(), {1, 0, 2, 0, 1, 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32,
                                       0xEB, 0x83, 0x26, 0x04, 0x0E});
        Bytes store(reinterpret_cast<const uint8_t*>(&guid), reinterpret_cast<const uint8_t*>(&guid) + 16);
        store.insert(store.end(), {1, 0, 16, 0, 'S', 't', 'o', 'r', 'e', 0});
        const Bytes ifr = hii_test::Cat({Op(EFI_IFR_FORM_SET_OP, formSet, true), Op(EFI_IFR_VARSTORE_OP, store),
                                         Op(EFI_IFR_FORM_OP, {1, 0, 1, 0}, true),
                                         PasswordOp(3, kStoreQuestion, 0, 0), Op(EFI_IFR_END_OP),
                                         PasswordOp(4, kCallbackQuestion, 8, EFI_IFR_FLAG_CALLBACK), Op(EFI_IFR_END_OP),
                                         Op(EFI_IFR_END_OP), Op(EFI_IFR_END_OP)});
        const Bytes list = hii_test::PackageList(
            {hii_test::FormsPackage(ifr),
             hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"Driver Form"), hii_test::Ucs2Block(u" "),
                                                             hii_test::Ucs2Block(u"Store Password"),
                                                             hii_test::Ucs2Block(u"Callback Password"), hii_test::End()}))},
            guid);
        static const uint8_t path[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
                                       0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90,
                                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
        EFI_HANDLE driver = nullptr;
        ASSERT_NO_FATAL_FAILURE(password_test::InstallPasswordKeepingDriver(path, &driver));
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driver, &gPasswordDriver.forms),
                  EFI_SUCCESS);
    }
    // The form sets taken in and the cache built, as the setup screens' first set-up does.
    void TakeIn() {
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    }
    static SETUP_CONTROL* Question(UINT16 id, EFI_HII_HANDLE handle) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            if (!page || (handle != nullptr && page->HiiHandle != reinterpret_cast<UINTN>(handle)))
                continue;
            for (UINT32 c = 0; c < page->ControlCount; c++)
                if (SETUP_CONTROL* control = GetPageControl(page, c);
                    control && control->ControlType == kControlPassword && control->QuestionId == id)
                    return control;
        }
        return nullptr;
    }
    // The board's administrator password: the record's second slot (offset 40), 3 to 20.
    static SETUP_CONTROL* Administrator() {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; page && c < page->ControlCount; c++)
                if (SETUP_CONTROL* control = GetPageControl(page, c);
                    control && control->ControlType == kControlPassword &&
                    control->VariableIndex == kVariableIndexPassword && GetControlStorageOffset(control) == 40)
                    return control;
        }
        return nullptr;
    }

    // The dialog built and prepared for the question (without widgets), and the texts typed
    // into its entries as the item handler hands them over.
    ITEM_RECORD questionRecord = {};
    void Open(SETUP_CONTROL* control) {
        ASSERT_NE(control, nullptr);
        questionRecord = {};
        questionRecord.Class = ITEM_CLASS_CONTROL;
        questionRecord.Role = ITEM_ROLE_PROMPT;
        questionRecord.Payload = control;
        ASSERT_EQ(BuildPasswordDialog(), EFI_SUCCESS);
        PreparePasswordDialog(gPasswordDialog, &questionRecord);
    }
    static void Type(INT32 layoutId, const std::u16string& text) { TypeInto(layoutId, text); }
    static void TypeInto(INT32 layoutId, const std::u16string& text) {
        ITEM_NODE* entry = FindEntry(gPasswordDialog, layoutId);
        ASSERT_NE(entry, nullptr);
        for (CHAR16 c : text)
            TypePasswordCharacter(gPasswordDialog, entry->Record, &c, 14);
    }
    static void Backspace(INT32 layoutId) {
        ITEM_NODE* entry = FindEntry(gPasswordDialog, layoutId);
        CHAR16 c = 8;
        TypePasswordCharacter(gPasswordDialog, entry->Record, &c, 12);
    }
    static ITEM_NODE* FindEntry(ITEM_NODE* node, INT32 layoutId) {
        for (; node; node = node->NextSibling) {
            if (node->LayoutId == layoutId)
                return node;
            if (ITEM_NODE* found = FindEntry(node->FirstChild, layoutId))
                return found;
        }
        return nullptr;
    }
    UINT64 Check(SETUP_CONTROL* control, const std::u16string& current, const std::u16string& created,
                 const std::u16string& confirm) {
        Open(control);
        Type(kPasswordCurrentLayoutId, current);
        Type(kPasswordNewLayoutId, created);
        Type(kPasswordConfirmLayoutId, confirm);
        const UINT64 outcome = CheckPasswordEntries(gPasswordDialog);
        ClearPasswordEntries(gPasswordDialog);
        return outcome;
    }
    static bool Opens(UINTN slot, const CHAR16* text) {
        BOOLEAN matched = FALSE;
        EXPECT_EQ(CheckStoredPassword(slot, text, &matched), EFI_SUCCESS);
        return matched;
    }
    static Bytes Cached(UINTN index, UINTN offset, UINTN size) {
        Bytes bytes(size, 0xEE);
        EXPECT_EQ(ReadCachedValue(index, offset, size, bytes.data(), FALSE), EFI_SUCCESS);
        return bytes;
    }
    static bool CacheHoldsText(const std::u16string& text) {
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        for (UINT32 i = 0; i < GetVariableCount() && i < gVariableCache.Count; i++) {
            if (gVariableCache[i].Buffer == nullptr)
                continue;
            const Bytes bytes(gVariableCache[i].Buffer, gVariableCache[i].Buffer + gVariableCache[i].Size);
            if (std::search(bytes.begin(), bytes.end(), begin, begin + 2 * text.size()) != bytes.end())
                return true;
        }
        return false;
    }
    void WatchFreed(const std::u16string& text) {
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        firmware.WatchFreedPool(Bytes(begin, begin + 2 * text.size()));
    }
};

// The board's password (a one-way slot of the password record, 3 to 20 characters): each
// row types into the three entries with a password stored or not.
TEST_F(PasswordDialog, TheChecksOutcomesOverTheBoardsPassword) {
    TakeIn();
    SETUP_CONTROL* admin = Administrator();
    ASSERT_NE(admin, nullptr);
    struct CASE {
        const char16_t* stored;  // null: none
        std::u16string current, created, confirm;
        UINT64 outcome;
        const char16_t* after;  // the password that opens the slot afterwards (null: none)
    };
    const std::u16string twentyOne(21, u'q');
    const CASE cases[] = {
        {nullptr, u"", u"abc", u"abc", PASSWORD_OUTCOME_STORED, u"abc"},  // as typed, no upper-casing
        {nullptr, u"", u"abc", u"abd", PASSWORD_OUTCOME_INVALID, nullptr},
        {nullptr, u"", u"ab", u"ab", PASSWORD_OUTCOME_INVALID, nullptr},  // shorter than the minimum
        {nullptr, u"", twentyOne, twentyOne, PASSWORD_OUTCOME_STORED, u"qqqqqqqqqqqqqqqqqqqq"},  // the 21st dropped
        {u"Secret7", u"", u"", u"", PASSWORD_OUTCOME_INVALID, u"Secret7"},      // a stored one must be proved
        {u"Secret7", u"", u"abc", u"abc", PASSWORD_OUTCOME_INVALID, u"Secret7"},
        {u"Secret7", u"secret7", u"abc", u"abc", PASSWORD_OUTCOME_WRONG_CURRENT, u"Secret7"},
        {u"Secret7", u"Secret7", u"", u"", PASSWORD_OUTCOME_CLEAR_ASKED, u"Secret7"},  // the confirm dialog clears
        {u"Secret7", u"Secret7", u"New123", u"New124", PASSWORD_OUTCOME_INVALID, u"Secret7"},
        {u"Secret7", u"Secret7", u"New123", u"New123", PASSWORD_OUTCOME_STORED, u"New123"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.created.begin(), c.created.end()) + " after current " +
                     std::string(c.current.begin(), c.current.end()));
        ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, c.stored ? reinterpret_cast<const CHAR16*>(c.stored) : u""),
                  EFI_SUCCESS);
        WatchFreed(c.created);
        EXPECT_EQ(Check(admin, c.current, c.created, c.confirm), c.outcome);
        if (c.after)
            EXPECT_TRUE(Opens(kPasswordSlotAdministrator, reinterpret_cast<const CHAR16*>(c.after)));
        else
            EXPECT_EQ(Cached(kVariableIndexPassword, 40, 40), Bytes(40, 0));
        if (!c.created.empty())
            EXPECT_FALSE(CacheHoldsText(c.created)) << "no typed text in the cache";
        EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u) << "every buffer that held the text was wiped";
        ResetPasswordDialog();  // the attempts start again
    }
    // Backspace takes the last character off, and does nothing on an empty text.
    ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, u""), EFI_SUCCESS);
    Open(admin);
    Backspace(kPasswordNewLayoutId);
    Type(kPasswordNewLayoutId, u"abcd");
    Backspace(kPasswordNewLayoutId);
    Type(kPasswordConfirmLayoutId, u"abc");
    EXPECT_EQ(CheckPasswordEntries(gPasswordDialog), PASSWORD_OUTCOME_STORED);
    EXPECT_TRUE(Opens(kPasswordSlotAdministrator, u"abc"));
}

// The password dialog is one of the screens that keep the on-screen keyboard shown: showing
// it leaves a shown keyboard up, and the screen it returns to (no such screen) hides it.
TEST_F(PasswordDialog, TheDialogKeepsTheOnScreenKeyboardShown) {
    TakeIn();
    ASSERT_EQ(BuildEditBoxDialog(), EFI_SUCCESS);
    Open(Administrator());
    gOnScreenKeyboardShown = 1;
    ShowItemTree(gPasswordDialog, nullptr);
    EXPECT_EQ(gOnScreenKeyboardShown, 1);
    ShowItemTree(gEditBoxDialog, nullptr);
    EXPECT_EQ(gOnScreenKeyboardShown, 0);
}

// Three wrong current passwords, as at the POST prompt: after them not even the right one is
// checked in this boot.
TEST_F(PasswordDialog, WrongCurrentPasswordsAreLimitedToThreeInABoot) {
    TakeIn();
    SETUP_CONTROL* admin = Administrator();
    ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, u"Secret7"), EFI_SUCCESS);
    for (UINT32 i = 1; i <= kPasswordAttemptLimit; i++) {
        EXPECT_EQ(Check(admin, u"wrong", u"abc", u"abc"), PASSWORD_OUTCOME_WRONG_CURRENT);
        EXPECT_EQ(GetPasswordFailedAttempts(), i);
    }
    EXPECT_EQ(Check(admin, u"Secret7", u"abc", u"abc"), PASSWORD_OUTCOME_WRONG_CURRENT);
    EXPECT_TRUE(Opens(kPasswordSlotAdministrator, u"Secret7"));
    // A right one before the limit starts the count again.
    ResetPasswordDialog();
    EXPECT_EQ(Check(admin, u"wrong", u"abc", u"abc"), PASSWORD_OUTCOME_WRONG_CURRENT);
    EXPECT_EQ(Check(admin, u"Secret7", u"Secret8", u"Secret8"), PASSWORD_OUTCOME_STORED);
    EXPECT_EQ(GetPasswordFailedAttempts(), 0u);
}

// Another driver's questions go where its form says: the one without a callback into its own
// store (the text, as UEFI's form browser keeps it), the one with a callback to its driver
// alone, which checks the current password and keeps the new one; nothing of it in the cache.
TEST_F(PasswordDialog, AnotherDriversPasswordGoesToItsStoreOrToItsCallback) {
    PublishDriverForms();
    TakeIn();
    SETUP_CONTROL* own = Question(kStoreQuestion, gPasswordDriver.forms);
    SETUP_CONTROL* called = Question(kCallbackQuestion, gPasswordDriver.forms);
    ASSERT_TRUE(own && called);

    EXPECT_EQ(Check(own, u"", u"ab", u"ab"), PASSWORD_OUTCOME_STORED);
    EXPECT_EQ(Cached(own->VariableIndex, 0, 8), (Bytes{'a', 0, 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(Check(own, u"", u"cd", u"cd"), PASSWORD_OUTCOME_INVALID) << "a stored one must be proved";
    EXPECT_EQ(Check(own, u"xy", u"cd", u"cd"), PASSWORD_OUTCOME_WRONG_CURRENT);
    EXPECT_EQ(Check(own, u"ab", u"", u""), PASSWORD_OUTCOME_CLEAR_ASKED);
    EXPECT_TRUE(gPasswordDriver.calls.empty()) << "a question without a callback tells its driver nothing";

    WatchFreed(u"pw12");
    EXPECT_EQ(Check(called, u"", u"pw12", u"pw12"), PASSWORD_OUTCOME_STORED);
    EXPECT_EQ(gPasswordDriver.password, u"pw12");
    ASSERT_EQ(gPasswordDriver.calls.size(), 3u);
    EXPECT_EQ(gPasswordDriver.calls[0].action, EFI_BROWSER_ACTION_CHANGING);  // the dialog asks whether one is set
    EXPECT_EQ(gPasswordDriver.calls[0].text, u"");
    EXPECT_EQ(gPasswordDriver.calls[1].action, EFI_BROWSER_ACTION_CHANGING);
    EXPECT_EQ(gPasswordDriver.calls[1].text, u"pw12");
    EXPECT_EQ(gPasswordDriver.calls[2].action, EFI_BROWSER_ACTION_CHANGED);
    EXPECT_EQ(Cached(called->VariableIndex, 8, 8), Bytes(8, 0)) << "the driver keeps it, not the cache";
    EXPECT_FALSE(CacheHoldsText(u"pw12"));
    // The driver now refuses an empty current password: the current row is shown.
    Open(called);
    EXPECT_TRUE(IsPasswordStored(FindEntry(gPasswordDialog, kPasswordCurrentLayoutId)));
    gPasswordDriver.calls.clear();
    EXPECT_EQ(Check(called, u"pw13", u"pw14", u"pw14"), PASSWORD_OUTCOME_WRONG_CURRENT);
    EXPECT_EQ(gPasswordDriver.password, u"pw12");
    EXPECT_EQ(gPasswordDriver.calls.back().text, u"pw13") << "the driver checked the typed current password";
    EXPECT_EQ(Check(called, u"pw12", u"", u""), PASSWORD_OUTCOME_CLEAR_ASKED);
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

// The confirm dialog's two password codes: 18 (clear asked) clears on Ok and goes back to
// the dialog on Cancel; 19 (an error) goes back to the dialog on Ok and to the page on Cancel.
// Back on the dialog, the current password is to be typed again and the others stay empty.
TEST_F(PasswordDialog, TheConfirmDialogsPasswordCodesClearOrLeadBack) {
    TakeIn();
    SETUP_CONTROL* admin = Administrator();
    ASSERT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
    ASSERT_EQ(BuildEditBoxDialog(), EFI_SUCCESS);
    gReturnScreen = gEditBoxDialog;  // stands for the page the dialog came from
    ITEM_RECORD* ok = FindItemById(gConfirmDialog, kConfirmOkObjectId)->Record;
    ITEM_RECORD* cancel = FindItemById(gConfirmDialog, kConfirmCancelObjectId)->Record;
    auto pressOk = [&](const std::u16string& current, const std::u16string& created) {
        Open(admin);
        ShowItemTree(gPasswordDialog, gPasswordDialog->Record);
        Type(kPasswordCurrentLayoutId, current);
        Type(kPasswordNewLayoutId, created);
        Type(kPasswordConfirmLayoutId, created);
        PasswordOkHandler(FindEntry(gPasswordDialog, kPasswordOkLayoutId)->Record, nullptr);
    };
    ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, u"Secret7"), EFI_SUCCESS);

    struct CASE {
        std::u16string current;
        CONFIRM_ACTION code;
        bool pressOk;
        ITEM_NODE** shown;  // the screen the button shows
        const CHAR16* after;
    };
    const CASE cases[] = {
        {u"Secret7", CONFIRM_CLEAR_PASSWORD, false, &gPasswordDialog, u"Secret7"},
        {u"Secret8", CONFIRM_PASSWORD_ERROR, true, &gPasswordDialog, u"Secret7"},
        {u"Secret8", CONFIRM_PASSWORD_ERROR, false, &gReturnScreen, u"Secret7"},
        {u"Secret7", CONFIRM_CLEAR_PASSWORD, true, &gReturnScreen, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(int(c.code) * 10 + c.pressOk);
        pressOk(c.current, u"");
        ASSERT_EQ(gCurrentScreen, gConfirmDialog);
        EXPECT_EQ(GetConfirmDialogAction(), c.code);
        (c.pressOk ? ConfirmDialogOkHandler : ConfirmDialogCancelHandler)(c.pressOk ? ok : cancel, nullptr);
        EXPECT_EQ(gCurrentScreen, *c.shown);
        if (c.after)
            EXPECT_TRUE(Opens(kPasswordSlotAdministrator, c.after));
        else
            EXPECT_EQ(Cached(kVariableIndexPassword, 40, 40), Bytes(40, 0)) << "the slot cleared";
        if (*c.shown == gPasswordDialog) {
            // Back on the dialog: the current row is there to be typed again, empty.
            Type(kPasswordNewLayoutId, u"abc");
            Type(kPasswordConfirmLayoutId, u"abc");
            EXPECT_EQ(CheckPasswordEntries(gPasswordDialog), PASSWORD_OUTCOME_INVALID);
            ClearPasswordEntries(gPasswordDialog);
        }
        ResetPasswordDialog();
    }
    // Cancel wipes what was typed: back on the dialog the new password must be typed again.
    ASSERT_EQ(SetStoredPassword(kPasswordSlotAdministrator, u""), EFI_SUCCESS);
    WatchFreed(u"Tulip");
    Open(admin);
    ShowItemTree(gPasswordDialog, nullptr);
    Type(kPasswordNewLayoutId, u"Tulip");
    PasswordCancelHandler(FindEntry(gPasswordDialog, kPasswordCancelLayoutId)->Record, nullptr);
    EXPECT_EQ(gCurrentScreen, gReturnScreen);
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
    Type(kPasswordConfirmLayoutId, u"Tulip");
    EXPECT_EQ(CheckPasswordEntries(gPasswordDialog), PASSWORD_OUTCOME_INVALID);
}

}  // namespace

namespace {

constexpr UINT16 kScanRight = 0x03;

size_t Count(const std::string& log, const std::string& line) {
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        count++;
    return count;
}

// The pointer as a person uses it: a click into the confirmation box, the password typed, a
// click into the new box, the same typed there, and a click on Ok stores it: each box takes
// what is typed after the click that focused it.
TEST_F(PasswordDialog, TypingAfterAClickGoesIntoTheClickedBox) {
    firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                          {5, 0});
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    // Steps run before the key they are queued with; an idle key (Pause, bound to nothing)
    // carries each pointer step.
    std::vector<std::function<void()>> steps;
    size_t read = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        StopPageAnimations();
        if (read < steps.size() && steps[read])
            steps[read]();
        read++;
    };
    auto key = [&](UINT16 scan, CHAR16 character = 0) {
        steps.push_back(nullptr);
        rig.Push(scan, character);
    };
    auto type = [&](const std::u16string& text) {
        for (CHAR16 c : text)
            key(0, c);
    };
    auto then = [&](std::function<void()> step) {
        steps.push_back(std::move(step));
        rig.Push(0x48);
    };
    auto click = [&](INT32 layoutId) {
        then([&rig, layoutId] {
            ITEM_NODE* node = gPasswordDialog ? FindEntry(gPasswordDialog, layoutId) : nullptr;
            CDrawNode* drawNode = node ? ItemDrawNode(node) : nullptr;
            ASSERT_NE(drawNode, nullptr) << "the dialog is not up";
            rig.mouse.x = drawNode->GetAbsoluteX() + drawNode->GetWidth() / 2;
            rig.mouse.y = drawNode->GetAbsoluteY() + drawNode->GetHeight() / 2;
        });
        then([&rig] { rig.mouse.button = kMouseButtonLeft; });
        then([&rig] { rig.mouse.button = kMouseButtonNone; });
    };
    host::ClearDebugLog();
    key(kScanRight);
    key(kScanRight);
    key(kScanRight);  // Security, its first question focused
    key(0, u'\r');    // the dialog: the new password's box focused
    click(kPasswordConfirmLayoutId);
    type(u"Pw1x");
    click(kPasswordNewLayoutId);
    type(u"Pw1x");
    click(kPasswordOkLayoutId);
    then([] {
        EXPECT_FALSE(gPasswordDialog && gCurrentScreen == gPasswordDialog) << "Ok closed the dialog";
        EXPECT_TRUE(Opens(kPasswordSlotAdministrator, u"Pw1x"));
    });
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(read, steps.size() + 2);
    const std::string& log = host::CapturedDebugLog();
    EXPECT_EQ(Count(log, "setup password: question"), 1u) << log;
}

// Enter in the last box reaches Ok, as Tab does: the password typed twice, each ended by
// Enter, and one more Enter on Ok stores it.
TEST_F(PasswordDialog, EnterInTheConfirmationBoxReachesOk) {
    firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                          {5, 0});
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    bool checked = false, stored = false, dialogLeft = false;
    rig.beforeKey = [&](const EFI_KEY_DATA& key) {
        StopPageAnimations();
        if (key.Key.ScanCode == 0x17 && !checked) {  // the leave: looked at before it
            checked = true;
            stored = Opens(kPasswordSlotAdministrator, u"Pw1x");
            dialogLeft = !(gPasswordDialog && gCurrentScreen == gPasswordDialog);
        }
    };
    host::ClearDebugLog();
    for (int i = 0; i < 3; i++)
        rig.Push(kScanRight);  // Security, its first question focused
    rig.Push(0, u'\r');        // the dialog: the new password's box focused
    for (int box = 0; box < 2; box++) {
        for (CHAR16 c : std::u16string(u"Pw1x"))
            rig.Push(0, c);
        rig.Push(0, u'\r');
    }
    rig.Push(0, u'\r');  // Ok
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    const std::string& log = host::CapturedDebugLog();
    EXPECT_EQ(Count(log, "setup password check: 1\n"), 1u) << log;
    EXPECT_TRUE(stored);
    EXPECT_TRUE(dialogLeft);
}

// The board's password set, retried and cleared by keys in a session at 1024 x 768: Enter
// on "Administrator Password" opens the dialog (nothing stored: no current row; its golden
// frame), the password typed twice and Ok store it; opened again it shows the current row; a
// wrong current password asks "Invalid Current Password. Retry?", whose Ok leads back; the
// right one with nothing new asks "Clear Old Password. Continue?", whose Ok clears it. Each
// Ok's handler replaces the screen that holds the pressed button (under ASan), and every
// buffer that held the password, the boxes' included, is wiped.
TEST_F(PasswordDialog, TheBoardsPasswordIsSetRetriedAndClearedByKeys) {
    firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                          {5, 0});
    ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    WatchFreed(u"Pw1x");
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct SEEN {
        bool dialog, confirm;
        CONFIRM_ACTION code;
        bool currentShown;
    };
    std::vector<SEEN> seen;
    std::vector<uint32_t> firstFrame, typedFrame;  // as the dialog opens, and with both passwords typed
    host::ClearDebugLog();
    rig.beforeKey = [&](const EFI_KEY_DATA& key) {
        StopPageAnimations();
        const bool dialog = gPasswordDialog && gCurrentScreen == gPasswordDialog;
        const bool confirm = gConfirmDialog && gCurrentScreen == gConfirmDialog;
        ITEM_NODE* current = dialog ? FindEntry(gPasswordDialog, kPasswordCurrentRowLayoutId) : nullptr;
        CWidget* widget = current ? ItemWidget(current) : nullptr;
        seen.push_back({dialog, confirm, confirm ? GetConfirmDialogAction() : 0,
                        widget && widget->GetState() != WIDGET_STATE_HIDDEN});
        if (dialog && firstFrame.empty() && key.Key.UnicodeChar == u'P')
            firstFrame = rig.display->Pixels();
        if (dialog && typedFrame.empty() && key.Key.UnicodeChar == u'\t')
            typedFrame = rig.display->Pixels();
    };
    auto type = [&](const std::u16string& text) {
        for (CHAR16 c : text)
            rig.Push(0, c);
    };
    auto enter = [&] { rig.Push(0, u'\r'); };
    rig.Push(kScanRight);
    rig.Push(kScanRight);
    rig.Push(kScanRight);  // Security, its first question focused
    enter();               // the dialog: the new password's box focused
    type(u"Pw1x");
    enter();  // on to the confirmation
    type(u"Pw1x");
    rig.Push(0, u'\t');  // on to Ok
    enter();  // Ok: stored, back on the page
    enter();  // opened again: the current password first
    type(u"nope");
    enter();
    enter();
    rig.Push(0, u'\t');
    enter();  // Ok: "Invalid Current Password. Retry?"
    enter();  // its Ok: back on the dialog
    type(u"Pw1x");
    enter();
    enter();
    rig.Push(0, u'\t');
    enter();  // Ok: "Clear Old Password. Continue?"
    enter();  // its Ok: cleared, back on the page
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    // The screens each key found: the dialog without its current row, the page, the dialog
    // with it, the confirm dialog asking 19, the dialog again, the confirm dialog asking 18.
    std::vector<std::string> screens;
    for (const SEEN& s : seen) {
        const std::string screen = s.dialog ? (s.currentShown ? "dialog+current" : "dialog")
                                            : s.confirm ? "confirm " + std::to_string(s.code) : "page";
        if (screens.empty() || screens.back() != screen)
            screens.push_back(screen);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"page", "dialog", "page", "dialog+current", "confirm 19",
                                                 "dialog+current", "confirm 18", "page", "confirm 2"}));
    const std::string& log = host::CapturedDebugLog();
    EXPECT_EQ(Count(log, "setup password dialog: question"), 2u) << log;
    EXPECT_EQ(Count(log, "current row hidden"), 1u);
    EXPECT_EQ(Count(log, "setup password check: 1\n"), 1u);
    EXPECT_EQ(Count(log, "setup confirm dialog: 19"), 1u);
    EXPECT_EQ(Count(log, "setup confirm dialog: 18"), 1u);
    EXPECT_EQ(Count(log, "setup password: question"), 2u) << "set once, cleared once";
    EXPECT_EQ(Cached(kVariableIndexPassword, 40, 40), Bytes(40, 0)) << "cleared";
    EXPECT_FALSE(CacheHoldsText(u"Pw1x"));
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u) << "every buffer that held the password was wiped";
    ASSERT_FALSE(firstFrame.empty());
    ASSERT_FALSE(typedFrame.empty());
    CheckGolden(1024, 768, firstFrame, "password_dialog_1024x768");
    CheckGolden(1024, 768, typedFrame, "password_dialog_typed_1024x768");  // four asterisks in each box
}

}  // namespace

namespace {

using password_test::AtaText;

// A disk-security page's user password question over the board's ATA security model of one
// drive (password_fixtures.h).
class PasswordDialogDisk : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    password_test::DiskPasswordPage disk;
    ITEM_RECORD record = {};

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(disk.Install());
        record.Class = ITEM_CLASS_CONTROL;
        record.Role = ITEM_ROLE_PROMPT;
        record.Payload = disk.question;
    }
    void TearDown() override {
        ResetPasswordDialog();
        disk.Uninstall();
        ResetSubsystems();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    UINT64 Check(const std::u16string& current, const std::u16string& created) {
        EXPECT_EQ(BuildPasswordDialog(), EFI_SUCCESS);
        PreparePasswordDialog(gPasswordDialog, &record);
        PasswordDialog::TypeInto(kPasswordCurrentLayoutId, current);
        PasswordDialog::TypeInto(kPasswordNewLayoutId, created);
        PasswordDialog::TypeInto(kPasswordConfirmLayoutId, created);
        const UINT64 outcome = CheckPasswordEntries(gPasswordDialog);
        ClearPasswordEntries(gPasswordDialog);
        return outcome;
    }
};

// The drive checks the current password and keeps the new one; the page's record never holds
// the text. An empty new password with the right current one is a change like any other for
// a drive (its minimum, 0, allows it): it clears without the confirm dialog's question.
TEST_F(PasswordDialogDisk, TheDriveChecksAndKeepsItsPassword) {
    firmware.WatchFreedPool({'d', 0, 'k', 0, '1', 0});
    EXPECT_EQ(Check(u"", u"dk1"), PASSWORD_OUTCOME_STORED);
    EXPECT_TRUE(disk.drive.Enabled);
    EXPECT_TRUE(AtaPasswordMatches(&disk.drive, kHddUserPassword, AtaText("dk1").data()));
    EXPECT_FALSE(disk.RecordHoldsText());
    EXPECT_EQ(Check(u"", u"dk2"), PASSWORD_OUTCOME_INVALID) << "a set password must be proved";
    EXPECT_EQ(Check(u"wrong", u"dk2"), PASSWORD_OUTCOME_WRONG_CURRENT);
    EXPECT_EQ(GetPasswordFailedAttempts(), 1u);
    EXPECT_TRUE(AtaPasswordMatches(&disk.drive, kHddUserPassword, AtaText("dk1").data()));
    EXPECT_EQ(Check(u"dk1", u""), PASSWORD_OUTCOME_STORED);
    EXPECT_FALSE(disk.drive.Enabled);
    EXPECT_FALSE(disk.RecordHoldsText());
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

}  // namespace
