// The special actions of a text-mode REF: a hand-built page whose REF is suppressed by a
// question stored under a variable GUID that the condition list carries as an action record.
#include <cstring>
#include <functional>

#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/road/post_manager.h"
#include "boot/text/text_ref_action.h"
#include "core/question_values.h"
#include "core/setup_data.h"
#include "core/upcalls.h"
#include "support/setup_tables_builder.h"
#include "text_popup_scene.h"
#include "uefi/hii_ifr.h"

namespace {

using namespace popup_test;
using Bytes = std::vector<uint8_t>;

constexpr EFI_GUID kActionGuid = {0x5a1d2e3f, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
constexpr EFI_GUID kPlainGuid = {0x5a1d2e3f, 0x2222, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};
constexpr UINT16 kQuestion = 0x31;

std::vector<UINT64> gExitActions;
BOOLEAN RecordExitAction(UINT64 id) {
    gExitActions.push_back(id);
    return TRUE;
}

class TextSpecialAction : public PopupScene {
protected:
    tables_test::TableBuilder tables;
    // SUPPRESS_IF { EQ_ID_VAL question == id } REF END, then the question that is compared.
    Bytes ifr;
    Bytes list;  // the condition list: the action record, then a plain GUID entry after it
    UINT16 page = 0;

    void Build() {
        ifr = {EFI_IFR_SUPPRESS_IF_OP, 0x82,                         // 2 bytes, scope
               EFI_IFR_EQ_ID_VAL_OP,   6,    UINT8(kQuestion), 0, 0, 0,
               EFI_IFR_REF_OP,         5,    0,    0,    0,           // REF: prompt, help, form 0
               EFI_IFR_END_OP,         2,
               EFI_IFR_CHECKBOX_OP,    14};
        ifr.resize(ifr.size() + 12);
        tables.Ifr(ifr);
        list.assign(12, 0);
        const UINT32 header[3] = {2, 12, UINT32(12 + sizeof(SETUP_ACTION_RECORD))};
        std::memcpy(list.data(), header, sizeof(header));
        list.resize(list.size() + sizeof(SETUP_ACTION_RECORD));
        list.insert(list.end(), reinterpret_cast<const UINT8*>(&kPlainGuid),
                    reinterpret_cast<const UINT8*>(&kPlainGuid) + sizeof(EFI_GUID));
        mVariable = tables.Variable(Bytes(8, 0), 1, kVariableEfiStore);
        page = tables.Page();
        SETUP_CONTROL ref = {};
        ref.ControlType = kControlRef;
        ref.DestinationPageIndex = kNoDestinationPage;
        ref.Opcode = reinterpret_cast<UINT64>(&ifr[8]);
        ref.ConditionScope = reinterpret_cast<UINT64>(&ifr[0]);
        tables.Control(page, ref);
        SETUP_CONTROL question = {};
        question.ControlType = kControlCheckbox;
        question.QuestionId = kQuestion;
        question.VariableIndex = mVariable;
        question.Opcode = reinterpret_cast<UINT64>(&ifr[15]);
        tables.Control(page, question);
        tables.Install();
        StoreQuestionGuid(kActionGuid);
        gConditionGuidList = reinterpret_cast<UINT32*>(list.data());
    }
    // The action record the list carries, and the id the REF's condition compares against.
    void SetAction(UINT8 flags, UINT8 kind, UINT16 id, const char16_t* paths = u"") {
        SETUP_ACTION_RECORD record = {};
        record.VariableGuid = kActionGuid;
        record.Flags = flags;
        record.Kind = kind;
        for (size_t i = 0; paths[i] && i < kActionPathChars; i++)
            record.Paths[i] = paths[i];
        std::memcpy(&list[12], &record, sizeof(record));
        ifr[6] = UINT8(id);
        ifr[7] = UINT8(id >> 8);
    }
    void StoreQuestionGuid(const EFI_GUID& guid) {
        // The builder packs its records without alignment: the GUID goes in by bytes.
        std::memcpy(reinterpret_cast<UINT8*>(const_cast<SETUP_VARIABLE*>(GetSetupVariable(mVariable))) +
                        offsetof(SETUP_VARIABLE, Guid),
                    &guid, sizeof(guid));
    }
    uint32_t mVariable = 0;
    SETUP_CONTROL* Ref() { return GetPageControl(GetSetupPage(page), 0); }

    void SetUp() override {
        PopupScene::SetUp();
        gExitActions.clear();
        gCoreUpcalls.RunExitAction = RecordExitAction;
        // The text application's action source, which its message boxes read.
        VOID* memory = nullptr;
        ASSERT_EQ(gUiActionSourceMethods.Create(&memory), EFI_SUCCESS);
        gActionSource = static_cast<UI_ACTION_SOURCE*>(memory);
    }
    void TearDown() override {
        if (gActionSource)
            (void)gActionSource->Methods->Destroy(gActionSource, TRUE);
        gActionSource = nullptr;
        gConditionGuidList = nullptr;
        // The caches the boxes made go before the core's reset forgets them.
        FreeLanguageTable();
        FreeGlyphWidthCache();
        tables.Uninstall();
        PopupScene::TearDown();
    }
};

TEST_F(TextSpecialAction, EachKindDoesWhatItsRecordSaysAndSaysWhetherThePageStays) {
    struct Case {
        const char* name;
        UINT8 flags, kind;
        UINT16 id;
        BOOLEAN stays;
        std::function<void()> check;
    } cases[] = {
        {"exit action", kActionFlagKind, kActionExit, 9, TRUE,
         [] { EXPECT_EQ(gExitActions, std::vector<UINT64>{9}); }},
        {"disk record", kActionFlagKind, kActionHddSecurity, 3, FALSE, [] { EXPECT_EQ(gSelectedHddDrive, 3); }},
        {"driver health list", kActionFlagKind, kActionDriverHealthCount, 0, FALSE, [] {}},
        {"unknown kind", kActionFlagKind, 0x40, 1, FALSE, [] { EXPECT_TRUE(gExitActions.empty()); }},
        {"no flag", 0, kActionExit, 9, FALSE, [] { EXPECT_TRUE(gExitActions.empty()); }},
    };
    Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gExitActions.clear();
        SetAction(c.flags, c.kind, c.id);
        EXPECT_EQ(RunSpecialAction(Ref()), c.stays);
        c.check();
    }
}

// The list's entries are variable GUIDs: a plain one is no action record and is never read
// past its 16 bytes, and a REF without a compared question has none.
TEST_F(TextSpecialAction, APlainGuidEntryIsNoAction) {
    Build();
    SetAction(kActionFlagKind, kActionExit, 9);
    StoreQuestionGuid(kPlainGuid);
    UINT32 id = 0;
    EXPECT_EQ(GetControlSpecialAction(Ref(), &id), nullptr);
    EXPECT_FALSE(RunSpecialAction(Ref()));
    EXPECT_TRUE(gExitActions.empty());
    EXPECT_FALSE(RunSpecialAction(nullptr));
}

// A boot-now action with a reset due asks "Save & reset" first: Yes saves and makes the reset
// due as saved once; No keeps the session as it was. Neither boots.
TEST_F(TextSpecialAction, ABootWithAResetDueAsksToSaveAndReset) {
    Build();
    SetAction(kActionFlagKind, kActionBootNow, 0);
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        gResetRequired = 1;
        gSetupSavedOnce = 0;
        if (yes)
            keys->Push({0, u'\r'});
        else
            keys->Push({{kScanRight, 0}, {0, u'\r'}});
        EXPECT_TRUE(RunSpecialAction(Ref()));
        EXPECT_EQ(keys->Pending(), 0u);
        EXPECT_EQ(gSetupSavedOnce, yes ? 1 : 0);
        EXPECT_EQ(gResetRequired, 1);
    }
}

// A listed path that does not boot puts the screen back and shows the warning with one Ok.
TEST_F(TextSpecialAction, APathThatDoesNotBootShowsTheWarningOverTheScreenItWasOn) {
    Build();
    SetAction(kActionFlagBootPaths, 0, 1, u"\\EFI\\none\\a.efi|\\EFI\\none\\b.efi");
    DrawTextAt(3, 4, u"page under the action", 0x07);
    keys->Push({0, u'\r'});
    EXPECT_TRUE(RunSpecialAction(Ref()));
    EXPECT_EQ(keys->Pending(), 0u);  // the warning took the Enter
    EXPECT_TRUE(ScreenHas("page under the action")) << Screen();
}

}  // namespace
