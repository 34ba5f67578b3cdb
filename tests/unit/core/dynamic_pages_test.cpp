// Form sets that come, go and change while setup runs: the HII database's notifications are
// queued and applied only when the main loop drains them.
#include "core/condition_state.h"
#include "core/dynamic_pages.h"
#include "core/form_set_intake.h"
#include "core/ifr_walk.h"
#include "core/setup_tables.h"
#include "intake_support.h"

namespace intake_test {
namespace {

class DynamicPages : public IntakeTest {
protected:
    EFI_HII_DATABASE_PROTOCOL* Db() { return hii->Database(); }

    // The page index of each form of package list `handle`, by form id.
    std::vector<std::pair<UINT16, UINT32>> PagesOf(EFI_HII_HANDLE handle) {
        std::vector<std::pair<UINT16, UINT32>> pages;
        for (UINT32 p = 1; p < GetPageCount(); p++)
            if (GetSetupPage(p)->HiiHandle == reinterpret_cast<UINT64>(handle))
                pages.push_back({GetSetupPage(p)->FormId, p});
        return pages;
    }
    // Every condition of every control is evaluated: a control left pointing into a freed
    // package copy shows under the address sanitizer. Every page starts at a multiple of 8,
    // however the updates moved it.
    void EvaluateEverything() {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 8, 0u) << "page " << p;
            for (UINT32 c = 0; page->HiiHandle && c < page->ControlCount; c++)
                (void)GetControlConditionState(GetPageControl(page, c));
        }
    }
};

TEST_F(DynamicPages, ListsArrivingAfterTheIntakeAreAddedAtTheDrain) {
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45, 1));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ASSERT_EQ(GetPageCount(), 3u);
    const Bytes other = Cat({FormSetOpen(7), Form(1, 1), Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0}), End(), End()});
    EFI_HII_HANDLE added = Publish(ListOf(FormsPackage(other), 4, 2));
    // Queued only: the tables change at the drain.
    EXPECT_TRUE(gPackageNotifyPending);
    EXPECT_EQ(GetPageCount(), 3u);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    EXPECT_FALSE(gPackageNotifyPending);
    ASSERT_EQ(GetPageCount(), 4u);
    EXPECT_EQ(PagesOf(added).size(), 1u);
    EXPECT_EQ(gDynamicPageCount, 2u);
    EvaluateEverything();

    // A list that comes and goes before the drain leaves nothing behind.
    EFI_HII_HANDLE passing = Publish(ListOf(FormsPackage(Cat({FormSetOpen(8), Form(1, 1), End(), End()})), 2, 3));
    ASSERT_EQ(Db()->RemovePackageList(Db(), passing), EFI_SUCCESS);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    EXPECT_EQ(GetPageCount(), 4u);
    EXPECT_TRUE(PagesOf(passing).empty());
    EXPECT_TRUE(!gPackageNotifyQueue || gPackageNotifyQueue->Count == 0);

    // Removing a list empties its pages; the count of dynamic pages never drops below 0.
    ASSERT_EQ(Db()->RemovePackageList(Db(), added), EFI_SUCCESS);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    ASSERT_EQ(FinishDynamicPageUpdate(), EFI_SUCCESS);
    EXPECT_TRUE(PagesOf(added).empty());
    EXPECT_EQ(gDynamicPageCount, 1u);
    EvaluateEverything();
}

TEST_F(DynamicPages, AnUpdatedListKeepsItsPageIndexesAndRefreshEvents) {
    const Bytes package = VfrPackage("engine_forms.hpk");
    EFI_HII_HANDLE handle = Publish(ListOf(package, 45, 1));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    const auto before = PagesOf(handle);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(gRefreshEventCount, 1u);
    // UpdatePackageList replaces the forms package: REMOVE_PACK then ADD_PACK of one handle.
    const Bytes update = ListOf(package, 45, 1);
    ASSERT_EQ(Db()->UpdatePackageList(Db(), handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(update.data())),
              EFI_SUCCESS);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    EXPECT_EQ(PagesOf(handle), before);
    EXPECT_EQ(GetPageCount(), 3u);
    EXPECT_EQ(gRefreshEventCount, 1u);  // the old event went with its pages
    EvaluateEverything();
}

// Updates of one list in a row move its pages to the end of the block each time: the root
// page and the other list's page must come through every one of them unchanged, and the root
// keeps its entries instead of gaining new ones per update.
TEST_F(DynamicPages, UpdatesInARowKeepTheRootAndTheOtherPages) {
    const Bytes package = VfrPackage("engine_forms.hpk");
    EFI_HII_HANDLE handle = Publish(ListOf(package, 45, 1));
    const Bytes other = Cat({FormSetOpen(7), Form(1, 1), Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0}), End(), End()});
    EFI_HII_HANDLE second = Publish(ListOf(FormsPackage(other), 4, 2));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    const auto before = PagesOf(handle);
    const auto otherBefore = PagesOf(second);
    ASSERT_EQ(otherBefore.size(), 1u);
    const SETUP_PAGE* root = GetSetupPage(0);
    const UINT32 rootControls = root->ControlCount;
    const Bytes rootBytes(reinterpret_cast<const UINT8*>(root),
                          reinterpret_cast<const UINT8*>(root) + sizeof(SETUP_PAGE) + 4 * rootControls);
    for (int update = 1; update <= 3; update++) {
        SCOPED_TRACE(update);
        const Bytes list = ListOf(package, 45, 1);
        ASSERT_EQ(Db()->UpdatePackageList(Db(), handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
                  EFI_SUCCESS);
        ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
        EXPECT_EQ(PagesOf(handle), before);
        EXPECT_EQ(PagesOf(second), otherBefore);
        root = GetSetupPage(0);
        EXPECT_EQ(root->ControlCount, rootControls);
        EXPECT_EQ(Bytes(reinterpret_cast<const UINT8*>(root),
                        reinterpret_cast<const UINT8*>(root) + sizeof(SETUP_PAGE) + 4 * rootControls),
                  rootBytes);
        const SETUP_PAGE* page = GetSetupPage(otherBefore[0].second);
        EXPECT_EQ(page->FormId, 1u);
        EXPECT_EQ(page->ControlCount, 1u);
        EvaluateEverything();
    }
}

TEST_F(DynamicPages, AnAddedPackageWithoutRemovalReplacesTheOldPages) {
    const Bytes package = VfrPackage("engine_forms.hpk");
    EFI_HII_HANDLE handle = Publish(ListOf(package, 45, 1));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    const auto before = PagesOf(handle);
    // An ADD_PACK alone, as a driver's notification order may give it.
    ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
              EFI_SUCCESS);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    EXPECT_EQ(PagesOf(handle), before);
    EXPECT_EQ(gRefreshEventCount, 1u);
    EvaluateEverything();
    // Two ADD_PACKs of one handle are applied once.
    ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
              EFI_SUCCESS);
    ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
              EFI_SUCCESS);
    ASSERT_EQ(ProcessPackageNotifications(), EFI_SUCCESS);
    EXPECT_EQ(gPackageNotifyQueue->Count, 1u);
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    EXPECT_EQ(PagesOf(handle), before);
}

TEST_F(DynamicPages, QueuedNotificationsAreDroppedUnprocessed) {
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45, 1));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    Publish(ListOf(FormsPackage(Cat({FormSetOpen(7), Form(1, 1), End(), End()})), 2, 2));
    DropPackageNotifications();
    EXPECT_FALSE(gPackageNotifyPending);
    EXPECT_EQ(GetPageCount(), 3u);
    EXPECT_EQ(RemovePackageNotifyNodes(0, 0, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace intake_test
