// The text setup's password question of the disk-security page (variable 6, the user
// password at offset 18) over the board's ATA security model: its dialog sets the drive's
// password, a change needs the current one, which the drive checks, and an empty new password
// clears after asking. The page's record never holds the text, and no freed buffer does.
#include <cctype>

#include "boot/passwords/hdd_security.h"
#include "core/text_controls.h"
#include "core/upcalls.h"
#include "platform/board/hdd_security/ata_security.h"
#include "support/setup_tables_builder.h"
#include "text_popup_scene.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"

namespace {

using namespace popup_test;

std::vector<UINT8> Ata(const char* text) {
    std::vector<UINT8> bytes(kHddPasswordBytes, 0);
    for (size_t i = 0; text[i] && i < kHddPasswordBytes; i++)
        bytes[i] = UINT8(toupper(text[i]));
    return bytes;
}

class TextDiskPassword : public PopupScene {
protected:
    ATA_SECURITY_DRIVE drive;
    EFI_HANDLE handle = nullptr;
    UINT8 path[10] = {1, 1, 6, 0, 0, 3, 0x7F, 0xFF, 4, 0};
    tables_test::TableBuilder tables;
    std::vector<uint8_t> ifr = {EFI_IFR_PASSWORD_OP, 17, 0, 0, 0, 0, 0x61, 0, 0, 0, 18, 0, 0, 0, 0, 32, 0,
                                EFI_IFR_END_OP, 2};
    UI_OBJECT* question = nullptr;

    void SetUp() override {
        PopupScene::SetUp();
        const std::vector<UINT8> master = Ata("master");
        InitializeAtaSecurityDrive(&drive, "QEMU VIRTIO DISK", master.data());
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kHddSecurityProtocolGuid, EFI_NATIVE_INTERFACE, &drive.Protocol),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, path), EFI_SUCCESS);
        ASSERT_EQ(BuildHddDriveList(), 1u);
        gSelectedHddDrive = 0;
        for (uint32_t i = 0; i <= kHddSecurityVariableIndex; i++)
            tables.Variable(std::vector<uint8_t>(i == kHddSecurityVariableIndex ? sizeof(HDD_SECURITY_RECORD) : 1, 0), 1,
                            kVariableCacheOnly);
        tables.Ifr(ifr);
        const uint16_t page = tables.Page();
        SETUP_CONTROL header = {};
        header.VariableIndex = kHddSecurityVariableIndex;
        header.QuestionId = 0x61;
        header.ControlType = kControlPassword;
        header.Flags = kControlMadeByWalk;
        header.DestinationPageIndex = kNoDestinationPage;
        header.Opcode = reinterpret_cast<UINT64>(ifr.data());
        tables.Control(page, header);
        tables.Install();
        RefreshHddSecurityRecord();
        gCoreUpcalls.DiskPasswordIsSet = HddQuestionPasswordIsSet;
        gCoreUpcalls.SetDiskPassword = SetHddPasswordFromQuestion;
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
        (void)question->Methods->HandleAction(question, &enter);  // the drive's state tells
        EXPECT_EQ(keys->Pending(), 0u);
    }
    static bool RecordHoldsText() {
        const VARIABLE_CACHE_ENTRY& cached = gVariableCache[kHddSecurityVariableIndex];
        for (UINTN i = 18; i < 82 && i < cached.Size; i++)
            if (cached.Buffer[i])
                return true;
        return false;
    }
};

TEST_F(TextDiskPassword, TheDialogSetsChangesOnlyWithProofAndClearsTheDrivesPassword) {
    firmware.WatchFreedPool({'d', 0, 'k', 0, '1', 0});
    Press({u"dk1", u"dk1"});
    EXPECT_TRUE(drive.Enabled);
    EXPECT_TRUE(AtaPasswordMatches(&drive, kHddUserPassword, Ata("dk1").data()));
    EXPECT_FALSE(RecordHoldsText());
    // A wrong current password: the drive refuses, its message takes an Enter, nothing changes.
    Press({u"wrong", u"dk2", u"dk2", u""});
    EXPECT_TRUE(AtaPasswordMatches(&drive, kHddUserPassword, Ata("dk1").data()));
    EXPECT_EQ(reinterpret_cast<UI_PASSWORD*>(question)->FailedAttempts, 1u);
    // The right one and an empty new password: the question's Ok clears.
    Press({u"dk1", u"", u""});
    EXPECT_FALSE(drive.Enabled);
    EXPECT_FALSE(RecordHoldsText());
    EXPECT_FALSE(ScreenHas("dk1")) << Screen();
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

}  // namespace
