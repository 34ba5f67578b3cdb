// The text setup's password question of another driver that keeps its password itself (the
// question asks for a callback): its driver is told what is typed, proves the current
// password and keeps the new one; the cache never holds the text, and no freed buffer does.
#include <string>
#include <vector>

#include "core/form_callbacks.h"
#include "core/text_controls.h"
#include "platform/lib/strings.h"
#include "support/hii_package_builder.h"
#include "support/setup_tables_builder.h"
#include "text_popup_scene.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using namespace popup_test;
using Bytes = std::vector<uint8_t>;

constexpr UINT16 kQuestion = 0x62;
constexpr UINT32 kDriverVariable = 7;

// The driver: a CHANGING text proves the current password or, once it was proved (or none is
// set), is the new one; an empty text with a password set is refused, which tells that one is.
std::vector<std::u16string> gChangingTexts;
std::u16string gDriverPassword;
bool gDriverProved = false;
EFI_HII_HANDLE gDriverForms = nullptr;

EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                 EFI_BROWSER_ACTION_REQUEST*) {
    if (action != EFI_BROWSER_ACTION_CHANGING || question != kQuestion || type != EFI_IFR_TYPE_STRING)
        return EFI_SUCCESS;
    std::u16string text;
    if (value->string != 0)
        if (PoolPtr<CHAR16> owned = GetHiiString(gDriverForms, value->string)) {
            text = owned.Get();
            WipeAndFreeString(&owned);
        }
    gChangingTexts.push_back(text);
    if (gDriverPassword.empty() || gDriverProved) {
        if (!text.empty() || gDriverProved)
            gDriverPassword = text;
        gDriverProved = false;
        return EFI_SUCCESS;
    }
    if (text == gDriverPassword) {
        gDriverProved = true;
        return EFI_SUCCESS;
    }
    return EFI_NOT_READY;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gDriverAccess = {nullptr, nullptr, DriverCallback};

class TextCallbackPassword : public PopupScene {
protected:
    tables_test::TableBuilder tables;
    // Prompt 0, help 0, the question at offset 8 of store 1 with a callback, 0 to 4 characters.
    Bytes ifr = {EFI_IFR_PASSWORD_OP, 17, 0, 0, 0, 0, uint8_t(kQuestion), 0, 1, 0, 8, 0, EFI_IFR_FLAG_CALLBACK,
                 0, 0, 4, 0, EFI_IFR_END_OP, 2};
    Bytes path = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
                  0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    UI_OBJECT* question = nullptr;

    void SetUp() override {
        PopupScene::SetUp();
        gChangingTexts.clear();
        gDriverPassword.clear();
        gDriverProved = false;
        BuildLanguageList();  // the typed text is handed over as a string in every language
        EFI_HANDLE driver = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, path.data()),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &gDriverAccess),
                  EFI_SUCCESS);
        const Bytes list = hii_test::PackageList(
            {hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"Driver"), hii_test::End()}))});
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(), hii_test::AsList(list), driver, &gDriverForms),
                  EFI_SUCCESS);
        const auto handle = reinterpret_cast<uint64_t>(gDriverForms);
        for (uint32_t i = 0; i <= kDriverVariable; i++)
            tables.Variable(Bytes(16, 0), 1, kVariableCacheOnly, handle);
        tables.Ifr(ifr);
        const uint16_t page = tables.Page(handle);
        SETUP_CONTROL header = {};
        header.VariableIndex = kDriverVariable;
        header.QuestionId = kQuestion;
        header.ControlType = kControlPassword;
        header.Flags = kControlMadeByWalk | kControlCallback;
        header.DestinationPageIndex = kNoDestinationPage;
        header.Opcode = reinterpret_cast<UINT64>(ifr.data());
        tables.Control(page, header);
        tables.Install();
        VOID* memory = nullptr;
        ASSERT_EQ(gUiActionSourceMethods.Create(&memory), EFI_SUCCESS);
        gActionSource = static_cast<UI_ACTION_SOURCE*>(memory);
        memory = nullptr;
        ASSERT_EQ(gUiPasswordMethods.Create(&memory), EFI_SUCCESS);
        question = static_cast<UI_OBJECT*>(memory);
        ASSERT_EQ(question->Methods->Initialize(question, GetPageControl(GetSetupPage(page), 0)), EFI_SUCCESS);
        ASSERT_EQ(question->Methods->SetFocus(question, TRUE), EFI_SUCCESS);
    }
    void TearDown() override {
        if (question)
            (void)UiDestroy(question, TRUE);
        if (gActionSource)
            (void)gActionSource->Methods->Destroy(gActionSource, TRUE);
        gActionSource = nullptr;
        FreeLanguageTable();
        FreeGlyphWidthCache();
        tables.Uninstall();
        gDriverForms = nullptr;
        PopupScene::TearDown();
    }
    // Enter on the question, with each answer typed and ended by Enter.
    void Press(std::initializer_list<const char16_t*> answers) {
        for (const char16_t* answer : answers) {
            keys->Type(answer);
            keys->Push({0, u'\r'});
        }
        UI_ACTION_SOURCE enter = {};
        enter.Kind = kUiActionKindKey;
        enter.Data.Key.UnicodeChar = u'\r';
        (void)question->Methods->HandleAction(question, &enter);  // the driver's state tells
        EXPECT_EQ(keys->Pending(), 0u);
    }
    static bool CacheHoldsText() {
        const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kDriverVariable];
        for (UINTN i = 0; i < cached.Size; i++)
            if (cached.Buffer[i])
                return true;
        return false;
    }
};

TEST_F(TextCallbackPassword, TheDriverIsToldWhatIsTypedProvesTheCurrentOneAndClears) {
    firmware.WatchFreedPool({'p', 0, 'w', 0, '7', 0});
    Press({u"pw7", u"pw7"});
    EXPECT_EQ(gDriverPassword, u"pw7");
    EXPECT_FALSE(CacheHoldsText());
    // A change: the current one is asked and proved by the driver, then the new one is told.
    gChangingTexts.clear();
    Press({u"pw7", u"pw8", u"pw8"});
    EXPECT_EQ(gDriverPassword, u"pw8");
    EXPECT_EQ(gChangingTexts, (std::vector<std::u16string>{u"", u"pw7", u"pw8"}));
    // A wrong current one: refused by the driver, counted, nothing changes (its message takes
    // an Enter).
    Press({u"nope", u""});
    EXPECT_EQ(gDriverPassword, u"pw8");
    EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(question)->FailedAttempts, 1u);
    // The right one and an empty new password: the question's Ok clears.
    Press({u"pw8", u"", u""});
    EXPECT_EQ(gDriverPassword, u"");
    EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(question)->FailedAttempts, 0u);
    EXPECT_FALSE(CacheHoldsText());
    EXPECT_FALSE(ScreenHas("pw")) << Screen();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

}  // namespace
