// The graphical dialogs run modally over a plain return screen, driven by keys one turn at a
// time (a key per turn, as the board's service gives them): the list popup's choice by
// position, its limits and the caller's array, the progress box's texts and bar, the edit
// box's commit, cancel and bounds, and golden frames of each dialog at 1024 x 768 and at
// 1920 x 1080 (the design scaled). SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "boot/language_table.h"
#include "boot/options/boot_now_list.h"
#include "core/hooks.h"
#include "core/hii_access.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "gsetup/widget_factory.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "strings/string_ids.h"
#include "system/post_status.h"
#include "system/extended_key_input.h"
#include "tests/unit/gsetup/item_tree_fixture.h"
#include "tests/unit/support/fake_input.h"
#include "tests/unit/support/golden_frame.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/option_list.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr CHAR16 kEnter = u'\r';

struct Key {
    UINT16 scan;
    CHAR16 character;
};
const Key kDown = {SCAN_DOWN, 0};
const Key kReturn = {0, kEnter};
const Key kEscape = {SCAN_ESC, 0};
const Key kTab = {0, u'\t'};
const Key kEnd = {SCAN_END, 0};

// The board's key service as the GUI reads it: at most one key per turn (the GUI drops what
// queued up during a turn). With no key left, `idle` runs once per turn; a dialog that
// still runs after many idle turns is ended with Esc and the test fails.
class ScriptedKeys {
public:
    ScriptedKeys() {
        mShell.protocol = {nullptr, Read, nullptr};
        mShell.owner = this;
    }
    void Attach() { GetGuiState()->ExtendedKeyInput = &mShell.protocol; }
    void Push(std::initializer_list<Key> keys) {
        for (const Key& key : keys)
            mKeys.push_back(key);
    }
    std::function<void()> idle;
    int idleTurns = 0;

private:
    struct Shell {
        EXTENDED_KEY_INPUT_PROTOCOL protocol;
        ScriptedKeys* owner;
    };
    static EFI_STATUS EFIAPI Read(EXTENDED_KEY_INPUT_PROTOCOL* This, GUI_KEY_DATA* key) {
        ScriptedKeys* self = reinterpret_cast<Shell*>(This)->owner;
        if (self->mDelivered) {
            self->mDelivered = false;  // the drain after a key
            return EFI_NOT_READY;
        }
        if (self->mKeys.empty()) {
            if (self->idle) {
                auto idle = self->idle;
                idle();
            }
            if (self->mKeys.empty() && ++self->idleTurns > 200) {
                ADD_FAILURE() << "a dialog still runs after 200 idle turns";
                self->mKeys.push_back(kEscape);
                self->idleTurns = 0;
            }
            if (self->mKeys.empty())
                return EFI_NOT_READY;
        }
        *key = {};
        key->ScanCode = self->mKeys.front().scan;
        key->UnicodeChar = self->mKeys.front().character;
        self->mKeys.pop_front();
        self->mDelivered = true;
        return EFI_SUCCESS;
    }
    Shell mShell;
    std::deque<Key> mKeys;
    bool mDelivered = false;
};

POST_MENU_ITEM Entry(UINT16 textId, UINT8 state = kPostMenuItemNormal) {
    POST_MENU_ITEM item = {};
    item.TextId = textId;
    item.State = state;
    return item;
}

class DialogsTest : public ItemTreeTest {
protected:
    explicit DialogsTest(INT32 width = 1024, INT32 height = 768)
        : ItemTreeTest(width, height), gop(width, height), width(width), height(height) {
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = UINT32(width);
        surface->ScreenHeight = UINT32(height);
        keys.Attach();
        GetGuiState()->PointerAdapter = &pointer;
        EXPECT_EQ(GetPointerDispatcher()->PushHitTestRoot(GetRootComponent()->GetNode()), EFI_SUCCESS);
        BuildLanguageList();  // the dialogs store their texts in every language
        // The screen the dialogs return to: a plain page.
        static const SCREEN_LAYOUT_ROW layout[] = {
            {nullptr, 0, 0, 0, WIDGET_KIND_PAGE_CONTAINER, 0, 1, 0x7700},
            {nullptr, STR_ENTER_SETUP, 0, 105, WIDGET_KIND_STATIC_TEXT, 1, 2, 0x7701},
            {},
        };
        static const PROPERTY_ROW properties[] = {
            {0x7700, 303, {0x00, 0x04}}, {0x7700, 304, {0x00, 0x03}}, {0x7700, 306, {0x3E, 0x24, 0x10, 0xFF}},
            {0x7700, 0, {}},             {0x7701, 301, {40}},         {0x7701, 302, {40}},
            {0x7701, 303, {0x00, 0x02}}, {0x7701, 304, {40}},         {0x7701, 305, {0xFF, 0xFF, 0xFF, 0xFF}},
            {0x7701, 310, {18}},         {0x7701, 0, {}},             {},
        };
        EXPECT_EQ(BuildItemTreeFromLayout(layout, properties, nullptr, &page, nullptr), EFI_SUCCESS);
        gReturnScreen = page;
        ShowItemTree(page, nullptr);
    }
    ~DialogsTest() override {
        ReleaseDialogs();
        FreeConfirmDialog();
        gReturnScreen = nullptr;
        gReturnFocusRecord = nullptr;
        FreeItemTree(page);
        FreeBuffer(page);
        gDialogOpen = 0;
        FreeLanguageTable();
        GetGuiState()->PointerAdapter = nullptr;
    }

    // The caller's menu through the POST-manager slot, answered by the keys.
    EFI_STATUS Menu(std::vector<POST_MENU_ITEM>& entries, std::initializer_list<Key> script, UINT16* selection) {
        keys.Push(script);
        return ShowGuiListPopup(nullptr, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_HELP, entries.data(),
                                UINT16(entries.size()), selection);
    }
    // A left click at a screen position, over the next turns.
    void Click(INT32 x, INT32 y) {
        pointer.Move(x, y);
        pointer.Move(x, y, 1);
        pointer.Move(x, y);
    }
    // The screen as it is now against the dialog's golden frame at this size.
    void CheckGolden(const std::string& dialog) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup",
                                              dialog + "_" + std::to_string(width) + "x" + std::to_string(height),
                                              UINT32(width), UINT32(height), gop.Pixels());
    }

    host::FramebufferGop gop;
    const INT32 width, height;
    ScriptedKeys keys;
    FakePointerAdapter pointer;
    ITEM_NODE* page = nullptr;
};

// The golden-frame tests run at both screen sizes.
struct SCREEN_SIZE {
    INT32 width, height;
};
class DialogGoldens : public DialogsTest, public testing::WithParamInterface<SCREEN_SIZE> {
protected:
    DialogGoldens() : DialogsTest(GetParam().width, GetParam().height) {}
};
INSTANTIATE_TEST_SUITE_P(Screens, DialogGoldens, testing::Values(SCREEN_SIZE{1024, 768}, SCREEN_SIZE{1920, 1080}),
                         [](const testing::TestParamInfo<SCREEN_SIZE>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---- Message box ----

// The confirm dialog's node of that object id: its x and the own string it shows.
INT32 NodeX(INT32 objectId) {
    CDrawNode* node = ItemDrawNode(FindItemById(gConfirmDialog, objectId));
    return node != nullptr ? node->GetX() : -1;
}
UINT16 NodeString(INT32 objectId) {
    ITEM_NODE* node = FindItemById(gConfirmDialog, objectId);
    return node != nullptr ? static_cast<ITEM_GUI_PAYLOAD*>(node->Record->Payload)->StringId : 0;
}
std::u16string NodeText(INT32 objectId) {
    PoolPtr<CHAR16> text(GetHiiString(HII_HANDLE_SYSTEM, NodeString(objectId)));
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text.Get())) : u"";
}
// The Ok button's x in the shared property table.
UINT32 TableOkX() {
    for (UINTN i = 0; i < kConfirmDialogPropertyRows; i++)
        if (kConfirmDialogProperties[i].ObjectId == UINT32(kConfirmOkObjectId) && kConfirmDialogProperties[i].Code == 301)
            return kConfirmDialogProperties[i].Value[0] | kConfirmDialogProperties[i].Value[1] << 8;
    return 0;
}

TEST_F(DialogsTest, EachButtonSetAnswersAndTheNextBoxHasItsOwnButtons) {
    struct Case {
        UINT8 type;
        std::vector<Key> script;
        UINT32 answer;
        INT32 okX;
        INT32 cancelX;  // -1: no Cancel button
        UINT16 okText;
    };
    const Case cases[] = {
        {kMessageBoxOk, {kReturn}, kMessageBoxAccepted, 480, -1, STR_OK},
        {2, {kReturn}, kMessageBoxAccepted, 520, 660, STR_OK},  // after the one-button box
        {2, {kTab, kReturn}, kMessageBoxRefused, 520, 660, STR_OK},
        {kMessageBoxYesNo, {kReturn}, kMessageBoxAccepted, 520, 660, STR_YES},
        {kMessageBoxYesNo, {kTab, kReturn}, kMessageBoxRefused, 520, 660, STR_YES},
        {kMessageBoxYesNo, {kEscape}, kMessageBoxRefused, 520, 660, STR_YES},
        {kMessageBoxOk, {kEscape}, kMessageBoxRefused, 480, -1, STR_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " keys " << c.script.size());
        INT32 okX = 0, cancelX = 0;
        UINT16 okText = 0;
        UINT32 tableX = 0;
        keys.idle = [&] {
            keys.idle = nullptr;
            okX = NodeX(kConfirmOkObjectId);
            cancelX = NodeX(kConfirmCancelObjectId);
            okText = NodeString(kConfirmOkObjectId);
            tableX = TableOkX();
            for (const Key& key : c.script)
                keys.Push({key});
        };
        UINT8 answer = 0xFF;
        EXPECT_EQ(ShowGuiMessageBoxIds(STR_ERROR, STR_INVALID_INPUT_RANGE, c.type, &answer), EFI_SUCCESS);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(okX, c.okX);
        EXPECT_EQ(cancelX, c.cancelX);
        EXPECT_EQ(okText, c.okText);
        EXPECT_EQ(tableX, 520u);  // the shared table is never edited
        EXPECT_EQ(gDialogOpen, 0);
        EXPECT_EQ(gCurrentScreen, page);
    }
}

TEST_F(DialogsTest, ABoxOpenedInsideAnotherGivesTheOuterBoxItsDialogBack) {
    // The outer box asks Ok / Cancel; while its loop runs, a caller of the POST-manager slot
    // opens a one-button box, which is answered.
    UINT8 innerAnswer = 0xFF;
    std::u16string titleAfter, messageAfter;
    INT32 okAfter = 0, cancelAfter = 0;
    UINT8 openAfter = 0;
    keys.idle = [&] {
        keys.idle = nullptr;
        keys.Push({kReturn});
        EXPECT_EQ(ShowGuiMessageBoxText((CHAR16*)u"Inner", (CHAR16*)u"Inner message", kMessageBoxOk, &innerAnswer),
                  EFI_SUCCESS);
        titleAfter = NodeText(kConfirmTitleObjectId);
        messageAfter = NodeText(kConfirmMessageObjectId);
        okAfter = NodeX(kConfirmOkObjectId);
        cancelAfter = NodeX(kConfirmCancelObjectId);
        openAfter = gDialogOpen;
        keys.Push({kTab, kReturn});
    };
    UINT8 outerAnswer = 0xFF;
    EXPECT_EQ(ShowGuiMessageBoxText((CHAR16*)u"Outer", (CHAR16*)u"Outer message", 2, &outerAnswer), EFI_SUCCESS);
    EXPECT_EQ(innerAnswer, kMessageBoxAccepted);
    EXPECT_EQ(titleAfter, u"Outer");
    EXPECT_EQ(messageAfter, u"Outer message");
    EXPECT_EQ(okAfter, 520);
    EXPECT_EQ(cancelAfter, 660);
    EXPECT_EQ(openAfter, 1);
    EXPECT_EQ(outerAnswer, kMessageBoxRefused);  // Cancel of the outer box
    EXPECT_EQ(gDialogOpen, 0);
    EXPECT_EQ(gCurrentScreen, page);
}

TEST_P(DialogGoldens, TheMessageBoxesMatchTheirGoldenFrames) {
    const std::pair<UINT8, const char*> boxes[] = {{kMessageBoxOk, "dialog_message_ok"},
                                                   {kMessageBoxYesNo, "dialog_message_yes_no"}};
    for (const auto& [type, name] : boxes) {
        keys.idle = [&, name = name] {
            if (keys.idleTurns < 3)
                return;
            keys.idle = nullptr;
            CheckGolden(name);
            // The page (0x10243E) shows through the dim layer once: black at alpha 70 of 255
            // leaves about 73 % of its brightness.
            const uint32_t dimmed = gop.Pixels()[5 * size_t(width) + 5];
            EXPECT_NEAR(int(dimmed >> 8 & 0xFF), 0x24 * 185 / 255, 2) << name;
            EXPECT_NEAR(int(dimmed & 0xFF), 0x3E * 185 / 255, 2) << name;
            keys.Push({kEscape});
        };
        keys.idleTurns = 0;
        EXPECT_EQ(ShowGuiMessageBoxWithText(STR_WARNING, u"The boot device could not be started.", type, nullptr),
                  EFI_SUCCESS);
    }
}

// ---- List popup ----

TEST_F(DialogsTest, AChoiceIsTheCallersPositionWhateverOtherEntriesShareItsText) {
    struct Case {
        const char* name;
        std::vector<POST_MENU_ITEM> entries;
        std::vector<Key> script;
        UINT16 selection;
    };
    const Case cases[] = {
        // 5, 1, 7: the middle one is not shown; the second shown is the caller's third.
        {"hidden id", {Entry(STR_OK), Entry(kPostMenuItemNotShownId), Entry(STR_CANCEL)}, {kDown, kReturn}, 2},
        // Two entries of one text: the second is the one chosen.
        {"repeated id", {Entry(STR_YES), Entry(STR_NO), Entry(STR_YES)}, {kDown, kDown, kReturn}, 2},
        // Hidden and hot-key entries come after the shown ones in the popup, never chosen.
        {"states",
         {Entry(STR_YES, kPostMenuItemHidden), Entry(STR_NO), Entry(STR_OK, kPostMenuItemHiddenHotKey), Entry(STR_NO)},
         {kDown, kReturn},
         3},
        {"first", {Entry(STR_YES), Entry(STR_NO)}, {kReturn}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<POST_MENU_ITEM> entries = c.entries;
        const std::vector<POST_MENU_ITEM> before = entries;
        for (const Key& key : c.script)
            keys.Push({key});
        UINT16 selection = 0xFFFF;
        EXPECT_EQ(ShowGuiListPopup(nullptr, 0xFFFF, 0xFFFF, entries.data(), UINT16(entries.size()), &selection),
                  EFI_SUCCESS);
        EXPECT_EQ(selection, c.selection);
        // The caller's array is only read.
        EXPECT_EQ(std::memcmp(entries.data(), before.data(), entries.size() * sizeof(POST_MENU_ITEM)), 0);
        EXPECT_EQ(gDialogOpen, 0);
        EXPECT_EQ(gCurrentScreen, page);
    }
}

TEST_F(DialogsTest, OkCancelAndEscChooseNothing) {
    // Ok and Cancel are clicked after the highlight moved; neither takes the highlighted entry.
    const INT32 buttons[] = {0x4005, 0x4006, 0};
    for (INT32 button : buttons) {
        SCOPED_TRACE(button);
        std::vector<POST_MENU_ITEM> entries = {Entry(STR_YES), Entry(STR_NO)};
        keys.Push({kDown});
        keys.idle = [&] {
            keys.idle = nullptr;
            if (button == 0) {
                keys.Push({kEscape});
                return;
            }
            CDrawNode* node = ItemDrawNode(FindItemById(gListPopup, button));
            ASSERT_NE(node, nullptr);
            Click(node->GetAbsoluteX() + 20, node->GetAbsoluteY() + 10);
        };
        UINT16 selection = 0xFFFF;
        // Esc answers as the slot's text menu does, which the boot-device popup tells apart.
        EXPECT_EQ(ShowGuiListPopup(nullptr, STR_SELECT_BOOT_DEVICE, 0xFFFF, entries.data(), 2, &selection),
                  button == 0 ? EFI_ABORTED : EFI_UNSUPPORTED);
        EXPECT_EQ(selection, 0);
        EXPECT_EQ(gDialogOpen, 0);
        EXPECT_EQ(gCurrentScreen, page);
    }
}

// The boot-device popup: Esc boots with the defaults, which the board's hook before the boot
// selection prepares; choosing "Enter Setup" (the only entry without boot-now devices) asks
// for setup and runs no hook.
UINTN sBeforeBootSelection = 0;
UINTN CountBeforeBootSelection() {
    sBeforeBootSelection++;
    return 0;
}
constexpr HOOK_MEMBER kPopupMembers[] = {HOOK_MEMBER(), CountBeforeBootSelection};
constexpr HOOK_ENTRY kPopupEntries[] = {
    {HOOK_BEFORE_BOOT_SELECTION, HOOK_KIND::NoArgs, 1, 1},
    {HOOK_ENTRY_END, HOOK_KIND::NoArgs, 2, 0},
    {0, HOOK_KIND::NoArgs, 0, 0},
};
constexpr HOOK_TABLE kPopupTable = {kPopupEntries, kPopupMembers};

TEST_F(DialogsTest, EscOnTheBootDevicePopupRunsTheHookBeforeTheDefaultBoot) {
    UseHookTable(&kPopupTable);
    const struct {
        Key key;
        EFI_STATUS status;
        UINTN hooks;
        UINT8 setupRequested;
    } cases[] = {{kEscape, EFI_ABORTED, 1, 0}, {kReturn, EFI_SUCCESS, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        sBeforeBootSelection = 0;
        gEnterSetupRequest = 0;
        keys.Push({c.key});
        EXPECT_EQ(RunBootDevicePopup(), c.status);
        EXPECT_EQ(sBeforeBootSelection, c.hooks);
        EXPECT_EQ(gEnterSetupRequest, c.setupRequested);
        EXPECT_EQ(gBootNowSelection, 0u);
    }
    UseHookTable(nullptr);
    gEnterSetupRequest = 0;
}

TEST_F(DialogsTest, BadCallsAreRefusedAndNothingSelectableSaysSoInTheCallersTerms) {
    std::vector<POST_MENU_ITEM> entries = {Entry(kPostMenuItemNotShownId), Entry(STR_NO, kPostMenuItemHidden)};
    UINT16 selection = 0xFFFF;
    EXPECT_EQ(ShowGuiListPopup(nullptr, 0, 0, nullptr, 1, &selection), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShowGuiListPopup(nullptr, 0, 0, entries.data(), 2, nullptr), EFI_INVALID_PARAMETER);
    // No key is given: a popup that ran would fail the idle limit. The notice is the confirm
    // dialog, shown (not run): a file text only while a file chooser asks.
    for (UINT8 fileChooser : {0, 1}) {
        gListPopupFileSystemSelect = fileChooser;
        ShowItemTree(page, nullptr);
        EXPECT_EQ(ShowGuiListPopup(nullptr, 0, 0, entries.data(), fileChooser ? 0 : 2, &selection), EFI_UNSUPPORTED);
        EXPECT_EQ(selection, 0);
        EXPECT_EQ(gDialogOpen, 0);
        EXPECT_EQ(gCurrentScreen, gConfirmDialog);
        EXPECT_EQ(NodeString(kConfirmTitleObjectId), STR_ERROR);
        EXPECT_EQ(NodeString(kConfirmMessageObjectId), fileChooser ? STR_NO_VALID_FILE : STR_LIST_POPUP_NOTHING_TO_CHOOSE);
        EXPECT_EQ(GetConfirmDialogAction(), CONFIRM_NO_ENTRIES);
    }
}

TEST_F(DialogsTest, AtMost255EntriesAreShownAndTheLastShownMapsBackToItsPosition) {
    // Ten hidden entries, then 300 selectable ones: the popup shows the first 255 of these.
    std::vector<POST_MENU_ITEM> entries;
    for (int i = 0; i < 10; i++)
        entries.push_back(Entry(STR_NO, kPostMenuItemHidden));
    for (int i = 0; i < 300; i++)
        entries.push_back(Entry(i % 2 ? STR_YES : STR_NO));
    UINT16 shown = 0;
    keys.idle = [&] {
        shown = gListPopupEntries.Count;
        keys.idle = nullptr;
        keys.Push({kEnd, kReturn});
    };
    UINT16 selection = 0;
    EXPECT_EQ(ShowGuiListPopup(nullptr, 0xFFFF, 0xFFFF, entries.data(), UINT16(entries.size()), &selection),
              EFI_SUCCESS);
    EXPECT_EQ(shown, 255);
    EXPECT_EQ(selection, 10 + 254);
}

TEST_F(DialogsTest, TheQuestionsRecordCopyKeepsNoneOfTheQuestionsBuffers) {
    // A question record with an option list and a value: the list node's copy must not free
    // them (ASan sees a double free otherwise).
    ITEM_RECORD question = {};
    question.Class = ITEM_CLASS_GUI;
    question.Role = ITEM_ROLE_TEXT_LIST;
    question.OptionList = static_cast<ONE_OF_OPTION_LIST*>(AllocateZeroedBuffer(sizeof(ONE_OF_OPTION_LIST)));
    question.Value = AllocateZeroedBuffer(8);
    question.ValueSize = 8;
    ASSERT_EQ(BuildListPopup(), EFI_SUCCESS);
    SetListPopupQuestionRecord(gListPopup, &question);
    std::vector<POST_MENU_ITEM> entries = {Entry(STR_YES), Entry(STR_NO)};
    UINT16 selection = 0;
    keys.Push({kDown, kReturn});
    EXPECT_EQ(ShowGuiListPopup(nullptr, 0xFFFF, 0xFFFF, entries.data(), 2, &selection), EFI_SUCCESS);
    EXPECT_EQ(selection, 1);
    ReleaseDialogs();
    FreeOneOfOptionList(question.OptionList);
    FreeBuffer(question.Value);
}

TEST_P(DialogGoldens, TheListPopupMatchesItsGoldenFrame) {
    std::vector<POST_MENU_ITEM> entries = {Entry(STR_SELECT_FILE_SYSTEM), Entry(STR_ENTER_SETUP), Entry(STR_OK)};
    keys.idle = [&] {
        if (keys.idleTurns < 3)
            return;
        keys.idle = nullptr;
        CheckGolden("dialog_list_popup");
        keys.Push({kEscape});
    };
    UINT16 selection = 0;
    EXPECT_EQ(Menu(entries, {kDown}, &selection), EFI_ABORTED);  // left with Esc
}

// ---- Progress box ----

TEST_F(DialogsTest, ThePercentTextStopsAt99AndCountsDotsAfterTheBarIsFull) {
    const std::pair<UINTN, const char16_t*> steps[] = {
        {42, u"Progress: 42%"},     {98, u"Progress: 98%"},     {99, u"Progress: 99%"},
        {100, u"Progress: 99%"},    {100, u"Progress: 99%."},   {100, u"Progress: 99%.."},
        {100, u"Progress: 99%..."}, {100, u"Progress: 99%"},    {356, u"Progress: 99%."},
    };
    for (const auto& [percent, text] : steps) {
        CHAR16 out[32];
        FormatProgressText(percent, out, 32);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), std::u16string(text)) << percent;
    }
}

TEST_F(DialogsTest, EachProgressCallRunsOneTurnAndTheBarTakesEachBufferOnce) {
    ASSERT_EQ(BuildProgressDialog(), EFI_SUCCESS);
    VOID* handle = nullptr;
    EXPECT_EQ(ShowGuiProgress(kProgressCreate, (CHAR16*)u"Flashing", (CHAR16*)u"Writing the image", nullptr, 0,
                              &handle, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(gCurrentScreen, gProgressDialog);
    EXPECT_EQ(gDialogOpen, 0);  // only while a call runs
    EXPECT_EQ(gProgressValue, nullptr);  // the bar took its buffer
    EXPECT_EQ(ShowGuiProgress(kProgressUpdate, (CHAR16*)u"Flashing", (CHAR16*)u"Writing", nullptr, 64, &handle,
                              nullptr),
              EFI_SUCCESS);
    // An update without a handle keeps its texts and is refused; an unknown state does nothing.
    EXPECT_EQ(ShowGuiProgress(kProgressUpdate, (CHAR16*)u"Flashing", (CHAR16*)u"Verifying", nullptr, 70, nullptr,
                              nullptr),
              EFI_UNSUPPORTED);
    PoolPtr<CHAR16> message(GetHiiString(HII_HANDLE_SYSTEM, STR_PROGRESS_TEXT));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(message.Get())), u"Verifying");
    EXPECT_EQ(ShowGuiProgress(7, nullptr, nullptr, nullptr, 0, &handle, nullptr), EFI_SUCCESS);
    EXPECT_EQ(ShowGuiProgress(kProgressClose, nullptr, nullptr, nullptr, 0, &handle, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gCurrentScreen, page);
    EXPECT_EQ(gGuiPumpOnce, 0);
    // Without console output there is nowhere to show a box.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = gST->ConOut;
    gST->ConOut = nullptr;
    EXPECT_EQ(ShowGuiProgress(kProgressCreate, nullptr, nullptr, nullptr, 0, &handle, nullptr), EFI_NOT_READY);
    gST->ConOut = conOut;
}

TEST_P(DialogGoldens, TheProgressBoxMatchesItsGoldenFrame) {
    ASSERT_EQ(BuildProgressDialog(), EFI_SUCCESS);
    VOID* handle = nullptr;
    ASSERT_EQ(ShowGuiProgress(kProgressCreate, (CHAR16*)u"Flashing", (CHAR16*)u"Writing the image", nullptr, 0,
                              &handle, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(ShowGuiProgress(kProgressUpdate, (CHAR16*)u"Flashing", (CHAR16*)u"Writing", nullptr, 64, &handle,
                              nullptr),
              EFI_SUCCESS);
    CheckGolden("dialog_progress");
    EXPECT_EQ(ShowGuiProgress(kProgressClose, nullptr, nullptr, nullptr, 0, &handle, nullptr), EFI_SUCCESS);
}

// ---- Edit box ----

TEST_F(DialogsTest, TheEditBoxCommitsOnOkAndEnterAndKeepsTheTextOnCancelAndEsc) {
    struct Case {
        const char* name;
        std::vector<Key> script;
        const char16_t* result;
    };
    const Case cases[] = {
        {"enter", {{0, u'x'}, {0, u'y'}, kReturn}, u"abxy"},
        {"ok", {{0, u'z'}, kTab, kReturn}, u"abz"},
        {"cancel", {{0, u'z'}, kTab, kTab, kReturn}, u"ab"},
        {"esc", {{0, u'z'}, kEscape}, u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHAR16 buffer[9] = {u'a', u'b', 0};
        for (const Key& key : c.script)
            keys.Push({key});
        ShowGuiEditBox(nullptr, 0, 0, buffer, 8);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), std::u16string(c.result));
        EXPECT_EQ(gDialogOpen, 0);
        EXPECT_EQ(gCurrentScreen, page);
    }
}

TEST_F(DialogsTest, TheEditBoxNeverWritesPastTheCallersMaximum) {
    // Room for four characters and the terminator, then a guard.
    CHAR16 buffer[8] = {0, 0, 0, 0, 0, u'#', u'#', u'#'};
    for (CHAR16 c = u'a'; c <= u'h'; c++)
        keys.Push({{0, c}});
    keys.Push({kReturn});
    ShowGuiEditBox(nullptr, 0, 0, buffer, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"abcd");
    EXPECT_EQ(buffer[5], u'#');
    // Whatever a widget hands over, the copy stops at the maximum.
    gEditBoxText = buffer;
    gEditBoxMaxLength = 4;
    StoreEditBoxText(u"0123456789");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"0123");
    EXPECT_EQ(buffer[5], u'#');
    gEditBoxText = nullptr;
    gEditBoxMaxLength = 0;
}

TEST_P(DialogGoldens, TheEditBoxWithTheCallersTextsMatchesItsGoldenFrame) {
    CHAR16 buffer[17] = u"board-7";
    keys.idle = [&] {
        if (keys.idleTurns < 3)
            return;
        keys.idle = nullptr;
        CheckGolden("dialog_edit_box");
        keys.Push({kEscape});
    };
    ShowGuiEditBox(HII_HANDLE_SYSTEM, STR_SELECT_FILE_SYSTEM, STR_ENTER_SETUP, buffer, 16);
    // A null package keeps what the caller's texts left in 503 and 504.
    PoolPtr<CHAR16> title(GetHiiString(HII_HANDLE_SYSTEM, STR_EDIT_BOX_TITLE));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title.Get())), u"Select a File System");
}

}  // namespace
