// The text application's page history and its control lookups, over a small hand-made
// application: going forward and back, cuts, a target without a page, growth that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/core_reset.h"
#include "core/text_page_history.h"
#include "platform/host/host_firmware.h"

namespace {

class PageHistory : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::vector<std::unique_ptr<UI_PAGE>> pageObjects;
    std::vector<UI_PAGE*> pages;
    UI_APPLICATION application = {};

    // Pages 0..count-1 with form ids 100 + index; the pages in `missing` have no object.
    void MakePages(UINT32 count, std::vector<UINT32> missing = {}) {
        pageObjects.clear();
        pages.assign(count, nullptr);
        for (UINT32 i = 0; i < count; i++) {
            if (std::find(missing.begin(), missing.end(), i) != missing.end())
                continue;
            auto page = std::make_unique<UI_PAGE>();
            *page = {};
            page->Header().HiiHandle = 0x1000 + (i % 2);  // two form sets, interleaved
            page->Header().FormId = UINT16(100 + i);
            page->Header().PageIndex = UINT16(i);
            pages[i] = page.get();
            pageObjects.push_back(std::move(page));
        }
        application.Pages = pages.data();
        application.PageCount = count;
        gTextApplication = &application;
    }
    void TearDown() override {
        ResetCore();
        EXPECT_EQ(gTextApplication, nullptr);
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    static UINTN Back(UINTN page) {
        UINTN previous = 999, entry = 999;
        EFI_STATUS status = FindPageInHistory(page, &previous, &entry);
        return IsError(status) ? 1000 + entry : previous;
    }
};

TEST_F(PageHistory, ForwardAndBackThroughTheHistoryWithCuts) {
    MakePages(6, {5});
    EXPECT_EQ(PushPageHistory(2, 2), EFI_SUCCESS);  // the same page: nothing recorded
    EXPECT_EQ(GetPageHistoryCount(), 0u);
    EXPECT_EQ(PushPageHistory(0, 5), EFI_ABORTED);  // no page object
    EXPECT_EQ(GetPageHistoryCount(), 0u);

    ASSERT_EQ(PushPageHistory(0, 1), EFI_SUCCESS);
    ASSERT_EQ(PushPageHistory(1, 3), EFI_SUCCESS);
    ASSERT_EQ(PushPageHistory(3, 4), EFI_SUCCESS);
    EXPECT_EQ(GetPageHistoryCount(), 4u);
    EXPECT_EQ(Back(4), 3u);
    EXPECT_EQ(Back(3), 1u);
    EXPECT_EQ(Back(1), 0u);       // the page the walk started on is its first entry
    EXPECT_EQ(Back(0), 1000u);    // the first entry: not found, entry 0
    EXPECT_EQ(Back(2), 1000u);    // never visited
    EXPECT_EQ(Back(5), 1000u);    // no page object
    const PAGE_HISTORY_ENTRY* entry = GetPageHistoryEntry(2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->PageHandle, 0x1001u);
    EXPECT_EQ(entry->FormId, 103u);
    EXPECT_EQ(entry->PreviousPageHandle, 0x1001u);
    EXPECT_EQ(entry->PreviousFormId, 101u);

    // Back to a page gone through: cut just after it, then onward from there.
    ASSERT_EQ(PushPageHistory(4, 1), EFI_SUCCESS);
    EXPECT_EQ(GetPageHistoryCount(), 2u);
    EXPECT_EQ(Back(4), 1000u + 0);
    ASSERT_EQ(PushPageHistory(1, 2), EFI_SUCCESS);
    EXPECT_EQ(Back(2), 1u);
    // To the first entry: one entry left.
    ASSERT_EQ(PushPageHistory(2, 0), EFI_SUCCESS);
    EXPECT_EQ(GetPageHistoryCount(), 1u);
    // A predecessor with a lower index than the start page is still found.
    ResetCore();
    MakePages(6, {5});
    ASSERT_EQ(PushPageHistory(3, 1), EFI_SUCCESS);
    ASSERT_EQ(PushPageHistory(1, 4), EFI_SUCCESS);
    EXPECT_EQ(Back(4), 1u);
    EXPECT_EQ(Back(1), 3u);
}

TEST_F(PageHistory, GrowthThatFailsKeepsTheOldHistory) {
    MakePages(2);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(PushPageHistory(0, 1), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(GetPageHistoryCount(), 0u);
    firmware.FailAllocationsAfter(-1);
    ASSERT_EQ(PushPageHistory(0, 1), EFI_SUCCESS);  // room for 2 + 20 entries

    // Pages added later (a form set arrived) fill the room; the next one must grow it.
    MakePages(40);
    for (UINTN page = 2; page < 22; page++)
        ASSERT_EQ(PushPageHistory(page - 1, page), EFI_SUCCESS);
    ASSERT_EQ(GetPageHistoryCount(), 22u);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(PushPageHistory(21, 22), EFI_OUT_OF_RESOURCES);
    firmware.FailAllocationsAfter(-1);
    EXPECT_EQ(GetPageHistoryCount(), 22u);
    EXPECT_EQ(Back(21), 20u);
    EXPECT_EQ(Back(1), 0u);
    ASSERT_EQ(PushPageHistory(21, 22), EFI_SUCCESS);
    EXPECT_EQ(Back(22), 21u);
    // A cut after the growth, then forward again: nothing freed twice (ASan).
    ASSERT_EQ(PushPageHistory(22, 3), EFI_SUCCESS);
    EXPECT_EQ(GetPageHistoryCount(), 4u);
    ASSERT_EQ(PushPageHistory(3, 30), EFI_SUCCESS);
    EXPECT_EQ(Back(30), 3u);
}

TEST_F(PageHistory, ControlLookupAndActiveControlOnTheCurrentPage) {
    MakePages(2);
    UI_CONTROL controls[3] = {};
    UI_OBJECT* list[3] = {&controls[0].Object, nullptr, &controls[2].Object};
    controls[0].Control().HiiHandle = 0x1000;
    controls[0].Control().ControlType = 6;
    controls[0].Control().QuestionId = 7;
    controls[2].Control() = controls[0].Control();
    controls[2].Control().ControlType = 11;
    UI_FRAME title = {}, main = {};
    title.Layout.FrameType = kFrameTitle;
    title.Controls = list;  // a non-main frame with the same controls is not searched
    title.ControlCount = 3;
    title.CurrentControl = -1;
    main.Layout.FrameType = kFrameMain;
    main.Controls = list;
    main.ControlCount = 3;
    main.CurrentControl = 2;
    UI_FRAME* frames[2] = {&title, &main};
    pages[1]->Frames = frames;
    pages[1]->FrameCount = 2;

    application.CurrentPage = 0;  // no frames
    EXPECT_EQ(FindPageControlByQuestion(0x1000, 6, 7), nullptr);
    application.CurrentPage = 1;
    EXPECT_EQ(FindPageControlByQuestion(0x1000, 6, 7), &controls[0].Object);
    EXPECT_EQ(FindPageControlByQuestion(0x1000, 11, 7), &controls[2].Object);
    EXPECT_EQ(FindPageControlByQuestion(0x1001, 6, 7), nullptr);
    EXPECT_EQ(FindPageControlByQuestion(0x1000, 6, 8), nullptr);

    EXPECT_FALSE(PageHasActiveControl(pages[1]));
    controls[2].State = 1;
    EXPECT_TRUE(PageHasActiveControl(pages[1]));
    main.CurrentControl = 1;  // an empty slot
    EXPECT_FALSE(PageHasActiveControl(pages[1]));
    main.CurrentControl = 9;  // out of range
    EXPECT_FALSE(PageHasActiveControl(pages[1]));
    EXPECT_FALSE(PageHasActiveControl(nullptr));
}

}  // namespace
