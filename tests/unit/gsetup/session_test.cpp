// The graphical setup session on the host firmware: the display modes it picks (the 1024-wide
// mode, the EDID choice before a boot), the screen scale, the pointer adapter over the
// firmware mouse service, the POST-manager slots lent and put back, the fonts of the board's
// volume, and a whole session from its start to its black screen, its return and its reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "boot/previous_values.h"
#include "boot/road/post_manager.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/graphics_mode.h"
#include "gsetup/pointer_adapter.h"
#include "gsetup/post_manager_slots.h"
#include "gsetup/widget_factory.h"
#include "platform/board/display_edid/display_edid.h"
#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "support/file_bytes.h"
#include "support/setup_session_rig.h"
#include "support/subsystem_reset.h"
#include "system/password_variable.h"
#include "system/post_manager_protocol.h"
#include "toolkit/component.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"

namespace {

using Modes = std::vector<std::pair<UINT32, UINT32>>;

// Gives each test a fresh host firmware, which the boot and runtime services used here act on, and
// checks at the end that the code gave its memory back.
class Session : public ::testing::Test {
protected:
    host::HostFirmware firmware;

    void TearDown() override {
        // The subsystems must let go of what they keep before the count is taken, or buffers still
        // held by their global state would show up as leaks.
        ResetSubsystems();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    static std::pair<UINT32, UINT32> CurrentSize(host::HostGraphicsOutput& gop) {
        return {gop.Protocol()->Mode->Info->HorizontalResolution, gop.Protocol()->Mode->Info->VerticalResolution};
    }
    // Stores a password record that is zero but for the quiet-boot byte. The attributes 7 are
    // non-volatile (1), boot-service access (2) and runtime access (4).
    void SeedQuietBoot(UINT8 value) {
        std::vector<uint8_t> record(kPasswordVariableSize, 0);
        record[kPasswordQuietBootOffset] = value;
        firmware.SeedVariable(PASSWORD_VARIABLE_NAME, kPasswordVariableGuid, 7, record);
    }
};

// ---- Modes ----

TEST_F(Session, TheSessionTakesTheFirstMode1024PixelsWide) {
    struct Case {
        Modes modes;
        std::pair<UINT32, UINT32> expected;
    } cases[] = {
        {{{800, 600}, {1024, 600}, {1024, 768}}, {1024, 600}},  // any height
        {{{1280, 1024}, {1024, 768}}, {1024, 768}},
        {{{1280, 1024}, {1920, 1080}}, {1280, 1024}},  // none: the mode stays
    };
    for (const Case& c : cases) {
        // A new display for each case starts in the first mode of its list, so the third case
        // expects 1280x1024 because nothing was set.
        host::HostGraphicsOutput gop(c.modes);
        SelectGraphicsMode1024(gop.Protocol());
        EXPECT_EQ(CurrentSize(gop), c.expected) << c.modes.size() << " modes";
    }
    // A missing display must be tolerated; the check is simply that the call returns.
    SelectGraphicsMode1024(nullptr);
}

// A display whose second mode cannot be queried: the search stops there.
struct BrokenQueryGop {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol = {};
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode = {};
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info = {};
    // Static because Set is a plain function without an object to count in. The constructor sets
    // it back to 0 for each new display.
    static inline int setModes = 0;
    BrokenQueryGop() {
        protocol.QueryMode = Query;
        protocol.SetMode = Set;
        // The protocol points into this same object, so a copy of the struct would still refer to
        // the mode and info of the first one.
        protocol.Mode = &mode;
        mode.MaxMode = 3;
        mode.Info = &info;
        info.HorizontalResolution = 800;
        setModes = 0;
    }
    static EFI_STATUS EFIAPI Query(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 number, UINTN* size,
                                   EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** out) {
        // Mode 0 is 800 wide, mode 1 fails and mode 2 would be 1024 wide. A search that stepped
        // over the error would reach mode 2 and call Set, which the test would see as a count of
        // 1.
        if (number == 1)
            return EFI_DEVICE_ERROR;
        // QueryMode hands its caller a buffer to free, as UEFI defines it, so this one is
        // allocated on each call and is not the member info.
        auto* info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(AllocateZeroedBuffer(sizeof(**out)));
        info->HorizontalResolution = number == 2 ? 1024 : 800;
        info->VerticalResolution = 600;
        *size = sizeof(*info);
        *out = info;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Set(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32) {
        setModes++;
        return EFI_SUCCESS;
    }
};

TEST_F(Session, AModeThatCannotBeQueriedEndsTheSearchForA1024WideMode) {
    BrokenQueryGop gop;
    SelectGraphicsMode1024(&gop.protocol);
    EXPECT_EQ(BrokenQueryGop::setModes, 0);
}

TEST_F(Session, TheEdidChoicePrefersTheExactModeThenTheSameRatioThen1024By768) {
    struct Case {
        const char* name;
        Modes modes;
        UINT32 width, height;
        // The index of the chosen mode, not a size. In the first case 1280x720 has exactly the
        // ratio of 1920x1080, but 1366x768 does not: 1366 * 1080 is 1475280 and 1920 * 768 is
        // 1474560. So index 1 wins although a later match would replace it, as the third case
        // shows.
        UINT32 expected;
    } cases[] = {
        {"same ratio", {{1024, 768}, {1280, 720}, {1366, 768}}, 1920, 1080, 1},
        {"exact", {{1024, 768}, {1920, 1080}, {1280, 720}}, 1920, 1080, 1},
        {"last of the ratio", {{1280, 720}, {1024, 768}, {1600, 900}}, 1920, 1080, 2},
        {"no fit: 1024x768", {{800, 600}, {1024, 768}, {1280, 1024}}, 1920, 1080, 1},
        {"no EDID: 1024x768", {{1920, 1080}, {1024, 768}}, 0, 0, 1},
        {"nothing", {{800, 600}}, 0, 0, kNoGraphicsMode},
    };
    for (const Case& c : cases) {
        host::HostGraphicsOutput gop(c.modes);
        EXPECT_EQ(ChooseEdidGraphicsMode(gop.Protocol(), c.width, c.height), c.expected) << c.name;
    }
}

TEST_F(Session, AnEdidShorterThanItsBaseBlockIsNoEdid) {
    std::vector<UINT8> block(kEdidBlockSize, 0);
    block[24] = 0x02;  // the first detailed timing is the preferred one
    // The low eight bits of the width are here and its upper four in the high half of byte 58:
    // 0x70 gives 0x700, and with 0x80 that is 0x780. Bytes 59 and 61 make the height the same way,
    // 0x400 + 0x38.
    block[56] = 0x80;  // 1920 = 0x780
    block[58] = 0x70;
    block[59] = 0x38;  // 1080 = 0x438
    block[61] = 0x40;
    // The same timing without the flag in byte 24, so the size must be refused because of the flag
    // and not because the timing is absent.
    std::vector<UINT8> notPreferred = block;
    notPreferred[24] = 0;
    struct Case {
        const char* name;
        // The size is what the protocol claims. The case of 256 still points at a vector of one
        // base block, so the reader must stay within the first kEdidBlockSize bytes.
        EFI_EDID_ACTIVE_PROTOCOL edid;
        UINT32 width, height;
    } cases[] = {
        {"preferred timing", {kEdidBlockSize, block.data()}, 1920, 1080},
        {"with extensions", {256, block.data()}, 1920, 1080},
        {"no preferred timing", {kEdidBlockSize, notPreferred.data()}, 0, 0},
        {"127 bytes", {kEdidBlockSize - 1, block.data()}, 0, 0},
        {"empty", {0, block.data()}, 0, 0},
        {"a size without bytes", {kEdidBlockSize, nullptr}, 0, 0},
    };
    for (const Case& c : cases) {
        // Neither 7 is an expected value, so an expected 0 proves that the function wrote its
        // outputs even when it found no size.
        UINT32 width = 7, height = 7;
        GetEdidPreferredSize(&c.edid, &width, &height);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height)) << c.name;
    }
}

TEST_F(Session, TheEdidOfQemusDisplayPrefersItsFirstTiming) {
    // The block QEMU's standard VGA reports (tests/fixtures/gsetup).
    std::vector<UINT8> block = file_test::ReadFile("tests/fixtures/gsetup/qemu_monitor.edid");
    // Stops the test on a fixture of another length, since the lines below index up to byte 127.
    ASSERT_EQ(block.size(), kEdidBlockSize);
    EXPECT_TRUE(IsValidEdidBlock(block.data(), block.size()));
    EFI_EDID_ACTIVE_PROTOCOL edid = {UINT32(block.size()), block.data()};
    UINT32 width = 0, height = 0;
    GetEdidPreferredSize(&edid, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1280u, 800u));
    // OVMF's video modes (its first is the display's): the exact mode is chosen.
    host::HostGraphicsOutput gop({{1280, 800}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1200}});
    EXPECT_EQ(ChooseEdidGraphicsMode(gop.Protocol(), width, height), 0u);

    std::vector<UINT8> broken = block;
    // The bytes of an EDID block add up to 0 modulo 256; flipping the lowest bit of the last one
    // moves the sum by one.
    broken[127] ^= 1;  // checksum
    EXPECT_FALSE(IsValidEdidBlock(broken.data(), broken.size()));
    broken = block;
    broken[0] = 1;  // header
    EXPECT_FALSE(IsValidEdidBlock(broken.data(), broken.size()));
    // The length and the pointer are checked as well: one byte short is refused, and so is a null
    // block of the right length.
    EXPECT_FALSE(IsValidEdidBlock(block.data(), kEdidBlockSize - 1));
    EXPECT_FALSE(IsValidEdidBlock(nullptr, kEdidBlockSize));
}

TEST_F(Session, BeforeABootTheEdidModeIsSetOnlyWhenTheNativeLogoIsAskedFor) {
    std::vector<UINT8> block(kEdidBlockSize, 0);
    block[24] = 0x02;
    block[56] = 0x80, block[58] = 0x70, block[59] = 0x38, block[61] = 0x40;  // 1920 x 1080
    EFI_EDID_ACTIVE_PROTOCOL edid = {kEdidBlockSize, block.data()};
    // The display starts at 800x600 and has no 1920x1080, so the native logo gets 1280x720 by its
    // ratio. With an EDID and no such request the mode stays; without an EDID 1024x768 is set
    // whatever the setting.
    struct Case {
        const char* name;
        bool withEdid;
        int quietBoot;  // -1: no "VXAKVLSetup"
        std::pair<UINT32, UINT32> expected;
    } cases[] = {
        {"native logo", true, kQuietBootNativeLogo, {1280, 720}},
        {"plain logo: cleared only", true, 1, {800, 600}},
        {"no setting: cleared only", true, -1, {800, 600}},
        {"no EDID: 1024x768", false, -1, {1024, 768}},
    };
    for (const Case& c : cases) {
        host::HostGraphicsOutput gop({{800, 600}, {1024, 768}, {1280, 720}});
        if (c.withEdid) {
            // The EDID goes onto the display's own handle, which ties it to that display. The copy
            // is needed because the call takes the handle by address.
            EFI_HANDLE handle = gop.Handle();
            ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kEdidActiveProtocolGuid),
                                                    EFI_NATIVE_INTERFACE, &edid),
                      EFI_SUCCESS);
        }
        if (c.quietBoot >= 0)
            SeedQuietBoot(UINT8(c.quietBoot));
        EXPECT_EQ(SelectGraphicsModeFromEdid(), EFI_SUCCESS) << c.name;
        EXPECT_EQ(CurrentSize(gop), c.expected) << c.name;
        EXPECT_EQ(gop.BltCalls(EfiBltVideoFill), 1u) << c.name;  // the screen is cleared once
        // Cases must not see each other's state: the EDID comes off while the display's handle
        // still exists, and the SetVariable of size 0 deletes the quiet-boot record, so the next
        // case can run without one.
        if (c.withEdid)
            (void)gBS->UninstallProtocolInterface(gop.Handle(), const_cast<EFI_GUID*>(&kEdidActiveProtocolGuid), &edid);
        (void)gRT->SetVariable(const_cast<CHAR16*>(PASSWORD_VARIABLE_NAME), const_cast<EFI_GUID*>(&kPasswordVariableGuid), 7, 0,
                               nullptr);
        ResetSubsystems();
    }
}

TEST_F(Session, TheScaleIsAgainstTheDesignSize) {
    // The design size is 1024x768: 1280 / 1024 is 1.25, 1024 / 768 is 1.3333334 and 600 / 768 is
    // 0.78125. The axes are scaled apart, so the picture may be stretched.
    struct Case {
        UINT32 width, height;
        float x, y;
    } cases[] = {{1280, 1024, 1.25f, 1.3333334f}, {1024, 600, 1.0f, 0.78125f}, {1024, 768, 1.0f, 1.0f},
                 {1920, 1080, 1.875f, 1.40625f}};
    for (const Case& c : cases) {
        float x = 0, y = 0;
        ComputeScreenScale(c.width, c.height, &x, &y);
        // This compares the floats exactly, so a change in how the quotient is computed or rounded
        // can fail here.
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    }
}

// ---- Pointer ----

TEST_F(Session, ThePointerReportsOnlyChangesAndOneButtonByItsCode) {
    FakeFirmwareMouse mouse;
    mouse.x = 10, mouse.y = 20;
    CSetupPointerAdapter adapter(mouse.Protocol(), 1024, 768);
    EXPECT_EQ(mouse.calls, (std::vector<int>{1, 6, 9}));  // update, position, buttons at creation
    POINTER_STATE state = {};
    // Creation already read the position and the buttons, so the first poll has nothing to compare
    // as new.
    EXPECT_EQ(adapter.Poll(&state), EFI_NOT_READY);  // nothing moved since
    struct Case {
        UINT32 code;
        POINTER_STATE expected;
    } cases[] = {
        {kMouseButtonLeft, {10, 20, 1, 0, 0, 0, 0}},  {kMouseButtonRight, {10, 20, 0, 1, 0, 0, 0}},
        {kMouseButtonMiddle, {10, 20, 0, 0, 1, 0, 0}}, {kMouseWheelUp, {10, 20, 0, 0, 0, 1, 0}},
        {kMouseWheelDown, {10, 20, 0, 0, 0, 0, 1}},    {3, {10, 20, 0, 0, 0, 0, 0}},  // an unknown code: no button
    };
    // Each code differs from the one before it, which is what makes the first poll succeed; two
    // equal codes in a row would give EFI_NOT_READY. The unknown code 3 is a change too and is
    // reported, with every button at 0.
    for (const Case& c : cases) {
        mouse.button = c.code;
        state = {};
        ASSERT_EQ(adapter.Poll(&state), EFI_SUCCESS) << c.code;
        EXPECT_EQ(std::memcmp(&state, &c.expected, sizeof(state)), 0) << c.code;
        EXPECT_EQ(adapter.Poll(&state), EFI_NOT_READY) << c.code;
    }
    // The button code is left as it was, so this shows that a move by one pixel is enough for a
    // report.
    mouse.x = 11;
    ASSERT_EQ(adapter.Poll(&state), EFI_SUCCESS);
    EXPECT_EQ(state.X, 11);
    EXPECT_EQ(adapter.mLastX, 11);

    CSetupPointerAdapter none(nullptr, 1024, 768);
    // Without a mouse service the adapter can still be created, and its poll returns a value with
    // all bits set, which differs from the EFI_NOT_READY of an idle mouse.
    EXPECT_EQ(none.Poll(&state), EFI_STATUS(-1));
}

// Over the on-screen keyboard's window (strictly inside it) the keyboard has the buttons: the
// GUI gets the position alone, and the board's keyboard types the key pressed. On its edges,
// off the screen and while the window is dragged, the press is the GUI's.
TEST_F(Session, OverTheOnScreenKeyboardThePointerCarriesNoButtonAndTheKeyboardTypes) {
    ASSERT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
    ASSERT_EQ(GetRootComponent()->BuildScene(1024, 768), EFI_SUCCESS);
    FakeFirmwareMouse mouse;
    CSetupPointerAdapter adapter(mouse.Protocol(), 1024, 768);
    // The GUI state keeps the address of a local object, so it has to be cleared before this test
    // returns.
    GetGuiState()->PointerAdapter = &adapter;
    ASSERT_EQ(ShowOnScreenKeyboard(3), EFI_SUCCESS);  // the full keyboard: a key at every place
    const INT32 left = kBoardKeyboardLeft, top = kBoardKeyboardTop;
    const INT32 right = left + kBoardKeyboardWidth, bottom = top + kBoardKeyboardHeight;
    // The window test is strict on all four sides: x must be greater than left and less than left
    // + width. So right - 1 counts as inside, while left itself and right do not.
    struct Case {
        const char* what;
        INT32 x, y;
        UINT8 dragging;
        // TRUE when the press belongs to the keyboard: the GUI then sees no left button and one
        // more key is pending.
        BOOLEAN keyboards;
    } cases[] = {
        {"the first key", left + 20, top + 20, 0, TRUE},
        {"the last pixel inside", right - 1, bottom - 1, 0, TRUE},
        {"the left edge", left, top + 20, 0, FALSE},
        {"the top edge", left + 20, top, 0, FALSE},
        {"the right edge", right, top + 20, 0, FALSE},
        {"the bottom edge", left + 20, bottom, 0, FALSE},
        {"left of the screen", -5, top + 20, 0, FALSE},
        {"a window being dragged", left + 20, top + 20, 1, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is set by hand, so the last case has a drag without any movement before it.
        gOskFrame->mDragging = c.dragging;
        // Pending keys add up over the cases, so each one is measured against the count just
        // before its press.
        const UINT32 typed = BoardOnScreenKeyboardPending();
        mouse.x = c.x, mouse.y = c.y, mouse.button = kMouseButtonLeft;
        POINTER_STATE state = {};
        ASSERT_EQ(adapter.Poll(&state), EFI_SUCCESS);
        EXPECT_EQ(state.X, c.x);
        EXPECT_EQ(state.Y, c.y);
        EXPECT_EQ(state.Left, c.keyboards ? 0 : 1);
        EXPECT_EQ(BoardOnScreenKeyboardPending(), typed + (c.keyboards ? 1u : 0u));
        // The release is itself a change and is reported. It also makes the next case's press a
        // new one, which the adapter would otherwise not report as a change of button.
        mouse.button = kMouseButtonNone;
        ASSERT_EQ(adapter.Poll(&state), EFI_SUCCESS);
        EXPECT_EQ(state.Left, 0);
    }
    // The last case left the flag set; with it the GUI would get the press anyway, and the check
    // after hiding would prove nothing.
    gOskFrame->mDragging = 0;
    // Hidden: the whole screen is the GUI's again.
    HideOnScreenKeyboard();
    mouse.x = left + 20, mouse.y = top + 20, mouse.button = kMouseButtonLeft;
    POINTER_STATE state = {};
    ASSERT_EQ(adapter.Poll(&state), EFI_SUCCESS);
    EXPECT_EQ(state.Left, 1);
    GetGuiState()->PointerAdapter = nullptr;
    ResetOnScreenKeyboardBridge();
    ResetBoardOnScreenKeyboard();
}

// ---- POST-manager slots ----

EFI_STATUS EFIAPI TextMessageBox(CHAR16*, CHAR16*, UINT8 buttons, UINT8* out) {
    *out = UINT8(buttons + 40);
    return EFI_SUCCESS;
}
// The text versions of the progress bar fail while the GUI's return EFI_SUCCESS, so the result of
// a call shows which of the two is in the slot.
EFI_STATUS EFIAPI TextInitProgressBar(UINTN, UINTN, UINTN, UINTN, UINTN) { return EFI_DEVICE_ERROR; }
EFI_STATUS EFIAPI TextAdvanceProgressBar() { return EFI_DEVICE_ERROR; }
EFI_STATUS EFIAPI TextMenu(EFI_HANDLE, UINT16, UINT16, POST_MENU_ITEM*, UINT16 count, UINT16* selection) {
    *selection = UINT16(count - 1);
    return EFI_SUCCESS;
}
// Returns neither success nor a plain error, so that it cannot be taken for the GUI's version,
// which answers EFI_SUCCESS below.
EFI_STATUS EFIAPI TextProgressBox(UINT8, CHAR16*, CHAR16*, CHAR16*, UINTN, VOID**, POST_MSGBOX_KEY*) {
    return EFI_TIMEOUT;
}

TEST_F(Session, FiveSlotsAreLentToTheGuiAndPutBack) {
    POST_MANAGER_PROTOCOL protocol = {};
    protocol.MessageBox = TextMessageBox;
    protocol.InitProgressBar = TextInitProgressBar;
    protocol.AdvanceProgressBar = TextAdvanceProgressBar;
    protocol.DisplayMenu = TextMenu;
    protocol.ProgressBox = TextProgressBox;
    protocol.TextBox = PostManagerTextBox;
    // A copy of the whole table, so the comparisons after the restore cover every slot and not
    // just the five that were lent.
    const POST_MANAGER_PROTOCOL before = protocol;
    EXPECT_EQ(LendPostManagerSlots(), EFI_NOT_FOUND);  // no protocol: nothing lent
    // Restoring without a loan must do nothing, since a session may end after its loan failed.
    RestorePostManagerSlots();

    EFI_HANDLE handle = nullptr;
    // The installed interface is this local object itself, so the lent slots can be read straight
    // from it.
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), EFI_NATIVE_INTERFACE,
                                            &protocol),
              EFI_SUCCESS);
    ASSERT_EQ(LendPostManagerSlots(), EFI_SUCCESS);
    // The second loan must be refused: it would find the GUI's functions in the slots, and saving
    // those as the originals would lose the text ones.
    EXPECT_EQ(LendPostManagerSlots(), EFI_ALREADY_STARTED);
    EXPECT_EQ(protocol.MessageBox, ShowGuiMessageBoxText);
    EXPECT_EQ(protocol.InitProgressBar, ReturnSuccessInitProgressBar);
    EXPECT_EQ(protocol.AdvanceProgressBar, ReturnSuccessAdvanceProgressBar);
    EXPECT_EQ(protocol.DisplayMenu, ShowGuiListPopup);
    EXPECT_EQ(protocol.ProgressBox, ShowGuiProgress);
    EXPECT_EQ(protocol.TextBox, PostManagerTextBox);  // the others stay
    // Inside the session the progress bar does nothing; the boxes still answer.
    EXPECT_EQ(protocol.InitProgressBar(0, 0, 1, 1, 1), EFI_SUCCESS);
    EXPECT_EQ(protocol.AdvanceProgressBar(), EFI_SUCCESS);
    // The message box, the menu and the progress box are the GUI's own (their tests are the
    // dialogs'): a menu without entries is refused, a progress request of no known state does
    // nothing.
    UINT16 chosen = 7;
    EXPECT_EQ(protocol.DisplayMenu(nullptr, 1, 2, nullptr, 5, &chosen), EFI_INVALID_PARAMETER);
    EXPECT_EQ(protocol.ProgressBox(0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), EFI_SUCCESS);

    RestorePostManagerSlots();
    EXPECT_EQ(std::memcmp(&protocol, &before, sizeof(protocol)), 0);
    RestorePostManagerSlots();  // nothing lent: nothing changes
    EXPECT_EQ(std::memcmp(&protocol, &before, sizeof(protocol)), 0);
    (void)gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), &protocol);
}

// ---- Fonts ----

TEST_F(Session, TheFontsThatTheVolumesCarryAreLoadedInTheirOrder) {
    host::HostFirmwareVolume volume;
    // The test reads real fonts from this directory, so the DejaVu files must be installed on the
    // machine that runs it.
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
    volume.AddSection(gGuiFontFileGuids[0], EFI_SECTION_RAW, file_test::ReadFile(dejaVu + "DejaVuSans.ttf"));
    volume.AddSection(gGuiFontFileGuids[1], EFI_SECTION_RAW, {});  // empty: skipped
    volume.AddSection(gGuiFontFileGuids[2], EFI_SECTION_RAW, file_test::ReadFile(dejaVu + "DejaVuSansMono.ttf"));
    // Three files are added and two count. The table is packed: the skipped file leaves no gap, so
    // the third file's font stands at index 1.
    EXPECT_EQ(LoadGuiFonts(), 2u);
    ASSERT_EQ(gGuiFontCount, 2u);
    EXPECT_EQ(gGuiFontTable[0].Guid, gGuiFontFileGuids[0]);
    EXPECT_EQ(gGuiFontTable[1].Guid, gGuiFontFileGuids[2]);
    // Text in the missing font takes the first.
    EXPECT_EQ(FindGuiTypeface(&gGuiFontFileGuids[1]), gGuiFontTable[0].Typeface);
    // The third file's font must be found under its own id; falling back to the first typeface is
    // for ids that are not in the table.
    EXPECT_NE(FindGuiTypeface(&gGuiFontFileGuids[2]), gGuiFontTable[0].Typeface);
    TeardownGraphicalSetup();
    EXPECT_EQ(gGuiFontCount, 0u);
}

// ---- A whole session ----

TEST_F(Session, WithoutDisplayOrMouseNoSessionStartsAndNothingIsDrawn) {
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_NOT_FOUND);
    // Now a display exists but no mouse does. The session must give up before its first drawing,
    // which the count of copies to the screen shows.
    host::HostGraphicsOutput gop;
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_NOT_FOUND);
    EXPECT_EQ(gop.BltCalls(EfiBltBufferToVideo), 0u);
    EXPECT_EQ(gSetupPointerAdapter, nullptr);
}

TEST_F(Session, ASessionDrawsTakesTheMouseAndEndsBlackWithTheMouseStopped) {
    // The one mode is not 1024 wide, so the session keeps 1280x1024 and has to scale its screens.
    SetupSessionRig rig({{1280, 1024}});
    rig.mouse.x = 5, rig.mouse.y = 6;
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    const std::vector<int>& calls = rig.mouse.calls;
    // Guards the iterators below, which take the first six calls, and leaves at least one more for
    // the end.
    ASSERT_GE(calls.size(), 7u);
    // Range, mode 3, cursor style 2, then the adapter's update, position and buttons.
    EXPECT_EQ(std::vector<int>(calls.begin(), calls.begin() + 6), (std::vector<int>{2, 8, 16, 1, 6, 9}));
    // The stop must be the last call; any use of the mouse service after it would take its place
    // here.
    EXPECT_EQ(calls.back(), 12);
    // The range follows the real screen size and not the 1024x768 design size, or the pointer
    // could not reach the right and bottom parts.
    EXPECT_EQ(rig.mouse.range, (std::vector<INT32>{0, 0, 1280, 1024}));
    EXPECT_EQ(rig.mouse.mode, 3u);
    EXPECT_EQ(rig.mouse.style, 2u);
    EXPECT_EQ(gScreenScaleX, 1.25f);
    EXPECT_EQ(gScreenScaleY, 1.3333334f);
    EXPECT_GE(rig.display->BltCalls(EfiBltBufferToVideo), 2u);  // the frames, then the black screen
    for (uint32_t pixel : rig.display->Pixels())
        ASSERT_EQ(pixel, 0u);
    EXPECT_EQ(gSetupPointerAdapter, nullptr);
    EXPECT_EQ(gSetupScreensInitialised, 0);
    EXPECT_EQ(gGuiFontCount, 0u);
    EXPECT_TRUE(firmware.ResetRequests().empty());
}

TEST_F(Session, TheSessionsEndLetsTheOnScreenKeyboardGo) {
    ASSERT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
    // Taken before the session, because the bridge's own pointer is null afterwards and the
    // keyboard's state is still to be checked.
    ON_SCREEN_KEYBOARD_PROTOCOL* keyboard = BoardOnScreenKeyboard();
    SetupSessionRig rig;
    bool shown = false;
    // The user turns the keyboard on during the session.
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        // The hook runs again for later keys, and a second toggle would turn the keyboard off
        // before the session's end could do it.
        if (shown)
            return;
        shown = true;
        EXPECT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
        EXPECT_TRUE(keyboard->Visible);
    };
    // The queued keys do two jobs: they make the hook run and they lead the session out.
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_TRUE(shown);
    EXPECT_EQ(gOnScreenKeyboard, nullptr);
    EXPECT_FALSE(keyboard->Visible);
    EXPECT_EQ(gOskPinned, 0);
    EXPECT_EQ(keyboard->Show(keyboard), EFI_NOT_STARTED);  // shut down
    ResetOnScreenKeyboardBridge();
    ResetBoardOnScreenKeyboard();
}

// The keyboard draws part of its window before it ever drew the whole: the rest of its
// picture starts black, and the main loop has the frame's first picture item drawn again.
VOID (*gSessionRedrawBehind)() = nullptr;
// These are globals because the redraw hook is a plain function pointer and cannot carry captured
// variables.
int gRedrawsBehindInSession = 0;
// Stands in the hook's place, counts the call and passes it on, so the real redraw still happens
// and the picture item is refreshed.
VOID CountSessionRedrawBehind() {
    gRedrawsBehindInSession++;
    gSessionRedrawBehind();
}

TEST_F(Session, AKeyboardPictureStartedFromBlackHasTheFramesPictureDrawnAgain) {
    ASSERT_EQ(InstallBoardOnScreenKeyboard(), EFI_SUCCESS);
    SetupSessionRig rig;
    int keys = 0;
    ITEM_NODE* picture = nullptr;
    gRedrawsBehindInSession = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        // The old value is compared and then raised: the first key sees 0 and goes on to the setup
        // below, the second sees 1 and checks what the main loop did between the two.
        if (keys++ == 1) {
            // The main loop ran the redraw, and the picture item's refresh was applied.
            EXPECT_EQ(gRedrawsBehindInSession, 1);
            EXPECT_EQ(picture->DirtyLevel, DIRTY_NONE);
        }
        if (keys != 1)
            return;
        ASSERT_NE(gOskRedrawBehindKeyboard, nullptr);
        // The original is saved before it is replaced; the other way round the counter would call
        // itself without end.
        gSessionRedrawBehind = gOskRedrawBehindKeyboard;
        gOskRedrawBehindKeyboard = CountSessionRedrawBehind;
        // Goes down through first children and looks along the siblings at each level, stopping at
        // the first image box. Branches below a later sibling are not searched.
        for (ITEM_NODE* level = gAdvancedFrame; level != nullptr && picture == nullptr; level = level->FirstChild)
            for (ITEM_NODE* node = level; node != nullptr && picture == nullptr; node = node->NextSibling)
                picture = node->WidgetKind == WIDGET_KIND_IMAGE_BOX ? node : nullptr;
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(ConnectOnScreenKeyboard(), EFI_SUCCESS);
        // Only 2x2 pixels at (5, 5) inside the window are drawn, and before any full drawing, so
        // the rest of the keyboard's picture has to start black.
        UINT32 pixels[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        EXPECT_EQ(OskGopBlt(&gOskGraphicsOutput, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels),
                            EfiBltBufferToVideo, 0, 0, kBoardKeyboardLeft + 5, kBoardKeyboardTop + 5, 2, 2, 0),
                  EFI_SUCCESS);
        // The drawing call may only ask for the redraw; the count rises to 1 when the main loop
        // gets to it, before the second key.
        EXPECT_EQ(gRedrawsBehindInSession, 0) << "ran inside the keyboard's own call";
    };
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    // Confirms that the second key arrived, since the checks made there would otherwise be passed
    // over unnoticed.
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(gRedrawsBehindInSession, 1);
    EXPECT_EQ(gOskRedrawBehindKeyboard, nullptr) << "the session's end takes it back";
    ResetOnScreenKeyboardBridge();
    ResetBoardOnScreenKeyboard();
}

TEST_F(Session, AResetDueAtTheEndGoesThroughTheResetPortOrResetSystem) {
    // The cases part on bit 3 of the value read from the port: 0x0E and 0x08 have it and reset
    // through the port, 0x06 does not and goes to ResetSystem.
    struct Case {
        UINT8 port;
        bool throughPort;
    } cases[] = {{0x0E, true}, {0x08, true}, {0x06, false}};
    for (const Case& c : cases) {
        SetupSessionRig rig;
        firmware.SetIoPort(0xCF9, c.port);
        // A save during the session made the reset due: leaving without saving keeps it.
        gResetRequired = 1;
        gSetupSavedOnce = 1;
        // Collects the values written to the reset port so far, in order, leaving out writes to
        // other ports.
        auto resetPortWrites = [&] {
            std::vector<uint8_t> values;
            for (const auto& [port, value] : firmware.IoWrites())
                if (port == 0xCF9)
                    values.push_back(value);
            return values;
        };
        // The firmware lives through all the cases and its records grow, so each case compares
        // with the counts taken just before its session.
        const size_t writes = resetPortWrites().size(), resets = firmware.ResetRequests().size();
        EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
        if (c.throughPort) {
            ASSERT_EQ(resetPortWrites().size(), writes + 1) << int(c.port);
            // The value written is 0x0E in both port cases, also when 0x08 was read, so it is not
            // merely the old value sent back.
            EXPECT_EQ(resetPortWrites().back(), 0x0E);
            EXPECT_EQ(firmware.ResetRequests().size(), resets);
        } else {
            EXPECT_EQ(resetPortWrites().size(), writes) << int(c.port);
            // Asserted before back() is used on the list, which would be undefined if it were
            // empty.
            ASSERT_EQ(firmware.ResetRequests().size(), resets + 1);
            EXPECT_EQ(firmware.ResetRequests().back().type, EfiResetCold);
        }
        // Clears the global state that this session and its reset flags left, so the next case
        // starts anew.
        ResetSubsystems();
    }
}

}  // namespace
