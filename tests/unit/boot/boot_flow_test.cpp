// The boot-flow table over hand-built setup pages: what each code's row answers before the
// key wait and after the options failed, the page it opens first, "TPMBootFlow" over
// "BootFlow" and its consumption, copies with runtime access, the boot menu's refusal under the user password, a row's timed message on a
// console larger than the text screens, and a "BootFlow" another driver made with other
// attributes.
#include <cstring>
#include <string>
#include <vector>

#include "boot/road/boot_flow.h"
#include "boot/road/post_manager.h"
#include "boot/passwords/system_password.h"
#include "boot/text/text_screen.h"
#include "boot_fixture.h"
#include "core/password_encode.h"
#include "strings/string_ids.h"
#include "support/setup_tables_builder.h"

namespace {

using namespace boot_test;

// Written out, not taken from the code's macro, so that a wrong digit there shows.
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

Bytes Code(uint32_t code) {
    Bytes out;
    PutU32(out, code);
    return out;
}

Bytes Record(const CHAR16* user, const CHAR16* administrator) {
    Bytes record(81, 0);
    if (user[0])
        EXPECT_EQ(EncodePasswordSlot(user, record.data()), EFI_SUCCESS);
    if (administrator[0])
        EXPECT_EQ(EncodePasswordSlot(administrator, record.data() + 40), EFI_SUCCESS);
    return record;
}

VOID EFIAPI CountSignal(EFI_EVENT, VOID* count) { ++*static_cast<int*>(count); }

class BootFlowTest : public BootTest {
protected:
    // Pages 1 to 3 open the rows of codes 1 (class 0xF00C), 2 (0x40) and the update
    // utility (class 1, form 0x2714); no page has class 0x79. Variable 5 is the password
    // record.
    void Build(const Bytes& passwords = Bytes(81, 0)) {
        for (int i = 0; i < 5; i++)
            mTables.Variable({0});
        mTables.Variable(passwords);
        mTables.FormSet(EFI_GUID{1, 0, 0, {}}, 0xF00C);
        mTables.FormSet(EFI_GUID{2, 0, 0, {}}, 0x40);
        mTables.FormSet(EFI_GUID{3, 0, 0, {}}, 1);
        mTables.Page(tables_test::TableBuilder::kHandle, 1, 0, 0);
        mTables.Page(tables_test::TableBuilder::kHandle, 1, 0, 1);
        mTables.Page(tables_test::TableBuilder::kHandle, 0x2714, 0, 2);
        mTables.Install();
    }
    void Flow(uint32_t code) { mFirmware.SeedVariable(u"BootFlow", kBootFlowVariableGuid, kBs, Code(code)); }

    tables_test::TableBuilder mTables;
};

TEST_F(BootFlowTest, EachCodesRowBeforeTheKeyWaitAndAfterTheOptions) {
    Build();
    struct Case {
        uint32_t code;
        UINT8 setupBefore;  // gEnterSetupRequest when the row runs
        EFI_STATUS entry, fallback;
        UINT8 setupAfter;
        UINT32 startPage;
    } const cases[] = {
        {0, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 0, 0},
        {1, 0, EFI_UNSUPPORTED, EFI_NOT_STARTED, 1, 1},      // keep-status 0: stay in setup
        {2, 0, EFI_SUCCESS, EFI_NOT_STARTED, 1, 2},
        {4, 0, EFI_SUCCESS, EFI_NOT_STARTED, 1, 3},          // boot to the firmware UI
        {0xA001, 0, EFI_SUCCESS, EFI_NOT_STARTED, 1, 3},
        {9, 0, EFI_SUCCESS, EFI_NOT_STARTED, 0, 0},          // its page does not exist
        {5, 1, EFI_NOT_STARTED, EFI_NOT_STARTED, 0, 0},      // clears the setup request
        {0xA, 0, EFI_NOT_FOUND, EFI_UNSUPPORTED, 0, 0},      // no hot key chosen
        {0x1005, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 0, 0},     // no handler claimed a key
        {0x1234, 1, EFI_SUCCESS, EFI_SUCCESS, 1, 0},         // no row: a normal boot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Flow(c.code);
        gEnterSetupRequest = c.setupBefore;
        gStartPageIndex = 0;
        EXPECT_EQ(RunBootFlowEntry(), c.entry);
        const UINT8 afterEntry = gEnterSetupRequest;
        EXPECT_EQ(RunBootFlowFallback(), c.fallback);
        EXPECT_EQ(afterEntry, c.setupAfter);
        EXPECT_EQ(gStartPageIndex, c.startPage);
        gEnterSetupRequest = 0;
    }
}

// "TPMBootFlow" wins when not zero, and is one request: the first read of a POST deletes
// it, and its code holds for the rest of that POST only.
TEST_F(BootFlowTest, TpmBootFlowWinsWhenNotZeroAndIsConsumed) {
    Build();
    Flow(5);
    mFirmware.SeedVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid, EFI_VARIABLE_NON_VOLATILE | kBs, Code(2));
    EXPECT_EQ(ReadCurrentBootFlow(), 2u);
    EXPECT_FALSE(mFirmware.FindVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid));
    EXPECT_EQ(ReadCurrentBootFlow(), 2u);
    StartBootFlowPost();
    EXPECT_EQ(ReadCurrentBootFlow(), 5u);
    StartBootFlowPost();
    mFirmware.SeedVariable(u"TPMBootFlow", kTpmBootFlowVariableGuid, kBs, Code(0));
    EXPECT_EQ(ReadCurrentBootFlow(), 5u);
    // Too short to hold a code: none.
    mFirmware.SeedVariable(u"BootFlow", kBootFlowVariableGuid, kBs, {5, 0});
    EXPECT_EQ(ReadCurrentBootFlow(), 0u);
}

// An operating system can make either variable, but only with runtime access: such a copy
// is never acted on (flow 1 would hold every POST in setup, flow 7 end the road) and is
// deleted. Firmware's own attributes (boot-service access, volatile or not) are taken.
TEST_F(BootFlowTest, ACopyWithRuntimeAccessIsDeletedUnread) {
    Build();
    constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | kBs;
    constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
    struct Case {
        const CHAR16* name;
        const EFI_GUID* guid;
        UINT32 attributes;
        uint32_t code;
        uint32_t read;
    } const cases[] = {
        {u"BootFlow", &kBootFlowVariableGuid, kNvBsRt, 1, 0},
        {u"BootFlow", &kBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, 0},
        {u"TPMBootFlow", &kTpmBootFlowVariableGuid, kNvBsRt, 7, 0},
        {u"BootFlow", &kBootFlowVariableGuid, kNvBs, 1, 1},
        {u"TPMBootFlow", &kTpmBootFlowVariableGuid, kBs, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        StartBootFlowPost();
        mFirmware.SeedVariable(c.name, *c.guid, c.attributes, Code(c.code));
        EXPECT_EQ(ReadCurrentBootFlow(), c.read);
        if (c.read == 0) {
            EXPECT_EQ(RunBootFlowEntry(), EFI_SUCCESS);
            EXPECT_EQ(RunBootFlowFallback(), EFI_UNSUPPORTED);
        }
        const bool kept = c.read != 0 && c.guid == &kBootFlowVariableGuid;
        EXPECT_EQ(mFirmware.FindVariable(c.name, *c.guid).has_value(), kept);
        (void)gRT->SetVariable(const_cast<CHAR16*>(c.name), const_cast<EFI_GUID*>(c.guid), 0, 0, nullptr);
    }
}

// The fast path: the row sets boot flow 7 and skips the key wait; after the options it tries
// removable media, announces the fallback, tries the fallback file, and answers
// EFI_UNSUPPORTED when both fail.
TEST_F(BootFlowTest, FastPathFallsBackToRemovableMediaAndTheFallbackFile) {
    Build();
    Flow(7);
    int announced = 0;
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &announced, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kBootFallbackGuid), event, &registration), EFI_SUCCESS);
    gEnterSetupRequest = 1;
    EXPECT_EQ(RunBootFlowEntry(), EFI_NOT_STARTED);
    EXPECT_EQ(gBootFlow, 7u);
    EXPECT_EQ(gEnterSetupRequest, 0);
    EXPECT_EQ(RunBootFlowFallback(), EFI_UNSUPPORTED);
    EXPECT_EQ(announced, 1);
    (void)gBS->CloseEvent(event);
}

TEST_F(BootFlowTest, TheBootMenuIsNoWayAroundTheUserPassword) {
    struct Case {
        const CHAR16* user;
        const CHAR16* administrator;
        UINT32 level;
        bool opens;
    } const cases[] = {
        {u"", u"", 0, true},     {u"", u"A", 0, true},    {u"U", u"", 0, false},
        {u"U", u"", 1, false},   {u"U", u"A", 1, false},  {u"U", u"A", 2, true},
    };
    for (const Case& c : cases) {
        Build(Record(c.user, c.administrator));
        Flow(6);
        gAccessLevel = c.level;
        gEnterSetupRequest = 0;
        gPostStatus = kPostKeyWait;
        EXPECT_EQ(RunBootFlowEntry(), EFI_SUCCESS);
        EXPECT_EQ(gEnterSetupRequest, c.opens ? 1 : 0);
        EXPECT_EQ(gPostStatus, c.opens ? UINT64(kPostBootMenuRequested) : UINT64(kPostKeyWait));
        mTables.Uninstall();
        mTables = tables_test::TableBuilder();
    }
}

// A row with a message on a console of 132 x 50: the text screens hold 100 x 31, and the
// message's timer closes it.
TEST_F(BootFlowTest, ATimedMessageOnALargeConsole) {
    Build();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
    mFirmware.SetConsoleModes({{132, 50}});
    BOOT_FLOW_ENTRY* row = FindBootFlowEntry(0);
    ASSERT_NE(row, nullptr);
    row->MessageId = STR_ENTERING_BOOT_MENU;
    row->MessageTimeout = 2;
    Flow(0);
    EXPECT_EQ(RunBootFlowEntry(), EFI_SUCCESS);
    EXPECT_EQ(gTextScreenColumns, 100u);
    EXPECT_EQ(gTextScreenRows, 31u);
    EXPECT_NE(gBootFlowMessageBox, nullptr);
    EXPECT_NE(mFirmware.ConsoleTextUtf8().find("Entering Boot Menu..."), std::string::npos);
    mFirmware.AdvanceClock(2000000);
    EXPECT_EQ(gBootFlowMessageBox, nullptr);
    ReleaseTextScreenBuffers();
    FreeGlyphWidthCache();
}

// Another driver made "BootFlow" non-volatile: the write with boot-service access is
// refused, so the variable is made again and the caller is told.
TEST_F(BootFlowTest, ABootFlowOfOtherAttributesIsMadeAgain) {
    mFirmware.SeedVariable(u"BootFlow", kBootFlowVariableGuid, EFI_VARIABLE_NON_VOLATILE | kBs, Code(0));
    EXPECT_EQ(WriteBootFlow(4), EFI_WARN_WRITE_FAILURE);
    auto flow = mFirmware.FindVariable(u"BootFlow", kBootFlowVariableGuid);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->attributes, kBs);
    EXPECT_EQ(flow->data, Code(4));
    EXPECT_EQ(WriteBootFlow(6), EFI_SUCCESS);
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"BootFlow");
    EXPECT_EQ(WriteBootFlow(7), EFI_DEVICE_ERROR);
    mFirmware.FailSetVariable(EFI_SUCCESS);
}

}  // namespace
