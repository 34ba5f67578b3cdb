// The session's first screen over the demo board's setup pages: a page tree of question rows
// whose prompts and values come from the board's form set and the variable cache, PgUp and
// PgDn between the pages, the focus moved between rows by the keys and the pointer, and Esc
// leaving; golden frames of a question page at 1024 x 768 and at 1920 x 1080.
// SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include <functional>
#include <cstdio>
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_screens.h"
#include "platform/host/hii_host.h"
#include "support/golden_frame.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "support/file_bytes.h"
#include "support/setup_session_rig.h"
#include "support/subsystem_reset.h"
#include "system/driver_file_guids.h"
#include "toolkit/draw_node.h"
#include "uefi/hii_ifr.h"
#include "strings/string_ids.h"
#include "gsetup/widget_factory.h"
#include "core/ifr_question.h"
#include "core/condition_state.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/typed_value.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"

namespace {

std::string BuildOutput(const std::string& name) { return std::string(SETUPDATA_BUILD_DIR) + "/" + name; }

// The build's package list of the board's forms with the platform-setup class GUID in its
// form set, as the board's setup driver publishes it.
std::vector<uint8_t> BoardFormsWithSetupClass() {
    std::vector<uint8_t> list = file_test::ReadFile(BuildOutput("board_forms.hpl"));
    size_t at = 20;
    while (at + 4 <= list.size() && list[at + 3] != 0x02)
        at += size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    if (at + 4 > list.size())
        return list;
    const size_t oldLength = size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    std::vector<uint8_t> forms(list.begin() + at, list.begin() + at + oldLength);
    const EFI_GUID platformSetup = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
    const uint8_t* classGuid = reinterpret_cast<const uint8_t*>(&platformSetup);
    forms.insert(forms.begin() + 4 + 23, classGuid, classGuid + 16);
    forms[5] = uint8_t((forms[5] & 0x80) | 39);
    forms[4 + 22] = 1;
    const size_t length = forms.size();
    forms[0] = uint8_t(length), forms[1] = uint8_t(length >> 8), forms[2] = uint8_t(length >> 16);
    list.erase(list.begin() + at, list.begin() + at + oldLength);
    list.insert(list.begin() + at, forms.begin(), forms.end());
    const uint32_t total = uint32_t(list.size());
    std::memcpy(list.data() + 16, &total, 4);
    return list;
}

class FirstScreen : public ::testing::Test {
public:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<host::HostFirmwareVolume> volume;
    std::vector<uint8_t> image;
    EFI_HII_HANDLE board = nullptr;

    void SetUp() override {
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        image = file_test::ReadFile(BuildOutput("setup_data.bin"));
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        // The board's form set as its setup driver publishes it (with the platform-setup class),
        // which the session's intake binds the build-time pages to.
        std::vector<uint8_t> list = BoardFormsWithSetupClass();
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  NewDriverHandle(), &board),
                  EFI_SUCCESS);
        // The board's stored values: SATA in AHCI mode, SVM on, boost off, PCIe at Gen 2, LAN
        // and audio on, a 5-second time-out.
        std::vector<uint8_t> setup(64, 0);
        const uint8_t stored[] = {1, 1, 0, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
        std::memcpy(setup.data(), stored, sizeof(stored));
        firmware.SeedVariable(u"Setup", {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}}, 7,
                              setup);
        firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                              {5, 0});
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        // The GUI's fonts, as the board's volume carries them.
        volume = std::make_unique<host::HostFirmwareVolume>();
        const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
        const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
        for (int i = 0; i < 3; i++)
            volume->AddSection(gGuiFontFileGuids[i], EFI_SECTION_RAW, file_test::ReadFile(dejaVu + files[i]));
    }
    // A driver handle with a device path of its own.
    EFI_HANDLE NewDriverHandle() {
        static const uint8_t path[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                       0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60,
                                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, const_cast<uint8_t*>(path)),
                  EFI_SUCCESS);
        return driver;
    }
    void CheckQuestionPage(UINT32 width, UINT32 height, const char* name);
    void TearDown() override {
        ResetSubsystems();
        volume.reset();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    static void CheckGolden(UINT32 width, UINT32 height, const std::vector<uint32_t>& pixels, const std::string& name) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup", name, width, height, pixels);
    }
};

// What the session showed before it read each queued key: the frame and the question row
// that held the focus (-1 none), with the page shown.
struct SEEN {
    std::vector<uint32_t> frame;
    int focusedRow;
    UINTN page;
};

int FocusedRow() {
    CDrawNode* focused = nullptr;
    for (CKeyHandler* handler : GetGuiState()->KeyHandlers)
        if (handler && !focused)
            handler->FindFocusTarget(7, &focused);
    if (!gCurrentScreen || !focused)
        return -1;
    ITEM_NODE* list = FindControlListNode(gCurrentScreen);
    int index = 0;
    for (ITEM_NODE* row = list ? list->FirstChild : nullptr; row; row = row->NextSibling, index++)
        for (CDrawNode* node = focused; node; node = node->GetParent())
            if (node == ItemDrawNode(row))
                return index;
    return -1;
}

// The value text the row's value widget was given (through the item's value).
std::u16string RowValue(int rowIndex) {
    ITEM_NODE* list = FindControlListNode(gCurrentScreen);
    ITEM_NODE* row = list ? list->FirstChild : nullptr;
    for (int i = 0; row && i < rowIndex; i++)
        row = row->NextSibling;
    if (!row || !row->FirstChild || !row->FirstChild->NextSibling)
        return u"";
    ITEM_NODE* value = row->FirstChild->NextSibling;
    VOID* bytes = nullptr;
    UINT32 size = 0;
    GetItemValue(value->Record, &bytes, &size);
    std::u16string text;
    if (bytes && value->ValueType == 106 && size == 8 && value->Record->OptionList) {
        const UINT64 index = *static_cast<UINT64*>(bytes);
        const ONE_OF_OPTION_LIST* options = value->Record->OptionList;
        if (index < options->Count) {
            CHAR16* option = GetHiiString(options->HiiHandle, options->Entries[index].StringId);
            text = option ? std::u16string(option) : u"";
            FreeBuffer(option);
        }
    } else if (bytes && size) {
        text = value->ValueType == 107 ? (*static_cast<UINT8*>(bytes) ? u"on" : u"off") : u"?";
    }
    FreeBuffer(bytes);
    return text;
}

constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanPageUp = 9, kScanPageDown = 10;

TEST_F(FirstScreen, RowsShowTheBoardsQuestionsAndTheKeysTurnPagesAndMoveTheFocus) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<std::u16string> advanced;
    rig.beforeKey = nullptr;
    std::vector<SEEN> seen;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        seen.push_back({{}, FocusedRow(), GetCurrentShownPage()});
        if (reads++ == 2)
            for (int i = 0; i < 8; i++)
                advanced.push_back(RowValue(i));
    };
    for (UINT16 scan : {UINT16(0), kScanPageDown, kScanDown, kScanDown, kScanUp, kScanPageUp, kScanPageUp})
        rig.Push(scan, scan == 0 ? u'x' : 0);
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(seen.size(), 8u);
    // Main (no question takes the focus), then Advanced: the focus on its first question (row
    // 1, SATA Mode), down twice, up once; PgUp goes back to Main and on round to the last page,
    // whose first action takes the focus.
    const int rows[] = {-1, -1, 1, 2, 3, 2, -1, 0};
    const UINTN pages[] = {0, 0, 1, 1, 1, 1, 0, 5};
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].focusedRow, rows[i]) << i;
        EXPECT_EQ(seen[i].page, pages[i]) << i;
    }
    // The stored values: SATA in AHCI mode, SVM on, boost off, PCIe at Gen2, LAN and audio on.
    EXPECT_EQ(advanced, (std::vector<std::u16string>{u"", u"AHCI", u"on", u"off", u"Gen2", u"on", u"on", u""}));
}

// A store that holds nothing yet (the password record "VXAKVLSetup", whose byte 80 is the
// Boot page's "Quiet Boot", before the road's first boot writes it) shows its default; the
// row was empty before.
TEST_F(FirstScreen, AQuestionOfAStoreNotWrittenYetShowsItsDefault) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::u16string quietBoot = u"<not read>";
    UINTN page = 0;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        if (reads++ == 3) {
            quietBoot = RowValue(4);
            page = GetCurrentShownPage();
        }
    };
    for (int i = 0; i < 3; i++)
        rig.Push(kScanPageDown);
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(page, 3u);  // Boot
    EXPECT_EQ(quietBoot, u"on");
}

// A number out of the question's range (USB Mass Storage Reset Delay takes 10 to 40): Enter
// shows the message box "Invalid Input Range", whose Ok shows the page again with the focus on
// the box's row, and nothing is written.
TEST_F(FirstScreen, ANumberOutOfRangeShowsTheRangeErrorAndKeepsTheFocus) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    struct READ {
        UINT8 dialogOpen;
        int focusedRow;
        UINTN page;
        UINT16 delay;  // the question's cached value
    };
    std::vector<READ> reads;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        UINT16 delay = 0xEEEE;
        (void)ReadCachedValue(0, 8, 2, &delay, FALSE);
        reads.push_back({gDialogOpen, FocusedRow(), GetCurrentShownPage(), delay});
    };
    rig.Push(kScanPageDown);
    rig.Push(kScanPageDown);
    rig.Push(kScanDown);
    rig.Push(kScanDown);
    rig.Push(0, u'9');
    rig.Push(0, u'9');
    rig.Push(0, u'\r');
    rig.Push(0, u'\r');  // the message box's Ok
    rig.Push(0, u'x');
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(reads.size(), 10u);
    EXPECT_EQ(reads[4].page, 2u);  // USB Configuration
    EXPECT_EQ(reads[4].focusedRow, 2);
    EXPECT_EQ(reads[6].dialogOpen, 0);
    EXPECT_EQ(reads[7].dialogOpen, 1) << "the range error is up";
    EXPECT_EQ(reads[8].dialogOpen, 0);
    EXPECT_EQ(reads[8].page, 2u);
    EXPECT_EQ(reads[8].focusedRow, 2) << "the focus is back on the box's row";
    EXPECT_EQ(reads[8].delay, reads[4].delay);
}

TEST_F(FirstScreen, TheTabletMovesTheFocusToTheRowItPressed) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    std::vector<SEEN> seen;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        seen.push_back({{}, FocusedRow(), GetCurrentShownPage()});
        if (reads++ == 1) {
            // On Advanced: press and release on the Onboard LAN row's switch (row 5).
            rig.mouse.positions = {{700, 278}, {700, 278}, {700, 278}};
            rig.mouse.buttons = {kMouseButtonLeft, kMouseButtonLeft, kMouseButtonNone};
        }
    };
    rig.Push(kScanPageDown);
    for (int i = 0; i < 6; i++)
        rig.Push(0, u'x');  // turns for the pointer to be read
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1].focusedRow, 1);
    EXPECT_EQ(seen.back().focusedRow, 5);
}

// A question page with the focus on its second question, as the session draws it.
void FirstScreen::CheckQuestionPage(UINT32 width, UINT32 height, const char* name) {
    SetupSessionRig rig({{width, height}}, /*leaveEverySession=*/false);
    std::vector<uint32_t> frame;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        if (reads++ == 2)
            frame = rig.display->Pixels();
    };
    rig.Push(kScanPageDown);
    rig.Push(kScanDown);
    rig.Push(0, u'x');
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(frame.size(), size_t(width) * height);
    CheckGolden(width, height, frame, name);
}

TEST_F(FirstScreen, AQuestionPageAt1024x768MatchesItsGoldenFrame) { CheckQuestionPage(1024, 768, "question_page_1024x768"); }

// The same page at 1920 x 1080, where no 1024-wide mode exists: the design is scaled.
TEST_F(FirstScreen, AQuestionPageAt1920x1080MatchesItsGoldenFrame) {
    CheckQuestionPage(1920, 1080, "question_page_1920x1080");
}

}  // namespace

namespace {

// Setup questions as items, on the board's form set as the session takes it in.
class QuestionItems : public FirstScreen {
protected:
    void SetUp() override {
        FirstScreen::SetUp();
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    }
    // The page of the board's form set with that title, and its control at a position.
    SETUP_PAGE* Page(const std::u16string& title) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            if (page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
                continue;
            CHAR16* text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId);
            const bool match = text && title == text;
            FreeBuffer(text);
            if (match)
                return page;
        }
        ADD_FAILURE() << "no page";
        return nullptr;
    }
    SETUP_CONTROL* Control(const std::u16string& title, UINT32 position) { return GetPageControl(Page(title), position); }
    static UINT8 Cached(const SETUP_CONTROL* control) {
        UINT8 byte = 0xEE;
        EXPECT_EQ(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), 1, &byte, FALSE), EFI_SUCCESS);
        return byte;
    }
    static void Store(const SETUP_CONTROL* control, UINT8 byte) {
        ASSERT_EQ(StoreCachedValue(control->VariableIndex, GetControlStorageOffset(control), 1, &byte), EFI_SUCCESS);
    }
    // The index a one-of's value item shows; -1 for none.
    static INT64 ShownIndex(SETUP_CONTROL* control) {
        ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, control, 0, nullptr, 0, 0, 0, nullptr};
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(&record, &value, &size);
        FreeOneOfOptionList(record.OptionList);
        const INT64 index = value && size == 8 ? INT64(*static_cast<UINT64*>(value)) : -1;
        FreeBuffer(value);
        return index;
    }
};

TEST_F(QuestionItems, AOneOfValueThatIsNoOptionIsRepairedToTheDefaultElseTheSmallest) {
    SETUP_CONTROL* sata = Control(u"Advanced", 1);  // IDE 0, AHCI 1 (default), RAID 2
    ASSERT_EQ(sata->ControlType, kControlOneOf);
    Store(sata, 1);
    EXPECT_EQ(ShownIndex(sata), 1);
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(sata), 1);  // the default, written into the cache
    EXPECT_EQ(Cached(sata), 1);
    // Without a default the smallest option is written and shown.
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(sata), reinterpret_cast<UINT8*>(sata) + sizeof(SETUP_CONTROL));
    auto* noDefault = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    noDefault->DefaultWidth = 0;
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(noDefault), 0);
    EXPECT_EQ(Cached(sata), 0);
    // The boot order's question shows index 0 and writes nothing.
    noDefault->VariableIndex = kVariableIndexBootOrder;
    EXPECT_NE(ShownIndex(noDefault), 1);
}

TEST_F(QuestionItems, AOneOfWithoutOptionsChoosesNothingAndWritesNothing) {
    SETUP_CONTROL* sata = Control(u"Advanced", 1);
    // The same question over an opcode with no options in its scope.
    std::vector<UINT8> ifr(reinterpret_cast<const UINT8*>(sata->Opcode),
                           reinterpret_cast<const UINT8*>(sata->Opcode) + IfrLength(reinterpret_cast<VOID*>(sata->Opcode)));
    ifr.insert(ifr.end(), {EFI_IFR_END_OP, 2});
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(sata), reinterpret_cast<UINT8*>(sata) + sizeof(SETUP_CONTROL));
    auto* empty = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    empty->Opcode = reinterpret_cast<UINT64>(ifr.data());
    empty->ConditionScope = 0;
    Store(sata, 5);
    EXPECT_EQ(ShownIndex(empty), -1);
    EXPECT_EQ(Cached(sata), 5);
}

TEST_F(QuestionItems, NumericFlagsGiveTheValueTypeOptionTypeAndDisplayMode) {
    SETUP_CONTROL* timeout = Control(u"Boot", 0);  // a 2-byte NUMERIC
    ASSERT_EQ(timeout->ControlType, kControlNumeric);
    auto* opcode = reinterpret_cast<UINT8*>(timeout->Opcode);
    struct Case {
        UINT8 flags;
        INT32 valueType, optionType;
        UINT8 mode;
    } cases[] = {{0x21, 102, 209, 32}, {0x01, 111, 205, 0}, {0x11, 102, 209, 16}};
    const UINT8 kept = opcode[13];
    for (const Case& c : cases) {
        opcode[13] = c.flags;
        ITEM_NODE node = {};
        ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, timeout, 0, nullptr, 0, 0, 0, nullptr};
        node.Record = &record;
        SetQuestionValueNode(&node, timeout);
        EXPECT_EQ(node.ValueType, c.valueType) << int(c.flags);
        EXPECT_EQ(node.OptionType, c.optionType) << int(c.flags);
        EXPECT_EQ(node.WidgetKind, WIDGET_KIND_EDIT_BOX);
        auto* range = static_cast<UINT8*>(BuildItemOptionData(&node));
        ASSERT_NE(range, nullptr);
        // The 2-byte layout: type, minimum at 4, maximum at 6, step at 8, the mode at 9.
        EXPECT_EQ(*reinterpret_cast<UINT32*>(range), UINT32(c.optionType));
        EXPECT_EQ(range[6] | range[7] << 8, 65535);
        EXPECT_EQ(range[8], 1);
        EXPECT_EQ(range[9], c.mode) << int(c.flags);
        FreeBuffer(range);
    }
    opcode[13] = kept;
}

TEST_F(QuestionItems, AccessStatesFollowTheConditionsAndTheReadOnlyFlag) {
    SETUP_CONTROL* svm = Control(u"Advanced", 2);
    ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, svm, 0, nullptr, 0, 0, 0, nullptr};
    UINT8 state = 7;
    GetItemAccessState(&state, &record);
    EXPECT_EQ(state, ITEM_ACCESS_NORMAL);
    std::vector<UINT8> copy(reinterpret_cast<UINT8*>(svm), reinterpret_cast<UINT8*>(svm) + sizeof(SETUP_CONTROL));
    auto* readOnly = reinterpret_cast<SETUP_CONTROL*>(copy.data());
    readOnly->Flags |= kControlReadOnly;
    record.Payload = readOnly;
    GetItemAccessState(&state, &record);
    EXPECT_EQ(state, ITEM_ACCESS_GREYED);  // a read-only question without conditions
    // A page record has no condition to evaluate: the state stays as the caller set it.
    ITEM_RECORD page = {ITEM_CLASS_CONTROL, ITEM_ROLE_PAGE, nullptr, Page(u"Advanced"), 0, nullptr, 0, 0, 0, nullptr};
    state = 7;
    GetItemAccessState(&state, &page);
    EXPECT_EQ(state, 7);
}

TEST_F(QuestionItems, GuiItemsShowWhatTheirRoleSays) {
    ITEM_GUI_PAYLOAD payload = {STR_ENTER_SETUP, 0x2A, nullptr};
    auto value = [&](ITEM_ROLE role, const VOID* what = nullptr) {
        ITEM_RECORD record = {ITEM_CLASS_GUI, role, nullptr, what ? const_cast<VOID*>(what) : &payload, 0,
                              nullptr, 0, 0, 0, nullptr};
        VOID* bytes = nullptr;
        UINT32 size = 0;
        GetItemValue(&record, &bytes, &size);
        std::vector<UINT8> out(static_cast<UINT8*>(bytes), static_cast<UINT8*>(bytes) + size);
        FreeBuffer(bytes);
        return out;
    };
    auto text = [](const std::u16string& s) {
        std::vector<UINT8> out(reinterpret_cast<const UINT8*>(s.c_str()),
                               reinterpret_cast<const UINT8*>(s.c_str()) + 2 * (s.size() + 1));
        return out;
    };
    EXPECT_EQ(value(0x10013), text(u"Enter Setup"));
    EXPECT_EQ(value(0x12345), text(u"Enter Setup"));  // any other role: its own string
    EXPECT_EQ(value(0x10017), std::vector<UINT8>{});
    EXPECT_EQ(value(0x1001E), text(u""));
    EXPECT_EQ(value(0x10080), text(u"Setup"));
    EXPECT_EQ(value(0x10081), text(u"Boot "));
    EXPECT_EQ(value(0x10082), text(u"Boot Order"));
    EXPECT_EQ(value(0x10083), text(u"BBS Priorities"));
    const UINT8 firstByte = 9;
    EXPECT_EQ(value(0x41003, &firstByte), std::vector<UINT8>{9});
    // A back button shows its page's path of titles.
    payload.Value = Page(u"USB Configuration")->PageIndex;
    EXPECT_EQ(value(0x10018), text(u"Main\\Advanced\\USB Configuration"));
}

// The date, time and network address fields (option type 111) get a 16-bit range record:
// the year over the range the clock is set within (1998 to 2097, the clamp's), the day to
// the length of the edited record's month, the first field of the address, gateway and DNS
// server to 223.
TEST_F(QuestionItems, DateTimeAndAddressFieldsGetTheirRanges) {
    EFI_TIME leap = {2024, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    EFI_TIME plain = {2023, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        ITEM_ROLE role;
        EFI_TIME* record;
        int minimum, maximum;  // -1: no record
    } const cases[] = {
        {0x10020, nullptr, 1998, 2097}, {0x10021, nullptr, 1, 12}, {0x10022, &leap, 1, 29},
        {0x10022, &plain, 1, 28},       {0x10022, nullptr, 1, 31}, {0x10023, nullptr, 0, 23},
        {0x10024, nullptr, 0, 59},      {0x10025, nullptr, 0, 59}, {0x1003B, nullptr, 0, 223},
        {0x1003C, nullptr, 0, 255},     {0x1003F, nullptr, 0, 255}, {0x10043, nullptr, 0, 223},
        {0x10047, nullptr, 0, 223},     {0x1004A, nullptr, 0, 255}, {0x10026, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.role);
        ITEM_GUI_PAYLOAD payload = {0, 0, nullptr};
        ITEM_RECORD record = {ITEM_CLASS_GUI, c.role, nullptr, &payload, 0, nullptr, 0, 0, 0, nullptr};
        ITEM_NODE node = {};
        node.Record = &record;
        node.OptionType = 111;
        gDateTimeFieldRecord = c.record;
        auto* range = static_cast<UINT8*>(BuildItemOptionData(&node));
        gDateTimeFieldRecord = nullptr;
        if (c.minimum < 0) {
            EXPECT_EQ(range, nullptr);
            continue;
        }
        ASSERT_NE(range, nullptr);
        UINT32 type = 0;
        INT16 minimum = 0, maximum = 0, step = 0;
        std::memcpy(&type, range, 4);
        std::memcpy(&minimum, range + 4, 2);
        std::memcpy(&maximum, range + 6, 2);
        std::memcpy(&step, range + 8, 1);
        EXPECT_EQ(type, 205u);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(step, 1);
        FreeBuffer(range);
    }
}

TEST_F(QuestionItems, ABootOrderOfMoreThan255OptionsKeepsEveryOption) {
    std::vector<UINT8> order(2 * 300);
    for (UINTN i = 0; i < 300; i++)
        order[2 * i] = UINT8(i), order[2 * i + 1] = UINT8(i >> 8);
    FreePoolAndClear(&gVariableCache[kVariableIndexBootOrder].Buffer);
    gVariableCache[kVariableIndexBootOrder] = {static_cast<UINT8*>(AllocateCopyBuffer(order.size(), order.data())),
                                               order.size()};
    ITEM_RECORD record = {ITEM_CLASS_GUI, ITEM_ROLE_BOOT_ORDER_LIST, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr};
    VOID* bytes = nullptr;
    UINT32 size = 0;
    GetItemValue(&record, &bytes, &size);
    ASSERT_NE(bytes, nullptr);
    auto* list = static_cast<OPTION_LIST_RECORD*>(bytes);
    EXPECT_EQ(list->Count, 255);  // the record's byte
    EXPECT_EQ(size, 600u);        // and the whole order behind it
    EXPECT_EQ(std::memcmp(list->Entries, order.data(), order.size()), 0);
    FreeBuffer(list->Entries);
    FreeBuffer(list);
}

TEST_F(QuestionItems, ATitlePathStopsOnAParentCycle) {
    SETUP_PAGE* advanced = Page(u"Advanced");
    SETUP_PAGE* usb = Page(u"USB Configuration");
    const UINT16 kept = advanced->ParentPageIndex;
    advanced->ParentPageIndex = usb->PageIndex;  // Advanced <-> USB Configuration
    CHAR16* path = BuildPageTitlePath(usb->PageIndex);
    ASSERT_NE(path, nullptr);
    const std::u16string text(path);
    FreeBuffer(path);
    EXPECT_LT(text.size(), 40u * 34);
    EXPECT_EQ(text.substr(text.size() - std::u16string(u"\\USB Configuration").size()), u"\\USB Configuration");
    advanced->ParentPageIndex = kept;
    EXPECT_EQ(BuildPageTitlePath(0), nullptr);
}

}  // namespace
