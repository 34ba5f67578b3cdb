// The graphical setup's value events on questions without a variable store (the VFR
// compiler's kept-values forms): the widget's new value goes through the item event handler
// to the driver, and the question then holds what the driver made of it.
#include <string>
#include <vector>

#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/intake_support.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "support/setup_rows.h"
#include "system/language_entry.h"
#include "uefi/protocol/hii_config_access.h"

namespace intake_test {
namespace {

// In decimal these ids are 769, 770 and 771, the form in which the driver logs them and the cases
// expect them.
constexpr UINT16 kDiskType = 0x301, kDiskSize = 0x302, kDiskLabel = 0x303;
// The driver's log of calls in order. It is a global because the callback is a plain function with
// no pointer to the fixture; it must be cleared before each edit whose calls are compared.
std::vector<std::string> gTold;

// The value parameter works both ways: it brings the question's value in, and what the driver
// writes through it is its answer.
EFI_STATUS EFIAPI Driver(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                         UINT8, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST*) {
    switch (action) {
    case EFI_BROWSER_ACTION_RETRIEVE:
        if (question == kDiskSize)
            value->u64 = 0x8000;
        return EFI_SUCCESS;
    case EFI_BROWSER_ACTION_CHANGING:
        gTold.push_back("CHANGING " + std::to_string(question));
        // 0x3000 is already a multiple of 0x1000, so the mask under CHANGED would leave it alone;
        // only this refusal can keep it out of the question.
        return question == kDiskSize && value->u64 == 0x3000 ? EFI_ACCESS_DENIED : EFI_SUCCESS;
    case EFI_BROWSER_ACTION_CHANGED:
        gTold.push_back("CHANGED " + std::to_string(question));
        // For example 0x5123 becomes 0x5000, while a multiple of 0x1000 passes unchanged.
        if (question == kDiskSize)
            value->u64 &= ~UINT64(0xFFF);  // whole pages only
        return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
    }
}

class KeptValueEvents : public IntakeTest {
protected:
    // Only the callback is filled in, so nothing in these tests may call the first two functions.
    // The protocol is installed by address, which ties its use to the fixture's lifetime.
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {nullptr, nullptr, Driver};
    LANGUAGE_ENTRY english[1] = {{nullptr, const_cast<CHAR16*>(u"en-US"), nullptr, 0}};

    // As a session takes the forms in: defaults, values, RETRIEVE.
    void SetUp() override {
        ResetSetupItemEvents();
        gTold.clear();
        gLanguageTable = english;  // the language the texts handed to the driver are made in
        gLanguageCount = 1;
        EFI_HANDLE driver = NewDriver();
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &access),
                  EFI_SUCCESS);
        Publish(ListOf(VfrPackage("kept_values_forms.hpk"), 20), driver);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        // The order matters from here: the variable cache is built from the standard defaults, and
        // RETRIEVE comes after it so that the driver's 0x8000 is what the question holds when the
        // test starts.
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, &gStdDefaultsCache), EFI_SUCCESS);
        ASSERT_EQ(BroadcastQuestionCallback(kCallbackRetrieve), EFI_SUCCESS);
        FreeNvramVariableCopy();
    }
    void TearDown() override {
        ResetSetupItemEvents();
        // The table is a member of the fixture, so the global pointer would dangle once the test
        // object is gone.
        gLanguageTable = nullptr;
        gLanguageCount = 0;
        IntakeTest::TearDown();
    }
    // Gives the first control with a nonzero opcode and this question id across the pages, or
    // null; callers use the result unchecked, so the id must be in the forms.
    static SETUP_CONTROL* Find(UINT16 id) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; page && c < page->ControlCount; c++)
                if (GetPageControl(page, c)->Opcode && GetPageControl(page, c)->QuestionId == id)
                    return GetPageControl(page, c);
        }
        return nullptr;
    }
    // Reads just the first width bytes of the cached value, so a comparison covers no more than
    // the expected bytes.
    static Bytes Kept(UINT16 id, UINTN width) {
        const SETUP_CONTROL* control = Find(id);
        Bytes bytes(width);
        EXPECT_EQ(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, bytes.data(), FALSE),
                  EFI_SUCCESS);
        return bytes;
    }
};

TEST_F(KeptValueEvents, EachEditGoesThroughTheDriverAndTheQuestionHoldsItsAnswer) {
    EXPECT_EQ(Kept(kDiskSize, 8), (Bytes{0, 0x80, 0, 0, 0, 0, 0, 0})) << "what the driver gave";
    // The cases run in order on one cache: the refused size expects 0x5000 because the case before
    // it left that there.
    struct Case {
        const char* name;
        UINT16 question;
        Bytes value;  // the widget's
        Bytes kept;   // the question's afterwards
        std::vector<std::string> told;
    } const cases[] = {
        {"option 2", kDiskType, {2, 0, 0, 0}, {2}, {"CHANGING 769", "CHANGED 769"}},
        {"a size the driver corrects", kDiskSize, {0x23, 0x51, 0, 0, 0, 0, 0, 0}, {0, 0x50, 0, 0, 0, 0, 0, 0},
         {"CHANGING 770", "CHANGED 770"}},
        {"a size the driver refuses", kDiskSize, {0, 0x30, 0, 0, 0, 0, 0, 0}, {0, 0x50, 0, 0, 0, 0, 0, 0},
         {"CHANGING 770"}},
        {"a text", kDiskLabel, Bytes{'d', 0, 'a', 0, 't', 0, 'a', 0}, Bytes{'d', 0, 'a', 0, 't', 0, 'a', 0},
         {"CHANGING 771", "CHANGED 771"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTold.clear();
        Bytes value = c.value;
        // Resizing fills with zeros, so the 8 bytes of "data" are followed by 18 zero bytes that
        // end the text.
        value.resize(26);  // a text's whole field and its terminator
        SendValueEvent(Find(c.question), value.data());
        EXPECT_EQ(gTold, c.told);
        EXPECT_EQ(Kept(c.question, c.kept.size()), c.kept);
    }
    EXPECT_EQ(gResetRequired, 0);
}

}  // namespace
}  // namespace intake_test
