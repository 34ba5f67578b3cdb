// The text setup application walked with scripted keys over forms the edk2 VFR compiler built
// (every control kind of a form driver's form set), on the 100 x 31 text screen: each value
// control changed, the cache and the form driver's callbacks checked after each change, the
// history, and the run-time overrides of the date, time and numeric controls.
#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest-spi.h>

#include "core/defaults_images.h"
#include "core/dynamic_pages.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/ifr_question.h"
#include "core/intake_support.h"
#include "core/setup_data.h"
#include "core/setupdata_support.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_date_time.h"
#include "core/text_hot_keys.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "support/setup_tables_builder.h"
#include "text_popup_scene.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using namespace popup_test;
using Bytes = std::vector<uint8_t>;

struct Call {
    EFI_BROWSER_ACTION action;
    UINT16 question;
};
std::vector<Call> gCalls;

EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    gCalls.push_back({action, question});
    return EFI_SUCCESS;
}

// The driver keeps no stores of its own: the cache holds what the walk sets.
EFI_STATUS EFIAPI NoExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                            EFI_STRING* results) {
    *progress = request;
    *results = nullptr;
    return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING configuration, EFI_STRING* progress) {
    *progress = configuration;
    return EFI_NOT_FOUND;
}

constexpr UINT16 kScanF7 = 0x11;
constexpr Key kEnter = {0, u'\r'}, kDown = {kScanDown, 0}, kUp = {kScanUp, 0}, kRight = {kScanRight, 0},
              kEsc = {kScanEsc, 0}, kPlus = {0, u'+'}, kMinus = {0, u'-'}, kTab = {0, u'\t'};

std::vector<Key> Typed(const std::u16string& text) {
    std::vector<Key> out;
    for (char16_t c : text) out.push_back({0, c});
    return out;
}
std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
    std::vector<Key> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The VFR compiler's forms with English strings "s1" to "s45" (never instantiated).
struct EngineForms : intake_test::IntakeTest {
    static Bytes List() { return ListOf(VfrPackage("engine_forms.hpk"), 45); }
    static Bytes ListOfForms(const Bytes& formsPackage, int strings, uint8_t guidByte) {
        return ListOf(formsPackage, strings, guidByte);
    }
};

class TextSetupWalk : public PopupScene {
protected:
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {NoExtract, NoRoute, RecordCallback};
    Bytes path = {HARDWARE_DEVICE_PATH, 4, 20, 0};
    UI_APPLICATION* app = nullptr;
    Bytes image;
    EFI_HII_HANDLE handle = nullptr;
    struct Step {
        std::vector<Key> keys;
        std::function<void()> check;
    };

    void SetUp() override {
        PopupScene::SetUp();
        gCalls.clear();
        // The board's setup data first: the form driver's stores come after the system's own.
        image = setupdata_test::ReadFile(setupdata_test::BuildOutput("setup_data.bin"));
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        for (int i = 0; i < 16; i++) path.push_back(uint8_t(0x70 + i));
        path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        EFI_HANDLE driver = nullptr;
        const EFI_GUID pathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&pathGuid), EFI_NATIVE_INTERFACE,
                                                path.data()),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        const Bytes list = FormsList();
        ASSERT_EQ(hii->Database()->NewPackageList(
                      hii->Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle),
                  EFI_SUCCESS);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        tables_test::ZeroedCacheForEveryVariable();
    }
    virtual Bytes FormsList() { return EngineForms::List(); }
    void TearDown() override {
        DestroyTextSetupApplication(app);
        gSetupHotKeys = gTextSetupHotKeys;
        PopupScene::TearDown();
    }

    // Runs the steps: each step's keys, then its check once they are all taken. F7 does
    // nothing in text mode; here it ends a step.
    void Start() {
        std::memcpy(mTable, gTextSetupHotKeys, sizeof(mTable));
        mTable[2].Handler = [](VOID*, UI_OBJECT*, VOID*) { sWalk->StepDone(); };
        sWalk = this;
        gSetupHotKeys = mTable;
        ASSERT_EQ(CreateTextSetupApplication(&app), EFI_SUCCESS);
    }
    void Walk(std::vector<Step> steps) {
        if (!app)
            ASSERT_NO_FATAL_FAILURE(Start());
        for (size_t i = 0; i < steps.size(); i++) {
            Step& step = steps[i];
            for (const Key& key : step.keys)
                keys->Push(key);
            keys->Push({kScanF7, 0});
            mStep = &step;
            mStepDone = false;
            app->Exit = 0;
            const EFI_STATUS status = RunTextSetupApplication(app);
            // A step whose end mark an open popup took never ran its check: its keys ran out
            // and the run ended (it must not wait for more).
            ASSERT_TRUE(mStepDone) << "step " << i << ": "
                                   << (keys->RanDry() ? "the keys ran out before the step's end (a popup took it)"
                                                      : "the run ended before the step's end")
                                   << ", status " << status << "\n"
                                   << Screen();
            if (HasFatalFailure())
                return;
        }
    }
    void StepDone() {
        mStepDone = true;
        if (mStep && mStep->check)
            mStep->check();
        app->Exit = 1;
    }

    static UI_CONTROL* Focused() {
        UI_FRAME* frame = GetMainFrame(GetTextPage(gTextApplication->CurrentPage));
        return frame && frame->CurrentControl >= 0
                   ? reinterpret_cast<UI_CONTROL*>(frame->Controls[frame->CurrentControl])
                   : nullptr;
    }
    static UINT16 FocusedQuestion() {
        UI_CONTROL* control = Focused();
        return control ? control->Control().QuestionId : 0;
    }
    static const SETUP_CONTROL* Question(UINT16 id) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; c < page->ControlCount; c++)
                if (GetPageControl(page, c)->Opcode && GetPageControl(page, c)->QuestionId == id)
                    return GetPageControl(page, c);
        }
        return nullptr;
    }
    static Bytes Cached(UINT16 question, UINTN width) {
        const SETUP_CONTROL* control = Question(question);
        Bytes bytes(width);
        EXPECT_NE(control, nullptr);
        if (control)
            EXPECT_EQ(CopyCacheEntryBytes(false, gVariableCache, control->VariableIndex, GetControlStorageOffset(control),
                                          width, bytes.data()),
                      EFI_SUCCESS);
        return bytes;
    }
    static bool ToldChange(UINT16 question) {
        bool changing = false, changed = false;
        for (const Call& call : gCalls) {
            changing |= call.question == question && call.action == EFI_BROWSER_ACTION_CHANGING;
            changed |= call.question == question && call.action == EFI_BROWSER_ACTION_CHANGED;
        }
        return changing && changed;
    }
    static EFI_TIME Clock() {
        EFI_TIME time = {};
        EXPECT_EQ(gRT->GetTime(&time, nullptr), EFI_SUCCESS);
        return time;
    }
    UINT32 EnginePage() const {
        for (UINT32 p = 1; p < GetPageCount(); p++)
            if (GetSetupPage(p)->FormId == 1 && GetSetupPage(p)->HiiHandle == reinterpret_cast<UINT64>(handle))
                return p;
        return 0;
    }

    // The walk page, then the keys of sKeys as one step (for a walk expected to fail).
    static void WalkToThePopup() { sWalk->Walk({{{kRight, {kScanLeft, 0}}, nullptr}, {sKeys, nullptr}}); }
    static inline std::vector<Key> sKeys;

    SETUP_HOT_KEY_ENTRY mTable[kSetupHotKeyCount];
    Step* mStep = nullptr;
    bool mStepDone = false;
    static inline TextSetupWalk* sWalk = nullptr;
};

TEST_F(TextSetupWalk, EveryValueControlChangesTheCacheAndTellsItsDriver) {
    const UINT32 engine = EnginePage();
    ASSERT_NE(engine, 0u);
    EFI_TIME clock = {};
    Walk({
        {{kRight}, [&] {
             EXPECT_EQ(app->CurrentPage, engine);
             EXPECT_EQ(FocusedQuestion(), 0x101);
             EXPECT_TRUE(ScreenHas("[s8]")) << Screen();
         }},
        // One-of: '+' steps to the next option and stores it.
        {{kPlus}, [&] {
             EXPECT_EQ(Cached(0x101, 1), Bytes{1});
             EXPECT_TRUE(ScreenHas("[s9]")) << Screen();
         }},
        {{kMinus}, [&] { EXPECT_EQ(Cached(0x101, 1), Bytes{0}); }},
        // Check box through its list (open, its keys go to it); its driver hears the change.
        {{kDown, kEnter, kDown, kEnter}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x102);
             EXPECT_EQ(Focused()->State, 0);
             EXPECT_EQ(Cached(0x102, 1), Bytes{1});
             EXPECT_TRUE(ToldChange(0x102));
         }},
        {{kEnter, kUp, kEnter}, [&] { EXPECT_EQ(Cached(0x102, 1), Bytes{0}); }},
        // Decimal numeric with a step: typed, out of range refused, stepped.
        {Join({{kDown}, Typed(u"25"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x103);
             EXPECT_EQ(Cached(0x103, 2), (Bytes{25, 0}));
             EXPECT_EQ(gResetRequired, 1);
         }},
        // The message box takes the Enter after it.
        {Join({Typed(u"1001"), {kEnter, kEnter}}), [&] { EXPECT_EQ(Cached(0x103, 2), (Bytes{25, 0})); }},
        {{kPlus}, [&] { EXPECT_EQ(Cached(0x103, 2), (Bytes{30, 0})); }},
        // Hexadecimal numeric.
        {Join({{kDown}, Typed(u"1aF"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x104);
             EXPECT_EQ(Cached(0x104, 4), (Bytes{0xAF, 0x01, 0, 0}));
         }},
        // Ordered list: the first entry cannot move up; moved down one place.
        {{kDown, kEnter, kPlus, kMinus, kEnter}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x105);
             EXPECT_EQ(Cached(0x105, 4), (Bytes{2, 1, 3, 4}));
         }},
        // String through its edit popup.
        {Join({{kDown, kEnter}, Typed(u"abc"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x106);
             EXPECT_EQ(Cached(0x106, 8), (Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0}));
             EXPECT_TRUE(ScreenHas("abc")) << Screen();
         }},
        // Date and time on the real-time clock: typed digits stored on Tab, Esc drops them.
        {{kDown, kDown}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x108);
             clock = Clock();
         }},
        {Join({Typed(u"11"), {kTab}}), [&] {
             EXPECT_EQ(Clock().Month, 11);
             EXPECT_EQ(Clock().Day, clock.Day);
         }},
        {Join({Typed(u"07"), {kEsc}}), [&] { EXPECT_EQ(Clock().Day, clock.Day); }},
        {Join({Typed(u"2031"), {kTab}}), [&] {}},
        {Join({Typed(u"2031"), {kEnter}}), [&] { EXPECT_EQ(Clock().Year, 2031); }},
        {{kDown, kPlus}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x109);
             EXPECT_EQ(Clock().Hour, (clock.Hour + 1) % 24);
         }},
    });
}

TEST_F(TextSetupWalk, AnotherDriversPasswordIsCheckedAgainstItsStoreAndClearedOnlyAfterAsking) {
    const UINT32 engine = EnginePage();
    ASSERT_NE(engine, 0u);
    firmware.WatchFreedPool({'p', 0, 'w', 0, '7', 0});
    auto toPassword = [&] {
        UI_FRAME* frame = GetMainFrame(app->Pages[engine]);
        UINTN downs = 0;
        for (UINT32 i = 0; i < frame->ControlCount; i++) {
            auto* control = reinterpret_cast<UI_CONTROL*>(frame->Controls[i]);
            if (control->Control().QuestionId == 0x107)
                break;
            if (control->Control().ControlType != kControlText && control->Control().ControlType != kControlSubtitle &&
                ControlDrawState(control) == 0)
                downs++;
        }
        return std::vector<Key>(downs, kDown);
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    Walk({{{kRight}, [&] { EXPECT_EQ(app->CurrentPage, engine); }}});
    Walk({
        {toPassword(), [&] { EXPECT_EQ(FocusedQuestion(), 0x107); }},
        // Nothing stored yet: new and confirmation only.
        {Join({{kEnter}, Typed(u"pw7"), {kEnter}, Typed(u"pw7"), {kEnter}}), [&] {
             EXPECT_EQ(Cached(0x107, 8), (Bytes{'p', 0, 'w', 0, '7', 0, 0, 0}));
             EXPECT_FALSE(ScreenHas("pw7")) << Screen();
         }},
        // A wrong current password changes nothing and counts (its message box takes an Enter).
        {Join({{kEnter}, Typed(u"nope"), {kEnter, kEnter}}), [&] {
             EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(Focused())->FailedAttempts, 1u);
             EXPECT_EQ(Cached(0x107, 8), (Bytes{'p', 0, 'w', 0, '7', 0, 0, 0}));
         }},
        // The right one, then an empty new password: the question comes first; its Cancel asks
        // for a new password again, and the question's Ok clears.
        {Join({{kEnter}, Typed(u"pw7"), {kEnter}, {kEnter}, {kRight, kEnter}, {kEnter}, {kEnter}}), [&] {
             EXPECT_EQ(Cached(0x107, 8), Bytes(8, 0));
             EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(Focused())->FailedAttempts, 0u);
         }},
    });
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

TEST_F(TextSetupWalk, WrongCurrentPasswordsAreLimited) {
    const SETUP_CONTROL* question = Question(0x107);
    ASSERT_NE(question, nullptr);
    Bytes stored = {'o', 0, 'k', 0, 0, 0, 0, 0};
    ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, question->VariableIndex, GetControlStorageOffset(question),
                                  stored.size(), stored.data()),
              EFI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Start());
    app->CurrentPage = EnginePage();
    UI_FRAME* frame = GetMainFrame(app->Pages[app->CurrentPage]);
    for (UINT32 i = 0; i < frame->ControlCount; i++)
        if (reinterpret_cast<UI_CONTROL*>(frame->Controls[i])->Control().QuestionId == 0x107) {
            (void)frame->Controls[frame->CurrentControl]->Methods->SetFocus(frame->Controls[frame->CurrentControl], FALSE);
            frame->CurrentControl = INT32(i);
            (void)frame->Controls[i]->Methods->SetFocus(frame->Controls[i], TRUE);
        }
    ASSERT_EQ(reinterpret_cast<UI_CONTROL*>(frame->Controls[frame->CurrentControl])->Control().QuestionId, 0x107);
    std::vector<Key> wrong;
    for (int attempt = 0; attempt < 3; attempt++)
        wrong = Join({wrong, {kEnter}, Typed(u"x"), {kEnter, kEnter}});
    Walk({
        {wrong, [&] { EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(Focused())->FailedAttempts, 3u); }},
        // The fourth try is refused before anything is asked: the one Enter after it closes
        // the message (an asked password would have taken it and counted a fourth time).
        {{kEnter, kEnter}, [&] {
             EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(Focused())->FailedAttempts, 3u);
             EXPECT_EQ(Cached(0x107, 8), stored);
         }},
    });
}

TEST_F(TextSetupWalk, SubmenusGoDownAndEscComesBackThroughTheHistory) {
    const UINT32 engine = EnginePage();
    Walk({
        {{kRight, {kScanEnd, 0}}, [&] { EXPECT_EQ(Focused()->Control().ControlType, kControlRef); }},
        // The last REF names question 0x201 of form 2: it has the focus there.
        {{kEnter}, [&] {
             EXPECT_EQ(GetSetupPage(app->CurrentPage)->FormId, 2);
             EXPECT_EQ(FocusedQuestion(), 0x201);
         }},
        {{kEsc}, [&] { EXPECT_EQ(app->CurrentPage, engine); }},
        {{kEsc}, [&] { EXPECT_EQ(app->CurrentPage, 0u); }},
    });
}

// Each form's callback questions hear FORM_OPEN before it is drawn and FORM_CLOSE when it is
// left: into form 1, down its REF to form 2, Esc back, and out of the setup (the application
// ends) while form 1 is shown; the root page is no form.
TEST_F(TextSetupWalk, EachFormHearsOpenWhenShownAndCloseWhenLeft) {
    using Told = std::vector<std::pair<EFI_BROWSER_ACTION, UINT16>>;
    auto told = [] {
        Told calls;
        for (const Call& call : gCalls)
            if (call.action == EFI_BROWSER_ACTION_FORM_OPEN || call.action == EFI_BROWSER_ACTION_FORM_CLOSE)
                calls.emplace_back(call.action, call.question);
        gCalls.clear();
        return calls;
    };
    constexpr EFI_BROWSER_ACTION kOpen = EFI_BROWSER_ACTION_FORM_OPEN, kClose = EFI_BROWSER_ACTION_FORM_CLOSE;
    Walk({
        {{}, [&] { EXPECT_EQ(told(), Told{}) << "the root page"; }},
        {{kRight}, [&] { EXPECT_EQ(told(), (Told{{kOpen, 0x102}, {kOpen, 0x10A}})) << "form 1"; }},
        {{{kScanEnd, 0}, kEnter}, [&] {
             EXPECT_EQ(GetSetupPage(app->CurrentPage)->FormId, 2);
             EXPECT_EQ(told(), (Told{{kClose, 0x102}, {kClose, 0x10A}, {kOpen, 0x202}, {kOpen, 0x206}})) << "form 2";
         }},
        {{kEsc}, [&] {
             EXPECT_EQ(told(), (Told{{kClose, 0x202}, {kClose, 0x206}, {kOpen, 0x102}, {kOpen, 0x10A}})) << "back";
         }},
    });
    DestroyTextSetupApplication(app);
    app = nullptr;
    EXPECT_EQ(told(), (Told{{kClose, 0x102}, {kClose, 0x10A}})) << "the setup left";
}

// The boot manager's special action of a REF runs first: one that acted keeps the page, one
// that only prepared the page lets the REF go on.
TEST_F(TextSetupWalk, ARefsSpecialActionThatActedKeepsThePage) {
    static BOOLEAN acted;
    static std::vector<UINT16> asked;
    asked.clear();
    gCoreUpcalls.RunSpecialAction = [](SETUP_CONTROL* control) {
        asked.push_back(control->DestinationPageIndex);
        return acted;
    };
    const UINT32 engine = EnginePage();
    acted = TRUE;
    Walk({
        {{kRight, {kScanEnd, 0}, kEnter}, [&] {
             EXPECT_EQ(app->CurrentPage, engine);
             ASSERT_EQ(asked.size(), 1u);
             EXPECT_EQ(GetSetupPage(asked[0])->FormId, 2);  // the page table's own record
         }},
    });
    acted = FALSE;
    Walk({{{kEnter}, [&] { EXPECT_EQ(GetSetupPage(app->CurrentPage)->FormId, 2); }}});
    gCoreUpcalls.RunSpecialAction = nullptr;
}

// The overrides keep their slots; the patched date stores what is typed and the patched
// numeric still draws and edits.
TEST_F(TextSetupWalk, ThePatchedDateAndNumericControlsStoreWhatIsTyped) {
    const CONTROL_METHODS date = gUiDateMethods, time = gUiTimeMethods, numeric = gUiNumericMethods;
    ASSERT_EQ(PatchTextDateTimeMethodsHook(), EFI_SUCCESS);
    EXPECT_EQ(gUiDateMethods.HandleAction, DateControlActionOverride);
    EXPECT_EQ(gUiDateMethods.Draw, DateControlDrawOverride);
    EXPECT_EQ(gUiTimeMethods.HandleAction, TimeControlActionOverride);
    EXPECT_EQ(gUiTimeMethods.Draw, time.Draw);
    EXPECT_EQ(gUiNumericMethods.HandleAction, NumericControlActionOverride);
    EXPECT_EQ(gUiNumericMethods.Draw, NumericControlDrawOverride);
    ASSERT_EQ(PatchTextDateTimeMethodsHook(), EFI_SUCCESS);  // again: the same slots
    EXPECT_EQ(gUiDateMethods.HandleAction, DateControlActionOverride);
    Walk({
        {Join({{kRight, kDown, kDown}, Typed(u"40"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x103);
             EXPECT_EQ(Cached(0x103, 2), (Bytes{40, 0}));
             EXPECT_TRUE(ScreenHas("40")) << Screen();
         }},
        {Join({{kDown, kDown, kDown, kDown, kDown}, Typed(u"09"), {kTab}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x108);
             EXPECT_EQ(Clock().Month, 9);
         }},
    });
    gUiDateMethods = date;
    gUiTimeMethods = time;
    gUiNumericMethods = numeric;
}

}  // namespace

namespace {

// A reset button loads its default class into the questions of its page; the default caches
// stay as they were built.
TEST_F(TextSetupWalk, AResetButtonLoadsTheDefaultsAndLeavesTheDefaultCachesAlone) {
    const SETUP_CONTROL* count = Question(0x103);
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    auto copy = [](const CACHE_ARRAY& cache, UINTN index) {
        return index < cache.Count && cache[index].Buffer
                   ? Bytes(cache[index].Buffer, cache[index].Buffer + cache[index].Size)
                   : Bytes();
    };
    const Bytes standard = copy(gStdDefaultsCache, count->VariableIndex);
    const Bytes manufacturing = copy(gMfgDefaultsCache, count->VariableIndex);
    Bytes edited = {25, 0};
    ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, count->VariableIndex, GetControlStorageOffset(count), 2,
                                  edited.data()),
              EFI_SUCCESS);
    struct {
        EFI_IFR_RESET_BUTTON opcode;
        SETUP_CONTROL record;
    } button = {};
    for (UINT16 defaultId : {UINT16(EFI_HII_DEFAULT_CLASS_MANUFACTURING), UINT16(EFI_HII_DEFAULT_CLASS_STANDARD)}) {
        SCOPED_TRACE(defaultId);
        button.opcode.Header = {EFI_IFR_RESET_BUTTON_OP, UINT8(sizeof(EFI_IFR_RESET_BUTTON))};
        button.opcode.DefaultId = defaultId;
        button.record = {};
        button.record.HiiHandle = count->HiiHandle;
        button.record.ControlType = kControlResetButton;
        button.record.PageIndex = count->PageIndex;
        button.record.Flags = kControlMadeByWalk;
        button.record.Opcode = reinterpret_cast<UINT64>(&button.opcode);
        VOID* memory = nullptr;
        ASSERT_EQ(gUiResetButtonMethods.Base.Create(&memory), EFI_SUCCESS);
        UI_OBJECT* object = static_cast<UI_OBJECT*>(memory);
        ASSERT_EQ(object->Methods->Initialize(object, &button.record), EFI_SUCCESS);
        UI_ACTION_SOURCE source = {};
        source.Kind = kUiActionKindKey;
        source.Data.Key.UnicodeChar = u'\r';
        EXPECT_EQ(object->Methods->HandleAction(object, &source), EFI_SUCCESS);
        (void)UiDestroy(object, TRUE);
        // The numeric's recorded default of that class: 700 manufacturing, 300 standard.
        const UINT16 expected = defaultId == EFI_HII_DEFAULT_CLASS_STANDARD ? 300 : 700;
        EXPECT_EQ(Cached(0x103, 2), (Bytes{UINT8(expected), UINT8(expected >> 8)}));
        EXPECT_EQ(copy(gStdDefaultsCache, count->VariableIndex), standard);
        EXPECT_EQ(copy(gMfgDefaultsCache, count->VariableIndex), manufacturing);
    }
}

// A press shows what it loaded: the page's controls keep the values they read, so the page is
// made again after the press, and the button keeps the focus.
TEST_F(TextSetupWalk, AResetButtonsPressShowsTheDefaultsOnItsPage) {
    Walk({
        {{kRight, {kScanEnd, 0}, kEnter, kDown, kDown}, [&] { EXPECT_EQ(FocusedQuestion(), 0x203); }},
        {Join({Typed(u"99"), {kEnter}}), [&] {
             EXPECT_EQ(Cached(0x203, 1), Bytes{99});
             EXPECT_TRUE(ScreenHas("99")) << Screen();
         }},
        {{{kScanEnd, 0}, kEnter}, [&] {
             EXPECT_EQ(Focused()->Control().ControlType, kControlResetButton);
             EXPECT_EQ(Cached(0x203, 1), Bytes{42});
             EXPECT_TRUE(ScreenHas("42")) << Screen();
             EXPECT_FALSE(ScreenHas("99")) << Screen();
         }},
    });
}

// The pointer drags an ordered list's entry in its open list: a press on the selected
// entry takes hold of it, moving the pointer with the button held moves it one place at a
// time up to the pointer's row (never past an end), the release lets go. Enter stores the
// order the drag made.
TEST_F(TextSetupWalk, AnOrderedListsEntryIsDraggedByThePointer) {
    ASSERT_NO_FATAL_FAILURE(Start());
    gTextApplication = app;
    UI_FRAME* main = GetMainFrame(GetTextPage(EnginePage()));
    ASSERT_NE(main, nullptr);
    UI_OBJECT* object = nullptr;
    for (UINT32 i = 0; i < main->ControlCount && !object; i++)
        if (reinterpret_cast<UI_CONTROL*>(main->Controls[i])->Control().QuestionId == 0x105)
            object = main->Controls[i];
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->Methods->SetFocus(object, TRUE), EFI_SUCCESS);
    auto* ordered = reinterpret_cast<UI_ORDERED_LIST*>(object);
    UI_ACTION_SOURCE action = {};
    action.Kind = kUiActionKindKey;
    action.Data.Key.UnicodeChar = u'\r';
    ASSERT_EQ(object->Methods->HandleAction(object, &action), EFI_SUCCESS);
    UI_POPUP_LIST* list = ordered->Select.List;
    ASSERT_NE(list, nullptr);
    const UINT32 firstRow = list->Popup.Base.Top + 1, column = list->Popup.Base.Left + 2;
    enum : UINT32 { kPress = 2, kMove = 6, kRelease = 9 };  // the mouse events of 20, 21 and 22
    struct Step {
        const char* name;
        UINT32 event;
        INT32 entryRow;  // the row, counted from the first entry's
        std::vector<UINT64> order;
        UINT16 selection;
    } const steps[] = {
        {"a press on the selected first entry", kPress, 0, {1, 2, 3, 4}, 0},
        {"moved two rows down: two places", kMove, 2, {2, 3, 1, 4}, 2},
        {"moved below the list: to the end and no further", kMove, 9, {2, 3, 4, 1}, 3},
        {"released: moving does nothing", kRelease, 3, {2, 3, 4, 1}, 3},
        {"", kMove, 0, {2, 3, 4, 1}, 3},
        {"a press on another entry selects it", kPress, 1, {2, 3, 4, 1}, 1},
        {"and holds nothing", kMove, 0, {2, 3, 4, 1}, 1},
        {"held again and moved above the list: to the top", kPress, 1, {2, 3, 4, 1}, 1},
        {"", kMove, -1, {3, 2, 4, 1}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        action = {};
        action.Kind = kUiActionKindClick;
        action.Data.Click = {UINT32(INT32(firstRow) + step.entryRow), column, step.event};
        ASSERT_EQ(object->Methods->HandleAction(object, &action), EFI_SUCCESS);
        ASSERT_EQ(ordered->Select.List, list);  // still open
        std::vector<UINT64> order;
        for (UINT16 i = 0; i < ordered->Select.OptionCount; i++) order.push_back(ordered->Select.Options[i].Value);
        EXPECT_EQ(order, step.order);
        EXPECT_EQ(list->Selection, step.selection);
    }
    ASSERT_EQ(object->Methods->Draw(object), EFI_SUCCESS);
    EXPECT_TRUE(ScreenHas("s10")) << Screen();
    action = {};
    action.Kind = kUiActionKindKey;
    action.Data.Key.UnicodeChar = u'\r';
    ASSERT_EQ(object->Methods->HandleAction(object, &action), EFI_SUCCESS);
    EXPECT_EQ(ordered->Select.List, nullptr);
    EXPECT_EQ(Cached(0x105, 4), (Bytes{3, 2, 4, 1}));
}

// Other drivers' form sets change under the running application: it takes them in between
// two actions and makes its pages again. A changed form set keeps the page and the focused
// question; when the page shown goes away the root page is shown; an added form set is a new
// tab. Under the address sanitizer, a control left over the freed IFR shows.
TEST_F(TextSetupWalk, FormSetsChangingWhileItRunsAreTakenInBetweenActions) {
    const UINT32 engine = EnginePage();
    ASSERT_NE(engine, 0u);
    EFI_HII_DATABASE_PROTOCOL* db = hii->Database();
    const Bytes engineList = EngineForms::List();
    const auto asList = [](const Bytes& list) { return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()); };
    const Bytes other = intake_test::Cat({intake_test::FormSetOpen(7, 3), intake_test::Form(1, 3),
                                          intake_test::Op(EFI_IFR_TEXT_OP, {4, 0, 2, 0, 0, 0}), intake_test::End(),
                                          intake_test::End()});
    const Bytes otherList = EngineForms::ListOfForms(intake_test::FormsPackage(other), 4, 2);
    EFI_HII_HANDLE added = nullptr;
    UINT32 pagesBefore = 0;
    Bytes otherPath = {HARDWARE_DEVICE_PATH, 4, 20, 0};
    for (int i = 0; i < 16; i++) otherPath.push_back(uint8_t(0x90 + i));
    otherPath.insert(otherPath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    Walk({
        {{kRight, kDown}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x102);
             // The driver updates its list: queued, nothing changes yet.
             ASSERT_EQ(db->UpdatePackageList(db, handle, asList(engineList)), EFI_SUCCESS);
             EXPECT_TRUE(gPackageNotifyPending);
         }},
        {{kDown}, [&] {
             EXPECT_FALSE(gPackageNotifyPending);
             EXPECT_EQ(app->CurrentPage, engine);
             EXPECT_EQ(FocusedQuestion(), 0x103);
             EXPECT_TRUE(ScreenHas("[s8]")) << Screen();
         }},
        // Down a REF to form 2, and the driver's list goes away while it is shown.
        {{{kScanEnd, 0}, kEnter}, [&] {
             EXPECT_EQ(GetSetupPage(app->CurrentPage)->FormId, 2);
             ASSERT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
         }},
        {{kDown}, [&] {
             EXPECT_EQ(app->CurrentPage, 0u);
             EXPECT_EQ(GetTextPage(engine), nullptr);
             EXPECT_FALSE(ScreenHas("s28")) << Screen();
             pagesBefore = app->PageCount;
             EFI_HANDLE driver = nullptr;
             ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                     EFI_NATIVE_INTERFACE, otherPath.data()),
                       EFI_SUCCESS);
             ASSERT_EQ(db->NewPackageList(db, asList(otherList), driver, &added), EFI_SUCCESS);
         }},
        // A new form set: after the next action its page is a tab of the menu bar.
        {{kDown, kRight}, [&] {
             EXPECT_GT(app->PageCount, pagesBefore);
             const SETUP_PAGE* page = GetSetupPage(app->CurrentPage);
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->HiiHandle, reinterpret_cast<UINT64>(added));
             EXPECT_TRUE(ScreenHas("s4")) << Screen();
         }},
    });
}

}  // namespace

namespace {

// The walk forms (tests/fixtures/vfr/text_walk_forms.vfr, with their English strings): one
// question of every kind in an EFI variable store, a signed numeric, an action with a
// callback and a second form. The same walk runs on the 100 x 31 and the 80 x 24 screen.
class TextWalkForms : public TextSetupWalk, public ::testing::WithParamInterface<bool> {
protected:
    Bytes FormsList() override { return setupdata_test::ReadFile(std::string(VFR_FORMS_DIR) + "/text_walk_forms.hpl"); }
    void SetUp() override {
        TextSetupWalk::SetUp();
        if (HasFatalFailure())
            return;
        const SETUP_CONTROL* order = Question(0x305);
        ASSERT_NE(order, nullptr);
        Bytes start = {1, 2, 3};
        ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, order->VariableIndex, GetControlStorageOffset(order), 3,
                                      start.data()),
                  EFI_SUCCESS);
        if (!GetParam()) {
            // A board whose console has 80 x 24 cells.
            gTextScreenColumns = 80;
            gTextScreenRows = 24;
        }
    }
    // Nothing is drawn past the screen's columns and rows: the cells beyond stay blank.
    static bool NothingOutside() {
        for (UINTN cell = gTextScreenColumns * gTextScreenRows; cell < kTextScreenCells; cell++)
            if (gActiveTextScreen->Characters[cell] != 0 && gActiveTextScreen->Characters[cell] != u' ')
                return false;
        return true;
    }
};

TEST_P(TextWalkForms, EveryKindChangesTheStoreAndTheDriverHearsTheCallbackQuestions) {
    const UINT32 walk = EnginePage();
    ASSERT_NE(walk, 0u);
    // The walk page is the last tab: Left from the first wraps to it.
    Walk({
        {{kRight, {kScanLeft, 0}}, [&] {
             EXPECT_EQ(app->CurrentPage, walk);
             EXPECT_EQ(FocusedQuestion(), 0x301);
             EXPECT_TRUE(ScreenHas("[Quiet]")) << Screen();
             EXPECT_TRUE(NothingOutside()) << Screen();
             // The frame table of the screen: the value column and the legend's place.
             const bool wide = GetParam();
             EXPECT_EQ(Row(4).find("[Quiet]"), wide ? 40u : 27u) << Screen();
             EXPECT_EQ(Row(wide ? 24 : 21).find("ESC: Exit"), wide ? 67u : 54u) << Screen();
         }},
        // One-of through its list.
        {{kEnter, kDown, kDown, kEnter}, [&] {
             EXPECT_EQ(Cached(0x301, 1), Bytes{2});
             EXPECT_TRUE(ScreenHas("[Full Speed]")) << Screen();
         }},
        // Check box with '+'; its driver is told.
        {{kDown, kPlus}, [&] {
             EXPECT_EQ(Cached(0x302, 1), Bytes{1});
             EXPECT_TRUE(ToldChange(0x302));
         }},
        // Signed numeric: '-' steps below zero; a typed number out of range is refused with its
        // message (which takes the Enter after it).
        {{kDown, kMinus}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x303);
             EXPECT_EQ(Cached(0x303, 2), (Bytes{0xFB, 0xFF}));
             EXPECT_TRUE(ScreenHas("-5")) << Screen();
             EXPECT_TRUE(ToldChange(0x303));
         }},
        {Join({Typed(u"60"), {kEnter, kEnter}}), [&] { EXPECT_EQ(Cached(0x303, 2), (Bytes{0xFB, 0xFF})); }},
        {{kMinus, kMinus}, [&] {
             EXPECT_EQ(Cached(0x303, 2), (Bytes{0xF1, 0xFF}));
             EXPECT_TRUE(ScreenHas("-15")) << Screen();
         }},
        // Hexadecimal numeric.
        {Join({{kDown}, Typed(u"BeeF"), {kEnter}}), [&] { EXPECT_EQ(Cached(0x304, 4), (Bytes{0xEF, 0xBE, 0, 0})); }},
        // Ordered list: the first entry moved down.
        {{kDown, kEnter, kMinus, kEnter}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x305);
             EXPECT_EQ(Cached(0x305, 3), (Bytes{2, 1, 3}));
         }},
        // String.
        {Join({{kDown, kEnter}, Typed(u"ada"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x306);
             EXPECT_EQ(Cached(0x306, 8), (Bytes{'a', 0, 'd', 0, 'a', 0, 0, 0}));
             EXPECT_TRUE(ScreenHas("ada")) << Screen();
         }},
        // Date and time on the clock (past the two passwords).
        {Join({{kDown, kDown, kDown}, Typed(u"03"), {kEnter}}), [&] {
             EXPECT_EQ(FocusedQuestion(), 0x308);
             EXPECT_EQ(Clock().Month, 3);
         }},
        {{kDown, kPlus}, [&] { EXPECT_EQ(FocusedQuestion(), 0x309); }},
        // The action calls its driver back.
        {{kDown, kEnter}, [&] {
             EXPECT_EQ(FocusedQuestion(), 0x30a);
             EXPECT_TRUE(ToldChange(0x30a));
         }},
        // The second form behind the REF, and back.
        {{kDown, kEnter, kPlus}, [&] {
             EXPECT_EQ(GetSetupPage(app->CurrentPage)->FormId, 2);
             EXPECT_EQ(Cached(0x30b, 1), Bytes{1});
             EXPECT_TRUE(ScreenHas("[Enabled]")) << Screen();
         }},
        {{kEsc}, [&] {
             EXPECT_EQ(app->CurrentPage, walk);
             EXPECT_TRUE(NothingOutside()) << Screen();
         }},
    });
}

// A step whose end key an open popup takes fails, naming the cause, and never waits for
// keys: the key service that ran dry ends the popup and then the run (EFI_NOT_READY).
TEST_P(TextWalkForms, AStepWhoseEndKeyAPopupTakesFailsInsteadOfWaiting) {
    const struct {
        const char* popup;
        std::vector<Key> keys;  // from the walk page's first question
    } cases[] = {
        {"one-of list", {kEnter}},
        {"range message", Join({{kDown, kDown}, Typed(u"60"), {kEnter}})},
        {"ordered list", {kDown, kDown, kDown, kDown, kEnter}},
        {"string editor", {kDown, kDown, kDown, kDown, kDown, kEnter}},
        {"password entry", {kDown, kDown, kDown, kDown, kDown, kDown, kEnter}},
    };
    sWalk = this;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup);
        DestroyTextSetupApplication(app);
        app = nullptr;
        sKeys = c.keys;
        EXPECT_FATAL_FAILURE(WalkToThePopup(), "the keys ran out before the step's end");
        EXPECT_EQ(keys->Pending(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TextWalkForms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "100x31" : "80x24"; });

// The demo board's pages as its forms driver publishes them, walked by keys: its forms are
// tabs (Main, Advanced, Boot ...), a sub-page through its REF and back, and one-ofs and a
// check box of the board's stores changed.
class BoardPagesWalk : public TextSetupWalk {
protected:
    Bytes FormsList() override { return setupdata_test::ReadFile(setupdata_test::BuildOutput("board_setup_forms.hpl")); }
    // The focused question's bytes in the cache.
    static Bytes FocusedBytes(UINTN width) {
        Bytes bytes(width);
        const SETUP_CONTROL& record = Focused()->Control();
        EXPECT_EQ(CopyCacheEntryBytes(false, gVariableCache, record.VariableIndex, GetControlStorageOffset(&record),
                                      width, bytes.data()),
                  EFI_SUCCESS);
        return bytes;
    }
    static std::u16string FocusedPrompt() {
        PoolPtr<CHAR16> text = GetUiString(Focused()->Control().HiiHandle, Focused()->Control().PromptStringId);
        return text ? std::u16string(text.Get()) : std::u16string();
    }
    UINT32 BoardForm() const { return GetSetupPage(app->CurrentPage)->FormId; }
};

TEST_F(BoardPagesWalk, TheBoardsFormsAreTabsAndTheirQuestionsChangeTheBoardsStores) {
    Walk({
        {{kRight}, [&] {
             EXPECT_EQ(BoardForm(), 1);  // Main
             EXPECT_TRUE(ScreenHas("BIOS Version")) << Screen();
             EXPECT_TRUE(ScreenHas(" Main ") && ScreenHas(" Advanced ") && ScreenHas(" Boot ")) << Screen();
         }},
        {{kRight}, [&] {
             EXPECT_EQ(BoardForm(), 2);  // Advanced
             EXPECT_EQ(FocusedPrompt(), u"SATA Mode");
             EXPECT_TRUE(ScreenHas("[IDE]")) << Screen();
         }},
        {{kPlus}, [&] {
             EXPECT_EQ(FocusedBytes(1), Bytes{1});
             EXPECT_TRUE(ScreenHas("[AHCI]")) << Screen();
         }},
        {{kDown, kPlus}, [&] {
             EXPECT_EQ(FocusedPrompt(), u"SVM Mode");
             EXPECT_EQ(FocusedBytes(1), Bytes{1});
         }},
        // The last row leads to USB Configuration; Esc comes back to Advanced.
        {{{kScanEnd, 0}, kEnter}, [&] {
             EXPECT_EQ(BoardForm(), 6);
             EXPECT_TRUE(ScreenHas("Legacy USB Support")) << Screen();
         }},
        {{kEsc}, [&] { EXPECT_EQ(BoardForm(), 2); }},
        {{kRight, kDown, kPlus}, [&] {
             EXPECT_EQ(BoardForm(), 3);  // Boot
             EXPECT_EQ(FocusedPrompt(), u"Bootup NumLock State");
             EXPECT_EQ(FocusedBytes(1), Bytes{1});
             EXPECT_TRUE(ScreenHas("[On]")) << Screen();
         }},
        // Left past the first tab wraps round to the last.
        {{{kScanLeft, 0}, {kScanLeft, 0}, {kScanLeft, 0}}, [&] { EXPECT_EQ(BoardForm(), 5); }},
    });
}

// Boot Timeout takes 0 to 65535 (65535 waits for a key): every value of the range is typed
// in and shown as the unsigned number it is.
TEST_F(BoardPagesWalk, BootTimeoutTakesItsWholeRange) {
    Walk({
        {{kRight, kRight, kRight}, [&] {
             EXPECT_EQ(BoardForm(), 3);  // Boot
             EXPECT_EQ(FocusedPrompt(), u"Boot Timeout");
         }},
    });
    const struct {
        const char16_t* typed;
        UINT16 number;
    } cases[] = {{u"65535", 65535}, {u"0", 0}, {u"300", 300}};
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed.number);
        // A second Enter stores the same number again, or would close a range error.
        Walk({{Join({Typed(typed.typed), {kEnter, kEnter}}), [&] {
                   EXPECT_EQ(FocusedBytes(2), (Bytes{UINT8(typed.number), UINT8(typed.number >> 8)}));
                   EXPECT_FALSE(ScreenHas("Invalid Input Range")) << Screen();
                   EXPECT_NE(Row(Focused()->Top).find(std::to_string(typed.number)), std::string::npos) << Screen();
               }}});
    }
}

}  // namespace

// The open list of an ordered list stands over the rows below its own, and a move in it shows
// at once. The list takes every key (F7 too): the keys run out inside it and the run ends.
TEST_P(TextWalkForms, AnOpenOrderedListIsDrawnOverTheRowsBelowAndShowsTheMove) {
    Walk({{{kRight, {kScanLeft, 0}, kDown, kDown, kDown, kDown}, [&] { EXPECT_EQ(FocusedQuestion(), 0x305); }}});
    const auto entryRow = [](const char* entry) {
        for (UINTN r = 0; r < gTextScreenRows; r++)
            if (Row(r).find(std::string("\u2502 ") + entry) != std::string::npos)
                return int(r);
        return -1;
    };
    for (const auto& [keys, order] : std::vector<std::pair<std::vector<Key>, std::vector<const char*>>>{
             {{kEnter, {kScanF7, 0}}, {"Disk", "Network", "Stick"}},
             {{kMinus, {kScanF7, 0}}, {"Network", "Disk", "Stick"}},
         }) {
        for (const Key& key : keys)
            this->keys->Push(key);
        app->Exit = 0;
        EXPECT_EQ(RunTextSetupApplication(app), EFI_NOT_READY);
        const int first = entryRow(order[0]);
        ASSERT_GE(first, 0) << Screen();
        EXPECT_EQ(entryRow(order[1]), first + 1) << Screen();
        EXPECT_EQ(entryRow(order[2]), first + 2) << Screen();
        EXPECT_NE(Row(first + 3).find("\u2514"), std::string::npos) << Screen();  // the bottom border
    }
    EXPECT_EQ(Cached(0x305, 3), (Bytes{1, 2, 3}));  // nothing stored while the list is open
}
