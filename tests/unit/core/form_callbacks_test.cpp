// Form-driver callbacks on the VFR test forms: a form driver of the test's own answers for
// the package list and records what it is told; the cache is checked at each call.
#include <functional>

#include "boot/previous_values.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "system/language_entry.h"
#include "core/form_set_intake.h"
#include "core/config_string.h"
#include "core/question_values.h"
#include "core/reset_button.h"
#include "core/ifr_expression.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "intake_support.h"
#include "support/setup_tables_builder.h"
#include "uefi/protocol/hii_config_access.h"

namespace intake_test {
namespace {

struct Call {
    EFI_BROWSER_ACTION action;
    UINT16 question;
    UINT8 type;
    Bytes value;   // the value's bytes as passed (as many as the type holds)
    Bytes cached;  // the question's cached bytes during the call
    std::u16string text;  // a STRING value's text
};

std::vector<Call> gCalls;
std::function<EFI_STATUS(EFI_BROWSER_ACTION, EFI_BROWSER_ACTION_REQUEST*)> gAnswer;
const SETUP_CONTROL* gWatched = nullptr;
UINTN gWatchedWidth = 0;
// What the recorder answers a RETRIEVE with (0: the value as passed).
UINT8 gRetrievedValue = 0;
// A driver's own default: the 16-bit value it answers DEFAULT_STANDARD or _MANUFACTURING with
// for that question (when it answers success).
UINT16 gDefaultQuestion = 0;
UINT16 gDefaultValue = 0;

EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                 EFI_BROWSER_ACTION_REQUEST* request) {
    Call call = {action, question, type, {}, {}, {}};
    const auto* bytes = reinterpret_cast<const UINT8*>(value);
    call.value.assign(bytes, bytes + (type == EFI_IFR_TYPE_BUFFER ? gWatchedWidth : 8));
    if (gWatched && type == EFI_IFR_TYPE_STRING) {
        const PoolPtr<CHAR16> text =
            GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(gWatched->HiiHandle), value->string, u"en-US");
        call.text = text ? text.Get() : u"<missing>";
    }
    if (gWatched) {
        call.cached.resize(gWatchedWidth);
        (void)CopyCacheEntryBytes(false, gVariableCache, gWatched->VariableIndex, GetControlStorageOffset(gWatched),
                                  gWatchedWidth, call.cached.data());
    }
    gCalls.push_back(call);
    const EFI_STATUS answer = gAnswer ? gAnswer(action, request) : EFI_SUCCESS;
    if (action == EFI_BROWSER_ACTION_RETRIEVE && answer == EFI_SUCCESS && gRetrievedValue && value)
        value->u8 = gRetrievedValue;
    const bool defaults = action == EFI_BROWSER_ACTION_DEFAULT_STANDARD || action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING;
    if (defaults && answer == EFI_SUCCESS && question == gDefaultQuestion && value)
        value->u16 = gDefaultValue;
    return answer;
}

class FormCallbacks : public IntakeTest {
protected:
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {nullptr, nullptr, RecordCallback};

    void SetUp() override {
        gCalls.clear();
        gAnswer = nullptr;
        gWatched = nullptr;
        gRetrievedValue = 0;
        gDefaultQuestion = 0;
    }
    // Publishes `list` for a driver that answers callbacks, takes it in and zeroes the cache.
    void TakeIn(const Bytes& list) {
        EFI_HANDLE driver = NewDriver();
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid), EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        Publish(list, driver);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        tables_test::ZeroedCacheForEveryVariable();
    }
    const SETUP_CONTROL* Find(UINT16 id) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; c < page->ControlCount; c++)
                if (GetPageControl(page, c)->Opcode && GetPageControl(page, c)->QuestionId == id)
                    return GetPageControl(page, c);
        }
        return nullptr;
    }
    void SetCached(const SETUP_CONTROL* control, Bytes bytes) {
        ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, control->VariableIndex, GetControlStorageOffset(control),
                                      bytes.size(), bytes.data()),
                  EFI_SUCCESS);
    }
    Bytes Cached(const SETUP_CONTROL* control, UINTN width) {
        Bytes bytes(width);
        (void)CopyCacheEntryBytes(false, gVariableCache, control->VariableIndex, GetControlStorageOffset(control), width,
                                  bytes.data());
        return bytes;
    }
};

TEST_F(FormCallbacks, ChangeOfANumericIsToldTwiceAsTheDriverAnswers) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    const SETUP_CONTROL* numeric = Find(0x202);  // a 16-bit NUMERIC with the callback flag
    ASSERT_NE(numeric, nullptr);
    ASSERT_TRUE(numeric->Flags & kControlCallback);
    gWatched = numeric;
    gWatchedWidth = 2;
    struct Case {
        const char* name;
        EFI_STATUS changing;
        EFI_BROWSER_ACTION_REQUEST request;
        Bytes cachedAfter;
        bool changed;
    } cases[] = {
        {"accepted", EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_NONE, {7, 0}, true},
        // Drivers answer Unsupported to every action they leave to the browser (OVMF's do):
        // that is no refusal, or each edit of such a question would silently come undone.
        {"not handled", EFI_UNSUPPORTED, EFI_BROWSER_ACTION_REQUEST_NONE, {7, 0}, true},
        {"refused", EFI_ACCESS_DENIED, EFI_BROWSER_ACTION_REQUEST_NONE, {5, 0}, false},
        {"failed", EFI_DEVICE_ERROR, EFI_BROWSER_ACTION_REQUEST_NONE, {5, 0}, false},
        {"not found", EFI_NOT_FOUND, EFI_BROWSER_ACTION_REQUEST_NONE, {7, 0}, false},
        // A driver that discards the form's edits keeps the old value and hears no CHANGED.
        {"discarded", EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, {5, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gAnswer = [&](EFI_BROWSER_ACTION action, EFI_BROWSER_ACTION_REQUEST* request) {
            if (action != EFI_BROWSER_ACTION_CHANGING)
                return EFI_SUCCESS;
            *request = c.request;
            return c.changing;
        };
        SetCached(numeric, {5, 0});
        SaveQuestionValueForCallback(numeric);
        const UINT16 seven = 7;
        ASSERT_EQ(WriteCachedValue(numeric->VariableIndex, GetControlStorageOffset(numeric), 2, &seven), EFI_SUCCESS);
        (void)InvokeQuestionCallback(numeric, numeric->QuestionId, 0, kCallbackChange);
        ASSERT_GE(gCalls.size(), 1u);
        // During CHANGING the store is as it was; the new value comes typed.
        EXPECT_EQ(gCalls[0].action, EFI_BROWSER_ACTION_CHANGING);
        EXPECT_EQ(gCalls[0].type, EFI_IFR_TYPE_NUM_SIZE_16);
        EXPECT_EQ(gCalls[0].value[0], 7);
        EXPECT_EQ(gCalls[0].cached, (Bytes{5, 0}));
        EXPECT_EQ(Cached(numeric, 2), c.cachedAfter);
        ASSERT_EQ(gCalls.size(), c.changed ? 2u : 1u);
        if (c.changed) {
            EXPECT_EQ(gCalls[1].action, EFI_BROWSER_ACTION_CHANGED);
            EXPECT_EQ(gCalls[1].value[0], 7);
        }
    }
}

// A driver that acts on its action rows only when told CHANGED, answering CHANGING with
// Unsupported, still gets its request carried out: the form is left, or its refused save is
// reported and the form stays.
EFI_STATUS EFIAPI TakeConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING, EFI_STRING* progress) {
    *progress = nullptr;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI RefuseConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING, EFI_STRING* progress) {
    *progress = nullptr;
    return EFI_NOT_FOUND;
}

TEST_F(FormCallbacks, AnActionTheDriverTakesOnlyWhenChangedIsCarriedOut) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    const SETUP_CONTROL* action = Find(0x206);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->ControlType, kControlAction);
    static std::string log;
    gCoreUpcalls.HandleBrowserExitRequest = [](UINTN) {
        log += "leave ";
        return EFI_SUCCESS;
    };
    gCoreUpcalls.ReportSaveFailure = [] { log += "failed "; };
    static UINT32 page = action->PageIndex;
    gCoreUpcalls.CurrentPage = &page;
    struct Case {
        const char* name;
        EFI_STATUS changing;
        EFI_BROWSER_ACTION_REQUEST request;
        bool storeRefuses;  // the driver's store answers Not Found to the page's write
        const char* log;
    } cases[] = {
        {"commit", EFI_UNSUPPORTED, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, false, "leave "},
        {"commit refused", EFI_UNSUPPORTED, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, true, "failed "},
        {"discard", EFI_UNSUPPORTED, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, false, "leave "},
        {"answered at CHANGING", EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, false, "leave "},
        // A real failure of CHANGING stops the action.
        {"failed at CHANGING", EFI_DEVICE_ERROR, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        log.clear();
        access.RouteConfig = c.storeRefuses ? RefuseConfig : TakeConfig;
        gAnswer = [&](EFI_BROWSER_ACTION browserAction, EFI_BROWSER_ACTION_REQUEST* request) {
            if (browserAction == EFI_BROWSER_ACTION_CHANGING)
                return c.changing;
            *request = c.request;
            return EFI_SUCCESS;
        };
        (void)InvokeQuestionCallback(action, action->QuestionId, 0, kCallbackChange);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(FormCallbacks, RequestKindsAndTheirTypes) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    const SETUP_CONTROL* numeric = Find(0x202);
    EXPECT_EQ(InvokeQuestionCallback(numeric, numeric->QuestionId, 0, 5), EFI_UNSUPPORTED);
    EXPECT_TRUE(gCalls.empty());
    ASSERT_EQ(InvokeQuestionCallback(numeric, numeric->QuestionId, 0, kCallbackFormOpen), EFI_SUCCESS);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].action, EFI_BROWSER_ACTION_FORM_OPEN);
    EXPECT_EQ(gCalls[0].type, EFI_IFR_TYPE_UNDEFINED);
    // A broadcast reaches every callback question: the checkbox, the numeric, the REF with
    // a key and the action.
    gCalls.clear();
    ASSERT_EQ(BroadcastQuestionCallback(kCallbackRetrieve), EFI_SUCCESS);
    std::vector<UINT16> questions;
    for (const Call& call : gCalls) {
        EXPECT_EQ(call.action, EFI_BROWSER_ACTION_RETRIEVE);
        questions.push_back(call.question);
    }
    EXPECT_EQ(questions, (std::vector<UINT16>{0x102, 0x10A, 0x202, 0x206}));
    // The action question is called with UEFI's type value for an action, 10 (written out:
    // a change of the header's constant must show here).
    std::vector<UINT8> types;
    for (const Call& call : gCalls)
        types.push_back(call.type);
    EXPECT_EQ(types[3], 10) << int(types[0]) << " " << int(types[1]) << " " << int(types[2]);
}

TEST_F(FormCallbacks, RestoringTheOldValueWritesNothingToNvram) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    // The checkbox lives in variable 1, whose cached writes go through to NVRAM.
    const SETUP_CONTROL* checkbox = Find(0x102);
    ASSERT_EQ(checkbox->VariableIndex, 1u);
    // A refusal (Unsupported would keep the new value: it only says the driver leaves it be).
    gAnswer = [](EFI_BROWSER_ACTION, EFI_BROWSER_ACTION_REQUEST*) { return EFI_ACCESS_DENIED; };
    SetCached(checkbox, {0});
    SaveQuestionValueForCallback(checkbox);
    SetCached(checkbox, {1});
    firmware.ClearVariableWrites();
    EXPECT_EQ(InvokeQuestionCallback(checkbox, checkbox->QuestionId, 0, kCallbackChange), EFI_ACCESS_DENIED);
    EXPECT_EQ(Cached(checkbox, 1), Bytes{0});
    EXPECT_TRUE(firmware.VariableWrites().empty());
}

TEST_F(FormCallbacks, LongOrderedListIsPassedWhole) {
    // An ordered list of 30 one-byte entries: its buffer is longer than the 22-byte IFR value.
    Bytes list = Cat({Op(EFI_IFR_ORDERED_LIST_OP, Cat({Question(3, 0x40, 1, 0, EFI_IFR_FLAG_CALLBACK), Bytes{30, 0}}), true)});
    for (uint8_t i = 1; i <= 3; i++)
        list = Cat({list, Op(EFI_IFR_ONE_OF_OPTION_OP, {4, 0, 0, EFI_IFR_TYPE_NUM_SIZE_8, i})});
    const Bytes ifr = Cat({FormSetOpen(), VarStore(40), Form(1, 1), list, End(), End(), End()});
    TakeIn(ListOf(FormsPackage(ifr), 8));
    const SETUP_CONTROL* ordered = Find(0x40);
    ASSERT_NE(ordered, nullptr);
    Bytes order(30);
    for (size_t i = 0; i < order.size(); i++) order[i] = uint8_t(i + 1);
    SetCached(ordered, order);
    gWatched = ordered;
    gWatchedWidth = 30;
    ASSERT_EQ(InvokeQuestionCallback(ordered, 0x40, 0, kCallbackRetrieve), EFI_SUCCESS);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].type, EFI_IFR_TYPE_BUFFER);
    EXPECT_EQ(gCalls[0].value, order);
}

TEST_F(FormCallbacks, ASavedPasswordTextShorterThanTheFieldIsCopiedToItsEnd) {
    // A PASSWORD of 8 characters with the callback flag.
    const Bytes ifr = Cat({FormSetOpen(), VarStore(16), Form(1, 1),
                           Op(EFI_IFR_PASSWORD_OP, Cat({Question(3, 0x50, 1, 0, EFI_IFR_FLAG_CALLBACK), Bytes{0, 0, 8, 0}}), true),
                           End(), End(), End()});
    LANGUAGE_ENTRY english[1] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0}};
    gLanguageTable = english;
    gLanguageCount = 1;
    TakeIn(ListOf(FormsPackage(ifr), 8));
    const SETUP_CONTROL* password = Find(0x50);
    ASSERT_NE(password, nullptr);
    gWatched = password;
    gWatchedWidth = 16;
    // Exactly the text's characters: a copy of the field's 16 bytes would read past them.
    std::vector<CHAR16> typed = {u'a', u'b', 0};
    SaveQuestionStringForCallback(password, typed.data());
    EXPECT_EQ(InvokeQuestionCallback(password, 0x50, 0, kCallbackRetrieve), EFI_SUCCESS);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].type, EFI_IFR_TYPE_STRING);
    EXPECT_EQ(gCalls[0].text, u"ab");
    gLanguageTable = nullptr;
    gLanguageCount = 0;
}


// The indexes 1-15, 22-25 and 47-54 are fixed roles of the setup-data image, stored as UEFI
// variables: a buffer store that another driver's form set adds and that happens to get one
// of those numbers still goes through its driver.
TEST_F(FormCallbacks, AnAddedBufferStoreOnAFixedRoleIndexStillGoesThroughItsDriver) {
    for (uint8_t list = 1; list <= 20; list++)
        Publish(ListOf(VfrPackage("engine_forms.hpk"), 45, list));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    bool onAFixedIndex = false;
    for (UINT32 i = 0; i < GetVariableCount(); i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        if (std::u16string(variable->Name) != u"EngineData")
            continue;
        onAFixedIndex |= i >= 47 && i <= 54;
        EXPECT_FALSE(IsEfiVariableStore(i, variable)) << "variable " << i;
    }
    EXPECT_TRUE(onAFixedIndex) << "the lists give a store one of the fixed numbers";
}

// A question without a variable store (OVMF's Secure Boot Configuration: "Secure Boot Mode",
// a one-of with varstore id 0 and offset 0xFFFF) keeps the value its driver gives on
// RETRIEVE in a variable of its own, and its defaults never land in another variable (they
// went to offset 0xFFFF of variable 0, which grew to 64 KiB). A password without a store
// gets none: its text is never kept.
TEST_F(FormCallbacks, AQuestionWithoutAStoreKeepsTheValueItsDriverRetrieves) {
    const Bytes list = file_test::ReadFile("tests/fixtures/formsets/list05.hpk");
    ASSERT_FALSE(list.empty());
    EFI_HANDLE driver = NewDriver();
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &access),
              EFI_SUCCESS);
    Publish(list, driver);
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(&gVariableCache, &gStdDefaultsCache), EFI_SUCCESS);
    const SETUP_CONTROL* mode = Find(0x1001);
    ASSERT_NE(mode, nullptr);
    const SETUP_VARIABLE* own = GetSetupVariable(mode->VariableIndex);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->Flags & kVariableQuestionValue);
    EXPECT_EQ(own->Size, 1);
    EXPECT_EQ(GetControlStorageOffset(mode), 0);
    for (UINT32 i = 0; i < GetVariableCount(); i++)
        EXPECT_LT(gStdDefaultsCache[i].Size, 0x10000u) << "variable " << i;
    EXPECT_EQ(Cached(mode, 1), (Bytes{0})) << "the default until the driver answers";

    gAnswer = [](EFI_BROWSER_ACTION action, EFI_BROWSER_ACTION_REQUEST*) {
        if (action == EFI_BROWSER_ACTION_RETRIEVE && gCalls.back().question == 0x1001)
            return EFI_SUCCESS;
        return EFI_UNSUPPORTED;
    };
    gRetrievedValue = 1;
    ASSERT_EQ(BroadcastQuestionCallback(kCallbackRetrieve), EFI_SUCCESS);
    EXPECT_EQ(Cached(mode, 1), (Bytes{1}));
    // A second intake gives the question the same variable, and no more of them.
    const UINT32 variables = GetVariableCount();
    const UINT32 index = mode->VariableIndex;
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    EXPECT_EQ(GetVariableCount(), variables);
    ASSERT_NE(Find(0x1001), nullptr);
    EXPECT_EQ(Find(0x1001)->VariableIndex, index);
}

}  // namespace
}  // namespace intake_test

namespace intake_test {
namespace {

// Loading defaults asks a callback question's driver for the kind of defaults being loaded;
// the cached default is applied only when the driver declines.
TEST_F(FormCallbacks, DefaultsAskTheDriverForTheirOwnKind) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    const SETUP_CONTROL* numeric = Find(0x202);
    ASSERT_NE(numeric, nullptr);
    gWatched = numeric;
    gWatchedWidth = 2;
    struct Case {
        const CACHE_ARRAY* defaults;
        EFI_BROWSER_ACTION asked;
        EFI_STATUS answer;
        bool applied;
    };
    const Case cases[] = {
        {&gStdDefaultsCache, EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_SUCCESS, false},
        {&gMfgDefaultsCache, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, EFI_SUCCESS, false},
        {&gMfgDefaultsCache, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, EFI_UNSUPPORTED, true},
    };
    // This store's driver does not answer reads, so its defaults are given here.
    UINT8 defaultValue[2] = {0x11, 0x22};
    for (const CACHE_ARRAY* defaults : {&gStdDefaultsCache, &gMfgDefaultsCache})
        ASSERT_EQ(CopyCacheEntryBytes(true, *defaults, numeric->VariableIndex, GetControlStorageOffset(numeric), 2,
                                      defaultValue),
                  EFI_SUCCESS);
    for (const Case& c : cases) {
        SetCached(numeric, {0x55, 0x55});
        gCalls.clear();
        gAnswer = [&](EFI_BROWSER_ACTION, EFI_BROWSER_ACTION_REQUEST*) { return c.answer; };
        ASSERT_EQ(LoadDefaults(c.defaults, nullptr), EFI_SUCCESS);
        bool asked = false;
        for (const Call& call : gCalls)
            if (call.question == 0x202)
                asked = call.action == c.asked;
        EXPECT_TRUE(asked) << c.asked;
        EXPECT_EQ(Cached(numeric, 2), c.applied ? (Bytes{0x11, 0x22}) : (Bytes{0x55, 0x55})) << c.asked;
    }
}

// A question's CHANGED notice: the form driver of the package list hears action 1, the id,
// type 3 and the 64-bit value, with the in-progress mark set during the call and restored
// after it; the result is the dynamic update's, whatever the driver answers. A list whose
// driver has no config access (or no callback), or an unknown handle, gets no call.
TEST_F(FormCallbacks, AQuestionChangedNoticeReachesTheListsDriver) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    const SETUP_CONTROL* numeric = Find(0x202);
    ASSERT_NE(numeric, nullptr);
    UINT8 markDuring = 0xFF;
    struct Case {
        const char* name;
        UINT8 markBefore;
        EFI_STATUS answer;
    } const cases[] = {{"outside a callback", 0, EFI_SUCCESS}, {"inside one", 1, EFI_SUCCESS}, {"refused", 0, EFI_UNSUPPORTED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gAnswer = [&](EFI_BROWSER_ACTION, EFI_BROWSER_ACTION_REQUEST*) {
            markDuring = gCallbackInProgress;
            return c.answer;
        };
        gCallbackInProgress = c.markBefore;
        EXPECT_EQ(SendQuestionChangedCallback(numeric->HiiHandle, 0x202, 0x1122334455667788ull), EFI_SUCCESS);
        EXPECT_EQ(gCallbackInProgress, c.markBefore);
        EXPECT_EQ(markDuring, 1);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].action, EFI_BROWSER_ACTION_CHANGED);
        EXPECT_EQ(gCalls[0].question, 0x202);
        EXPECT_EQ(gCalls[0].type, EFI_IFR_TYPE_NUM_SIZE_64);
        EXPECT_EQ(gCalls[0].value, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    }
    gCallbackInProgress = 0;
    gCalls.clear();
    // A list whose driver answers no callbacks; one whose interface has none; no list at all.
    EFI_HII_HANDLE silent = Publish(ListOf(VfrPackage("engine_forms.hpk"), 45, 7));
    EXPECT_EQ(SendQuestionChangedCallback(reinterpret_cast<UINT64>(silent), 0x202, 1), EFI_UNSUPPORTED);
    EFI_HANDLE driver = NewDriver();
    EFI_HII_CONFIG_ACCESS_PROTOCOL noCallback = {nullptr, nullptr, nullptr};
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &noCallback),
              EFI_SUCCESS);
    EFI_HII_HANDLE blind = Publish(ListOf(VfrPackage("engine_forms.hpk"), 45, 8), driver);
    EXPECT_EQ(SendQuestionChangedCallback(reinterpret_cast<UINT64>(blind), 0x202, 1), EFI_UNSUPPORTED);
    EXPECT_NE(SendQuestionChangedCallback(0x5A5A5A5A, 0x202, 1), EFI_SUCCESS);
    EXPECT_EQ(gCalls.size(), 0u);
}

// A reset button asks each callback question's driver for its default of the button's store
// first: a value it answers is kept, and Unsupported leaves the question to the form's default.
TEST_F(FormCallbacks, AResetButtonAsksTheCallbackDriversForTheirDefaultsFirst) {
    TakeIn(ListOf(VfrPackage("engine_forms.hpk"), 45));
    const SETUP_CONTROL* standardButton = nullptr;
    for (UINT32 p = 0; p < GetPageCount(); p++)
        for (UINT32 c = 0; c < GetSetupPage(p)->ControlCount; c++)
            if (GetPageControl(GetSetupPage(p), c)->ControlType == kControlResetButton)
                standardButton = GetPageControl(GetSetupPage(p), c);
    ASSERT_NE(standardButton, nullptr);
    // Form 1 has no button of its own: one naming the manufacturing store is put on it.
    const UINT8 manufacturingOpcode[] = {EFI_IFR_RESET_BUTTON_OP, 8, 35, 0, 2, 0, 1, 0};
    SETUP_CONTROL manufacturingButton = *standardButton;
    manufacturingButton.Opcode = reinterpret_cast<UINT64>(manufacturingOpcode);
    manufacturingButton.PageIndex = Find(0x102)->PageIndex;
    const struct Case {
        const char* name;
        const SETUP_CONTROL* button;
        UINT16 question;  // the callback question, its driver answering `answer`
        EFI_STATUS answer;
        EFI_BROWSER_ACTION asked;
        Bytes shown;            // the callback question's value after the press
        UINT16 plainQuestion;   // a question without a callback on the same page
        Bytes plainShown;
    } cases[] = {
        // The check box's manufacturing flag would give 1; its driver says 0.
        {"manufacturing, the driver's own", &manufacturingButton, 0x102, EFI_SUCCESS,
         EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, {0}, 0x101, {2}},
        {"manufacturing, left to the form", &manufacturingButton, 0x102, EFI_UNSUPPORTED,
         EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, {1}, 0x101, {2}},
        {"standard, the driver's own", standardButton, 0x202, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_STANDARD,
         {0x34, 0x12}, 0x203, {42}},
        // The numeric has no default of its own: it keeps the value being edited.
        {"standard, left to the form", standardButton, 0x202, EFI_UNSUPPORTED, EFI_BROWSER_ACTION_DEFAULT_STANDARD,
         {0x63, 0x63}, 0x203, {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SETUP_CONTROL* question = Find(c.question);
        const SETUP_CONTROL* plain = Find(c.plainQuestion);
        SetCached(question, Bytes(c.shown.size(), 0x63));
        SetCached(plain, Bytes(c.plainShown.size(), 0x63));
        gCalls.clear();
        gDefaultQuestion = c.question;
        gDefaultValue = c.shown.size() == 1 ? 0 : 0x1234;
        gAnswer = [&](EFI_BROWSER_ACTION, EFI_BROWSER_ACTION_REQUEST*) { return c.answer; };
        ASSERT_EQ(PressResetButton(c.button), EFI_SUCCESS);
        std::vector<std::pair<EFI_BROWSER_ACTION, UINT16>> told;
        for (const Call& call : gCalls)
            told.emplace_back(call.action, call.question);
        // Only the page's callback questions with a value are asked (not its REF or action).
        EXPECT_EQ(told, (std::vector<std::pair<EFI_BROWSER_ACTION, UINT16>>{{c.asked, c.question}}));
        EXPECT_EQ(Cached(question, c.shown.size()), c.shown);
        EXPECT_EQ(Cached(plain, c.plainShown.size()), c.plainShown);
    }
}

}  // namespace
}  // namespace intake_test
