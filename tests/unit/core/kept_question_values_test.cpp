// Questions without a variable store (no varid in their VFR), whose values the setup keeps
// itself, over forms compiled by the edk2 VFR compiler: a form driver of the test's own gives
// their first values at RETRIEVE, refuses one edit, corrects another at CHANGED and sets a
// stored question from CHANGED; the setup's routines for stored values read, write, default
// and rebuild them, and none of it reaches a store.
#include <string>

#include "boot/previous_values.h"
#include "core/config_string.h"
#include "core/defaults_images.h"
#include "core/form_browser.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/condition_state.h"
#include "core/ifr_question.h"
#include "core/save_changes.h"
#include "core/setup_tables.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "intake_support.h"
#include "platform/lib/strings.h"
#include "system/language_entry.h"
#include "uefi/protocol/hii_config_access.h"

namespace intake_test {
namespace {

constexpr UINT16 kDiskType = 0x301, kDiskSize = 0x302, kDiskLabel = 0x303, kShown = 0x304, kCreate = 0x305;

// The driver's own state of its questions, and what it was told.
struct DRIVER {
    EFI_HII_HANDLE handle = nullptr;
    bool answerRetrieve = true;  // its first RETRIEVE only: later ones it leaves to the setup
    std::string told;            // "CHANGING 302=3000 ..." in order
    std::u16string routed;       // every configuration it was routed
} gDriver;

std::string Hex(UINT64 value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE* value,
                                 EFI_BROWSER_ACTION_REQUEST* request) {
    const char* name = action == EFI_BROWSER_ACTION_CHANGING  ? "CHANGING"
                       : action == EFI_BROWSER_ACTION_CHANGED ? "CHANGED"
                                                              : nullptr;
    if (action == EFI_BROWSER_ACTION_RETRIEVE) {
        if (!gDriver.answerRetrieve)
            return EFI_UNSUPPORTED;
        switch (question) {
        case kDiskType: value->u8 = 1; return EFI_SUCCESS;
        case kDiskSize: value->u64 = 0x8000; return EFI_SUCCESS;
        case kDiskLabel:
            value->string = 0;
            return gHiiString->NewString(gHiiString, gDriver.handle, &value->string, const_cast<CHAR8*>("en-US"),
                                         nullptr, const_cast<CHAR16*>(u"disk"), nullptr);
        default: return EFI_UNSUPPORTED;
        }
    }
    if (!name)
        return EFI_UNSUPPORTED;
    gDriver.told += std::string(name) + " " + Hex(question) + "=" + Hex(question == kDiskType ? value->u8 : value->u64) + " ";
    if (action == EFI_BROWSER_ACTION_CHANGING)
        return question == kDiskSize && value->u64 == 0x3000 ? EFI_ACCESS_DENIED : EFI_SUCCESS;
    switch (question) {
    case kDiskSize: value->u64 &= ~UINT64(0xFFF); break;  // whole pages only
    case kDiskType: {
        // Its stored checkbox follows the type, through the browser's copy of its store.
        CHAR16 results[32] = u"OFFSET=0&WIDTH=1&VALUE=00";
        results[24] = value->u8 ? u'1' : u'0';
        UINTN size = sizeof(results);
        const EFI_GUID guid = {0x5e0e6d6a, 0x1a52, 0x4b8c, {0x9a, 0x31, 0x77, 0x10, 0x2c, 0x44, 0x0b, 0x21}};
        EXPECT_EQ(BrowserCallback(&gFormBrowser2, &size, results, FALSE, &guid, const_cast<CHAR16*>(u"KeptData")), EFI_SUCCESS);
        break;
    }
    case kCreate: *request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT; break;
    default: break;
    }
    return EFI_SUCCESS;
}

// Its buffer store reads as zeros: the answer is the request with the value appended.
EFI_STATUS EFIAPI DriverExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                      EFI_STRING* progress, EFI_STRING* results) {
    *progress = request;
    if (!request)
        return EFI_NOT_FOUND;
    const std::u16string answer = std::u16string(request) + u"&VALUE=0000";
    VOID* buffer = nullptr;
    if (IsError(gBS->AllocatePool(EfiBootServicesData, (answer.size() + 1) * 2, &buffer)))
        return EFI_OUT_OF_RESOURCES;
    std::memcpy(buffer, answer.c_str(), (answer.size() + 1) * 2);
    *results = static_cast<EFI_STRING>(buffer);
    *progress = request + StringLength(request);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DriverRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING configuration,
                                    EFI_STRING* progress) {
    gDriver.routed += std::u16string(configuration) + u"\n";
    *progress = nullptr;
    return EFI_SUCCESS;
}

class KeptQuestionValues : public IntakeTest {
protected:
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {DriverExtractConfig, DriverRouteConfig, DriverCallback};

    LANGUAGE_ENTRY english[1] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0}};

    // The forms taken in as a setup session does it: defaults, values, RETRIEVE.
    void SetUp() override {
        gDriver = {};
        gLanguageTable = english;  // the language the setup's own strings for a text are made in
        gLanguageCount = 1;
        EFI_HANDLE driver = NewDriver();
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        gDriver.handle = Publish(ListOf(VfrPackage("kept_values_forms.hpk"), 20), driver);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, &gStdDefaultsCache), EFI_SUCCESS);
        ASSERT_EQ(BroadcastQuestionCallback(kCallbackRetrieve), EFI_SUCCESS);
        FreeNvramVariableCopy();
        gDriver.answerRetrieve = false;
    }
    void TearDown() override {
        gLanguageTable = nullptr;
        gLanguageCount = 0;
        IntakeTest::TearDown();
    }
    const SETUP_CONTROL* Find(UINT16 id, UINT16 type = 0) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; page && c < page->ControlCount; c++) {
                const SETUP_CONTROL* control = GetPageControl(page, c);
                if (control->Opcode && control->QuestionId == id && (!type || control->ControlType == type))
                    return control;
            }
        }
        ADD_FAILURE() << "no question " << id;
        return nullptr;
    }
    UINT64 Number(UINT16 id) {
        const SETUP_CONTROL* control = Find(id);
        UINT64 value = 0;
        const UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
        EXPECT_EQ(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, &value, FALSE),
                  EFI_SUCCESS);
        return value;
    }
    std::u16string Label() {
        const SETUP_CONTROL* control = Find(kDiskLabel);
        CHAR16 text[13] = {};
        EXPECT_EQ(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), 24, text, FALSE),
                  EFI_SUCCESS);
        return text;
    }
    // An edit as the setups make it: the old value kept, the new one written, the driver told.
    EFI_STATUS Edit(UINT16 id, const VOID* value) {
        const SETUP_CONTROL* control = Find(id);
        const UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
        SaveQuestionValueForCallback(control);
        EFI_STATUS status = WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, value);
        if (!IsError(status))
            status = InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);
        return status;
    }
    static std::vector<std::u16string> VariableNames() {
        std::vector<std::u16string> names;
        CHAR16 name[64] = u"";
        EFI_GUID guid = {};
        for (UINTN nameSize = sizeof(name); !IsError(gRT->GetNextVariableName(&nameSize, name, &guid));
             nameSize = sizeof(name))
            names.push_back(name);
        return names;
    }
    // Whether the text that shows only for a disk type other than 0 is shown.
    bool TypeTextShown() {
        const SETUP_PAGE* page = GetSetupPage(Find(kDiskType)->PageIndex);
        for (UINT32 c = 0; c < page->ControlCount; c++)
            if (GetPageControl(page, c)->ControlType == kControlText)
                return (GetControlConditionState(GetPageControl(page, c)) & 0xFF) == 0;
        ADD_FAILURE() << "no text";
        return false;
    }
};

// Before, a question without a store had no cached value until a default gave it one, so its
// RETRIEVE (and every change) failed reading it and never reached the driver.
TEST_F(KeptQuestionValues, TheDriverGivesTheValuesAndItsAnswersToEachEditAreKept) {
    for (UINT16 id : {kDiskType, kDiskSize, kDiskLabel}) {
        const SETUP_VARIABLE* own = GetSetupVariable(Find(id)->VariableIndex);
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->Flags & kVariableQuestionValue) << id;
        EXPECT_EQ(own->Size, id == kDiskLabel ? 24 : id == kDiskSize ? 8 : 1) << "the question's own width";
    }
    EXPECT_EQ(Number(kDiskType), 1u);
    EXPECT_EQ(Number(kDiskSize), 0x8000u);
    EXPECT_EQ(Label(), u"disk");
    EXPECT_TRUE(TypeTextShown());

    struct Case {
        const char* name;
        UINT16 question;
        UINT64 typed;
        UINT64 kept;  // what the question holds afterwards
        EFI_STATUS status;
        const char* told;
    } const cases[] = {
        {"refused at CHANGING", kDiskSize, 0x3000, 0x8000, EFI_ACCESS_DENIED, "CHANGING 302=3000 "},
        {"corrected at CHANGED", kDiskSize, 0x5123, 0x5000, EFI_SUCCESS, "CHANGING 302=5123 CHANGED 302=5123 "},
        {"a type", kDiskType, 2, 2, EFI_SUCCESS, "CHANGING 301=2 CHANGED 301=2 "},
        {"type 0", kDiskType, 0, 0, EFI_SUCCESS, "CHANGING 301=0 CHANGED 301=0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDriver.told.clear();
        EXPECT_EQ(Edit(c.question, &c.typed), c.status);
        EXPECT_EQ(gDriver.told, c.told);
        EXPECT_EQ(Number(c.question), c.kept);
        if (c.question == kDiskType) {
            // What the driver's CHANGED did to its stored checkbox, and the text on the type.
            EXPECT_EQ(Number(kShown), c.kept ? 1u : 0u);
            EXPECT_EQ(TypeTextShown(), c.kept != 0);
        }
    }
    CHAR16 label[12] = u"data";
    EXPECT_EQ(Edit(kDiskLabel, label), EFI_SUCCESS);
    EXPECT_EQ(Label(), u"data");
}

// Nothing of a kept value is a store's: the save writes none, a form the driver submits is
// saved without them (before, they went to SetVariable with an empty name and the submit
// failed), and the driver's own store still gets its question.
TEST_F(KeptQuestionValues, NoKeptValueReachesAStore) {
    const UINT64 size = 0x6000;
    ASSERT_EQ(Edit(kDiskSize, &size), EFI_SUCCESS);
    EXPECT_EQ(gSetupValuesChanged, 0) << "no setup variable changed by a kept value";
    const UINT8 type = 2;
    ASSERT_EQ(Edit(kDiskType, &type), EFI_SUCCESS);
    std::vector<std::u16string> before = VariableNames();
    before.push_back(u"SetUpdateCountVar");  // the board counts the saves

    static std::string log;
    log.clear();
    gCoreUpcalls.HandleBrowserExitRequest = [](UINTN) {
        log += "leave ";
        return EFI_SUCCESS;
    };
    gCoreUpcalls.ReportSaveFailure = [] { log += "failed "; };
    static UINT32 page = Find(kCreate)->PageIndex;
    gCoreUpcalls.CurrentPage = &page;
    gDriver.routed.clear();
    EXPECT_EQ(InvokeQuestionCallback(Find(kCreate), kCreate, 0, kCallbackChange), EFI_SUCCESS);
    EXPECT_EQ(log, "leave ");
    SaveChangedVariables();

    // Routed: only KeptData (its name in hex digits), with its checkbox's 1, by the submit
    // and by the save.
    const std::u16string keptData = u"&NAME=004b0065007000740044006100740061&";
    int routed = 0;
    for (size_t at = 0; (at = gDriver.routed.find(u"&NAME=", at)) != std::u16string::npos; at++, routed++)
        EXPECT_EQ(gDriver.routed.compare(at, keptData.size(), keptData), 0);
    EXPECT_EQ(routed, 2);
    EXPECT_NE(gDriver.routed.find(u"&VALUE=0001"), std::u16string::npos);
    EXPECT_EQ(VariableNames(), before) << "no variable of any name was set for them";
    EXPECT_EQ(Number(kDiskSize), 0x6000u);
}

// A rebuild of the cache (previous values) keeps every kept value, since nothing stored can
// bring it back, and asks the drivers again; a default applies to a kept value (before, its
// IFR offset 0xFFFF made defaults skip it) and one without a default keeps its value.
TEST_F(KeptQuestionValues, PreviousValuesKeepThemAndDefaultsApplyToThem) {
    const UINT64 size = 0x6000;
    const UINT8 type = 2;
    CHAR16 label[12] = u"data";
    ASSERT_EQ(Edit(kDiskSize, &size), EFI_SUCCESS);
    ASSERT_EQ(Edit(kDiskType, &type), EFI_SUCCESS);
    ASSERT_EQ(Edit(kDiskLabel, label), EFI_SUCCESS);

    ASSERT_EQ(LoadPreviousValues(FALSE, 0), EFI_SUCCESS);
    EXPECT_EQ(Number(kDiskSize), 0x6000u);
    EXPECT_EQ(Number(kDiskType), 2u);
    EXPECT_EQ(Label(), u"data");

    ASSERT_EQ(LoadDefaults(&gStdDefaultsCache, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Number(kDiskType), 0u) << "the option marked DEFAULT";
    EXPECT_FALSE(TypeTextShown());
    EXPECT_EQ(Number(kDiskSize), 0x6000u) << "no default: kept";
    EXPECT_EQ(Label(), u"data");
}

}  // namespace
}  // namespace intake_test
