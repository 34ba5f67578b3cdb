// The exit actions and the save-and-reset dialog over the demo board's setup pages: the change
// list against the entry snapshot, "BiosEventLog" written only after a save that succeeded,
// more than 255 changes, a failed save that keeps the session, the confirm dialog's codes, the
// disk-password clear that fails, and the readers of the OS-writable variables; golden frames
// of the confirm dialog and of the save dialog with its change list.
// SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boot/language_table.h"
#include "boot/previous_values.h"
#include "boot/text/text_post_popups.h"
#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/save_changes.h"
#include "core/setup_resources.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/exit_actions.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/question_items.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "platform/lib/memory.h"
#include "support/hii_package_builder.h"
#include "support/file_bytes.h"
#include "support/frame_session_fixture.h"
#include "support/golden_frame.h"
#include "support/setup_session_rig.h"
#include "support/subsystem_reset.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/typed_value.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using frame_test::BuildOutput;

// The board's session without a stored "Timeout", so the boot timeout starts at 0; the clock
// set for the change log's time stamp.
class ExitSave : public frame_test::FrameSession {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpBoard());
        firmware.SetWallClock({2026, 12, 18, 1, 5, 9, 0, 0, 0, 0, 0});
    }

    // The form sets taken in and the snapshot taken, as the setup screens' first set-up does.
    void TakeIn() {
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
    }
    // The first control of that type on a page the change list covers.
    SETUP_CONTROL* Covered(UINT16 type, UINTN skip = 0) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
                continue;
            for (UINT32 c = 0; c < page->ControlCount; c++) {
                SETUP_CONTROL* control = GetPageControl(page, c);
                if (control && control->Opcode && control->ControlType == type && control->ConditionScope == 0 &&
                    skip-- == 0)
                    return control;
            }
        }
        ADD_FAILURE() << "no control of type " << type;
        return nullptr;
    }
    static void Write(const SETUP_CONTROL* control, UINT64 value) {
        const UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
        ASSERT_EQ(WriteCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, &value), EFI_SUCCESS);
    }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        for (UINT64 i = 0; i < gChangeCount; i++)
            lines.push_back(gChangeList[i]);
        return lines;
    }
    std::vector<std::u16string> StoredLog() {
        std::vector<std::u16string> lines;
        auto variable = firmware.FindVariable(u"BiosEventLog", kGuiSetupVariableGuid);
        if (!variable)
            return lines;
        EXPECT_EQ(variable->attributes, 7u);
        std::u16string text(variable->data.size() / 2, u'\0');
        std::memcpy(text.data(), variable->data.data(), text.size() * 2);
        size_t start = 0;
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == 0) {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        EXPECT_EQ(start, text.size());  // the last string ends with its zero, nothing after it
        return lines;
    }
    // Another driver's form set, as OVMF's drivers publish theirs (added at run time, a GUID of
    // its own, form 1): a one-byte numeric "Driver Number" (0 to 200) at offset 0 of its
    // buffer store, and the driver's configuration access when one is given.
    EFI_HII_HANDLE PublishAnotherDriversForm(EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr) {
        using Bytes = std::vector<uint8_t>;
        auto op = [](uint8_t code, Bytes body, bool scope) {
            Bytes out{code, uint8_t((2 + body.size()) | (scope ? 0x80 : 0))};
            out.insert(out.end(), body.begin(), body.end());
            return out;
        };
        const EFI_GUID guid = {0x07070707, 0x0707, 0x0707, {7, 7, 7, 7, 7, 7, 7, 7}};
        Bytes formSet = Bytes(reinterpret_cast<const uint8_t*>(&guid), reinterpret_cast<const uint8_t*>(&guid) + 16);
        // Title, help, and the platform-setup class GUID that the intake takes.
        formSet.insert(formSet.end(), {1, 0, 2, 0, 1, 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E,
                                       0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E});
        Bytes store = Bytes(reinterpret_cast<const uint8_t*>(&guid), reinterpret_cast<const uint8_t*>(&guid) + 16);
        store.insert(store.end(), {1, 0, 4, 0, 'S', 't', 'o', 'r', 'e', 0});
        const Bytes numeric = {2, 0, 2, 0, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 200, 1};
        const Bytes ifr = hii_test::Cat({op(EFI_IFR_FORM_SET_OP, formSet, true), op(EFI_IFR_VARSTORE_OP, store, false),
                                         op(EFI_IFR_FORM_OP, {1, 0, 1, 0}, true), op(EFI_IFR_NUMERIC_OP, numeric, true),
                                         op(EFI_IFR_END_OP, {}, false), op(EFI_IFR_END_OP, {}, false),
                                         op(EFI_IFR_END_OP, {}, false)});
        const Bytes list = hii_test::PackageList(
            {hii_test::FormsPackage(ifr),
             hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"Driver Form"),
                                                             hii_test::Ucs2Block(u"Driver Number"), hii_test::End()}))},
            guid);
        static const uint8_t path[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
                                       0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80,
                                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, const_cast<uint8_t*>(path)),
                  EFI_SUCCESS);
        if (access)
            EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                                    EFI_NATIVE_INTERFACE, access),
                      EFI_SUCCESS);
        EFI_HII_HANDLE other = nullptr;
        EXPECT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driver, &other),
                  EFI_SUCCESS);
        return other;
    }
    // The numeric of that form set, once taken in.
    static SETUP_CONTROL* TheirNumeric(EFI_HII_HANDLE other) {
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            SETUP_PAGE* page = GetSetupPage(p);
            if (page && page->HiiHandle == reinterpret_cast<UINTN>(other))
                for (UINT32 c = 0; c < page->ControlCount; c++)
                    if (SETUP_CONTROL* control = GetPageControl(page, c);
                        control && control->ControlType == kControlNumeric)
                        return control;
        }
        return nullptr;
    }
    // The confirm dialog and the save dialog drawn over the frame at that size, against their
    // golden frames.
    void CheckTheTwoDialogs(UINT32 width, UINT32 height);
    static ITEM_RECORD* OkRecord(ITEM_NODE* tree, INT32 objectId) {
        ITEM_NODE* node = FindItemById(tree, objectId);
        return node ? node->Record : nullptr;
    }
};

TEST_F(ExitSave, TheChangeListNamesEachChangedSettingOnceWithItsOldAndNewText) {
    TakeIn();
    BuildChangeList(nullptr);
    EXPECT_EQ(gChangeCount, 0u);
    EXPECT_EQ(gChangeLogWritable, 0);
    SETUP_CONTROL* oneOf = Covered(kControlOneOf);
    SETUP_CONTROL* checkbox = Covered(kControlCheckbox);
    SETUP_CONTROL* numeric = Covered(kControlNumeric);
    ASSERT_TRUE(oneOf && checkbox && numeric);
    Write(oneOf, 2);
    Write(checkbox, 0);
    Write(numeric, 31);
    ASSERT_EQ(BuildChangeList(nullptr), EFI_SUCCESS);
    const std::vector<std::u16string> lines = {u"SATA Mode [AHCI]->[RAID]", u"SVM Mode [Enabled]->[Disabled]",
                                               u"Boot Timeout [0]->[31]"};
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(gChangeLogWritable, 1);
    // The pending log: the stamp of the clock, then the lines, each ended by its zero.
    std::vector<std::u16string> pending;
    for (UINTN at = 0; at < gPendingChangeLogSize / 2; at += pending.back().size() + 1)
        pending.push_back(gPendingChangeLog + at);
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0], u"[2026/12/18 01:05:09]");
    EXPECT_EQ(std::vector<std::u16string>(pending.begin() + 1, pending.end()), lines);
    // A rebuild after the value went back lists the others only.
    Write(checkbox, 1);
    ASSERT_EQ(BuildChangeList(nullptr), EFI_SUCCESS);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{lines[0], lines[2]}));
}

// Ok saves first: a save that fails writes no "BiosEventLog", neither quits nor resets and
// says so; the next Ok, once the store takes the values, writes the log and resets.
// Another driver's form set, as OVMF's drivers publish theirs (added at run time, a GUID of
// its own, form 1): the save writes its changed question, so the list names it beside the
// board's, after them in page order.
TEST_F(ExitSave, AnotherDriversChangedQuestionIsListedForTheSaveWritesIt) {
    const EFI_HII_HANDLE other = PublishAnotherDriversForm();
    TakeIn();
    SETUP_CONTROL* theirs = TheirNumeric(other);
    ASSERT_NE(theirs, nullptr);
    Write(theirs, 42);
    Write(Covered(kControlOneOf), 2);
    ASSERT_EQ(BuildChangeList(nullptr), EFI_SUCCESS);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"SATA Mode [AHCI]->[RAID]", u"Driver Number [0]->[42]"}));
}

TEST_F(ExitSave, TheChangeLogIsWrittenOnlyAfterTheSaveSucceeded) {
    TakeIn();
    Write(Covered(kControlOneOf), 2);
    ASSERT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
    ASSERT_EQ(BuildSaveAndResetDialog(), EFI_SUCCESS);
    ITEM_NODE* list = FindItemById(gSaveResetDialog, kSaveResetListObjectId);
    ASSERT_NE(list, nullptr);
    INT32 fill = kTextListFill;
    ChangeListProvider(list->Record, &fill);
    auto* payload = static_cast<TEXT_LIST_PAYLOAD*>(list->Record->Payload);
    ASSERT_EQ(payload->Count, 1u);
    EXPECT_EQ(std::u16string(payload->Texts[0]), u"SATA Mode [AHCI]->[RAID]");
    firmware.FailSetVariable(EFI_DEVICE_ERROR, u"Setup");
    gResetRequired = 0;
    SaveAndResetOkHandler(OkRecord(gSaveResetDialog, kSaveResetOkObjectId), nullptr);
    EXPECT_EQ(gLastSaveStatus, EFI_DEVICE_ERROR);
    EXPECT_FALSE(firmware.FindVariable(u"BiosEventLog", kGuiSetupVariableGuid));
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(gSetupQuitRequested, 0);
    EXPECT_EQ(gCurrentScreen, gConfirmDialog);  // "Submit error"
    EXPECT_EQ(GetConfirmDialogAction(), CONFIRM_NOTICE);
    firmware.FailSetVariable(EFI_SUCCESS);
    SaveAndResetOkHandler(OkRecord(gSaveResetDialog, kSaveResetOkObjectId), nullptr);
    EXPECT_EQ(StoredLog(), (std::vector<std::u16string>{u"[2026/12/18 01:05:09]", u"SATA Mode [AHCI]->[RAID]"}));
    EXPECT_EQ(gResetRequired, 1);
    EXPECT_EQ(gSetupQuitRequested, 1);
}

// A form driver whose configuration access answers Not Found for every request.
struct RefusingDriver {
    static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                     EFI_STRING* progress, EFI_STRING*) {
        *progress = request;
        return EFI_NOT_FOUND;
    }
    static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
        *progress = config;
        return EFI_NOT_FOUND;
    }
};

// A form driver that refuses to store its form's values (OVMF's platform driver answers Not
// Found for the store its resolution form names): every way to save says the save failed,
// neither quits nor resets, writes no "BiosEventLog", and the edit stays pending.
TEST_F(ExitSave, ASaveTheFormDriverRefusesIsNeitherReportedNorResetAsSaved) {
    static EFI_HII_CONFIG_ACCESS_PROTOCOL refusing = {RefusingDriver::Extract, RefusingDriver::Route, nullptr};
    const EFI_HII_HANDLE other = PublishAnotherDriversForm(&refusing);
    TakeIn();
    SETUP_CONTROL* theirs = TheirNumeric(other);
    ASSERT_NE(theirs, nullptr);
    Write(theirs, 42);
    ASSERT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
    ASSERT_EQ(BuildSaveAndResetDialog(), EFI_SUCCESS);
    auto confirm = [](void (*opener)()) {
        return [opener] {
            opener();
            ConfirmDialogOkHandler(OkRecord(gConfirmDialog, kConfirmOkObjectId), nullptr);
        };
    };
    const struct {
        const char* way;
        std::function<void()> press;
    } ways[] = {
        {"F10's save dialog", [] { SaveAndResetOkHandler(OkRecord(gSaveResetDialog, kSaveResetOkObjectId), nullptr); }},
        {"Save & Exit", confirm(ConfirmSaveAndExit)},
        {"Save Changes", confirm(ConfirmSaveValues)},
        {"the save-and-reset confirmation", [] {
             ShowConfirmDialog(&gBuiltInMessages[kMessageSaveAndReset], CONFIRM_SAVE_AND_RESET);
             ConfirmDialogOkHandler(OkRecord(gConfirmDialog, kConfirmOkObjectId), nullptr);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        gResetRequired = 0;
        gSetupSavedOnce = 0;
        gSetupQuitRequested = 0;
        w.press();
        EXPECT_EQ(gLastSaveStatus, EFI_NOT_FOUND);
        EXPECT_EQ(gSetupQuitRequested, 0);
        EXPECT_EQ(gResetRequired, 0);
        EXPECT_EQ(gSetupSavedOnce, 0);
        EXPECT_EQ(gCurrentScreen, gConfirmDialog);  // "Submit error"
        EXPECT_EQ(GetConfirmDialogAction(), CONFIRM_NOTICE);
        EXPECT_FALSE(firmware.FindVariable(u"BiosEventLog", kGuiSetupVariableGuid));
        ASSERT_EQ(BuildChangeList(nullptr), EFI_SUCCESS);
        EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Driver Number [0]->[42]"}));
    }
}

// More than 255 lines: the list's option data and the log's reader take every one.
TEST_F(ExitSave, MoreThan255LinesAreAllListedAndRead) {
    constexpr UINTN kLines = 300;
    std::u16string log = u"[2026/12/18 01:05:09]";
    log.push_back(0);
    for (UINTN i = 0; i < kLines; i++) {
        log += u"Setting " + std::u16string(1, char16_t(u'A' + i % 26)) + u" [0]->[1]";
        log.push_back(0);
    }
    firmware.SeedVariable(u"BiosEventLog", kGuiSetupVariableGuid, 7,
                          std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(log.data()),
                                               reinterpret_cast<const uint8_t*>(log.data()) + log.size() * 2));
    ASSERT_EQ(BuildLastModifiedPopup(), EFI_SUCCESS);
    ITEM_NODE* list = FindItemById(gLastModifiedPopup, kLastModifiedListObjectId);
    ASSERT_NE(list, nullptr);
    auto* options = static_cast<OPTION_LIST_RECORD*>(BuildItemOptionData(list));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->Count, kLines + 1);
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(options->Entries);
    EXPECT_EQ(std::u16string(entries[kLines].Text), u"Setting N [0]->[1]");
    EXPECT_EQ(entries[kLines].Index, kLines);
    ReleaseOptionData(options, OPTION_DATA_OPTION_LIST);
}

// "BiosEventLog" is the operating system's to write too: whatever bytes it holds are read as
// far as they are whole strings, or as no log.
TEST_F(ExitSave, AnyBytesOfTheLogAreReadAsWholeStringsOrNone) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {{}, {}},
        {{'a'}, {}},                                // an odd byte alone
        {{'a', 0, 'b', 0}, {u"ab"}},               // no terminator: ends at the buffer's end
        {{'a', 0, 0, 0, 'b', 0, 'c'}, {u"a", u"b"}},  // the odd last byte dropped
        {{0, 0, 0, 0}, {u"", u""}},
    };
    for (const Case& c : cases) {
        UINTN count = 99;
        CHAR16** texts = SplitChangeLog(c.bytes.data(), c.bytes.size(), &count);
        std::vector<std::u16string> got;
        for (UINTN i = 0; i < count; i++)
            got.push_back(texts[i]);
        EXPECT_EQ(got, c.lines) << c.bytes.size();
        FreeTextArray(texts, count);
    }
    // Absent, and too large to be one: the popup's one line.
    firmware.SeedVariable(u"BiosEventLog", kGuiSetupVariableGuid, 7, std::vector<uint8_t>(kMostChangeLogBytes + 2, 'x'));
    UINTN count = 0;
    EXPECT_EQ(ReadChangeLog(&count), nullptr);
    ASSERT_EQ(BuildLastModifiedPopup(), EFI_SUCCESS);
    ITEM_NODE* list = FindItemById(gLastModifiedPopup, kLastModifiedListObjectId);
    INT32 fill = kTextListFill;
    LastModifiedListProvider(list->Record, &fill);
    auto* payload = static_cast<TEXT_LIST_PAYLOAD*>(list->Record->Payload);
    ASSERT_EQ(payload->Count, 1u);
    EXPECT_EQ(std::u16string(payload->Texts[0]), u"You have not made any changes to the BIOS settings.");
}

// "MyFav" and "CheckFavDelAll" as another writer may leave them.
TEST_F(ExitSave, FavouritesOfAnotherWriterAreTakenOnlyWhenWhole) {
    struct Case {
        size_t size;
        UINT32 attributes;
        UINTN loaded;
    } cases[] = {{12, 7, 2}, {13, 7, 0}, {5, 7, 0}, {12, 3, 0}, {6 * (kMostStoredFavourites + 1), 7, 0}};
    for (const Case& c : cases) {
        firmware.SeedVariable(u"MyFav", kGuiSetupVariableGuid, c.attributes, std::vector<uint8_t>(c.size, 0x11));
        ASSERT_EQ(LoadFavourites(), EFI_SUCCESS);
        EXPECT_EQ(gFavouriteCount, c.loaded) << c.size << " " << c.attributes;
        EXPECT_EQ(gFavouriteCapacity, c.loaded + kFavouriteRoom);
        FreeFavourites();
    }
    const struct {
        std::vector<uint8_t> bytes;
        UINT32 attributes;
        UINT8 flag;
    } flags[] = {{{1}, 3, 1}, {{0}, 3, 0}, {{1}, 7, 0}, {{2}, 3, 0}, {{1, 1}, 3, 0}};
    for (const auto& f : flags) {
        firmware.SeedVariable(u"CheckFavDelAll", kGuiSetupVariableGuid, f.attributes, f.bytes);
        EXPECT_EQ(ReadCheckFavDelAll(), f.flag);
    }
}

// The confirm dialog's codes: what Ok does to the session's flags, and a failed save that
// turns the dialog into its notice instead of leaving.
TEST_F(ExitSave, TheConfirmDialogsOkCarriesOutItsCode) {
    TakeIn();
    ASSERT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
    ITEM_RECORD* ok = OkRecord(gConfirmDialog, kConfirmOkObjectId);
    auto press = [&](void (*opener)(), UINT8 resetBefore, UINT8 savedBefore) {
        gResetRequired = resetBefore;
        gSetupSavedOnce = savedBefore;
        gSetupQuitRequested = 0;
        opener();
        ConfirmDialogOkHandler(ok, nullptr);
    };
    press(ConfirmResetWithoutSaving, 0, 1);
    EXPECT_EQ(gResetRequired, 1);
    EXPECT_EQ(gSetupSavedOnce, 0);
    EXPECT_EQ(gSetupQuitRequested, 1);
    // Leaving without saving cancels a pending reset, unless values were saved before.
    press(ConfirmExitWithoutSaving, 1, 0);
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(gSetupQuitRequested, 1);
    press(ConfirmExitWithoutSaving, 1, 1);
    EXPECT_EQ(gResetRequired, 1);
    EXPECT_EQ(gSetupSavedOnce, 0);
    // Save & Exit leaves without forcing a reset; a save that fails stays and says so.
    press(ConfirmSaveAndExit, 0, 0);
    EXPECT_EQ(gResetRequired, 0);
    EXPECT_EQ(gSetupQuitRequested, 1);
    EXPECT_EQ(gSetupSavedOnce, 1);
    firmware.FailSetVariable(EFI_DEVICE_ERROR, u"Setup");
    Write(Covered(kControlOneOf), 2);
    press(ConfirmSaveAndExit, 0, 0);
    EXPECT_EQ(gSetupQuitRequested, 0);
    EXPECT_EQ(GetConfirmDialogAction(), CONFIRM_NOTICE);
    EXPECT_EQ(gCurrentScreen, gConfirmDialog);
    firmware.FailSetVariable(EFI_SUCCESS);
    // The exit-action table in its order, ended by 0xFF.
    const UINT64 ids[] = {0x27, 1, 2, 9, 10, 3, 4, 5, 6, 7, 0xFF};
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); i++)
        EXPECT_EQ(gExitActionTable[i].Id, ids[i]);
    EXPECT_EQ(FindExitAction(9), OpenSaveAndResetDialog);
    EXPECT_EQ(FindExitAction(8), nullptr);
}

// A disk password that cannot be cleared leaves the question's cached value as it was.
TEST_F(ExitSave, APasswordThatIsNotClearedChangesNothing) {
    TakeIn();
    SETUP_CONTROL* control = Covered(kControlOneOf);
    std::vector<uint8_t> before(gVariableCache[control->VariableIndex].Buffer,
                                gVariableCache[control->VariableIndex].Buffer + gVariableCache[control->VariableIndex].Size);
    EXPECT_TRUE(IsError(ClearPasswordQuestion(control)));
    EXPECT_EQ(std::vector<uint8_t>(gVariableCache[control->VariableIndex].Buffer,
                                   gVariableCache[control->VariableIndex].Buffer + gVariableCache[control->VariableIndex].Size),
              before);
}

}  // namespace

namespace {

// The two dialogs as a session draws them over the frame: the confirm dialog asking
// "Save & Exit Setup", and the save-and-reset dialog listing two changed settings.
void ExitSave::CheckTheTwoDialogs(UINT32 width, UINT32 height) {
    SetupSessionRig rig({{width, height}}, /*leaveEverySession=*/false);
    std::vector<uint32_t> confirm, save;
    int reads = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        switch (reads++) {
        case 0:
            ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
            gReturnScreen = gCurrentScreen;
            ConfirmSaveAndExit();
            break;
        case 1:
            confirm = rig.display->Pixels();
            ConfirmDialogCancelHandler(OkRecord(gConfirmDialog, kConfirmCancelObjectId), nullptr);
            Write(Covered(kControlOneOf), 2);
            Write(Covered(kControlCheckbox), 0);
            OpenSaveAndResetDialog();
            break;
        case 2:
            save = rig.display->Pixels();
            break;
        case 3:
            EXPECT_EQ(gCurrentScreen, gSaveResetDialog);  // F10's dialog stays until a button
            break;
        default:
            break;
        }
    };
    for (int i = 0; i < 4; i++)
        rig.Push(0, u'x');
    rig.Push(0x17);  // the save dialog closes on Esc
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(gImageHandle, gST), EFI_SUCCESS);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_EQ(confirm.size(), size_t(width) * height);
    ASSERT_EQ(save.size(), size_t(width) * height);
    golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup", "confirm_dialog_" + size, width, height, confirm);
    golden_test::ExpectFrameMatchesGolden("tests/fixtures/gsetup", "save_reset_dialog_" + size, width, height, save);
}

TEST_F(ExitSave, TheConfirmDialogAndTheSaveDialogMatchTheirGoldenFramesAt1024x768) { CheckTheTwoDialogs(1024, 768); }

// At 1920 x 1080, where no 1024-wide mode exists, the design is scaled.
TEST_F(ExitSave, TheConfirmDialogAndTheSaveDialogMatchTheirGoldenFramesAt1920x1080) { CheckTheTwoDialogs(1920, 1080); }

}  // namespace

namespace {

int sRebuilds = 0;
VOID EFIAPI RebuildOnSave(EFI_EVENT, VOID*) {
    sRebuilds++;
    EXPECT_EQ(BuildConfirmDialog(), EFI_SUCCESS);
}

// Another driver answers the save's "before" announcement by asking through a message box,
// which builds the confirm dialog again while its Ok button is still running: the old tree
// stays until the button is done (ASan), and the session goes on with the new one.
TEST_F(ExitSave, ARebuildDuringTheOkButtonsOwnSaveKeepsTheButtonAlive) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    sRebuilds = 0;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RebuildOnSave, nullptr, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kBeforeSaveGuid), event, &registration), EFI_SUCCESS);
    int reads = 0;
    ITEM_NODE* before = nullptr;
    UINT8 savedOnce = 0;  // after the Ok, before leaving (which clears it)
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        if (reads == 0) {
            gReturnScreen = gCurrentScreen;
            ConfirmSaveValues();
            before = gConfirmDialog;
        } else if (reads == 2) {
            savedOnce = gSetupSavedOnce;
        }
        reads++;
    };
    rig.Push(0, u'x');
    rig.Push(0, u'\r');  // Enter on the focused Ok
    rig.Push(0, u'x');
    rig.PushLeave();
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(sRebuilds, 1);
    EXPECT_EQ(savedOnce, 1);
    EXPECT_NE(before, nullptr);
    (void)gBS->CloseEvent(event);
}

}  // namespace
namespace {

// Outside a session, with no key service, the text box the POST manager shows cannot be
// answered: it says so, and the language list it built for its texts goes with the fixture.
TEST_F(ExitSave, AMessageBoxNothingCanAnswerIsNotReadyAndLeavesNothingBehind) {
    UINT8 button = 0;
    EXPECT_EQ(ShowSimpleMessageBox(const_cast<CHAR16*>(u"Title"), const_cast<CHAR16*>(u"Message"), kButtonsOk, &button),
              EFI_NOT_READY);
    EXPECT_EQ(button, kMessageBoxNoResult);
}

}  // namespace
