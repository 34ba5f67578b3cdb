// The text setup's password question of another driver that keeps its password itself (the
// question asks for a callback): its driver is told what is typed, proves the current
// password and keeps the new one; the cache never holds the text, and no freed buffer does.
#include <string>
#include <vector>

#include "core/form_callbacks.h"
#include "support/hii_package_builder.h"
#include "support/password_fixtures.h"
#include "support/setup_tables_builder.h"
#include "text_password_scene.h"

namespace {

using namespace popup_test;
using password_test::gPasswordDriver;
using Bytes = std::vector<uint8_t>;

constexpr UINT16 kQuestion = 0x62;
constexpr UINT32 kDriverVariable = 7;

class TextCallbackPassword : public TextPasswordScene {
protected:
    tables_test::TableBuilder tables;
    // Prompt 0, help 0, the question at offset 8 of store 1 with a callback, 0 to 4 characters.
    Bytes ifr = {EFI_IFR_PASSWORD_OP, 17, 0, 0, 0, 0, uint8_t(kQuestion), 0, 1, 0, 8, 0, EFI_IFR_FLAG_CALLBACK,
                 0, 0, 4, 0, EFI_IFR_END_OP, 2};
    Bytes path = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
                  0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

    void SetUp() override {
        PopupScene::SetUp();
        gPasswordDriver.Reset(kQuestion);
        BuildLanguageList();  // the typed text is handed over as a string in every language
        EFI_HANDLE driver = nullptr;
        ASSERT_NO_FATAL_FAILURE(password_test::InstallPasswordKeepingDriver(path.data(), &driver));
        const Bytes list = hii_test::PackageList(
            {hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"Driver"), hii_test::End()}))});
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(), hii_test::AsList(list), driver, &gPasswordDriver.forms),
                  EFI_SUCCESS);
        const auto handle = reinterpret_cast<uint64_t>(gPasswordDriver.forms);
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
        ASSERT_NO_FATAL_FAILURE(MakeQuestion(GetPageControl(GetSetupPage(page), 0)));
    }
    void TearDown() override {
        DestroyQuestion();
        tables.Uninstall();
        gPasswordDriver.forms = nullptr;
        PopupScene::TearDown();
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
    EXPECT_EQ(gPasswordDriver.password, u"pw7");
    EXPECT_FALSE(CacheHoldsText());
    // A change: the current one is asked and proved by the driver, then the new one is told.
    gPasswordDriver.calls.clear();
    Press({u"pw7", u"pw8", u"pw8"});
    EXPECT_EQ(gPasswordDriver.password, u"pw8");
    EXPECT_EQ(gPasswordDriver.ChangingTexts(), (std::vector<std::u16string>{u"", u"pw7", u"pw8"}));
    // A wrong current one: refused by the driver, counted, nothing changes (its message takes
    // an Enter).
    Press({u"nope", u""});
    EXPECT_EQ(gPasswordDriver.password, u"pw8");
    EXPECT_EQ(FailedAttempts(), 1u);
    // The right one and an empty new password: the question's Ok clears.
    Press({u"pw8", u"", u""});
    EXPECT_EQ(gPasswordDriver.password, u"");
    EXPECT_EQ(FailedAttempts(), 0u);
    EXPECT_FALSE(CacheHoldsText());
    EXPECT_FALSE(ScreenHas("pw")) << Screen();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

}  // namespace
