// The item event handler: the payload word each role and event runs, the date and time
// fields' clamps, the fixed-IP limits, function keys while a dialog runs, the boot-failure
// messages and the action paths; then, over the VFR test forms and a form driver of the
// test's own that records its callbacks, the value writes per question type with their
// reset-required flag, a failed SetTime and the reference questions' callbacks.
#include <functional>
#include <string>
#include <vector>

#include "boot/road/post_manager.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/ifr_question.h"
#include "core/hii_access.h"
#include "core/intake_support.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/exit_actions.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_pages.h"
#include "platform/lib/globals.h"
#include "system/language_entry.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "support/setup_rows.h"
#include "support/setup_tables_builder.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/option_list.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

// Which payload word ran, with what value.
struct Ran {
    // Index into GuiItem::words of the handler that ran, taken from the template argument of the
    // Record that wrote the entry.
    UINTN word;
    VOID* value;
    UINT32 seen;  // the first u32 behind a value
};
// Record appends here and GuiItem::Fire clears it first, so the entries always describe the latest
// fired event, in the order in which its handlers ran.
std::vector<Ran> gRan;

// Fields that are not passed stay zero, so two times built from the same arguments are equal in
// each field.
EFI_TIME T(UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0, UINT8 second = 0) {
    EFI_TIME time = {};
    time.Year = year, time.Month = month, time.Day = day, time.Hour = hour, time.Minute = minute, time.Second = second;
    return time;
}
// A handler is told its record and value but not which payload word it was called from, so the
// word number is built into the function. Each instance has its own address and can fill one slot
// of the array.
template <UINTN word>
VOID Record(ITEM_RECORD*, VOID* value) {
    // The number behind the pointer is copied now, because the value may belong to the code under
    // test and be gone once the event returns. The callback list's Esc shows such a case: the test
    // passes no value, yet -2 is seen.
    gRan.push_back({word, value, value ? *static_cast<UINT32*>(value) : 0});
}

// A record whose payload is its own array of handler words. The payload pointer leads back into
// the same object, so a GuiItem must stay where it was built: a copy would still point at the
// first object's words.
struct GuiItem {
    // Slot n holds Record<n>, so a reported number is the payload index itself. Slot 0 stays null
    // and can never appear in a result.
    ITEM_HANDLER words[6] = {nullptr, Record<1>, Record<2>, Record<3>, Record<4>, Record<5>};
    ITEM_RECORD record = {};
    explicit GuiItem(ITEM_ROLE role) {
        record.Class = ITEM_CLASS_GUI;
        record.Role = role;
        record.Payload = words;
    }
    // Sends one event and returns the numbers of the words that ran, in order; an empty list means
    // that none did. The recorded values stay readable in gRan until the next call.
    std::vector<UINTN> Fire(UINT32 code, VOID* value = nullptr) {
        gRan.clear();
        UINT32 event = code;
        SetupItemEventHandler(&record, &event, value);
        std::vector<UINTN> words;
        for (const Ran& r : gRan)
            words.push_back(r.word);
        return words;
    }
};

// The event handler keeps its state in globals, so they are reset both before and after each test.
// The host firmware is a member: it exists before SetUp runs and outlives TearDown, so the resets
// have it at hand on both sides.
class ItemEvents : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    void SetUp() override {
        ResetToolkit();
        ResetSetupItemEvents();
        gDialogOpen = 0;
    }
    void TearDown() override {
        ResetSetupItemEvents();
        gDialogOpen = 0;
        ResetToolkit();
    }
};

// Each row gets a fresh item and the whole list of words is compared, so a handler that runs
// twice, or together with another one, fails its row as well.
TEST_F(ItemEvents, EachRoleRunsItsPayloadWordForEachEvent) {
    UINT32 value = 7;
    struct Case {
        ITEM_ROLE role;
        UINT32 code;
        // The words expected to run, in order; an empty list says that the event must run nothing
        // for this role.
        std::vector<UINTN> words;
    } cases[] = {
        {ITEM_ROLE_PAGE_TAB, kItemEventActivate, {3}},
        {ITEM_ROLE_BOOT_OPTION, kItemEventActivate, {3}},
        {ITEM_ROLE_FAVOURITE, kItemEventActivate, {2}},
        {ITEM_ROLE_FAVOURITE, kItemEventRow, {2}},
        {ITEM_ROLE_LANGUAGE_LIST, kItemEventActivate, {2}},
        {ITEM_ROLE_MEMORY_PROFILE, kItemEventActivate, {5}},
        {ITEM_ROLE_OUTPUT_VARIANT, kItemEventActivate, {1}},
        {ITEM_ROLE_FAN_BUTTON, kItemEventActivate, {3}},
        {ITEM_ROLE_FAN_BUTTON, kItemEventFocusGained, {3}},
        {ITEM_ROLE_FAN_BUTTON, kItemEventFocusLost, {3}},
        {ITEM_ROLE_HOVER_BUTTON, kItemEventPointerEntered, {3}},
        {0x41004, kItemEventPointerLeft, {1}},
        {ITEM_ROLE_PAYLOAD_TEXT, kItemEventActivate, {1}},  // any other role: word 1
        {ITEM_ROLE_FLASH_PAGE_ROOT, kItemEventEsc, {3}},
        {ITEM_ROLE_SEARCH_PART, kItemEventEsc, {3}},
        {ITEM_ROLE_CALLBACK_LIST, kItemEventEsc, {2}},
        {ITEM_ROLE_YEAR, kItemEventEditBegun, {3}},
        {ITEM_ROLE_TREE_MAP_ROOT, 0, {3}},        // a key no widget took
        {ITEM_ROLE_PAYLOAD_TEXT, 1, {}},           // ignored codes
        {ITEM_ROLE_PAYLOAD_TEXT, 2, {}},
        {ITEM_ROLE_PAYLOAD_TEXT, kItemEventFocusGained, {}},
        {ITEM_ROLE_FIRST_OCTET, kItemEventActivate, {}},  // a fixed-IP field has no handler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.role << " event " << std::dec << c.code);
        GuiItem item(c.role);
        EXPECT_EQ(item.Fire(c.code, &value), c.words);
    }
    // The word-2 handlers of lists see the event's value; the callback list's Esc sees -2.
    GuiItem list(ITEM_ROLE_CALLBACK_LIST);
    list.Fire(kItemEventActivate, &value);
    ASSERT_EQ(gRan.size(), 1u);
    EXPECT_EQ(gRan[0].value, &value);
    // No value is passed here, so the -2 read below can only have been supplied by the event
    // handler.
    list.Fire(kItemEventEsc);
    ASSERT_EQ(gRan.size(), 1u);
    EXPECT_EQ(gRan[0].seen, UINT32(-2));
    // A null handler is skipped; a node without a record is ignored.
    GuiItem bare(ITEM_ROLE_PAGE_TAB);
    // Word 3 is the one a page tab runs on activation, as the first row of the table shows, so
    // clearing it is what leaves this event without a handler.
    bare.words[3] = nullptr;
    EXPECT_TRUE(bare.Fire(kItemEventActivate).empty());
    UINT32 event = kItemEventActivate;
    // These two calls have no expectation of their own. They only have to return, for the shared
    // no-record marker and for a null pointer.
    SetupItemEventHandler(NoItemRecord(), &event, &value);
    SetupItemEventHandler(nullptr, &event, &value);
}

TEST_F(ItemEvents, TheReturnFocusAndTheRefreshPauseFollowTheirEvents) {
    GuiItem item(ITEM_ROLE_PAYLOAD_TEXT);
    ITEM_RECORD focus = {};
    item.Fire(kItemEventReturnFocus, &focus);
    EXPECT_EQ(gReturnFocusRecord, &focus);
    UINT32 pause = kTickPauseRefresh, resume = kTickResumeRefresh, other = 5;
    // The pause comes first because it brings the flag to a known 0. Code 5 and a tick without a
    // value must then leave it there, and the resume code brings it to 1.
    item.Fire(kItemEventTick, &pause);
    EXPECT_EQ(gSetupRefreshRuns, 0);
    item.Fire(kItemEventTick, &other);
    item.Fire(kItemEventTick);
    EXPECT_EQ(gSetupRefreshRuns, 0);  // other codes and none keep it
    item.Fire(kItemEventTick, &resume);
    EXPECT_EQ(gSetupRefreshRuns, 1);
    // `focus` is a local of this test, so the global must let go of it before the test returns and
    // TearDown runs.
    gReturnFocusRecord = nullptr;
}

// The roles count up from ITEM_ROLE_YEAR: month +1, day +2, hour +3, minute +4. Year, month and
// day go to the nearest limit, so 2100 becomes 2097, month 13 becomes 12 and day 0 becomes 1.
// Hour, minute and second fall to 0 instead: hour 24 gives 0, not 23.
TEST_F(ItemEvents, DateAndTimeFieldsAreClampedAndTheDayFollowsTheMonthAndYear) {
    struct Case {
        const char* name;
        // The date and time before the event; the handler changes it in place through
        // gDateTimeFieldRecord.
        EFI_TIME start;
        ITEM_ROLE role;
        UINT32 typed;
        // From here on the fields are the expected result. For example, 31 January with month 4
        // typed must become 30 April, and 29 February 2000 with year 2001 typed must become 28
        // February, though only one field was edited.
        UINT16 year;
        UINT8 month, day, hour, minute, second;
    } cases[] = {
        {"year above", T(2020, 5, 10), ITEM_ROLE_YEAR, 2100, 2097, 5, 10, 0, 0, 0},
        {"year below", T(2020, 5, 10), ITEM_ROLE_YEAR, 1990, 1998, 5, 10, 0, 0, 0},
        {"year 1970 of the old option range", T(2020, 5, 10), ITEM_ROLE_YEAR, 1970, 1998, 5, 10, 0, 0, 0},
        {"29 Feb 2000", T(2000, 2, 1), ITEM_ROLE_YEAR + 2, 29, 2000, 2, 29, 0, 0, 0},
        {"29 Feb 2096", T(2096, 2, 1), ITEM_ROLE_YEAR + 2, 29, 2096, 2, 29, 0, 0, 0},
        {"30 Feb 2097", T(2097, 2, 1), ITEM_ROLE_YEAR + 2, 30, 2097, 2, 28, 0, 0, 0},
        {"day 0", T(2020, 5, 10), ITEM_ROLE_YEAR + 2, 0, 2020, 5, 1, 0, 0, 0},
        {"January 31 to April", T(2020, 1, 31), ITEM_ROLE_YEAR + 1, 4, 2020, 4, 30, 0, 0, 0},
        {"month 13", T(2020, 1, 31), ITEM_ROLE_YEAR + 1, 13, 2020, 12, 31, 0, 0, 0},
        {"month 0", T(2020, 3, 31), ITEM_ROLE_YEAR + 1, 0, 2020, 1, 31, 0, 0, 0},
        // A year change re-clamps the day: 29 February of a leap year into a common year.
        {"29 Feb 2000 to 2001", T(2000, 2, 29), ITEM_ROLE_YEAR, 2001, 2001, 2, 28, 0, 0, 0},
        {"hour 24", T(2020, 5, 10, 5), ITEM_ROLE_YEAR + 3, 24, 2020, 5, 10, 0, 0, 0},
        {"hour 23", T(2020, 5, 10, 5), ITEM_ROLE_YEAR + 3, 23, 2020, 5, 10, 23, 0, 0},
        {"minute 60", T(2020, 5, 10, 5, 7), ITEM_ROLE_YEAR + 4, 60, 2020, 5, 10, 5, 0, 0},
        {"second 60", T(2020, 5, 10, 5, 7, 9), ITEM_ROLE_SECOND, 60, 2020, 5, 10, 5, 7, 0},
        {"second 59", T(2020, 5, 10, 5, 7, 9), ITEM_ROLE_SECOND, 59, 2020, 5, 10, 5, 7, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFI_TIME time = c.start;
        // The handler finds the edited time through this global. It is set again in each round
        // because `time` lives for one round only.
        gDateTimeFieldRecord = &time;
        GuiItem field(c.role);
        UINT32 typed = c.typed;
        EXPECT_EQ(field.Fire(kItemEventActivate, &typed), (std::vector<UINTN>{3}));
        // The payload word gets no value, although the event carried the typed number: the new
        // date has to be read from the time record, which by then is clamped.
        EXPECT_EQ(gRan[0].value, nullptr);
        // All six fields are compared, so a clamp that disturbs a field other than the edited one
        // or the day shows up too.
        EXPECT_EQ(time.Year, c.year);
        EXPECT_EQ(time.Month, c.month);
        EXPECT_EQ(time.Day, c.day);
        EXPECT_EQ(time.Hour, c.hour);
        EXPECT_EQ(time.Minute, c.minute);
        EXPECT_EQ(time.Second, c.second);
    }
}

// Each group covers four roles in a row, one for each octet. The first octet of the IP address,
// gateway and DNS server stops at 223, the last value below IPv4 multicast, while the subnet
// mask's first octet may reach 255, as may the later octets tried here.
TEST_F(ItemEvents, FixedIpFieldsAreHeldToTheirGroupsLimits) {
    struct Case {
        ITEM_ROLE role;
        UINT16 typed;
        UINT16 stored;
    } cases[] = {
        {0x1003B, 300, 223}, {0x1003B, 223, 223}, {0x1003C, 300, 255},  // IP address
        {0x1003F, 300, 255}, {0x10042, 256, 255},                       // subnet mask
        {0x10043, 224, 223}, {0x10044, 300, 255},                       // gateway
        {0x10047, 300, 223}, {0x1004A, 12, 12},                         // DNS server
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.role);
        GuiItem field(c.role);
        // An octet travels as a UINT16, unlike the date and time fields, whose typed value is a
        // UINT32.
        UINT16 typed = c.typed;
        field.Fire(kItemEventActivate, &typed);
        // The fields lie in one array in role order, so the distance from the first octet's role
        // is the index.
        EXPECT_EQ(gFixedIpFields[c.role - ITEM_ROLE_FIRST_OCTET], c.stored);
    }
}

std::vector<UINT16> gHotKeys;
// Takes the place of the real function-key handler and notes the scan code alone, which is enough
// to tell which key got through and how often.
VOID RecordHotKey(GUI_KEY_DATA* key) { gHotKeys.push_back(key->ScanCode); }

TEST_F(ItemEvents, WhileADialogRunsOnlyF12ReachesTheFunctionKeys) {
    gSetupHotKeyHandler = RecordHotKey;
    // The UEFI scan codes of the two keys: F1 starts the function keys at 0x0B, and F12 is eleven
    // further on, at 0x16.
    constexpr UINT16 kF1 = 0x0B, kF12 = 0x16;
    struct Case {
        UINT8 dialog;
        UINT16 scan;
        ITEM_ROLE role;
        // The scan codes that must arrive. The full list is compared, so a key that is sent on
        // twice fails just as a missing one does.
        std::vector<UINT16> dispatched;
    } cases[] = {
        {0, kF1, ITEM_ROLE_PAYLOAD_TEXT, {kF1}},
        {1, kF1, ITEM_ROLE_PAYLOAD_TEXT, {}},
        {0, kF12, ITEM_ROLE_PAYLOAD_TEXT, {kF12}},  // once, not twice
        {1, kF12, ITEM_ROLE_PAYLOAD_TEXT, {kF12}},
        // A role that keeps its keys still lets F12 through.
        {0, kF1, ITEM_ROLE_TREE_MAP_ROOT, {}},
        {1, kF12, ITEM_ROLE_TREE_MAP_ROOT, {kF12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dialog) << " " << c.scan << " " << std::hex << c.role);
        gHotKeys.clear();
        gDialogOpen = c.dialog;
        // The key itself travels in the GUI state; event 0 only says that no widget took it.
        // Clearing the whole key first keeps parts of the previous row's key out of this one.
        GetGuiState()->Key = {};
        GetGuiState()->Key.ScanCode = c.scan;
        GuiItem item(c.role);
        UINT8 handled = 0;
        item.Fire(0, &handled);
        EXPECT_EQ(gHotKeys, c.dispatched);
    }
    // A node without a record passes keys up the same way.
    gHotKeys.clear();
    // The GUI state still holds the key of the last table row, which is F12, and that is why F12
    // is expected below although no key is set here.
    gDialogOpen = 1;
    UINT32 event = 0;
    SetupItemEventHandler(NoItemRecord(), &event, nullptr);
    EXPECT_EQ(gHotKeys, (std::vector<UINT16>{kF12}));
}

// An image that policy keeps from running can be reported with either of these two statuses, so
// both lead to the notice. The other failures tried get the general message, so that a missing
// file is not blamed on secure boot.
TEST_F(ItemEvents, OnlyASecureBootRefusalShowsTheSecureBootNotice) {
    EXPECT_EQ(FailedBootMessageId(EFI_SECURITY_VIOLATION), STR_SECURE_BOOT_NOTICE);
    EXPECT_EQ(FailedBootMessageId(EFI_ACCESS_DENIED), STR_SECURE_BOOT_NOTICE);
    for (EFI_STATUS other : {EFI_NOT_FOUND, EFI_LOAD_ERROR, EFI_DEVICE_ERROR, EFI_UNSUPPORTED})
        EXPECT_EQ(FailedBootMessageId(other), STR_BOOT_FAILED);
}

TEST_F(ItemEvents, ActionPathsAreSplitWithinTheirField) {
    // Copies the text into a field of fixed size, pads it with zeros and collects the paths found
    // in it. A text as long as the field leaves no room for a terminator, which the 40-character
    // cases below depend on.
    auto paths = [](const std::u16string& text) {
        CHAR16 field[kActionPathChars];
        for (UINTN i = 0; i < kActionPathChars; i++)
            field[i] = i < text.size() ? text[i] : 0;
        std::vector<std::u16string> out;
        // One character longer than the field, because a single path can fill the whole field and
        // still needs its terminator.
        CHAR16 path[kActionPathChars + 1];
        // Carries the place reached from one call to the next, so it starts at 0 and is handed
        // back unchanged.
        UINTN position = 0;
        // Forty characters hold at most 40 separators and so at most 41 paths. The cap of 50 is
        // therefore out of reach for a correct split and turns an endless one into a failed
        // comparison.
        while (NextActionPath(field, &position, path) && out.size() < 50)
            out.push_back(path);
        return out;
    };
    EXPECT_EQ(paths(u"\\a.efi|\\b\\c.efi"), (std::vector<std::u16string>{u"\\a.efi", u"\\b\\c.efi"}));
    // An empty field yields no path at all, whereas an empty part in front of a separator does
    // count as a path, as the next check shows.
    EXPECT_TRUE(paths(u"").empty());
    EXPECT_EQ(paths(u"|x"), (std::vector<std::u16string>{u"", u"x"}));
    // A field of 40 characters without its terminator ends at the field's end.
    const std::u16string full(40, u'p');
    EXPECT_EQ(paths(full), (std::vector<std::u16string>{full}));
    // 20 characters, the separator and 19 more make exactly 40, so the second path also ends at
    // the field's end without a terminator.
    const std::u16string two = std::u16string(20, u'a') + u"|" + std::u16string(19, u'b');
    EXPECT_EQ(paths(two), (std::vector<std::u16string>{std::u16string(20, u'a'), std::u16string(19, u'b')}));
}

}  // namespace

// ---- Value writes over the VFR test forms ----

namespace intake_test {
namespace {

struct Call {
    EFI_BROWSER_ACTION action;
    UINT16 question;
};
std::vector<Call> gCalls;
// Chooses the driver's answer for each action, so a test can refuse CHANGING and still accept
// CHANGED. While it is empty the driver accepts everything.
std::function<EFI_STATUS(EFI_BROWSER_ACTION)> gAnswer;

// The driver's side of a question event. The value and the action request are left untouched, so
// the caller goes on with whatever it had put there.
EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    // Recorded before the answer is chosen, so refused calls are listed too.
    gCalls.push_back({action, question});
    return gAnswer ? gAnswer(action) : EFI_SUCCESS;
}

std::vector<std::u16string> gMessages;
// Stands in for the message box: it keeps a copy of the text and answers at once with button 0, so
// a test never waits for a key.
EFI_STATUS EFIAPI RecordMessage(CHAR16*, CHAR16* message, UINT8, UINT8* outButton) {
    gMessages.push_back(message);
    *outButton = 0;
    return EFI_SUCCESS;
}

// Swapped in for the runtime service to report a clock error while leaving the clock as it was.
EFI_STATUS EFIAPI FailSetTime(EFI_TIME*) { return EFI_DEVICE_ERROR; }

// Loads the VFR test forms for a driver whose callback is recorded, over a cache filled with
// zeros. Tests find a control by its question id, send it a value event and then look at the
// cache, the recorded calls, the messages and the reset flag.
class QuestionEvents : public IntakeTest {
protected:
    // Only the callback is set. The two members before it, ExtractConfig and RouteConfig, stay
    // null, so the questions used here must not need them.
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {nullptr, nullptr, RecordCallback};
    decltype(POST_MANAGER_PROTOCOL::MessageBox) keptMessageBox = nullptr;

    void SetUp() override {
        ResetSetupItemEvents();
        gCalls.clear();
        gMessages.clear();
        gAnswer = nullptr;
        // Saved ahead of the first ASSERT. A failed ASSERT ends SetUp early, but TearDown still
        // runs and writes this pointer back.
        keptMessageBox = gPostManager.MessageBox;
        gPostManager.MessageBox = RecordMessage;
        EFI_HANDLE driver = NewDriver();
        // The protocol goes onto the handle before the forms are published and loaded, so the
        // driver is complete by the time the intake meets its forms.
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        Publish(ListOf(VfrPackage("engine_forms.hpk"), 45), driver);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        // Known zeros make a write visible, and they also prove its absence: the test with a
        // one-of index past the options expects its byte to be 0 still.
        tables_test::ZeroedCacheForEveryVariable();
        gResetRequired = 0;
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    }
    void TearDown() override {
        gPostManager.MessageBox = keptMessageBox;
        gResetRequired = 0;
        ResetSetupItemEvents();
        // Overriding TearDown would otherwise skip the base class's part. It comes last, after the
        // globals changed by this fixture have been put back.
        IntakeTest::TearDown();
    }
    // Walks the pages in order and returns the first control with this question id, or null.
    // Controls without an opcode are passed over, and type 0 accepts any control type.
    SETUP_CONTROL* Find(UINT16 id, UINT16 type = 0) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; c < page->ControlCount; c++) {
                SETUP_CONTROL* control = GetPageControl(page, c);
                if (control->Opcode && control->QuestionId == id && (type == 0 || control->ControlType == type))
                    return control;
            }
        }
        return nullptr;
    }
    // Reads the question's bytes from the variable cache at its own variable and offset. They come
    // back in stored order, low byte first: a numeric of 265 reads as {9, 1}, since 9 + 1 x 256 =
    // 265.
    Bytes Cached(const SETUP_CONTROL* control, UINTN width) {
        Bytes bytes(width);
        (void)CopyCacheEntryBytes(false, gVariableCache, control->VariableIndex, GetControlStorageOffset(control), width,
                                  bytes.data());
        return bytes;
    }
};

TEST_F(QuestionEvents, ChangedValuesReachTheCacheAndTheDriverAndTheResetFlagFollowsTheType) {
    struct Case {
        const char* name;
        UINT16 id;
        UINT16 type;
        // The width follows the widget, not the question: four bytes for a one-of's index, one for
        // a checkbox, eight for a numeric. The numeric 35 goes in as eight bytes and is stored as
        // two.
        Bytes value;     // the widget's value
        Bytes cached;    // the question's bytes afterwards
        bool callbacks;  // CHANGING and CHANGED told
        // Whether a control with the reset flag raises gResetRequired. The action does not,
        // although its callbacks run, because it has no value to store.
        bool takesReset;
    } cases[] = {
        {"one-of index 2", 0x101, kControlOneOf, {2, 0, 0, 0}, {2}, false, true},
        {"checkbox", 0x102, kControlCheckbox, {1}, {1}, true, true},
        {"numeric", 0x103, kControlNumeric, {35, 0, 0, 0, 0, 0, 0, 0}, {35, 0}, false, true},
        {"numeric with callback", 0x202, kControlNumeric, {9, 1, 0, 0, 0, 0, 0, 0}, {9, 1}, true, true},
        {"action", 0x206, kControlAction, {}, {}, true, false},
    };
    for (bool flag : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (flag ? " with" : " without") << " reset flag");
            SETUP_CONTROL* found = Find(c.id, c.type);
            ASSERT_NE(found, nullptr);
            // The controls belong to the loaded pages and each row runs twice, so flags and
            // variable index are saved here and put back at the end of the round.
            const UINT32 kept = found->Flags;
            // The bit is set or cleared outright, so the result does not depend on what the form
            // itself asked for.
            found->Flags = flag ? kept | kControlResetRequired : kept & ~kControlResetRequired;
            // The forms' first store takes variable index 1, which this system keeps for the
            // language: its questions are moved to the EFI store of the forms.
            const UINT32 keptVariable = found->VariableIndex;
            if (keptVariable == kVariableIndexLanguage)
                found->VariableIndex = Find(0x202)->VariableIndex;
            gCalls.clear();
            gResetRequired = 0;
            Bytes value = c.value;
            // An action has no value, so its event carries a null pointer rather than the address
            // of an empty buffer.
            SendValueEvent(found, value.empty() ? nullptr : value.data());
            if (!c.cached.empty())
                EXPECT_EQ(Cached(found, c.cached.size()), c.cached);
            if (c.callbacks) {
                ASSERT_EQ(gCalls.size(), 2u);
                // The order matters: CHANGING lets the driver refuse the new value, and CHANGED
                // tells it that the value has been taken.
                EXPECT_EQ(gCalls[0].action, EFI_BROWSER_ACTION_CHANGING);
                EXPECT_EQ(gCalls[1].action, EFI_BROWSER_ACTION_CHANGED);
                EXPECT_EQ(gCalls[0].question, c.id);
            } else {
                EXPECT_TRUE(gCalls.empty());
            }
            EXPECT_EQ(gResetRequired, flag && c.takesReset);
            found->Flags = kept;
            found->VariableIndex = keptVariable;
        }
    }
}

// A one-of on the language (variable 1, "PlatformLang"): the chosen option's index names
// an entry of the language table, whose code the cache holds and NVRAM gets at once, and
// the string getter follows it; an index past the table changes nothing.
TEST_F(QuestionEvents, ALanguageChoiceIsStoredAsItsCodeAndTheStringsFollowIt) {
    SETUP_CONTROL* oneOf = Find(0x101, kControlOneOf);
    ASSERT_NE(oneOf, nullptr);
    ASSERT_EQ(oneOf->VariableIndex, kVariableIndexLanguage);
    // The forms' first store stands in for the language variable.
    SETUP_VARIABLE* language = GetSetupVariable(kVariableIndexLanguage);
    // The table entry is overwritten below, so the whole of it is kept and written back at the
    // end.
    const SETUP_VARIABLE kept = *language;
    const EFI_GUID global = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
    *language = {};
    language->Guid = global;
    CopyString(language->Name, 40, u"PlatformLang");
    language->Attributes = 7;
    language->Flags = kVariableEfiStore;
    // Five characters of a code such as "fr-FR" plus its terminator.
    language->Size = 6;
    // Two languages against a one-of with three options: index 1 names French, while index 2 is a
    // proper option that has no language behind it.
    LANGUAGE_ENTRY entries[2] = {{const_cast<CHAR8*>("en-US"), const_cast<CHAR16*>(u"en-US"), nullptr, 0},
                                 {const_cast<CHAR8*>("fr-FR"), const_cast<CHAR16*>(u"fr-FR"), nullptr, 0}};
    gLanguageTable = entries;
    gLanguageCount = 2;
    // Starts in English, so the French expected after the first event must come from that event.
    SetHiiCachedLanguage("en-US");
    auto stored = [&] {
        CHAR8 code[16] = {};
        UINTN size = sizeof(code);
        UINT32 attributes = 0;
        const EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(u"PlatformLang"), const_cast<EFI_GUID*>(&global),
                                                   &attributes, &size, code);
        return IsError(status) ? std::string("<none>") : std::string(code);
    };
    auto cached = [&] {
        const VARIABLE_CACHE_ENTRY& entry = gVariableCache[kVariableIndexLanguage];
        // The length is bounded by the entry's size, so a code that fills its buffer without a
        // terminator is not read past the end.
        return std::string(reinterpret_cast<const char*>(entry.Buffer),
                           strnlen(reinterpret_cast<const char*>(entry.Buffer), UINTN(entry.Size)));
    };
    UINT32 chosen = 1;
    SendValueEvent(oneOf, &chosen);
    EXPECT_EQ(cached(), "fr-FR");
    EXPECT_EQ(stored(), "fr-FR");
    EXPECT_STREQ(gHiiCachedLanguage, "fr-FR");
    chosen = 2;  // the one-of's third option: no such language
    SendValueEvent(oneOf, &chosen);
    EXPECT_EQ(cached(), "fr-FR");
    EXPECT_EQ(stored(), "fr-FR");
    EXPECT_STREQ(gHiiCachedLanguage, "fr-FR");
    SetHiiCachedLanguage("en-US");
    // The table is an array local to this test, so the global pointer and the count have to go
    // before the test returns.
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    *language = kept;
}

TEST_F(QuestionEvents, AWriteTheDriverRefusesSetsNoResetFlag) {
    SETUP_CONTROL* checkbox = Find(0x102, kControlCheckbox);
    ASSERT_NE(checkbox, nullptr);
    // With the flag set, an accepted change would ask for a reset, so the 0 expected below has to
    // come from the refusal.
    checkbox->Flags |= kControlResetRequired;
    checkbox->VariableIndex = Find(0x202)->VariableIndex;  // off the language's index
    gAnswer = [](EFI_BROWSER_ACTION action) {
        return action == EFI_BROWSER_ACTION_CHANGING ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    };
    UINT8 on = 1;
    SendValueEvent(checkbox, &on);
    EXPECT_EQ(gResetRequired, 0);
    // A one-of index past its options writes nothing.
    SETUP_CONTROL* oneOf = Find(0x101, kControlOneOf);
    oneOf->Flags |= kControlResetRequired;
    oneOf->VariableIndex = Find(0x202)->VariableIndex;
    // The one-of has options 0 to 2, so 3 is the first index beyond them.
    UINT32 beyond = 3;
    SendValueEvent(oneOf, &beyond);
    EXPECT_EQ(Cached(oneOf, 1), Bytes{0});
    EXPECT_EQ(gResetRequired, 0);
}

TEST_F(QuestionEvents, ADateGoesToTheClockAndAFailedSetTimeIsToldNotSaved) {
    SETUP_CONTROL* date = Find(0x108, kControlDate);
    ASSERT_NE(date, nullptr);
    EFI_TIME edited = T(2031, 7, 14);
    SendValueEvent(date, &edited);
    EFI_TIME now = {};
    ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
    EXPECT_EQ(now.Year, 2031);
    EXPECT_EQ(now.Month, 7);
    EXPECT_EQ(now.Day, 14);
    EXPECT_TRUE(gMessages.empty());

    auto kept = gRT->SetTime;
    gRT->SetTime = FailSetTime;
    EFI_TIME other = T(2040, 1, 2);
    SendValueEvent(date, &other);
    // Put back right after the one event that needs the failure, ahead of the checks, so that an
    // ASSERT which ends the test cannot leave the failing service in place.
    gRT->SetTime = kept;
    ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
    // Still the year of the first edit and not 2040, so the refused date did not reach the clock.
    EXPECT_EQ(now.Year, 2031);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_NE(gMessages[0].find(u"could not be set"), std::u16string::npos);
}

TEST_F(QuestionEvents, AReferenceOpensItsTargetOrItsOwnPageByTheDriversAnswer) {
    // The second goto of the test forms asks for a callback (key 0x10a).
    SETUP_CONTROL* withCallback = Find(0x10a, kControlRef);
    ASSERT_NE(withCallback, nullptr);
    // What the cases rely on: the reference asks its driver, it has a target, and the target
    // differs from its own page. If both were one page, the two outcomes could not be told apart.
    ASSERT_TRUE(withCallback->Flags & kControlCallback);
    ASSERT_NE(withCallback->DestinationPageIndex, kNoDestinationPage);
    ASSERT_NE(withCallback->DestinationPageIndex, withCallback->PageIndex);
    struct Case {
        // EFI_UNSUPPORTED counts as consent like success, so a driver that does not handle the
        // action still lets the target open. The other errors lead to the reference's own page.
        EFI_STATUS answer;
        bool target;
    } cases[] = {{EFI_SUCCESS, true}, {EFI_UNSUPPORTED, true}, {EFI_DEVICE_ERROR, false}, {EFI_NOT_FOUND, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        gAnswer = [&](EFI_BROWSER_ACTION) { return c.answer; };
        // Starts from a number that is neither page, so that staying put cannot pass for opening
        // one of them.
        gCurrentPage = 0xFFFF;
        gCalls.clear();
        SendValueEvent(withCallback, nullptr);
        EXPECT_FALSE(gCalls.empty());
        EXPECT_EQ(gCurrentPage, c.target ? withCallback->DestinationPageIndex : withCallback->PageIndex);
    }
    // A reference without a target page opens nothing.
    const UINT16 keptTarget = withCallback->DestinationPageIndex;
    withCallback->DestinationPageIndex = kNoDestinationPage;
    gCurrentPage = 0xFFFF;
    SendValueEvent(withCallback, nullptr);
    EXPECT_EQ(gCurrentPage, 0xFFFFu);
    withCallback->DestinationPageIndex = keptTarget;
}

// A reset button's row loads the defaults of the store its opcode names into its page's
// questions (form 2's button names the standard store): a recorded DEFAULT and a computed one.
TEST_F(QuestionEvents, AResetButtonsRowLoadsItsStoresDefaultsIntoItsPage) {
    SETUP_CONTROL* button = nullptr;
    // The outer loop stops after the first page that has a reset button; on that page the last
    // such button is the one kept.
    for (UINT32 p = 0; p < GetPageCount() && !button; p++)
        for (UINT32 c = 0; c < GetSetupPage(p)->ControlCount; c++)
            if (GetPageControl(GetSetupPage(p), c)->ControlType == kControlResetButton)
                button = GetPageControl(GetSetupPage(p), c);
    ASSERT_NE(button, nullptr);
    const SETUP_CONTROL* recorded = Find(0x203);
    const SETUP_CONTROL* computed = Find(0x204);
    ASSERT_NE(recorded, nullptr);
    ASSERT_NE(computed, nullptr);
    // The button acts on its own page only, so the question has to be on that page for the check
    // to mean anything.
    ASSERT_EQ(recorded->PageIndex, button->PageIndex);
    // Unlike both defaults: one byte reads as 99 against 42, and two bytes read as 99 + 99 x 256 =
    // 25443 against 12.
    const UINT8 edited[2] = {99, 99};
    ASSERT_EQ(WriteCachedValue(recorded->VariableIndex, GetControlStorageOffset(recorded), 1, edited), EFI_SUCCESS);
    ASSERT_EQ(WriteCachedValue(computed->VariableIndex, GetControlStorageOffset(computed), 2, edited), EFI_SUCCESS);
    SendValueEvent(button, nullptr);
    EXPECT_EQ(Cached(recorded, 1), Bytes{42});
    EXPECT_EQ(Cached(computed, 2), (Bytes{12, 0}));
}

}  // namespace
}  // namespace intake_test

namespace intake_test {
namespace {

// Esc on the frame goes to the parent page, from a top page to the exit confirmation, and
// from a page without a parent (index 0) nowhere further.
TEST_F(QuestionEvents, BackNavigationStopsAtAPageWithoutAParent) {
    // The cases use page 1 as the current page and page 2 as a parent, so pages 0 to 2 must exist.
    ASSERT_GE(GetPageCount(), 3u);
    SETUP_PAGE* page = GetSetupPage(1);
    const UINT16 kept = page->ParentPageIndex;
    // The dialog has to exist before the loop. Each round starts with a null current screen, which
    // would equal a null gConfirmDialog and make every row look as if it had asked.
    ASSERT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
    struct Case {
        // Parent index given to page 1. With 1 the page is its own parent, which marks a top page:
        // it stays shown and the dialog asks. With 2 page 2 opens, and with 0 nothing changes.
        UINT16 parent;
        UINT32 shown;  // the page shown afterwards
        BOOLEAN asks;  // the confirm dialog asks "Exit Without Saving"
    } cases[] = {{0, 1, FALSE}, {1, 1, TRUE}, {2, 2, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        page->ParentPageIndex = c.parent;
        gCurrentPage = 1;
        gCurrentScreen = nullptr;
        ITEM_RECORD frame = {ITEM_CLASS_GUI, ITEM_ROLE_FRAME_ROOT, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr};
        UINT32 event = kItemEventEsc;
        SetupItemEventHandler(&frame, &event, nullptr);
        EXPECT_EQ(gCurrentPage, c.shown);
        EXPECT_EQ(gCurrentScreen == gConfirmDialog, c.asks);
        if (c.asks)
            EXPECT_EQ(GetConfirmDialogAction(), CONFIRM_EXIT_WITHOUT_SAVING);
        EXPECT_TRUE(gMessages.empty());
    }
    page->ParentPageIndex = kept;
    FreeConfirmDialog();
}

}  // namespace
}  // namespace intake_test
