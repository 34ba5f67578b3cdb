// The POST and boot road on the host firmware, end to end: the time-out and its caps, the
// leading run of active "BootOrder" options, "BootNext", setup under each access level, a
// nested call, the fast path, the CMOS check of another driver, and a road without a key
// service, a GOP or setup data. An "operating system" that starts resets the machine,
// which ends the road as a real boot would; a setup session may end it the same way.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boot/road/boot_flow.h"
#include "boot/launch/boot_launch.h"
#include "boot/road/post_boot_road.h"
#include "boot/road/post_manager.h"
#include "board_key_service.h"
#include "boot_fixture.h"
#include "core/hooks.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "pi/legacy_bios.h"
#include "platform/board/legacy_bios/legacy_bios_stand_in.h"
#include "platform/host/debug_output.h"
#include "support/setup_tables_builder.h"

namespace {

using namespace boot_test;

constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT16 kScanDelete = 0x08;
constexpr UINT16 kScanF2 = 0x0C;

Bytes U16(uint16_t v) {
    Bytes out;
    PutU16(out, v);
    return out;
}
Bytes U32(uint32_t v) {
    Bytes out;
    PutU32(out, v);
    return out;
}

class RoadTest;
RoadTest* gRoad = nullptr;

class RoadTest : public BootTest {
public:
    RoadTest() {
        gRoad = this;
        gCoreUpcalls.EnterGraphicalSetup = RecordSetup;
        Listen(kPostKeyWaitStartGuid, "wait-start");
        Listen(kPostKeyWaitEndGuid, "wait-end");
        Listen(kFirstBootAttemptGuid, "first-attempt");
        Listen(kSetupReturnedGuid, "setup-returned");
        Listen(kPostChecksStartGuid, "checks");
    }
    ~RoadTest() override {
        for (EFI_EVENT event : mListeners)
            (void)gBS->CloseEvent(event);
        ResetBootLaunch();
        gRoad = nullptr;
    }

    // Setup variables 0 to 8, each held in the cache alone: 2 the time-out in seconds, 5
    // the password record, 8 the cached "LegacyDevOrder".
    void Build(uint16_t timeoutSeconds, const Bytes& legacyOrder = {0, 0}) {
        for (uint32_t i = 0; i <= 8; i++) {
            Bytes value = {0};
            if (i == 2)
                value = U16(timeoutSeconds);
            if (i == 5)
                value = Bytes(81, 0);
            if (i == 7)
                value = U16(1);  // the cached "BootOrder": the fast path reads its first option
            if (i == 8)
                value = legacyOrder;
            mTables.Variable(value, 1, kVariableCacheOnly);
        }
        mTables.Install();
    }
    // Boot#### `number` on \os<number>.efi. Started, it records itself and, unless it fails,
    // resets the machine as an operating system taking over would.
    void Os(uint16_t number, bool active = true, EFI_STATUS fails = EFI_SUCCESS, uint32_t attributes = 0) {
        const std::string name = "boot " + std::to_string(number);
        std::u16string file = u"\\os" + std::u16string(1, char16_t(u'0' + number)) + u".efi";
        mPaths.push_back(FilePath(file));
        SeedBoot(number, LoadOption((active ? 1 : 0) | attributes, u"os", mPaths.back()));
        mFirmware.RegisterImageAtPath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(mPaths.back().data()),
                                      [name, fails](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
                                          gRoad->mEvents.push_back(name);
                                          if (fails == EFI_SUCCESS)
                                              gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
                                          return fails;
                                      });
    }
    void DeleteBootNext() {
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), const_cast<EFI_GUID*>(&kGlobalVariableGuid), kNvBsRt, 0, nullptr);
    }
    void Flow(uint32_t code) { mFirmware.SeedVariable(u"BootFlow", kBootFlowVariableGuid, kBs, U32(code)); }
    uint32_t StoredFlow() {
        auto found = mFirmware.FindVariable(u"BootFlow", kBootFlowVariableGuid);
        return found && found->data.size() == 4 ? uint32_t(found->data[0] | found->data[1] << 8) : 0xDEAD;
    }
    // Runs the road until it returns or the machine resets; true when it returned.
    bool Run() {
        mReturned = false;
        mFirmware.RunUntilReset([this] {
            mResult = RunPostAndBoot();
            mReturned = true;
        });
        return mReturned;
    }
    size_t Count(const std::string& what) const { return size_t(std::count(mEvents.begin(), mEvents.end(), what)); }
    std::string Joined() const {
        std::string out;
        for (const std::string& e : mEvents)
            out += e + "; ";
        return out;
    }
    // Seconds of virtual time between the key wait's start and end.
    double WaitSeconds() const { return double(mWaitEnd - mWaitStart) / 1e7; }

    // The setup stand-in: records the state it runs in; the test's hook may do more.
    static EFI_STATUS RecordSetup() {
        RoadTest& self = *gRoad;
        char line[80];
        snprintf(line, sizeof(line), "setup status=%u in=%u messages=%u", unsigned(gPostStatus), unsigned(gInSetup),
                 unsigned(gPostMessagesOpen));
        self.mEvents.push_back(line);
        return self.mInSetup ? self.mInSetup() : EFI_SUCCESS;
    }

    void Listen(const EFI_GUID& guid, const char* name) {
        mNames.push_back(name);
        EFI_EVENT event = nullptr;
        VOID* registration = nullptr;
        ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Heard, const_cast<char*>(mNames.back().c_str()), &event),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&guid), event, &registration), EFI_SUCCESS);
        mListeners.push_back(event);
    }
    static VOID EFIAPI Heard(EFI_EVENT, VOID* context) {
        RoadTest& self = *gRoad;
        const std::string name = static_cast<const char*>(context);
        if (name == "wait-start")
            self.mWaitStart = self.mFirmware.Now();
        if (name == "wait-end")
            self.mWaitEnd = self.mFirmware.Now();
        self.mEvents.push_back(name);
    }

    tables_test::TableBuilder mTables;
    BoardKeyService mKeys;
    std::vector<std::string> mEvents;
    std::function<EFI_STATUS()> mInSetup;
    EFI_STATUS mResult = EFI_SUCCESS;
    bool mReturned = false;
    uint64_t mWaitStart = 0, mWaitEnd = 0;
    std::deque<Bytes> mPaths;
    std::deque<std::string> mNames;
    std::vector<EFI_EVENT> mListeners;
};

// Ends the road from inside a setup session, as a reset after "Save & Exit" would.
EFI_STATUS ResetFromSetup() {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}

// The relative timers armed, in 100 ns units.
std::vector<UINT64> gRelativeTimers;
decltype(EFI_BOOT_SERVICES::SetTimer) gRealSetTimer = nullptr;
EFI_STATUS EFIAPI RecordSetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
    if (type == TimerRelative)
        gRelativeTimers.push_back(trigger);
    return gRealSetTimer(event, type, trigger);
}

// The time-out in seconds becomes a timer in tenths: 6552 is the last value multiplied, 6553
// and above wait 0xFFFE tenths, 0xFFFF has no timer and waits for a key, 0 does not wait.
TEST_F(RoadTest, TheTimeOutAndItsCaps) {
    struct Case {
        uint16_t seconds;
        double keyAt;       // seconds into the run DEL is pressed; < 0: no key
        double waited;      // what the wait took
        std::vector<UINT64> timers;
    } const cases[] = {
        {0, -1, 0, {0}},
        {3, -1, 3, {30000000}},
        {6552, 1, 1, {65520ull * 1000000}},
        {6553, 1, 1, {65534ull * 1000000}},
        {6554, 1, 1, {65534ull * 1000000}},
        {0xFFFF, 100, 100, {}},  // no time-out at all: the key ends it
    };
    Build(0);
    Os(1);
    SeedBootOrder({1});
    gRealSetTimer = gBS->SetTimer;
    gBS->SetTimer = RecordSetTimer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        mEvents.clear();
        gRelativeTimers.clear();
        ResetPostManager();
        ResetPostHotKeys();
        uint16_t seconds = c.seconds;
        ASSERT_EQ(StoreCachedValue(2, 0, 2, &seconds), EFI_SUCCESS);
        const uint64_t start = mFirmware.Now();
        if (c.keyAt >= 0)
            mFirmware.At(uint64_t(c.keyAt * 1e6), [this] { mKeys.Push(kScanDelete, 0); });
        EXPECT_FALSE(Run()) << Joined();
        EXPECT_NEAR(double(mWaitEnd - start) / 1e7, c.waited, 0.01) << Joined();
        EXPECT_EQ(gRelativeTimers, c.timers);
        EXPECT_EQ(Count("setup status=4 in=1 messages=0"), c.keyAt >= 0 ? 1u : 0u) << Joined();
        EXPECT_EQ(mEvents.back(), "boot 1");
    }
    gBS->SetTimer = gRealSetTimer;
}

EFI_STATUS EFIAPI RefuseRelativeTimers(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
    return type == TimerRelative ? EFI_OUT_OF_RESOURCES : gRealSetTimer(event, type, trigger);
}

// A time-out whose timer cannot be armed still ends the wait (by the loop's own turns, a
// little later than asked): the road boots instead of waiting for a key.
TEST_F(RoadTest, ATimeOutWithoutItsTimerStillEnds) {
    Build(0);
    Os(1);
    SeedBootOrder({1});
    gRealSetTimer = gBS->SetTimer;
    gBS->SetTimer = RefuseRelativeTimers;
    uint16_t seconds = 3;
    ASSERT_EQ(StoreCachedValue(2, 0, 2, &seconds), EFI_SUCCESS);
    const uint64_t start = mFirmware.Now();
    mFirmware.At(uint64_t(100e6), [this] { mKeys.Push(kScanDelete, 0); });
    EXPECT_FALSE(Run()) << Joined();
    gBS->SetTimer = gRealSetTimer;
    const double waited = double(mWaitEnd - start) / 1e7;
    EXPECT_GE(waited, 3);
    EXPECT_LT(waited, 10);
    EXPECT_EQ(Count("setup status=4 in=1 messages=0"), 0u) << Joined();
    EXPECT_EQ(mEvents.back(), "boot 1");
}

// Only the leading run of active options is tried: with option 1 inactive, option 2 never
// is, even though it is active. (The enumeration puts inactive options last; a setup
// session that saves another order is how {3, 1, 2} reaches the boot.) The options failed,
// so the road enters setup again; FIRST_BOOT_ATTEMPT comes once per call.
TEST_F(RoadTest, OnlyTheLeadingActiveOptionsAreTried) {
    Build(5);
    Os(3, true, EFI_LOAD_ERROR);
    Os(1, /*active=*/false);
    Os(2);
    SeedBootOrder({3, 2, 1});
    int sessions = 0;
    mInSetup = [&] {
        if (++sessions == 2)
            return ResetFromSetup();
        SeedBootOrder({3, 1, 2});
        return EFI_SUCCESS;
    };
    mKeys.Push(kScanDelete, 0);
    EXPECT_FALSE(Run());
    EXPECT_EQ(Count("boot 2"), 0u) << Joined();
    EXPECT_EQ(Count("boot 3"), 1u) << Joined();
    EXPECT_EQ(Count("first-attempt"), 1u) << Joined();
    EXPECT_EQ(Count("setup status=4 in=1 messages=0"), 2u) << Joined();
}

// "BootNext" of exactly two bytes is deleted and booted first; any other size is neither.
TEST_F(RoadTest, BootNextOfTwoBytesOnly) {
    Build(0);
    Os(1);
    Os(2);
    SeedBootOrder({1});
    struct Case {
        Bytes value;
        const char* booted;
        bool kept;
    } const cases[] = {{U16(2), "boot 2", false}, {U32(2), "boot 1", true}, {Bytes{2}, "boot 1", true}};
    for (const Case& c : cases) {
        mEvents.clear();
        ResetPostManager();
        mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, kNvBsRt, c.value);
        EXPECT_FALSE(Run());
        EXPECT_EQ(mEvents.back(), c.booted) << Joined();
        EXPECT_EQ(mFirmware.FindVariable(u"BootNext", kGlobalVariableGuid).has_value(), c.kept);
        DeleteBootNext();
    }
}

// A "BootNext" that cannot be deleted boots once and is skipped on the next POST (and
// every one after, while it stays); one with attributes other than UEFI's is never booted.
TEST_F(RoadTest, BootNextThatCannotBeDeletedBootsOnce) {
    Build(0);
    Os(1);
    Os(2);
    SeedBootOrder({1});
    mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, kNvBsRt, U16(2));
    mFirmware.FailSetVariable(EFI_WRITE_PROTECTED, u"BootNext");
    for (const char* booted : {"boot 2", "boot 1", "boot 1"}) {
        mEvents.clear();
        ResetPostManager();
        EXPECT_FALSE(Run());
        EXPECT_EQ(mEvents.back(), booted) << Joined();
        EXPECT_EQ(Count("boot 2"), std::string(booted) == "boot 2" ? 1u : 0u) << Joined();
    }
    mFirmware.FailSetVariable(EFI_SUCCESS);
    // Deletable again: it goes, and so does the note; a new "BootNext" boots again.
    ResetPostManager();
    EXPECT_FALSE(Run());
    EXPECT_FALSE(mFirmware.FindVariable(u"BootNext", kGlobalVariableGuid));
    EXPECT_FALSE(mFirmware.FindVariable(u"BootNextKept", kBootFlowVariableGuid));
    mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, kNvBsRt, U16(2));
    mEvents.clear();
    ResetPostManager();
    EXPECT_FALSE(Run());
    EXPECT_EQ(mEvents.back(), "boot 2") << Joined();

    mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, U16(2));
    mEvents.clear();
    ResetPostManager();
    EXPECT_FALSE(Run());
    EXPECT_EQ(Count("boot 2"), 0u) << Joined();
    EXPECT_FALSE(mFirmware.FindVariable(u"BootNext", kGlobalVariableGuid));
}

// What an operating system can write ("BootFlow" and "TPMBootFlow" with runtime access)
// holds no POST in setup and does not end the road: the options boot and both are gone. A
// firmware driver's "TPMBootFlow" (the boot menu) is acted on once.
TEST_F(RoadTest, BootFlowsAnOperatingSystemWroteStopNoBoot) {
    Build(5);
    Os(1);
    SeedBootOrder({1});
    mFirmware.SeedVariable(u"BootFlow", kBootFlowVariableGuid, kNvBsRt, U32(1));
    mFirmware.SeedVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid, kNvBsRt, U32(7));
    EXPECT_FALSE(Run());
    EXPECT_EQ(Joined().find("setup"), std::string::npos) << Joined();
    EXPECT_EQ(mEvents.back(), "boot 1");
    EXPECT_FALSE(mFirmware.FindVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid));
    EXPECT_NE(StoredFlow(), 1u);

    mFirmware.SeedVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid, EFI_VARIABLE_NON_VOLATILE | kBs, U32(6));
    for (size_t menus : {1u, 0u}) {
        mEvents.clear();
        ResetPostManager();
        EXPECT_FALSE(Run());
        EXPECT_EQ(Count("setup status=6 in=1 messages=0"), menus) << Joined();
        EXPECT_EQ(mEvents.back(), "boot 1");
        EXPECT_FALSE(mFirmware.FindVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid));
    }
}

// An application's option (its category not boot) in "BootOrder" is passed over, as UEFI's
// boot manager does; chosen through "BootNext" it starts.
TEST_F(RoadTest, ApplicationsInTheOrderAreOnlyStartedWhenChosen) {
    Build(0);
    Os(1, true, EFI_SUCCESS, LOAD_OPTION_CATEGORY_APP);
    Os(2);
    SeedBootOrder({1, 2});
    struct Case {
        bool bootNext;
        const char* booted;
    } const cases[] = {{false, "boot 2"}, {true, "boot 1"}};
    for (const Case& c : cases) {
        mEvents.clear();
        ResetPostManager();
        if (c.bootNext)
            mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, kNvBsRt, U16(1));
        EXPECT_FALSE(Run());
        EXPECT_EQ(Count("boot 1"), c.bootNext ? 1u : 0u) << Joined();
        EXPECT_EQ(mEvents.back(), c.booted) << Joined();
    }
}

// A legacy option whose group in the cached "LegacyDevOrder" starts with a disabled device
// (high byte set, as setup marks it) is passed over without a launch; the next one boots.
TEST_F(RoadTest, ALegacyOptionWithItsFirstDeviceDisabledIsSkipped) {
    ASSERT_EQ(InstallLegacyBiosStandIn(), EFI_SUCCESS);
    ASSERT_EQ(WriteLegacyBootOptions(0x0100), EFI_SUCCESS);  // 0x101 hard disks, 0x102 CD-ROMs
    Build(5);
    // Setup variable 8 is "LegacyDevOrder" itself, as on the board, so the enumeration's
    // rebuild of the groups reaches the cached copy.
    SETUP_VARIABLE* legacyOrder = GetSetupVariable(kVariableIndexLegacyDevOrder);
    legacyOrder->Guid = kLegacyDevOrderVariableGuid;
    std::char_traits<char16_t>::copy(legacyOrder->Name, u"LegacyDevOrder", 15);
    legacyOrder->Flags = 0;
    SeedBootOrder({0x101, 0x102});
    int sessions = 0;
    std::string patched;
    mInSetup = [&] {
        if (++sessions == 2)
            return ResetFromSetup();
        // What a save of the BBS-priority page leaves: the hard disks' first device disabled,
        // and the order of the two groups alone.
        const BOOT_OPTION_ENTRY* disks = FindBootOption(0x101);
        VARIABLE_CACHE_ENTRY& order = gVariableCache[kVariableIndexLegacyDevOrder];
        if (disks && order.Buffer && disks->GroupOffset + 8u <= order.Size) {
            order.Buffer[disks->GroupOffset + 7] = 0xFF;
            patched = "yes";
        }
        SeedBootOrder({0x101, 0x102});
        return EFI_SUCCESS;
    };
    mKeys.Push(kScanDelete, 0);
    EXPECT_FALSE(Run());
    ASSERT_EQ(patched, "yes");
    EXPECT_EQ(StandInLastLegacyBoot().Boots, 2u);  // the CD-ROM group's second device retried
    EXPECT_EQ(StandInLastLegacyBoot().BbsType, kBbsCdrom);
    UninstallLegacyBiosStandIn();
}

// A legacy BIOS that records each boot and, at the third, lets the machine reset.
struct FakeLegacyBios {
    EFI_LEGACY_BIOS_PROTOCOL protocol = {};
    UINT8 table[2 * kBbsEntrySize] = {};
    std::vector<int> types;  // the BBS type of each boot's path; -1 for none
    static FakeLegacyBios* self;

    FakeLegacyBios() {
        self = this;
        // Entry 0 is not to be booted; entry 1, a hard disk, comes first.
        table[0] = 0xFC, table[1] = 0xFF;
        table[kBbsEntrySize] = 0, table[kBbsEntrySize + 1] = 0;
        table[kBbsEntrySize + kBbsEntryTypeOffset] = kBbsHardDisk;
        protocol.LegacyBoot = Boot;
        protocol.GetBbsInfo = Info;
    }
    static EFI_STATUS EFIAPI Boot(EFI_LEGACY_BIOS_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* path, UINT32, VOID*) {
        const auto* node = reinterpret_cast<const UINT8*>(path);
        self->types.push_back(path && node[0] == BBS_DEVICE_PATH && node[1] == BBS_BBS_DP ? node[4] | node[5] << 8 : -1);
        if (self->types.size() == 3)
            gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
        return EFI_NOT_FOUND;
    }
    static EFI_STATUS EFIAPI Info(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, VOID** hddInfo, UINT16* bbsCount,
                                  UINT8** bbsTable) {
        *hddCount = 0;
        *hddInfo = nullptr;
        *bbsCount = 2;
        *bbsTable = self->table;
        return EFI_SUCCESS;
    }
};
FakeLegacyBios* FakeLegacyBios::self = nullptr;

// Under the user level nothing bootable never leads into setup: the road goes round
// "BootNext", "BootOrder", the fallback and a legacy boot of the first BBS device, which
// gets a path of that device's type, never none.
TEST_F(RoadTest, TheUserLevelNeverEntersSetup) {
    Build(0);
    Os(1, true, EFI_LOAD_ERROR);
    SeedBootOrder({1});
    FakeLegacyBios bios;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kLegacyBiosProtocolGuid), EFI_NATIVE_INTERFACE,
                                            &bios.protocol),
              EFI_SUCCESS);
    gAccessLevel = 1;
    mKeys.Push(kScanDelete, 0);  // a setup request the user level may not follow
    EXPECT_FALSE(Run());
    EXPECT_EQ(bios.types, (std::vector<int>{kBbsHardDisk, kBbsHardDisk, kBbsHardDisk}));
    EXPECT_EQ(Count("boot 1"), 3u) << Joined();
    for (const std::string& e : mEvents)
        EXPECT_EQ(e.find("setup"), std::string::npos) << Joined();
    (void)gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID*>(&kLegacyBiosProtocolGuid), &bios.protocol);
}

// A second call while the road runs enters setup and returns what setup returned (or
// EFI_UNSUPPORTED under the user level, without setup); afterwards the outer session finds
// its own state: still in setup, the POST messages still closed, its POST status.
TEST_F(RoadTest, ANestedCallEntersSetupAndHandsTheOuterStateBack) {
    Build(5);
    Os(1);
    SeedBootOrder({1});
    struct Case {
        UINT32 level;
        EFI_STATUS nested;
        size_t sessions;
    } const cases[] = {{0, EFI_WARN_STALE_DATA, 2}, {1, EFI_UNSUPPORTED, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        mEvents.clear();
        ResetPostManager();
        int depth = 0;
        EFI_STATUS nested = EFI_SUCCESS;
        std::string outerAfter;
        mInSetup = [&]() -> EFI_STATUS {
            if (++depth > 1)
                return EFI_WARN_STALE_DATA;
            gPostStatus = kPostInSetup;  // as the graphical setup sets it
            gAccessLevel = c.level;
            nested = RunPostAndBoot();
            char line[64];
            snprintf(line, sizeof(line), "in=%u messages=%u status=%u nesting=%u", unsigned(gInSetup),
                     unsigned(gPostMessagesOpen), unsigned(gPostStatus), unsigned(gPostNestingCount));
            outerAfter = line;
            gAccessLevel = 0;
            return EFI_SUCCESS;
        };
        mKeys.Push(kScanF2, 0);
        EXPECT_FALSE(Run());
        EXPECT_EQ(nested, c.nested);
        EXPECT_EQ(outerAfter, "in=1 messages=0 status=5 nesting=1");
        EXPECT_EQ(size_t(std::count_if(mEvents.begin(), mEvents.end(),
                                       [](const std::string& e) { return e.rfind("setup status", 0) == 0; })),
                  c.sessions)
            << Joined();
        EXPECT_EQ(gInSetup, 0);  // the outer session ended before the boot
        EXPECT_EQ(mEvents.back(), "boot 1");
    }
}

// Another driver's fast-path launcher: records each launch and stays (its boot "failed").
int gFastLaunches = 0;
EFI_STATUS EFIAPI FastLaunch() {
    gFastLaunches++;
    return EFI_LOAD_ERROR;
}

// "BootFlow" 7 without a key: the row makes boot flow 7, the key wait ends at once, and the
// first option goes to the fast-path launcher, after which the road returns and "BootFlow"
// is 0. The fast-path launcher cannot boot a chosen option: a "BootNext" is kept for the next
// (normal) POST rather than deleted unbooted. A key held at power-on (seen by the second of
// polling the keyboard controller starts) ends the flow at once.
TEST_F(RoadTest, TheFastPath) {
    Build(10);
    Os(1);
    Os(2);
    SeedBootOrder({1});
    FAST_BOOT_LAUNCHER_PROTOCOL launcher = {FastLaunch};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kFastBootLauncherGuid),
                                            EFI_NATIVE_INTERFACE, &launcher),
              EFI_SUCCESS);
    struct Case {
        bool bootNext;
        bool keyHeld;
        EFI_STATUS result;
        int launches;
    } const cases[] = {{false, false, EFI_LOAD_ERROR, 1}, {true, false, EFI_NOT_STARTED, 0},
                       {false, true, EFI_UNSUPPORTED, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bootNext << c.keyHeld);
        mEvents.clear();
        ResetPostManager();
        ResetBootFlow();
        gFastLaunches = 0;
        Flow(kBootFlowFastPath);
        if (c.bootNext)
            mFirmware.SeedVariable(u"BootNext", kGlobalVariableGuid, kNvBsRt, U16(2));
        mFirmware.SetIoPort(0x64, c.keyHeld ? 0x1D : 0x1C);
        // The key arrives within the second of polling that a set output-buffer bit starts.
        if (c.keyHeld)
            mFirmware.At(500000, [this] { mKeys.Push(kScanF2, 0); });
        const size_t portWrites = mFirmware.IoWrites().size();
        ASSERT_TRUE(Run()) << Joined();
        EXPECT_EQ(mResult, c.result);
        EXPECT_EQ(gFastLaunches, c.launches);
        EXPECT_EQ(Count("boot 1") + Count("boot 2"), 0u) << Joined();  // nothing through the normal launch
        EXPECT_EQ(StoredFlow(), 0u);
        EXPECT_EQ(gPostNestingCount, 0u);
        EXPECT_EQ(mFirmware.FindVariable(u"BootNext", kGlobalVariableGuid).has_value(), c.bootNext);
        DeleteBootNext();
        EXPECT_EQ(WaitSeconds(), 0);
        // The keyboard controller's status goes to the POST code port.
        if (c.keyHeld)
            EXPECT_EQ(mFirmware.IoWrites().back(), (std::pair<uint16_t, uint8_t>{0x80, 0x1D}));
        else
            EXPECT_EQ(mFirmware.IoWrites().size(), portWrites);
    }
    (void)gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID*>(&kFastBootLauncherGuid), &launcher);
}

// Another driver's CMOS check, as the road relies on it: a report it asks to handle clears
// the failure flag, and its "enter setup" answer takes the road into setup.
struct FakeCmos {
    CMOS_CHECK_PROTOCOL check = {};
    CMOS_CHECK_FILTER_PROTOCOL filter = {};
    static inline int checks = 0;
    static inline UINT8 reportAnswer = 0;
    static VOID EFIAPI Check() {
        checks++;
        gRoad->mEvents.push_back("cmos check");
    }
    static EFI_STATUS EFIAPI Report(UINT8* enterSetup) {
        *enterSetup = reportAnswer;
        gRoad->mEvents.push_back("cmos report");
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Handle(CMOS_CHECK_PROTOCOL*) { return EFI_SUCCESS; }
};

TEST_F(RoadTest, ACmosReportLeadsIntoSetup) {
    Build(5);
    Os(1);
    SeedBootOrder({1});
    mFirmware.SeedVariable(u"CMOSfailflag", kCmosFailFlagVariableGuid, kNvBsRt, {0, 1});
    FakeCmos cmos;
    cmos.check.Check = FakeCmos::Check;
    cmos.check.Report = FakeCmos::Report;
    cmos.check.ReportFlag2 = 1;
    cmos.filter.HandleReport = FakeCmos::Handle;
    FakeCmos::reportAnswer = 1;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kCmosCheckProtocolGuid, &cmos.check, &kCmosCheckFilterProtocolGuid, &cmos.filter,
                                                     nullptr),
              EFI_SUCCESS);
    EXPECT_FALSE(Run());
    const std::vector<std::string> expected = {"checks", "cmos check", "cmos report", "wait-start", "wait-end",
                                               "setup status=4 in=1 messages=0", "setup-returned", "boot 1"};
    EXPECT_EQ(mEvents, expected) << Joined();
    EXPECT_EQ(mFirmware.FindVariable(u"CMOSfailflag", kCmosFailFlagVariableGuid)->data, (Bytes{0, 0}));
    (void)gBS->UninstallMultipleProtocolInterfaces(handle, &kCmosCheckProtocolGuid, &cmos.check, &kCmosCheckFilterProtocolGuid, &cmos.filter,
                                                   nullptr);
}

// No options and a flow whose fallback has nothing either: "No option to boot to." and a
// wait for a key; DEL then asks for setup.
TEST_F(RoadTest, NoOptionWaitsForAKey) {
    Build(0);
    Flow(kBootFlowNoAutomaticSetup);
    mInSetup = ResetFromSetup;
    mFirmware.At(5000000, [this] {
        mKeys.Push(kScanDelete, 0);
        mFirmware.PushKey({kScanDelete, 0});
    });
    EXPECT_FALSE(Run());
    const std::string console = mFirmware.ConsoleTextUtf8();
    EXPECT_NE(console.find("No option to boot to.\r\n\r\n\r\n"), std::string::npos) << console;
    EXPECT_EQ(mEvents.back(), "setup status=4 in=1 messages=0") << Joined();
    EXPECT_GE(mFirmware.Now(), 50000000u);  // it waited for the key
}

// Bad input: no key service on the console input, no graphics output and no setup data.
// The road says so on the debug console and boots after the default time-out.
class BareRoadTest : public BootTest {};

TEST_F(BareRoadTest, NoKeyServiceNoGraphicsNoSetupDataStillBoots) {
    bool booted = false;
    Bytes path = FilePath(u"\\os.efi");
    SeedBoot(1, LoadOption(1, u"os", path));
    SeedBootOrder({1});
    mFirmware.RegisterImageAtPath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                                  [&booted](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
                                      booted = true;
                                      gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
                                      return EFI_SUCCESS;
                                  });
    host::ClearDebugLog();
    EXPECT_TRUE(mFirmware.RunUntilReset([] { (void)RunPostAndBoot(); }));
    EXPECT_TRUE(booted);
    EXPECT_NEAR(double(mFirmware.Now()) / 1e7, kDefaultPostTimeoutSeconds, 0.5);
    const std::string& log = host::CapturedDebugLog();
    for (const char* line : {"POST: no key service on the console input", "POST: no graphics output",
                             "POST: no setup data", "POST: no boot time-out in the setup data"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
