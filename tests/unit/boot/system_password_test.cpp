// The system password over the demo board's setup data: the prompt at boot and at setup
// entry for every mix of installed passwords, the access level and "SystemAccess", the
// field (Esc, Backspace, the 21st character, nothing but '*' on the screen), three failures
// and the hang, the board's settings that ask at boot, a record of the wrong size, and the
// POST-screen override's level.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "boot/passwords/system_password.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/password_encode.h"
#include "core/setupdata_support.h"
#include "platform/host/hii_host.h"
#include "boot/road/post_key_status.h"
#include "gsetup/graphical_setup.h"
#include "system/platform_setup_settings.h"
#include "board_key_service.h"
#include "boot/post_screen/post_screen.h"
#include "boot/road/post_hot_keys.h"
#include "platform/lib/events.h"
#include "timed_keys.h"

namespace {

using setupdata_test::kPasswordGuid;

constexpr UINT32 kNvBsRt = 7;

std::vector<uint8_t> Slot(const CHAR16* text) {
    std::vector<uint8_t> slot(40, 0);
    if (text[0])
        EXPECT_EQ(EncodePasswordSlot(text, slot.data()), EFI_SUCCESS);
    return slot;
}

class SystemPasswordTest : public setupdata_test::SetupDataTest {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterSystemPackageList(mFirmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
        BindDemoBoard();
        mKeys = std::make_unique<boot_test::BoardKeyService>();
        mFirmware.SetIdleHandler([this] { return OnIdle(); });
    }
    void TearDown() override {
        mFirmware.SetIdleHandler(nullptr);
        mKeys.reset();
        ReleaseTextScreenBuffers();
        FreeGlyphWidthCache();
        SetupDataTest::TearDown();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), 0u);
    }

    // Installs the record (user slot, administrator slot, quiet-boot byte) and loads the cache.
    void Install(const CHAR16* user, const CHAR16* administrator) {
        std::vector<uint8_t> record = Slot(user);
        const std::vector<uint8_t> admin = Slot(administrator);
        record.insert(record.end(), admin.begin(), admin.end());
        record.push_back(1);
        InstallRecord(record);
    }
    void InstallRecord(const std::vector<uint8_t>& record) {
        mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBsRt, record);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    }
    // What the user does each time the prompt waits for a key (keys typed before the prompt
    // would be taken by its POST key poll). When nothing is left, the wait fails, or with
    // mResetWhenIdle the machine is reset.
    void Step(std::function<void()> step) { mSteps.push_back(std::move(step)); }
    // Types the keys (scan code, character) into the key service.
    void Keys(std::vector<std::pair<UINT16, CHAR16>> keys) {
        Step([this, keys] {
            for (const auto& [scan, character] : keys)
                mKeys->Push(scan, character);
        });
    }
    // Types each character, then Enter.
    void Type(const std::u16string& text) {
        std::vector<std::pair<UINT16, CHAR16>> keys;
        for (char16_t c : text)
            keys.push_back({0, c});
        keys.push_back({0, u'\r'});
        Keys(keys);
    }
    // Enter on the console, which closes "Invalid Password".
    void EnterOnConsole() {
        Step([this] { mFirmware.PushKey({0, u'\r'}); });
    }
    bool OnIdle() {
        if (mSteps.empty()) {
            if (mResetWhenIdle)
                gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
            return false;
        }
        auto step = std::move(mSteps.front());
        mSteps.pop_front();
        step();
        return true;
    }
    // Runs `body` until the machine hangs waiting for keys that never come.
    bool HangsWaitingForKeys(const std::function<void()>& body) {
        mResetWhenIdle = true;
        const bool hung = mFirmware.RunUntilReset(body);
        mResetWhenIdle = false;
        return hung;
    }
    int SystemAccess() {
        auto found = mFirmware.FindVariable(u"SystemAccess", kSystemAccessVariableGuid);
        if (!found)
            return -1;
        EXPECT_EQ(found->attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS));
        EXPECT_EQ(found->data.size(), 1u);
        return found->data.empty() ? -1 : found->data[0];
    }
    std::u16string ScreenText() {
        return std::u16string(gActiveTextScreen->Characters, gActiveTextScreen->Characters + kTextScreenCells);
    }

    host::HostHii mHii;
    std::unique_ptr<boot_test::BoardKeyService> mKeys;
    std::deque<std::function<void()>> mSteps;
    bool mResetWhenIdle = false;
};

TEST_F(SystemPasswordTest, LevelsForEveryMixOfPasswords) {
    struct Case {
        const char* name;
        const CHAR16* user;
        const CHAR16* administrator;
        bool atBoot;         // the boot prompt (else the setup-entry prompt)
        std::u16string typed;
        UINT64 bootResult;   // low byte of the boot prompt
        UINT32 level;
        int systemAccess;    // -1: not written
        bool asked;          // the prompt read the typed keys
    } const cases[] = {
        {"none at boot", u"", u"", true, u"", 0, 0, -1, false},
        {"none at setup", u"", u"", false, u"", 0, 2, 0, false},
        {"administrator only at boot", u"", u"Admin1", true, u"", 0, 0, -1, false},
        {"administrator only at setup", u"", u"Admin1", false, u"Admin1", 0, 2, 0, true},
        // No administrator password: the user password opens everything, setup included.
        {"user only at boot", u"User1", u"", true, u"User1", 1, 2, 0, true},
        {"user only at setup", u"User1", u"", false, u"User1", 0, 2, 0, true},
        {"both, user at boot", u"User1", u"Admin1", true, u"User1", 1, 1, 1, true},
        {"both, administrator at boot", u"User1", u"Admin1", true, u"Admin1", 1, 2, 0, true},
        {"both, administrator at setup", u"User1", u"Admin1", false, u"Admin1", 0, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.user, c.administrator);
        gAccessLevel = 0;
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"SystemAccess"), &kSystemAccessVariableGuid, 0, 0, nullptr);
        Type(c.typed);
        if (c.atBoot)
            EXPECT_EQ(PromptBootPassword() & 0xFF, c.bootResult);
        else
            EXPECT_EQ(PromptSetupPasswordHook(), EFI_SUCCESS);
        EXPECT_EQ(gAccessLevel, c.level);
        EXPECT_EQ(SystemAccess(), c.systemAccess);
        EXPECT_EQ(mSteps.empty(), c.asked);
        mSteps.clear();
    }
}

// Only an administrator password: an empty field equals the empty user slot, and is
// refused all the same. Esc clears the
// field and costs no try; Backspace takes back a character.
TEST_F(SystemPasswordTest, FieldEditingAndTheEmptyUserSlot) {
    Install(u"", u"secret");
    Type(u"");  // try 1 fails
    EnterOnConsole();
    Keys({{0, u'w'}, {0, u'r'}, {0, u'o'}, {0, u'n'}, {0, u'g'}, {0x17, 0}});  // Esc: no try used
    Keys({{0, u's'}, {0, u'e'}, {0, u'c'}, {0, u'r'}, {0, u'e'}, {0, u'X'}, {0, 8}, {0, u't'}, {0, u'\r'}});
    EXPECT_EQ(PromptSetupPasswordHook(), EFI_SUCCESS);
    EXPECT_EQ(gAccessLevel, 2u);
    EXPECT_EQ(SystemAccess(), 0);
    EXPECT_TRUE(mSteps.empty());
}

// Twenty characters fill the field; the 21st is dropped, so the password of twenty opens.
// Nothing typed reaches the console or the text screen: only '*' is drawn.
TEST_F(SystemPasswordTest, TheFieldHoldsTwentyAndShowsOnlyStars) {
    Install(u"abcdefghijklmnopqrst", u"");
    std::vector<std::pair<UINT16, CHAR16>> keys;
    for (char16_t c : std::u16string(u"abcdefghijklmnopqrstz"))
        keys.push_back({0, c});
    Keys(keys);
    // Once every key is read, the field holds twenty stars and nothing else; then Enter.
    std::u16string field;
    Step([&] {
        for (UINT64 cell = 0; cell < gTextScreenColumns * gTextScreenRows; cell++)
            if (gActiveTextScreen->Characters[cell] == u'*')
                field += u'*';
        mKeys->Push(0, u'\r');
    });
    EXPECT_EQ(PromptBootPassword() & 0xFF, 1u);
    EXPECT_EQ(field, std::u16string(20, u'*'));
    const std::string console = mFirmware.ConsoleTextUtf8();
    for (const char* secret : {"abc", "ABC", "qrst", "QRST"})
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
    EXPECT_EQ(ScreenText().find(u"ABC"), std::u16string::npos);
    EXPECT_EQ(gAccessLevel, 2u);
}

// Counts the announcements of the prompt's milestones.
class MilestoneListener {
public:
    MilestoneListener() {
        for (size_t i = 0; i < kCount; i++) {
            EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &mCounts[i], &mEvents[i]), EFI_SUCCESS);
            EXPECT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kGuids[i]), mEvents[i], &mRegistrations[i]),
                      EFI_SUCCESS);
        }
    }
    ~MilestoneListener() {
        for (EFI_EVENT event : mEvents)
            (void)gBS->CloseEvent(event);
    }
    // start, user, administrator, failed, end
    std::vector<int> Counts() const { return std::vector<int>(mCounts, mCounts + kCount); }

private:
    static constexpr size_t kCount = 5;
    static inline const EFI_GUID kGuids[kCount] = {PASSWORD_PROMPT_START_GUID, PASSWORD_USER_GRANTED_GUID,
                                                   PASSWORD_ADMINISTRATOR_GRANTED_GUID, PASSWORD_ALL_TRIES_FAILED_GUID,
                                                   PASSWORD_PROMPT_END_GUID};
    static VOID EFIAPI Count(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }
    int mCounts[kCount] = {};
    EFI_EVENT mEvents[kCount] = {};
    VOID* mRegistrations[kCount] = {};
};

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        count++;
    return count;
}

TEST_F(SystemPasswordTest, ThreeFailuresAnnounceItAndHang) {
    Install(u"User1", u"");
    MilestoneListener listener;
    // Enter closes the first and the second "Invalid Password"; the third does not wait.
    Type(u"a");
    EnterOnConsole();
    Type(u"b");
    EnterOnConsole();
    Type(u"c");
    EXPECT_TRUE(HangsWaitingForKeys([] { (void)PromptBootPassword(); }));
    EXPECT_TRUE(mSteps.empty());
    EXPECT_EQ(mKeys->Pending(), 0u);
    EXPECT_EQ(Occurrences(mFirmware.ConsoleTextUtf8(), "Invalid Password"), 3u);
    // The halted machine still shows the box with the last message.
    bool messageShown = false;
    for (UINTN row = 0; row < mFirmware.ConsoleRows(); row++)
        messageShown |= mFirmware.ConsoleRow(row).find(u"Invalid Password") != std::u16string::npos;
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(listener.Counts(), (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_EQ(gAccessLevel, 0u);
    EXPECT_EQ(SystemAccess(), -1);
}

TEST_F(SystemPasswordTest, GrantedLevelsAreAnnounced) {
    Install(u"User1", u"Admin1");
    MilestoneListener listener;
    Type(u"Admin1");
    EXPECT_EQ(PromptBootPassword() & 0xFF, 1u);
    EXPECT_EQ(listener.Counts(), (std::vector<int>{1, 0, 1, 0, 1}));
}

// The boot asks when the board's settings say so, when they are missing, or when
// "CheckUserPSW" forces it.
TEST_F(SystemPasswordTest, TheBoardsSettingsDecideWhetherTheBootAsks) {
    struct Case {
        const char* name;
        bool installed;
        UINT8 byte0, byte45;
        int checkUser;  // -1 absent
        bool asks;
    } const cases[] = {
        {"no settings", false, 0, 0, -1, true}, {"byte 0 is 0", true, 0, 0, -1, true},
        {"byte 0x45 is 1", true, 1, 1, -1, true}, {"not asked", true, 1, 0, -1, false},
        {"CheckUserPSW 1", true, 1, 0, 1, true},  {"CheckUserPSW 0", true, 1, 0, 0, false},
        {"byte 0x45 is 2", true, 5, 2, -1, false},
    };
    Install(u"User1", u"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gAccessLevel = 0;
        PLATFORM_SETUP_SETTINGS settings = {};
        settings.BootPasswordCheck = c.byte0;
        settings.BootPasswordCheckAlt = c.byte45;
        gPlatformSetupSettings = c.installed ? &settings : nullptr;
        if (c.checkUser >= 0)
            mFirmware.SeedVariable(u"CheckUserPSW", kCheckUserPasswordVariableGuid, kNvBsRt, {UINT8(c.checkUser)});
        mSteps.clear();
        Type(u"User1");
        EXPECT_EQ(CheckBootPasswordHook() & 0xFF, c.asks ? 1u : 0u);
        EXPECT_EQ(gAccessLevel, c.asks ? 2u : 0u);  // a user password alone gives full access
        gPlatformSetupSettings = nullptr;
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"CheckUserPSW"), &kCheckUserPasswordVariableGuid, 0, 0, nullptr);
    }
}

// A record that is not 81 bytes holds no password: the boot does not ask, and setup is not
// opened by it either: the check refuses, and no session runs, now or at a later entry.
// Nor does a record that is there but cannot be read (a device error, or runtime access
// that could not be migrated): it is no missing record.
TEST_F(SystemPasswordTest, ARecordOfTheWrongSizeOrUnreadableNeverOpensSetup) {
    for (const EFI_STATUS readError : {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_WRITE_PROTECTED}) {
        SCOPED_TRACE(readError);
        gAccessLevel = 0;
        if (readError == EFI_SUCCESS) {
            InstallRecord(std::vector<uint8_t>(80, 0));
        } else {
            Install(u"kiwi", u"mango");
            ResetVariableCache();
            if (readError == EFI_DEVICE_ERROR)
                mFirmware.FailGetVariable(readError, u"VXAKVLSetup");
            else  // a record planted with runtime access where no migration can write
                mFirmware.SeedVariable(u"VXAKVLSetup", kPasswordGuid, kNvBsRt, std::vector<uint8_t>(81, 0));
            mFirmware.FailSetVariable(EFI_WRITE_PROTECTED, u"VXAKVLSetup");
        }
        EXPECT_EQ(GetInstalledPasswords(), 0);
        EXPECT_EQ(PromptBootPassword() & 0xFF, 0u);
        EXPECT_EQ(gAccessLevel, 0u);
        EXPECT_EQ(PromptSetupPasswordHook(), EFI_SECURITY_VIOLATION);
        EXPECT_EQ(gAccessLevel, 1u);
        EXPECT_EQ(SystemAccess(), 1);
        gAccessLevel = 0;
        for (int entry = 0; entry < 2; entry++) {
            EXPECT_EQ(EnterGraphicalSetup(), EFI_SECURITY_VIOLATION);
            EXPECT_EQ(gGraphicalSetupSessions.SessionCount, 0u);
            EXPECT_EQ(gInSetup, 0);
        }
        mFirmware.FailGetVariable(EFI_SUCCESS);
        mFirmware.FailSetVariable(EFI_SUCCESS);
    }
}

// The box is laid out in text columns: 20 field cells plus the frame and margins make 24,
// centred, with the field inside it, for a label and a message narrower than the field.
TEST_F(SystemPasswordTest, ThePromptBoxIsMeasuredInColumns) {
    Install(u"user1", u"");
    struct Run {
        UINTN row, first, count;
    };
    std::vector<Run> box, field;
    Step([&] {
        for (UINTN row = 0; row < gTextScreenRows; row++) {
            for (UINT8 attribute : {UINT8(0x1F), UINT8(0x71)}) {
                Run run = {row, 0, 0};
                for (UINTN column = 0; column < gTextScreenColumns; column++) {
                    if (gActiveTextScreen->Attributes[row * gTextScreenColumns + column] != attribute)
                        continue;
                    if (run.count == 0)
                        run.first = column;
                    run.count++;
                }
                if (run.count)
                    (attribute == 0x1F ? box : field).push_back(run);
            }
        }
        for (char16_t c : std::u16string(u"user1\r"))
            mKeys->Push(0, c);
    });
    EXPECT_EQ(PromptBootPassword() & 0xFF, 1u);
    const UINTN columns = gTextScreenColumns;
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field[0].count, 20u);
    EXPECT_EQ(field[0].first, (columns - 24) / 2 + 1);
    ASSERT_EQ(box.size(), 5u);  // one label line, the field row, the frame
    EXPECT_EQ(box[0].count, 24u);
    EXPECT_EQ(box[0].first, (columns - 24 - 2) / 2);
}

// A slot earlier firmware left as upper-cased text opens once through the prompt and is
// then held only in the one-way form.
TEST_F(SystemPasswordTest, AnOldFormSlotIsSealedByThePrompt) {
    std::vector<uint8_t> record(81, 0);
    const char* text = "OLDPW";
    for (size_t i = 0; text[i]; i++)
        record[2 * i] = uint8_t(text[i]);
    InstallRecord(record);
    Type(u"oldpw");
    EXPECT_EQ(PromptBootPassword() & 0xFF, 1u);
    const auto stored = mFirmware.FindVariable(u"VXAKVLSetup", kPasswordGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::memcmp(stored->data.data(), kPasswordEncodingMarkerV3, sizeof(kPasswordEncodingMarkerV3)), 0);
    for (const auto& variable : mFirmware.Variables())
        EXPECT_EQ(std::search(variable.data.begin(), variable.data.end(), record.begin(), record.begin() + 10),
                  variable.data.end())
            << "old form left in a variable";
}

// A POST-screen override that runs the whole prompt and reports a level.
struct PromptOverride {
    static inline UINT32 level = 0;
    static inline UINTN mode = 99;
    static inline POST_SCREEN_OVERRIDE_PROTOCOL protocol = {};
    static EFI_STATUS EFIAPI SetSharedData(UINT32, BOOLEAN, VOID*, VOID*) { return EFI_SUCCESS; }
    static EFI_STATUS EFIAPI Initialize(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
    static UINT32 EFIAPI Prompt(UINTN promptMode, UINTN* tries, UINTN) {
        mode = promptMode;
        EXPECT_EQ(*tries, 3u);
        return level;
    }
};

TEST_F(SystemPasswordTest, TheOverridesLevelIsRecordedAndBounded) {
    PromptOverride::protocol.SetSharedData = PromptOverride::SetSharedData;
    PromptOverride::protocol.Initialize = PromptOverride::Initialize;
    PromptOverride::protocol.PasswordPrompt = PromptOverride::Prompt;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kPostScreenOverrideProtocolGuid), EFI_NATIVE_INTERFACE,
                                            &PromptOverride::protocol),
              EFI_SUCCESS);
    struct Case {
        const CHAR16* user;
        const CHAR16* administrator;
        bool atBoot;
        UINT32 reported, level;
        int systemAccess;
    } const cases[] = {
        {u"U", u"A", true, 2, 2, 0},
        {u"U", u"A", false, 1, 1, 1},
        {u"U", u"", true, 1, 2, 0},  // no administrator password: nothing above the user
    };
    for (const Case& c : cases) {
        Install(c.user, c.administrator);
        gAccessLevel = 0;
        PromptOverride::level = c.reported;
        if (c.atBoot)
            EXPECT_EQ(PromptBootPassword() & 0xFF, 1u);
        else
            EXPECT_EQ(PromptSetupPasswordHook(), EFI_SUCCESS);
        EXPECT_EQ(PromptOverride::mode, c.atBoot ? 0u : 1u);
        EXPECT_EQ(gAccessLevel, c.level);
        EXPECT_EQ(SystemAccess(), c.systemAccess);
    }
    // A value that is no level is a failure.
    gAccessLevel = 0;
    PromptOverride::level = 7;
    EXPECT_TRUE(HangsWaitingForKeys([] { (void)PromptBootPassword(); }));
    EXPECT_EQ(gAccessLevel, 0u);
    ASSERT_EQ(gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID*>(&kPostScreenOverrideProtocolGuid), &PromptOverride::protocol),
              EFI_SUCCESS);
}

// The POST key poll's 0.5-s timer still runs when the prompt asks: each key typed on one of
// its ticks reaches the field all the same, and once the prompt is done the poll takes a hot
// key again.
TEST_F(SystemPasswordTest, ThePromptGetsEveryKeyWhileThePostKeyPollRuns) {
    constexpr uint64_t kPollPeriod = 5000000;  // 0.5 s in 100 ns units
    Install(u"User1", u"");
    mKeys.reset();
    boot_test::TimedKeys typed(mFirmware);
    ASSERT_EQ(CreateTimerEvent(&gPostKeyPollTimer, PostKeyPollTimerCallback, nullptr, TimerPeriodic, kPollPeriod,
                               TPL_CALLBACK),
              EFI_SUCCESS);
    uint64_t tick = mFirmware.Now() + kPollPeriod;
    for (char16_t c : std::u16string(u"User1\r")) {
        typed.At(tick, 0, c);
        tick += kPollPeriod;
    }
    // A prompt whose keys were taken waits for ever: a reset ends it long after the last key.
    bool prompting = true;
    mFirmware.At(20000000, [&] {
        if (prompting)
            gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    });
    UINT64 result = 0;
    EXPECT_FALSE(mFirmware.RunUntilReset([&] { result = PromptBootPassword(); }));
    prompting = false;
    EXPECT_EQ(result & 0xFF, 1u);
    EXPECT_EQ(gAccessLevel, 2u);
    EXPECT_EQ(typed.Pending(), 0u);
    EXPECT_EQ(gEnterSetupRequest, 0);
    typed.At(tick, 0x0C, 0);  // F2
    mFirmware.AdvanceClock(1000000);
    EXPECT_EQ(gEnterSetupRequest, 1);
    CloseEventAndClear(&gPostKeyPollTimer);
}

}  // namespace
