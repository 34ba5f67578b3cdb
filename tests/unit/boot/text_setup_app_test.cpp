// The text-mode setup application driven with scripted keys over the 100 x 31 and 80 x 24
// text screens: the demo board's setup data and OVMF's own form sets, pages and tabs, the
// history, every control kind changed and the cache and the form drivers' callbacks checked.
#include <algorithm>
#include <cstring>
#include <functional>

#include "core/defaults_images.h"
#include "core/password_record.h"
#include "core/ifr_question.h"
#include "core/condition_state.h"
#include "uefi/hii_ifr.h"
#include "core/form_set_intake.h"
#include "uefi/protocol/device_path.h"
#include "core/setup_data.h"
#include "core/setupdata_support.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_date_time.h"
#include "core/text_hot_keys.h"
#include "core/variable_cache.h"
#include "text_popup_scene.h"

namespace {

using namespace popup_test;


class TextSetupApp : public PopupScene {
protected:
    std::vector<uint8_t> image;
    UI_APPLICATION* app = nullptr;
    EFI_HII_HANDLE board = nullptr;
    void SetUp() override {
        PopupScene::SetUp();
        image = setupdata_test::ReadFile(setupdata_test::BuildOutput("setup_data.bin"));
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        // The board's form set as its driver publishes it: the intake binds the build-time
        // pages to it.
        board = Publish(setupdata_test::ReadFile(setupdata_test::BuildOutput("board_setup_forms.hpl")));
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(gDynamicPageCount, 0u);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    }
    std::vector<std::unique_ptr<std::vector<uint8_t>>> paths;
    EFI_HII_HANDLE Publish(const std::vector<uint8_t>& list) {
        paths.push_back(std::make_unique<std::vector<uint8_t>>(std::vector<uint8_t>{HARDWARE_DEVICE_PATH, 4, 20, 0}));
        auto& path = *paths.back();
        for (int i = 0; i < 16; i++) path.push_back(uint8_t(0x60 + i + paths.size()));
        path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                                path.data()),
                  EFI_SUCCESS);
        EFI_HII_HANDLE handle = nullptr;
        EXPECT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driver, &handle),
                  EFI_SUCCESS);
        return handle;
    }
    void TearDown() override {
        DestroyTextSetupApplication(app);
        PopupScene::TearDown();
    }
};

TEST_F(TextSetupApp, TheRootPageShowsItsLinesTheTabsAndEscAsksToLeave) {
    ASSERT_EQ(CreateTextSetupApplication(&app), EFI_SUCCESS);
    ASSERT_EQ(app->PageCount, GetPageCount());
    keys->Push({kScanRight, 0});  // the first tab
    keys->Push({kScanEsc, 0});    // back to the root through the history
    keys->Push({kScanEsc, 0});    // the root has nowhere to go back to: leave?
    keys->Push({kScanRight, 0});  // No
    keys->Push({0, u'\r'});
    keys->Push({kScanEsc, 0});
    keys->Push({0, u'\r'});  // Yes
    EXPECT_EQ(RunTextSetupApplication(app), EFI_SUCCESS);
    EXPECT_EQ(keys->Pending(), 0u);
    EXPECT_EQ(app->Exit, 1);
    EXPECT_EQ(app->CurrentPage, 0u);
    EXPECT_EQ(GetPageHistoryCount(), 1u);  // cut back to the root
    // The walked form set has one top-level page; the others hang below it.
    EXPECT_EQ(Row(1).substr(0, 7), " Main  ") << Screen();
    EXPECT_TRUE(ScreenHas("Board Setup"));
    EXPECT_TRUE(ScreenHas("F4: Save & Exit"));
    EXPECT_TRUE(ScreenHas("Quit without saving?"));
}

}  // namespace
