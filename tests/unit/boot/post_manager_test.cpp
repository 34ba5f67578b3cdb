// The POST-manager protocol: the 18 slots as another driver calls them, the forwarding of
// popups to a POST-screen override with its shared data, the cursor and the progress bar.
#include <algorithm>
#include <string>
#include <utility>

#include "boot/text/text_post_popups.h"
#include "post_test_support.h"

namespace {

using post_test::PostScene;

// A POST-screen override that records what the core hands it and answers each popup with
// its own status.
struct FakeOverride {
    // Each entry is the popup's name followed by the arguments worth checking, such as "menu 7 2",
    // so one comparison of strings covers the order of the calls and what they carried.
    static inline std::vector<std::string> calls;
    // One entry for each SetSharedData call, in call order: the id, then the two pointers that
    // came with it. The pointers are only compared, never followed.
    static inline std::vector<std::pair<UINT32, std::pair<VOID*, VOID*>>> shared;
    static inline EFI_STATUS sharedStatus = EFI_SUCCESS;
    // The one id that SetSharedData refuses. The default 0xFFFF matches none of the ids the tests
    // expect, 0 to 13, so nothing is refused until a test sets it.
    static inline UINT32 failId = 0xFFFF;
    static inline POST_SCREEN_OVERRIDE_PROTOCOL protocol;

    static EFI_STATUS EFIAPI MessageBox(CHAR16*, CHAR16*, UINT8 buttons, UINT8* out) {
        calls.push_back("message box " + std::to_string(buttons));
        if (out)
            *out = 2;
        // A warning is neither EFI_SUCCESS nor an error code, so a caller that sees it knows the
        // override's status was passed on unchanged and not made up by the core.
        return EFI_WARN_STALE_DATA;
    }
    static EFI_STATUS EFIAPI InitBar(UINTN x, UINTN, UINTN width, UINTN, UINTN steps) {
        calls.push_back("init bar " + std::to_string(x) + " " + std::to_string(width) + " " + std::to_string(steps));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI AdvanceBar() {
        calls.push_back("advance bar");
        return EFI_SUCCESS;
    }
    // 0x55 differs from the phase that the shared-data test reads from the core just before, so
    // that test can tell who answered slot 10.
    static UINT32 EFIAPI GetStatus() { return 0x55; }
    static EFI_STATUS EFIAPI TextBox(CHAR16*, CHAR16*, UINTN timeout, EFI_EVENT*) {
        calls.push_back("text box " + std::to_string(timeout));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Menu(EFI_HANDLE, UINT16 title, UINT16, POST_MENU_ITEM*, UINT16 count, UINT16*) {
        calls.push_back("menu " + std::to_string(title) + " " + std::to_string(count));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI MessageBoxEx(CHAR16*, CHAR16*, CHAR16*, UINT32 type, UINT8, UINT16*, UINT16, POST_MSGBOX_KEY*,
                                          UINT16 hotKeys, UINT8*, POST_MSGBOX_KEY*) {
        calls.push_back("message box ex " + std::to_string(type) + " " + std::to_string(hotKeys));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI ProgressBox(UINT8 request, CHAR16*, CHAR16*, CHAR16*, UINTN percent, VOID**,
                                         POST_MSGBOX_KEY*) {
        calls.push_back("progress box " + std::to_string(request) + " " + std::to_string(percent));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI TextEntry(EFI_HANDLE, UINT16 title, POST_TEXT_ENTRY_ITEM*, UINT16 count,
                                       POST_TEXT_ENTRY_FILTER) {
        calls.push_back("text entry " + std::to_string(title) + " " + std::to_string(count));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Initialize(EFI_HANDLE image, EFI_SYSTEM_TABLE* table) {
        // Wrong arguments give a different string, which the filter for "initialize" in the popup
        // test does not drop, so the comparison of the popups there would fail.
        calls.push_back(image == gImageHandle && table == gST ? "initialize" : "initialize with wrong tables");
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI SetSharedData(UINT32 id, BOOLEAN set, VOID* a, VOID* b) {
        EXPECT_TRUE(set);
        // Recorded before the status is chosen, so a refused id still shows up in SharedIds.
        shared.push_back({id, {a, b}});
        return id == failId ? EFI_DEVICE_ERROR : sharedStatus;
    }

    // The members are static and outlive a test, so the records, the statuses and the table are
    // reset before the protocol is published. A test calls this before the slot calls it wants the
    // override to see.
    static void Install() {
        calls.clear();
        shared.clear();
        sharedStatus = EFI_SUCCESS;
        failId = 0xFFFF;
        protocol = {};
        protocol.MessageBox = MessageBox;
        protocol.InitProgressBar = InitBar;
        protocol.AdvanceProgressBar = AdvanceBar;
        protocol.GetStatus = GetStatus;
        protocol.TextBox = TextBox;
        protocol.DisplayMenu = Menu;
        protocol.MessageBoxEx = MessageBoxEx;
        protocol.ProgressBox = ProgressBox;
        protocol.TextEntryBox = TextEntry;
        protocol.Initialize = Initialize;
        protocol.SetSharedData = SetSharedData;
        // A null handle makes the boot services create a new one for the protocol.
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kPostScreenOverrideProtocolGuid, EFI_NATIVE_INTERFACE, &protocol), EFI_SUCCESS);
    }
    static std::vector<UINT32> SharedIds() {
        std::vector<UINT32> ids;
        for (auto& entry : shared)
            ids.push_back(entry.first);
        return ids;
    }
};

// Each popup slot called once with small arguments; the result of each call.
std::vector<EFI_STATUS> CallPopupSlots() {
    POST_MANAGER_PROTOCOL& pm = gPostManager;
    UINT8 button = 0;
    EFI_EVENT event = nullptr;
    UINT16 selection = 0;
    VOID* box = nullptr;
    // The elements of a braced list are evaluated from left to right, so the popups run in this
    // order and results[0] is the message box's status. The recorded calls in the override test
    // depend on that order.
    return {
        pm.MessageBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 1, &button),
        pm.TextBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 3, &event),
        pm.DisplayMenu(nullptr, 7, 8, nullptr, 2, &selection),
        pm.MessageBoxEx(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), nullptr, 4, 1, nullptr, 0, nullptr, 0,
                        &button, nullptr),
        pm.ProgressBox(1, const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), nullptr, 40, &box, nullptr),
        pm.TextEntryBox(nullptr, 9, nullptr, 1, nullptr),
    };
}

TEST_F(PostScene, SlotsThatDrawRefuseWithoutAConsoleOutput) {
    // The menu also answers EFI_NOT_READY outside the key wait. Setting that phase leaves the
    // missing console as the reason for its refusal here.
    gPostStatus = kPostKeyWait;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* saved = gST->ConOut;
    gST->ConOut = nullptr;
    std::vector<EFI_STATUS> results = CallPopupSlots();
    results.push_back(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"x")));
    results.push_back(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"x"), 1));
    results.push_back(gPostManager.DrawText(const_cast<CHAR16*>(u"x"), 0, 0, 0, 0, 0));
    // The console goes back before the results are looked at, so nothing that runs later in the
    // process finds a null ConOut.
    gST->ConOut = saved;
    for (EFI_STATUS status : results)
        EXPECT_EQ(status, EFI_NOT_READY);
}

TEST_F(PostScene, MessageSlotsCloseWhileSetupRuns) {
    gPostMessagesOpen = 0;
    // SwitchToPostScreen also refuses when there is no logo to leave. With quiet boot on, the
    // closed message slots are what makes it return EFI_UNSUPPORTED.
    gQuietBootMode = 1;
    EXPECT_EQ(gPostManager.DisplayMessage(const_cast<CHAR16*>(u"x")), EFI_UNSUPPORTED);
    EXPECT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"x"), 1), EFI_UNSUPPORTED);
    EXPECT_EQ(gPostManager.SwitchToPostScreen(), EFI_UNSUPPORTED);
    // With the slots open again, the option alone decides: 0 and 2 are refused and 1 is taken.
    gPostMessagesOpen = 1;
    for (UINTN option : {0u, 2u})
        EXPECT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"x"), option), EFI_UNSUPPORTED) << option;
    EXPECT_EQ(gPostManager.DisplayMessageEx(const_cast<CHAR16*>(u"abc"), 1), EFI_SUCCESS);
    // The text starts at cell 0 of the active text screen, even though quiet boot mode is still 1.
    EXPECT_EQ(gActiveTextScreen->Characters[0], u'a');
}

TEST_F(PostScene, TheMenuWaitsForTheKeyWaitEvenWithAConsole) {
    FakeOverride::Install();
    // The logo phase comes before the key wait. The empty call list below shows that the phase is
    // checked before the override is even initialised, so the menu is not forwarded early.
    gPostStatus = kPostLogoScreenUp;
    UINT16 selection = 0;
    EXPECT_EQ(gPostManager.DisplayMenu(nullptr, 1, 2, nullptr, 0, &selection), EFI_NOT_READY);
    EXPECT_TRUE(FakeOverride::calls.empty());
}

TEST_F(PostScene, AnOverrideGetsThePopupsWithTheirArgumentsAndItsStatusesComeBack) {
    FakeOverride::Install();
    gPostStatus = kPostKeyWait;
    std::vector<EFI_STATUS> results = CallPopupSlots();
    EXPECT_EQ(results[0], EFI_WARN_STALE_DATA);
    // The bar goes through the override too. With the six popup slots these two calls make eight,
    // which is the number of "initialize" entries expected below.
    EXPECT_EQ(gPostManager.InitProgressBar(10, 20, 205, 8, 10), EFI_SUCCESS);
    EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);
    std::vector<std::string> popups;
    for (const std::string& call : FakeOverride::calls)
        if (call != "initialize")
            popups.push_back(call);
    // The override gets the bar's width as the caller gave it, 205, and not the 200 that ten whole
    // steps of 20 pixels would make in the core's own bar.
    EXPECT_EQ(popups, (std::vector<std::string>{"message box 1", "text box 3", "menu 7 2", "message box ex 4 0",
                                               "progress box 1 40", "text entry 9 1", "init bar 10 205 10",
                                               "advance bar"}));
    // Each call hands the shared data over again and initialises the override.
    EXPECT_EQ(std::count(FakeOverride::calls.begin(), FakeOverride::calls.end(), "initialize"), 8);
    EXPECT_FALSE(gPostProgressBar->Active);  // the override drew the bar, not the core
}

TEST_F(PostScene, TheSharedDataNamesTheCoresOwnStateInItsFixedOrder) {
    FakeOverride::Install();
    EFI_EVENT event = nullptr;
    (void)gPostManager.TextBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 0, &event);
    // The checks below index by position in this list and not by id: shared[2] is id 4, shared[3]
    // is id 5, shared[5] is id 7 and shared[8] is id 12. An id added in the middle shifts the
    // later positions.
    EXPECT_EQ(FakeOverride::SharedIds(), (std::vector<UINT32>{0, 3, 4, 5, 6, 7, 8, 9, 12, 13}));
    auto& shared = FakeOverride::shared;
    EXPECT_EQ(shared[0].second.first, &gHiiHandle);
    EXPECT_EQ(shared[2].second.first, &gGraphicsOutput);
    EXPECT_EQ(shared[3].second.second, &gPostStatus);
    EXPECT_EQ(shared[5].second.second, &gPostSharedFlags);
    EXPECT_EQ(shared[8].second.second, &gBgrt);

    // Once the override owns the POST status, it no longer gets the core's address and
    // slot 10 asks it.
    EXPECT_EQ(gPostManager.GetStatus(), UINT32(kPostDriverStarted));
    gPostSharedFlags.OverrideOwnsStatus = 1;
    // Without this the ids of the first hand-over would stand in front of those of the second.
    FakeOverride::shared.clear();
    (void)gPostManager.TextBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 0, &event);
    // Id 5, which carried the address of gPostStatus, is the one left out; the other nine keep
    // their order.
    EXPECT_EQ(FakeOverride::SharedIds(), (std::vector<UINT32>{0, 3, 4, 6, 7, 8, 9, 12, 13}));
    EXPECT_EQ(gPostManager.GetStatus(), 0x55u);
}

TEST_F(PostScene, AnOverrideThatRefusesItsDataIsNotInitialisedAndTheTextPathAnswers) {
    FakeOverride::Install();
    // Id 4 is the third one offered, so the count of ten below shows that the hand-over goes on
    // after a refusal.
    FakeOverride::failId = 4;
    ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);  // the text box's strings
    EFI_EVENT event = nullptr;
    EXPECT_EQ(gPostManager.TextBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 0, &event), EFI_SUCCESS);
    // The core opened its own info box, so the caller gets a working popup and does not see the
    // override's failure.
    EXPECT_NE(gInfoBox, nullptr);
    EXPECT_EQ(FakeOverride::SharedIds().size(), 10u);  // every id is still offered
    EXPECT_TRUE(FakeOverride::calls.empty());
    // The popup slot hides the refusal, but the connect step itself returns the status the
    // override gave for id 4.
    EXPECT_EQ(ConnectPostScreenOverride(), EFI_DEVICE_ERROR);
}

TEST_F(PostScene, LeavingTheLogoIsTheCoresOwnWorkEvenWithAnOverride) {
    FakeOverride::Install();
    ShowLogoScreen();
    EXPECT_EQ(gPostManager.SwitchToPostScreen(), EFI_SUCCESS);
    EXPECT_EQ(gQuietBootMode, 0);
    EXPECT_EQ(gPostStatus, UINT64(kPostTextScreenUp));
    // No shared data was offered, so the switch did not go through the override at all.
    EXPECT_TRUE(FakeOverride::shared.empty());
    EXPECT_EQ(gPostManager.SwitchToPostScreen(), EFI_UNSUPPORTED);  // no logo left to leave
}

TEST_F(PostScene, TheCursorStaysOnTheScreenTheModelHas) {
    // The model starts with 100 columns and 31 rows, so the last valid position is 99, 30 and the
    // first column or row past it is refused.
    EXPECT_EQ(gPostManager.SetCursor(100, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(gPostManager.SetCursor(0, 31), EFI_UNSUPPORTED);
    EXPECT_EQ(gPostManager.SetCursor(99, 30), EFI_SUCCESS);
    // The screen shrinks after the cursor was set to 99, 30. Reading it back gives the last cell
    // of the smaller screen, 79, 24, instead of a position outside it.
    gTextScreenColumns = 80;
    gTextScreenRows = 25;
    UINTN column = 0, row = 0;
    EXPECT_EQ(gPostManager.GetCursor(&column, &row), EFI_SUCCESS);
    EXPECT_EQ(column, 79u);
    EXPECT_EQ(row, 24u);
    EXPECT_EQ(gPostManager.GetCursor(nullptr, &row), EFI_INVALID_PARAMETER);
}

TEST_F(PostScene, StatusFollowsThePhase) {
    EXPECT_EQ(gPostManager.GetStatus(), 0u);
    gPostStatus = kPostBooting;
    EXPECT_EQ(gPostManager.GetStatus(), 7u);
}

TEST_F(PostScene, TheProgressBarTakesWholeStepsAndRefusesNoSteps) {
    EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_UNSUPPORTED);  // not set up
    // The step width is the bar's width divided by the steps, so zero steps must be refused before
    // the bar becomes active.
    EXPECT_EQ(gPostManager.InitProgressBar(10, 700, 205, 10, 0), EFI_INVALID_PARAMETER);
    EXPECT_FALSE(gPostProgressBar->Active);
    ASSERT_EQ(gPostManager.InitProgressBar(10, 700, 205, 10, 10), EFI_SUCCESS);
    // 205 / 10 gives steps of 20 whole pixels, and the bar is cut to 10 * 20 = 200; the 5 pixels
    // left over are dropped so that the last step ends exactly at the edge.
    EXPECT_EQ(gPostProgressBar->StepWidth, 20u);
    EXPECT_EQ(gPostProgressBar->Width, 200u);
    EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);
    EXPECT_EQ(gPostProgressBar->CurrentWidth, 20u);
    // A second set-up restarts the fill and keeps no pixels of the first (the fixture's
    // leak check sees them).
    ASSERT_EQ(gPostManager.InitProgressBar(0, 0, 50, 4, 5), EFI_SUCCESS);
    EXPECT_EQ(gPostProgressBar->CurrentWidth, 0u);
}

// The bar is set up on the logo screen itself or during the key wait over it.
class PostBarPhase : public PostScene, public ::testing::WithParamInterface<POST_STATUS_PHASE> {};
INSTANTIATE_TEST_SUITE_P(LogoPhases, PostBarPhase, ::testing::Values(kPostLogoScreenUp, kPostKeyWait));

TEST_P(PostBarPhase, ABarSetUpOverTheLogoIsDrawnStepByStepUntilItIsFull) {
    ShowLogoScreen();
    // The phase is set after ShowLogoScreen so that the parameter is what the bar's slots see,
    // whatever that call left in gPostStatus.
    gPostStatus = GetParam();
    // 40 pixels in 4 steps of 10: the steps begin at x = 100, 110, 120 and 130, and the last
    // column is 139. So x = 105 lies in the first step, 115 in the second and 135 in the fourth.
    ASSERT_EQ(gPostManager.InitProgressBar(100, 600, 40, 10, 4), EFI_SUCCESS);
    EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);
    const uint32_t grey = 0xC0C0C0;
    EXPECT_EQ(gop->PixelAt(100, 600), grey);      // the frame
    EXPECT_EQ(gop->PixelAt(105, 605), grey);      // the first step's fill
    EXPECT_EQ(gop->PixelAt(115, 605), 0u);        // not filled yet
    EXPECT_EQ(gop->PixelAt(139, 605), grey);      // the right frame strip
    // Three more make four steps, 4 * 10 = 40 pixels, which fills the bar.
    for (int step = 0; step < 3; step++)
        EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);
    EXPECT_EQ(gop->PixelAt(135, 605), grey);
    // Taken with the bar full, so an equal count afterwards proves that the extra step succeeds
    // without a fill.
    const size_t fills = gop->BltCalls(EfiBltVideoFill);
    EXPECT_EQ(gPostManager.AdvanceProgressBar(), EFI_SUCCESS);  // past the width: not drawn
    EXPECT_EQ(gop->BltCalls(EfiBltVideoFill), fills);
}

TEST_F(PostScene, DrawTextRendersOnTheLogoScreenOnly) {
    // A graphics output alone is not enough: without the logo screen the slot still refuses.
    gop = std::make_unique<host::HostGraphicsOutput>();
    EXPECT_EQ(gPostManager.DrawText(const_cast<CHAR16*>(u"Hi"), 0, 0, 0, 0xFFFFFF, 0), EFI_UNSUPPORTED);  // no logo
    ShowLogoScreen();
    // Counted once the logo screen is up, so the comparison below covers both the empty string,
    // which succeeds, and the refused coordinates: neither may put a picture on the screen.
    const size_t blts = gop->BltCalls(EfiBltBufferToVideo);
    EXPECT_EQ(gPostManager.DrawText(const_cast<CHAR16*>(u""), 0, 0, 0, 0xFFFFFF, 0), EFI_SUCCESS);
    // Coordinates off the screen are refused before any arithmetic on them.
    for (const auto& [x, y] : {std::pair<UINTN, UINTN>{UINTN(1) << 63, 0}, {0, (UINTN(1) << 63) + 5}, {1024, 0}})
        EXPECT_EQ(gPostManager.DrawText(const_cast<CHAR16*>(u"HH"), x, y, /*right bottom*/ 4, 0xFFFFFF, 0),
                  EFI_INVALID_PARAMETER);
    EXPECT_EQ(gop->BltCalls(EfiBltBufferToVideo), blts);
    // Centred at the bottom, the 19-pixel line ending 60 pixels above the edge.
    EXPECT_EQ(gPostManager.DrawText(const_cast<CHAR16*>(u"HHHH"), 0, 60, kPlaceCenterBottom, 0xFFFFFF, 0x000080),
              EFI_SUCCESS);
    int background = 0, foreground = 0;
    // Rows 689 to 707, over the full width. Four glyphs of 8 x 19 pixels make 608, each in one of
    // the two colours; a pixel of a third colour or a line that sits higher or lower would make
    // the sum fall short.
    for (UINT32 y = 768 - 60 - 19; y < 768 - 60; y++)
        for (UINT32 x = 0; x < 1024; x++) {
            uint32_t pixel = gop->PixelAt(x, y);
            background += pixel == 0x000080;
            foreground += pixel == 0xFFFFFF;
        }
    EXPECT_GT(foreground, 0);
    EXPECT_EQ(background + foreground, 4 * 8 * 19);  // four narrow glyphs, nothing else
}

// A font whose lines are 16 pixels high: the host's glyphs, clipped to 16 rows.
struct SixteenPixelFont {
    // The wrapper calls this without a check, so it must be set before the wrapper goes into the
    // protocol.
    static inline decltype(EFI_HII_FONT_PROTOCOL::StringToImage) original = nullptr;
    static EFI_STATUS EFIAPI StringToImage(const EFI_HII_FONT_PROTOCOL* self, EFI_HII_OUT_FLAGS flags,
                                           const EFI_STRING text, const EFI_FONT_DISPLAY_INFO* info,
                                           EFI_IMAGE_OUTPUT** image, UINTN x, UINTN y, EFI_HII_ROW_INFO** rows,
                                           UINTN* rowCount, UINTN* columns) {
        EFI_STATUS status = original(self, flags, text, info, image, x, y, rows, rowCount, columns);
        // Row information exists only when the caller asked for it and the call succeeded. The
        // picture keeps the height the host gave it; just the reported line height changes.
        if (!IsError(status) && rows && *rows && rowCount)
            for (UINTN i = 0; i < *rowCount; i++)
                (*rows)[i].LineHeight = 16;
        return status;
    }
};

TEST_F(PostScene, DrawTextDrawsNoMoreRowsThanTheFontsLineHas) {
    ShowLogoScreen();
    // This has to come first, because the lines below patch the protocol that gHiiFont points to.
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    EFI_HII_FONT_PROTOCOL* font = gHiiFont;
    SixteenPixelFont::original = font->StringToImage;
    font->StringToImage = SixteenPixelFont::StringToImage;
    const EFI_STATUS status =
        gPostManager.DrawText(const_cast<CHAR16*>(u"HH"), 100, 200, kPlaceCustom, 0xFFFFFF, 0x000080);
    // The status is kept and the real function put back before the ASSERT, which leaves the test
    // on failure and would otherwise leave the wrapper in the font protocol.
    font->StringToImage = SixteenPixelFont::original;
    ASSERT_EQ(status, EFI_SUCCESS);
    int line = 0, below = 0;
    // Rows 200 to 215 count as the line and 216 to 218 as below it. The background 0x000080 is not
    // black, so each drawn pixel counts: two glyphs of 8 pixels by 16 rows make 256.
    for (UINT32 y = 200; y < 200 + 19; y++)
        for (UINT32 x = 100; x < 100 + 16; x++)
            (y < 200 + 16 ? line : below) += gop->PixelAt(x, y) != 0;
    EXPECT_EQ(line, 16 * 16);  // the whole 16-row line, background and glyphs
    EXPECT_EQ(below, 0);       // and nothing read past its picture
}

}  // namespace
